// The sample AI units in whole games: two moving players against four
// brawlers, four riflemen (their lines of fire cast on the pass dispatcher)
// and two crawlers, with the players' sentry turret; the units' states come
// from their prototypes' lists. Two games in a row, the second on the other
// player's peer without audio, without gore and effects, from another camera
// and with two workers in place of none, trace alike.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/string.h"
#include "game/ai/ai_combat_states.h"
#include "game/ai/co_combat_reservation.h"
#include "game/ai/co_controller_ai.h"
#include "game/ai/test_ai_world.h"
#include "game/combat/co_damageable.h"
#include "game/combat/test_first_difference.h"
#include "game/combat/test_prototype_text.h"
#include "game/components/co_turret_ai.h"
#include "game/rules/game_rules.h"
#include "game/rules/test_game_world_runner.h"
#include "object/entity/entity_partition.h"
#include "object/entity/state_machine.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/prototype/prototype.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

// Rules that stage the scene at their first tick, move the players every
// tick and trace what each unit is doing.
class AIStatesSceneRules : public GameRules {
    YX_RTTI_DECLARE(AIStatesSceneRules)
public:
    static constexpr int kUnits = 11;
    void OnTick(float dt) override {
        if (++m_tick == 1)
            Stage();
        else
            Drive();
        GameRules::OnTick(dt);
    }
    void OnLevelUnloading() override {
        for (EntityRef& unit : m_units)
            unit.Reset();
        for (EntityRef& player : m_players)
            player.Reset();
        EntityPartition::SetHooks(m_previousHooks);
        GameRules::OnLevelUnloading();
    }

private:
    Entity* Place(const char* prototype, const char* name, int32_t team, const vec3& at) {
        Entity* entity = test::MakeTeamUnit(EntityWorld::Get(WORLD_Game), Domain::GetDefault(), name, team, at);
        entity->SetName(Name::Intern(name));
        if (RTTIPrototype* found = FindPrototype(Name::Intern(prototype)))
            found->Apply(*entity);
        entity->SetCreating(false);
        m_partition->Insert(*entity);
        return entity;
    }
    void Stage() {
        m_partition = test::StageRunnerScene(m_previousHooks);
        for (int i = 0; i < 2; ++i) {
            Entity* player = test::MakeTeamUnit(EntityWorld::Get(WORLD_Game), Domain::GetDefault(),
                                                i == 0 ? "PlayerA" : "PlayerB", 1, PlayerAt(i));
            auto* reservation = new CoCombatReservation();
            reservation->numSlots = 2;
            reservation->meleeSlotCircleRadius = 2.0f;
            player->AddComponent(reservation);
            player->SetCreating(false);
            m_partition->Insert(*player);
            reservation->BuildSlots();
            m_players[i].Set(player);
            SetPlayerEntity(i, player);
        }
        const struct {
            const char* prototype;
            float angle;
            float distance;
            int32_t team;
        } units[kUnits] = {
            {"AI_Brawler", 0.0f, 9.0f, 2},    {"AI_Brawler", 1.6f, 10.0f, 2},  {"AI_Brawler", 3.1f, 11.0f, 2},
            {"AI_Brawler", 4.7f, 12.0f, 2},   {"AI_Rifleman", 0.8f, 20.0f, 2}, {"AI_Rifleman", 2.4f, 22.0f, 2},
            {"AI_Rifleman", 3.9f, 24.0f, 2},  {"AI_Rifleman", 5.5f, 26.0f, 2}, {"AI_Crawler", 1.2f, 16.0f, 2},
            {"AI_Crawler", 4.2f, 18.0f, 2},   {"Turret_Sentry", 0.0f, 0.0f, 1},
        };
        for (int i = 0; i < kUnits; ++i) {
            const std::string name = std::string(units[i].prototype) + std::to_string(i);
            const vec3 at(std::sin(units[i].angle) * units[i].distance, 0.0f,
                          std::cos(units[i].angle) * units[i].distance);
            Entity* unit = Place(units[i].prototype, name.c_str(), units[i].team, at);
            // The sentry's ray meets no body here (the units have none in
            // the physics world): it fires at the crawlers blind.
            if (std::string(units[i].prototype) == "AI_Crawler")
                CoDamageable::Of(unit)->shouldBeFiredAtBlind = true;
            m_units[i].Set(unit);
        }
    }
    vec3 PlayerAt(int i) const {
        const float phase = float(m_tick) * (i == 0 ? 0.01f : -0.008f) + float(i) * 3.0f;
        const float radius = i == 0 ? 6.0f : 9.0f;
        return vec3(std::sin(phase) * radius, 0.0f, std::cos(phase) * radius);
    }
    void Drive() {
        for (int i = 0; i < 2; ++i) {
            Entity* player = m_players[i].Peek();
            if (player == nullptr)
                continue;
            auto* body = static_cast<test::BodilessPhysics*>(player->GetCoTransform());
            const vec3 at = PlayerAt(i);
            body->velocity = (at - body->GetAbsPosition()) * 30.0f;
            body->SetAbsPosition(at);
            m_partition->Reinsert(*player);
        }
        String line;
        for (EntityRef& ref : m_units) {
            Entity* unit = ref.Peek();
            const CoControllerAI* ai = CoControllerAI::Of(unit);
            const CoTurretAI* turret = CoTurretAI::Of(unit);
            const StateMachine* machine = ai != nullptr        ? ai->GetStateMachine()
                                          : turret != nullptr ? turret->GetStateMachine()
                                                              : nullptr;
            const State* state = machine != nullptr ? machine->GetCurrentState() : nullptr;
            AppendSyncTraceName(line, state != nullptr ? state->GetType().CStr() : "-");
            Entity* target = ai != nullptr ? const_cast<CoControllerAI*>(ai)->GetAttackTarget()
                             : turret != nullptr ? const_cast<CoTurretAI*>(turret)->GetTarget()
                                                 : nullptr;
            AppendSyncTraceHex(line, uint32_t(target != nullptr ? target->Handle() : -1));
            line.Append(" ");
        }
        WriteGameSyncTraceLine("AIStates", line.CStr());
    }

