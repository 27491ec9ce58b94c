// The small world of the pickups' and the de-rez fade's tests: a Game
// simulation world, mission rules whose players the test makes, player
// controllers that count the scrap they are given, and the service doubles
// (effects, audio, cutscenes), over the resource system.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "game/rules/test_rules_players.h"
#include "game/rules/test_rules_session.h"
#include "game/rules/test_service_doubles.h"
#include "game/rules/vantor_rules.h"
#include "object/entity/co_transform.h"
#include "object/entity/destroy_queue.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_handle.h"
#include "resources/rs_test_support.h"
#include "sim/sim_world.h"

namespace Yx::test {

// Mission rules that make the test's players and start nothing else.
class PickupTestRules : public VantorRules {
    YX_RTTI_DECLARE(PickupTestRules)
public:
    static inline std::function<Entity*(int32_t)> makePlayer;
    void _CreatePlayer(int32_t, const vec3&, const quat&, const PlayerSetupData&, int32_t, RTTIPrototype*, int32_t,
                       int32_t playerIndex, uint32_t, bool, Entity*& outEntity) override {
        outEntity = makePlayer ? makePlayer(playerIndex) : nullptr;
    }
};

// A player controller that sums the scrap it is given.
class ScrapCountingController : public TestPlayerController {
public:
    ScrapCountingController() : TestPlayerController("Player") {}
    void AddScrap(float amount) override { scrap += amount; }
    float GetScrap() const override { return scrap; }
    float scrap = 0.0f;
};

// Answers a counting controller for every entity named "Player…".
class ScrapPlayerSeams : public RulesPlayerSeams {
public:
    ScrapPlayerSeams() : m_previous(SetRulesPlayerSeams(this)) {}
    ~ScrapPlayerSeams() override { SetRulesPlayerSeams(m_previous); }
    ScrapPlayerSeams(const ScrapPlayerSeams&) = delete;
    ScrapPlayerSeams& operator=(const ScrapPlayerSeams&) = delete;
    RulesPlayerController* GetPlayerController(const Entity& entity) const override {
        auto found = controllers.find(&entity);
        return found != controllers.end() ? found->second.get() : nullptr;
    }
    std::map<const Entity*, std::unique_ptr<ScrapCountingController>> controllers;

private:
    RulesPlayerSeams* m_previous;
};

class PickupWorld : public RsFixture {
protected:
    static constexpr float kTick = 1.0f / 30.0f;

    void TearDown() override {
        // Effects hold handles of the entities they follow.
        services.effects.DisableAndClear();
        m_session.End();
        for (Entity* entity : m_entities)
            delete entity;
        m_entities.clear();
        ProcessPendingDestroys();
        EXPECT_TRUE(EntityHandleTable::ResetTable(WORLD_Game)) << EntityHandleTable::UsedCount(WORLD_Game);
        RsFixture::TearDown();
    }

    // Mission rules with count players at x = 10 i, each with a counting
    // controller.
    VantorRules* StartMission(int32_t count) {
        m_session.Start(count, [this](int32_t i) {
            Entity* player = Make("Player", vec3(float(i) * 10.0f, 0.0f, 0.0f));
            seams.controllers[player] = std::make_unique<ScrapCountingController>();
            return player;
        });
        return GetVantorRules();
    }
    float ScrapOf(int32_t player) {
        Entity* entity = GameRules::Current()->GetPlayerEntity(player);
        return entity != nullptr ? seams.controllers[entity]->scrap : -1.0f;
    }

    Entity* Make(const char* name, const vec3& at = vec3(0.0f, 0.0f, 0.0f), Component* transform = nullptr) {
        Entity* entity = Entity::Create(Name::Intern(name), &world, &domain);
        auto* placed = transform != nullptr ? static_cast<CoTransform*>(transform) : new CoTransform;
        entity->AddComponent(placed);
        placed->SetAbsPosition(at);
        m_entities.push_back(entity);
        return entity;
    }

    // Deletes an entity the fixture made.
    void Remove(Entity* entity) {
        std::erase(m_entities, entity);
        delete entity;
    }

    ServiceDoubles services;
    ScrapPlayerSeams seams;
    SimWorld world{WORLD_Game};
    Domain domain{Name::Intern("PickupWorldDomain")};

private:
    std::vector<Entity*> m_entities;
    TestRulesSession<PickupTestRules> m_session;
};

}  // namespace Yx::test
