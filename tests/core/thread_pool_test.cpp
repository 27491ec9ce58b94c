#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "core/memory.h"
#include "core/thread.h"
#include "core/thread_pool.h"
#include "platform/os/os_sync.h"
#include "support/test_support.h"

namespace Yx {
namespace {

constexpr int32_t kLongWaitMs = 10000;

// Records which thread ran it and in what order.
class Probe : public ThreadPool::Runnable {
public:
    Probe(int id = 0, uint8_t type = 0, uint8_t priority = 0, std::vector<int>* order = nullptr,
          std::mutex* lock = nullptr)
        : m_id(id), m_order(order), m_lock(lock) {
        SetTaskType(type);
        SetPriority(priority);
    }
    void Run(ThreadPool*) override {
        thread = OsCurrentThreadId();
        if (m_order) {
            std::lock_guard<std::mutex> guard(*m_lock);
            m_order->push_back(m_id);
        }
        runs.fetch_add(1);
    }
    std::atomic<int> runs{0};
    OsThreadId thread = 0;

private:
    int m_id;
    std::vector<int>* m_order;
    std::mutex* m_lock;
};

// Holds a worker until opened.
class Blocker : public ThreadPool::Runnable {
public:
    explicit Blocker(uint8_t priority) { SetPriority(priority); }
    void Run(ThreadPool*) override {
        started.Set();
        open.Wait(-1);
    }
    OsEvent started{true, false};
    OsEvent open{true, false};
};

TEST(ThreadPool, WithoutWorkersTasksRunAtOnceOnTheCaller) {
    ThreadPool pool("Inline", 0);
    EXPECT_TRUE(pool.Start());
    EXPECT_EQ(pool.WorkerCount(), 0);
    Probe a, b;
    ThreadPool::Runnable* tasks[] = {&a, &b};
    pool.Submit(2, tasks);
    EXPECT_EQ(a.runs, 1);
    EXPECT_EQ(b.runs, 1);
    EXPECT_EQ(a.thread, OsCurrentThreadId());
    EXPECT_EQ(pool.PendingCount(), 0);
    pool.HelpUntilIdle();  // nothing pending: returns at once
}

TEST(ThreadPool, CountedUnderTheThreadsMemoryTag) {
    const int64_t before = Memory::TagStats(kMEMTAG_Thread).count;
    ThreadPool* pool = new ThreadPool("Counted", 1);
    ASSERT_TRUE(pool->Start());
    EXPECT_GT(Memory::TagStats(kMEMTAG_Thread).count, before + 2);
    delete pool;
    EXPECT_EQ(Memory::TagStats(kMEMTAG_Thread).count, before);
}

struct Callbacks {
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
    static void OnStart(void* self) { ++static_cast<Callbacks*>(self)->started; }
    static void OnEnd(void* self) { ++static_cast<Callbacks*>(self)->ended; }
};

TEST(ThreadPool, StartWaitsForEveryWorkerAndShutdownEndsThem) {
    Callbacks callbacks;
    ThreadPool pool("Sim", 2, &Callbacks::OnStart, &Callbacks::OnEnd, &callbacks);
    EXPECT_STREQ(pool.Name(), "Sim");
    EXPECT_EQ(pool.WorkerCount(), 0);  // inline until started
    ASSERT_TRUE(pool.Start());
    EXPECT_EQ(callbacks.started, 2);
    EXPECT_EQ(pool.WorkerCount(), 2);
    {
        test::TraceCapture trace;
        EXPECT_FALSE(pool.Start());
        EXPECT_TRUE(trace.Contains("already started"));
    }

    Probe probe;
    pool.SubmitOne(&probe);
    pool.HelpUntilIdle();
    EXPECT_EQ(probe.runs, 1);

    pool.Shutdown();
    EXPECT_EQ(callbacks.ended, 2);
    EXPECT_EQ(pool.WorkerCount(), 0);
    Probe after;
    pool.SubmitOne(&after);  // inline again
    EXPECT_EQ(after.runs, 1);
}

// A pool whose only worker is held by a blocking task until the test opens it.
class HeldWorkerPoolTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pool.Start());
        pool.SubmitOne(&blocker);
        ASSERT_TRUE(blocker.started.Wait(kLongWaitMs));
    }
    void TearDown() override { blocker.open.Set(); }

    Probe* Add(int id, uint8_t type, uint8_t priority) {
        probes.push_back(std::make_unique<Probe>(id, type, priority, &order, &orderLock));
        pool.SubmitOne(probes.back().get());
        return probes.back().get();
    }

    // Declared before the pool, so they outlive its shut-down.
    Blocker blocker{1};
    std::vector<std::unique_ptr<Probe>> probes;
    std::vector<int> order;
    std::mutex orderLock;
    ThreadPool pool{"Held", 1};
};

