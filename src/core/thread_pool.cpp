#include "core/thread_pool.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "core/array.h"
#include "core/memory.h"
#include "core/thread.h"
#include "core/trace.h"
#include "platform/os/os_sync.h"
#include "platform/os/os_thread.h"

namespace Yx {

namespace {

using Runnable = ThreadPool::Runnable;

constexpr size_t kCacheLine = 64;
constexpr uint32_t kSpinsBeforeYield = 64;
// Pauses an idle worker spends looking for work before it sleeps.
constexpr uint32_t kIdleSpins = 2000;
// The longest a helper sleeps on a wake-up that a worker in the middle of a
// group may have missed (see HelpWhile).
constexpr std::chrono::milliseconds kMissedWakeBound{1};
// Tasks a worker takes from a queue at once: one lock and one count per
// group instead of per task.
constexpr uint32_t kMostTaken = 16;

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

class SpinGuard {
public:
    explicit SpinGuard(SpinLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~SpinGuard() { m_lock.Unlock(); }
    SpinGuard(const SpinGuard&) = delete;
    SpinGuard& operator=(const SpinGuard&) = delete;

private:
    SpinLock& m_lock;
};

// A queue of task pointers in order. Submitters and takers meet in a fixed
// ring without a lock: a submitter claims slots by advancing the tail, a
// taker a run of published slots by advancing the head, so submitting never
// waits on a worker that is taking. Each slot's sequence number tells its
// state (free for the lap, or published). Two lists under a spin lock hold
// the rare rest, in order: tasks put back at the front, and tasks that found
// the ring full (once any wait there, later ones queue behind them until
// they are gone). A null entry is the "stop" task that ends one worker.
class RingQueue {
public:
    RingQueue() = default;
    ~RingQueue() { Memory::Free(m_slots); }
    RingQueue(const RingQueue&) = delete;
    RingQueue& operator=(const RingQueue&) = delete;

    // Sets up the ring; without memory everything goes through the lists.
    void Init() {
        if (m_slots)
            return;
        m_slots = static_cast<Slot*>(Memory::Alloc(kRingSlots * sizeof(Slot), alignof(Slot), kMEMTAG_Thread));
        if (!m_slots)
            return;
        for (uint32_t i = 0; i < kRingSlots; ++i) {
            new (&m_slots[i]) Slot;
            m_slots[i].seq.store(i, std::memory_order_relaxed);
        }
    }

    // Appends count tasks in order and answers how many went in: fewer
    // only when the ring was full and the list could not grow.
    uint32_t Push(Runnable* const* tasks, uint32_t count) {
        uint32_t pushed = 0;
        if (m_overflowCount.load(std::memory_order_acquire) == 0)
            pushed = PushRing(tasks, count);
        if (pushed == count)
            return pushed;
        SpinGuard lock(m_sideLock);
        for (; pushed < count; ++pushed)
            if (m_overflow.PushBack(tasks[pushed]) < 0)
                break;
        PublishSideCounts();
        return pushed;
    }

    // Puts tasks taken from the front back there, in their order, ahead of
    // everything queued; false when memory ran out (nothing is put back).
    bool PushFront(Runnable* const* tasks, uint32_t count) {
        SpinGuard lock(m_sideLock);
        // Kept reversed: the next to take is last.
        if (!m_front.Reserve(m_front.Count() + count))
            return false;
        for (uint32_t i = count; i-- > 0;)
            m_front.PushBack(tasks[i]);
        PublishSideCounts();
        return true;
    }

    // Takes tasks from the front: up to `most`, and no more than one in
    // `share` of what is queued (at least one), so that one taker does not
    // hoard a short queue. A stop entry is taken alone and only when
    // takeStop is set (*tasks is then null); helpers leave it for the
    // workers. Answers how many were taken.
    uint32_t Pop(bool takeStop, Runnable** tasks, uint32_t most, uint32_t share) {
        if (m_frontCount.load(std::memory_order_acquire) != 0) {
            if (const uint32_t taken = PopSide(true, takeStop, tasks, most, share))
                return taken;
        }
        if (const uint32_t taken = PopRing(takeStop, tasks, most, share))
            return taken;
        if (m_overflowCount.load(std::memory_order_acquire) != 0)
            return PopSide(false, takeStop, tasks, most, share);
        return 0;
    }

