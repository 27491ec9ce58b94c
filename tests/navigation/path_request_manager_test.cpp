/*
 * Drives the path request manager one tick at a time and checks which results reach which
 * listener, in which tick and in which order. Requests go in between ticks; the fixture's EndTick
 * then delivers finished navigation results, processes the queues and delivers high-level results.
 * So a high-level result can arrive in the tick that finished its search, while the result of a
 * navigation job waits for the next tick. The manager's state is static, so a test that makes
 * requests first prepares its level with MakeWorld. Besides the results, the tests read queue and
 * job counts, the global high-level search and the sync trace.
 */
#include "navigation/path_request_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <vector>

#include "navigation/co_obstacle_avoidance.h"
#include "navigation/high_level_graph.h"
#include "navigation/hlg_search.h"
#include "navigation/hlg_tile.h"
#include "navigation/navigation_hooks.h"
#include "navigation/patch.h"
#include "navigation/path_obstruction.h"
#include "path_request_fixtures.h"
#include "support/fixtures/nav_mesh_fixtures.h"

namespace Yx {
namespace {

using test::NavTraceLines;
using test::RecordingListener;
using test::SeenResult;

// A modifier that counts its deletion.
class CountedModifier final : public HLGCostModifier {
public:
    // Keeps a reference to the test's counter, so the counter must outlive the modifier.
    explicit CountedModifier(int& deleted) : HLGCostModifier(false, 0.0f, 0.0f), m_deleted(deleted) {}
    // Overrides the base's virtual destructor, so a delete through an HLGCostModifier pointer is
    // counted too.
    ~CountedModifier() override { ++m_deleted; }

private:
    int& m_deleted;
};

// Aborts another listener's requests when it gets its first result.
class AbortingListener final : public RecordingListener {
public:
    AbortingListener(const uint32_t* tick, PathResultListener* victim) : RecordingListener(tick), m_victim(victim) {}
    // Records the result before aborting, so the abort reaches the manager from inside its own
    // dispatch of high-level results.
    void OnHLGResult(const HLGResult& result) override {
        RecordingListener::OnHLGResult(result);
        if (m_victim != nullptr)
            PathRequestManager::AbortPaths(m_victim);
        // Cleared after the first result: later results abort nothing, and the pointer is not used
        // again.
        m_victim = nullptr;
    }

private:
    PathResultListener* m_victim;
};

// Keeps the order of arrival, so comparing the ids also checks the order of delivery.
std::vector<int32_t> IdsOf(const std::vector<SeenResult>& results) {
    std::vector<int32_t> ids;
    for (const SeenResult& r : results)
        ids.push_back(r.id);
    return ids;
}

// Counts the lines that start with prefix. rfind with position 0 can match only at the start, so
// "Processing path requests." does not count "Done processing path requests.", and the numbers
// that end a line need not be given.
int CountLines(const NavTraceLines& trace, const std::string& prefix) {
    return int(std::count_if(trace.lines.begin(), trace.lines.end(),
                             [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
}

class PathRequestManagerTest : public test::PathRequestFixture {
protected:
    // A long route over the 2 x 2 level of 256-cell tiles: more than one
    // tick's expansions.
    vec3 FarStart() const { return CellCentre(0, 0, 3, 3); }
    // Cell 250 needs tiles of 256 cells, so a test that uses this point passes 256.0f to
    // MakeWorld; the default side is 64.
    vec3 FarGoal() const { return CellCentre(1, 1, 250, 250); }
};

// With the manager disabled a request still gets an id and a place in the queue, and its failure
// comes through the listener.
TEST_F(PathRequestManagerTest, WhileDisabledEveryRequestFailsAtTheNextDispatchInOrder) {
    MakeWorld(2, 64.0f, true);
    NavTraceLines trace;
    RecordingListener listener(&tick);
    const vec3 a = CellCentre(0, 0, 3, 3);
    const vec3 b = CellCentre(0, 0, 20, 20);
    // More requests than either queue holds, over three ticks: none is
    // refused, because each tick's failures leave the queues.
    std::vector<int32_t> ids;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 100; ++i) {
            ids.push_back(RequestPath(listener, a, b));
            ids.push_back(RequestRoute(listener, a, b));
        }
        // Both kinds of failure arrive within this one call: the navigation ones at its start, the
        // high-level ones at its end.
        EndTick();
    }
    ASSERT_EQ(std::count(ids.begin(), ids.end(), -1), 0);
    ASSERT_EQ(listener.results.size(), ids.size());
    for (const SeenResult& r : listener.results)
        EXPECT_FALSE(r.success);
    // Each tick: its navigation failures, then its high-level ones, each in
    // request order.
    std::vector<int32_t> expected;
    // A round adds 200 ids, path and route in turn, so paths sit at even places and routes at odd
    // ones. For round 1 and i = 2 the path is ids[204] and the route ids[205].
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 100; ++i)
            expected.push_back(ids[size_t(round * 200 + i * 2)]);
        for (int i = 0; i < 100; ++i)
            expected.push_back(ids[size_t(round * 200 + i * 2 + 1)]);
    }
    EXPECT_EQ(IdsOf(listener.results), expected);
    // EndTick raises the tick only after its dispatches, so the three rounds are seen as ticks 0,
    // 1 and 2.
    EXPECT_EQ(listener.results.back().tick, 2u);
    EXPECT_EQ(PathRequestManager::NavRequestCount(), 0u);
    EXPECT_EQ(PathRequestManager::HLGRequestCount(), 0u);
    // Nothing else is processed.
    EXPECT_EQ(CountLines(trace, "Processing path requests."), 0);
    // Three rounds of 100 requests of each kind make 300 lines.
    EXPECT_EQ(CountLines(trace, "Requesting NAV path while disabled, returning failed result."), 300);
    EXPECT_EQ(CountLines(trace, "Requesting HLG path while disabled, returning failed result."), 300);
}

// The queues grow past their first capacities; only their limits refuse.
TEST_F(PathRequestManagerTest, QueuesGrowAndRefuseOnlyAtTheirLimits) {
    MakeWorld();
    // Three times the reserved size, so the queue has to grow well before it reaches its limit.
    constexpr uint32_t kNavLimit = 3 * PathRequestManager::kReservedNavRequests;
    constexpr uint32_t kHLGLimit = 3 * PathRequestManager::kReservedHLGRequests;
    // The high-level limit comes first, then the navigation limit; both are plain integers, so
    // swapped arguments would still compile.
    PathRequestManager::SetQueueLimits(kHLGLimit, kNavLimit);
    RecordingListener listener(&tick);
    const vec3 a = CellCentre(0, 0, 3, 3);
    const vec3 b = CellCentre(0, 0, 20, 20);
    // No tick runs while the queues fill, so nothing leaves them and the counts at the end are
    // exact.
    for (uint32_t i = 0; i < kNavLimit; ++i)
        ASSERT_GT(RequestPath(listener, a, b), 0);
    EXPECT_EQ(RequestPath(listener, a, b), -1);
    // The routes are accepted although the navigation queue is full: a route asks for its end
    // costs only when it is processed, not when it is requested.
    for (uint32_t i = 0; i < kHLGLimit; ++i)
        ASSERT_GT(RequestRoute(listener, a, b), 0);
    // A refused modifier stays the caller's, not even reset.
    NavTraceLines trace;
    // This modifier lives on the stack, which is sound only because the request is refused; the
    // manager deletes the modifiers it accepts. The trace starts after the queues are filled, so a
    // reset during the refused call would show up in it.
    HLGCostModifier refused(false, 0.0f, 0.0f);
    EXPECT_EQ(PathRequestManager::RequestHighLevelPath(&refused, &listener, a, b), -1);
    EXPECT_TRUE(trace.lines.empty());
    EXPECT_EQ(PathRequestManager::NavRequestCount(), kNavLimit);
    EXPECT_EQ(PathRequestManager::HLGRequestCount(), kHLGLimit);
    EXPECT_EQ(PathRequestManager::NavQueueRoom(), 0u);
}

// Aborts one listener's route and path before a tick has run, and checks that another listener's
// request in the same queue is untouched.
TEST_F(PathRequestManagerTest, ARequestAbortedInItsOwnTickIsNeverDispatched) {
    MakeWorld();
    RecordingListener gone(&tick);
    RecordingListener kept(&tick);
    const vec3 a = CellCentre(0, 0, 3, 3);
    const vec3 b = CellCentre(0, 0, 20, 20);
    int deleted = 0;
    ASSERT_GT(PathRequestManager::RequestHighLevelPath(new CountedModifier(deleted), &gone, a, b), 0);
    ASSERT_GT(RequestPath(gone, a, b), 0);
    const int32_t keptId = RequestPath(kept, a, b);
    // The return value counts the requests newly aborted: the route and the path make 2, and the
    // second call finds none left to abort.
    EXPECT_EQ(PathRequestManager::AbortPaths(&gone), 2);
    EXPECT_EQ(PathRequestManager::AbortPaths(&gone), 0);
    for (int i = 0; i < 3; ++i)
        EndTick();
    EXPECT_TRUE(gone.results.empty());
    // An accepted modifier belongs to the manager, which must delete it exactly once even though
    // its request was never searched.
    EXPECT_EQ(deleted, 1);
    ASSERT_EQ(kept.results.size(), 1u);
    EXPECT_EQ(kept.results[0].id, keptId);
    EXPECT_EQ(PathRequestManager::NavRequestCount(), 0u);
    EXPECT_EQ(PathRequestManager::HLGRequestCount(), 0u);
}

// Job counts describe the latest processing, so they are read straight after EndTick, before
// another tick replaces them.
TEST_F(PathRequestManagerTest, JobsHoldUpToFiveRequestsOfOnePatch) {
    MakeWorld();
    RecordingListener listener(&tick);
    const vec3 a = CellCentre(0, 0, 3, 3);
    const vec3 b = CellCentre(0, 0, 20, 20);
    const vec3 c = CellCentre(0, 0, 40, 3);  // the next patch
    for (int i = 0; i < 3; ++i)
        RequestPath(listener, a, b);
    RequestPath(listener, c, c + vec3(5, 0, 5));
    EndTick();
    ASSERT_EQ(PathRequestManager::JobCount(), 2u);
    EXPECT_EQ(PathRequestManager::JobRequestCount(0), 3u);
    EXPECT_EQ(PathRequestManager::JobRequestCount(1), 1u);
    // Six on one patch: the sixth finds the patch's job full.
    for (int i = 0; i < 6; ++i)
        RequestPath(listener, a, b);
    // Delivers the first four results, then splits the six new requests into a job of five and a
    // job of one.
    EndTick();
    ASSERT_EQ(PathRequestManager::JobCount(), 2u);
    EXPECT_EQ(PathRequestManager::JobRequestCount(0), 5u);
    EXPECT_EQ(PathRequestManager::JobRequestCount(1), 1u);
    // Delivers the other six, which makes 4 + 6 = 10 results.
    EndTick();
    EXPECT_EQ(listener.results.size(), 10u);
}

// A tick takes 16 navigation requests; from 33 queued, 16 and half of those
// beyond 32; from 97, all of them.
TEST_F(PathRequestManagerTest, TheRequestBudgetGrowsByHalfTheQueueBeyondThirtyTwo) {
    MakeWorld();
    RecordingListener listener(&tick);
    const vec3 a = CellCentre(0, 0, 3, 3);
    const vec3 b = CellCentre(0, 0, 20, 20);
    // With n queued, 16 + (n - 32) / 2 in whole numbers gives 16 for 33, 20 for 40 and 48 for 96.
    // The pairs 33/16 and 96/48, 97/97 sit at the edges where the rule changes.
    const struct {
        uint32_t queued;
        uint32_t taken;
    } cases[] = {{20, 16}, {33, 16}, {40, 20}, {96, 48}, {97, 97}};
    for (const auto& c : cases) {
        for (uint32_t i = 0; i < c.queued; ++i)
            ASSERT_GT(RequestPath(listener, a, b), 0);
        EndTick();
        // The requests share one patch and are spread over jobs of at most five, so the number
        // taken is the sum over the jobs; 16 taken means 5 + 5 + 5 + 1.
        uint32_t taken = 0;
        for (uint32_t job = 0; job < PathRequestManager::JobCount(); ++job)
            taken += PathRequestManager::JobRequestCount(job);
        EXPECT_EQ(taken, c.taken) << c.queued;
        // Drains the queue before the next case. The first case leaves 4 of its 20 requests
        // untaken, and these would otherwise add to the next case's count.
        ASSERT_TRUE(TickUntil([] { return PathRequestManager::NavRequestCount() == 0; })) << c.queued;
    }
}

// A tick's high-level search runs 512 expansions while fewer than 129
// requests are queued; from 129, (n - 96) x 16; from 193 it runs to its
// end. The long route (about 3600 expansions across the 2 x 2 level of
// 512-cell tiles) is active when the other requests join the queue.
TEST_F(PathRequestManagerTest, TheHighLevelBudgetGrowsBySixteenPerRequestBeyondNinetySix) {
    MakeWorld(2, 512.0f);
    const vec3 start = CellCentre(0, 0, 3, 3);
    const vec3 goal = CellCentre(1, 1, 506, 506);
    RecordingListener far(&tick);
    RecordingListener others(&tick);
    // The edges meet: (128 - 96) x 16 is 512, the base budget, so growth is smooth up to (192 -
    // 96) x 16 = 1536. The next request, the 193rd, lifts the bound.
    const struct {
        uint32_t queued;
        int32_t expansions;  // 0: the search ends in the tick
    } cases[] = {{128, 512}, {129, 528}, {192, 1536}, {193, 0}};
    for (const auto& c : cases) {
        // The listener serves several cases, so old results must go before the check for exactly
        // one.
        far.results.clear();
        const int32_t farId = RequestRoute(far, start, goal);
        ASSERT_TRUE(TickUntil([&] { return PathRequestManager::ActiveHLGRequestId() == farId; })) << c.queued;
        // Starts at 1 because the far route itself still holds a place in the queue; with it the
        // total is c.queued.
        for (uint32_t i = 1; i < c.queued; ++i)
            ASSERT_GT(RequestRoute(others, start, start + vec3(10, 0, 10)), 0) << c.queued;
        // The far search has already run in the tick that made it active, so only the difference
        // across the next tick measures that tick's budget.
        const int32_t before = HLGSearch::Global()->GetExpansions();
        EndTick();
        // Even the largest bounded case leaves the far route unfinished: at most 512 expansions
        // before and 1536 now stay well under its 3600 or so.
        if (c.expansions > 0) {
            EXPECT_EQ(PathRequestManager::ActiveHLGRequestId(), farId) << c.queued;
            EXPECT_EQ(HLGSearch::Global()->GetExpansions() - before, c.expansions) << c.queued;
        } else {
            ASSERT_EQ(far.results.size(), 1u) << c.queued;
            EXPECT_EQ(far.results[0].id, farId);
            EXPECT_TRUE(far.results[0].success);
        }
        // Aborting also covers the far route when it is still active, so its search does not carry
        // over into the next case.
        PathRequestManager::AbortPaths(&far);
        PathRequestManager::AbortPaths(&others);
        EndTick();
        ASSERT_TRUE(TickUntil([] { return PathRequestManager::HLGRequestCount() == 0; })) << c.queued;
    }
}

TEST_F(PathRequestManagerTest, AFinishedRequestWaitsBehindAnUnfinishedOne) {
    MakeWorld();
    RecordingListener listener(&tick);
    const vec3 a = CellCentre(0, 0, 3, 3);
    const vec3 b = CellCentre(0, 0, 20, 20);
    const int32_t first = RequestPath(listener, a, b);
    // Its goal lies outside the patch: failed at once, yet it waits.
    const int32_t second = RequestPath(listener, a, CellCentre(1, 1, 20, 20));
    // The first dispatch comes before the first processing, so the request at the front has not
    // been searched yet and holds back the failed one behind it.
    EndTick();
    EXPECT_TRUE(listener.results.empty());
    EndTick();
    ASSERT_EQ(listener.results.size(), 2u);
    EXPECT_EQ(IdsOf(listener.results), (std::vector<int32_t>{first, second}));
    // A navigation result arrives at the end of the tick after its request.
    EXPECT_EQ(listener.results[0].tick, 1u);
    EXPECT_EQ(listener.results[1].tick, 1u);
    EXPECT_TRUE(listener.results[0].success);
    EXPECT_GT(listener.results[0].points, 2);
    EXPECT_EQ(listener.results[0].cost, 1);
    EXPECT_FALSE(listener.results[1].success);
}

// An abort of the active request acts in two stages: the search is freed inside AbortPaths, while
// the queue entry stays until a later dispatch removes it.
TEST_F(PathRequestManagerTest, AbortingTheActiveRequestResetsItsSearchAtOnce) {
    MakeWorld(2, 256.0f);
    NavTraceLines trace;
    RecordingListener far(&tick);
    RecordingListener behind(&tick);
    const int32_t farId = RequestRoute(far, FarStart(), FarGoal());
    const int32_t behindId = RequestRoute(behind, FarStart(), FarStart() + vec3(10, 0, 10));
    // The far route needs more than one tick's expansions, so the search is still under way when
    // this returns.
    ASSERT_TRUE(TickUntil([&] { return PathRequestManager::ActiveHLGRequestId() == farId; }));
    EXPECT_EQ(HLGSearch::Global()->GetState(), HLGSearch::kSearching);

    EXPECT_EQ(PathRequestManager::AbortPaths(&far), 1);
    EXPECT_EQ(PathRequestManager::ActiveHLGRequestId(), -1);
    EXPECT_EQ(HLGSearch::Global()->GetState(), HLGSearch::kIdle);
    EXPECT_EQ(CountLines(trace, "Aborting active HLG request"), 1);
    // The aborted entry still stands at the front, although no request is active any more.
    EXPECT_EQ(PathRequestManager::HLGRequestIdAt(0), farId);
    EndTick();
    EXPECT_EQ(CountLines(trace, "Removing aborted HLG request:"), 1);
    // The short route can now use the search, and its result shows that the reset left the search
    // usable.
    ASSERT_TRUE(TickUntil([&] { return !behind.results.empty(); }));
    EXPECT_TRUE(far.results.empty());
    EXPECT_EQ(behind.results[0].id, behindId);
    EXPECT_TRUE(behind.results[0].success);
}

TEST_F(PathRequestManagerTest, AGraphChangeRestartsTheActiveSearchAndRerunsFinishedNavRequests) {
    MakeWorld(2, 256.0f);
    NavTraceLines trace;
    // A navigation request whose job has run, not yet dispatched, runs
    // again and arrives a tick later than it would have.
    RecordingListener detail(&tick);
    RequestPath(detail, FarStart(), FarStart() + vec3(10, 0, 10));
    EndTick();
    // Makes sure that the job has finished before the graph changes; otherwise the test might
    // cover a running job instead of a finished request.
    PathRequestManager::WaitForNavTasks();
    // Destroying and recreating the global search is how this test makes the graph change.
    HLGSearch::DestroyGlobal();
    HLGSearch::CreateGlobal();
    // This is tick 1, when the result would have arrived. The request runs again instead, and the
    // next call delivers it as tick 2.
    EndTick();
    EXPECT_TRUE(detail.results.empty());
    EndTick();
    ASSERT_EQ(detail.results.size(), 1u);
    EXPECT_EQ(detail.results[0].tick, 2u);
    EXPECT_TRUE(detail.results[0].success);

    // The active search restarts from its end costs and still arrives.
    RecordingListener route(&tick);
    const int32_t routeId = RequestRoute(route, FarStart(), FarGoal());
    ASSERT_TRUE(TickUntil([&] { return PathRequestManager::ActiveHLGRequestId() == routeId; }));
    EXPECT_EQ(CountLines(trace, "Initializing HLG request"), 1);
    HLGSearch::DestroyGlobal();
    HLGSearch::CreateGlobal();
    // One line, although the graph was both destroyed and created: after the first reset no
    // request is active.
    EXPECT_EQ(CountLines(trace, "HLG updated, resetting active HLG request."), 1);
    EXPECT_EQ(PathRequestManager::ActiveHLGRequestId(), -1);
    ASSERT_TRUE(TickUntil([&] { return !route.results.empty(); }));
    EXPECT_TRUE(route.results[0].success);
    // The second initialisation shows that the request went back to gathering its end costs and
    // did not go on with the old search.
    EXPECT_EQ(CountLines(trace, "Initializing HLG request"), 2);
}

// The queue starts as first, second, far, victim, last, with the far route at index 2. Removals in
// front of it and behind it must leave the active index on that same request.
TEST_F(PathRequestManagerTest, ActiveIndexFollowsItsRequestThroughRemovals) {
    MakeWorld(2, 256.0f);
    // Declared before the listener that points to it, so it is destroyed after that listener.
    RecordingListener victim(&tick);
    AbortingListener first(&tick, &victim);
    RecordingListener second(&tick);
    RecordingListener far(&tick);
    RecordingListener last(&tick);
    const vec3 near = FarStart() + vec3(10, 0, 10);
    const int32_t firstId = RequestRoute(first, FarStart(), near);
    RequestRoute(second, FarStart(), near);
    const int32_t farId = RequestRoute(far, FarStart(), FarGoal());
    RequestRoute(victim, FarStart(), near);
    const int32_t lastId = RequestRoute(last, FarStart(), near);
    // The two short routes finish and the far one stays active in one tick;
    // delivering the first aborts a request behind the active one.
    ASSERT_TRUE(TickUntil([&] { return !first.results.empty(); }));
    ASSERT_EQ(first.results[0].id, firstId);
    EXPECT_EQ(second.results.size(), 1u);
    EXPECT_EQ(PathRequestManager::ActiveHLGRequestId(), farId);
    // The two delivered routes left from in front of the far one, so it moves from index 2 to 0
    // and must still be the active request.
    EXPECT_EQ(PathRequestManager::HLGRequestIdAt(0), farId);
    // Of five requests two were delivered and the aborted one was removed, which leaves the far
    // route and the last one.
    EXPECT_EQ(PathRequestManager::HLGRequestCount(), 2u);
    ASSERT_TRUE(TickUntil([&] { return !last.results.empty(); }));
    ASSERT_EQ(far.results.size(), 1u);
    EXPECT_EQ(far.results[0].id, farId);
    EXPECT_TRUE(far.results[0].success);
    EXPECT_EQ(last.results[0].id, lastId);
    EXPECT_TRUE(victim.results.empty());
}

TEST_F(PathRequestManagerTest, EndCostsThatDoNotFitWaitForRoom) {
    // A wall splits patch (0, 0) of tile (0, 0): the direct path fails, and
    // the route goes round through the patch above.
    worldgen::LevelDescription level = test::NavTileLevel("Split", 2, 64.0f);
    // The wall fills column 16 over rows 0 to 31, between the start in column 5 and the goal in
    // column 25.
    level.pathTiles.blocked.push_back({0, 0, 16, 0, 16, 31});
    MakeWorld(level);
    const vec3 start = CellCentre(0, 0, 5, 5);
    const vec3 goal = CellCentre(0, 0, 25, 5);
    int32_t undisturbed = -1;
    {
        // A first run with an otherwise empty queue gives the cost that the crowded run must
        // match.
        RecordingListener alone(&tick);
        RequestRoute(alone, start, goal);
        ASSERT_TRUE(TickUntil([&] { return !alone.results.empty(); }));
        ASSERT_TRUE(alone.results[0].success);
        undisturbed = alone.results[0].cost;
    }
    // Prepares the manager afresh for the second run, on the same level.
    PathRequestManager::PrepareLevel(false);
    NavTraceLines trace;
    RecordingListener route(&tick);
    RecordingListener filler(&tick);
    RequestRoute(route, start, goal);
    EndTick();  // initialised: the one direct cost request
    ASSERT_EQ(PathRequestManager::NavRequestCount(), 1u);
    // The queue fills before the direct path's failure comes back: its
    // entrance requests do not fit, and the modifier waits.
    PathRequestManager::SetQueueLimits(PathRequestManager::kReservedHLGRequests,
                                       PathRequestManager::kReservedNavRequests);
    // With the direct cost request already queued, the fillers take the remaining places: one less
    // than the reserved size.
    while (PathRequestManager::NavQueueRoom() > 0)
        ASSERT_GT(RequestPath(filler, start, start + vec3(2, 0, 2)), 0);
    EndTick();
    // The direct request has left, which frees one place, yet the count shows that no entrance
    // request took it: they go in together or not at all.
    EXPECT_EQ(PathRequestManager::NavRequestCount(), PathRequestManager::kReservedNavRequests - 1);
    EXPECT_EQ(CountLines(trace, "Initializing HLG request"), 1);
    ASSERT_TRUE(TickUntil([&] { return !route.results.empty(); }));
    // The second initialisation is the one that found room for the entrance requests.
    EXPECT_EQ(CountLines(trace, "Initializing HLG request"), 2);
    EXPECT_TRUE(route.results[0].success);
    EXPECT_EQ(route.results[0].cost, undisturbed);
    // The waiting route cost the fillers nothing: each of them still gets its result.
    EXPECT_EQ(filler.results.size(), PathRequestManager::kReservedNavRequests - 1);
}

TEST_F(PathRequestManagerTest, AMeshSearchLongerThanOneStepGoesOnInTheNextTick) {
    // A mesh of 80 x 80 squares (12800 triangles) on tile (0, 0).
    MakeWorld();
    test::GridMeshOptions grid;
    grid.columns = 80;
    grid.rows = 80;
    grid.size = 0.375f;
    grid.height = 106.0f;
    NavMeshPatch* bridge = At(0, 0)->AddMeshPatch(test::MakeGridMesh(grid));
    ASSERT_NE(bridge, nullptr);
    // A precondition of the test: with fewer nodes than one step's budget, the search could not
    // outlast a step.
    ASSERT_GT(bridge->Graph().GetNodeCount(), uint32_t(PathRequestManager::kNavStepBudget));
    RecordingListener listener(&tick);
    // Raised by the mesh's own height of 106, so that start and goal lie on the mesh. Its side is
    // 80 x 0.375 = 30, so 0.1 and 29.9 are near opposite corners.
    const vec3 corner = Corner(0, 0) + vec3(0.0f, 106.0f, 0.0f);
    NavGraphCostModifier* modifier = bridge->Graph().CreateCostModifier(0.0f, 0.0f);
    // Calls the manager directly, because the fixture's RequestPath would pick the terrain patch
    // under the point. The modifier comes from the graph of the patch that is searched.
    ASSERT_GT(PathRequestManager::RequestNavigationPath(&listener, bridge, corner + vec3(0.1f, 0, 0.1f),
                                                        corner + vec3(29.9f, 0, 29.9f), modifier),
              0);
    // The first step ends with the search held by its request ...
    EndTick();
    // The jobs may run on worker threads, so the count of held searches is settled only after this
    // wait.
    PathRequestManager::WaitForNavTasks();
    EXPECT_EQ(PathRequestManager::HeldSearchCount(), 1u);
    // ... the next tick's job finishes it ...
    EndTick();
    PathRequestManager::WaitForNavTasks();
    EXPECT_EQ(PathRequestManager::HeldSearchCount(), 0u);
    // Finishing the job does not call the listener; only a dispatch does, and this tick's dispatch
    // ran before the job.
    EXPECT_TRUE(listener.results.empty());
    // ... and its result arrives at the end of the tick after.
    EndTick();
    ASSERT_EQ(listener.results.size(), 1u);
    EXPECT_EQ(listener.results[0].tick, 2u);
    EXPECT_TRUE(listener.results[0].success);
    EXPECT_GT(listener.results[0].points, 2);
}

TEST_F(PathRequestManagerTest, RegionUpdatesAreBoundedAndAppliedInTheNextProcessing) {
    MakeWorld();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const vec3 corner = Corner(0, 0);
    std::vector<NavRect> boxes;
    // The 300 boxes cover only 60 different places, as i % 60 repeats. The count still reaches the
    // limit, so equal boxes are not folded into one.
    for (int i = 0; i < 300; ++i) {
        const float x = corner.x + float(i % 60);
        boxes.push_back(NavRect{x, corner.z + 1, x + 1, corner.z + 2});
    }
    // One box has a NaN and the next an infinity, so both the undefined and the unbounded case are
    // tried.
    boxes.push_back(NavRect{nan, 0, 1, 1});
    boxes.push_back(NavRect{0, 0, std::numeric_limits<float>::infinity(), 1});
    PathRequestManager::QueueRegionUpdates(boxes.data(), uint32_t(boxes.size()));
    // 256 kept, the rest merged into the last; the non-finite ones dropped.
    EXPECT_EQ(PathRequestManager::RegionUpdateCount(), PathRequestManager::kMaxRegionUpdates);
    // Applied by the next processing, before the requests are searched.
    RecordingListener listener(&tick);
    RequestPath(listener, CellCentre(0, 0, 3, 3), CellCentre(0, 0, 9, 3));
    EndTick();
    // A single processing empties the whole list; the second tick below is needed only for the
    // path result.
    EXPECT_EQ(PathRequestManager::RegionUpdateCount(), 0u);
    EndTick();
    ASSERT_EQ(listener.results.size(), 1u);
    EXPECT_TRUE(listener.results[0].success);
}

TEST(NavigationHooks, TheEndOfAGameTickRunsThePathRequests) {
    // Keeps the hooks that were installed before, so the last line can put them back for other
    // tests in the process.
    const NavigationHooks before = InstallNavigationHooks();
    const NavigationHooks& hooks = GetNavigationHooks();
    // These three functions are the ones that the fixture's EndTick calls itself, in the same
    // order.
    EXPECT_EQ(hooks.dispatchNavResults, &PathRequestManager::DispatchNavResults);
    EXPECT_EQ(hooks.processPathRequests, &PathRequestManager::ProcessRequests);
    EXPECT_EQ(hooks.dispatchHighLevelResults, &PathRequestManager::DispatchHLGResults);
    EXPECT_NE(hooks.update, nullptr);
    EXPECT_EQ(hooks.avoidanceBegin, &CoObstacleAvoidance::OnNavigationPassBegin);
    EXPECT_EQ(hooks.avoidanceEnd, &CoObstacleAvoidance::OnNavigationPassEnd);
    RemoveNavigationHooks();
    EXPECT_EQ(GetNavigationHooks().processPathRequests, nullptr);
    SetNavigationHooks(before);
}

// Ids are handed out from one counter for both kinds: 1 is the path, 2 the route, 3 the path off
// its patch, 4 the route's own cost request, 5 the aborted path and 6 the probe's cost request.
TEST_F(PathRequestManagerTest, TheTraceOfOneScriptedSequence) {
    MakeWorld();
    // Starts after MakeWorld, so the lines of preparing the level stay out of the expected text.
    NavTraceLines trace;
    RecordingListener listener(&tick);
    RecordingListener dropped(&tick);
    PathObstructionManager& obstructions = *PathObstructionManager::Get();
    const vec3 corner = CellCentre(1, 1, 10, 10, 0.0f);
    const vec3 square[4] = {corner, corner + vec3(2, 0, 0), corner + vec3(2, 0, 2), corner + vec3(0, 0, 2)};
    const PathObstructionHandle wall = obstructions.Create(square, 4, true);
    RequestPath(listener, CellCentre(0, 0, 3, 3), CellCentre(0, 0, 9, 3));
    RequestRoute(listener, CellCentre(0, 0, 3, 3), CellCentre(0, 0, 3, 12));
    RequestPath(dropped, CellCentre(0, 0, 3, 3), CellCentre(0, 0, 90, 3));  // off its patch
    EndTick();
    // Delivers paths 1, 3 and 4; with the cost from 4 the route begins, ends and is delivered
    // within this same tick.
    EndTick();
    RequestPath(dropped, CellCentre(0, 0, 3, 3), CellCentre(0, 0, 4, 4));
    PathRequestManager::AbortPaths(&dropped);
    {
        // A modifier that goes with a cost request pending.
        HLGCostModifier probe(false, 0.0f, 0.0f);
        // Queues cost request 6. The probe goes at the end of the block, and its destructor aborts
        // that request.
        probe.Initialize(CellCentre(0, 0, 3, 3), CellCentre(0, 0, 5, 3));
    }
    // The removal takes effect only in the next tick, after the navigation dispatch and before the
    // requests are processed.
    obstructions.RequestRemoval(wall);
    EndTick();
    const char* const expected =
        "RequestNavigationPath Requesting new NavigationPath 0x00000001 \n"
        "Aborting paths from HLGCostModifier::Reset \n"
        "Aborting paths 0x00000001 0x00000000 0x00000001 \n"
        "Requesting new high level path 0x00000002 \n"
        "Couldn't find start or goal nodes 0x00000063 0xFFFFFFFF \n"
        "Dispatching Nav Results 0x00000003 0x00000002 \n"
        "Done dispatching Nav Results 0x00000000 \n"
        "Activating path obstruction: 0x00000001 \n"
        "Processing path requests. 0x00000001 0x00000002 \n"
        "Initializing HLG request 0x00000002 \n"
        "CheckNavigationPath Requesting new NavigationPath 0x00000004 \n"
        "Processing Nav Paths 0x00000004 0x00000003 \n"
        "Queuing nav request for processing 0x00000001 \n"
        "Queuing nav request for processing 0x00000004 \n"
        "Adding nav tasks 0x00000001 \n"
        "Done processing path requests. 0x00000001 0x00000003 \n"
        "Dispatching Nav Results 0x00000004 0x00000003 \n"
        "Dispatching nav request: 0x00000001 \n"
        "Dispatching nav request: 0x00000003 \n"
        "Dispatching nav request: 0x00000004 \n"
        "Done dispatching Nav Results 0x00000003 \n"
        "Processing path requests. 0x00000001 0x00000000 \n"
        "Beginning HLG request 0x00000002 \n"
        "Processing Nav Paths 0x00000004 0x00000000 \n"
        "Adding nav tasks 0x00000000 \n"
        "Done processing path requests. 0x00000001 0x00000000 \n"
        "Dispatching HLG request: 0x00000002 \n"
        "RequestNavigationPath Requesting new NavigationPath 0x00000005 \n"
        "Aborting paths 0x00000005 0x00000000 0x00000001 \n"
        "Aborting pending nav request 0x00000005 \n"
        "CheckNavigationPath Requesting new NavigationPath 0x00000006 \n"
        "HLGCostModifier::~HLGCostModifier \n"
        "Aborting paths 0x00000006 0x00000000 0x00000002 \n"
        "Aborting pending nav request 0x00000006 \n"
        "Dispatching Nav Results 0x00000006 0x00000002 \n"
        "Skipping aborted nav request: 0x00000005 \n"
        "Skipping aborted nav request: 0x00000006 \n"
        "Done dispatching Nav Results 0x00000002 \n"
        "Deactivating path obstruction \n"
        "Destroying path obstruction: false \n"
        "Processing path requests. 0x00000000 0x00000000 \n"
        "Processing Nav Paths 0x00000006 0x00000000 \n"
        "Adding nav tasks 0x00000000 \n"
        "Done processing path requests. 0x00000000 0x00000000 \n";
    // Compares the whole text, so an added, missing or reordered trace line fails the test; a
    // deliberate change to the trace has to be made in the expected text as well.
    EXPECT_EQ(trace.Text(), expected);
}

}  // namespace
}  // namespace Yx
