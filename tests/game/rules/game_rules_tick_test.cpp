// The rules' tick through the Game-world runner and the recording doubles:
// its steps in order, the navigation system's four players, the auto-save
// countdown, pending restores; and pausing as the session allows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "game/rules/mission.h"
#include "game/rules/test_game_world_runner.h"
#include "game/rules/test_rules_players.h"
#include "navigation/navigation_system.h"
#include "net/current_session.h"
#include "net/session_double.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/rtti_define.h"
#include "object/script/lua_api.h"
#include "sim/world_type.h"

namespace Yx {

// Logs each player it is given, in the call log and the sync trace.
class RecordingNavigationSystem : public NavigationSystem {
public:
    RecordingNavigationSystem() : NavigationSystem(RsRef<NavigationSystemGraph>()) {}
    void UpdatePlayer(int32_t player, const vec3& position) override {
        test::LogServiceCall("NavigationSystem::UpdatePlayer %d", player);
        WriteSyncTraceHexLine(EntityWorld::Get(WORLD_Game), "Nav Player", uint32_t(player));
        NavigationSystem::UpdatePlayer(player, position);
    }
};

// Player rules whose hints, navigation system, respawn entry
// and OnTick are recorded.
class TickTestRules : public test::PlayerTestRules {
    YX_RTTI_DECLARE(TickTestRules)
public:
    TickTestRules() {
        SetHintManager(new test::RecordingHintManager);
        // A running timer: only those are ticked.
        RespawnEntry entry;
        entry.timer = 1.0f;
        RespawnEntries().PushBack(entry);
    }
    bool TickRespawnEntry(RespawnEntry&, float, int32_t index) override {
        test::LogServiceCall("Rules::TickRespawnEntry %d", index);
        return false;
    }
    void OnTick(float dt) override {
        test::LogServiceCall("Rules::OnTick");
        GameRules::OnTick(dt);
    }
    void OnLevelLoaded(const String&) override { SetNavigationSystem(new RecordingNavigationSystem); }
};

YX_RTTI_DEFINE(TickTestRules, test::PlayerTestRules)

namespace {

using test::GameWorldRunner;
using test::PlayerTestRules;
using test::RunnerSetup;
using test::RunResult;
using test::ServiceCalls;

constexpr float kTick = 1.0f / 30.0f;

class GameRulesTick : public GameWorldRunner {
protected:
    void SetUp() override {
        GameWorldRunner::SetUp();
        prototypeFiles["Data/All.proto"] = test::kRulesTestPrototypes;
        PlayerTestRules::config = PlayerTestRules::Config();
        PlayerTestRules::created.clear();
    }

    static RunnerSetup Setup(int32_t players) {
        RunnerSetup setup;
        setup.players = players;
        setup.rulesClass = "TickTestRules";
        return setup;
    }

    // The calls of the next tick, from the rules' first effect list on.
    std::vector<std::string> CallsOfOneTick() {
        ServiceCalls().clear();
        EXPECT_EQ(Tick(1), 1u);
        std::vector<std::string> calls = ServiceCalls();
        const auto first = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
            return call.rfind("EffectManager::Tick", 0) == 0 && call.back() == '0';
        });
        calls.erase(calls.begin(), first);
        // The LocalGame world's own effect list is not the rules'.
        std::erase_if(calls, [](const std::string& call) {
            return call.rfind("EffectManager::Tick", 0) == 0 && call.back() == '3';
        });
        return calls;
    }

    test::TestPlayerSeams seams;
};

TEST_F(GameRulesTick, RunsItsStepsInOrderAndHandsTheNavigationSystemPlayersZeroToThree) {
    ASSERT_TRUE(StartGame(Setup(5)));
    lua_State* L = GameScriptState()->L();
    ASSERT_EQ(luaL_dostring(L, "scheduled = 0 function ScriptSystem_Tick(dt) scheduled = scheduled + 1 end"), 0);
    const std::vector<std::string> expected = {
        "EffectManager::Tick 0.0333333 0",  "EffectManager::Tick 0.0333333 1",  "EffectManager::Tick 0.0333333 2",
        "EffectManager::Tick 0.0333333 4",  "ParticleManager::Tick 0.0333333",  "NavigationSystem::UpdatePlayer 0",
        "NavigationSystem::UpdatePlayer 1", "NavigationSystem::UpdatePlayer 2", "NavigationSystem::UpdatePlayer 3",
        "HintManager::Update",              "Rules::TickRespawnEntry 0",        "Rules::OnTick",
    };
    EXPECT_EQ(CallsOfOneTick(), expected);
    EXPECT_EQ(Tick(2), 2u);
    lua_getglobal(L, "scheduled");
    EXPECT_EQ(lua_tonumber(L, -1), 3.0);
    lua_pop(L, 1);
    vec3 position;
    EXPECT_FALSE(Rules()->GetNavigationSystem()->GetPlayerPosition(4, position));
    EXPECT_TRUE(Rules()->GetNavigationSystem()->GetPlayerPosition(3, position));

    // In the sync trace the four players come between the two lines.
    const RunResult result = EndGame();
    std::istringstream trace(result.trace);
    std::vector<std::string> navigation;
    for (std::string line; std::getline(trace, line);)
        if (line.find("NavigationSystem") != std::string::npos || line.rfind("Nav Player", 0) == 0)
            navigation.push_back(line);
    ASSERT_GE(navigation.size(), 6u);
    EXPECT_EQ(navigation[0], "About to Update NavigationSystem ");
    for (int player = 0; player < 4; ++player)
        EXPECT_EQ(navigation[size_t(1 + player)], "Nav Player 0x0000000" + std::to_string(player) + " ");
    EXPECT_EQ(navigation[5], "NavigationSystem done ");
}

