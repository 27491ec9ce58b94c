#include <gtest/gtest.h>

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

}  // namespace
}  // namespace Yx
