/*
 * Queues high level and navigation path requests for a level and hands finished results to their
 * listeners in queue order. A request gets an id and a record; aborting only marks the record, and
 * the dispatch functions deliver, skip and then compact the queue. Everything lives in the one
 * state behind PathRequests. Navigation jobs read records by position while they run, so code that
 * moves or frees those records must call WaitForNavTasks first. PrepareLevel must come before any
 * request, and ReleaseLevel drops what is left without calling listeners.
 */
#include "navigation/path_request_manager.h"

#include <atomic>
#include <new>

#include "core/seam_registry.h"
#include "core/thread.h"
#include "core/trace.h"
#include "navigation/high_level_graph.h"
#include "navigation/hlg_cost_modifier.h"
#include "navigation/hlg_search.h"
#include "navigation/nav_graph_cost_modifier.h"
#include "navigation/nav_graph_search.h"
#include "navigation/nav_sync_trace.h"
#include "navigation/navigation_graph.h"
#include "navigation/patch.h"
#include "navigation/path_obstruction.h"
#include "navigation/path_request_state.h"
#include "object/entity/entity_world.h"

namespace Yx {

namespace {

// Only stored and reported here; PrepareLevel goes by its own argument and does not read it.
bool g_configuredDisabled = false;
int g_workerCount = PathRequestManager::kWorkerCount;
// Atomic because jobs load it on worker threads while SetJobStartHook may exchange it.
std::atomic<PathRequestManager::JobStartHook> g_jobStartHook{nullptr};

// One batch per job: the flush size 0 of the original hands every job over
// as it is added.
constexpr uint32_t kFlushSize = 1;
constexpr uint8_t kJobPriority = 0;
constexpr uint8_t kJobTaskType = 8;

template <class Record>
void ClearQueue(Array<Record>& queue) {
    // Undoes the setting made by PrepareLevel before the queue is emptied.
    queue.SetKeepCapacity(false);
    queue.Clear();
}

}  // namespace

PathRequestState& PathRequests() {
    // Built on the first call, so it does not depend on the order in which other globals are
    // initialised.
    static PathRequestState state;
    return state;
}

int32_t PathRequestTick() {
    const EntityWorld* game = EntityWorld::Get(WORLD_Game);
    // Without a game world the tick is 0, so requests can still be queued and stamped.
    return game != nullptr ? int32_t(game->ElapsedTicks()) : 0;
}

PathJobs::PathJobs(int workers) : pool("Path", workers), dispatcher(kJobPriority, kJobTaskType, &pool, kFlushSize) {
    // Priority 0 of the original platform is the normal level.
    if (workers > 0 && !pool.Start(kThreadPriorityNormal))
        Trace::Printf(TT_SAI, TL_Error, "PathRequestManager: no \"Path\" workers; jobs run on the main thread");
}

PathJobs::~PathJobs() {
    // Waited for before the pool shuts down, so no job is still outstanding when the workers go.
    dispatcher.Wait(true);
    pool.Shutdown();
}

void NavGraphTask::Run(NavGraphTask* task, TaskDispatcher::ThreadTask*) {
    // Called once per task, before its first request. The acquire load pairs with the exchange in
    // SetJobStartHook, so what was written before the hook was set is visible here.
    if (const PathRequestManager::JobStartHook hook = g_jobStartHook.load(std::memory_order_acquire))
        hook();
    // The indices are positions in the queue's storage. Compacting or growing the queue during
    // this loop would make them name other records or freed memory.
    for (uint32_t k = 0; k < task->count; ++k)
        RunNavRequest(task->requests[task->indices[k]], task->graph);
}

// ---- Records.

void ReleaseHeldSearch(NavRequest& request) {
    // A search goes back to the graph it came from. Both pointers are cleared in any case, so a
    // second call does nothing.
    if (request.heldSearch != nullptr && request.heldGraph != nullptr)
        request.heldGraph->ReleaseSearch(request.heldSearch);
    request.heldSearch = nullptr;
    request.heldGraph = nullptr;
}

// The record owns its path, held search and modifier. Each pointer is cleared after release, so
// freeing the same record again is harmless.
void FreeNavRecord(NavRequest& request) {
    FreeNavPathPoints(request.path);
    request.path = nullptr;
    ReleaseHeldSearch(request);
    delete request.modifier;
    request.modifier = nullptr;
}

// Compacts in place and keeps the order. With five records of which 0, 1 and 3 go, record 2 moves
// to slot 0, record 4 to slot 1, and the queue shrinks to 2. The test receives the index from
// before the compaction.
void RemoveNavRecords(bool (*remove)(const NavRequest&, uint32_t, uint32_t), uint32_t limit) {
    Array<NavRequest>& queue = PathRequests().navRequests;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < queue.Count(); ++i) {
        NavRequest& request = queue[i];
        if (remove(request, i, limit)) {
            FreeNavRecord(request);
            continue;
        }
        if (kept != i)
            queue[kept] = request;
        ++kept;
    }
    queue.Resize(kept);
}

