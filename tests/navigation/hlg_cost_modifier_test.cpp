/*
 * Checks how an HLGCostModifier prices the two ends of a route and the passages between patch
 * entrances. Initialize either queues one direct request, or sets up a cost for each entrance of
 * the start's and the goal's patches; the answers arrive through the path request queue, so a test
 * initializes, ends ticks and only then reads costs. That queue is shared through static calls,
 * and several tests compare its exact length, so an extra request from elsewhere would break them.
 * The passage prices need no Initialize: that test writes clearances and table costs straight into
 * the patch and asks for edges.
 */
#include "navigation/hlg_cost_modifier.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "navigation/hlg_tile.h"
#include "navigation/patch.h"
#include "navigation/path_obstruction.h"
#include "path_request_fixtures.h"

namespace Yx {
namespace {

using test::NavTraceLines;

class HLGCostModifierTest : public test::PathRequestFixture {
protected:
    void SetUp() override {
        test::PathRequestFixture::SetUp();
        MakeWorld();
    }
    // A hard or soft square of side 2 centred on (x, z), applied.
    void Obstruct(float x, float z, bool hard) {
        const vec3 points[4] = {vec3(x - 1, 0, z - 1), vec3(x + 1, 0, z - 1), vec3(x + 1, 0, z + 1),
                                vec3(x - 1, 0, z + 1)};
        PathObstructionManager::Get()->Create(points, 4, hard);
        PathObstructionManager::Get()->ApplyChanges();
    }
    // The patch is used without a null check, so the point must lie on one.
    static uint32_t Entrances(const vec3& point) { return HighLevelGraph::PatchAt(point)->EntranceCount(); }
};

TEST_F(HLGCostModifierTest, AFreeStraightLineInOnePatchTakesOneCostRequest) {
    const vec3 start = CellCentre(0, 0, 3, 3);
    const vec3 goal = CellCentre(0, 0, 20, 9);
    HLGCostModifier modifier(false, 0.0f, 0.0f);
    modifier.Initialize(start, goal);
    EXPECT_TRUE(modifier.IsInitialized());
    EXPECT_TRUE(modifier.IsDirect());
    EXPECT_EQ(PathRequestManager::NavRequestCount(), 1u);
    // The single direct request is counted on the goal side, which is why the start side stays at
    // 0.
    EXPECT_EQ(modifier.PendingGoal(), 1);
    EXPECT_EQ(modifier.PendingStart(), 0);
    // -1 means that no cost has come in yet; Initialize only queues the request.
    EXPECT_EQ(modifier.DirectCost(), -1);
    EndTick();
    EndTick();
    EXPECT_EQ(modifier.PendingGoal(), 0);
    // Manhattan steps on open ground, 16384 each.
    EXPECT_EQ(modifier.DirectCost(), (17 + 6) * 16384);
}

TEST_F(HLGCostModifierTest, ObstructionsNearTheLinePriceOrSkipTheDirectAttempt) {
    const vec3 start = CellCentre(0, 0, 3, 3);
    const vec3 goal = CellCentre(0, 0, 20, 3);
    {
        // Soft, 3 units off the line: direct, at four times the cost.
        Obstruct(start.x + 8, start.z + 3, false);
        HLGCostModifier modifier(false, 0.0f, 0.0f);
        modifier.Initialize(start, goal);
        ASSERT_TRUE(modifier.IsDirect());
        EndTick();
        EndTick();
        EXPECT_EQ(modifier.DirectCost(), 4 * 17 * 16384);
    }
    {
        // Hard within 4 units: the entrances are measured at once.
        Obstruct(start.x + 12, start.z - 3.5f, true);
        HLGCostModifier modifier(false, 0.0f, 0.0f);
        modifier.Initialize(start, goal);
        EXPECT_TRUE(modifier.IsInitialized());
        EXPECT_FALSE(modifier.IsDirect());
        // Both ends lie in the same patch, so one entrance count serves for both cost lists.
        const uint32_t n = Entrances(start);
        EXPECT_EQ(modifier.StartCosts().Count(), n);
        EXPECT_EQ(modifier.GoalCosts().Count(), n);
        // Must come before the second modifier below is initialized, since its request would join
        // the same queue and upset the sum.
        EXPECT_EQ(uint32_t(modifier.PendingStart() + modifier.PendingGoal()), PathRequestManager::NavRequestCount());
        // Ignoring obstructions, it goes direct.
        HLGCostModifier ignoring(true, 0.0f, 0.0f);
        ignoring.Initialize(start, goal);
        EXPECT_TRUE(ignoring.IsDirect());
    }
}

TEST_F(HLGCostModifierTest, RequestsThatDoNotFitAreNotMade) {
    const vec3 start = CellCentre(0, 0, 3, 3);
    const vec3 goal = CellCentre(1, 1, 20, 20);
    test::RecordingListener filler(&tick);
    const uint32_t needed = Entrances(start) + Entrances(goal);
    PathRequestManager::SetQueueLimits(PathRequestManager::kReservedHLGRequests,
                                       PathRequestManager::kReservedNavRequests);
    // Stops as soon as the room is one short of the need or less, which may still leave space for
    // some requests. A modifier that queued as many as would fit would therefore show up in the
    // count below.
    while (PathRequestManager::NavQueueRoom() >= needed)
        ASSERT_GT(RequestPath(filler, start, start + vec3(1, 0, 1)), 0);
    const uint32_t queued = PathRequestManager::NavRequestCount();
    HLGCostModifier modifier(false, 0.0f, 0.0f);
    modifier.Initialize(start, goal);
    // Neither initialized nor failed: the same object can be initialized again, as is done below.
    EXPECT_FALSE(modifier.IsInitialized());
    EXPECT_FALSE(modifier.IsFailed());
    EXPECT_EQ(PathRequestManager::NavRequestCount(), queued);
    EXPECT_EQ(modifier.PendingStart() + modifier.PendingGoal(), 0);
    // Off the graph: failed.
    modifier.Initialize(start, vec3(1e6f, 100.0f, 0.0f));
    // A failure counts as a finished initialization, unlike the full queue above, so both flags
    // are set.
    EXPECT_TRUE(modifier.IsInitialized());
    EXPECT_TRUE(modifier.IsFailed());
}

TEST_F(HLGCostModifierTest, PassagesCostByTheirWidth) {
    // Two entrances of one patch, priced with the clearances a test sets.
    Patch& patch = *At(0, 0)->GridPatch(0, 0);
    ASSERT_GE(patch.EntranceCount(), 2u);
    HLGNode& a = *patch.EntranceNode(0);
    HLGNode& b = *patch.EntranceNode(1);
    const int32_t table = patch.PairCost(0, 1);
    ASSERT_GT(table, 0);
    const HLGCostModifier modifier(false, 1.0f, 3.0f);
    const struct {
        int32_t clearance;
        bool passable;
        int64_t cost;
    } cases[] = {
        {16384, true, 5 * int64_t(table)},  // as wide as the unit
        {2 * 16384, true, int64_t(table) + ((int64_t(table) * 32) >> 4)},
        {3 * 16384, true, table},  // at the comfort width
        {9 * 16384, true, table},
        {16383, false, 0},  // narrower than the unit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clearance);
        a.clearance = c.clearance;
        // The other end stays wide, so that only the clearance of a decides the outcome.
        b.clearance = 9 * 16384;
        // No passable case can expect a negative cost, so a cost left unwritten is noticed.
        int32_t cost = -7;
        EXPECT_EQ(modifier.EdgeCost(a, b, cost), c.passable);
        if (c.passable) {
            EXPECT_EQ(cost, c.cost);
        }
    }
    // The special nodes: no end costs yet, and never start to goal.
    int32_t cost = 0;
    EXPECT_FALSE(modifier.EdgeCost(HighLevelGraph::StartNode(), a, cost));
    EXPECT_FALSE(modifier.EdgeCost(a, HighLevelGraph::GoalNode(), cost));
    EXPECT_FALSE(modifier.EdgeCost(HighLevelGraph::StartNode(), HighLevelGraph::GoalNode(), cost));

    // A table cost near INT32_MAX held there, and still passable.
    std::vector<int32_t> costs(patch.BaseCosts(), patch.BaseCosts() + patch.CostCount());
    // The same pair as PairCost(0, 1) above, here with the larger index first.
    costs[Patch::PairIndex(1, 0)] = INT32_MAX - 7;
    patch.SetBaseCosts(costs.data());
    // The last case left a narrower than the unit, which would be refused. At exactly the unit's
    // width the factor 5 carries the cost past the limit.
    a.clearance = 16384;
    ASSERT_TRUE(modifier.EdgeCost(a, b, cost));
    EXPECT_EQ(cost, INT32_MAX);
}

TEST_F(HLGCostModifierTest, AHugeEndCostIsHeldAtTheLimit) {
    const vec3 start = CellCentre(0, 0, 3, 3);
    const vec3 goal = CellCentre(0, 0, 20, 3);
    Obstruct(start.x + 8, start.z + 3, false);
    HLGCostModifier modifier(false, 0.0f, 0.0f);
    modifier.Initialize(start, goal);
    ASSERT_TRUE(modifier.IsDirect());
    // The soft factor 4 times a cost near the limit.
    modifier.OnNavResult(NavResult{&modifier, 1, nullptr, INT32_MAX / 2, 0, true});
    EXPECT_EQ(modifier.DirectCost(), INT32_MAX);
    // The result was handed over directly, so the request that Initialize queued is still waiting
    // and is withdrawn while its listener exists.
    PathRequestManager::AbortPaths(&modifier);
}

TEST_F(HLGCostModifierTest, DeletingAModifierWithPendingRequestsAbortsThem) {
    NavTraceLines trace;
    auto* modifier = new HLGCostModifier(false, 0.0f, 0.0f);
    modifier->Initialize(CellCentre(0, 0, 3, 3), CellCentre(1, 1, 20, 20));
    ASSERT_GT(modifier->PendingStart(), 0);
    const uint32_t issued = PathRequestManager::NavRequestCount();
    // Drops what Initialize traced, so that index 0 is the destructor's own line.
    trace.lines.clear();
    delete modifier;
    ASSERT_GE(trace.lines.size(), 2u);
    EXPECT_EQ(trace.lines[0], "HLGCostModifier::~HLGCostModifier \n");
    // rfind with position 0 matches only at the beginning of the line; the rest is left open.
    EXPECT_EQ(trace.lines[1].rfind("Aborting paths ", 0), 0u);
    // The destructor's line, the abort line, then one line for each request withdrawn.
    EXPECT_EQ(trace.lines.size(), 2u + issued);
    // None of their results is delivered (the listener is gone).
    EndTick();
    EndTick();
    EXPECT_EQ(PathRequestManager::NavRequestCount(), 0u);
}

}  // namespace
}  // namespace Yx
