// PathRequestManager: the one process-wide service through which every path
// is asked for, made for a level (PrepareLevel) and taken down with it
// (ReleaseLevel). It keeps two queues in request order, runs them a bounded
// amount per Game tick and hands each result to its listener on the main
// thread, in request order, so that every peer sees the same results in
// the same tick.
//
// - A high-level request asks for a route over the high-level graph; the
//   one global HLGSearch runs it on the main thread under an expansion
//   budget per tick (512; more from 129 requests waiting, unlimited from
//   193), after its cost modifier has measured the end costs.
// - A navigation request asks for a path, or only its cost, between two
//   nodes of one patch's graph. Requests go in jobs of up to five per patch
//   (at most 64 jobs, 16 requests per tick, more when many wait) to the
//   "Path" pool of two workers; results are read one tick later.
//
// The Game world's end of tick calls DispatchNavResults (waits for the jobs
// and hands their results over), ProcessRequests (applies the queued
// obstruction changes and region updates, runs the high-level searches and
// starts the jobs), then DispatchHLGResults (InstallNavigationHooks).
//
// Lock-step: ids, budgets, job forming, the order of results and the tick
// in which each is delivered depend only on the queues' contents, never on
// thread timing: jobs are formed in queue order, a job runs its requests in
// index order, results are read only after WaitForNavTasks and dispatch
// walks from the front. "bDisablePathFinding" is a local setting, so the
// level passes PrepareLevel false in a multiplayer game.
//
// Deliberate differences from the original service:
// - The queues start with the reserved 256 (high-level) and 128
//   (navigation) records and grow, never shrinking, when full, so that a
//   thousand units asking at once are served rather than refused (a refused
//   unit asks again every tick, which costs more than it saves). A
//   navigation queue that grows while jobs read it waits for them first
//   (growing moves the records); what is found and when it is delivered do
//   not change. Only a queue at its hard limit (kMaxHLGRequests,
//   kMaxNavRequests) refuses: the call answers -1 and changes nothing; every
//   caller treats -1 as a failure at once. The high-level cost modifier
//   issues its end-cost requests only when all fit.
// - A navigation search not finished within its 10000-expansion step keeps
//   its search object and continues in the next tick's job instead of
//   starting again (which never ended for a search longer than one step).
//   The search belongs to its request: aborting or removing the request
//   gives it back, and any graph change (ReleaseGraphSearches) gives every
//   held search back so that those requests start again.
// - While path finding is disabled requests are recorded as done and
//   failed, and both dispatch operations still hand the failures over in
//   order (AbortPaths works too), so no queue fills and no caller waits for
//   ever; nothing else is processed.
// - ReleaseLevel waits for the jobs before it frees anything.
// - Result lists a listener does not take are freed after the call.
// - Region updates: at most 256 wait; one beyond that grows the last box to
//   cover it. A box with a non-finite value is dropped (one log line per
//   tick).
//
// Ownership: a request record owns its cost modifier (the caller keeps it
// when the request is refused) and its result until dispatched; listeners
// are not owned and must abort their requests before they go. Threading:
// everything on the main thread; jobs on the "Path" workers read their
// requests and write only the results of their own requests.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "navigation/nav_rect.h"

namespace Yx {

class HLGCostModifier;
class NavGraphCostModifier;
class Patch;
class PathResultListener;

class PathRequestManager {
public:
    // The queues' first capacities, and the counts from which they refuse.
    static constexpr uint32_t kReservedHLGRequests = 256;
    static constexpr uint32_t kReservedNavRequests = 128;
    static constexpr uint32_t kMaxHLGRequests = 8192;
    static constexpr uint32_t kMaxNavRequests = 32768;
    static constexpr uint32_t kMaxJobs = 64;
    static constexpr uint32_t kRequestsPerJob = 5;
    static constexpr uint32_t kMaxRegionUpdates = 256;
    // Workers of the "Path" pool unless changed.
    static constexpr int kWorkerCount = 2;
    // Expansions of one navigation search step in a job.
    static constexpr int32_t kNavStepBudget = 10000;

