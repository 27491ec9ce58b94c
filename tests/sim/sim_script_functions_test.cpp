// The simulation's script functions: their answers without a simulation,
// what they read and set on the game's worlds, the refusals of bad values,
// and the one warning of a machine-local answer in a lock-step state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/trace.h"
#include "object/script/script_test_support.h"
#include "sim/sim_script_settings.h"
#include "sim/sim_test_support.h"
#include "sim/world_type.h"

namespace Yx {
namespace {

using SimScriptFunctions = test::ScriptFixture;

TEST_F(SimScriptFunctions, AnswerDefaultsWithoutASimulation) {
    ExpectResults({
        {"return game.GetGameTime()", "0"},
        {"return game.GetNumThreads()", "1"},
        {"return game.GetMaxTicks()", "0"},
        {"game.SetMaxTicks(4)", ""},
        {"return game.GetMaxTicks()", "4"},  // the scripts' limit, world or not
        {"game.SetMaxTicks(0)", ""},
        {"game.LockSimBubble(false)", ""},
        {"debug.SetSimulationPeriod(0.05)", ""},
        {"debug.Snapshot()", ""},
        // A wrong count answers nothing.
        {"return select('#', game.GetGameTime(1))", "0"},
        {"return select('#', game.GetNumThreads(1))", "0"},
        {"return select('#', game.GetMaxTicks(1))", "0"},
        // Bad arguments are script errors.
        {"game.SetMaxTicks('many')", "error: test:1: SetMaxTicks arg 1: expected number, got string"},
        {"debug.SetSimulationPeriod({})", "error: test:1: SetSimulationPeriod arg 1: expected number, got table"},
    });
}

TEST_F(SimScriptFunctions, ReadAndSetTheGameWorlds) {
    test::ManagerRig rig;
    SimWorld& game = *rig.manager.World(WORLD_Game);
    SimulationManager::TickCounts counts;
    rig.manager.TickWorlds(SimWorld::kBaseStep, counts);
    lua_pushnumber(L, game.ElapsedTime());
    lua_setglobal(L, "elapsed");

    ExpectResults({
        {"return game.GetGameTime() == elapsed and elapsed > 0", "true"},
        {"return game.GetNumThreads()", std::to_string(1 + SimWorld::kWorkerCount).c_str()},
        {"return game.GetMaxTicks()", "2"},
        {"game.SetMaxTicks(5) return game.GetMaxTicks()", "5"},
        {"game.SetMaxTicks(1000) return game.GetMaxTicks()", "30"},
        {"game.SetMaxTicks(0) return game.GetMaxTicks()", "2"},  // the time scale's again
    });
    // The limit holds in every world: one tick a frame, however long.
    EXPECT_EQ(Run("game.SetMaxTicks(1)"), "");
    EXPECT_EQ(rig.manager.TickWorlds(SimWorld::kBaseStep * 4, counts), 3u);  // Game, LocalGame, FX
    SetScriptTickLimit(0);

    EXPECT_EQ(Run("game.LockSimBubble(true)"), "");
    EXPECT_TRUE(IsSimBubbleLocked());
    EXPECT_EQ(Run("game.LockSimBubble(nil)"), "");
    EXPECT_FALSE(IsSimBubbleLocked());

    // The tick length changes from the next tick; periods outside (0, 1]
    // are refused.
    EXPECT_EQ(Run("debug.SetSimulationPeriod(0.05)"), "");
    for (const char* refused : {"0", "-1", "2", "1/0", "0/0"})
        EXPECT_EQ(Run(std::string("debug.SetSimulationPeriod(") + refused + ")"), "") << refused;
    rig.manager.TickWorlds(0.1f, counts);
    EXPECT_FLOAT_EQ(game.Step(), 0.05f);
    EXPECT_EQ(Run("debug.Snapshot()"), "");
}

TEST_F(SimScriptFunctions, AMachineLocalAnswerWarnsOnceInALockStepState) {
    std::vector<std::string> lines;
    auto listener = [](void* context, int, int level, const char* text) {
        if (level == TL_Warning && std::string(text).find("GetNumThreads") != std::string::npos)
            static_cast<std::vector<std::string>*>(context)->emplace_back(text);
    };
    ASSERT_TRUE(Trace::AddListener(listener, &lines));
    Run("game.GetNumThreads()");
    m_state.SetLockStep(true);
    Run("game.GetNumThreads() game.GetNumThreads()");
    Trace::RemoveListener(listener, &lines);
    EXPECT_EQ(lines.size(), 1u);
}

}  // namespace
}  // namespace Yx