// Compacts like RemoveNavRecords, but also keeps activeHLGIndex on the request being searched and
// puts off deleting modifiers until the queue is consistent again.
void RemoveHLGRecords(bool (*remove)(const HLGRequest&, uint32_t, uint32_t), uint32_t limit) {
    PathRequestState& s = PathRequests();
    Array<HLGRequest>& queue = s.hlgRequests;
    Array<HLGCostModifier*> modifiers(kMEMTAG_Navigation);
    uint32_t kept = 0;
    // Stays -1 unless the searched request is among those kept.
    int32_t active = -1;
    for (uint32_t i = 0; i < queue.Count(); ++i) {
        HLGRequest& request = queue[i];
        if (remove(request, i, limit)) {
            FreeHLGRoute(request.segments);
            request.segments = nullptr;
            if (request.modifier != nullptr)
                modifiers.PushBack(request.modifier);
            continue;
        }
        // The index follows the record to its new slot: if 2 was active and records 0 and 1 go, it
        // becomes 0.
        if (int32_t(i) == s.activeHLGIndex)
            active = int32_t(kept);
        if (kept != i)
            queue[kept] = request;
        ++kept;
    }
    queue.Resize(kept);
    if (s.activeHLGIndex >= 0 && active < 0) {
        // The request being searched went: its search goes with it.
        if (HLGSearch* search = HLGSearch::Global())
            search->Reset();
    }
    // Stored before any modifier is deleted, because AbortPaths uses this index to look into the
    // queue.
    s.activeHLGIndex = active;
    // Last: a modifier's destructor may abort its own requests.
    for (HLGCostModifier* modifier : modifiers)
        delete modifier;
}

// ---- The level.

void PathRequestManager::PrepareLevel(bool disablePathFinding) {
    PathRequestState& s = PathRequests();
    // Preparing twice drops the former level first, including its unanswered requests.
    if (s.initialized)
        ReleaseLevel();
    // Reserved up front because a full navigation queue can only grow after its running jobs have
    // ended.
    s.navRequests.Reserve(kReservedNavRequests);
    s.navRequests.SetKeepCapacity(true);
    s.hlgRequests.Reserve(kReservedHLGRequests);
    s.hlgRequests.SetKeepCapacity(true);
    s.regionUpdates.Reserve(kMaxRegionUpdates);
    s.regionUpdates.SetKeepCapacity(true);
    // May be null when memory runs out; the level still counts as prepared, so users of jobs test
    // the pointer.
    s.jobs = new (std::nothrow) PathJobs(g_workerCount);
    s.initialized = true;
    s.disabled = disablePathFinding;
    s.activeHLGIndex = -1;
    s.regionReported = false;
    // While path finding is disabled nothing would ever apply obstruction
    // changes: no manager, so none pile up.
    if (!disablePathFinding)
        PathObstructionManager::CreateManager();
}

void PathRequestManager::ReleaseLevel() {
    PathRequestState& s = PathRequests();
    if (!s.initialized)
        return;
    // Comes first because it waits for the navigation jobs; the records freed below are what those
    // jobs read.
    ReleaseGraphSearches();
    if (HLGSearch* search = HLGSearch::Global())
        search->Reset();
    s.activeHLGIndex = -1;
    PathObstructionManager::DestroyManager();
    // Set aside instead of deleted in the loop, since a destructor that calls AbortPaths would
    // walk a queue half torn down.
    Array<HLGCostModifier*> modifiers(kMEMTAG_Navigation);
    for (HLGRequest& request : s.hlgRequests) {
        FreeHLGRoute(request.segments);
        if (request.modifier != nullptr)
            modifiers.PushBack(request.modifier);
    }
    for (NavRequest& request : s.navRequests)
        FreeNavRecord(request);
    ClearQueue(s.hlgRequests);
    ClearQueue(s.navRequests);
    ClearQueue(s.regionUpdates);
    s.newestJob.Free();
    // The next level's first request gets id 1 again, so an id means nothing beyond its level.
    s.nextRequestId = 0;
    // Takes back whatever SetQueueLimits changed.
    s.hlgLimit = kMaxHLGRequests;
    s.navLimit = kMaxNavRequests;
    s.initialized = false;
    s.disabled = false;
    delete s.jobs;
    s.jobs = nullptr;
    // Their requests are gone: aborting finds nothing.
    for (HLGCostModifier* modifier : modifiers)
        delete modifier;
}