    // ---- The level.
    // Reserves the queues, starts the "Path" pool and makes the path
    // obstruction manager. disablePathFinding: position queries answer as
    // if every point were navigable and no path is searched, until
    // ReleaseLevel. A prepared level is released first.
    static void PrepareLevel(bool disablePathFinding = false);
    // Waits for the jobs, resets the high-level search, applies the pending
    // obstruction changes, frees every request and result (no listener is
    // called), resets the request counter and stops the pool.
    static void ReleaseLevel();
    static bool IsLevelPrepared();
    // The value PrepareLevel was given (false outside a level).
    static bool IsPathFindingDisabled();
    // The configuration's "bDisablePathFinding" (false until set).
    static void SetConfiguredPathFindingDisabled(bool disabled);
    static bool IsPathFindingDisabledByConfiguration();
    // The workers the "Path" pool gets at the next PrepareLevel (0 runs the
    // jobs on the main thread as they are added); answers the previous
    // count. Results never depend on it.
    static int SetWorkerCount(int count);
    // Called on the worker at the start of every job (tests delay jobs with
    // it); null for none. Answers the previous one. Set while no job runs.
    using JobStartHook = void (*)();
    static JobStartHook SetJobStartHook(JobStartHook hook);

    // ---- Requests. Each answers the new request id (from 1), or -1 when
    // the queue is full, the level is not prepared or an argument is
    // missing; then nothing changes and the caller keeps the modifier.
    // A route from start to goal. Resets modifier first.
    static int32_t RequestHighLevelPath(HLGCostModifier* modifier, PathResultListener* listener, const vec3& start,
                                        const vec3& goal);
    // A path in patch's graph between the nodes under start and goal (a
    // request whose node is missing fails at once).
    static int32_t RequestNavigationPath(PathResultListener* listener, Patch* patch, const vec3& start,
                                         const vec3& goal, NavGraphCostModifier* modifier);
    // The cost alone between two nodes of patch's graph; userValue comes
    // back in the result.
    static int32_t CheckNavigationPath(PathResultListener* listener, Patch* patch, int32_t startNode, int32_t goalNode,
                                       const vec3& start, const vec3& goal, NavGraphCostModifier* modifier,
                                       int32_t userValue);
    // Marks every request of listener aborted (its active search reset) and
    // answers how many; aborted requests are never dispatched.
    static int32_t AbortPaths(PathResultListener* listener);
    // Lowers (or raises) the hard limits until ReleaseLevel, which puts back
    // kMaxHLGRequests and kMaxNavRequests (tests fill queues with it).
    static void SetQueueLimits(uint32_t hlgLimit, uint32_t navLimit);
    // Room left in the navigation queue before its hard limit.
    static uint32_t NavQueueRoom();
    // Region updates for the high-level graph, applied by the next
    // ProcessRequests.
    static void QueueRegionUpdates(const NavRect* boxes, uint32_t count);

    // ---- The end of a Game tick, in this order.
    static void DispatchNavResults();
    static void ProcessRequests();
    static void DispatchHLGResults();

    // ---- Graph changes.
    // Returns once no navigation job runs.
    static void WaitForNavTasks();
    // WaitForNavTasks, then every search a request holds goes back to its
    // graph: called before anything changes a graph or the tiles.
    static void ReleaseGraphSearches();
    // The global search was made again: the active request restarts, every
    // high-level request's modifier is reset and finished navigation
    // requests not yet dispatched run again.
    static void OnHighLevelGraphChanged();

    // ---- State, for tests and benchmarks.
    static uint32_t HLGRequestCount();
    static uint32_t NavRequestCount();
    static uint32_t RegionUpdateCount();
    // Jobs made by the last ProcessRequests.
    static uint32_t JobCount();
    // Requests in each job of the last ProcessRequests.
    static uint32_t JobRequestCount(uint32_t job);
    // The id of the high-level request being searched, or -1.
    static int32_t ActiveHLGRequestId();
    // The id of the high-level request at index, or -1.
    static int32_t HLGRequestIdAt(uint32_t index);
    // Navigation requests holding a search between ticks.
    static uint32_t HeldSearchCount();
    static int WorkerCount();
};

}  // namespace Yx
