// game.SyncTrace and game.CyclePlayer.
#include <gtest/gtest.h>

#include <string>

#include "fake_lockstep_peers.h"
#include "object/script/lua_api.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_state.h"
#include "sim/lockstep/sync_trace_manager.h"

namespace Yx {
namespace {

lua_State* g_commandState = nullptr;

void Run(lua_State* L, const char* text) {
    ASSERT_EQ(ScriptState::RunBuffer("test", strlen(text), L, text), 0);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
}

void RunCommand(const char* text, int32_t) { Run(g_commandState, text); }

// A debug command that walks a string-keyed table with pairs, run by a
// single-machine gateway in a fresh script state, after warm-up has run
// there; answers the trace block of its tick.
std::string TraceOfCommand(const char* warmUp) {
    ScriptState state;
    EXPECT_TRUE(state.Create());
    EXPECT_TRUE(OpenStandardLibraries(state.L()));
    EXPECT_TRUE(ScriptHost::RegisterNamespace(state.L(), g_scriptFunctions_game));
    Run(state.L(), warmUp);
    g_commandState = state.L();

    test::FakePeers peers(1, 0);
    GatewayHooks hooks = GetGatewayHooks();
    hooks.executeDebugCommand = RunCommand;
    SetGatewayHooks(hooks);
    DeterministicGateway& gateway = peers.Gateway(0);
    gateway.Update();
    SyncTraceManager& traces = *SyncTraceManager::Get();
    traces.SetRequestedBlocks(2);
    traces.Reserve();
    traces.InstallHooks();
    traces.BeginTick(0);

    auto* command = new InputMessage_DebugCommand();
    command->command =
        "local t = {zeta = 1, alpha = 2, mid = 3, omega = 4, beta = 5, k7 = 6, x = 7}\n"
        "for k, v in pairs(t) do game.SyncTrace(k, v) end";
    gateway.SendInputMessage(command);
    {
        // Outside the tick nothing is written.
        Run(state.L(), "game.SyncTrace('outside')");
    }
    // The start's empty heartbeat comes first; the command precedes the
    // next tick.
    gateway.SendInputMessage(test::FakePeers::Heartbeat(0));
    Array<InputMessage*> pads;
    gateway.TakeTickInputs(pads);
    gateway.TakeTickInputs(pads);
    const std::string block = traces.CurrentBlock().CStr();
    traces.Disable();
    g_commandState = nullptr;
    return block;
}

TEST(GameSyncTrace, SameBlockTextInScriptStatesOfDifferentHistory) {
    const std::string first = TraceOfCommand("");
    const std::string second = TraceOfCommand(
        "local junk = {} for i = 1, 500 do junk['key' .. i] = i end\n"
        "local order = {'x', 'k7', 'beta', 'omega', 'mid', 'alpha', 'zeta'}\n"
        "for _, k in ipairs(order) do junk[k] = k end");
    EXPECT_EQ(first, second);
    EXPECT_NE(first.find("alpha, 2\n"), std::string::npos) << first;
    EXPECT_EQ(first.find("outside"), std::string::npos);
}

}  // namespace
}  // namespace Yx