bool PathRequestManager::IsLevelPrepared() { return PathRequests().initialized; }

bool PathRequestManager::IsPathFindingDisabled() { return PathRequests().disabled; }

void PathRequestManager::SetConfiguredPathFindingDisabled(bool disabled) { g_configuredDisabled = disabled; }

bool PathRequestManager::IsPathFindingDisabledByConfiguration() { return g_configuredDisabled; }

// Takes effect at the next PrepareLevel; a running pool keeps its size. Negative counts become 0,
// and the former value is returned so that a caller can restore it.
int PathRequestManager::SetWorkerCount(int count) {
    const int previous = g_workerCount;
    g_workerCount = count > 0 ? count : 0;
    return previous;
}

PathRequestManager::JobStartHook PathRequestManager::SetJobStartHook(JobStartHook hook) {
    return g_jobStartHook.exchange(hook, std::memory_order_acq_rel);
}
YX_OPTIONAL_SEAM("PathRequestManager::SetJobStartHook", "navigation", g_jobStartHook.load() != nullptr);

// ---- Requests.

int32_t PathRequestManager::RequestHighLevelPath(HLGCostModifier* modifier, PathResultListener* listener,
                                                 const vec3& start, const vec3& goal) {
    PathRequestState& s = PathRequests();
    // A refused request stores nothing, so the modifier stays with the caller. A full queue grows
    // by one slot without waiting for jobs, which read only the navigation queue.
    if (!s.initialized || modifier == nullptr || listener == nullptr || s.hlgRequests.Count() >= s.hlgLimit ||
        (s.hlgRequests.Count() == s.hlgRequests.Capacity() &&
         !s.hlgRequests.SetCapacity(s.hlgRequests.Count() + 1, false)))
        return -1;
    modifier->Reset();
    // Incremented before use, so the first id is 1 and stays apart from the -1 of a refusal. Both
    // kinds of request share the counter.
    const int32_t id = ++s.nextRequestId;
    HLGRequest request{listener, id, start, goal, modifier, 0, PathRequestTick(), false, false, false, nullptr, -1};
    if (s.disabled) {
        // Queued as already finished without success: the listener hears of the failure from
        // DispatchHLGResults, not from inside this call.
        request.done = true;
        WriteNavTrace("Requesting HLG path while disabled, returning failed result.", {TraceWord(id)});
    } else {
        WriteNavTrace("Requesting new high level path", {TraceWord(id)});
    }
    s.hlgRequests.PushBack(request);
    return id;
}

namespace {

// Appends a navigation record; the id, or -1 when it cannot be queued.
int32_t QueueNavRequest(NavRequest request) {
    PathRequestState& s = PathRequests();
    // Callers have passed RefusesNavRequest, which made room, so the append below does not move
    // records that jobs are reading.
    request.id = ++s.nextRequestId;
    request.tick = PathRequestTick();
    s.navRequests.PushBack(request);
    return request.id;
}

// Id and tick are left at 0 for QueueNavRequest to fill, and both nodes at -1 for not found. The
// patch is kept as a handle so that dispatch can tell when it has gone.
NavRequest NewNavRecord(PathResultListener* listener, Patch& patch, const vec3& start, const vec3& goal,
                        NavGraphCostModifier* modifier, bool costOnly, int32_t userValue) {
    return NavRequest{listener, 0,         patch.GetHandle(), start,  goal,  -1, -1,
                      modifier, userValue, costOnly,          false,  false, 0,  nullptr,
                      -1,       0,         nullptr,           nullptr};
}

// Room for one more navigation record; growing moves the records, which
// running jobs read, so they are waited for first.
bool MakeNavRoom() {
    PathRequestState& s = PathRequests();
    // The usual case costs no wait; only a full queue has to stop for the jobs.
    if (s.navRequests.Count() < s.navRequests.Capacity())
        return true;
    PathRequestManager::WaitForNavTasks();
    return s.navRequests.SetCapacity(s.navRequests.Count() + 1, false);
}

bool RefusesNavRequest(PathResultListener* listener, const Patch* patch) {
    const PathRequestState& s = PathRequests();
    // The order matters: MakeNavRoom may wait and allocate, so it runs last, once nothing else
    // refuses the request.
    return !s.initialized || listener == nullptr || patch == nullptr || patch->GetGraph() == nullptr ||
           s.navRequests.Count() >= s.navLimit || !MakeNavRoom();
}

}  // namespace

