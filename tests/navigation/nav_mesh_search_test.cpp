/*
 * Checks how paths over a triangle mesh are priced, found and refused, from a single width penalty
 * up to whole batches of searches on worker threads. Small generated grids, with two triangles to
 * a square, keep the expected nodes and costs easy to work out by hand. Searches are either built
 * directly on a mesh or borrowed from its pool, and a borrowed one has to go back to the mesh it
 * came from. The last part runs one fixed set of queries without workers and then with two, over
 * the same mesh and terrain grid, and compares the answers.
 */
#include "navigation/nav_mesh_search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "core/task_dispatcher.h"
#include "core/thread_pool.h"
#include "nav_test_fixtures.h"
#include "navigation/nav_mesh_cost_modifier.h"
#include "navigation/terrain_graph_search.h"
#include "support/fixtures/nav_mesh_fixtures.h"

namespace Yx {
namespace {

using test::GridTriangle;
using test::MakeGridGraph;

// The penalty is a fixed-point cost that falls to zero across the band, and not in a straight
// line: halfway (4 of 0..8) it is 6 x 16384 = 98304, where a linear fall would give 4 x 16384 =
// 65536. Widths outside the band are held to its nearer end, so -3 costs the same as 0 and 100 the
// same as 8.
TEST(NavMeshCostModifier, WidthBandPenalty) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float minWidth, maxWidth, width;
        int32_t penalty;
    } cases[] = {
        {0, 8, 0, 131072},    // at the mover's own width: 8 cell steps
        {0, 8, -3, 131072},   // held to the band
        {0, 8, 4, 98304},     // (1 - 0.25) x 8 x 16384
        {0, 8, 8, 0},         // at the band's end
        {0, 8, 100, 0},       //
        {2, 2, 1, 0},         // an empty band adds nothing (no 0 / 0)
        {2, 2, 2, 0},         //
        {3, 1, 2, 0},         //
        {0, 8, nan, 131072},  // a width that is not a number counts as the band's start
        {nan, 8, 4, 0},       // so does a band that is not one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minWidth << ".." << c.maxWidth << " w " << c.width);
        EXPECT_EQ(NavMeshCostModifier(c.minWidth, c.maxWidth).WidthPenalty(c.width), c.penalty);
    }
}

// Node and edge ratings use the mover differently. A triangle's own cost is raised by the band
// penalty for its clearance: 4.0 in 0..8 gives 100 + 98304 = 98404. An edge's width only decides
// whether it may be crossed, so its cost comes back as 777 with no penalty, although 1.5 lies
// inside the band.
TEST(NavMeshCostModifier, RatesTrianglesByCostClearanceAndEdgesByWidth) {
    auto mesh = MakeGridGraph({.columns = 2, .costClearance = 4.0f, .cost = 100, .width = 1.5f, .edgeCost = 777});
    ASSERT_NE(mesh, nullptr);
    const NavMeshCostModifier mover(0.0f, 8.0f);
    int32_t cost = 0;
    ASSERT_TRUE(mover.RateNode(*mesh, 1, cost));
    EXPECT_EQ(cost, 100 + 98304);
    EXPECT_FALSE(mover.RateNode(*mesh, NavMeshGraph::kNoTriangle, cost));
    EXPECT_TRUE(mover.RateEdge(*mesh, 2, 0, cost));
    EXPECT_EQ(cost, 777);
    // The minimum width is inclusive: a mover of exactly 1.5 passes an edge 1.5 wide, and one of
    // 1.6 does not.
    EXPECT_TRUE(NavMeshCostModifier(1.5f, 8).RateEdge(*mesh, 2, 0, cost));
    EXPECT_FALSE(NavMeshCostModifier(1.6f, 8).RateEdge(*mesh, 2, 0, cost));
    // The caller owns what Clone returns. The cast proves that the copy keeps its concrete type
    // and not just the base interface.
    std::unique_ptr<NavGraphCostModifier> clone(NavMeshCostModifier(1.0f, 3.0f).Clone());
    auto* copy = dynamic_cast<NavMeshCostModifier*>(clone.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetMinWidth(), 1.0f);
    EXPECT_EQ(copy->GetMaxWidth(), 3.0f);
    // The graph's modifiers: radius and avoid distance as the band.
    std::unique_ptr<NavGraphCostModifier> made(mesh->CreateCostModifier(0.5f, 6.0f));
    EXPECT_EQ(dynamic_cast<NavMeshCostModifier*>(made.get())->GetMaxWidth(), 6.0f);
}

