// Turning finished reads into instances: routing completions to the bound
// threads, the resource thread or the completed list, the waiting rules,
// the per-frame step and the threads' start and stop.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/seam_registry.h"
#include "core/thread.h"
#include "core/trace.h"
#include "resources/files/mem_file.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_io.h"

namespace Yx {

namespace {

// As a maxCount it lets a pass run until it finds nothing more to take, since built never gets
// that far.
constexpr uint32_t kUnlimited = 0xFFFFFFFFu;
constexpr size_t kResourceThreadStack = 512 * 1024;
// The first wait of StopResourceThread only; when it runs out a warning is logged and the wait
// goes on without a limit.
constexpr int32_t kStopWaitMs = 10000;
// Blocking waits wake at least this often to look again, so that a wake-up
// taken by another thread never leaves a waiter asleep for good.
constexpr int32_t kRecheckMs = 20;

RsAppHooks g_app;

bool OnMainThread() { return OsCurrentThreadId() == MainThreadId(); }

}  // namespace

// Replaces the whole set and hands back the old one, so a caller can put it back later. The copy
// takes no lock, so no other thread may be using the hooks during the call. A null hook is
// allowed: the code here tests each one before calling it.
RsAppHooks Rs_InstanceMgr::SetAppHooks(const RsAppHooks& hooks) {
    const RsAppHooks previous = g_app;
    g_app = hooks;
    return previous;
}
YX_SEAM("Rs_InstanceMgr::SetAppHooks.pump", "resources", g_app.pump != nullptr);
YX_SEAM("Rs_InstanceMgr::SetAppHooks.quitImmediately", "resources", g_app.quitImmediately != nullptr);
YX_SEAM("Rs_InstanceMgr::SetAppHooks.quitNow", "resources", g_app.quitNow != nullptr);
YX_SEAM("Rs_InstanceMgr::SetAppHooks.quitting", "resources", g_app.quitting != nullptr);
YX_SEAM("Rs_InstanceMgr::SetAppHooks.fade", "resources", g_app.fade != nullptr);
YX_SEAM("Rs_InstanceMgr::SetAppHooks.acquireDevice", "resources", g_app.acquireDevice != nullptr);
YX_SEAM("Rs_InstanceMgr::SetAppHooks.releaseDevice", "resources", g_app.releaseDevice != nullptr);

const RsAppHooks& Rs_InstanceMgr::AppHooks() { return g_app; }

// The caller holds m_completionLock. With priorities 10, 100, 100, 500 listed, a new 100 gets at =
// 1 and ends up before both older ones, so a scan from the back meets it last of the three.
void Rs_InstanceMgr::AddCompleted(IOR_Asset* request) {
    // Kept by priority, the most urgent last and, among equals, the earliest
    // nearest the end: taking the most urgent is a look at the back.
    const uint32_t count = m_completed.Count();
    // Kept as an index, not a pointer, because the PushBack below may move the storage.
    const uint32_t at =
        uint32_t(std::lower_bound(m_completed.begin(), m_completed.end(), request,
                                  [](const IOR_Asset* a, const IOR_Asset* b) { return a->priority < b->priority; }) -
                 m_completed.begin());
    // The push only makes room for one more; its value is overwritten by the shift and the store
    // below.
    if (m_completed.PushBack(request) < 0) {
        Trace::Printf(TT_Resource, TL_Error, "Rs_InstanceMgr: no memory to list the completed read of row %u",
                      request->row);
        return;
    }
    IOR_Asset** data = m_completed.Data();
    // count is still the length before the push. With count 4 and at 1, three pointers move from
    // slots 1-3 to 2-4; the ranges overlap, hence memmove.
    std::memmove(data + at + 1, data + at, (count - at) * sizeof(IOR_Asset*));
    data[at] = request;
}

// Releases one permit per registered waiter, and one even with no waiters, because
// ProcessCompletions looks at the list only after it has taken a permit. A non-blocking call made
// later finds that permit.
void Rs_InstanceMgr::Broadcast() {
    int32_t waiters;
    {
        OsLock hold(m_waiterLock);
        waiters = int32_t(m_waiters.Count());
    }
    m_completionSignal->Release(waiters > 1 ? waiters : 1);
}

// Wakes both kinds of bound thread: one blocked in ServiceThread, which waits on the shared
// signal, and one that sleeps on the semaphore given to BindDescriptorThread.
void Rs_InstanceMgr::SignalBound(const Rs_Descriptor& descriptor) {
    m_boundSignal->Release();
    if (descriptor.boundSemaphore != nullptr)
        static_cast<OsSemaphore*>(descriptor.boundSemaphore)->Release();
}

// Hands a finished read to exactly one list. A bound type comes first, whatever its other flags
// say, since only its thread may build it. In each branch the request is listed before the signal
// is released, so a woken thread can find it.
void Rs_InstanceMgr::OnReadComplete(IOR_Asset* request) {
    const Rs_Descriptor& descriptor = *request->descriptor;
    if (descriptor.Has(kRsFlagBoundThread)) {
        {
            OsLock hold(m_boundLock);
            m_boundCompleted.PushBack(request);
        }
        SignalBound(descriptor);
        return;
    }
    // Requests without buffers are built straight from their file and skip the resource thread, as
    // do those at or above the uncancellable priority, which go to the list that waiting threads
    // serve themselves.
    if (m_resourceThread != nullptr && descriptor.Has(kRsFlagConstructOnResourceThread) &&
        request->priority < kIoUncancellablePriority && request->bufferCount > 0) {
        {
            OsLock hold(m_queueLock);
            m_queue.PushBack(request);
        }
        // Exactly one release per queued entry, and only after the push: ResourceThreadBody takes
        // a wake-up with an empty queue as the order to end.
        m_queueSignal->Release();
        return;
    }
    {
        OsLock hold(m_completionLock);
        AddCompleted(request);
    }
    Broadcast();
}

// Builds the instance if that is still to be done, then deletes the request or passes it on.
// Answers 1 when a build was tried, even a failed one, and 0 when the request came already built
// or was submitted again. The caller must have taken the request off its list and must not touch
// it afterwards.
int Rs_InstanceMgr::FinishRequest(IOR_Asset* request, bool onFinishingThread) {
    int built = 0;
    if (!request->constructed) {
        built = 1;
        const Rs_Descriptor& descriptor = *request->descriptor;
        RsFile* file = request->file;
        // Files count their entries from zero: with a first row of 1200, row 1207 is entry 7.
        const uint32_t entry = request->row - file->FirstRow();
        bool ok;
        if (request->bufferCount > 0) {
            // Buffers a manager filled are owned by their files while the
            // instance is built, so that the instance may keep one (a blob
            // does); what it leaves goes back with the request. Pool buffers
            // are never kept.
            MemFile extra(request->extra.data, size_t(request->extra.size), false, false);
            // Two slots, so a request may carry two buffers at most.
            MemFile* parts[2] = {nullptr, nullptr};
            Array<File*> data;
            for (uint32_t i = 0; i < request->bufferCount; ++i) {
                parts[i] = new MemFile(request->buffers[i].data, size_t(request->buffers[i].size),
                                       request->managerBuffers, false);
                data.PushBack(parts[i]);
            }
            ok = file->Construct(entry, descriptor, &request->hash, &extra, data);
            for (uint32_t i = 0; i < request->bufferCount; ++i) {
                // A null answer means that the instance took the buffer; clearing the pointer
                // keeps it from being returned or freed a second time. Pool buffers skip the call,
                // because their files do not own them.
                if (request->managerBuffers && parts[i]->ReleaseBuffer() == nullptr)
                    request->buffers[i].data = nullptr;  // kept by the instance
                delete parts[i];
            }
            // Closes the gaps left by kept buffers: if the first of two was kept, the second moves
            // to slot 0 and the count becomes 1.
            uint32_t left = 0;
            for (uint32_t i = 0; i < request->bufferCount; ++i)
                if (request->buffers[i].data != nullptr)
                    request->buffers[left++] = request->buffers[i];
            request->bufferCount = left;
            // The manager gets back what it filled, as a possibly empty list. The count then drops
            // to zero so that deleting the request does not free those buffers too.
            if (request->managerBuffers && descriptor.manager != nullptr) {
                Array<RsBuffer> list;
                for (uint32_t i = 0; i < request->bufferCount; ++i)
                    list.PushBack(request->buffers[i]);
                descriptor.manager->BuffersUsed(list);
                request->bufferCount = 0;
            }
            if (!ok)
                FailLoad(request->row);
        } else {
            ok = file->ConstructDirect(entry, descriptor);
            // Asked only when a direct build failed and the read left an error text; a failure
            // without one goes straight to FailLoad.
            if (!ok && !request->error.IsEmpty()) {
                const int answer = Trace::MessageBox(Trace::kBoxError, "Load it anyway? (Continue: yes, Abort: no)",
                                                     "Second chance", 17);
                if (answer == 1) {
                    // Both flags are set before Submit, since an I/O thread may pick the request
                    // up at once. constructed stays false, so the request is built anew when it
                    // comes back through OnReadComplete.
                    request->readDone = false;
                    request->loadAnyway = true;
                    m_io->Submit(request, false, false);
                    return 0;  // still in flight
                }
            }
            if (!ok)
                FailLoad(request->row);
        }
        // Set after a failed build as well, so that a second pass through here only disposes of
        // the request.
        request->constructed = true;
    }
    // A bound thread or the resource thread passes false: the built request goes to the completed
    // list, where ProcessCompletions takes it and deletes it. Once it is listed and the lock is
    // released, another thread may delete it at any moment.
    if (onFinishingThread) {
        delete request;  // frees what buffers remain
    } else {
        {
            OsLock hold(m_completionLock);
            AddCompleted(request);
        }
        Broadcast();
    }
    return built;
}

// Takes requests off the completed list and finishes them, answering how many it built. Requests
// that come already built do not count towards maxCount. With a row it returns once that row is no
// longer in flight, and meanwhile finishes other rows' requests too; row -1 means no particular
// row. Each look at the list costs one permit of the completion signal, and a permit this thread
// cannot use is given back.
uint32_t Rs_InstanceMgr::ProcessCompletions(bool blocking, uint32_t maxCount, int64_t row) {
    const bool mainMode = OnMainThread();
    const OsThreadId self = OsCurrentThreadId();
    bool added = false;
    // Registers the thread so that Broadcast counts it. A nested call on the same thread finds the
    // entry present and leaves added false, so only the call that made the entry removes it.
    if (row >= 0) {
        OsLock hold(m_waiterLock);
        bool present = false;
        for (OsThreadId id : m_waiters)
            present = present || id == self;
        if (!present) {
            m_waiters.PushBack(self);
            added = true;
        }
    }
    // Without I/O threads the reads are served here.
    if (!m_io->ThreadsRunning())
        m_io->ServeAllQueued();
    uint32_t built = 0;
    while (built < maxCount) {
        if (mainMode && g_app.pump != nullptr)
            g_app.pump();
        if (row >= 0 && !InFlight(uint32_t(row)))
            break;
        const bool signalled = m_completionSignal->Wait(blocking ? kRecheckMs : 0);
        IOR_Asset* taken = nullptr;
        if (signalled) {
            if (row >= 0 && !InFlight(uint32_t(row))) {
                m_completionSignal->Release();  // meant for another thread
                break;
            }
            if (row >= 0) {
                // Completions of bound types sit in another list. If this thread is the bound one
                // it must serve them here, or it would wait for work that only it can do.
                const Rs_Descriptor* descriptor = GetRowDescriptor(uint32_t(row));
                if (descriptor != nullptr && descriptor->Has(kRsFlagBoundThread) && descriptor->IsBoundThread() &&
                    ServiceThread(descriptor, 1, 1, false, -1) != 0) {
                    m_completionSignal->Release();
                    continue;
                }
            }
            bool wasEmpty;
            {
                OsLock hold(m_completionLock);
                // Tells a permit with nothing behind it, which is simply used up, from one whose
                // requests this thread may not take, which is released again for a thread that
                // may.
                wasEmpty = m_completed.IsEmpty();
                int32_t best = -1;
                if (row >= 0) {
                    for (uint32_t i = 0; i < m_completed.Count() && best < 0; ++i)
                        best = m_completed[i]->row == uint32_t(row) ? int32_t(i) : -1;
                }
                // Otherwise the most urgent this thread may take.
                for (uint32_t i = m_completed.Count(); best < 0 && i-- > 0;) {
                    // Built requests only need deleting and buffered ones can be built on any
                    // thread; unbuilt ones without buffers are left to the main thread, unless
                    // this thread waits for that very row. With 100 (buffered) and 500 (direct)
                    // listed, a worker takes the 100 and the main thread the 500.
                    const IOR_Asset* candidate = m_completed[i];
                    if (candidate->constructed || candidate->bufferCount > 0 || mainMode)
                        best = int32_t(i);
                }
                if (best >= 0) {
                    taken = m_completed[uint32_t(best)];
                    // RemoveAt keeps the priority order that AddCompleted's binary search relies
                    // on; a swap removal would break it.
                    m_completed.RemoveAt(uint32_t(best));
                }
            }
            if (taken == nullptr && !wasEmpty)
                m_completionSignal->Release();
        }
        if (taken != nullptr) {
            built += uint32_t(FinishRequest(taken, true));
            // The finished row may be the one another waiter wants, so each other registered
            // thread gets a permit to check again: with three waiters including this one, two are
            // released.
            int32_t others = 0;
            {
                OsLock hold(m_waiterLock);
                for (OsThreadId id : m_waiters)
                    others += id != self ? 1 : 0;
            }
            if (others > 0)
                m_completionSignal->Release(others);
            continue;
        }
        if (!blocking)
            break;
        // A blocking pass that took nothing either serves the reads itself or, off the main
        // thread, gives way briefly; otherwise it could take back at once the permit it has just
        // released.
        if (!m_io->ThreadsRunning())
            m_io->ServeAllQueued();
        else if (!mainMode)
            OsSleep(Switch("UseIntermediateData") ? 1 : 0);
    }
    if (added) {
        OsLock hold(m_waiterLock);
        for (uint32_t i = 0; i < m_waiters.Count(); ++i) {
            if (m_waiters[i] == self) {
                m_waiters.RemoveAtSwap(i);
                break;
            }
        }
    }
    return built;
}

// Returns once the row is no longer in flight, whether its load succeeded or not. A type's manager
// that wants read events is told of the wait first.
void Rs_InstanceMgr::WaitForRow(const Rs_Descriptor& descriptor, uint32_t row) {
    if (descriptor.Has(kRsFlagReadEvents) && descriptor.manager != nullptr)
        descriptor.manager->OnWait(RsRefFromRow(row), descriptor);
    // On the bound thread the wait has to do the building itself. Each ServiceThread call may time
    // out with nothing done, hence the loop.
    if (descriptor.Has(kRsFlagBoundThread) && descriptor.IsBoundThread()) {
        while (InFlight(row)) {
            if (!m_io->ThreadsRunning())
                m_io->ServeAllQueued();
            ServiceThread(nullptr, 1, 0, true, row);
        }
        return;
    }
    do {
        ProcessCompletions(true, kUnlimited, row);
    } while (InFlight(row));
}

// With all, waits until nothing is in flight; without it, until only background loads remain: with
// 5 in flight and 3 of them background, it ends when the other 2 are done. Answers how many
// requests were built here.
uint32_t Rs_InstanceMgr::WaitForAllLoads(bool all) {
    // Raised for the length of the wait. Leave the loop by break, not return, so that the matching
    // decrement runs.
    m_waitDepth.fetch_add(1);
    uint32_t built = 0;
    for (;;) {
        built += ProcessCompletions(false, kUnlimited, -1);
        // Reads and completions of types bound to this thread wait for it:
        // no other thread may serve them, so a wait that skipped them would
        // never end (a headless game binds its textures to the main thread).
        built += ServiceThread(nullptr, kUnlimited, 0, false, -1);
        {
            // Both counters are read under one lock, so the comparison sees a matching pair.
            OsLock hold(m_rowLock);
            if (m_loadsInFlight == (all ? 0 : m_backgroundLoadsInFlight))
                break;
        }
        if (g_app.quitImmediately != nullptr && g_app.quitImmediately() && g_app.quitNow != nullptr)
            g_app.quitNow();
        // Up to 5 ms, but woken by the next completion (the wake-up is left
        // for the next round to take).
        if (m_io->ThreadsRunning() && m_completionSignal->Wait(5))
            m_completionSignal->Release();
        // The pump and the quitting check belong to the main thread. When the game is quitting the
        // wait ends early, so loads may still be in flight on return.
        if (OnMainThread()) {
            if (g_app.pump != nullptr)
                g_app.pump();
            if (g_app.quitting != nullptr && g_app.quitting())
                break;
        }
    }
    m_waitDepth.fetch_sub(1);
    return built;
}

// Runs deferred unloads, then builds completions of bound types. A null descriptor means every
// type bound to the calling thread; a given one is matched without a thread check, so the caller
// must be on the right thread. Blocking waits one recheck interval at a time and returns when one
// passes without a signal.
uint32_t Rs_InstanceMgr::ServiceThread(const Rs_Descriptor* descriptor, uint32_t maxCompletions, uint32_t maxUnloads,
                                       bool blocking, int64_t row) {
    RunDeferredUnloads(descriptor, maxUnloads);
    uint32_t built = 0;
    while (built < maxCompletions) {
        m_io->SubmitBoundReads(descriptor);
        IOR_Asset* taken = nullptr;
        {
            OsLock hold(m_boundLock);
            for (uint32_t i = 0; i < m_boundCompleted.Count(); ++i) {
                IOR_Asset* candidate = m_boundCompleted[i];
                // While waiting for a row, buffered requests of other rows are still built, but
                // direct ones are left: waiting for row 40 takes a buffered row 12 and passes over
                // a direct row 13.
                const bool rowMatches = row < 0 || candidate->bufferCount > 0 || candidate->row == uint32_t(row);
                const bool ownerMatches = descriptor != nullptr ? candidate->descriptor == descriptor
                                                                : candidate->descriptor->IsBoundThread();
                if (rowMatches && ownerMatches) {
                    taken = candidate;
                    // This list has no order to keep: the first match is taken, whatever its
                    // priority.
                    m_boundCompleted.RemoveAtSwap(i);
                    break;
                }
            }
        }
        if (taken != nullptr) {
            built += uint32_t(FinishRequest(taken, false));
            continue;
        }
        if (!blocking || !m_boundSignal->Wait(kRecheckMs))
            break;
    }
    return built;
}

// An id of -1 stands for no thread. The old binding has to be looked at before it is overwritten,
// as it decides whether waiters are woken below.
void Rs_InstanceMgr::BindDescriptorThread(Rs_Descriptor& descriptor, int32_t threadId, int32_t second,
                                          OsSemaphore* semaphore) {
    const bool wasBound = descriptor.boundThread[0] != -1 || descriptor.boundThread[1] != -1;
    descriptor.boundThread[0] = threadId;
    descriptor.boundThread[1] = second;
    descriptor.boundSemaphore = semaphore;
    // Requests that finished before this call never signalled the new semaphore, so it gets one
    // permit for each of them now.
    if (semaphore != nullptr) {
        int32_t waiting = 0;
        {
            OsLock hold(m_boundLock);
            for (IOR_Asset* request : m_boundCompleted)
                waiting += request->descriptor == &descriptor ? 1 : 0;
        }
        if (waiting > 0)
            semaphore->Release(waiting);
    }
    // Threads already waiting may have become, or ceased to be, the bound thread; waking them
    // makes ProcessCompletions test the binding again.
    if (wasBound) {
        int32_t waiters;
        {
            OsLock hold(m_waiterLock);
            waiters = int32_t(m_waiters.Count());
        }
        if (waiters > 0)
            m_completionSignal->Release(waiters);
    }
}

// Handles queued requests in order of arrival until it meets the null entry that
// StopResourceThread adds. Both hooks run on this thread, around the loop.
int32_t Rs_InstanceMgr::ResourceThreadBody() {
    if (m_threadStart != nullptr)
        m_threadStart();
    int32_t handled = 0;
    for (;;) {
        m_queueSignal->Wait();
        IOR_Asset* request = nullptr;
        {
            OsLock hold(m_queueLock);
            // Entries are taken by moving the head rather than shifting the array. After the third
            // of three entries the head equals the count, and both start again from zero.
            if (m_queueHead < m_queue.Count())
                request = m_queue[m_queueHead++];
            if (m_queueHead == m_queue.Count()) {
                m_queue.Clear();
                m_queueHead = 0;
            }
        }
        if (request == nullptr)
            break;
        FinishRequest(request, false);
        ++handled;
    }
    if (m_threadEnd != nullptr)
        m_threadEnd();
    return handled;
}

// Answers true without change when the thread already runs; the hooks passed then are ignored.
bool Rs_InstanceMgr::StartResourceThread(RsThreadHook start, RsThreadHook end) {
    if (m_resourceThread != nullptr)
        return true;
    m_threadStart = start;
    m_threadEnd = end;
    auto* thread = new Thread(this, &Rs_InstanceMgr::ResourceThreadBody, "Resource Thread", kResourceThreadStack);
    if (thread == nullptr || !thread->IsValid()) {
        Trace::Printf(TT_Resource, TL_Error, "Rs_InstanceMgr: the resource thread cannot be started");
        delete thread;
        return false;
    }
    // The hooks and this pointer are set before Resume, because the new thread reads the hooks as
    // soon as it runs.
    m_resourceThread = thread;
    thread->Resume();
    return true;
}

// The null goes to the end of the queue, so requests queued before it are still built. The hooks
// are cleared last, once the thread that calls them has ended.
void Rs_InstanceMgr::StopResourceThread() {
    if (m_resourceThread == nullptr)
        return;
    {
        OsLock hold(m_queueLock);
        m_queue.PushBack(nullptr);
    }
    m_queueSignal->Release();
    // The body uses this manager: never go on while it may still run.
    if (m_resourceThread->WaitForExit(kStopWaitMs) < 0) {
        Trace::Printf(TT_Resource, TL_Warning, "Rs_InstanceMgr: the resource thread is still working; waiting for it");
        m_resourceThread->WaitForExit(-1);
    }
    delete m_resourceThread;
    m_resourceThread = nullptr;
    // Requests queued behind the null were not built; they move to the completed list. They pass
    // through a local array so that the queue lock and the completion lock are not held together.
    Array<IOR_Asset*> left(kMEMTAG_RsrcSystem);
    {
        OsLock hold(m_queueLock);
        for (uint32_t i = m_queueHead; i < m_queue.Count(); ++i)
            if (m_queue[i] != nullptr)
                left.PushBack(m_queue[i]);
        m_queue.Clear();
        m_queueHead = 0;
    }
    {
        OsLock hold(m_completionLock);
        for (IOR_Asset* request : left)
            AddCompleted(request);
    }
    m_threadStart = m_threadEnd = nullptr;
}

// Keeps the cost of a frame small: one build from the completed list, then one bound completion
// and an unload limit of 2. When the screen is fully faded out and the switch is on, a longer
// stall is accepted and all loads but background ones are finished.
void Rs_InstanceMgr::FrameStep() {
    AdvanceFrame();
    ProcessCompletions(false, 1, -1);
    if (g_app.fade != nullptr && g_app.fade() == 1.0f && Switch("loadAllOnFadeOut"))
        WaitForAllLoads(false);
    else
        ServiceThread(nullptr, 1, 2, false, -1);
}

// Includes built requests that only await deletion, but not those in the bound list or the
// resource thread's queue.
uint32_t Rs_InstanceMgr::CompletedCount() {
    OsLock hold(m_completionLock);
    return m_completed.Count();
}

// Later calls do nothing. The resource thread stops first, which moves its leftovers to the
// completed list, then I/O stops; only then are the lists emptied, so reads that finish in between
// are collected too. The requests are deleted outside the locks, and those not yet built are
// dropped without building.
void Rs_InstanceMgr::BeginShutdown() {
    if (m_shutDown)
        return;
    m_shutDown = true;
    m_shuttingDown.store(true, std::memory_order_release);
    StopResourceThread();
    m_io->Stop();
    Array<IOR_Asset*> left(kMEMTAG_RsrcSystem);
    {
        OsLock hold(m_completionLock);
        left = m_completed;
        m_completed.Clear();
    }
    {
        OsLock hold(m_boundLock);
        for (IOR_Asset* request : m_boundCompleted)
            left.PushBack(request);
        m_boundCompleted.Clear();
    }
    for (IOR_Asset* request : left)
        delete request;
}

}  // namespace Yx
