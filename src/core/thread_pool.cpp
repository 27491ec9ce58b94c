#include "core/thread_pool.h"

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "core/memory.h"
#include "core/thread.h"
#include "core/trace.h"
#include "platform/os/os_sync.h"
#include "platform/os/os_thread.h"

namespace Yx {

namespace {

constexpr uint32_t kInitialQueueCapacity = 64;

using Runnable = ThreadPool::Runnable;

constexpr size_t kCacheLine = 64;
constexpr uint32_t kSpinsBeforeYield = 64;
// Pauses an idle worker spends looking for work before it sleeps.
constexpr uint32_t kIdleSpins = 2000;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Guards a ring for a few instructions at a time, where a sleeping lock
// would cost a system call whenever a worker and the submitter meet.
class SpinLock {
public:
    void Lock() {
        uint32_t spins = 0;
        while (m_locked.exchange(true, std::memory_order_acquire)) {
            while (m_locked.load(std::memory_order_relaxed)) {
                if (++spins < kSpinsBeforeYield) {
                    CpuRelax();
                } else {
                    OsSleep(0);  // the holder may have been descheduled
                }
            }
        }
    }
    void Unlock() { m_locked.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_locked{false};
};

// True as soon as something is queued, false after a short while.
bool SpinUntilQueued(const std::atomic<int32_t>& queued) {
    for (uint32_t i = 0; i < kIdleSpins; ++i) {
        if (queued.load(std::memory_order_relaxed) > 0)
            return true;
        CpuRelax();
    }
    return false;
}

class SpinGuard {
public:
    explicit SpinGuard(SpinLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~SpinGuard() { m_lock.Unlock(); }
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;

private:
    SpinLock& m_lock;
};

// A ring of task pointers under its own lock; grows when full. A null entry
// is the "stop" task that ends one worker.
class RingQueue {
public:
    RingQueue() = default;
    ~RingQueue() { Memory::Free(m_slots); }
    RingQueue(const RingQueue&) = delete;
    RingQueue& operator=(const RingQueue&) = delete;

    // Appends count tasks in order and answers how many went in: fewer
    // only when the ring was full and could not grow.
    uint32_t Push(Runnable* const* tasks, uint32_t count) {
        SpinGuard lock(m_lock);
        uint32_t pushed = 0;
        for (; pushed < count; ++pushed) {
            if (m_count == m_capacity && !Grow())
                break;
            m_slots[(m_head + m_count) % m_capacity] = tasks[pushed];
            ++m_count;
        }
        m_size.store(m_count, std::memory_order_relaxed);
        return pushed;
    }

    // Takes the front task. A stop entry is taken only when takeStop is set
    // (*task is then null); helpers leave it for the workers.
    bool Pop(bool takeStop, Runnable** task) {
        // An empty queue is passed over without taking its lock; whoever
        // pushes wakes the sleepers afterwards, so a stale zero costs nothing.
        if (m_size.load(std::memory_order_relaxed) == 0)
            return false;
        SpinGuard lock(m_lock);
        if (m_count == 0)
            return false;
        Runnable* front = m_slots[m_head];
        if (!front && !takeStop)
            return false;
        m_head = (m_head + 1) % m_capacity;
        m_size.store(--m_count, std::memory_order_relaxed);
        *task = front;
        return true;
    }

private:
    bool Grow() {
        uint32_t capacity = m_capacity ? m_capacity * 2 : kInitialQueueCapacity;
        auto* slots = static_cast<Runnable**>(Memory::New(capacity * sizeof(Runnable*), kMEMTAG_Thread));
        if (!slots)
            return false;
        for (uint32_t i = 0; i < m_count; ++i)
            slots[i] = m_slots[(m_head + i) % m_capacity];
        Memory::Free(m_slots);
        m_slots = slots;
        m_capacity = capacity;
        m_head = 0;
        return true;
    }

    SpinLock m_lock;
    Runnable** m_slots = nullptr;
    uint32_t m_capacity = 0;
    uint32_t m_head = 0;
    uint32_t m_count = 0;
    std::atomic<uint32_t> m_size{0};
};

}  // namespace

struct ThreadPool::Impl {
    char name[64] = {};
    int requestedWorkers = 0;
    ThreadCallback onThreadStart = nullptr;
    ThreadCallback onThreadEnd = nullptr;
    void* context = nullptr;

