// The small world of the buffs' tests: a Game simulation world, a current
// session whose rules record their team hooks and make the test's player
// entities (player 0 is the local one), and entities made by name.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/rules/game_rules.h"
#include "net/current_session.h"
#include "net/session_double.h"
#include "object/entity/co_transform.h"
#include "object/entity/destroy_queue.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_handle.h"
#include "object/entity/entity_world.h"
#include "support/fixtures/bodiless_physics.h"
#include "sim/lockstep/input_records.h"
#include "sim/sim_world.h"
#include "sim/world_type.h"

namespace Yx::test {

// Rules that log their team hooks and make the test's players.
class BuffTestRules : public GameRules {
public:
    static inline std::function<Entity*(int32_t)> makePlayer;
    static inline std::vector<std::string>* hooks = nullptr;
    void _CreatePlayer(int32_t, const vec3&, const quat&, const PlayerSetupData&, int32_t, RTTIPrototype*, int32_t,
                       int32_t playerIndex, uint32_t, bool, Entity*& outEntity) override {
        outEntity = makePlayer ? makePlayer(playerIndex) : nullptr;
    }
    void OnEntityJoinedTeam(Entity& entity, int32_t team) override { Log("joined", entity, team); }
    void OnEntityLeftTeam(Entity& entity, int32_t team) override { Log("left", entity, team); }

private:
    static void Log(const char* what, const Entity& entity, int32_t team) {
        if (hooks != nullptr)
            hooks->push_back(std::string(what) + " " + entity.CStr() + " " + std::to_string(team));
    }
};

// A simulation world whose time the tests move on.
class BuffSimWorld : public SimWorld {
public:
    using SimWorld::SimWorld;
    void Advance(float step) { AdvanceTime(step); }
};

// A Game entity world with a current session of `players` human players;
// the session ends and every entity goes with the fixture.
class BuffWorld : public ::testing::Test {
protected:
    void StartSession(int32_t players, std::function<Entity*(int32_t)> makePlayer = nullptr) {
        m_session = std::make_unique<SessionDouble>(players);
        for (int32_t i = 0; i < players; ++i) {
            PlayerSetupData player;
            player.kind = kST_Human;
            m_session->Setup().AppendPlayer(player);
        }
        BuffTestRules::makePlayer = std::move(makePlayer);
        BuffTestRules::hooks = &teamHooks;
        m_previousFactory = SetRulesFactory([](int32_t) -> SessionRules* { return new BuffTestRules(); });
        m_previousSession = SetCurrentGameSession(m_session.get());
        m_session->CreateLevelRules(0);
        teamHooks.clear();
    }
    void TearDown() override {
        if (m_session) {
            m_session->LeaveGame();
            InputRecords::Get().ClearInputRecords();
            SetCurrentGameSession(m_previousSession);
            SetRulesFactory(m_previousFactory);
            BuffTestRules::makePlayer = nullptr;
            BuffTestRules::hooks = nullptr;
            m_session.reset();
        }
        for (Entity* entity : m_entities)
            delete entity;
        m_entities.clear();
        ProcessPendingDestroys();
        EXPECT_TRUE(EntityHandleTable::ResetTable(WORLD_Game)) << EntityHandleTable::UsedCount(WORLD_Game);
    }

    // An entity (with a transform unless told otherwise).
    Entity* Make(const char* name, bool transform = true) {
        Entity* entity = Entity::Create(Name::Intern(name), &world, &domain);
        if (transform)
            entity->AddComponent(new CoTransform);
        m_entities.push_back(entity);
        return entity;
    }
    GameRules* Rules() const { return GameRules::Current(); }

    // A simulation world, so that partition queries have a partition.
    BuffSimWorld world{WORLD_Game};
    Domain domain{Name::Intern("BuffWorldDomain")};
    std::vector<std::string> teamHooks;

private:
    std::vector<Entity*> m_entities;
    std::unique_ptr<SessionDouble> m_session;
    GameSession* m_previousSession = nullptr;
    RulesFactory m_previousFactory = nullptr;
};

}  // namespace Yx::test
