// The debug namespace's tools over the script host: argument counts, the
// script errors of wrong kinds, and what a lock-step state refuses or logs.
#include <gtest/gtest.h>

#include <string>

#include "core/trace.h"
#include "object/entity/entity_test_util.h"
#include "object/script/script_object_values.h"
#include "object/script/script_state_data.h"
#include "object/script/script_test_support.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

// Registers a test world with the script state's fixture in place, so that the entity tools can
// find entities by name.
class ScriptDebugTools : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        EntityWorld::Register(&m_world.world);
    }
    // Lets go of the entity debug.TestEnt may hold and the memory debug.Allocate has kept, so
    // neither carries over into the next test.
    void TearDown() override { Run("debug.TestEnt(nil) debug.FreeWastedMemory()"); }

    // Counts only lines of warning level, since the same words at another level would not prove a
    // warning. The comparison adds 1 or 0 for each line.
    int Warnings(const TraceCapture& capture, const std::string& text) {
        int count = 0;
        for (const TraceLine& line : capture.Lines())
            count += line.level == TL_Warning && line.text.find(text) != std::string::npos;
        return count;
    }

    TestWorld m_world{WORLD_Game, "DebugToolsDomain"};
};

TEST_F(ScriptDebugTools, ArgumentCountsKindsAndAnswers) {
    // The trace level is changed through a static interface and would outlast this test, so it is
    // saved here and put back at the end.
    const int cameraLevel = TraceTag::GetLevel(TT_Camera);
    // The rows run in order and build on each other. The level 3 set by name is read back both by
    // name and by number, and the two accepted allocations give 4096 + 1000 = 5096 bytes to free.
    // The refused sizes add nothing, so a second call frees 0. An unknown tag makes debug.GCL
    // return no value: before another expression Lua fills in nil, and at the end of the list it
    // adds nothing.
    ExpectResults({
        // A wrong count answers nothing; a wrong kind is a script error.
        {"return debug.Sleep()", ""},
        {"return debug.Sleep(0)", ""},
        {"return select('#', debug.Sleep(1, 2))", "0"},
        {"return debug.GarbageCollect()", ""},
        {"return select('#', debug.GarbageCollect(1))", "0"},
        {"return debug.GCL('TT_Camera') == debug.GCL('Camera')", "true"},
        {"return debug.SCL('Camera', 3), debug.GCL('TT_Camera'), debug.GCL(6)", "true, 3, 3"},
        {"return debug.SCL('Camera', 9), debug.SCL('NoSuchTag', 1), debug.GCL('NoSuchTag'), debug.GCL(99)",
         "false, false, nil"},
        {"return select('#', debug.GCL())", "0"},
        {"return debug.STActions(nil)", ""},
        {"return debug.TestEnt(nil)", "nil"},
        {"return debug.Allocate(4096), debug.Allocate(1000)", "true, true"},
        {"return debug.Allocate(0), debug.Allocate(2 ^ 31), debug.Allocate(0 / 0)", "false, false, false"},
        {"return debug.FreeWastedMemory()", "5096"},
        {"return debug.FreeWastedMemory()", "0"},
    });
    for (const char* call : {"debug.Sleep('x')", "debug.SCL('Camera', 'high')", "debug.GCL({})", "debug.Allocate(nil)",
                             "debug.TestEnt(5)", "debug.STActions('nobody')"}) {
        SCOPED_TRACE(call);
        // rfind with position 0 matches only at the start, so this asks whether the answer begins
        // with error:.
        EXPECT_EQ(Run(call).rfind("error:", 0), 0u);
    }
    TraceTag::SetLevel(TT_Camera, cameraLevel);
}

TEST_F(ScriptDebugTools, TestEntHoldsTheEntityUntilItIsGoneOrLetGo) {
    Entity* entity = m_world.Make("held");
    entity->SetName(Name::Intern("held"));
    ExpectResults({
        {"return debug.TestEnt('held') == debug.TestEnt('held')", "true"},
        // No state machine on the entity.
        {"return debug.STActions('held')", "0"},
    });
    // Destroy only queues the entity; processing the list removes it. The tool must then answer
    // nil instead of handing out an object that is gone.
    entity->Destroy();
    m_world.world.ProcessDestroyList();
    EXPECT_EQ(Run("return debug.TestEnt(nil)"), "nil");
}

TEST_F(ScriptDebugTools, ALockStepStateNeitherSleepsNorHidesAMachineLocalAnswer) {
    TraceCapture capture;
    // Lock-step is turned on for this state only after the capture is open, so the first warning
    // is recorded. The tools are called twice, debug.Sleep within one chunk and debug.GCL across
    // two, and each may warn once. debug.GCL still answers.
    ScriptStateData::Of(L).SetLockStep(true);
    // Five seconds would show; the call is ignored with one warning.
    EXPECT_EQ(Run("debug.Sleep(5000) debug.Sleep(5000) return debug.GCL('Camera') ~= nil"), "true");
    EXPECT_EQ(Run("return debug.GCL('Camera') ~= nil"), "true");
    EXPECT_EQ(Warnings(capture, "debug.Sleep is ignored in a lock-step game"), 1);
    EXPECT_EQ(Warnings(capture, "debug.GCL answers for this machine only"), 1);
    {
        // The debug console's own work is this machine's: nothing is logged.
        LocalScriptWork local(L);
        EXPECT_EQ(Run("debug.Sleep(0) return debug.Allocate(16)"), "true");
    }
    EXPECT_EQ(Warnings(capture, "debug.Allocate answers"), 0);
    // Put back before TearDown, whose script calls the same debug tools.
    ScriptStateData::Of(L).SetLockStep(false);
}

}  // namespace
}  // namespace Yx::test
