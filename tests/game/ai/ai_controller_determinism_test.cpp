// The AI controller in whole games: twenty units against two moving player
// stand-ins (vision with rays, memory, allies told, target refresh, head
// tracking), one dying of auto-die, one frozen and released by
// game.AIDoNothing, killing blows counted for the local player's team only;
// two games in a row, the second with another worker count and another
// local player, trace alike; another seed changes the phases and the draws.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "core/random_generator.h"
#include "core/string.h"
#include "game/ai/co_controller_ai.h"
#include "game/ai/test_ai_world.h"
#include "game/combat/combat_messages.h"
#include "game/combat/test_first_difference.h"
#include "game/rules/game_rules.h"
#include "game/rules/test_game_world_runner.h"
#include "object/entity/domain.h"
#include "object/entity/entity_partition.h"
#include "object/entity/state_machine.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/rtti_define.h"
#include "object/script/script_state.h"

namespace Yx {

// Rules that stage the scene at their first tick, move the two player
// stand-ins every tick and trace what the units decided.
class AISceneRules : public GameRules {
    YX_RTTI_DECLARE(AISceneRules)
public:
    static constexpr int kUnits = 20;
    void OnTick(float dt) override;
    void OnLevelUnloading() override {
        for (EntityRef& unit : m_units)
            unit.Reset();
        for (EntityRef& player : m_players2)
            player.Reset();
        EntityPartition::SetHooks(m_previousHooks);
        GameRules::OnLevelUnloading();
    }

private:
    Entity* Make(const char* name, int32_t team, const vec3& at);
    void Stage();
    void Drive();
    void RunScript(const char* text);