// Start and goal share triangle 0, so no edge is crossed and the start is not listed as a point of
// its own.
TEST(NavMeshSearch, PathWithinOneTriangleHasOnePointAtTheGoal) {
    auto mesh = MakeGridGraph({.columns = 2});
    NavGraphSearch* search = mesh->AcquireSearch();
    ASSERT_NE(search, nullptr);
    const vec3 start(0.6f, 0, 0.1f);
    const vec3 goal(0.9f, 0, 0.2f);
    std::unique_ptr<NavPathPoints> path(search->FindPathFrom(0, 0, start, goal, nullptr));
    ASSERT_NE(path, nullptr);
    ASSERT_EQ(path->Count(), 1);
    EXPECT_EQ(path->points[0].position, goal);
    EXPECT_EQ(path->points[0].node, 0);
    EXPECT_EQ(search->GetState(), 0);  // a complete search resets itself
    mesh->ReleaseSearch(search);
}

TEST(NavMeshSearch, PathAcrossTheMeshPricesTheEndsFromTheExactPositions) {
    auto mesh = MakeGridGraph({.columns = 3, .rows = 2, .edgeCost = 1000});
    NavMeshSearch search(mesh.get(), nullptr);
    const uint32_t startNode = GridTriangle(3, 0, 0, 0);
    const uint32_t goalNode = GridTriangle(3, 2, 1, 1);
    const vec3 start(0.9f, 0, 0.1f);
    const vec3 goal(2.1f, 0, 1.9f);
    int32_t cost = 0;
    ASSERT_TRUE(search.FindPathCostFrom(startNode, goalNode, start, goal, nullptr, cost));
    // BuildPath reads the result that the cost search left behind, so it has to come before
    // anything that restarts or resets this search.
    std::unique_ptr<NavPathPoints> path(search.BuildPath());
    ASSERT_NE(path, nullptr);
    // With three points or more, the second is a triangle between the two ends, which the centroid
    // check below depends on.
    ASSERT_GE(path->Count(), 3);
    EXPECT_EQ(path->points[0].position, start);
    EXPECT_EQ(path->points[path->Count() - 1].position, goal);
    // Point costs are running totals from the start, so the last one equals the cost of the whole
    // path.
    EXPECT_EQ(path->points[path->Count() - 1].cost, cost);
    // First move: start to the next centroid; last: the previous centroid
    // to the goal; the moves between cost their edges.
    const NavPathPoint& second = path->points[1];
    const vec3 c1 = mesh->GetNodePosition(uint32_t(second.node));
    const float first = std::sqrt((c1.x - start.x) * (c1.x - start.x) + (c1.z - start.z) * (c1.z - start.z));
    // Wide triangles: the default mover adds no penalty.
    EXPECT_EQ(second.cost, int32_t(first * 16384.0f));
}

TEST(NavMeshSearch, BuildPathAfterAFailedSearchIsNull) {
    // Every way to the last square crosses a middle edge too narrow for the
    // mover (the first and last moves are priced by clearance instead).
    auto mesh = MakeGridGraph({.columns = 3, .width = 0.5f});
    NavMeshSearch search(mesh.get(), nullptr);
    // The minimum of 1.0 is above the 0.5 edge width, so the middle edges are refused outright
    // instead of being made dearer.
    NavMeshCostModifier wide(1.0f, 8.0f);
    int32_t budget = 0;
    search.Begin(0, 4, mesh->GetNodePosition(0), mesh->GetNodePosition(4), &wide);
    // Step returns true here with a zero budget and no path, so its result must not be read as
    // success; Found answers that.
    EXPECT_TRUE(search.Step(budget));
    EXPECT_FALSE(search.Found());
    EXPECT_EQ(search.GetResult(), 0);
    EXPECT_EQ(search.BuildPath(), nullptr);
    // A node that is not a triangle.
    EXPECT_EQ(search.FindPath(0, NavMeshGraph::kNoTriangle, nullptr), nullptr);
}

