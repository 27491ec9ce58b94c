/*
 * Exercises the A* search template on two graphs: a small hand-written one, whose edges and
 * estimates force particular orders of expansion, and the terrain grid with its packed cells and
 * mover costs. A search is started with Begin and advanced with Step under a budget, or run in one
 * go with FindPath; the result, path, cost and expansion count are then read from the same object,
 * which can be used again for the next search. The terrain tests go through TerrainGraphSearch,
 * which wraps such a search and can turn its path into a list of points. Expected costs are built
 * from 16384 for each move plus whatever the entered cell adds.
 */
#include "navigation/a_star_search.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "nav_test_fixtures.h"
#include "navigation/terrain_graph_search.h"
#include "support/test_support.h"

namespace Yx {

namespace test {
// A graph with explicit edges and a heuristic table, to drive the template's
// bookkeeping into the cases the terrain cannot reach on purpose.
struct TableGraph {
    // An edge runs one way only; the node it leaves is the index of the list that holds it.
    struct Edge {
        int32_t to;
        int32_t cost;
    };
    // The length of the outer list is the number of nodes, so a node without outgoing edges still
    // needs an empty list. That is why the graphs below end in {}.
    std::vector<std::vector<Edge>> edges;
    // One estimate per node. The list may be shorter than the node list or empty, and a missing
    // entry counts as 0.
    std::vector<int32_t> h;
};
// Carries no data: the traits have to name a modifier type, but the costs of this graph come from
// its edges alone.
struct TableModifier {};
}  // namespace test

// The specialisation has to stand in namespace Yx, where the template lives, and ahead of the
// first use that instantiates a search over this graph.
template <>
struct AStarTraits<test::TableGraph> {
    using Modifier = test::TableModifier;
    struct Heuristic {
        const test::TableGraph* graph = nullptr;
    };
    static uint32_t IndexSize(const test::TableGraph& g) { return uint32_t(g.edges.size()); }
    // The sign is tested before the cast, since a negative number turned into size_t would become
    // a huge index.
    static bool IsNode(const test::TableGraph& g, int32_t n) { return n >= 0 && size_t(n) < g.edges.size(); }
    static uint32_t IndexOf(const test::TableGraph&, int32_t n) { return uint32_t(n); }
    // Start and goal are ignored because the table already holds finished estimates; a test has to
    // choose its values to suit its own goal.
    static void SetupHeuristic(Heuristic& h, const test::TableGraph& g, int32_t, int32_t) { h.graph = &g; }
    // Without a table every estimate is 0, and the search then orders its nodes by the cost so far
    // alone.
    static int32_t Estimate(const Heuristic& h, int32_t n) {
        return size_t(n) < h.graph->h.size() ? h.graph->h[size_t(n)] : 0;
    }
    // The start enters at cost 0, so a path cost in these tests is the plain sum of its edges,
    // such as 5 + 5 = 10.
    static bool PushStart(AStarSearch<test::TableGraph>& s) { return s.AddRecord(s.GetStart(), -1, 0); }
    static void Expand(AStarSearch<test::TableGraph>& s, int32_t record) {
        // The node number is copied out before the loop. Relax can add records and make the pool
        // grow, which would invalidate a reference held into it.
        const int32_t node = s.Records()[uint32_t(record)].node;
        for (const test::TableGraph::Edge& e : s.GetGraph()->edges[size_t(node)])
            s.Relax(record, e.to, e.cost);
    }
};

namespace {

using test::CellAt;
using test::TableGraph;
using TableSearch = AStarSearch<TableGraph>;

// Reduces a path to its node numbers, from start to goal, so that it can be compared with a
// literal list.
std::vector<int32_t> PathNodes(const Array<AStarRecord>& path) {
    std::vector<int32_t> nodes;
    for (const AStarRecord& r : path)
        nodes.push_back(r.node);
    return nodes;
}

TEST(AStarSearch, OfTwoEqualRecordsTheLaterPushedPopsFirst) {
    // 0 reaches 3 through 1 or 2 at equal cost; 2 is pushed after 1.
    TableGraph graph{{{{1, 5}, {2, 5}}, {{3, 5}}, {{3, 5}}, {}}, {}};
    // Nodes 1 and 2 both wait at 5. Node 2 pops first and reaches 3 at 10; node 1 then offers 10
    // as well, which is no improvement, so the route through 2 stays.
    TableSearch search(&graph, new test::TableModifier, 100, 16);
    ASSERT_TRUE(search.FindPath(0, 3, nullptr));
    EXPECT_EQ(PathNodes(search.GetPath()), (std::vector<int32_t>{0, 2, 3}));
    EXPECT_EQ(search.GetPathCost(), 10);

    // The same with the edges listed the other way round.
    TableGraph mirrored{{{{2, 5}, {1, 5}}, {{3, 5}}, {{3, 5}}, {}}, {}};
    TableSearch other(&mirrored, new test::TableModifier, 100, 16);
    ASSERT_TRUE(other.FindPath(0, 3, nullptr));
    EXPECT_EQ(PathNodes(other.GetPath()), (std::vector<int32_t>{0, 1, 3}));
}

TEST(AStarSearch, AClosedRecordReachedCheaperIsReopened) {
    // The heuristic holds 2 back, so 1 closes at g 5 before 2 finds it at 2.
    TableGraph graph{{{{1, 5}, {2, 1}}, {{3, 100}}, {{1, 1}}, {}}, {0, 0, 10, 0}};
    // Node 1 waits at 5 and node 2 at 1 + 10 = 11, so 1 expands first and gives 3 a cost of 105.
    // Then 2 offers 1 at 1 + 1 = 2, and the second expansion of 1 lowers 3 to 2 + 100 = 102.
    // Without reopening the answer would stay 105.
    TableSearch search(&graph, new test::TableModifier, 100, 16);
    ASSERT_TRUE(search.FindPath(0, 3, nullptr));
    EXPECT_EQ(PathNodes(search.GetPath()), (std::vector<int32_t>{0, 2, 1, 3}));
    EXPECT_EQ(search.GetPathCost(), 102);
    EXPECT_EQ(search.GetExpansions(), 5);  // 0, 1, 2, 1 again, 3
}

TEST(AStarSearch, ExpansionLimit) {
    // A chain of five nodes. Taking the goal off the heap counts as an expansion too, so reaching
    // node 4 from node 0 takes five, one more than the number of edges.
    TableGraph chain{{{{1, 1}}, {{2, 1}}, {{3, 1}}, {{4, 1}}, {}}, {}};
    struct Case {
        int32_t limit;
        bool found;
    };
    // A limit of 4 stops just short of the goal and 5 is exactly enough. Here 0 allows no
    // expansion at all, unlike a Step budget of 0, which means no bound.
    for (const Case& c : {Case{4, false}, Case{5, true}, Case{0, false}}) {
        TableSearch search(&chain, new test::TableModifier, c.limit, 2);
        EXPECT_EQ(search.FindPath(0, 4, nullptr), c.found) << c.limit;
        // Running into the limit also ends in the finished state, so the state alone does not tell
        // success from failure; the return value and the empty path do.
        EXPECT_EQ(search.GetState(), TableSearch::kFinished);
        EXPECT_EQ(search.GetPath().Count(), c.found ? 5u : 0u);
    }
}

TEST(AStarSearch, StateAndReset) {
    TableGraph chain{{{{1, 1}}, {{2, 1}}, {}}, {}};
    // Room for a single record is reserved, so the searches below also depend on the pool growing.
    TableSearch search(&chain, new test::TableModifier, 100, 1);
    EXPECT_EQ(search.GetState(), TableSearch::kIdle);
    search.Begin(0, 2, nullptr);
    EXPECT_EQ(search.GetState(), TableSearch::kSearching);
    // A reset in the middle of a search abandons it and leaves no result behind.
    search.Reset();
    EXPECT_EQ(search.GetState(), TableSearch::kIdle);
    EXPECT_FALSE(search.Found());
    // Unreachable: the heap empties.
    EXPECT_FALSE(search.FindPath(2, 0, nullptr));
    // Nodes outside the graph fail at once.
    search.Begin(0, 7, nullptr);
    // Node 7 does not exist in a graph of three, and Begin alone settles that: no Step is needed
    // to get to the finished state.
    EXPECT_EQ(search.GetState(), TableSearch::kFinished);
    EXPECT_FALSE(search.Found());
    // A finished search begun again starts over.
    search.Begin(0, 2, nullptr);
    // A budget of 0 lets Step run to the end of the search instead of doing nothing.
    int32_t budget = 0;
    EXPECT_TRUE(search.Step(budget));
    EXPECT_TRUE(search.Found());
    EXPECT_EQ(search.GetReserved(), 0);
}

// ---- The terrain instance.

TEST(TerrainGraphAStar, StartEqualToGoal) {
    test::PatchGrid grid(1, 1);
    // The low five bits hold 2 and the class stands in the bits above them, which makes the stored
    // value 2 + 32 = 34.
    grid.Cell(4, 4) = 2 | (1 << 5);  // class 1, penalty[2] of the default mover
    TerrainGraphSearch search(&grid.Graph(), nullptr);
    AStarSearch<TerrainGraph>& a = search.GetAStar();
    a.Begin(int32_t(CellAt(4, 4)), int32_t(CellAt(4, 4)), nullptr);
    int32_t budget = 5;
    EXPECT_TRUE(a.Step(budget));
    EXPECT_TRUE(a.Found());
    EXPECT_EQ(a.GetExpansions(), 1);
    // The budget is lowered by the expansions actually made, here one of five, so a caller can
    // spend the remainder on another search.
    EXPECT_EQ(budget, 4);
    ASSERT_EQ(a.GetPath().Count(), 1u);
    // No move is made, so no step is charged, yet the start still pays for its own cell: 16384 for
    // class 1 and 73728 as penalty, 90112 together.
    EXPECT_EQ(a.GetPathCost(), 16384 + 73728);
}

TEST(TerrainGraphAStar, BudgetsLimitEachStep) {
    test::PatchGrid grid(1, 1);
    TerrainGraphSearch search(&grid.Graph(), nullptr);
    AStarSearch<TerrainGraph>& a = search.GetAStar();
    a.Begin(int32_t(CellAt(0, 0)), int32_t(CellAt(31, 31)), nullptr);
    int32_t budget = 10;
    // False means unfinished, not failed: the ten expansions are spent and the search keeps its
    // state for the next call.
    EXPECT_FALSE(a.Step(budget));
    EXPECT_EQ(budget, 0);
    EXPECT_EQ(a.GetExpansions(), 10);
    int32_t unlimited = 0;
    EXPECT_TRUE(a.Step(unlimited));
    // An unlimited budget is left at 0 and does not count down below it.
    EXPECT_EQ(unlimited, 0);
    ASSERT_TRUE(a.Found());
    // From corner to corner takes 31 + 31 = 62 moves, as there are no diagonal ones, and the path
    // lists one cell more than it has moves.
    EXPECT_EQ(a.GetPathCost(), 62 * 16384);
    EXPECT_EQ(a.GetPath().Count(), 63u);
}

TEST(TerrainGraphAStar, StraightPathCostsAndTheCrossTerm) {
    AStarTraits<TerrainGraph>::Heuristic h;
    test::PatchGrid grid(1, 1);
    // The line runs from (0, 0) to (10, 0) along one row, so only one of the two terms is non-zero
    // and the deviation grows only with the distance from that row.
    AStarTraits<TerrainGraph>::SetupHeuristic(h, grid.Graph(), int32_t(CellAt(0, 0)), int32_t(CellAt(10, 0)));
    EXPECT_EQ(h.rowTerm, 0);
    EXPECT_EQ(h.columnTerm, -32768);
    // 32768 per cell away from the line, at most 131072.
    EXPECT_EQ(AStarTraits<TerrainGraph>::Estimate(h, int32_t(CellAt(5, 1))), 6 * 16384 + 32768);
    // Five cells along and six across leave 11 moves, or 180224. Six cells off the line would add
    // 196608, which the cap cuts to 131072, making 311296 in all.
    EXPECT_EQ(AStarTraits<TerrainGraph>::Estimate(h, int32_t(CellAt(5, 6))), 11 * 16384 + 131072);
    EXPECT_EQ(AStarTraits<TerrainGraph>::Estimate(h, int32_t(CellAt(10, 0))), 0);
    // The root is rounded down: 1935 still gives 43, because 44 squared is 1936. The pairs stand
    // on both sides of such steps.
    const int64_t roots[][2] = {{0, 0}, {1, 1}, {3, 1}, {4, 2}, {1922, 43}, {1935, 43}, {1936, 44}};
    for (const auto& r : roots)
        EXPECT_EQ(NavIntegerSqrt(r[0]), r[1]) << r[0];
}

// A maze of walls with single gaps.
void BuildMaze(test::PatchGrid& grid) {
    // Walls stand at x = 4, 8 and so on up to 28. The gap is at z = 30 when x / 4 is odd and at z
    // = 1 when it is even, so a path has to wind from one end of the grid to the other between
    // walls.
    for (int x = 0; x < 32; x += 4)
        for (int z = 0; z < 32; ++z)
            if (x > 0 && z != ((x / 4) % 2 == 0 ? 1 : 30))
                grid.Cell(x, z) = 31;
    // These two cells carry a class and a low value unlike the open cells around them, so the
    // costs in the maze are not uniform.
    grid.Cell(9, 3) = 5 | (2 << 5);
    grid.Cell(17, 20) = 1 | (3 << 5);
}

TEST(TerrainGraphAStar, PathsStayOnValidCellsAndPoolGrowthChangesNothing) {
    test::PatchGrid grid(1, 1);
    BuildMaze(grid);
    TerrainGraph& g = grid.Graph();
    TerrainGraphSearch full(&g, nullptr);
    // Room for 4 records: the pool grows many times in one search.
    AStarSearch<TerrainGraph> small(&g, new TerrainGraphCostModifier(TerrainGraphCostModifier::Default()),
                                    AStarTraits<TerrainGraph>::kMaxExpansions, 4);
    const uint32_t start = CellAt(1, 15);
    const uint32_t goal = CellAt(30, 2);
    ASSERT_TRUE(full.GetAStar().FindPath(int32_t(start), int32_t(goal), nullptr));
    ASSERT_TRUE(small.FindPath(int32_t(start), int32_t(goal), nullptr));
    const Array<AStarRecord>& a = full.GetAStar().GetPath();
    const Array<AStarRecord>& b = small.GetPath();
    // The loop indexes both paths by the length of the first, so unequal lengths have to stop the
    // test here.
    ASSERT_EQ(a.Count(), b.Count());
    for (uint32_t i = 0; i < a.Count(); ++i) {
        EXPECT_EQ(a[i].node, b[i].node);
        EXPECT_EQ(a[i].g, b[i].g);
        EXPECT_TRUE(g.IsNodeValid(uint32_t(a[i].node)));
        if (i > 0) {
            // Cells are numbered in rows of 32, so a difference of 1 or 32 in either direction is
            // a move to one of the four neighbours.
            const int32_t step = a[i].node - a[i - 1].node;
            EXPECT_TRUE(step == 1 || step == -1 || step == 32 || step == -32) << i;
            // Each move costs a step, the entered cell's class and penalty.
            EXPECT_EQ(a[i].g - a[i - 1].g, 16384 + g.GetNodeCost(uint32_t(a[i].node))) << i;
        }
    }
    EXPECT_EQ(a[0].node, int32_t(start));
    EXPECT_EQ(a[a.Count() - 1].node, int32_t(goal));
}

TEST(TerrainGraphAStar, StartAndGoalTheMoverCannotUse) {
    test::PatchGrid grid(1, 1);
    grid.Cell(3, 3) = 30;
    grid.Cell(5, 5) = 1;
    TerrainGraphSearch search(&grid.Graph(), nullptr);
    AStarSearch<TerrainGraph>& a = search.GetAStar();
    // Its arguments make this mover too wide for a cell of value 1, which the default mover can
    // still cross.
    const TerrainGraphCostModifier wide(2.0f, 4.0f);
    struct Case {
        uint32_t start, goal;
        const TerrainGraphCostModifier* modifier;
    };
    const Case cases[] = {
        {CellAt(3, 3), CellAt(9, 9), nullptr},  // blocked start
        {CellAt(9, 9), CellAt(3, 3), nullptr},  // blocked goal
        {CellAt(5, 5), CellAt(9, 9), &wide},    // start below the mover's clearance
        {CellAt(9, 9), CellAt(5, 5), &wide},    // goal below it
        {CellAt(9, 9), 1024, nullptr},          // off the grid
    };
    // One search object serves all the cases, so each Begin must also clear what the previous one
    // left. A start or goal that cannot be used is refused there, before anything is expanded.
    for (const Case& c : cases) {
        a.Begin(int32_t(c.start), int32_t(c.goal), c.modifier);
        EXPECT_EQ(a.GetState(), AStarSearch<TerrainGraph>::kFinished) << c.start << " " << c.goal;
        EXPECT_FALSE(a.Found());
        EXPECT_EQ(a.GetExpansions(), 0);
    }
    // A walled-in goal: the heap runs dry.
    for (int x = 19; x <= 21; ++x)
        for (int z = 19; z <= 21; ++z)
            grid.Cell(x, z) = (x == 20 && z == 20) ? 29 : 31;
    // The search has to exhaust every cell it can reach before it gives up, in contrast to the
    // refusals above. The grid was changed after the search object was built, and the search still
    // sees the new walls.
    EXPECT_FALSE(a.FindPath(int32_t(CellAt(0, 0)), int32_t(CellAt(20, 20)), nullptr));
    // A wider mover's path keeps off narrow cells.
    for (int z = 0; z < 32; ++z)
        grid.Cell(12, z) = 1;
    // The strip of value 1 covers x = 12 for all 32 cells, so there is no way round it: the
    // default mover crosses and the wide one finds no path.
    EXPECT_TRUE(a.FindPath(int32_t(CellAt(0, 0)), int32_t(CellAt(15, 0)), nullptr));
    EXPECT_FALSE(a.FindPath(int32_t(CellAt(0, 0)), int32_t(CellAt(15, 0)), &wide));
}

TEST(TerrainGraphSearch, ForwardsAndBuildsPointLists) {
    test::PatchGrid grid(1, 1);
    TerrainGraphSearch search(&grid.Graph(), nullptr);
    const vec3 from(2.2f, 0.0f, 3.7f);
    const vec3 to(6.9f, 0.0f, 3.1f);
    // The caller owns the returned list and has to delete it, which the unique_ptr does here.
    std::unique_ptr<NavPathPoints> points(search.FindPathFrom(CellAt(2, 3), CellAt(6, 3), from, to, nullptr));
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(points->graph, &grid.Graph());
    ASSERT_EQ(points->Count(), 5);
    // The ends take the exact positions passed in, while points between them lie at cell centres:
    // cell 4 gives x = 4.5. Cells 2 to 6 make five points, and the last one carries the cost of
    // all four moves.
    EXPECT_EQ(points->points[0].position.x, from.x);
    EXPECT_EQ(points->points[4].position.x, to.x);
    EXPECT_EQ(points->points[2].position.x, 4.5f);
    EXPECT_EQ(points->points[4].cost, 4 * 16384);
    EXPECT_EQ(search.GetResult(), 1);
    int32_t cost = 0;
    ASSERT_TRUE(search.FindPathCost(CellAt(2, 3), CellAt(2, 9), nullptr, cost));
    // Six cells apart along one column of free cells means six plain steps, with nothing added for
    // class or penalty.
    EXPECT_EQ(cost, 6 * 16384);

    // A modifier of another kind is refused.
    struct Other final : NavGraphCostModifier {
        // Both ratings accept everything, so the search can only be refused for the kind of
        // modifier it was given.
        bool RateNode(const NavigationGraph&, uint32_t, int32_t&) const override { return true; }
        bool RateEdge(const NavigationGraph&, uint32_t, uint32_t, int32_t&) const override { return true; }
        NavGraphCostModifier* Clone() const override { return nullptr; }
    } other;
    // The capture has to exist before Begin, since that call logs the error counted below.
    test::TraceCapture capture;
    search.Begin(CellAt(2, 3), CellAt(6, 3), from, to, &other);
    EXPECT_EQ(search.GetState(), 2);
    EXPECT_FALSE(search.Found());
    // After a refusal there is no path to build, so the result is null, and asking for it logs no
    // second error.
    EXPECT_EQ(search.BuildPath(), nullptr);
    EXPECT_EQ(capture.ErrorCount(), 1);
}

}  // namespace
}  // namespace Yx