// The countdown runs only while checkpoint saving is enabled, and a
// countdown that runs out starts again at 300 seconds.
TEST_F(GameRulesTick, TheAutoSaveCountdownRunsOnlyWhileSavingIsEnabled) {
    for (const bool saving : {false, true}) {
        PlayerTestRules::config.checkpointSaving = saving;
        ASSERT_TRUE(StartGame(Setup(1)));
        EXPECT_EQ(Rules()->AutoSaveCountdown(), 300.0f);
        EXPECT_EQ(Tick(3), 3u);
        float countdown = 300.0f;
        for (int tick = 0; saving && tick < 3; ++tick)
            countdown -= kTick;
        EXPECT_EQ(Rules()->AutoSaveCountdown(), countdown) << saving;
        Rules()->SetAutoSaveCountdown(0.5f * kTick);
        EXPECT_EQ(Tick(1), 1u);
        EXPECT_EQ(Rules()->AutoSaveCountdown(), saving ? 300.0f : 0.5f * kTick) << saving;
        EndGame();
    }
}

// Restores asked for run at the next tick, which clears them; a root
// mission is ticked, and a game without one ticks without it.
TEST_F(GameRulesTick, PendingRestoresAreClearedAndTheRootMissionIsTickedWhenThereIsOne) {
    ASSERT_TRUE(StartGame(Setup(1)));
    // A level list naming no script: the start's root is "Oxil".
    ASSERT_NE(Rules()->GetRootMission(), nullptr);
    EXPECT_EQ(Rules()->GetRootMission()->GetName(), Name::Intern("Oxil"));
    EXPECT_EQ(Tick(1), 1u);
    Rules()->RequestTextRestore();
    Rules()->RequestRecordRestore();
    Mission* root = Rules()->StartMissionByName(Name::Intern("TickRoot"));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Tick(1), 1u);
    EXPECT_FALSE(Rules()->IsTextRestorePending());
    EXPECT_FALSE(Rules()->IsRecordRestorePending());
    Rules()->SetRootMission(nullptr);
}

// Pausing as a matrix: one or several connected players, a gateway in play
// (the pause goes to the gateway), before it (the pause waits for it) or
// none, and no session.
TEST_F(GameRulesTick, PausesThroughTheGatewayOnlyWhenOnePlayerIsConnected) {
    struct Case {
        int32_t players;
        bool inPlay;
        uint32_t pauses;
        bool deferred;
    } const cases[] = {{1, true, 1, false}, {1, false, 0, true}, {2, true, 0, false}, {2, false, 0, false}};
    for (const Case& c : cases) {
        ASSERT_TRUE(StartGame(Setup(c.players)));
        while (c.inPlay && !LocalSession()->IsInPlay() && Tick(1) == 1) {
        }
        ASSERT_EQ(LocalSession()->IsInPlay(), c.inPlay);
        Rules()->Pause();
        EXPECT_EQ(Gateway()->PauseCount(), c.pauses) << c.players << " " << c.inPlay;
        EXPECT_EQ(LocalSession()->PauseAtStart(), c.deferred) << c.players << " " << c.inPlay;
        Rules()->Unpause();
        EXPECT_EQ(Gateway()->PauseCount(), 0u) << c.players << " " << c.inPlay;
        EndGame();
    }
    // A session without a gateway, and none at all: nothing happens.
    for (const int32_t players : {1, 2}) {
        test::SessionDouble session(players);
        GameSession* previous = SetCurrentGameSession(&session);
        GameRules rules;
        rules.Pause();
        rules.Unpause();
        EXPECT_FALSE(session.PauseAtStart());
        SetCurrentGameSession(previous);
    }
    GameRules rules;
    rules.Pause();
    rules.Unpause();
}

}  // namespace
}  // namespace Yx