    // Whether an entry (a stop entry too) waits to be taken, read without
    // a lock. Idle workers watch this: it reads the takers' line and the
    // slot a submitter fills, never the line submitters claim slots on.
    bool HasEntries(std::memory_order order) const {
        if (m_frontCount.load(order) != 0 || m_overflowCount.load(order) != 0)
            return true;
        if (!m_slots)
            return false;
        const uint64_t head = m_head.load(order);
        return SlotAt(head).seq.load(order) == head + 1;
    }

private:
    static constexpr uint32_t kRingSlots = 8192;

    // Free for the lap of position p while seq == p; published for it once
    // seq == p + 1; free for the next lap at p + kRingSlots.
    struct Slot {
        std::atomic<uint64_t> seq{0};
        std::atomic<Runnable*> task{nullptr};
    };
    Slot& SlotAt(uint64_t position) const { return m_slots[position % kRingSlots]; }

    // One taker's share of count queued tasks: at least one, at most most.
    static uint32_t ShareOf(uint32_t count, uint32_t most, uint32_t share) {
        const uint32_t limit = count / share;
        return limit < 1 ? 1 : (limit > most ? most : limit);
    }

    uint32_t PushRing(Runnable* const* tasks, uint32_t count) {
        if (!m_slots)
            return 0;
        uint32_t pushed = 0;
        uint64_t tail = m_tail.load(std::memory_order_relaxed);
        while (pushed < count) {
            uint32_t free = 0;
            while (pushed + free < count && SlotAt(tail + free).seq.load(std::memory_order_acquire) == tail + free)
                ++free;
            if (free == 0) {
                // Full, unless another submitter claimed the slot first.
                if (SlotAt(tail).seq.load(std::memory_order_acquire) < tail)
                    break;
                tail = m_tail.load(std::memory_order_relaxed);
                continue;
            }
            if (!m_tail.compare_exchange_weak(tail, tail + free, std::memory_order_relaxed))
                continue;
            for (uint32_t i = 0; i < free; ++i) {
                Slot& slot = SlotAt(tail + i);
                slot.task.store(tasks[pushed + i], std::memory_order_relaxed);
                slot.seq.store(tail + i + 1, std::memory_order_release);
            }
            pushed += free;
            tail += free;
        }
        return pushed;
    }

    uint32_t PopRing(bool takeStop, Runnable** tasks, uint32_t most, uint32_t share) {
        if (!m_slots)
            return 0;
        uint64_t head = m_head.load(std::memory_order_relaxed);
        for (;;) {
            if (SlotAt(head).seq.load(std::memory_order_acquire) != head + 1) {
                // Empty, or another taker moved on: look again only then.
                const uint64_t now = m_head.load(std::memory_order_relaxed);
                if (now == head)
                    return 0;
                head = now;
                continue;
            }
            uint32_t taken = 0;
            Runnable* first = SlotAt(head).task.load(std::memory_order_relaxed);
            if (!first) {
                if (!takeStop)
                    return 0;
                tasks[taken++] = nullptr;
            } else {
                // The share is judged from the published run (read as far
                // as it could matter), not from the tail: takers stay off
                // the submitters' line.
                uint32_t ready = 1;
                const uint32_t enough = most * share;
                while (ready < enough && SlotAt(head + ready).seq.load(std::memory_order_acquire) == head + ready + 1)
                    ++ready;
                const uint32_t limit = ShareOf(ready, most, share);
                tasks[taken++] = first;
                while (taken < limit) {
                    Runnable* task = SlotAt(head + taken).task.load(std::memory_order_relaxed);
                    if (!task)
                        break;
                    tasks[taken++] = task;
                }
            }
            // What was read belongs to this lap only if the head has not moved.
            if (!m_head.compare_exchange_weak(head, head + taken, std::memory_order_acq_rel))
                continue;
            for (uint32_t i = 0; i < taken; ++i)
                SlotAt(head + i).seq.store(head + i + kRingSlots, std::memory_order_release);
            return taken;
        }
    }

