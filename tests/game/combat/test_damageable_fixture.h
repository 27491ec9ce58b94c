// A small world for the damageable's tests: a Game world whose ticks a test
// advances, entities with a transform and (optionally) a CoDamageable set up
// before it is added, the sync-trace lines written meanwhile, teams by
// entity name with the friends/enemies table, player controllers by entity
// name (each logs its scrap awards) and the mission rules' services.
//
// Header-only; named so that it cannot be taken for a header of src/.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/wstring.h"
#include "dialogue/chatter_manager.h"
#include "game/combat/co_damageable.h"
#include "game/combat/damageable_listener.h"
#include "game/combat/test_combat_service_doubles.h"
#include "game/rules/rules_combat_seams.h"
#include "game/rules/rules_player_seams.h"
#include "game/rules/test_service_doubles.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_handle.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "resources/rs_test_support.h"
#include "sim/sim_world.h"
#include "sim/world_type.h"
#include "support/fixtures/inert_player_controller.h"

namespace Yx::test {

// A Game world a test moves on by whole ticks.
class TickedWorld : public EntityWorld {
public:
    TickedWorld() : EntityWorld(WORLD_Game) {}
    ~TickedWorld() override { DestroyAllEntities(); }
    void Advance(uint32_t ticks) {
        for (uint32_t i = 0; i < ticks; ++i)
            AdvanceTime(SimWorld::kBaseStep);
    }
    // Components that joined the world's lists.
    void OnComponentAdded(Component& component) override {
        EntityWorld::OnComponentAdded(component);
        ++componentsJoined;
    }
    uint32_t componentsJoined = 0;
};

// Keeps every sync-trace line while it lives.
class TraceLines : public SyncTraceSink {
public:
    TraceLines() : m_previous(SetSyncTraceSink(this)) {}
    ~TraceLines() override { SetSyncTraceSink(m_previous); }
    void Append(const char* text, uint32_t length) override { lines.emplace_back(text, length); }
    // The lines that start with prefix.
    std::vector<std::string> With(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& line : lines)
            if (line.rfind(prefix, 0) == 0)
                out.push_back(line);
        return out;
    }
    std::vector<std::string> lines;

private:
    SyncTraceSink* m_previous;
};

class LoggingPlayerController : public InertPlayerController {
public:
    explicit LoggingPlayerController(std::string name) : m_label(std::move(name)) {}

private:
    std::string m_label;
};

// Player controllers for the entities whose names are listed; a downed
// flag by name.
class NamedPlayerSeams : public RulesPlayerSeams {
public:
    NamedPlayerSeams() : m_previous(SetRulesPlayerSeams(this)) {}
    ~NamedPlayerSeams() override { SetRulesPlayerSeams(m_previous); }
    NamedPlayerSeams(const NamedPlayerSeams&) = delete;
    NamedPlayerSeams& operator=(const NamedPlayerSeams&) = delete;

    void AddPlayer(const char* name) { m_controllers[name] = std::make_unique<LoggingPlayerController>(name); }
    RulesPlayerController* GetPlayerController(const Entity& entity) const override {
        const auto found = m_controllers.find(entity.CStr());
        return found != m_controllers.end() ? found->second.get() : nullptr;
    }
    bool IsDowned(const Entity& player) const override { return downed.count(player.CStr()) != 0; }
    bool IsCameraOverridden() const override { return cameraOverridden; }

    std::map<std::string, bool> downed;
    bool cameraOverridden = false;

private:
    std::map<std::string, std::unique_ptr<LoggingPlayerController>> m_controllers;
    RulesPlayerSeams* m_previous;
};

// The mission rules' services: mission rules with a chatter queue, an
// enemy health scale and the icon switch, logging what combat asks.
class RecordingMissionRules : public MissionRulesServices {
public:
    RecordingMissionRules() : m_previous(SetMissionRulesServices(this)) {}
    ~RecordingMissionRules() override { SetMissionRulesServices(m_previous); }
    RecordingMissionRules(const RecordingMissionRules&) = delete;
    RecordingMissionRules& operator=(const RecordingMissionRules&) = delete;

