#include <gtest/gtest.h>

#include "object/script/script_state_data.h"
#include "object/script/script_test_support.h"

namespace Yx {
namespace {

class ScriptLockStepGuards : public test::ScriptFixture {};

// The library's generator is in no state.
TEST_F(ScriptLockStepGuards, NoStateHasTheLibrarysGenerator) {
    ExpectResults({
        {"return math.random, math.randomseed", "nil, nil"},
        {"return type(math.floor), type(math.sin)", "function, function"},
    });
    m_state.SetLockStep(true);
    EXPECT_EQ(Run("return math.random"), "nil");
}

// A lock-step state keeps the collector's options whose answers every
// machine shares; the others are script errors naming the option. Other
// states keep them all.
TEST_F(ScriptLockStepGuards, ALockStepStateKeepsTheCollectorsSharedAnswers) {
    ExpectResults({
        {"return type(collectgarbage('count'))", "number"},
        {"return type(collectgarbage('step'))", "boolean"},
        {"return collectgarbage()", "0"},
    });
    m_state.SetLockStep(true);
    ExpectResults({
        {"return collectgarbage()", "0"},
        {"return collectgarbage('collect')", "0"},
        {"collectgarbage('stop') return collectgarbage('restart')", "0"},
    });
    for (const char* option : {"count", "step", "setpause", "setstepmul", "isrunning"}) {
        SCOPED_TRACE(option);
        const std::string error = Run(std::string("local x = collectgarbage('") + option + "')");
        EXPECT_EQ(error, std::string("error: test:1: collectgarbage('") + option +
                             "') answers what differs between machines; a lock-step state keeps 'collect', 'stop' "
                             "and 'restart'");
    }
}

// In a lock-step state a value's text is never its address: tables,
// functions and threads are named by serials in order of first sight, the
// same value keeps its serial, __tostring still decides where it is set, and
// "%p" is refused. Other states keep the library's texts.
TEST_F(ScriptLockStepGuards, ALockStepStateNamesValuesBySerialsNotAddresses) {
    EXPECT_EQ(Run("return (tostring({}):match('^table: 0x%x+$')) ~= nil"), "true");
    m_state.SetLockStep(true);
    ExpectResults({
        {"t = {} f = function() end return tostring(t), tostring(f), tostring(t)",
         "table: #1, function: #2, table: #1"},
        {"return string.format('%s|%s|%5.1f', t, coroutine.create(f), 1.5)", "table: #1|thread: #3|  1.5"},
        {"return tostring(setmetatable({}, {__tostring = function() return 'named' end}))", "named"},
        {"return tostring(42), tostring('x'), tostring(nil), string.format('%d%%', 5)", "42, x, nil, 5%"},
    });
    EXPECT_EQ(Run("local s = string.format('%p', t)"),
              "error: test:1: string.format('%p') gives an address, which differs between machines");
}

// Weak values vanish when the collector runs, which the user interface's
// allocations move: Game-world work may not make them; weak keys stay.
// Local work keeps the library's collector and weak values.
TEST_F(ScriptLockStepGuards, GameWorldWorkMakesNoWeakValues) {
    m_state.SetLockStep(true);
    ExpectResults({
        {"local t = setmetatable({}, {__mode = 'k'}) return getmetatable(t).__mode", "k"},
        {"local t = setmetatable({}, {}) return type(t)", "table"},
        {"local t = setmetatable({}, {__mode = 'kv'})",
         "error: test:1: weak values ('__mode' with 'v') vanish when the collector runs, which differs between "
         "machines"},
    });
    const LocalScriptWork local(L);
    ExpectResults({
        {"return type(collectgarbage('count'))", "number"},
        {"local t = setmetatable({}, {__mode = 'v'}) return getmetatable(t).__mode", "v"},
    });
}

}  // namespace
}  // namespace Yx