TEST(NavMeshSearch, StartTooNarrowForTheMoverRefusesTheFirstMove) {
    // Safe clearance 0: each triangle tests against its own outer sides.
    auto mesh = MakeGridGraph({.columns = 2, .safeClearance = 0.0f});
    NavMeshSearch search(mesh.get(), nullptr);
    const vec3 nearWall(0.5f, 0, 0.05f);  // 0.05 from the bottom side
    const vec3 goal = mesh->GetNodePosition(3);
    int32_t cost = 0;
    // Both bands are empty and therefore add no penalty. Only the minimum width differs: 0.05 of
    // room is enough for 0.0 but not for 0.2.
    NavMeshCostModifier thin(0.0f, 0.0f);
    NavMeshCostModifier thick(0.2f, 0.2f);
    EXPECT_TRUE(search.FindPathCostFrom(0, 3, nearWall, goal, &thin, cost));
    EXPECT_FALSE(search.FindPathCostFrom(0, 3, nearWall, goal, &thick, cost));
    // The same thick mover gets through from 0.3 above the bottom side, which shows that the start
    // position and not the triangle caused the refusal.
    EXPECT_TRUE(search.FindPathCostFrom(0, 3, vec3(0.6f, 0, 0.3f), goal, &thick, cost));
}

// A negative step would let a search lower its total by going round a cycle, so such steps have to
// be refused. Only the case with no negative cost finds a path; even -3 on the triangles with 2 on
// the edges, a sum of -1, does not.
TEST(NavMeshSearch, NegativeCostsAreImpassableAndNeverLoop) {
    // Every way from square 0 to square 2 crosses a middle edge.
    const struct {
        int32_t triangleCost, edgeCost;
        bool found;
    } cases[] = {{0, 5, true}, {0, -7, false}, {-50000, 5, false}, {-3, 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.triangleCost << " " << c.edgeCost);
        NavMeshSource source = test::MakeGridMesh({.columns = 3, .cost = c.triangleCost});
        for (NavMeshTriangle& t : source.triangles)
            for (NavMeshEdge& e : t.edge)
                e.cost = c.edgeCost;
        // The cast hands the source over as an rvalue, so it is not read afterwards, and each case
        // makes a fresh one.
        auto mesh = test::BuildMesh(static_cast<NavMeshSource&&>(source));
        NavMeshSearch search(mesh.get(), nullptr);
        std::unique_ptr<NavPathPoints> path(search.FindPath(0, 4, nullptr));
        EXPECT_EQ(path != nullptr, c.found);
    }
}

TEST(NavMeshSearch, PoolHandsOutTheDefaultMoverAndTakesSearchesBack) {
    auto mesh = MakeGridGraph({.columns = 2});
    NavGraphSearch* a = mesh->AcquireSearch();
    NavGraphSearch* b = mesh->AcquireSearch();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, a);
    const NavMeshCostModifier& own = static_cast<NavMeshSearch*>(a)->GetOwnModifier();
    EXPECT_EQ(own.GetMinWidth(), 0.0f);
    EXPECT_EQ(own.GetMaxWidth(), 8.0f);
    // The search is begun but never stepped, so the release below has to reset one that is still
    // under way.
    a->BeginAtNodes(0, 3, nullptr);
    mesh->ReleaseSearch(a);
    EXPECT_EQ(a->GetState(), 0);
    mesh->ReleaseSearch(b);
    EXPECT_EQ(mesh->PooledSearchCount(), 2u);
    // The pool works as a stack: b was released last and is handed out first.
    EXPECT_EQ(mesh->AcquireSearch(), b);
    // Another mesh's search is not taken.
    auto other = MakeGridGraph({});
    // The foreign mesh leaves the search alone, so b is still on loan and goes back to its own
    // mesh at the end.
    other->ReleaseSearch(b);
    EXPECT_EQ(other->PooledSearchCount(), 0u);
    mesh->ReleaseSearch(b);
}

