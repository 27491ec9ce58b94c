/*
 * Checks that scripts recursing through C functions back into Lua end in a script error instead of
 * using up the thread's native stack. The tests cover the error itself, the stack bytes one level
 * costs against the assumed figure, the ordinary behaviour of the library functions involved, and
 * the stack size a thread needs before a state can be created. Scripts reach the helpers through
 * an "engine" table that the fixture opens. The probe and the measuring test share one global
 * address, which has to be cleared before each measured run.
 */
#include "object/script/script_nesting.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/thread.h"
#include "object/script/lua_call.h"
#include "object/script/script_test_support.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

// The deepest stack address a probe saw, to measure what one level costs.
uintptr_t g_deepest = 0;

// The address of a local stands in for the current stack position. The stack grows downwards, so a
// smaller address is deeper, and 0 means nothing was probed yet.
int StackProbe(lua_State*) {
    char here;
    const uintptr_t address = reinterpret_cast<uintptr_t>(&here);
    if (g_deepest == 0 || address < g_deepest)
        g_deepest = address;
    return 0;
}

// engine.Call(f, ...): an engine function that calls a script back, as
// message handlers and tick hooks do.
int CallBack(lua_State* L) {
    lua_pushvalue(L, 1);
    // The script gets only success or failure back; the error text goes to the log. A failure
    // therefore does not unwind the caller by itself.
    const bool ok = LuaCallWithFormat(kLuaNoSelf, L, "");
    lua_pop(L, 1);
    lua_pushboolean(L, ok);
    return 1;
}

class ScriptNestingTest : public ScriptFixture {
protected:
    void SetUp() override {
        // The base class must run first, because the library is opened in the state it prepares.
        ScriptFixture::SetUp();
        const luaL_Reg functions[] = {{"Probe", StackProbe}, {"Call", CallBack}, {nullptr, nullptr}};
        ASSERT_TRUE(m_state.OpenLibrary("engine", functions));
    }
};

