#include "object/script/script_instruction_budget.h"

#include <gtest/gtest.h>

#include <string>

#include "object/script/lua_call.h"
#include "object/script/script_test_support.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

using ScriptInstructionBudgetTest = ScriptFixture;

// A script that never ends, however it hides the loop, ends at the budget
// with an error at its own line.
TEST_F(ScriptInstructionBudgetTest, ARunawayScriptEndsAtItsLine) {
    const char* const runaways[] = {
        "while true do end",
        "local function f() return f() end f()",
        "while true do pcall(function() while true do end end) end",
        "while true do xpcall(function() while true do end end, function(e) while true do end end) end",
        "coroutine.wrap(function() while true do end end)()",
        "local co = coroutine.create(function() while true do end end) while true do coroutine.resume(co) end",
        "local t = setmetatable({}, {__index = function(t, k) while true do end end}) return t.x",
    };
    for (const char* runaway : runaways) {
        SCOPED_TRACE(runaway);
        ScriptInstructionBudget budget(L, 100000);
        const std::string result = Run(runaway);
        EXPECT_EQ(result.substr(0, 15), "error: test:1: ");
        EXPECT_NE(result.find("test:1: script ran past its budget of 100000 instructions"), std::string::npos)
            << result;
        EXPECT_TRUE(budget.Spent());
    }
}

TEST_F(ScriptInstructionBudgetTest, WithinTheBudgetOrAfterItScriptsRunAsBefore) {
    const char* loop = "local n = 0 for i = 1, 100000 do n = n + i end return n";
    {
        ScriptInstructionBudget budget(L, 1000000);
        EXPECT_EQ(Run(loop), "5000050000");
        EXPECT_FALSE(budget.Spent());
    }
    {
        ScriptInstructionBudget spent(L, 1000);
        EXPECT_EQ(Run(loop).substr(0, 7), "error: ");
    }
    // No hook is left behind; 0 is no budget.
    EXPECT_EQ(lua_gethook(L), nullptr);
    EXPECT_EQ(Run(loop), "5000050000");
    ScriptInstructionBudget none(L, 0);
    EXPECT_EQ(lua_gethook(L), nullptr);
    EXPECT_EQ(Run(loop), "5000050000");
}

// What one Game-world state reports of a runaway callback: the steps it made
// before the budget ended it, what a later call answers, and the log.
struct RunawayRun {
    std::string steps;
    int later = 0;
    std::vector<std::string> errors;

    bool operator==(const RunawayRun&) const = default;
};

RunawayRun RunRunawayCallback() {
    RunawayRun run;
    ScriptState state;
    if (!state.Create() || !OpenGameLibraries(state.L()))
        return run;
    state.SetLockStep(true);
    lua_State* L = state.L();
    EXPECT_EQ(RunScriptText(L, "steps = 0\n"
                               "function MissionStart()\n"
                               "  local t = {}\n"
                               "  while true do t[steps % 7] = pcall(function() steps = steps + 1 end) end\n"
                               "end\n"
                               "function Tick(n) local s = 0 for i = 1, n do s = s + i end return s end"),
              "");
    TraceCapture capture;
    lua_getglobal(L, "MissionStart");
    EXPECT_FALSE(LuaCallWithFormat(kLuaNoSelf, L, ""));
    lua_settop(L, 0);
    // The next call counts afresh.
    lua_getglobal(L, "Tick");
    EXPECT_TRUE(LuaCallWithFormat(kLuaNoSelf, L, "i/i", 1000, &run.later));
    lua_settop(L, 0);
    run.steps = RunScriptText(L, "return steps");
    for (const TraceLine& line : capture.Lines())
        if (line.level == TL_Error)
            run.errors.push_back(line.text);
    return run;
}

// A Game-world callback that never ends stops at its budget with a script
// error naming its line and function, at the same instruction in every run
// (the count a peer's run would make), and the state goes on.
TEST(ScriptCallBudget, ARunawayGameWorldCallbackEndsAtTheSameInstructionInEveryRun) {
    const uint64_t previous = SetGameScriptCallInstructions(300000);
    const RunawayRun first = RunRunawayCallback();
    const RunawayRun second = RunRunawayCallback();
    SetGameScriptCallInstructions(previous);
    EXPECT_EQ(first, second);
    EXPECT_NE(first.steps, "0");
    EXPECT_EQ(first.later, 500500);
    ASSERT_EQ(first.errors.size(), 2u);
    EXPECT_EQ(first.errors[0], "script error: test:4: script ran past its budget of 300000 instructions");
    EXPECT_EQ(first.errors[1], "script call ended at its instruction budget: the function at test:2");
}

// Which calls count: those into a lock-step state or the game's script
// state, not already inside a counted call; others run as before.
TEST(ScriptCallBudget, CountsEngineCallsIntoGameWorldStatesOnly) {
    ScriptState plain;
    ScriptState lockStep;
    ScriptState game;
    ASSERT_TRUE(plain.Create() && lockStep.Create() && game.Create());
    lockStep.SetLockStep(true);
    EXPECT_EQ(EngineCallInstructions(plain.L()), 0u);
    EXPECT_EQ(EngineCallInstructions(lockStep.L()), kDefaultGameScriptCallInstructions);
    EXPECT_EQ(EngineCallInstructions(game.L()), 0u);
    ScriptState* const previous = SetGameScriptState(&game);
    EXPECT_EQ(EngineCallInstructions(game.L()), kDefaultGameScriptCallInstructions);
    {
        const ScriptInstructionBudget outer(game.L(), 1000000);
        EXPECT_EQ(EngineCallInstructions(game.L()), 0u);
    }
    SetGameScriptState(previous);
    // A whole chunk run through the state's protected call counts too.
    const uint64_t previousBudget = SetGameScriptCallInstructions(100000);
    lua_State* L = lockStep.L();
    ASSERT_EQ(lockStep.LoadBuffer("while true do end", 17, "=chunk"), 0);
    TraceCapture capture;
    EXPECT_NE(lockStep.PCall(0, 0), 0);
    EXPECT_STREQ(lua_tostring(L, -1), "chunk:1: script ran past its budget of 100000 instructions");
    SetGameScriptCallInstructions(0);
    EXPECT_EQ(EngineCallInstructions(L), 0u);
    SetGameScriptCallInstructions(previousBudget);
}

}  // namespace
}  // namespace Yx::test