int32_t PathRequestManager::RequestNavigationPath(PathResultListener* listener, Patch* patch, const vec3& start,
                                                  const vec3& goal, NavGraphCostModifier* modifier) {
    if (RefusesNavRequest(listener, patch))
        return -1;
    PathRequestState& s = PathRequests();
    NavRequest request = NewNavRecord(listener, *patch, start, goal, modifier, false, 0);
    if (s.disabled) {
        request.done = true;
        const int32_t id = QueueNavRequest(request);
        WriteNavTrace("Requesting NAV path while disabled, returning failed result.", {TraceWord(id)});
        return id;
    }
    // The nodes are looked up now, on the caller's thread, so the job starts from indices.
    const NavigationGraph& graph = *patch->GetGraph();
    uint32_t node = 0;
    if (graph.FindNodeAtPoint(start, node))
        request.startNode = int32_t(node);
    if (graph.FindNodeAtPoint(goal, node))
        request.goalNode = int32_t(node);
    // A start on node 7 with a goal on no node leaves 7 and -1. The request is queued as finished,
    // so the caller still gets an id and the failure arrives through DispatchNavResults.
    if (request.startNode < 0 || request.goalNode < 0) {
        request.done = true;
        WriteNavTrace("Couldn't find start or goal nodes", {TraceWord(request.startNode), TraceWord(request.goalNode)});
        return QueueNavRequest(request);
    }
    const int32_t id = QueueNavRequest(request);
    WriteNavTrace("RequestNavigationPath Requesting new NavigationPath", {TraceWord(id)});
    return id;
}

int32_t PathRequestManager::CheckNavigationPath(PathResultListener* listener, Patch* patch, int32_t startNode,
                                                int32_t goalNode, const vec3& start, const vec3& goal,
                                                NavGraphCostModifier* modifier, int32_t userValue) {
    if (RefusesNavRequest(listener, patch))
        return -1;
    // Unlike RequestNavigationPath, this asks for the cost only and takes the node indices from
    // the caller as they are. The user value comes back unchanged in the result.
    NavRequest request = NewNavRecord(listener, *patch, start, goal, modifier, true, userValue);
    request.startNode = startNode;
    request.goalNode = goalNode;
    request.done = PathRequests().disabled;
    const int32_t id = QueueNavRequest(request);
    WriteNavTrace(request.done ? "Requesting NAV path while disabled, returning failed result."
                               : "CheckNavigationPath Requesting new NavigationPath",
                  {TraceWord(id)});
    return id;
}

// Records are marked, never removed, so this may run inside a listener's callback or a modifier's
// reset without shifting the queue under a walk. The dispatch functions drop the marked ones
// later.
int32_t PathRequestManager::AbortPaths(PathResultListener* listener) {
    PathRequestState& s = PathRequests();
    if (!s.initialized || listener == nullptr)
        return 0;
    // The shared search is stopped at once, or it would go on working for a request nobody wants.
    // The request itself is marked and counted in the loop below.
    if (s.activeHLGIndex >= 0 && s.hlgRequests[uint32_t(s.activeHLGIndex)].listener == listener) {
        WriteNavTrace("Aborting active HLG request", {TraceWord(s.hlgRequests[uint32_t(s.activeHLGIndex)].id)});
        if (HLGSearch* search = HLGSearch::Global())
            search->Reset();
        s.activeHLGIndex = -1;
    }
    WriteNavTrace("Aborting paths", {TraceWord(s.nextRequestId), s.hlgRequests.Count(), s.navRequests.Count()});
    int32_t count = 0;
    for (HLGRequest& request : s.hlgRequests) {
        // Requests marked earlier are not counted again: of three requests with one already
        // aborted, the answer is 2.
        if (request.listener != listener || request.aborted)
            continue;
        WriteNavTrace("Aborting pending HLG request", {TraceWord(request.id)});
        request.aborted = true;
        ++count;
    }
    for (NavRequest& request : s.navRequests) {
        if (request.listener != listener || request.IsAborted())
            continue;
        WriteNavTrace("Aborting pending nav request", {TraceWord(request.id)});
        request.MarkAborted();
        ++count;
    }
    return count;
}