// Scripts that recurse through every kind of crossing from C into Lua; each
// must end in the bound's script error, caught by the script's own pcall.
TEST_F(ScriptNestingTest, RecursionThroughCEndsInAScriptError) {
    struct Case {
        const char* script;
        const char* outcome;  // how the outer pcall ends
    };
    // The scripts enter Lua again from gsub, sort, string.format, coroutines, load, print and
    // engine.Call. In the coroutine.create case, error(e, 0) adds no position, so the message from
    // the deepest level reaches the outer pcall unchanged.
    const Case cases[] = {
        {"local function f(s) return (s:gsub('.', f)) end return pcall(f, 'abc')", "false"},
        {"local t = setmetatable({}, {__index = function(t, k) return (('a'):gsub('a', t)) end})\n"
         "return pcall(string.gsub, 'a', 'a', t)",
         "false"},
        {"local function less(a, b) table.sort({3, 2, 1}, less) return a < b end return pcall(table.sort, {2, 1}, "
         "less)",
         "false"},
        {"local mt = {} mt.__lt = function(a, b) table.sort({setmetatable({}, mt), setmetatable({}, mt)}) return false "
         "end\n"
         "return pcall(table.sort, {setmetatable({}, mt), setmetatable({}, mt)})",
         "false"},
        {"local mt = {} mt.__tostring = function(a) return string.format('%s', a) end\n"
         "return pcall(string.format, '%s', setmetatable({}, mt))",
         "false"},
        {"local function f() local co = coroutine.create(f) local ok, e = coroutine.resume(co) error(e, 0) end\n"
         "return pcall(f)",
         "false"},
        {"local function f() return coroutine.wrap(f)() end return pcall(f)", "false"},
        {"local function f() return load(function() f() end) end return pcall(f)", "false"},
        // print reports a tostring that failed and goes on.
        {"local mt = {} mt.__tostring = function(a) print(a) return 'x' end return pcall(print, setmetatable({}, mt))",
         "true"},
        // The engine's call answers false at the bound; each level then fails.
        {"local function f() engine.Call(f) error('unwound', 0) end return pcall(f)", "false, unwound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        TraceCapture capture;
        const std::string result = Run(c.script);
        // The error jumps out through many nested levels at once, and each must have been given
        // back. A level left counted would carry over into the next case.
        EXPECT_EQ(ScriptNesting::Depth(), 0);
        // The message is in the result when the outer pcall received it, and only in the log when
        // print or engine.Call took the error on the way.
        EXPECT_TRUE(result.find("C stack overflow") != std::string::npos || capture.Contains("C stack overflow"))
            << result;
        // Only the start is compared, since the text after "false" differs from case to case.
        EXPECT_EQ(result.substr(0, std::strlen(c.outcome)), c.outcome);
    }
    EXPECT_EQ(Run("return 'still', 'alive'"), "still, alive");
}

// What one level costs at its deepest (string.gsub's buffer), against what
// the bound assumes.
TEST_F(ScriptNestingTest, EachLevelFitsTheStackTheBoundAssumes) {
    // Each text is a printf format with one %d for the depth, so a literal percent sign would have
    // to be doubled. The gsub script counts upwards in n because its callback receives the matched
    // text, not a depth; the other two count down to 1. All of them probe at the innermost level.
    const char* const levels[] = {
        "local n = 0 local function f(s) n = n + 1 if n >= %d then engine.Probe() return s end "
        "return (s:gsub('.', f)) end f('a')",
        "local function f(n) if n <= 1 then engine.Probe() return end engine.Call(function() f(n - 1) end) end f(%d)",
        "local function f(n) if n <= 1 then engine.Probe() return end "
        "coroutine.wrap(function() f(n - 1) end)() end f(%d)",
    };
    for (const char* level : levels) {
        SCOPED_TRACE(level);
        size_t cost[2] = {};
        // Two depths are measured so that the fixed cost of entering the script cancels out. If
        // depth 10 took 30000 bytes and depth 60 took 180000, one level would cost 150000 / 50 =
        // 3000.
        const int depths[2] = {10, 60};
        for (int i = 0; i < 2; ++i) {
            char script[256];
            std::snprintf(script, sizeof script, level, depths[i]);
            // Cleared for each run, or the shallower run could keep the deeper address of the
            // script before it.
            g_deepest = 0;
            ASSERT_EQ(Run(script), "");
            // The buffer lies in this frame, above everything the script call pushes, so the
            // difference is the stack used from here down to the probe.
            cost[i] = reinterpret_cast<uintptr_t>(&script) - g_deepest;
        }
        const size_t perLevel = (cost[1] - cost[0]) / (depths[1] - depths[0]);
        EXPECT_LE(perLevel, kScriptStackPerNesting);
    }
}

TEST_F(ScriptNestingTest, CountedFunctionsKeepTheirBehaviour) {
    // Extra parentheses around gsub drop its second result, the match count. In the coroutine
    // case, 1 goes in and 1 + 1 = 2 is yielded, then 5 goes in and 5 * 2 = 10 is returned, and a
    // third resume finds it dead. The missing gsub pattern is reported as argument 1, not 2,
    // because Lua leaves self out of the count in method calls.
    ExpectResults({
        {"return (('hello world'):gsub('o', {o = '0'}))", "hell0 w0rld"},
        {"return (('abc'):gsub('%w', function(c) return c:upper() end))", "ABC"},
        {"local t = {3, 1, 2} table.sort(t, function(a, b) return a > b end) return table.concat(t, ',')", "3,2,1"},
        {"local mt = {__lt = function(a, b) return a.v < b.v end}\n"
         "local t = {setmetatable({v = 2}, mt), setmetatable({v = 1}, mt)} table.sort(t) return t[1].v, t[2].v",
         "1, 2"},
        {"return string.format('%s|%d', setmetatable({}, {__tostring = function() return 'obj' end}), 4)", "obj|4"},
        {"local co = coroutine.create(function(a) local b = coroutine.yield(a + 1) return b * 2 end)\n"
         "local r1, v1 = coroutine.resume(co, 1) local r2, v2 = coroutine.resume(co, 5)\n"
         "return r1, v1, r2, v2, coroutine.status(co), coroutine.resume(co)",
         "true, 2, true, 10, dead, false, cannot resume dead coroutine"},
        {"local gen = coroutine.wrap(function() coroutine.yield(1) coroutine.yield(2) end) return gen(), gen()",
         "1, 2"},
        {"local gen = coroutine.wrap(function() error('inside') end) return pcall(gen)", "false, test:1: inside"},
        {"coroutine.resume(5)", "error: test:1: bad argument #1 to 'resume' (coroutine expected)"},
        // The library still names its own function in argument errors.
        {"('x'):gsub()", "error: test:1: bad argument #1 to 'gsub' (string expected, got no value)"},
        {"table.sort(5)", "error: test:1: bad argument #1 to 'sort' (table expected, got number)"},
    });
}

// A thread's stack must hold the bound before it may run scripts.
TEST(ScriptNestingThreadTest, ScriptStatesNeedTheScriptStack) {
    struct Outcome {
        bool created = false;
        std::string log;
    };
    auto attempt = [](size_t stackSize) {
        Outcome outcome;
        // The lambda captures nothing and gets the outcome through the user pointer. That local
        // stays valid because the thread is waited for before attempt returns, which also means
        // the fields are read only after they are written.
        Thread thread(
            [](void* user) -> int32_t {
                auto* out = static_cast<Outcome*>(user);
                TraceCapture capture;
                ScriptState state;
                out->created = state.Create();
                out->log = capture.Contains("too small to run scripts") ? "too small" : "";
                return 0;
            },
            &outcome, "ScriptStack", stackSize);
        thread.Resume();
        EXPECT_EQ(thread.WaitForExit(-1), 0);
        return outcome;
    };
    const Outcome small = attempt(kThreadDefaultStackSize);
    EXPECT_FALSE(small.created);
    EXPECT_EQ(small.log, "too small");
    // The same steps succeed with the larger stack, so the size alone decides the refusal.
    EXPECT_TRUE(attempt(kScriptThreadStackSize).created);
}

}  // namespace
}  // namespace Yx::test
