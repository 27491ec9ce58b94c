// The debug namespace's render switches and texture tools: argument counts,
// the errors of wrong kinds, answers without a resource system, and the
// machine-local answers a lock-step state logs.
#include <gtest/gtest.h>

#include <string>

#include "core/name.h"
#include "object/script/script_state_data.h"
#include "object/script/script_test_support.h"
#include "render/scene/co_debug_render.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

// The switches are static state shared by the whole process, so a group or tag left on here would
// change what a later test reads. Resetting after each test keeps the tests independent of their
// order.
class DebugRenderScriptFunctions : public ScriptFixture {
protected:
    void TearDown() override { DebugRenderSwitches::Reset(); }
};

TEST_F(DebugRenderScriptFunctions, GroupsAndTagsSwitchAndWrongArgumentsAreRefused) {
    // The rows run in order on the same switches: 'Paths' starts off, is set on by the third row
    // and toggled off by the fifth, which the sixth confirms. Where a row wraps the call in
    // select('#', ...), the "0" shows that a wrong argument count returns no value at all, not a
    // nil or false.
    ExpectResults({
        {"debug.DebugRender_SetGroupEnabled(3, true) debug.DebugRender_SetGroupEnabled(32, true)", ""},
        {"return debug.DebugRender_GetTagEnabled('Paths')", "false"},
        {"debug.DebugRender_SetTagEnabled('Paths', 1)", ""},
        {"return debug.DebugRender_GetTagEnabled('Paths'), debug.DebugRender_GetTagEnabled('Cover')", "true, false"},
        {"return debug.DebugRender_ToggleTagEnabled('Paths'), debug.DebugRender_ToggleTagEnabled('Cover')",
         "false, true"},
        {"return debug.DebugRender_GetTagEnabled('Paths')", "false"},
        {"return select('#', debug.DebugRender_GetTagEnabled())", "0"},
        {"return select('#', debug.DebugRender_SetGroupEnabled(1))", "0"},
        {"return select('#', debug.DebugRender_ToggleTagEnabled('a', 'b'))", "0"},
    });
    EXPECT_TRUE(DebugRenderSwitches::IsGroupEnabled(3));
    EXPECT_FALSE(DebugRenderSwitches::IsGroupEnabled(2));
    // Cover was never set, so its single toggle took it from off to on.
    EXPECT_TRUE(DebugRenderSwitches::IsTagEnabled(Name::Intern("Cover")));
    EXPECT_FALSE(DebugRenderSwitches::IsTagEnabled(Name()));
    for (const char* call :
         {"debug.DebugRender_SetGroupEnabled('three', true)", "debug.DebugRender_GetTagEnabled(1)",
          "debug.DebugRender_SetTagEnabled(nil, true)", "debug.LoadTexture({})", "debug.IsTextureLoaded(false)"}) {
        SCOPED_TRACE(call);
        // Searching backwards from position 0 can match only at the start, so 0 means the output
        // begins with "error:".
        EXPECT_EQ(Run(call).rfind("error:", 0), 0u);
    }
}

TEST_F(DebugRenderScriptFunctions, TexturesWithoutAResourceSystemAreNotLoaded) {
    ExpectResults({
        {"return debug.LoadTexture('Textures/Missing.tex')", "false"},
        {"return debug.IsTextureLoaded('Textures/Missing.tex')", "false"},
        {"return debug.UnloadTexture('Textures/Missing.tex')", ""},
        {"return select('#', debug.LoadTexture())", "0"},
    });
}

TEST_F(DebugRenderScriptFunctions, ALockStepStateLogsEachMachineLocalAnswerOnce) {
    TraceCapture capture;
    ScriptStateData::Of(L).SetLockStep(true);
    EXPECT_EQ(Run("debug.DebugRender_GetTagEnabled('a') debug.DebugRender_GetTagEnabled('b')"
                  " debug.IsTextureLoaded('t') debug.DebugRender_SetTagEnabled('a', true)"),
              "");
    int warnings = 0;
    for (const TraceLine& line : capture.Lines())
        warnings += line.text.find("answers for this machine only") != std::string::npos;
    // Four calls give two warnings: the repeated tag query logs once although the tag differs, the
    // texture query logs its own, and the setter, which returns no answer, logs none.
    EXPECT_EQ(warnings, 2);
    EXPECT_TRUE(capture.Contains("debug.DebugRender_GetTagEnabled answers for this machine only"));
    ScriptStateData::Of(L).SetLockStep(false);
}

}  // namespace
}  // namespace Yx::test
