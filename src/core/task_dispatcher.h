// Task objects with prerequisites, fed to a ThreadPool in batches; their
// completions run on the waiting thread in the order the tasks were added.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/array.h"
#include "core/thread_pool.h"

namespace Yx {

// Records tasks, hands those whose prerequisites have finished to its pool
// in batches of the flush size, and on a collecting Wait calls each finished
// task's completion on the waiting thread, in the order the tasks were added.
// Workers only run tasks; whatever a completion applies is applied on the
// waiting thread in that fixed order, whichever worker ran what.
//
// One thread (the owner's) adds tasks to a dispatcher, flushes and waits on
// it. Without a pool, or with a pool that has no workers, every task runs at
// once on that thread as it becomes ready. The owner keeps the dispatcher
// alive while tasks are pending; destroying it waits for them.
class TaskDispatcher {
public:
    // The base of dispatched tasks, usually embedded in its owner and reused
    // every tick. Execute runs on a worker (or inline); Complete runs on the
    // thread that waits with collect set. A task is in flight from the moment
    // it is added until it has run; meanwhile nothing else may change it.
    class ThreadTask : public ThreadPool::Runnable {
    public:
        ThreadTask();
        // Leaves its dispatcher's list. Destroying a task in flight is a bug:
        // reported, then the dispatcher is waited on first.
        ~ThreadTask() override;

        // Makes dependant wait for this task: it is submitted once this task
        // (and any other prerequisite) has run. Both must be out of flight;
        // the link lasts for one run of this task. Adding this task to a
        // dispatcher also records its dependants there (_AddDependents).
        bool AddDependant(ThreadTask* dependant);
        // Adds the task, with its dependants, to the dispatcher on its own.
        void Dispatch(TaskDispatcher* dispatcher);

        // Set once the task has run, until it is added again.
        bool IsDone() const { return m_state.load(std::memory_order_acquire) == kDone; }
        bool IsInFlight() const { return m_state.load(std::memory_order_acquire) == kInFlight; }
        TaskDispatcher* Dispatcher() const { return m_dispatcher; }
        int32_t PrerequisiteCount() const;
        uint32_t DependantCount() const { return m_dependants.Count(); }

    protected:
        // The work, on a worker. Touch only the owner's own data.
        virtual void Execute() = 0;
        // Applies the result, on the collecting thread, in add order.
        virtual void Complete(TaskDispatcher* dispatcher) {}

    private:
        friend class TaskDispatcher;
        enum State : uint8_t { kIdle, kInFlight, kDone };

        void Run(ThreadPool* pool) final;

        TaskDispatcher* m_dispatcher = nullptr;
        std::atomic<uint8_t> m_state{kIdle};
        // In m_dispatcher's list (owner thread only).
        bool m_listed = false;
        // Counted in m_dispatcher's shared counts; a task run at once on
        // the owner's thread is counted in its m_inlineRunning instead.
        bool m_counted = true;
        std::atomic<int32_t> m_prerequisites{0};
        ThreadTask* m_inlineDependants[2] = {};
        Array<ThreadTask*> m_dependants;
    };

    // priority: 0 or 1 (the pool's queues). flushSize: tasks per batch handed
    // to the pool, at least 1. owner: the owner's word, for its own use.
    TaskDispatcher(uint8_t priority, uint8_t taskType, ThreadPool* pool, uint32_t flushSize, uintptr_t owner = 0);
    ~TaskDispatcher();
    TaskDispatcher(const TaskDispatcher&) = delete;
    TaskDispatcher& operator=(const TaskDispatcher&) = delete;

    // Records count tasks laid out strideBytes apart from first, with their
    // dependants, in call order; those without open prerequisites go to the
    // held batch, which is submitted whenever it reaches the flush size. A
    // task already in flight here is skipped, one in flight elsewhere is
    // refused (logged).
    void AddTasks(uint32_t count, ThreadTask* first, size_t strideBytes);
    void AddTask(ThreadTask* task) { AddTasks(1, task, sizeof(ThreadTask)); }
    // Tasks in an array of their own type.
    template <class Task>
    void AddTasks(uint32_t count, Task* tasks) {
        static_assert(std::is_base_of_v<ThreadTask, Task>);
        AddTasks(count, tasks, sizeof(Task));
    }
    // The task member of each of count owners in an array.
    template <class Owner, class Task>
    void AddTasks(uint32_t count, Owner* owners, Task Owner::*task) {
        static_assert(std::is_base_of_v<ThreadTask, Task>);
        if (count)
            AddTasks(count, &(owners->*task), sizeof(Owner));
    }
    // Records the not yet recorded dependants of task, and theirs, here.
    void _AddDependents(ThreadTask* task);

