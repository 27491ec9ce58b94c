// The per-tick work of the path request manager: obstruction changes and
// region updates first, then the high-level queue under its expansion
// budget on the main thread, then the navigation queue cut into jobs for
// the "Path" pool, and the run of one navigation request on a worker.
#include <cmath>

#include "core/trace.h"
#include "navigation/high_level_graph.h"
#include "navigation/hlg_cost_modifier.h"
#include "navigation/hlg_search.h"
#include "navigation/nav_graph_search.h"
#include "navigation/nav_sync_trace.h"
#include "navigation/navigation_graph.h"
#include "navigation/patch.h"
#include "navigation/path_obstruction.h"
#include "navigation/path_request_manager.h"
#include "navigation/path_request_state.h"

namespace Yx {

namespace {

// High-level expansions per tick, and how the budget grows with the queue.
constexpr int32_t kHLGBudget = 512;
// From 129 waiting requests the budget follows the queue: 129 gives (129 - 96) * 16 = 528
// expansions, just above the fixed 512, and 192 gives 1536. From 193 the limit is dropped.
constexpr uint32_t kHLGBusyFrom = 129;
constexpr uint32_t kHLGUnlimitedFrom = 193;
constexpr int32_t kHLGBusyBase = 96;
constexpr int32_t kHLGBusyStep = 16;
// Navigation requests per tick, and how the budget grows.
constexpr uint32_t kNavBudget = 16;
// 33 waiting requests still give (33 - 32) / 2 + 16 = 16, so the budget rises without a jump and
// reaches 48 at 96. Beyond 96 it is unlimited. A high-level queue of 193 or more also lifts the
// limit, but only once 33 navigation requests wait.
constexpr uint32_t kNavBusyFrom = 33;
constexpr uint32_t kNavBusyBase = 32;
constexpr uint32_t kNavBusyUntil = 96;
// A high-level request is not initialised while more navigation requests
// than this wait.
constexpr uint32_t kInitializeRoom = 64;
constexpr uint32_t kUnlimited = 0xFFFFFFFFu;
// NavGraphSearch::GetState while a search runs.
constexpr int32_t kNavSearching = 1;

// The expansions this tick; 0 for no limit.
int32_t HLGBudget(uint32_t queued) {
    if (queued < kHLGBusyFrom)
        return kHLGBudget;
    if (queued < kHLGUnlimitedFrom)
        return (int32_t(queued) - kHLGBusyBase) * kHLGBusyStep;
    return 0;
}

uint32_t NavBudget(uint32_t queued, uint32_t highLevel) {
    if (queued < kNavBusyFrom)
        return kNavBudget;
    if (queued <= kNavBusyUntil && highLevel < kHLGUnlimitedFrom)
        return (queued - kNavBusyBase) / 2 + kNavBudget;
    return kUnlimited;
}

// Steps the global search of request index under budget (0: unlimited);
// false when it must go on in a later tick (it is then the active one).
bool StepSearch(HLGSearch& search, uint32_t index, int32_t& budget, bool unlimited) {
    // Works on a search that Begin has already set up, either in this tick or in an earlier one.
    // When the search ends, the result is copied into the request and the global search is reset,
    // so that the next request can begin on it.
    PathRequestState& s = PathRequests();
    if (unlimited) {
        int32_t none = 0;
        search.Step(none);
    } else {
        // The budget is passed by reference: what one search leaves over goes to the next request
        // in the queue, and the caller's loop stops when it reaches zero.
        while (search.GetState() == HLGSearch::kSearching && budget > 0)
            search.Step(budget);
    }
    if (search.GetState() == HLGSearch::kSearching) {
        s.activeHLGIndex = int32_t(index);
        return false;
    }
    HLGRequest& request = s.hlgRequests[index];
    request.done = true;
    request.success = search.Found();
    if (request.success) {
        request.cost = search.GetPathCost();
        // The route is read out of the search, so this must come before the Reset below.
        request.segments = search.BuildRoute();
        // A route that cannot be built is no route.
        request.success = request.segments != nullptr;
    }
    search.Reset();
    return true;
}

void FailHLGRequest(HLGRequest& request) {
    // The failed record stays in the queue as done, so its listener hears of it in request order
    // like any other result.
    request.done = true;
    request.success = false;
}

void ProcessHighLevelQueue() {
    // Walks the queue from the front and stops at the first request that has to wait, so that no
    // later request overtakes it. A request usually needs several ticks: its modifier is
    // initialised in one, the end costs arrive through the navigation queue, and only then does
    // its search begin.
    PathRequestState& s = PathRequests();
    RemoveHLGRecords(
        [](const HLGRequest& r, uint32_t, uint32_t) {
            if (r.aborted)
                WriteNavTrace("Removing aborted HLG request:", {TraceWord(r.id)});
            return r.aborted;
        },
        0);
    int32_t budget = HLGBudget(s.hlgRequests.Count());
    const bool unlimited = budget == 0;
    bool initializedThisTick = false;
    HLGSearch* search = HLGSearch::Global();
    for (uint32_t i = 0; i < s.hlgRequests.Count() && (unlimited || budget > 0);) {
        if (s.activeHLGIndex >= 0) {
            const uint32_t active = uint32_t(s.activeHLGIndex);
            // Cleared first because StepSearch sets it again if the search is still unfinished. If
            // there is no global search, the request is left neither active nor done, and a later
            // walk begins it afresh.
            s.activeHLGIndex = -1;
            if (search == nullptr || !StepSearch(*search, active, budget, unlimited))
                break;
            // Goes on behind the resumed request; with request 3 active the walk continues at 4.
            // Those before it were dealt with before its search could begin.
            i = active + 1;
            continue;
        }
        HLGRequest& request = s.hlgRequests[i];
        if (request.aborted || request.done) {
            ++i;
            continue;
        }
        HLGCostModifier& modifier = *request.modifier;
        if (!modifier.IsInitialized()) {
            // Checked anew for each request, since initialising a modifier may itself add
            // navigation requests: 64 waiting still lets one through, 65 stops the walk.
            if (s.navRequests.Count() > kInitializeRoom)
                break;
            WriteNavTrace("Initializing HLG request", {TraceWord(request.id)});
            modifier.Initialize(request.start, request.goal);
            // No room for its end costs: it waits, and so do the later ones.
            if (!modifier.IsInitialized())
                break;
            initializedThisTick = true;
            ++i;
            continue;
        }
        // End costs still under way hold back this request and those behind it. The flag covers an
        // earlier request initialised in this same walk, which this one would otherwise overtake.
        if (modifier.PendingStart() > 0 || modifier.PendingGoal() > 0 || initializedThisTick)
            break;
        if (modifier.IsFailed() || modifier.StartPatch() == nullptr || modifier.GoalPatch() == nullptr) {
            FailHLGRequest(request);
            ++i;
            continue;
        }
        // While the tiles change there is no search: the queue waits.
        if (search == nullptr)
            break;
        WriteNavTrace("Beginning HLG request", {TraceWord(request.id)});
        if (!search->Begin(request.start, request.goal, modifier)) {
            search->Reset();
            FailHLGRequest(request);
            ++i;
            continue;
        }
        if (!StepSearch(*search, i, budget, unlimited))
            break;
        ++i;
    }
}

void ProcessNavigationQueue() {
    // Cuts the front of the queue into jobs, grouped by patch. The walk and the grouping use only
    // the queue's order and contents, which keeps the jobs the same on every peer.
    PathRequestState& s = PathRequests();
    RemoveNavRecords(
        [](const NavRequest& r, uint32_t, uint32_t) {
            if (r.IsAborted())
                WriteNavTrace("Removing aborted NavGraph request:", {TraceWord(r.id)});
            return r.IsAborted();
        },
        0);
    WriteNavTrace("Processing Nav Paths", {TraceWord(s.nextRequestId), s.navRequests.Count()});
    const uint32_t budget = NavBudget(s.navRequests.Count(), s.hlgRequests.Count());
    s.navTasksInFlight = true;
    PathJobs& jobs = *s.jobs;
    jobs.count = 0;
    s.newestJob.Clear();
    // Jobs keep this pointer and indices into it instead of copies, so the records must not move
    // until the jobs have ended.
    NavRequest* base = s.navRequests.Data();
    uint32_t counted = 0;
    for (uint32_t i = 0; i < s.navRequests.Count() && counted < budget; ++i) {
        NavRequest& request = s.navRequests[i];
        Patch* patch = HighLevelGraph::ResolvePatch(request.patchHandle);
        if (patch == nullptr || patch->GetGraph() == nullptr) {
            // With its patch or graph gone no job can continue the request, so a held search is
            // given up before the request is failed. Such requests do not count against the
            // budget.
            ReleaseHeldSearch(request);
            request.done = true;
            request.success = false;
            continue;
        }
        if (request.IsAborted()) {
            WriteNavTrace("Skipping aborted request", {TraceWord(request.id)});
            continue;
        }
        // Counted before the test for done: a finished request not yet handed over uses up budget
        // although it enters no job.
        ++counted;
        if (request.done)
            continue;
        // The map names only the newest job of a patch. Seven requests for one patch put five in
        // job 0 and two in job 1, and the map then points to job 1.
        int32_t* newest = s.newestJob.Find(request.patchHandle);
        NavGraphTask* job = newest != nullptr ? &jobs.tasks[*newest] : nullptr;
        if (job == nullptr || job->count >= PathRequestManager::kRequestsPerJob) {
            // Ends the walk even if a later request would fit a job already open, so requests are
            // not taken out of order. This caps a tick at 64 * 5 = 320 requests, even with an
            // unlimited budget.
            if (jobs.count >= PathRequestManager::kMaxJobs)
                break;
            job = &jobs.tasks[jobs.count];
            job->graph = patch->GetGraph();
            job->patchHandle = request.patchHandle;
            job->requests = base;
            job->count = 0;
            s.newestJob.Set(request.patchHandle, int32_t(jobs.count));
            ++jobs.count;
        }
        job->indices[job->count++] = i;
        WriteNavTrace("Queuing nav request for processing", {TraceWord(request.id)});
    }
    WriteNavTrace("Adding nav tasks", {jobs.count});
    if (jobs.count != 0) {
        jobs.dispatcher.AddTasks(jobs.count, jobs.tasks);
        jobs.dispatcher.Flush();
    }
}

}  // namespace

void PathRequestManager::ProcessRequests() {
    // The order matters: graphs may change only while no job reads them, searches should see the
    // changed graphs, and the high-level queue goes first so that the end-cost requests it issues
    // can enter this tick's jobs.
    PathRequestState& s = PathRequests();
    if (!s.initialized || s.disabled || s.jobs == nullptr)
        return;
    // The jobs of the last tick are collected already; make sure of it.
    WaitForNavTasks();
    if (PathObstructionManager* obstructions = PathObstructionManager::Get())
        obstructions->ApplyChanges();
    if (!s.regionUpdates.IsEmpty()) {
        HighLevelGraph::ApplyRegionUpdates(s.regionUpdates.Count(), s.regionUpdates.Data());
        s.regionUpdates.ClearKeepStorage();
    }
    // Allows one new warning about a dropped box before the next call.
    s.regionReported = false;
    WriteNavTrace("Processing path requests.", {s.hlgRequests.Count(), s.navRequests.Count()});
    ProcessHighLevelQueue();
    ProcessNavigationQueue();
    WriteNavTrace("Done processing path requests.", {s.hlgRequests.Count(), s.navRequests.Count()});
}

void PathRequestManager::QueueRegionUpdates(const NavRect* boxes, uint32_t count) {
    PathRequestState& s = PathRequests();
    if (!s.initialized || s.disabled || boxes == nullptr)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        const NavRect& box = boxes[i];
        // Tested before merging, because the last box only ever grows: an infinite bound taken
        // into it could not be undone by later boxes.
        if (!box.IsFinite()) {
            if (!s.regionReported)
                Trace::Printf(TT_SAI, TL_Warning, "PathRequestManager: a region box that is not finite was dropped");
            s.regionReported = true;
            continue;
        }
        if (s.regionUpdates.Count() < kMaxRegionUpdates) {
            s.regionUpdates.PushBack(box);
            continue;
        }
        // Beyond the limit the last box grows to cover it: nothing is lost.
        NavRect& last = s.regionUpdates.Back();
        // The union may cover ground that neither box touched: 10 to 20 merged with 30 to 35
        // becomes 10 to 35.
        last.minX = box.minX < last.minX ? box.minX : last.minX;
        last.minZ = box.minZ < last.minZ ? box.minZ : last.minZ;
        last.maxX = box.maxX > last.maxX ? box.maxX : last.maxX;
        last.maxZ = box.maxZ > last.maxZ ? box.maxZ : last.maxZ;
    }
}