    Thread** workers = nullptr;
    int workerSlots = 0;
    std::atomic<int> workerCount{0};

    OsSemaphore work{0, INT_MAX};
    OsSemaphore started{0, INT_MAX};

    // The words every submission and every finished task writes each get a
    // cache line, away from the ones mostly read.
    alignas(kCacheLine) RingQueue queues[kPriorityCount];
    alignas(kCacheLine) std::atomic<int32_t> pendingAll{0};
    // Entries in the queues, stop entries included.
    alignas(kCacheLine) std::atomic<int32_t> queued{0};
    alignas(kCacheLine) std::atomic<int32_t> idleWorkers{0};
    // Helpers with nothing to run sleep until the epoch moves.
    std::atomic<int32_t> sleepers{0};
    std::atomic<uint64_t> epoch{0};
    alignas(kCacheLine) std::atomic<int32_t> pending[kTaskTypeCount][kPriorityCount] = {};
    std::mutex progressLock;
    std::condition_variable progress;

    // Wake-ups follow every change a sleeper waits for (a push, a finished
    // task). The change and the sleeper counts are sequentially consistent,
    // so either the changer sees the sleeper or the sleeper, checking again
    // after counting itself, sees the change: nobody sleeps through it, and
    // nobody pays for a wake-up while everyone is busy.
    void WakeWorkers(int32_t tasks) {
        const int32_t idle = idleWorkers.load(std::memory_order_seq_cst);
        if (idle > 0)
            work.Release(tasks < idle ? tasks : idle);
    }
    void WakeHelpers() {
        if (sleepers.load(std::memory_order_seq_cst) == 0)
            return;
        epoch.fetch_add(1, std::memory_order_seq_cst);
        std::lock_guard<std::mutex> lock(progressLock);
        progress.notify_all();
    }

