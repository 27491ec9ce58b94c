/*
 * Checks the critical section, semaphore, event and interlocked wrappers, first step by step and
 * then under contention. The step-by-step tests take one object through a chain of calls, so each
 * expectation depends on the state the earlier lines left behind. The contended tests run one body
 * on several threads and compare the final total with the exact number of operations, so a single
 * lost update shows. Waits meant to succeed across threads get 5000 ms, which turns a lost wake-up
 * into a failure instead of a hang.
 */
#include "platform/os/os_sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace Yx {
namespace {

// Answers whether another thread could enter cs right now.
bool OtherThreadCanEnter(OsCriticalSection& cs) {
    bool entered = false;
    // The probe needs its own thread: the section is reentrant, so TryEnter on the holder's thread
    // would succeed and prove nothing.
    std::thread other([&] {
        entered = cs.TryEnter();
        if (entered)
            cs.Leave();
    });
    // The join orders the write to entered before the read below, so a plain bool is enough.
    other.join();
    return entered;
}

TEST(OsCriticalSection, IsReentrantAndExcludesOtherThreads) {
    OsCriticalSection cs;
    cs.Enter();
    EXPECT_TRUE(cs.TryEnter());
    // The section is now held twice, by Enter and TryEnter, and needs two calls to Leave before
    // another thread gets in.
    EXPECT_FALSE(OtherThreadCanEnter(cs));
    cs.Leave();
    EXPECT_FALSE(OtherThreadCanEnter(cs));  // still held once
    cs.Leave();
    EXPECT_TRUE(OtherThreadCanEnter(cs));
}

TEST(OsSemaphore, CountAndMaximum) {
    OsSemaphore semaphore(1, 3);
    EXPECT_TRUE(semaphore.Wait(0));
    EXPECT_FALSE(semaphore.Wait(0));
    // The count is 0 here and 0 + 4 exceeds 3. The refusal must not add a part: the later releases
    // take the count to 2, refuse 2 + 2, reach 3 and refuse 3 + 1, and the loop then takes exactly
    // three.
    EXPECT_FALSE(semaphore.Release(4));  // past the maximum: nothing added
    EXPECT_FALSE(semaphore.Release(0));
    EXPECT_FALSE(semaphore.Release(-1));
    EXPECT_TRUE(semaphore.Release(2));
    EXPECT_FALSE(semaphore.Release(2));
    EXPECT_TRUE(semaphore.Release(1));
    EXPECT_FALSE(semaphore.Release(1));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(semaphore.Wait(0));
    EXPECT_FALSE(semaphore.Wait(10));
}

TEST(OsSemaphore, InvalidCountsAreClamped) {
    // The initial count 5 is cut to the maximum 2, so two waits pass and the third fails.
    // Releasing 3 is refused even from a count of 0.
    OsSemaphore semaphore(5, 2);
    EXPECT_TRUE(semaphore.Wait(0));
    EXPECT_TRUE(semaphore.Wait(0));
    EXPECT_FALSE(semaphore.Wait(0));
    EXPECT_FALSE(semaphore.Release(3));
}

TEST(OsEvent, InitialStateAndReset) {
    OsEvent autoReset(false, true);
    EXPECT_TRUE(autoReset.Wait(0));
    EXPECT_FALSE(autoReset.Wait(0));  // cleared by the waiter it let through

    OsEvent manual(true, false);
    EXPECT_FALSE(manual.Wait(10));
    manual.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));  // stays set
    manual.Reset();
    EXPECT_FALSE(manual.Wait(0));
}

// Two threads wait on event and count themselves through passed.
struct TwoWaiters {
    // Held by reference, so the event must be declared before the TwoWaiters that uses it and is
    // then destroyed after the threads are joined.
    OsEvent& event;
    OsSemaphore passed{0, 2};
    std::thread threads[2];

    explicit TwoWaiters(OsEvent& e) : event(e) {
        for (std::thread& t : threads)
            t = std::thread([this] {
                // A waiter that times out releases nothing, so passed counts only real wake-ups.
                if (event.Wait(5000))
                    passed.Release();
            });
    }
    ~TwoWaiters() {
        // Destroying a joinable std::thread would terminate the program. The join also covers an
        // early return from a failed ASSERT, as each waiter gives up after its time-out.
        for (std::thread& t : threads)
            t.join();
    }
};

TEST(OsEventConcurrency, AutoResetWakesOneWaiterPerSet) {
    OsEvent event(false, false);
    TwoWaiters waiters(event);
    // It does not matter whether the threads are waiting yet, since the event stays set until one
    // of them takes it.
    event.Set();
    ASSERT_TRUE(waiters.passed.Wait(5000));
    EXPECT_FALSE(waiters.passed.Wait(50));
    // Set again only after the first waiter has passed; two sets in a row could merge into one and
    // leave a waiter behind.
    event.Set();
    EXPECT_TRUE(waiters.passed.Wait(5000));
    EXPECT_FALSE(event.Wait(0));
}

TEST(OsEventConcurrency, ManualResetWakesAllWaiters) {
    OsEvent event(true, false);
    TwoWaiters waiters(event);
    event.Set();
    EXPECT_TRUE(waiters.passed.Wait(5000));
    EXPECT_TRUE(waiters.passed.Wait(5000));
    EXPECT_TRUE(event.Wait(0));
}