void PathRequestManager::SetQueueLimits(uint32_t hlgLimit, uint32_t navLimit) {
    PathRequestState& s = PathRequests();
    // A lowered limit removes nothing; it only refuses new requests until the queue has drained
    // below it.
    s.hlgLimit = hlgLimit;
    s.navLimit = navLimit;
}

uint32_t PathRequestManager::NavQueueRoom() {
    const PathRequestState& s = PathRequests();
    // Compared before subtracting because the counts are unsigned: 5 queued with a limit of 3 must
    // give 0, not a wrapped huge number.
    return s.initialized && s.navRequests.Count() < s.navLimit ? s.navLimit - s.navRequests.Count() : 0;
}

// ---- Dispatch.

void PathRequestManager::DispatchNavResults() {
    PathRequestState& s = PathRequests();
    if (!s.initialized)
        return;
    // Jobs write the results into the records, so none may run while they are read, delivered and
    // compacted.
    WaitForNavTasks();
    WriteNavTrace("Dispatching Nav Results", {TraceWord(s.nextRequestId), s.navRequests.Count()});
    // Requests made by listeners during the walk wait for the next tick.
    const uint32_t walked = s.navRequests.Count();
    uint32_t handled = 0;
    for (; handled < walked; ++handled) {
        NavRequest& request = s.navRequests[handled];
        // A vanished patch turns the request into a finished failure, even if it was never
        // searched, so it cannot hold up those behind it.
        if (HighLevelGraph::ResolvePatch(request.patchHandle) == nullptr) {
            FreeNavPathPoints(request.path);
            request.path = nullptr;
            ReleaseHeldSearch(request);
            request.done = true;
            request.success = false;
        }
        if (request.IsAborted()) {
            WriteNavTrace("Skipping aborted nav request:", {TraceWord(request.id)});
            FreeNavPathPoints(request.path);
            request.path = nullptr;
            continue;
        }
        // The first unfinished request ends the walk, which keeps results in the order of the
        // requests. With finished, finished, waiting, finished, two are delivered and the fourth
        // stays for a later call.
        if (!request.done)
            break;
        WriteNavTrace("Dispatching nav request:", {TraceWord(request.id)});
        const NavResult result{request.listener, request.id,        request.path,
                               request.cost,     request.userValue, request.success};
        // The path leaves the record before the callback, so nothing reached from the listener can
        // free it a second time.
        request.path = nullptr;
        request.listener->OnNavResult(result);
        // Goes through the local copy because the callback may have grown the queue and left the
        // reference dangling. The path ends here, so a listener must copy what it wants to keep.
        FreeNavPathPoints(result.path);
        // The listener may have queued requests: the record is found again.
    }
    WriteNavTrace("Done dispatching Nav Results", {handled});
    // Removes the walked records and any aborted one behind them. Requests added by listeners sit
    // at or beyond the walked count, so they stay unless aborted.
    RemoveNavRecords([](const NavRequest& r, uint32_t i, uint32_t limit) { return i < limit || r.IsAborted(); },
                     handled);
}

void PathRequestManager::DispatchHLGResults() {
    PathRequestState& s = PathRequests();
    if (!s.initialized)
        return;
    // Taken before any callback, so requests added by listeners are not visited in this call.
    // There is no wait for jobs, as those work only on navigation requests.
    const uint32_t walked = s.hlgRequests.Count();
    uint32_t handled = 0;
    for (; handled < walked; ++handled) {
        HLGRequest& request = s.hlgRequests[handled];
        if (request.aborted) {
            WriteNavTrace("Skipping aborted HLG request:", {TraceWord(request.id)});
            FreeHLGRoute(request.segments);
            request.segments = nullptr;
            continue;
        }
        // Results keep their order here too: finished requests behind an unfinished one wait.
        if (!request.done)
            break;
        WriteNavTrace("Dispatching HLG request:", {TraceWord(request.id)});
        const HLGResult result{request.listener, request.id, request.segments, request.cost, 0, request.success};
        // As with navigation paths, the route belongs to the local result during the callback and
        // is freed right after it.
        request.segments = nullptr;
        request.listener->OnHLGResult(result);
        FreeHLGRoute(result.segments);
    }
    RemoveHLGRecords([](const HLGRequest& r, uint32_t i, uint32_t limit) { return i < limit || r.aborted; }, handled);
}