TEST_F(HeldWorkerPoolTest, HigherPriorityRunsFirstAndShutdownFinishesTheQueue) {
    // Low, high, low, high, ...: ids 0..5 with priority id % 2.
    for (int i = 0; i < 6; ++i)
        Add(i, 0, uint8_t(i % 2));
    blocker.open.Set();
    pool.Shutdown();  // the one worker drains the queues before its stop entry
    EXPECT_EQ(order, (std::vector<int>{1, 3, 5, 0, 2, 4}));
}

// More tasks than the queue's ring holds: those past it wait in order
// behind the ring's, and each runs once.
TEST_F(HeldWorkerPoolTest, TasksPastTheRingKeepTheirOrder) {
    constexpr int kTasks = 20000;
    for (int i = 0; i < kTasks; ++i)
        Add(i, 0, 0);
    EXPECT_EQ(pool.PendingCount(), kTasks + 1);
    blocker.open.Set();
    pool.Shutdown();  // the one worker runs the queue in order, then stops
    ASSERT_EQ(order.size(), size_t(kTasks));
    for (int i = 0; i < kTasks; ++i)
        ASSERT_EQ(order[i], i);
    for (const auto& probe : probes)
        ASSERT_EQ(probe->runs, 1);
}

TEST_F(HeldWorkerPoolTest, HelpUntilIdleWaitsForOneTypeAndPriority) {
    // The only worker is held, so the caller has to run what it waits for.
    for (int i = 0; i < 4; ++i)
        Add(i, 1, 0);
    for (int i = 4; i < 7; ++i)
        Add(i, 2, 0);
    Probe* highTypeOne = Add(7, 1, 1);
    EXPECT_EQ(pool.PendingCount(1, 0), 4);
    EXPECT_EQ(pool.PendingCount(1, 1), 1);

    pool.HelpUntilIdle(1, 0);
    EXPECT_EQ(pool.PendingCount(1, 0), 0);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(probes[i]->thread, OsCurrentThreadId());
    // Queued behind them (same priority) or on the other queue: not run.
    EXPECT_EQ(pool.PendingCount(2, 0), 3);
    EXPECT_EQ(highTypeOne->runs, 0);

    blocker.open.Set();
    pool.HelpUntilIdle();
    EXPECT_EQ(pool.PendingCount(), 0);
    for (auto& probe : probes)
        EXPECT_EQ(probe->runs, 1);
}

// Tasks that count, submitted from several threads at once while the main
// thread helps.
class Tally : public ThreadPool::Runnable {
public:
    void Run(ThreadPool*) override { total->fetch_add(1, std::memory_order_relaxed); }
    std::atomic<int>* total = nullptr;
};

struct Submitter {
    ThreadPool* pool;
    Tally* tasks;
    int count;
    int32_t Body() {
        for (int i = 0; i < count; ++i)
            pool->SubmitOne(&tasks[i]);
        return 0;
    }
};