    bool IsMissionRules() const override { return missionRules; }
    float EnemyHealthScale() const override { return enemyHealthScale; }
    float StunDurationMultiplier() const override { return stunMultiplier; }
    bool AnnotationsEnabled() const override { return annotations; }
    ChatterManager* Chatter() override { return &chatter; }
    void AwardExperience(uint32_t xp) override { LogServiceCall("Rules::AwardExperience %u", xp); }
    void ShareReward(uint32_t amount) override { LogServiceCall("Rules::ShareReward %u", amount); }
    void AddGlobalDecoy(Entity& entity) override { LogServiceCall("Rules::AddGlobalDecoy %s", entity.CStr()); }
    void OnCountedEnemyDied(Entity& entity) override { LogServiceCall("Rules::OnCountedEnemyDied %s", entity.CStr()); }

    bool missionRules = true;
    float enemyHealthScale = 0.0f;
    float stunMultiplier = 1.0f;
    bool annotations = true;
    RecordingChatterManager chatter;

private:
    MissionRulesServices* m_previous;
};

// Logs every impact its damageable hears of.
class LoggingListener : public DamageableListener {
public:
    explicit LoggingListener(const char* name) : m_name(name) {}
    void OnDamaged(const ImpactResult& result, Entity& damaged) override {
        LogServiceCall("Listener %s %s %g", m_name, damaged.CStr(), double(result.damageApplied));
    }

private:
    const char* m_name;
};

// The relation table of the combat tests: every team a friend of its own
// (1), teams 1 and 2 enemies of each other (2), 0 elsewhere.
inline const uint8_t* TwoSidedTeamRelations() {
    static uint8_t table[Entity::kTeamCount * Entity::kTeamCount] = {};
    for (int32_t team = 0; team < Entity::kTeamCount; ++team)
        table[team * Entity::kTeamCount + team] = 1;
    table[1 * Entity::kTeamCount + 2] = 2;
    table[2 * Entity::kTeamCount + 1] = 2;
    return table;
}

// The damageable of an entity the fixture made with one.
inline CoDamageable& D(const Entity* entity) { return *CoDamageable::Of(entity); }

class DamageableFixture : public RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        ServiceCalls().clear();
        m_previousTeams = Entity::SetTeamRelations(&TeamOf, TwoSidedTeamRelations());
        Teams().clear();
    }
    void TearDown() override {
        world.DestroyAllEntities();
        // Nothing may keep a handle: the next game's handles start afresh.
        EXPECT_TRUE(EntityHandleTable::ResetTable(WORLD_Game)) << EntityHandleTable::UsedCount(WORLD_Game);
        Entity::SetTeamRelations(m_previousTeams.teamIndex, m_previousTeams.table);
        Teams().clear();
        RsFixture::TearDown();
    }

    // A new entity with a transform at position (facing +Z) and, unless
    // setup is null, a CoDamageable that setup configures before it is added.
    Entity* Make(
        const char* name, const std::function<void(CoDamageable&)>& setup = [](CoDamageable&) {},
        const vec3& position = vec3()) {
        Entity* entity = Entity::Create(Name::Intern(name), &world, &domain);
        auto* transform = new CoTransform();
        EXPECT_TRUE(entity->AddComponent(transform));
        transform->SetAbsPosition(position);
        if (setup) {
            auto* damageable = new CoDamageable();
            setup(*damageable);
            EXPECT_TRUE(entity->AddComponent(damageable));
        }
        return entity;
    }

    // Teams by entity name (none: -1); teams 1 and 2 are friends of their
    // own and enemies of each other.
    static void SetTeam(const char* name, int32_t team) { Teams()[name] = team; }

    TickedWorld world;
    Domain domain{Name::Intern("DamageableTestDomain")};

private:
    static std::map<std::string, int32_t>& Teams() {
        static std::map<std::string, int32_t> teams;
        return teams;
    }
    static int32_t TeamOf(const Entity& entity) {
        const auto found = Teams().find(entity.CStr());
        return found != Teams().end() ? found->second : -1;
    }

    Entity::TeamRelations m_previousTeams;
};

}  // namespace Yx::test