    uint32_t m_tick = 0;
    EntityPartition* m_partition = nullptr;
    EntityRef m_players[2];
    EntityRef m_units[kUnits];
    EntityPartitionHooks m_previousHooks;
};

YX_RTTI_DEFINE(AIStatesSceneRules, GameRules)

namespace {

class AIStatesGames : public test::GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/Prototypes/AI.proto"] = test::SampleText("Data/Prototypes/AI.proto");
    }

    // Open ground: every point navigable, every line straight.
    test::ClearanceNavigation navigation;
};

TEST_F(AIStatesGames, TwoGamesOnEitherPeerTraceAlike) {
    test::RunnerSetup setup;
    setup.players = 2;
    setup.randomSeed = 9;
    setup.rulesClass = "AIStatesSceneRules";
    setup.profile.workers = 0;
    test::LocalProfile other;
    other.localPlayer = 1;
    other.audio = false;
    other.gore = false;
    other.effects = false;
    other.cameraPosition = vec3(30.0f, 4.0f, 12.0f);
    other.workers = 2;
    const test::TwoRuns runs = RunTwice(setup, {}, 900, other);
    ASSERT_TRUE(runs.first.levelLoaded);
    ASSERT_EQ(runs.second.ticksRun, 900u);
    const std::vector<std::string> lines = test::TraceLinesOf(runs.first.trace, "AIStates");
    ASSERT_GE(lines.size(), 890u);
    // The scene did what it is for: the units fought from their lists (the
    // brawlers charge, the riflemen fire, the crawlers wake and run in) and
    // the sentry engaged.
    const std::string& last = lines.back();
    for (const char* state : {"CoControllerAI::Charge", "CoControllerAI::Attacking", "CoControllerAI::SuicideAttack",
                              "CoTurretAI::Attacking"})
        EXPECT_NE(last.find(state), std::string::npos) << state;
    EXPECT_NE(lines.front().find("CoControllerAI::Sleep"), std::string::npos);
    test::ExpectRunsAlike(runs);
}

}  // namespace
}  // namespace Yx
