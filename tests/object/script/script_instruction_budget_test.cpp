#include "object/script/script_instruction_budget.h"

#include <gtest/gtest.h>

#include <string>

#include "object/script/script_test_support.h"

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

}  // namespace
}  // namespace Yx::test