TEST(TerrainGraphSearch, CostSearchRunsFromTheCheaperEnd) {
    test::PatchGrid grid(1, 1);
    TerrainGraph& graph = grid.Graph();
    const uint32_t start = test::CellAt(2, 2);
    const uint32_t goal = test::CellAt(20, 9);
    // The goal cell costs 8 steps more than the start cell.
    grid.Cell(20, 9) = uint8_t(29 | 3 << TerrainGraph::kClassShift);
    grid.Cell(10, 5) = 31;
    TerrainGraphSearch search(&graph, nullptr);
    int32_t cost = 0;
    ASSERT_TRUE(search.FindPathCost(start, goal, nullptr, cost));
    // Both queries in this test run the A* from cell (20, 9), which is the goal of the first and
    // the start of the second.
    EXPECT_EQ(search.GetAStar().GetStart(), int32_t(goal));

    // A plain A* started by hand from that same cell supplies the cost that both queries have to
    // match.
    AStarSearch<TerrainGraph> reversed(&graph, nullptr, 2048, 1024);
    ASSERT_TRUE(reversed.FindPath(int32_t(goal), int32_t(start), &TerrainGraphCostModifier::Default()));
    EXPECT_EQ(cost, reversed.GetPathCost());
    // Not reversed when the start is the dearer end.
    ASSERT_TRUE(search.FindPathCost(goal, start, nullptr, cost));
    EXPECT_EQ(search.GetAStar().GetStart(), int32_t(goal));
    EXPECT_EQ(cost, reversed.GetPathCost());
}

// ---- Searches on workers.

struct Query {
    // The task keeps a pointer to this object, so a Query must stay at one address from here on;
    // RunQueries holds each through a unique_ptr for that.
    Query() : task(this, &Query::Run, &Query::Complete) {}
    // Runs on a worker when there are any. Each call borrows a search of its own and writes only
    // to its own Query, so what the calls share is the graph and its pool. If no search can be
    // had, the fields keep their initial values.
    static void Run(Query* self, TaskDispatcher::ThreadTask*) {
        NavGraphSearch* search = self->graph->AcquireSearch();
        if (search == nullptr)
            return;
        int32_t cost = -1;
        self->found = search->FindPathCostFrom(self->start, self->goal, self->from, self->to, nullptr, cost);
        self->cost = self->found ? cost : -1;
        std::unique_ptr<NavPathPoints> path(
            search->FindPathFrom(self->start, self->goal, self->from, self->to, nullptr));
        self->points = path != nullptr ? path->Count() : 0;
        self->graph->ReleaseSearch(search);
    }
    // Appends to a vector that all queries of a run share, without a lock, so completions must not
    // overlap.
    static void Complete(Query* self, TaskDispatcher*, TaskDispatcher::ThreadTask*) {
        self->order->push_back(self->index);
    }
    NavigationGraph* graph = nullptr;
    uint32_t start = 0;
    uint32_t goal = 0;
    vec3 from;
    vec3 to;
    int index = 0;
    bool found = false;
    // -2 means that Run stored nothing and -1 that it found no path, so the two failures stay
    // distinct; points uses -1 and 0 in the same way.
    int32_t cost = -2;
    int32_t points = -1;
    std::vector<int>* order = nullptr;
    TaskInstance<Query> task;
};

// Costs and points are stored by query index, while order holds the indices as the completions
// came in.
struct Answers {
    std::vector<int32_t> costs;
    std::vector<int32_t> points;
    std::vector<int> order;
};

