// The worker pool: named worker threads fed from one ring queue per priority.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Yx {

class Thread;

// A pool of worker threads. Tasks wait in one ring queue per priority (the
// higher priority is taken first) and a semaphore wakes the workers. A
// worker takes several queued tasks at once (no more than its share of the
// queue) and runs them in order; a task that waits on the pool puts the rest
// back first, but one that blocks any other way holds them up. A pool
// without running workers (created with none, not started yet, or shut down)
// runs every submitted task at once on the submitting thread.
//
// The creator owns the pool and calls Start and Shutdown; Submit, SubmitOne
// and HelpUntilIdle may be called from any thread, workers included.
class ThreadPool {
public:
    // Priority 0 is the background queue, 1 the high-priority one.
    static constexpr int kPriorityCount = 2;
    static constexpr int kTaskTypeCount = 256;

    // Called on each worker thread as it starts and as it ends.
    using ThreadCallback = void (*)(void* context);

    // A unit of work. Whoever submits it keeps it alive until it has run; the
    // pool never deletes it. Its type and priority must not change while it
    // is pending.
    class Runnable {
    public:
        Runnable() = default;
        virtual ~Runnable() = default;
        Runnable(const Runnable&) = delete;
        Runnable& operator=(const Runnable&) = delete;

        // Runs on a worker, or on a thread helping the pool.
        virtual void Run(ThreadPool* pool) = 0;

        uint8_t TaskType() const { return m_taskType; }
        void SetTaskType(uint8_t type) { m_taskType = type; }
        // 0 .. kPriorityCount-1; a larger value is taken as the highest.
        uint8_t Priority() const { return m_priority; }
        void SetPriority(uint8_t priority) { m_priority = priority; }

    private:
        uint8_t m_taskType = 0;
        uint8_t m_priority = 0;
    };

    // workerCount threads are made by Start; 0 gives an inline pool.
    ThreadPool(const char* name, int workerCount, ThreadCallback onThreadStart = nullptr,
               ThreadCallback onThreadEnd = nullptr, void* context = nullptr);
    // Shuts the pool down when it is running.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Pools are counted under the threads memory tag.
    // Null when memory runs out (new then gives null and constructs nothing).
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    // Starts the workers at the given thread priority level (0..6) and returns
    // once each has run its start callback. False when already started or when
    // no worker could be created (the pool then stays inline).
    bool Start(int threadPriority = 3);
    // Lets the workers finish what is queued, stops them (one empty task per
    // worker) and joins them. The pool is inline afterwards.
    void Shutdown();

    // Queues a task on its priority's queue and wakes a worker; runs it at
    // once when the pool has no workers.
    void SubmitOne(Runnable* task);
    void Submit(uint32_t count, Runnable* const* tasks);

    // Returns when no task of this type and priority is pending; meanwhile the
    // caller runs queued tasks of that priority or waits for workers. Must not
    // be called from a task it would wait for.
    void HelpUntilIdle(uint8_t taskType, uint8_t priority);
    // Returns when the queues are empty and every worker is idle.
    void HelpUntilIdle();

    // Workers running now (0 while inline).
    int WorkerCount() const;
    const char* Name() const;
    // Tasks submitted and not finished, of one type and priority, or all.
    int32_t PendingCount(uint8_t taskType, uint8_t priority) const;
    int32_t PendingCount() const;

private:
    friend class TaskDispatcher;
    struct Impl;

    // The caller's loop: while busy(context) holds, run a queued task of the
    // priority (-1: any), or wait until some task finishes. Returns early,
    // without busy turning false, only when nothing can ever progress: no
    // workers and nothing queued.
    void HelpWhile(int priority, bool (*busy)(const void* context), const void* context);
    // Pops one queued task of the priority (-1: highest first) and runs it;
    // failing that, one this thread took and could not put back.
    bool HelpOne(int priority);
    // Puts the tasks a worker took with the running one back on their queue.
    static void ReturnTaken();
    // Runs a task and counts it finished. Without fence, a helper that
    // starts sleeping meanwhile may only be woken by the caller's next
    // fenced look (a worker's at the end of its group).
    void Execute(Runnable* task, uint8_t type, uint8_t priority, bool fence = true);

    // Finished-task counters come in sets, one per worker and one shared
    // by every other thread: a worker counts on its own cache line with a
    // load and a store, the others with a locked add. Readers sum the sets.
    // The set of the calling thread (0 unless it is one of these workers).
    uint32_t CallerShard() const;
    uint32_t ShardCount() const;
    template <class Count>
    static void CountOne(std::atomic<Count>& counter, bool owned) {
        if (owned)
            counter.store(counter.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        else
            counter.fetch_add(1, std::memory_order_acq_rel);
    }
    int32_t WorkerMain();

    Impl* m_impl;
};

}  // namespace Yx