    // From the tasks put back (front) or those past the full ring.
    uint32_t PopSide(bool front, bool takeStop, Runnable** tasks, uint32_t most, uint32_t share) {
        SpinGuard lock(m_sideLock);
        uint32_t taken = 0;
        if (front) {
            const uint32_t limit = ShareOf(m_front.Count(), most, share);
            while (taken < limit && !m_front.IsEmpty()) {
                tasks[taken++] = m_front.Back();
                m_front.RemoveAtSwap(m_front.Count() - 1);
            }
        } else {
            const uint32_t left = m_overflow.Count() - m_overflowNext;
            if (left == 0)
                return 0;
            if (!m_overflow[m_overflowNext]) {
                if (!takeStop)
                    return 0;
                tasks[taken++] = nullptr;
                ++m_overflowNext;
            } else {
                const uint32_t limit = ShareOf(left, most, share);
                while (taken < limit && m_overflowNext < m_overflow.Count() && m_overflow[m_overflowNext])
                    tasks[taken++] = m_overflow[m_overflowNext++];
            }
            if (m_overflowNext == m_overflow.Count()) {
                m_overflow.ClearKeepStorage();
                m_overflowNext = 0;
            }
        }
        PublishSideCounts();
        return taken;
    }

    // Under m_sideLock.
    void PublishSideCounts() {
        m_overflowCount.store(m_overflow.Count() - m_overflowNext, std::memory_order_release);
        m_frontCount.store(m_front.Count(), std::memory_order_release);
    }

    Slot* m_slots = nullptr;
    // Submitters write the tail, takers the head: each on its own line.
    alignas(kCacheLine) std::atomic<uint64_t> m_tail{0};
    alignas(kCacheLine) std::atomic<uint64_t> m_head{0};
    alignas(kCacheLine) SpinLock m_sideLock;
    Array<Runnable*> m_front{kMEMTAG_Thread};
    Array<Runnable*> m_overflow{kMEMTAG_Thread};
    uint32_t m_overflowNext = 0;
    std::atomic<uint32_t> m_overflowCount{0};
    std::atomic<uint32_t> m_frontCount{0};
};

// Tasks finished, per task type and priority and in all. Each worker owns
// one set, which only it writes (see ThreadPool::CountOne); every other
// thread shares the first set. Pending counts are what was submitted less
// the sum of the sets.
struct alignas(kCacheLine) FinishedCounts {
    std::atomic<int64_t> all{0};
    std::atomic<int64_t> byKind[ThreadPool::kTaskTypeCount][ThreadPool::kPriorityCount] = {};
};

// The pool a worker thread belongs to (as its Impl) and its counter set.
struct WorkerSeat {
    const void* pool = nullptr;
    uint32_t shard = 0;
};
thread_local WorkerSeat t_seat;

// The group a worker took from a queue and has not run yet. A task of the
// group that waits on the pool puts the rest back first (ThreadPool::
// ReturnTaken), since they may be what it waits for.
struct TakenGroup {
    ThreadPool* pool = nullptr;
    Runnable* tasks[kMostTaken] = {};
    uint32_t next = 0;
    uint32_t count = 0;
    uint8_t queue = 0;
};
thread_local TakenGroup* t_taken = nullptr;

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
    // Pauses an idle worker spends looking for work (set before the workers
    // start).
    uint32_t idleSpins = kIdleSpins;

    OsSemaphore work{0, INT_MAX};
    OsSemaphore started{0, INT_MAX};

    // One set for the threads that are not workers, then one per worker.
    FinishedCounts* finished = nullptr;
    uint32_t shardCount = 0;
    std::atomic<uint32_t> nextShard{1};

    // The words submissions write and those each group taken writes get
    // cache lines of their own, away from the ones mostly read.
    alignas(kCacheLine) RingQueue queues[kPriorityCount];
    alignas(kCacheLine) std::atomic<int64_t> submittedAll{0};
    std::atomic<int64_t> submitted[kTaskTypeCount][kPriorityCount] = {};
    alignas(kCacheLine) std::atomic<int32_t> idleWorkers{0};
    // Helpers with nothing to run sleep until the epoch moves. A helper about
    // to sleep arms the wake-up; the first change after that disarms it and
    // moves the epoch, and later changes only read the flag, so finishing
    // tasks do not write a shared line while a helper sleeps.
    alignas(kCacheLine) std::atomic<bool> wakeArmed{false};
    std::atomic<uint64_t> epoch{0};
    alignas(kCacheLine) std::mutex progressLock;
    std::condition_variable progress;