    uint32_t m_tick = 0;
    EntityRef m_units[kUnits];
    EntityRef m_players2[2];
    EntityPartitionHooks m_previousHooks;
};

YX_RTTI_DEFINE(AISceneRules, GameRules)

Entity* AISceneRules::Make(const char* name, int32_t team, const vec3& at) {
    return test::MakeTeamUnit(EntityWorld::Get(WORLD_Game), Domain::GetDefault(), name, team, at);
}

void AISceneRules::Stage() {
    // Another seed gives other phases and draws.
    EntityPartition* partition = test::StageRunnerScene(m_previousHooks);
    for (int i = 0; i < 2; ++i) {
        // The players' teams differ, so the achievement kills count on one
        // peer's units only.
        Entity* player = Make(i == 0 ? "PlayerA" : "PlayerB", i == 0 ? 1 : 3, vec3(float(i) * 6.0f - 3.0f, 0, 0));
        player->SetCreating(false);
        partition->Insert(*player);
        m_players2[i].Set(player);
        SetPlayerEntity(i, player);
    }
    for (int i = 0; i < kUnits; ++i) {
        const std::string name = "Unit" + std::to_string(i);
        const float angle = float(i) * 0.31415927f;
        Entity* unit =
            Make(name.c_str(), i >= 18 ? 3 : 2, vec3(std::sin(angle) * 14.0f, 0, std::cos(angle) * 14.0f));
        unit->SetName(Name::Intern(name.c_str()));
        auto* ai = new CoControllerAI();
        ai->skipVisionRaycast = i % 4 == 0;
        ai->SetSightFOVAngle(i % 2 == 0 ? 180.0f : 100.0f);
        ai->SetMemoryTicks(120);
        ai->behavior = i % 5 == 0 ? kEIB_Aggresive : kEIB_Idle;
        if (i >= 18)
            ai->achievementID = AchievementIDTypes(5);
        if (i == 7) {
            ai->autoDieEnabled = true;
            ai->autoDieKillDuration = 200;
        }
        StateMachine& machine = ai->GetOrCreateStateMachine();
        machine.AddState(Name::Intern("CoControllerAI::Reflex"));
        machine.AddState(Name::Intern("CoControllerAI::AIDoNothing"));
        unit->AddComponent(ai);
        unit->SetCreating(false);
        partition->Insert(*unit);
        m_units[i].Set(unit);
    }
}

void AISceneRules::RunScript(const char* text) {
    ScriptState* state = GameScriptState();
    if (state == nullptr || state->LoadBuffer(text, std::char_traits<char>::length(text), "=scene") != 0)
        return;
    state->PCall(0, 0);
    state->ResetStack();
}

void AISceneRules::Drive() {
    // The stand-ins walk circles of their own.
    for (int i = 0; i < 2; ++i) {
        Entity* player = m_players2[i].Peek();
        if (player == nullptr)
            continue;
        const float phase = float(m_tick) * (i == 0 ? 0.02f : -0.015f);
        auto* body = static_cast<test::BodilessPhysics*>(player->GetCoTransform());
        const vec3 at(std::sin(phase) * (8.0f + 4.0f * float(i)), 0, std::cos(phase) * (8.0f + 4.0f * float(i)));
        body->velocity = (at - body->GetAbsPosition()) * 30.0f;
        body->SetAbsPosition(at);
        if (EntityPartition* partition = EntityWorld::Get(WORLD_Game) != nullptr
                                             ? dynamic_cast<SimWorld*>(EntityWorld::Get(WORLD_Game))->GetEntityPartition()
                                             : nullptr)
            partition->Reinsert(*player);
    }
    // Killing blows: counted (presentation state) only where the local
    // player's team is the unit's.
    if (m_tick % 50 == 0)
        for (int i = 18; i < kUnits; ++i)
            if (Entity* unit = m_units[i].Peek())
                SendMessage(new KillingBlowMessage(unit, -1, -1), unit);
    if (m_tick == 300)
        RunScript("game.AIDoNothing('Unit3', true)");
    if (m_tick == 600)
        RunScript("game.AIDoNothing('Unit3', false)");
    // Some units set their attack target from the refresh, as the attacking
    // state would.
    String line;
    for (int i = 0; i < kUnits; ++i) {
        Entity* unit = m_units[i].Peek();
        CoControllerAI* ai = unit != nullptr ? CoControllerAI::Of(unit) : nullptr;
        if (ai == nullptr)
            continue;
        if (i % 3 == 0 && ai->GetBestTarget() != ai->GetAttackTarget())
            ai->SetAttackTarget(ai->GetBestTarget(), false, false);
        Entity* best = ai->GetBestTarget();
        AppendSyncTraceHex(line, uint32_t(best != nullptr ? best->Handle() : -1));
        AppendSyncTraceHex(line, ai->Memory().Count());
        AppendSyncTraceHex(line, std::bit_cast<uint32_t>(ai->HeadTrackingLevel()));
    }
    WriteGameSyncTraceLine("AIScene", line.CStr());
    // Unit 3 frozen (its machine locked), unit 7 dead or gone.
    String flags;
    const CoControllerAI* frozen = CoControllerAI::Of(m_units[3].Peek());
    const CoDamageableBase* stuck = CoDamageableBase::Of(m_units[7].Peek());
    AppendSyncTraceHex(flags, frozen != nullptr && frozen->GetStateMachine()->IsLocked() ? 1u : 0u);
    AppendSyncTraceHex(flags, stuck == nullptr || stuck->dead ? 1u : 0u);
    WriteGameSyncTraceLine("AISceneFlags", flags.CStr());
}

void AISceneRules::OnTick(float dt) {
    if (++m_tick == 1)
        Stage();
    else
        Drive();
    GameRules::OnTick(dt);
}

namespace {

class AIControllerGames : public test::GameWorldRunner {
protected:
    static test::RunnerSetup Setup(uint32_t seed) {
        test::RunnerSetup setup;
        setup.players = 2;
        setup.randomSeed = seed;
        setup.rulesClass = "AISceneRules";
        setup.profile.workers = 0;
        return setup;
    }
};

TEST_F(AIControllerGames, TwoGamesWithZeroAndTwoWorkersTraceAlike) {
    test::LocalProfile pooled;
    pooled.workers = 2;
    pooled.localPlayer = 1;
    const test::TwoRuns runs = RunTwice(Setup(5), {}, 900, pooled);
    ASSERT_TRUE(runs.first.levelLoaded);
    ASSERT_EQ(runs.second.ticksRun, 900u);
    const std::vector<std::string> scene = test::TraceLinesOf(runs.first.trace, "AIScene 0x");
    ASSERT_GE(scene.size(), 890u);
    // The scene did what it is for: sightings, an auto-die and the lock.
    EXPECT_FALSE(test::TraceLinesOf(runs.first.trace, "Entity seen (seer/seey) ").empty());
    const std::vector<std::string> flags = test::TraceLinesOf(runs.first.trace, "AISceneFlags");
    ASSERT_GE(flags.size(), 890u);
    EXPECT_EQ(flags[100], "AISceneFlags 0x00000000 0x00000000  ");
    EXPECT_EQ(flags[400], "AISceneFlags 0x00000001 0x00000001  ");
    EXPECT_EQ(flags[700], "AISceneFlags 0x00000000 0x00000001  ");
    EXPECT_EQ(test::FirstDifference(runs.first.trace, runs.second.trace), "");
    ASSERT_EQ(runs.first.ticks.size(), runs.second.ticks.size());
    for (size_t i = 0; i < runs.first.ticks.size(); ++i)
        ASSERT_EQ(runs.first.ticks[i].checksum, runs.second.ticks[i].checksum) << "tick " << i;

    const test::RunResult other = Run(Setup(6), {}, 120);
    EXPECT_NE(test::TraceLinesOf(other.trace, "AIScene 0x"), std::vector<std::string>(scene.begin(), scene.begin() + 119));
}

}  // namespace
}  // namespace Yx