// ---- On a worker.

void RunNavRequest(NavRequest& request, NavigationGraph* graph) {
    // Runs one request of a job and writes only to that request and its search. It ends either
    // done or holding a search that the next run resumes without another Begin.
    if (request.IsAborted() || request.done || graph == nullptr)
        return;
    NavGraphSearch* search = request.heldSearch;
    if (search == nullptr) {
        search = graph->AcquireSearch();
        if (search == nullptr) {
            request.done = true;
            request.success = false;
            return;
        }
        // A cost query is answered in a single call, outside the step budget, and so never holds a
        // search. Negative nodes are refused before the cast, which would turn -1 into 4294967295.
        if (request.costOnly) {
            int32_t cost = -1;
            request.success =
                request.startNode >= 0 && request.goalNode >= 0 &&
                search->FindPathCost(uint32_t(request.startNode), uint32_t(request.goalNode), request.modifier, cost);
            request.cost = request.success ? cost : -1;
            request.done = true;
            graph->ReleaseSearch(search);
            return;
        }
        search->Begin(uint32_t(request.startNode), uint32_t(request.goalNode), request.start, request.goal,
                      request.modifier);
    }
    int32_t budget = PathRequestManager::kNavStepBudget;
    // Begin may already have settled the search, so the state is tested before stepping. A search
    // needing 25000 expansions takes three runs at 10000 each.
    if (search->GetState() == kNavSearching)
        search->Step(budget);
    if (search->GetState() == kNavSearching) {
        // Longer than one step: it goes on in the next tick's job.
        request.heldSearch = search;
        request.heldGraph = graph;
        return;
    }
    // The request lets go of the search before it returns to the graph, so that it cannot be given
    // back twice.
    request.heldSearch = nullptr;
    request.heldGraph = nullptr;
    request.done = true;
    request.success = search->Found();
    if (request.success) {
        request.path = search->BuildPath();
        // A found path carries the fixed cost 1, not a measured one. It stays 1 even if the path
        // could not be built, so success must be read first.
        request.cost = 1;
        request.success = request.path != nullptr;
    }
    // Comes last because BuildPath still reads from the search.
    graph->ReleaseSearch(search);
}

}  // namespace Yx