    // Submits the held partial batch.
    void Flush();
    // Flushes, then runs queued tasks of this priority on the calling thread
    // until every task of the dispatcher has run. With collect set, calls
    // the completion of each task that ran, in list order, and empties the
    // list; without, the list stays for a later collecting wait.
    void Wait(bool collect);

    uint8_t Priority() const { return m_priority; }
    uint8_t TaskType() const { return m_taskType; }
    ThreadPool* Pool() const { return m_pool; }
    uint32_t FlushSize() const { return m_flushSize; }
    uintptr_t Owner() const { return m_owner; }
    // The recorded tasks, in add order, until a collecting wait.
    const Array<ThreadTask*>& Tasks() const { return m_tasks; }
    // Tasks added and not yet run (owner thread).
    uint32_t PendingCount() const;

private:
    // Counts of the threads that run this dispatcher's tasks, one set per
    // worker of the pool and one shared by every other thread (see
    // ThreadPool::CountOne): a worker finishing a task writes only its own
    // cache line.
    struct alignas(64) RunCounts {
        // Tasks run to the end.
        std::atomic<uint64_t> finished{0};
        // Dependants handed to the pool when their last prerequisite ran.
        std::atomic<uint64_t> readied{0};
    };

    bool RunsInline() const;
    bool Record(ThreadTask* task);
    void Hold(ThreadTask* task);
    void SubmitReady(ThreadTask* task);
    void Finished(ThreadTask* task);
    void AbandonBlocked();
    void Collect();
    void Forget(ThreadTask* task);
    static bool Busy(const void* dispatcher);

    // Read by the workers as they finish tasks.
    uint8_t m_priority;
    uint8_t m_taskType;
    ThreadPool* m_pool;
    uint32_t m_flushSize;
    uintptr_t m_owner;
    RunCounts* m_runCounts = nullptr;
    uint32_t m_runCountSets = 0;
    // Keeps what the owner writes for every task it records off the line
    // above, which each finishing worker reads.
    char m_ownerSide[64] = {};
    Array<ThreadTask*> m_tasks;
    Array<ThreadPool::Runnable*> m_held;
    // The list being collected, while completions run.
    Array<ThreadTask*>* m_collecting = nullptr;
    // Counted tasks recorded, and those the owner handed to the pool, ever
    // (owner thread only). Outstanding ones are those recorded less those
    // finished, in flight ones those handed over and readied less those
    // finished: finished counts are read first, so both err on the side of
    // more.
    uint64_t m_recorded = 0;
    uint64_t m_submitted = 0;
    // Tasks that run on the owner's thread without a pool (owner thread
    // only): no other thread can see them, so they need no atomic count.
    uint32_t m_inlineRunning = 0;
    uint64_t FinishedCount() const;
    uint32_t Outstanding() const;
    RunCounts& CallerCounts(bool* owned);
};

// A task embedded in its owner: run(owner, task) on a worker, then
// complete(owner, dispatcher, task) on the collecting thread. Either may be
// null.
template <class Owner>
class TaskInstance : public TaskDispatcher::ThreadTask {
public:
    using RunFn = void (*)(Owner* owner, ThreadTask* task);
    using CompleteFn = void (*)(Owner* owner, TaskDispatcher* dispatcher, ThreadTask* task);