    // Whether any queue holds an entry. The queues' own sizes, so that a
    // push writes no other shared word for the workers to watch.
    bool Queued(std::memory_order order) const {
        for (const RingQueue& queue : queues)
            if (queue.HasEntries(order))
                return true;
        return false;
    }
    // True as soon as something is queued, false after a short while.
    bool SpinUntilQueued() const {
        for (uint32_t i = 0; i < idleSpins; ++i) {
            if (Queued(std::memory_order_relaxed))
                return true;
            CpuRelax();
        }
        return false;
    }

    // Wake-ups follow every change a sleeper waits for (a push, a finished
    // task). The change and the sleeper counts are sequentially consistent,
    // so either the changer sees the sleeper or the sleeper, checking again
    // after counting itself, sees the change: nobody sleeps through it, and
    // nobody pays for a wake-up while everyone is busy.
    // After tasks were queued: wakes workers for them and any helper.
    void WakeForQueued(int32_t tasks) {
        // Orders the queue's plain stores before the looks at the sleepers.
        std::atomic_thread_fence(std::memory_order_seq_cst);
        const int32_t idle = idleWorkers.load(std::memory_order_seq_cst);
        if (idle > 0)
            work.Release(tasks < idle ? tasks : idle);
        WakeArmedHelpers();
    }
    // After a task finished.
    void WakeHelpers() {
        // Orders the change before the look at the sleepers even when the
        // change was a plain store (CountOne).
        std::atomic_thread_fence(std::memory_order_seq_cst);
        WakeArmedHelpers();
    }
    void WakeArmedHelpers() {
        if (!wakeArmed.load(std::memory_order_seq_cst) || !wakeArmed.exchange(false, std::memory_order_seq_cst))
            return;
        epoch.fetch_add(1, std::memory_order_seq_cst);
        std::lock_guard<std::mutex> lock(progressLock);
        progress.notify_all();
    }

    // Takes up to `most` tasks of one queue, highest priority first;
    // priority >= 0 looks at that queue only. Answers how many, and in
    // *queue from which.
    uint32_t Pop(int priority, bool takeStop, Runnable** tasks, uint32_t most, uint8_t* queue) {
        const uint32_t share = uint32_t(workerCount.load(std::memory_order_relaxed)) + 1;
        for (int p = kPriorityCount - 1; p >= 0; --p) {
            if (priority >= 0 && p != priority)
                continue;
            if (const uint32_t taken = queues[p].Pop(takeStop, tasks, most, share)) {
                *queue = uint8_t(p);
                return taken;
            }
        }
        return 0;
    }

    // The counter set the calling thread writes, and whether it owns it.
    FinishedCounts& Shard(bool* owned) {
        *owned = t_seat.pool == this && t_seat.shard < shardCount;
        return finished[*owned ? t_seat.shard : 0];
    }

