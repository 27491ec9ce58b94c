// The records of the path request manager, shared by its request side
// (path_request_manager.cpp) and its processing side
// (path_request_processing.cpp). Nothing else includes this.
//
// Threading: the queues' structure, their counts and every field but those
// named below are the main thread's. A job reads its requests through the
// raw base pointer captured when it was made (the queue grows only after
// WaitForNavTasks) and writes done, success, path, cost and the held
// search of its own requests, which the main thread reads only after
// WaitForNavTasks; the aborted mark is atomic because the main thread may
// set it while a job runs.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/task_dispatcher.h"
#include "core/thread_pool.h"
#include "core/vec3.h"
#include "navigation/nav_rect.h"
#include "navigation/path_request_manager.h"
#include "navigation/path_result_listener.h"

namespace Yx {

class HLGCostModifier;
class NavGraphCostModifier;
class NavGraphSearch;
class NavigationGraph;

struct HLGRequest {
    PathResultListener* listener;
    int32_t id;
    vec3 start;
    vec3 goal;
    HLGCostModifier* modifier;  // owned
    int32_t userValue;
    int32_t tick;
    bool done;
    bool success;
    bool aborted;
    HLGRoute* segments;  // owned until dispatched
    int32_t cost;
};

struct NavRequest {
    PathResultListener* listener;
    int32_t id;
    uint32_t patchHandle;
    vec3 start;
    vec3 goal;
    int32_t startNode;
    int32_t goalNode;
    NavGraphCostModifier* modifier;  // owned
    int32_t userValue;
    bool costOnly;
    bool done;
    bool success;
    mutable uint8_t aborted;  // through IsAborted / MarkAborted only
    NavPathPoints* path;      // owned until dispatched
    int32_t cost;
    int32_t tick;
    // A full-path search longer than one step, kept between ticks, and the
    // graph it goes back to.
    NavGraphSearch* heldSearch;
    NavigationGraph* heldGraph;

    bool IsAborted() const { return std::atomic_ref<uint8_t>(aborted).load(std::memory_order_acquire) != 0; }
    void MarkAborted() { std::atomic_ref<uint8_t>(aborted).store(1, std::memory_order_release); }
};

// A job of the "Path" pool: up to five requests of one patch, run in index
// order.
class NavGraphTask final : public TaskInstance<NavGraphTask> {
public:
    NavGraphTask() : TaskInstance<NavGraphTask>(this, &Run) {}

    NavigationGraph* graph = nullptr;
    uint32_t patchHandle = 0;
    NavRequest* requests = nullptr;  // the queue's storage
    uint32_t indices[5] = {};
    uint32_t count = 0;

private:
    static void Run(NavGraphTask* task, TaskDispatcher::ThreadTask*);
};

// The pool, its dispatcher and the job array of a prepared level.
struct PathJobs {
    explicit PathJobs(int workers);
    ~PathJobs();

    ThreadPool pool;
    TaskDispatcher dispatcher;
    NavGraphTask tasks[64];
    uint32_t count = 0;
};

struct PathRequestState {
    bool initialized = false;
    bool disabled = false;
    bool navTasksInFlight = false;
    // Whether a non-finite region box was reported since the last
    // ProcessRequests.
    bool regionReported = false;
    int32_t nextRequestId = 0;
    Array<NavRequest> navRequests{kMEMTAG_Navigation};
    Array<HLGRequest> hlgRequests{kMEMTAG_Navigation};
    // The counts from which the queues refuse.
    uint32_t hlgLimit = PathRequestManager::kMaxHLGRequests;
    uint32_t navLimit = PathRequestManager::kMaxNavRequests;
    int32_t activeHLGIndex = -1;
    PathJobs* jobs = nullptr;
    // Patch handle to the index of its newest job; only groups requests,
    // never walked.
    HashTable<uint32_t, int32_t> newestJob{kMEMTAG_Navigation};
    Array<NavRect> regionUpdates{kMEMTAG_Navigation};
};

PathRequestState& PathRequests();

// The Game world's tick, 0 without one.
int32_t PathRequestTick();
// Frees a navigation record's path, modifier and held search.
void FreeNavRecord(NavRequest& request);
// Gives a held search back to its graph.
void ReleaseHeldSearch(NavRequest& request);
// Removes the records keep rejects, keeping the order of the others and the
// active high-level index on its request; the removed records' lists and
// modifiers are freed (modifiers last, when the queue is consistent).
void RemoveNavRecords(bool (*remove)(const NavRequest&, uint32_t index, uint32_t limit), uint32_t limit);
void RemoveHLGRecords(bool (*remove)(const HLGRequest&, uint32_t index, uint32_t limit), uint32_t limit);
// Runs one navigation request on the calling thread.
void RunNavRequest(NavRequest& request, NavigationGraph* graph);

}  // namespace Yx