TEST(ThreadPoolConcurrency, ManySubmittersLoseNoTask) {
    constexpr int kSubmitters = 4;
    constexpr int kPerSubmitter = 2500;
    ThreadPool pool("Stress", 2);
    ASSERT_TRUE(pool.Start());
    std::atomic<int> total{0};
    std::vector<Tally> tasks(kSubmitters * kPerSubmitter);
    for (size_t i = 0; i < tasks.size(); ++i) {
        tasks[i].total = &total;
        tasks[i].SetTaskType(uint8_t(i % 3));
        tasks[i].SetPriority(uint8_t(i % 2));
    }
    std::vector<Submitter> submitters;
    for (int s = 0; s < kSubmitters; ++s)
        submitters.push_back({&pool, &tasks[size_t(s) * kPerSubmitter], kPerSubmitter});
    std::vector<Thread*> threads;
    for (Submitter& submitter : submitters) {
        threads.push_back(new Thread(&submitter, &Submitter::Body, "Submitter"));
        threads.back()->Resume();
    }
    for (Thread* thread : threads) {
        EXPECT_EQ(thread->WaitForExit(-1), 0);
        delete thread;
    }
    pool.HelpUntilIdle();
    EXPECT_EQ(total.load(), kSubmitters * kPerSubmitter);
    EXPECT_EQ(pool.PendingCount(), 0);
}

// Waits on the pool from inside a task, then signals.
class Waiter : public ThreadPool::Runnable {
public:
    Waiter(ThreadPool* waitOn, uint8_t type) : m_waitOn(waitOn), m_type(type) {}
    void Run(ThreadPool*) override {
        m_waitOn->HelpUntilIdle(m_type, 0);
        pendingAfter = m_waitOn->PendingCount(m_type, 0);
        done.Set();
    }
    int32_t pendingAfter = -1;
    OsEvent done{true, false};

private:
    ThreadPool* m_waitOn;
    uint8_t m_type;
};

TEST_F(HeldWorkerPoolTest, ConcurrencyATaskWaitingOnThePoolGetsTheTasksTakenWithIt) {
    // Once the only worker is free it takes several queued tasks at once:
    // the waiter and probes it waits for. The caller does not help.
    Waiter waiter(&pool, 1);
    pool.SubmitOne(&waiter);
    for (int i = 0; i < 7; ++i)
        Add(i, 1, 0);
    blocker.open.Set();
    ASSERT_TRUE(waiter.done.Wait(kLongWaitMs)) << "the waiter waits on tasks its worker holds";
    EXPECT_EQ(waiter.pendingAfter, 0);
    for (auto& probe : probes)
        EXPECT_EQ(probe->runs, 1);
}

TEST(ThreadPoolConcurrency, AWorkerHelpingAnotherPoolCountsThere) {
    // A worker of one pool runs the other pool's tasks while both pools'
    // workers run them too: every run is counted once, in the right pool.
    ThreadPool first("First", 2);
    ThreadPool second("Second", 2);
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());
    std::atomic<int> total{0};
    std::vector<Tally> tasks(4000);
    for (Tally& task : tasks) {
        task.total = &total;
        task.SetTaskType(1);
    }
    std::vector<ThreadPool::Runnable*> pointers;
    for (Tally& task : tasks)
        pointers.push_back(&task);
    second.Submit(uint32_t(pointers.size()), pointers.data());
    Waiter waiters[2] = {{&second, 1}, {&second, 1}};
    for (Waiter& waiter : waiters)
        first.SubmitOne(&waiter);
    for (Waiter& waiter : waiters) {
        ASSERT_TRUE(waiter.done.Wait(kLongWaitMs));
        EXPECT_EQ(waiter.pendingAfter, 0);
    }
    EXPECT_EQ(total.load(), int(tasks.size()));
    // A count lost or made twice would leave these above or below zero.
    first.HelpUntilIdle();
    second.HelpUntilIdle();
    EXPECT_EQ(first.PendingCount(), 0);
    EXPECT_EQ(second.PendingCount(), 0);
}

}  // namespace
}  // namespace Yx