    // Finished counts are read before submitted ones: every task counted
    // finished was counted submitted first, so the difference never falls
    // below what is really pending, nor below zero.
    int64_t Pending(uint8_t type, uint8_t priority) const {
        int64_t done = 0;
        for (uint32_t i = 0; i < shardCount; ++i)
            done += finished[i].byKind[type][priority].load(std::memory_order_seq_cst);
        return submitted[type][priority].load(std::memory_order_seq_cst) - done;
    }
    int64_t PendingAll() const {
        int64_t done = 0;
        for (uint32_t i = 0; i < shardCount; ++i)
            done += finished[i].all.load(std::memory_order_seq_cst);
        return submittedAll.load(std::memory_order_seq_cst) - done;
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
    m_impl->shardCount = uint32_t(workerCount) + 1;
    void* sets = Memory::Alloc(m_impl->shardCount * sizeof(FinishedCounts), alignof(FinishedCounts), kMEMTAG_Thread);
    if (!sets)
        Trace::FatalError(__FILE__, __LINE__, "ThreadPool: out of memory");
    m_impl->finished = static_cast<FinishedCounts*>(sets);
    for (uint32_t i = 0; i < m_impl->shardCount; ++i)
        new (&m_impl->finished[i]) FinishedCounts;
    m_impl->onThreadStart = onThreadStart;
    m_impl->onThreadEnd = onThreadEnd;
    m_impl->context = context;
}

ThreadPool::~ThreadPool() {
    Shutdown();
    Memory::Free(m_impl->finished);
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
    for (RingQueue& queue : impl.queues)
        queue.Init();

    impl.workers = static_cast<Thread**>(Memory::New(impl.requestedWorkers * sizeof(Thread*), kMEMTAG_Thread));
    if (!impl.workers) {
        Trace::Printf(TT_Core, TL_Error, "ThreadPool \"%s\": out of memory for %d workers", impl.name,
                      impl.requestedWorkers);
        return false;
    }
    // Spinning pays only while the workers and the thread that submits to
    // them each have a processor: otherwise a spinning worker holds the one
    // that would queue its work or run another worker's.
    impl.idleSpins = OsProcessorCount() > unsigned(impl.requestedWorkers) ? kIdleSpins : 0;
    int created = 0;
    impl.nextShard.store(1, std::memory_order_relaxed);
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
        // A run of tasks of one priority goes in at once. They count as
        // pending before any worker can see them.
        const uint8_t priority = QueueOf(tasks[i]);
        uint32_t end = i;
        while (end < count && tasks[end] && QueueOf(tasks[end]) == priority)
            ++end;
        for (uint32_t k = i; k < end;) {
            const uint8_t type = tasks[k]->TaskType();
            const uint32_t first = k;
            while (k < end && tasks[k]->TaskType() == type)
                ++k;
            impl.submitted[type][priority].fetch_add(int64_t(k - first), std::memory_order_seq_cst);
        }
        impl.submittedAll.fetch_add(int64_t(end - i), std::memory_order_seq_cst);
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
    if (queued != 0)
        impl.WakeForQueued(queued);
}

void ThreadPool::Execute(Runnable* task, uint8_t type, uint8_t priority, bool fence) {
    Impl& impl = *m_impl;
    // The task may be reused or freed as soon as Run returns.
    task->Run(this);
    bool owned = false;
    FinishedCounts& counts = impl.Shard(&owned);
    CountOne(counts.byKind[type][priority], owned);
    CountOne(counts.all, owned);
    if (fence) {
        impl.WakeHelpers();
    } else if (impl.wakeArmed.load(std::memory_order_relaxed)) {
        // A helper already asleep is woken at once; one that arms just now
        // may miss this look, and is woken by the fenced look that ends
        // the group (WorkerMain).
        impl.WakeHelpers();
    }
}

uint32_t ThreadPool::CallerShard() const {
    return t_seat.pool == m_impl && t_seat.shard < m_impl->shardCount ? t_seat.shard : 0;
}

uint32_t ThreadPool::ShardCount() const { return m_impl->shardCount; }

bool ThreadPool::HelpOne(int priority) {
    Runnable* task = nullptr;
    uint8_t queue = 0;
    if (m_impl->Pop(priority, false, &task, 1, &queue)) {
        Execute(task, task->TaskType(), QueueOf(task));
        return true;
    }
    // Tasks this thread took and could not put back (out of memory): nobody
    // else can run them. They are counted by the pool they came from.
    TakenGroup* taken = t_taken;
    if (!taken || taken->next == taken->count)
        return false;
    task = taken->tasks[taken->next++];
    taken->pool->Execute(task, task->TaskType(), QueueOf(task));
    return true;
}

void ThreadPool::ReturnTaken() {
    TakenGroup* taken = t_taken;
    if (!taken || taken->next == taken->count)
        return;
    Impl& owner = *taken->pool->m_impl;
    const uint32_t count = taken->count - taken->next;
    if (!owner.queues[taken->queue].PushFront(taken->tasks + taken->next, count))
        return;
    taken->count = taken->next;
    owner.WakeForQueued(int32_t(count));
}

void ThreadPool::HelpWhile(int priority, bool (*busy)(const void*), const void* context) {
    Impl& impl = *m_impl;
    // Called from a task on a worker: the rest of its group may be what
    // the task waits for.
    ReturnTaken();
    for (;;) {
        if (!busy(context))
            return;
        if (HelpOne(priority))
            continue;
        if (WorkerCount() == 0)
            return;

        // The epoch first, then the arming: a wake-up that takes the arming
        // has moved the epoch past what was seen.
        const uint64_t seen = impl.epoch.load(std::memory_order_seq_cst);
        impl.wakeArmed.store(true, std::memory_order_seq_cst);
        // Armed, check again: a change after this moves the epoch (see
        // WakeHelpers). A worker inside a group looks at the flag without a
        // fence and may miss an arming this close; its fenced look at the
        // group's end catches it, and the bound on the sleep covers a group
        // whose next task blocks.
        if (busy(context) && !HelpOne(priority)) {
            std::unique_lock<std::mutex> lock(impl.progressLock);
            impl.progress.wait_for(lock, kMissedWakeBound,
                                   [&] { return impl.epoch.load(std::memory_order_seq_cst) != seen; });
        }
    }
}

namespace {

struct PendingQuery {
    const ThreadPool* pool;
    uint8_t type;
    uint8_t priority;
    bool all;
};

bool PendingBusy(const void* context) {
    const auto* query = static_cast<const PendingQuery*>(context);
    return (query->all ? query->pool->PendingCount() : query->pool->PendingCount(query->type, query->priority)) > 0;
}

}  // namespace

void ThreadPool::HelpUntilIdle(uint8_t taskType, uint8_t priority) {
    if (priority >= kPriorityCount) {
        Trace::Printf(TT_Core, TL_Error, "ThreadPool \"%s\": priority %d is outside 0..%d", m_impl->name, priority,
                      kPriorityCount - 1);
        priority = kPriorityCount - 1;
    }
    PendingQuery query{this, taskType, priority, false};
    HelpWhile(priority, &PendingBusy, &query);
}

void ThreadPool::HelpUntilIdle() {
    PendingQuery query{this, 0, 0, true};
    HelpWhile(-1, &PendingBusy, &query);
}

int ThreadPool::WorkerCount() const { return m_impl->workerCount.load(std::memory_order_acquire); }

const char* ThreadPool::Name() const { return m_impl->name; }

int32_t ThreadPool::PendingCount(uint8_t taskType, uint8_t priority) const {
    if (priority >= kPriorityCount)
        return 0;
    return int32_t(m_impl->Pending(taskType, priority));
}

int32_t ThreadPool::PendingCount() const { return int32_t(m_impl->PendingAll()); }

int32_t ThreadPool::WorkerMain() {
    Impl& impl = *m_impl;
    t_seat = {&impl, impl.nextShard.fetch_add(1, std::memory_order_relaxed)};
    TakenGroup taken;
    taken.pool = this;
    t_taken = &taken;
    if (impl.onThreadStart)
        impl.onThreadStart(impl.context);
    impl.started.Release(1);
    for (;;) {
        if (taken.next < taken.count) {
            Runnable* task = taken.tasks[taken.next++];
            Execute(task, task->TaskType(), QueueOf(task), false);
            continue;
        }
        // One fenced look at the helpers per group instead of per task.
        if (taken.count)
            impl.WakeHelpers();
        taken.next = 0;
        taken.count = impl.Pop(-1, true, taken.tasks, kMostTaken, &taken.queue);
        if (taken.count) {
            if (!taken.tasks[0])
                break;
            // The submitter wrote each task last: ask for all their lines
            // at once rather than missing on each in turn.
            for (uint32_t i = 0; i < taken.count; ++i)
                __builtin_prefetch(taken.tasks[i], 1);
            continue;
        }
        // Work tends to come in bursts: look again for a few microseconds
        // before paying for a sleep and a wake-up.
        if (impl.SpinUntilQueued())
            continue;
        // Counted as idle, check again before sleeping (see WakeForQueued).
        // A wake-up meant for another idle worker only costs a loop.
        impl.idleWorkers.fetch_add(1, std::memory_order_seq_cst);
        if (!impl.Queued(std::memory_order_seq_cst))
            impl.work.Wait(-1);
        impl.idleWorkers.fetch_sub(1, std::memory_order_seq_cst);
    }
    t_taken = nullptr;
    if (impl.onThreadEnd)
        impl.onThreadEnd(impl.context);
    t_seat = {};
    return 0;
}

}  // namespace Yx
