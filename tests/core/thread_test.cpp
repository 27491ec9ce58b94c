#include <gtest/gtest.h>

#include <atomic>
#include <cfenv>
#include <string>

#include "core/memory.h"
#include "core/thread.h"
#include "platform/os/os_sync.h"
#include "support/test_support.h"

namespace Yx {
namespace {

constexpr int32_t kLongWaitMs = 10000;

struct Counter {
    std::atomic<int> runs{0};
    int32_t Body() {
        ++runs;
        return 7;
    }
};

int32_t CountRun(void* user) {
    ++static_cast<Counter*>(user)->runs;
    return 42;
}

TEST(Thread, BodyRunsOnceAfterResumeAndGivesItsExitCode) {
    Counter counter;
    Thread free(&CountRun, &counter, "Free Function");
    Thread bound(&counter, &Counter::Body, "Bound Member");
    ASSERT_TRUE(free.IsValid());
    ASSERT_TRUE(bound.IsValid());
    EXPECT_EQ(counter.runs, 0);  // created suspended

    free.Resume();
    free.Resume();
    EXPECT_EQ(free.WaitForExit(-1), 42);
    bound.Resume();
    EXPECT_EQ(bound.WaitForExit(-1), 7);
    EXPECT_EQ(counter.runs, 2);
}

// The id is known from creation on, before the body runs, and is the one the
// body sees as its own (I/O threads record theirs so).
TEST(Thread, IdIsTheBodysOwnFromCreationOn) {
    OsThreadId seen = 0;
    Thread thread(
        [](void* user) -> int32_t {
            *static_cast<OsThreadId*>(user) = OsCurrentThreadId();
            return 0;
        },
        &seen, "Id");
    ASSERT_TRUE(thread.IsValid());
    const OsThreadId id = thread.Id();
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, OsCurrentThreadId());
    thread.Resume();
    EXPECT_EQ(thread.WaitForExit(-1), 0);
    EXPECT_EQ(seen, id);
    EXPECT_EQ(thread.Id(), id);
}

struct Gate {
    OsEvent open{true, false};
    OsEvent finished{true, false};
    int32_t Body() {
        open.Wait(-1);
        finished.Set();
        return 3;
    }
};

TEST(Thread, WaitForExitTimesOutWithMinusOne) {
    test::TraceCapture trace;
    Gate gate;
    Thread thread(&gate, &Gate::Body, "Gated");
    thread.Resume();
    EXPECT_EQ(thread.WaitForExit(0), -1);
    EXPECT_EQ(thread.WaitForExit(5), -1);
    EXPECT_EQ(thread.WaitForExit(-7), -1);  // invalid time-out: refused, not waited
    gate.open.Set();
    EXPECT_EQ(thread.WaitForExit(-1), 3);
    EXPECT_EQ(trace.ErrorCount(), 1);
}

TEST(Thread, NeverResumedThreadNeverRuns) {
    Counter counter;
    {
        Thread thread(&counter, &Counter::Body, "Never Resumed");
        EXPECT_EQ(thread.WaitForExit(0), -1);
    }
    EXPECT_EQ(counter.runs, 0);
}

TEST(Thread, DeletingARunningThreadLetsTheBodyFinish) {
    Gate gate;
    Thread* thread = new Thread(&gate, &Gate::Body, "Detached");
    thread->Resume();
    delete thread;
    gate.open.Set();
    EXPECT_TRUE(gate.finished.Wait(kLongWaitMs));
}

TEST(Thread, KeepsSixtyThreeCharactersOfItsName) {
    const std::string longName(80, 'n');
    Counter counter;
    Thread thread(&counter, &Counter::Body, longName.c_str());
    EXPECT_EQ(std::string(thread.Name()), longName.substr(0, 63));
    Thread shortName(&counter, &Counter::Body, "Loading Monitor Thread");
    EXPECT_STREQ(shortName.Name(), "Loading Monitor Thread");
}

TEST(Thread, PriorityLevelsOutsideTheRangeAreRefused) {
    test::TraceCapture trace;
    Counter counter;
    Thread thread(&counter, &Counter::Body, "Priorities");
    EXPECT_EQ(thread.Priority(), kThreadPriorityNormal);
    EXPECT_FALSE(thread.SetPriority(-1));
    EXPECT_FALSE(thread.SetPriority(7));
    EXPECT_TRUE(thread.SetPriority(kThreadPriorityLowest));  // lowering is always allowed
    EXPECT_EQ(thread.Priority(), kThreadPriorityLowest);
    EXPECT_EQ(trace.ErrorCount(), 2);
}

TEST(Thread, CountedUnderTheThreadsMemoryTag) {
    const int64_t before = Memory::TagStats(kMEMTAG_Thread).count;
    Counter counter;
    Thread* thread = new Thread(&counter, &Counter::Body, "Counted");
    EXPECT_EQ(Memory::TagStats(kMEMTAG_Thread).count, before + 2);  // the thread and its closure
    delete thread;
    EXPECT_EQ(Memory::TagStats(kMEMTAG_Thread).count, before);
}

TEST(Thread, StackSizeDefaultsToTheEngineDefault) {
    EXPECT_EQ(Thread::EffectiveStackSize(0), Thread::EffectiveStackSize(kThreadDefaultStackSize));
    EXPECT_GE(Thread::EffectiveStackSize(0), kThreadDefaultStackSize);
    EXPECT_GE(Thread::EffectiveStackSize(0x80000), size_t(0x80000));
}

struct FloatState {
    int rounding = -1;
    bool isMain = true;
    int32_t Body() {
        rounding = std::fegetround();
        isMain = IsMainThread();
        return 0;
    }
};

TEST(Thread, BodyStartsRoundingToNearestAndIsNotTheMainThread) {
    FloatState state;
    // A new thread would otherwise inherit its creator's floating-point mode.
    std::fesetround(FE_UPWARD);
    Thread thread(&state, &FloatState::Body, "Float State");
    std::fesetround(FE_TONEAREST);
    thread.Resume();
    ASSERT_EQ(thread.WaitForExit(-1), 0);
    EXPECT_EQ(state.rounding, FE_TONEAREST);
    EXPECT_FALSE(state.isMain);
}

TEST(Thread, MainThreadIdentity) {
    // The default is the thread that ran static initialisation: this one.
    EXPECT_TRUE(IsMainThread());
    const OsThreadId main = MainThreadId();
    EXPECT_EQ(main, OsCurrentThreadId());

    SetMainThreadReplaced(true);
    EXPECT_FALSE(IsMainThread());
    SetMainThreadReplaced(false);

    SetMainThreadId(main + 1);
    EXPECT_FALSE(IsMainThread());
    SetMainThreadId(main);
    EXPECT_TRUE(IsMainThread());
}

int32_t NameItself(void*) {
    SetThreadDebugName(OsCurrentThreadId(), "Renamed");
    return 0;
}

TEST(Thread, DebugNamesOnlyTheCallingThread) {
    test::TraceCapture trace;
    Thread thread(&NameItself, nullptr, "Unnamed");
    thread.Resume();
    EXPECT_EQ(thread.WaitForExit(-1), 0);
    EXPECT_EQ(trace.ErrorCount(), 0);
    SetThreadDebugName(OsCurrentThreadId() + 1, "Other");
    SetThreadDebugName(OsCurrentThreadId(), nullptr);
    EXPECT_EQ(trace.ErrorCount(), 2);
}

}  // namespace
}  // namespace Yx