TEST(OsInterlocked, AnswersAsDocumented) {
    volatile int32_t word = 5;
    EXPECT_EQ(OsInterlockedIncrement(&word), 6);
    EXPECT_EQ(OsInterlockedDecrement(&word), 5);
    EXPECT_EQ(OsInterlockedAdd(&word, 10), 15);
    // Exchange answers the old value, while increment, decrement and add above answer the new one.
    EXPECT_EQ(OsInterlockedExchange(&word, 7), 15);
    // The new value comes before the value to compare with. The answer is the old value either
    // way, so a swap happened only if it equals the last argument.
    EXPECT_EQ(OsInterlockedCompareExchange(&word, 9, 8), 7);  // no match
    EXPECT_EQ(word, 7);
    EXPECT_EQ(OsInterlockedCompareExchange(&word, 9, 7), 7);
    EXPECT_EQ(word, 9);
    // Counting past the maximum must wrap to the minimum.
    word = INT32_MAX;
    EXPECT_EQ(OsInterlockedIncrement(&word), INT32_MIN);

    // The values lie outside the 32-bit range, so an operation that cut them to 32 bits would
    // fail. The add gives 2^40 - 2^41 = -2^40.
    volatile int64_t wide = int64_t{1} << 40;
    EXPECT_EQ(OsInterlockedIncrement64(&wide), (int64_t{1} << 40) + 1);
    EXPECT_EQ(OsInterlockedDecrement64(&wide), int64_t{1} << 40);
    EXPECT_EQ(OsInterlockedAdd64(&wide, -(int64_t{1} << 41)), -(int64_t{1} << 40));
    EXPECT_EQ(OsInterlockedExchange64(&wide, 3), -(int64_t{1} << 40));
    EXPECT_EQ(OsInterlockedCompareExchange64(&wide, 4, 2), 3);
    EXPECT_EQ(wide, 3);
    EXPECT_EQ(OsInterlockedCompareExchange64(&wide, int64_t{1} << 50, 3), 3);
    EXPECT_EQ(wide, int64_t{1} << 50);
}

constexpr int kThreads = 4;
constexpr int kIterations = 3000;

// Each thread gets its own copy of body, but what the lambda captured by reference is shared. All
// threads are joined on return, so callers may then read plain variables.
template <typename Body>
void RunOnThreads(Body body) {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(body);
    for (std::thread& thread : threads)
        thread.join();
}

TEST(OsSyncConcurrency, CriticalSectionExcludes) {
    OsCriticalSection cs;
    int64_t counter = 0;  // plain on purpose: only the lock protects it
    RunOnThreads([&] {
        for (int i = 0; i < kIterations; ++i) {
            OsLock outer(cs);
            // Taking the section again on the same thread must not deadlock, and releasing inner
            // must leave it held by outer.
            OsLock inner(cs);
            counter = counter + 1;
        }
    });
    EXPECT_EQ(counter, int64_t{kThreads} * kIterations);
}

TEST(OsSyncConcurrency, InterlockedOpsLoseNoUpdates) {
    volatile int32_t counter = 0;
    volatile int64_t sum = 0;
    volatile int32_t casCounter = 0;
    RunOnThreads([&] {
        for (int i = 0; i < kIterations; ++i) {
            OsInterlockedIncrement(&counter);
            OsInterlockedAdd64(&sum, 3);
            // Every read goes through the compare-exchange itself.
            int32_t seen = 0;
            int32_t previous;
            // A failed exchange answers the current value, which becomes the next guess. With
            // casCounter at 7, the guess 0 fails and answers 7, then 7 matches and 8 is stored.
            while ((previous = OsInterlockedCompareExchange(&casCounter, seen + 1, seen)) != seen) {
                seen = previous;
            }
        }
    });
    EXPECT_EQ(counter, kThreads * kIterations);
    EXPECT_EQ(sum, int64_t{3} * kThreads * kIterations);
    EXPECT_EQ(casCounter, kThreads * kIterations);
}

TEST(OsSyncConcurrency, SemaphoreLosesNoReleases) {
    constexpr int kTotal = kThreads * kIterations;
    // The maximum equals the total, so no release may be refused even if the consumers take
    // nothing until the producer is done.
    OsSemaphore semaphore(0, kTotal);
    std::atomic<int> taken{0};
    int refused = 0;
    std::thread producer([&] {
        // Each round adds 1 + 2 units: 4000 rounds make 12000, one for each consumer wait. The
        // total must stay divisible by 3, or some waits would time out.
        for (int i = 0; i < kTotal / 3; ++i) {
            refused += !semaphore.Release(1);
            refused += !semaphore.Release(2);
        }
    });
    RunOnThreads([&] {
        for (int i = 0; i < kIterations; ++i) {
            if (semaphore.Wait(5000))
                taken.fetch_add(1);
        }
    });
    producer.join();
    // Only the producer writes refused, so it may be read once that thread is joined.
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(taken.load(), kTotal);
    EXPECT_FALSE(semaphore.Wait(0));
}

}  // namespace
}  // namespace Yx
