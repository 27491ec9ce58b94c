#include "core/task_dispatcher.h"

#include <utility>

#include "core/memory.h"
#include "core/trace.h"

namespace Yx {

namespace {

// Tasks that became ready on a thread already running a task inline wait
// here and run in order once that task has finished, so that a long chain
// of dependants does not recurse once per link.
struct InlineQueue {
    TaskDispatcher::ThreadTask* buffer[16];
    Array<TaskDispatcher::ThreadTask*> tasks{buffer, 16, kMEMTAG_Thread};
    uint32_t next = 0;
};
thread_local InlineQueue* t_inlineQueue = nullptr;

void RunInline(TaskDispatcher::ThreadTask* task) {
    // Straight to the task: an inline pool's counts would tell nobody anything.
    static_cast<ThreadPool::Runnable*>(task)->Run(task->Dispatcher()->Pool());
}

// Runs the tasks queued on this thread that have not run yet.
void DrainInline() {
    InlineQueue* queue = t_inlineQueue;
    while (queue && queue->next < queue->tasks.Count())
        RunInline(queue->tasks[queue->next++]);
}

void QueueInline(TaskDispatcher::ThreadTask* task) {
    if (t_inlineQueue) {
        if (t_inlineQueue->tasks.PushBack(task) < 0)
            RunInline(task);
        return;
    }
    InlineQueue queue;
    queue.tasks.PushBack(task);
    t_inlineQueue = &queue;
    DrainInline();
    t_inlineQueue = nullptr;
}

}  // namespace

// --- ThreadTask -------------------------------------------------------------

TaskDispatcher::ThreadTask::ThreadTask() : m_dependants(m_inlineDependants, 2, kMEMTAG_Thread) {}

TaskDispatcher::ThreadTask::~ThreadTask() {
    if (IsInFlight() && m_dispatcher) {
        Trace::Printf(TT_Core, TL_Error, "ThreadTask destroyed while in flight; waiting for its dispatcher");
        YX_ASSERT_MSG(false, "ThreadTask destroyed while in flight");
        m_dispatcher->Wait(false);
    }
    if (m_listed && m_dispatcher)
        m_dispatcher->Forget(this);
}

bool TaskDispatcher::ThreadTask::AddDependant(ThreadTask* dependant) {
    if (!dependant || dependant == this) {
        Trace::Printf(TT_Core, TL_Error, "ThreadTask::AddDependant: %s",
                      dependant ? "a task cannot wait for itself" : "no dependant given");
        return false;
    }
    if (IsInFlight() || dependant->IsInFlight()) {
        Trace::Printf(TT_Core, TL_Error, "ThreadTask::AddDependant: a task in flight cannot be linked");
        return false;
    }
    if (m_dependants.PushBack(dependant) < 0)
        return false;
    dependant->m_prerequisites.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void TaskDispatcher::ThreadTask::Dispatch(TaskDispatcher* dispatcher) {
    if (!dispatcher) {
        Trace::Printf(TT_Core, TL_Error, "ThreadTask::Dispatch: no dispatcher given");
        return;
    }
    dispatcher->AddTask(this);
}

int32_t TaskDispatcher::ThreadTask::PrerequisiteCount() const {
    return m_prerequisites.load(std::memory_order_acquire);
}

void TaskDispatcher::ThreadTask::Run(ThreadPool*) {
    if (!IsInFlight() || !m_dispatcher) {
        Trace::Printf(TT_Core, TL_Error, "ThreadTask run outside its dispatcher; ignored");
        return;
    }
    Execute();
    m_dispatcher->Finished(this);
}

// --- TaskDispatcher ---------------------------------------------------------

TaskDispatcher::TaskDispatcher(uint8_t priority, uint8_t taskType, ThreadPool* pool, uint32_t flushSize,
                               uintptr_t owner)
    : m_priority(priority),
      m_taskType(taskType),
      m_pool(pool),
      m_flushSize(flushSize),
      m_owner(owner),
      m_tasks(kMEMTAG_Thread),
      m_held(kMEMTAG_Thread) {
    if (m_priority >= ThreadPool::kPriorityCount) {
        Trace::Printf(TT_Core, TL_Error, "TaskDispatcher: priority %d is outside 0..%d; using %d", priority,
                      ThreadPool::kPriorityCount - 1, ThreadPool::kPriorityCount - 1);
        m_priority = ThreadPool::kPriorityCount - 1;
    }
    if (m_flushSize == 0) {
        Trace::Printf(TT_Core, TL_Error, "TaskDispatcher: flush size 0; using 1");
        m_flushSize = 1;
    }
    m_held.Reserve(m_flushSize);
    m_runCountSets = m_pool ? m_pool->ShardCount() : 1;
    void* sets = Memory::Alloc(m_runCountSets * sizeof(RunCounts), alignof(RunCounts), kMEMTAG_Thread);
    if (!sets)
        Trace::FatalError(__FILE__, __LINE__, "TaskDispatcher: out of memory");
    m_runCounts = static_cast<RunCounts*>(sets);
    for (uint32_t i = 0; i < m_runCountSets; ++i)
        new (&m_runCounts[i]) RunCounts;
}

TaskDispatcher::~TaskDispatcher() {
    Wait(false);
    for (ThreadTask* task : m_tasks) {
        if (!task)
            continue;
        task->m_listed = false;
        task->m_dispatcher = nullptr;
    }
    Memory::Free(m_runCounts);
}

TaskDispatcher::RunCounts& TaskDispatcher::CallerCounts(bool* owned) {
    const uint32_t set = m_pool ? m_pool->CallerShard() : 0;
    *owned = set != 0 && set < m_runCountSets;
    return m_runCounts[*owned ? set : 0];
}

uint64_t TaskDispatcher::FinishedCount() const {
    uint64_t finished = 0;
    for (uint32_t i = 0; i < m_runCountSets; ++i)
        finished += m_runCounts[i].finished.load(std::memory_order_seq_cst);
    return finished;
}

bool TaskDispatcher::RunsInline() const { return !m_pool || m_pool->WorkerCount() == 0; }

void TaskDispatcher::AddTasks(uint32_t count, ThreadTask* first, size_t strideBytes) {
    if (count > 1 && strideBytes < sizeof(ThreadTask)) {
        Trace::Printf(TT_Core, TL_Error, "TaskDispatcher::AddTasks: stride %zu is smaller than a task (%zu)",
                      strideBytes, sizeof(ThreadTask));
        return;
    }
    auto* bytes = reinterpret_cast<unsigned char*>(first);
    for (uint32_t i = 0; i < count; ++i) {
        auto* task = reinterpret_cast<ThreadTask*>(bytes + i * strideBytes);
        if (!Record(task))
            continue;
        _AddDependents(task);
        if (task->m_prerequisites.load(std::memory_order_acquire) == 0)
            Hold(task);
    }
}

bool TaskDispatcher::Record(ThreadTask* task) {
    if (!task) {
        Trace::Printf(TT_Core, TL_Error, "TaskDispatcher: null task added");
        return false;
    }
    if (task->IsInFlight()) {
        // Already recorded here (as a dependant, or twice in one call): fine.
        if (task->m_dispatcher != this)
            Trace::Printf(TT_Core, TL_Error, "TaskDispatcher: task is in flight in another dispatcher; refused");
        return false;
    }
    if (task->m_listed && task->m_dispatcher != this) {
        Trace::Printf(TT_Core, TL_Error, "TaskDispatcher: task still awaits collection elsewhere; refused");
        return false;
    }
    // A task run again before a collecting wait keeps its one entry: one
    // completion per collection, for its latest run.
    if (!task->m_listed) {
        if (m_tasks.PushBack(task) < 0)
            return false;
        task->m_listed = true;
    }
    task->m_dispatcher = this;
    task->m_counted = true;
    task->SetTaskType(m_taskType);
    task->SetPriority(m_priority);
    task->m_state.store(ThreadTask::kInFlight, std::memory_order_relaxed);
    ++m_recorded;
    return true;
}

void TaskDispatcher::_AddDependents(ThreadTask* task) {
    if (!task || task->m_dependants.IsEmpty())
        return;
    // Depth-first over the links without recursing once per link.
    ThreadTask* buffer[16];
    Array<ThreadTask*> work(buffer, 16, kMEMTAG_Thread);
    work.PushBack(task);
    while (!work.IsEmpty()) {
        ThreadTask* current = work.Back();
        work.RemoveAtSwap(work.Count() - 1);
        for (ThreadTask* dependant : current->m_dependants) {
            if (dependant->IsInFlight() && dependant->m_dispatcher != this) {
                Trace::Printf(TT_Core, TL_Error,
                              "TaskDispatcher: a dependant is in flight in another dispatcher; "
                              "it will not run");
                continue;
            }
            if (Record(dependant))
                work.PushBack(dependant);
        }
    }
}

void TaskDispatcher::Hold(ThreadTask* task) {
    if (RunsInline()) {
        // Runs on this thread only: now, or after the inline task this
        // thread is running (QueueInline).
        --m_recorded;
        task->m_counted = false;
        ++m_inlineRunning;
        QueueInline(task);
        return;
    }
    ++m_submitted;
    if (m_held.PushBack(task) < 0) {
        m_pool->SubmitOne(task);
        return;
    }
    if (m_held.Count() >= m_flushSize)
        Flush();
}

void TaskDispatcher::Flush() {
    // Only a dispatcher with a pool holds tasks back.
    const uint32_t count = m_held.Count();
    if (count == 0)
        return;
    m_pool->Submit(count, m_held.Data());
    m_held.ClearKeepStorage();
}

void TaskDispatcher::SubmitReady(ThreadTask* task) {
    bool owned = false;
    RunCounts& counts = CallerCounts(&owned);
    ThreadPool::CountOne(counts.readied, owned);
    if (RunsInline()) {
        QueueInline(task);
    } else {
        m_pool->SubmitOne(task);
    }
}

void TaskDispatcher::Finished(ThreadTask* task) {
    for (ThreadTask* dependant : task->m_dependants) {
        // A dependant that was dropped (see AbandonBlocked) is out of flight;
        // one recorded in another dispatcher is refused (_AddDependents) and
        // left for that dispatcher's Wait to report.
        if (dependant->m_dispatcher == this && dependant->IsInFlight() &&
            dependant->m_prerequisites.fetch_sub(1, std::memory_order_acq_rel) == 1)
            SubmitReady(dependant);
    }
    task->m_dependants.ClearKeepStorage();
    // Read before the task is marked done: from then on its owner may record
    // it again, which rewrites the flag.
    const bool counted = task->m_counted;
    task->m_state.store(ThreadTask::kDone, std::memory_order_release);
    if (!counted) {
        --m_inlineRunning;
        return;
    }
    // The last touch: a waiter may free the task and this dispatcher after it.
    bool owned = false;
    RunCounts& counts = CallerCounts(&owned);
    ThreadPool::CountOne(counts.finished, owned);
}

bool TaskDispatcher::Busy(const void* context) {
    // Called on the waiting (owner) thread, which may have added tasks from
    // a task it helped to run.
    auto* self = static_cast<TaskDispatcher*>(const_cast<void*>(context));
    self->Flush();
    // Finished first, readied after: see m_recorded.
    const uint64_t finished = self->FinishedCount();
    if (self->m_recorded - finished + self->m_inlineRunning == 0)
        return false;
    uint64_t readied = 0;
    for (uint32_t i = 0; i < self->m_runCountSets; ++i)
        readied += self->m_runCounts[i].readied.load(std::memory_order_seq_cst);
    // Nothing of ours queued or running and nothing at all pending in the
    // pool: what is left waits on prerequisites that will never run.
    return self->m_submitted + readied != finished || self->m_pool->PendingCount() != 0;
}

void TaskDispatcher::Wait(bool collect) {
    Flush();
    if (Outstanding() != 0) {
        if (RunsInline()) {
            DrainInline();
        } else {
            m_pool->HelpWhile(m_priority, &Busy, this);
        }
        if (Outstanding() != 0)
            AbandonBlocked();
    }
    if (collect)
        Collect();
}

void TaskDispatcher::AbandonBlocked() {
    uint32_t dropped = 0;
    for (ThreadTask* task : m_tasks) {
        if (!task || !task->IsInFlight() || task->PrerequisiteCount() <= 0)
            continue;
        task->m_prerequisites.store(0, std::memory_order_relaxed);
        task->m_dependants.ClearKeepStorage();
        task->m_state.store(ThreadTask::kIdle, std::memory_order_release);
        --m_recorded;
        ++dropped;
    }
    if (dropped) {
        Trace::Printf(TT_Core, TL_Error,
                      "TaskDispatcher: %u tasks waited on prerequisites that never run "
                      "(missing or circular); dropped without running",
                      dropped);
    }
    if (const uint32_t left = PendingCount()) {
        Trace::Printf(TT_Core, TL_Error, "TaskDispatcher: Wait called from one of its own %u running tasks", left);
    }
}

void TaskDispatcher::Collect() {
    // Completions may add tasks again (into a fresh list) or destroy other
    // tasks (Forget clears their entries here).
    Array<ThreadTask*> list(std::move(m_tasks));
    m_collecting = &list;
    for (uint32_t i = 0; i < list.Count(); ++i) {
        ThreadTask* task = list[i];
        if (!task)
            continue;
        task->m_listed = false;
        if (task->m_state.load(std::memory_order_acquire) != ThreadTask::kDone)
            continue;
        task->m_state.store(ThreadTask::kIdle, std::memory_order_relaxed);
        task->Complete(this);
    }
    m_collecting = nullptr;
    if (m_tasks.IsEmpty()) {
        // Keep the storage for the next tick.
        list.ClearKeepStorage();
        m_tasks = std::move(list);
    }
}

void TaskDispatcher::Forget(ThreadTask* task) {
    for (Array<ThreadTask*>* list : {&m_tasks, m_collecting}) {
        if (!list)
            continue;
        for (ThreadTask*& entry : *list)
            if (entry == task)
                entry = nullptr;
    }
}

uint32_t TaskDispatcher::Outstanding() const { return uint32_t(m_recorded - FinishedCount()) + m_inlineRunning; }

uint32_t TaskDispatcher::PendingCount() const { return Outstanding(); }

}  // namespace Yx