    TaskInstance(Owner* owner, RunFn run, CompleteFn complete = nullptr)
        : m_owner(owner), m_run(run), m_complete(complete) {}
    Owner* GetOwner() const { return m_owner; }

protected:
    void Execute() override {
        if (m_run)
            m_run(m_owner, this);
    }
    void Complete(TaskDispatcher* dispatcher) override {
        if (m_complete)
            m_complete(m_owner, dispatcher, this);
    }

private:
    Owner* m_owner;
    RunFn m_run;
    CompleteFn m_complete;
};

// The variant with member-function callbacks: owner->run() on a worker,
// owner->complete(dispatcher) on the collecting thread.
template <class Owner>
class TaskMemberInstance : public TaskDispatcher::ThreadTask {
public:
    using RunFn = void (Owner::*)();
    using CompleteFn = void (Owner::*)(TaskDispatcher* dispatcher);

    TaskMemberInstance(Owner* owner, RunFn run, CompleteFn complete = nullptr)
        : m_owner(owner), m_run(run), m_complete(complete) {}
    Owner* GetOwner() const { return m_owner; }

protected:
    void Execute() override {
        if (m_run)
            (m_owner->*m_run)();
    }
    void Complete(TaskDispatcher* dispatcher) override {
        if (m_complete)
            (m_owner->*m_complete)(dispatcher);
    }

private:
    Owner* m_owner;
    RunFn m_run;
    CompleteFn m_complete;
};

namespace task_detail {

// The list and loops of a batch task; Ops supplies Run(item) and
// Finish(item), either as stored pointers or fixed at compile time.
template <class Item, class Ops>
class ItemBatch : public TaskDispatcher::ThreadTask {
public:
    // False (logged) while the batch is in flight or when memory runs out.
    bool Add(Item* item) {
        YX_ASSERT_MSG(!IsInFlight(), "TaskBatch::Add while the batch is in flight");
        return !IsInFlight() && m_items.PushBack(item) >= 0;
    }
    uint32_t Count() const { return m_items.Count(); }
    Item* operator[](uint32_t index) const { return m_items[index]; }

protected:
    ItemBatch(Ops ops, uint32_t tag) : m_items(tag), m_ops(ops) {}

    void Execute() override {
        if (m_ops.HasRun())
            for (Item* item : m_items)
                m_ops.Run(item);
    }
    void Complete(TaskDispatcher*) override {
        if (m_ops.HasFinish())
            for (Item* item : m_items)
                m_ops.Finish(item);
        m_items.ClearKeepStorage();
    }

private:
    Array<Item*> m_items;
    Ops m_ops;
};

template <class Item>
struct StoredItemOps {
    using ItemFn = void (*)(Item* item);
    ItemFn run;
    ItemFn finish;
    bool HasRun() const { return run != nullptr; }
    bool HasFinish() const { return finish != nullptr; }
    void Run(Item* item) const { run(item); }
    void Finish(Item* item) const { finish(item); }
};

template <class Item, auto RunFn, auto FinishFn>
struct FixedItemOps {
    static constexpr bool HasRun() { return RunFn != nullptr; }
    static constexpr bool HasFinish() { return FinishFn != nullptr; }
    static void Run(Item* item) {
        if constexpr (RunFn != nullptr)
            RunFn(item);
    }
    static void Finish(Item* item) {
        if constexpr (FinishFn != nullptr)
            FinishFn(item);
    }
};

}  // namespace task_detail

// One task over a list of items: run(item) for each in order on a worker,
// then finish(item) for each in order on the collecting thread, after which
// the list is emptied. Items are added while the batch is out of flight.
template <class Item>
class TaskBatch : public task_detail::ItemBatch<Item, task_detail::StoredItemOps<Item>> {
public:
    using ItemFn = void (*)(Item* item);

    TaskBatch(ItemFn run, ItemFn finish, uint32_t tag = kMEMTAG_Container)
        : task_detail::ItemBatch<Item, task_detail::StoredItemOps<Item>>({run, finish}, tag) {}
};

// TaskBatch with its item functions fixed at compile time (functions or
// captureless lambdas; nullptr for none): the loops call them directly, so
// short per-item work is not outweighed by two indirect calls per item.
template <class Item, auto Run, auto Finish = nullptr>
class TaskBatchOf : public task_detail::ItemBatch<Item, task_detail::FixedItemOps<Item, Run, Finish>> {
public:
    explicit TaskBatchOf(uint32_t tag = kMEMTAG_Container)
        : task_detail::ItemBatch<Item, task_detail::FixedItemOps<Item, Run, Finish>>({}, tag) {}
};

}  // namespace Yx