    // Highest priority first; priority >= 0 looks at that queue only.
    bool Pop(int priority, bool takeStop, Runnable** task) {
        for (int p = kPriorityCount - 1; p >= 0; --p) {
            if (priority >= 0 && p != priority)
                continue;
            if (queues[p].Pop(takeStop, task)) {
                queued.fetch_sub(1, std::memory_order_seq_cst);
                return true;
            }
        }
        return false;
    }
};

namespace {

uint8_t QueueOf(const Runnable* task) {
    uint8_t priority = task->Priority();
    return priority < ThreadPool::kPriorityCount ? priority : ThreadPool::kPriorityCount - 1;
}

}  // namespace

ThreadPool::ThreadPool(const char* name, int workerCount, ThreadCallback onThreadStart, ThreadCallback onThreadEnd,
                       void* context)
    : m_impl(nullptr) {
    void* block = Memory::Alloc(sizeof(Impl), alignof(Impl), kMEMTAG_Thread);
    if (!block)
        Trace::FatalError(__FILE__, __LINE__, "ThreadPool: out of memory");
    m_impl = new (block) Impl;
    std::snprintf(m_impl->name, sizeof(m_impl->name), "%s", name ? name : "");
    if (workerCount < 0) {
        Trace::Printf(TT_Core, TL_Error, "ThreadPool \"%s\": worker count %d is negative; running inline", m_impl->name,
                      workerCount);
        workerCount = 0;
    }
    m_impl->requestedWorkers = workerCount;
    m_impl->onThreadStart = onThreadStart;
    m_impl->onThreadEnd = onThreadEnd;
    m_impl->context = context;
}

ThreadPool::~ThreadPool() {
    Shutdown();
    m_impl->~Impl();
    Memory::Free(m_impl);
}

void* ThreadPool::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Thread); }
void ThreadPool::operator delete(void* block) { Memory::Free(block); }

bool ThreadPool::Start(int threadPriority) {
    Impl& impl = *m_impl;
    if (impl.workers) {
        Trace::Printf(TT_Core, TL_Error, "ThreadPool \"%s\": already started", impl.name);
        return false;
    }
    if (impl.requestedWorkers == 0)
        return true;

    impl.workers = static_cast<Thread**>(Memory::New(impl.requestedWorkers * sizeof(Thread*), kMEMTAG_Thread));
    if (!impl.workers) {
        Trace::Printf(TT_Core, TL_Error, "ThreadPool \"%s\": out of memory for %d workers", impl.name,
                      impl.requestedWorkers);
        return false;
    }
    int created = 0;
    for (int i = 0; i < impl.requestedWorkers; ++i) {
        char threadName[96];  // the thread keeps 63 characters of it
        std::snprintf(threadName, sizeof(threadName), "%s Worker %d", impl.name, i);
        Thread* thread = new Thread(this, &ThreadPool::WorkerMain, threadName, kThreadDefaultStackSize, threadPriority);
        if (!thread || !thread->IsValid()) {
            delete thread;
            continue;
        }
        impl.workers[created++] = thread;
    }
    impl.workerSlots = created;
    for (int i = 0; i < created; ++i)
        impl.workers[i]->Resume();
    for (int i = 0; i < created; ++i)
        impl.started.Wait(-1);
    impl.workerCount.store(created, std::memory_order_release);
    if (created == 0) {
        Trace::Printf(TT_Core, TL_Error, "ThreadPool \"%s\": no worker could be created; running inline", impl.name);
        return false;
    }
    return true;
}

void ThreadPool::Shutdown() {
    Impl& impl = *m_impl;
    if (!impl.workers)
        return;
    // From here on submissions run inline; the stop entries queue behind
    // everything already submitted.
    impl.workerCount.store(0, std::memory_order_release);
    int stopped = 0;
    Runnable* const stop = nullptr;
    for (int i = 0; i < impl.workerSlots; ++i)
        stopped += int(impl.queues[0].Push(&stop, 1));
    impl.queued.fetch_add(stopped, std::memory_order_seq_cst);
    impl.work.Release(stopped);
    for (int i = 0; i < impl.workerSlots; ++i) {
        // A worker that got no stop entry (out of memory) is left detached.
        if (i < stopped)
            impl.workers[i]->WaitForExit(-1);
        delete impl.workers[i];
    }
    if (stopped < impl.workerSlots) {
        Trace::Printf(TT_Core, TL_Error, "ThreadPool \"%s\": %d workers could not be stopped", impl.name,
                      impl.workerSlots - stopped);
    }
    Memory::Free(impl.workers);
    impl.workers = nullptr;
    impl.workerSlots = 0;
    // Whatever raced in behind the stop entries still runs.
    while (HelpOne(-1)) {
    }
}

void ThreadPool::SubmitOne(Runnable* task) { Submit(1, &task); }

void ThreadPool::Submit(uint32_t count, Runnable* const* tasks) {
    Impl& impl = *m_impl;
    const bool inline_ = impl.workerCount.load(std::memory_order_acquire) == 0;
    int32_t queued = 0;
    uint32_t i = 0;
    while (i < count) {
        if (!tasks[i]) {
            Trace::Printf(TT_Core, TL_Error, "ThreadPool \"%s\": null task submitted", impl.name);
            ++i;
            continue;
        }
        // A run of tasks of one priority goes in under one lock. They count
        // as pending before any worker can see them.
        const uint8_t priority = QueueOf(tasks[i]);
        uint32_t end = i;
        while (end < count && tasks[end] && QueueOf(tasks[end]) == priority)
            ++end;
        for (uint32_t k = i; k < end;) {
            const uint8_t type = tasks[k]->TaskType();
            const uint32_t first = k;
            while (k < end && tasks[k]->TaskType() == type)
                ++k;
            impl.pending[type][priority].fetch_add(int32_t(k - first), std::memory_order_seq_cst);
        }
        impl.pendingAll.fetch_add(int32_t(end - i), std::memory_order_seq_cst);
        uint32_t pushed = inline_ ? 0 : impl.queues[priority].Push(tasks + i, end - i);
        queued += int32_t(pushed);
        if (!inline_ && i + pushed < end) {
            Trace::Printf(TT_Core, TL_Error, "ThreadPool \"%s\": queue full and out of memory; running at once",
                          impl.name);
        }
        for (uint32_t k = i + pushed; k < end; ++k)
            Execute(tasks[k], tasks[k]->TaskType(), priority);
        i = end;
    }
    if (queued == 0)
        return;
    impl.queued.fetch_add(queued, std::memory_order_seq_cst);
    impl.WakeWorkers(queued);
    impl.WakeHelpers();
}

void ThreadPool::Execute(Runnable* task, uint8_t type, uint8_t priority) {
    Impl& impl = *m_impl;
    // The task may be reused or freed as soon as Run returns.
    task->Run(this);
    impl.pending[type][priority].fetch_sub(1, std::memory_order_seq_cst);
    impl.pendingAll.fetch_sub(1, std::memory_order_seq_cst);
    impl.WakeHelpers();
}

bool ThreadPool::HelpOne(int priority) {
    Runnable* task = nullptr;
    if (!m_impl->Pop(priority, false, &task))
        return false;
    Execute(task, task->TaskType(), QueueOf(task));
    return true;
}

void ThreadPool::HelpWhile(int priority, bool (*busy)(const void*), const void* context) {
    Impl& impl = *m_impl;
    for (;;) {
        if (!busy(context))
            return;
        if (HelpOne(priority))
            continue;
        if (WorkerCount() == 0)
            return;

        impl.sleepers.fetch_add(1, std::memory_order_seq_cst);
        const uint64_t seen = impl.epoch.load(std::memory_order_seq_cst);
        // Counted as a sleeper, check again: a change after this moves the
        // epoch (see WakeHelpers).
        if (busy(context) && !HelpOne(priority)) {
            std::unique_lock<std::mutex> lock(impl.progressLock);
            impl.progress.wait(lock, [&] { return impl.epoch.load(std::memory_order_seq_cst) != seen; });
        }
        impl.sleepers.fetch_sub(1, std::memory_order_seq_cst);
    }
}

namespace {

struct PendingQuery {
    const std::atomic<int32_t>* counter;
};

bool CounterBusy(const void* context) {
    return static_cast<const PendingQuery*>(context)->counter->load(std::memory_order_seq_cst) > 0;
}

}  // namespace

void ThreadPool::HelpUntilIdle(uint8_t taskType, uint8_t priority) {
    if (priority >= kPriorityCount) {
        Trace::Printf(TT_Core, TL_Error, "ThreadPool \"%s\": priority %d is outside 0..%d", m_impl->name, priority,
                      kPriorityCount - 1);
        priority = kPriorityCount - 1;
    }
    PendingQuery query{&m_impl->pending[taskType][priority]};
    HelpWhile(priority, &CounterBusy, &query);
}

void ThreadPool::HelpUntilIdle() {
    PendingQuery query{&m_impl->pendingAll};
    HelpWhile(-1, &CounterBusy, &query);
}

int ThreadPool::WorkerCount() const { return m_impl->workerCount.load(std::memory_order_acquire); }

const char* ThreadPool::Name() const { return m_impl->name; }

int32_t ThreadPool::PendingCount(uint8_t taskType, uint8_t priority) const {
    if (priority >= kPriorityCount)
        return 0;
    return m_impl->pending[taskType][priority].load(std::memory_order_seq_cst);
}

int32_t ThreadPool::PendingCount() const { return m_impl->pendingAll.load(std::memory_order_seq_cst); }

int32_t ThreadPool::WorkerMain() {
    Impl& impl = *m_impl;
    if (impl.onThreadStart)
        impl.onThreadStart(impl.context);
    impl.started.Release(1);
    for (;;) {
        Runnable* task = nullptr;
        if (impl.Pop(-1, true, &task)) {
            if (!task)
                break;
            Execute(task, task->TaskType(), QueueOf(task));
            continue;
        }
        // Work tends to come in bursts: look again for a few microseconds
        // before paying for a sleep and a wake-up.
        if (SpinUntilQueued(impl.queued))
            continue;
        // Counted as idle, check again before sleeping (see WakeWorkers).
        // A wake-up meant for another idle worker only costs a loop.
        impl.idleWorkers.fetch_add(1, std::memory_order_seq_cst);
        if (impl.queued.load(std::memory_order_seq_cst) <= 0)
            impl.work.Wait(-1);
        impl.idleWorkers.fetch_sub(1, std::memory_order_seq_cst);
    }
    if (impl.onThreadEnd)
        impl.onThreadEnd(impl.context);
    return 0;
}

}  // namespace Yx