// ---- Graph changes.

void PathRequestManager::WaitForNavTasks() {
    PathRequestState& s = PathRequests();
    // The flag makes repeated calls cheap: once the jobs were waited for, later calls return at
    // once.
    if (s.jobs != nullptr && s.navTasksInFlight)
        s.jobs->dispatcher.Wait(true);
    s.navTasksInFlight = false;
}

void PathRequestManager::ReleaseGraphSearches() {
    PathRequestState& s = PathRequests();
    if (!s.initialized)
        return;
    // A running job may still be using its search, so the searches can be given back only after
    // the wait.
    WaitForNavTasks();
    for (NavRequest& request : s.navRequests)
        ReleaseHeldSearch(request);
}

void PathRequestManager::OnHighLevelGraphChanged() {
    PathRequestState& s = PathRequests();
    // While disabled, requests are queued as finished failures. The last loop would reopen them,
    // and they would no longer be delivered.
    if (!s.initialized || s.disabled)
        return;
    ReleaseGraphSearches();
    if (s.activeHLGIndex >= 0) {
        WriteNavTrace("HLG updated, resetting active HLG request.");
        if (HLGSearch* search = HLGSearch::Global())
            search->Reset();
        // The request stays in its queue unfinished; only its search is given up.
        s.activeHLGIndex = -1;
    }
    // A modifier's reset aborts its own navigation requests (marks only).
    for (uint32_t i = 0; i < s.hlgRequests.Count(); ++i)
        if (HLGCostModifier* modifier = s.hlgRequests[i].modifier)
            modifier->Reset();
    for (NavRequest& request : s.navRequests) {
        // A finished result not yet delivered belongs to the old graph, so it is discarded and the
        // request becomes unfinished again. Aborted ones are left for dispatch to drop.
        if (!request.done || request.IsAborted())
            continue;
        FreeNavPathPoints(request.path);
        request.path = nullptr;
        request.done = false;
        request.success = false;
        request.cost = -1;
    }
}

// ---- State.

uint32_t PathRequestManager::HLGRequestCount() { return PathRequests().hlgRequests.Count(); }
uint32_t PathRequestManager::NavRequestCount() { return PathRequests().navRequests.Count(); }
uint32_t PathRequestManager::RegionUpdateCount() { return PathRequests().regionUpdates.Count(); }
uint32_t PathRequestManager::JobCount() {
    const PathRequestState& s = PathRequests();
    // The jobs object is missing before a level is prepared, so such queries answer 0 instead of
    // failing.
    return s.jobs != nullptr ? s.jobs->count : 0;
}
uint32_t PathRequestManager::JobRequestCount(uint32_t job) {
    const PathRequestState& s = PathRequests();
    // A job index out of range answers 0 rather than reading past the tasks in use.
    return s.jobs != nullptr && job < s.jobs->count ? s.jobs->tasks[job].count : 0;
}
int32_t PathRequestManager::ActiveHLGRequestId() {
    const PathRequestState& s = PathRequests();
    // -1 stands for no search in progress, which no valid id can equal.
    return s.activeHLGIndex >= 0 ? s.hlgRequests[uint32_t(s.activeHLGIndex)].id : -1;
}
int32_t PathRequestManager::HLGRequestIdAt(uint32_t index) {
    const PathRequestState& s = PathRequests();
    return index < s.hlgRequests.Count() ? s.hlgRequests[index].id : -1;
}
uint32_t PathRequestManager::HeldSearchCount() {
    uint32_t count = 0;
    // Walks the whole queue, finished and aborted records included, since either may still hold a
    // search.
    for (const NavRequest& request : PathRequests().navRequests)
        count += request.heldSearch != nullptr ? 1 : 0;
    return count;
}
int PathRequestManager::WorkerCount() {
    const PathRequestState& s = PathRequests();
    return s.jobs != nullptr ? s.jobs->pool.WorkerCount() : 0;
}

}  // namespace Yx