// Every query is computed from its index alone, so two calls ask exactly the same questions
// whatever the number of workers. The inner scope destroys the queries and the dispatcher before
// the pool shuts down, and answers lives outside it because the completions write to it.
Answers RunQueries(int workers, NavMeshGraph& mesh, test::PatchGrid& grid) {
    ThreadPool pool("Path", workers);
    EXPECT_TRUE(pool.Start());
    Answers answers;
    {
        TaskDispatcher dispatcher(0, 0, &pool, 4);
        std::vector<std::unique_ptr<Query>> queries;
        const uint32_t triangles = mesh.GetNodeCount();
        for (int i = 0; i < 48; ++i) {
            auto q = std::make_unique<Query>();
            if (i % 3 == 2) {
                q->graph = &grid.Graph();
                // Query 2 goes from cell (2, 14) to (29, 6). Starts have x of at most 4 and goals
                // of at least 23, so each terrain query has to cross x = 16, where the caller puts
                // its wall.
                q->start = test::CellAt(i % 5, (i * 7) % 32);
                q->goal = test::CellAt(31 - i % 9, (i * 3) % 32);
            } else {
                q->graph = &mesh;
                // The remainder keeps the index in range and scatters the pairs: with 192
                // triangles, query 1 goes from 37 to 106.
                q->start = uint32_t(i * 37) % triangles;
                q->goal = uint32_t(i * 101 + 5) % triangles;
            }
            q->from = q->graph->GetNodePosition(q->start);
            q->to = q->graph->GetNodePosition(q->goal);
            q->index = i;
            q->order = &answers.order;
            queries.push_back(std::move(q));
        }
        for (auto& q : queries)
            dispatcher.AddTask(&q->task);
        // The results are plain fields without locks, so they are read only after this wait.
        dispatcher.Wait(true);
        for (auto& q : queries) {
            answers.costs.push_back(q->cost);
            answers.points.push_back(q->points);
        }
    }
    pool.Shutdown();
    return answers;
}

TEST(NavMeshSearchConcurrency, TwoWorkersOverOneMeshFindWhatOneThreadFinds) {
    // A cut between columns 5 and 6 makes half of the goals unreachable.
    NavMeshSource source = test::MakeGridMesh({.columns = 12, .rows = 8});
    for (int r = 0; r < 8; ++r) {
        // Each triangle stores its own link to its neighbour, so the cut is made from both sides;
        // clearing one alone would leave the other direction linked.
        source.triangles[GridTriangle(12, 5, r, 0)].edge[1].neighbour = NavMeshGraph::kNoTriangle;
        source.triangles[GridTriangle(12, 6, r, 1)].edge[2].neighbour = NavMeshGraph::kNoTriangle;
    }
    auto mesh = test::BuildMesh(static_cast<NavMeshSource&&>(source));
    ASSERT_NE(mesh, nullptr);
    test::PatchGrid grid(1, 1);
    // The wall stops at z = 27 and leaves the last four rows open, so the terrain queries have a
    // way round.
    for (int z = 0; z < 28; ++z)
        grid.Cell(16, z) = 31;
    const Answers inlineRun = RunQueries(0, *mesh, grid);
    const Answers workerRun = RunQueries(2, *mesh, grid);
    EXPECT_EQ(workerRun.costs, inlineRun.costs);
    EXPECT_EQ(workerRun.points, inlineRun.points);
    int found = 0;
    for (int32_t cost : inlineRun.costs)
        found += cost >= 0 ? 1 : 0;
    // The bounds make sure that the comparison covers both outcomes: more than 8 queries succeed
    // and at least one fails.
    EXPECT_GT(found, 8);
    EXPECT_LT(found, 48);
    // Completions are expected in the order the tasks were added, even when two workers finish
    // them out of turn.
    for (int i = 0; i < 48; ++i)
        EXPECT_EQ(workerRun.order[size_t(i)], i);
    // How many searches end up pooled depends on how far the workers overlapped, so only the lower
    // bound is fixed.
    EXPECT_GE(mesh->PooledSearchCount(), 1u);
}

}  // namespace
}  // namespace Yx
