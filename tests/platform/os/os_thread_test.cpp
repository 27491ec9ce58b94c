#include "platform/os/os_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <xmmintrin.h>

#include <atomic>
#include <cfenv>
#include <cstring>
#include <string>

#include "platform/os/os_sync.h"

namespace Yx {
namespace {

// A body that counts its runs, reports that it started, and returns 42 once
// the test opens its gate. A body whose thread is detached must outlive it
// (static), as the thread touches it until it returns.
struct GatedBody {
    std::atomic<int> runs{0};
    OsSemaphore started{0, 64};
    OsEvent gate{true, false};
    OsSemaphore finished{0, 64};

    static int32_t Run(void* user) {
        auto* self = static_cast<GatedBody*>(user);
        self->runs.fetch_add(1);
        self->started.Release();
        self->gate.Wait(-1);
        self->finished.Release();
        return 42;
    }
};

TEST(OsThread, RunsOnlyOnceResumedAndOnlyOnce) {
    GatedBody body;
    OsThread thread(&GatedBody::Run, &body, "Gated");
    ASSERT_TRUE(thread.IsValid());
    EXPECT_NE(thread.Id(), 0u);
    EXPECT_NE(thread.Id(), OsCurrentThreadId());

    EXPECT_FALSE(body.started.Wait(50));
    EXPECT_EQ(thread.WaitForExit(0), -1);  // never started

    thread.Resume();
    ASSERT_TRUE(body.started.Wait(5000));
    EXPECT_EQ(thread.WaitForExit(20), -1);  // still blocked on the gate

    body.gate.Set();
    EXPECT_EQ(thread.WaitForExit(-1), 42);
    EXPECT_EQ(thread.WaitForExit(0), 42);

    thread.Resume();
    EXPECT_EQ(thread.WaitForExit(0), 42);
    EXPECT_EQ(body.runs.load(), 1);
}

TEST(OsThread, NeverResumedThreadEndsWithoutRunningBody) {
    GatedBody body;
    body.gate.Set();
    { OsThread thread(&GatedBody::Run, &body, "Never"); }
    EXPECT_EQ(body.runs.load(), 0);
}

TEST(OsThread, RunningThreadOutlivesItsObject) {
    static GatedBody body;
    {
        OsThread thread(&GatedBody::Run, &body, "Detached");
        thread.Resume();
        ASSERT_TRUE(body.started.Wait(5000));
    }
    // The body still runs after its OsThread is gone and finishes on its own.
    body.gate.Set();
    EXPECT_TRUE(body.finished.Wait(5000));
    EXPECT_EQ(body.runs.load(), 1);
}

struct EntryState {
    char osName[32] = {};
    int rounding = -1;
    unsigned flushBits = ~0u;  // flush-to-zero and denormals-are-zero
    size_t stackSize = 0;
};

constexpr unsigned kFlushBits = 0x8040u;

int32_t RecordEntryState(void* user) {
    auto* state = static_cast<EntryState*>(user);
    pthread_getname_np(pthread_self(), state->osName, sizeof(state->osName));
    state->rounding = std::fegetround();
    state->flushBits = _mm_getcsr() & kFlushBits;
    state->stackSize = OsCurrentThreadStackSize();
    return 0;
}

TEST(OsThread, EntrySetsNameRoundingAndStack) {
    const std::string longName(70, 'n');
    struct Case {
        std::string name;
        size_t stackSize;
        std::string expectedName;
        std::string expectedOsName;
        size_t minimumStack;
    };
    const Case cases[] = {
        {"Render Thread", 0, "Render Thread", "Render Thread", kOsDefaultStackSize},
        {longName, 1 << 20, std::string(63, 'n'), std::string(15, 'n'), 1 << 20},
        {"IO (HD)", 1, "IO (HD)", "IO (HD)", static_cast<size_t>(PTHREAD_STACK_MIN)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectedName);
        EntryState state;
        // A new thread inherits the creator's rounding mode and flush bits;
        // its entry must set round-to-nearest again and clear them.
        ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
        const unsigned csr = _mm_getcsr();
        _mm_setcsr(csr | kFlushBits);
        OsThread thread(&RecordEntryState, &state, c.name.c_str(), c.stackSize);
        _mm_setcsr(csr);
        std::fesetround(FE_TONEAREST);
        ASSERT_TRUE(thread.IsValid());
        EXPECT_STREQ(thread.Name(), c.expectedName.c_str());
        thread.Resume();
        EXPECT_EQ(thread.WaitForExit(-1), 0);
        EXPECT_STREQ(state.osName, c.expectedOsName.c_str());
        EXPECT_EQ(state.rounding, FE_TONEAREST);
        EXPECT_EQ(state.flushBits, 0u);
        EXPECT_GE(state.stackSize, c.minimumStack);
        EXPECT_LT(state.stackSize, c.minimumStack + (1 << 20));
    }
    // The main thread's is what the stack limit allows.
    EXPECT_GE(OsCurrentThreadStackSize(), size_t(1) << 20);
}

TEST(OsThread, OsNameIsNotCutInsideACharacter) {
    EntryState state;
    // 14 ASCII bytes then a two-byte character that would straddle byte 15.
    OsThread thread(&RecordEntryState, &state, "abcdefghijklmn\xC3\xA9z");
    thread.Resume();
    thread.WaitForExit(-1);
    EXPECT_STREQ(state.osName, "abcdefghijklmn");
}

TEST(OsThread, PriorityLowersAndRejectsOutOfRange) {
    GatedBody body;
    OsThread thread(&GatedBody::Run, &body, "Low");
    EXPECT_EQ(thread.Priority(), 3);
    EXPECT_TRUE(thread.SetPriority(1));  // lowering is always allowed
    EXPECT_EQ(thread.Priority(), 1);
    EXPECT_FALSE(thread.SetPriority(7));
    EXPECT_FALSE(thread.SetPriority(-1));
    EXPECT_EQ(thread.Priority(), 1);
    thread.Resume();
    body.gate.Set();
    EXPECT_EQ(thread.WaitForExit(-1), 42);
    EXPECT_FALSE(thread.SetPriority(0));  // the id may already name another thread
}

int32_t ReadSlot(void* user) {
    const int slot = *static_cast<int*>(user);
    const bool emptyAtStart = OsTlsGet(slot) == nullptr;
    int local = 0;
    OsTlsSet(slot, &local);
    return emptyAtStart && OsTlsGet(slot) == &local ? 1 : 0;
}

TEST(OsThread, TlsSlotsArePerThread) {
    int slot = OsTlsAlloc();
    ASSERT_GE(slot, 0);
    int mine = 0;
    OsTlsSet(slot, &mine);
    OsThread thread(&ReadSlot, &slot, "Tls");
    thread.Resume();
    EXPECT_EQ(thread.WaitForExit(-1), 1);
    EXPECT_EQ(OsTlsGet(slot), &mine);
    OsTlsFree(slot);
}

TEST(OsThreadConcurrency, ManyThreadsStartRunAndDetach) {
    constexpr int kThreads = 16;
    static GatedBody rounds[2];
    for (GatedBody& body : rounds) {
        OsThread* threads[kThreads];
        for (OsThread*& thread : threads) {
            thread = new OsThread(&GatedBody::Run, &body, "Worker");
            thread->Resume();
        }
        for (int i = 0; i < kThreads; ++i)
            ASSERT_TRUE(body.started.Wait(5000));
        // Odd threads are destroyed while running, even ones after they end.
        for (int i = 1; i < kThreads; i += 2)
            delete threads[i];
        body.gate.Set();
        for (int i = 0; i < kThreads; i += 2) {
            EXPECT_EQ(threads[i]->WaitForExit(-1), 42);
            delete threads[i];
        }
        for (int i = 0; i < kThreads; ++i)
            ASSERT_TRUE(body.finished.Wait(5000));
        EXPECT_EQ(body.runs.load(), kThreads);
    }
}

}  // namespace
}  // namespace Yx
