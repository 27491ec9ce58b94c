/*
 * Checks how terrain graph patches of 32 x 32 one-byte cells answer questions about nodes, costs,
 * clearance, heights and straight walks. Tests build a PatchGrid fixture or a bare TerrainGraph
 * over a local array, write single cells and read the answers back. The graph reads those bytes in
 * place, so a cell changed between two calls shows in the second answer. A byte holds the field in
 * bits 0 to 4, the class in bits 5 and 6 and the forced-walkable mark in bit 7. The walk tests go
 * through Walk, which puts the same question to WalkLine and CanWalkLine and requires one verdict.
 */
#include "navigation/terrain_graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "core/color.h"
#include "nav_test_fixtures.h"
#include "navigation/co_navigation.h"
#include "navigation/hlg_cost_modifier.h"
#include "navigation/terrain_graph_cost_modifier.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "physics/components/co_physics_rigid_body.h"

namespace Yx {
namespace {

using test::CellAt;
using test::PatchGrid;

constexpr uint8_t kForced = TerrainGraph::kForcedWalkable;
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr float kNotANumber = std::numeric_limits<float>::quiet_NaN();

// Compares modifiers by what they hold: minimum clearance, maximum layer and each entry of the
// penalty table. When the cast fails, for a null modifier or another type, ASSERT_NE returns from
// this helper only, and the calling test carries on.
void ExpectSameModifier(const NavGraphCostModifier* modifier, const TerrainGraphCostModifier& expected) {
    const auto* terrain = dynamic_cast<const TerrainGraphCostModifier*>(modifier);
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(terrain->GetMinClearance(), expected.GetMinClearance());
    EXPECT_EQ(terrain->GetMaxLayer(), expected.GetMaxLayer());
    for (uint32_t i = 0; i < TerrainGraphCostModifier::kTableSize; ++i)
        EXPECT_EQ(terrain->GetPenalty(i), expected.GetPenalty(i)) << i;
}

// Rows are 32 cells long, so a node number is row * 32 + column: cell (7, 9) is 295, with 263 to
// its north and 327 to its south. The slots run 0 north, 1 east, 2 south, 3 west.
TEST(TerrainGraph, NeighboursStopAtTheGridBorder) {
    PatchGrid grid(1, 1);
    const TerrainGraph& g = grid.Graph();
    EXPECT_EQ(g.GetNodeCount(), 1024u);
    EXPECT_EQ(g.GetGraphKind(), kNavGraph_Terrain);
    struct Case {
        int column, row;
        bool slots[4];
    };
    // A border cell lacks the slot that points off the patch. Corner (0, 0) lacks slots 0 and 3,
    // while the inner cell (7, 9) has all four.
    const Case cases[] = {
        {0, 5, {true, true, true, false}},  {31, 5, {true, false, true, true}}, {5, 0, {false, true, true, true}},
        {5, 31, {true, true, false, true}}, {0, 0, {false, true, true, false}}, {7, 9, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        for (uint32_t slot = 0; slot < 4; ++slot)
            EXPECT_EQ(g.HasNeighbour(CellAt(c.column, c.row), slot), c.slots[slot]) << c.column << "," << c.row;
    }
    const uint32_t n = CellAt(7, 9);
    EXPECT_EQ(g.GetNeighbour(n, 0), n - 32);
    EXPECT_EQ(g.GetNeighbour(n, 1), n + 1);
    EXPECT_EQ(g.GetNeighbour(n, 2), n + 32);
    EXPECT_EQ(g.GetNeighbour(n, 3), n - 1);
    // The edge index of node 295 is the slot itself, with no offset for the node in it.
    EXPECT_EQ(g.GetEdgeIndex(n, 2), 2u);
    // One step to a neighbour costs 16384, the unit in which the walk tests count.
    EXPECT_EQ(g.GetEdgeCost(n, 2), 16384);
}

TEST(TerrainGraph, PointsOutsideTheGraphHoldNoNode) {
    PatchGrid grid(2, 1);
    // This patch starts at x = 32, so x = 31.5 is half a cell before it. The unchecked sum 5 * 32
    // - 1 gives 159, which looks valid but is the number of cell (31, 4). FindNodeAt is the
    // checked form.
    const TerrainGraph& east = grid.Graph(1, 0);
    // Column -1, row 5 of the eastern patch: GetNodeAt answers unchecked.
    EXPECT_EQ(east.GetNodeAt(31.5f, 5.5f), 159u);
    // The preset value shows that a failed lookup leaves its output alone.
    uint32_t node = 777;
    EXPECT_FALSE(east.FindNodeAt(31.5f, 5.5f, node));
    EXPECT_EQ(node, 777u);
    ASSERT_TRUE(east.FindNodeAt(32.0f, 5.5f, node));
    EXPECT_EQ(node, CellAt(0, 5));

    node = 777;
    // Comparisons with NaN are false, and converting a float too large for the integer type is
    // undefined in C++, so such coordinates have to be refused before a cell index is formed from
    // them.
    const float bad[] = {kNotANumber, 1e30f, -1e30f, kInfinity, -kInfinity};
    for (float v : bad) {
        EXPECT_FALSE(east.FindNodeAt(v, 5.5f, node)) << v;
        EXPECT_FALSE(east.FindNodeAt(40.0f, v, node)) << v;
        EXPECT_FALSE(east.FindNodeAtPoint(vec3(v, 0.0f, v), node)) << v;
        EXPECT_FALSE(east.IsPointNavigable(vec3(v, 0.0f, 5.5f), 0.0f)) << v;
    }
    EXPECT_EQ(node, 777u);
}

// Class costs do not grow evenly: class 1 adds 16384, class 3 adds 131072. The penalty of the
// field comes on top, 73728 for field 2 and 0 for fields 29 and 30. A blocked cell still has a
// cost, so a caller has to ask for validity separately.
TEST(TerrainGraph, NodeCostsValidityAndClearance) {
    PatchGrid grid(1, 1);
    TerrainGraph& g = grid.Graph();
    grid.Cell(1, 0) = 2 | (1 << 5);   // field 2, class 1
    grid.Cell(2, 0) = 30 | (3 << 5);  // blocked, class 3
    grid.Cell(3, 0) = 31;
    EXPECT_EQ(g.GetNodeCost(CellAt(0, 0)), 0);              // field 29
    EXPECT_EQ(g.GetNodeCost(CellAt(1, 0)), 16384 + 73728);  // class 1 + penalty[2]
    EXPECT_EQ(g.GetNodeCost(CellAt(2, 0)), 131072);         // penalty[30] is 0
    EXPECT_TRUE(g.IsNodeValid(CellAt(1, 0)));
    EXPECT_FALSE(g.IsNodeValid(CellAt(2, 0)));
    EXPECT_FALSE(g.IsNodeValid(CellAt(3, 0)));
    EXPECT_EQ(g.GetClearance(CellAt(1, 0), vec3()), 2);
    // A blocked cell reports clearance 0 here, whereas GetDirectionToInvalid hands out its raw
    // field, 30.
    EXPECT_EQ(g.GetClearance(CellAt(2, 0), vec3()), 0);
    // Fields 30 and 31 both count as invalid: 1024 - 2 = 1022.
    EXPECT_EQ(g.CountValidCells(), 1022);
    EXPECT_EQ(g.CountValidNeighbours(CellAt(1, 1)), 4u);
    EXPECT_EQ(g.CountValidNeighbours(CellAt(2, 1)), 3u);  // (2, 0) blocked
}

TEST(TerrainGraph, NavigabilityAndForcedWalkableCells) {
    PatchGrid grid(1, 1);
    TerrainGraph& g = grid.Graph();
    struct Case {
        uint8_t cell;
        float radius;
        bool navigable;
    };
    // The radius is held against the field: field 3 takes radius 3.0 but not 3.5. Fields 30 and 31
    // refuse even radius 0, and the forced mark overrides both field and radius. NaN passes on
    // field 3, so the check must refuse when the radius is larger, not accept when it is smaller
    // or equal.
    const Case cases[] = {
        {3, 3.0f, true},        {3, 3.5f, false},           {3, 0.0f, true},           {30, 0.0f, false},
        {31, 0.0f, false},      {30 | kForced, 9.0f, true}, {0 | kForced, 5.0f, true}, {3, -4.0f, true},
        {3, kNotANumber, true}, {29, 1e30f, false},
    };
    for (const Case& c : cases) {
        grid.Cell(4, 4) = c.cell;
        const vec3 point(4.5f, 0.0f, 4.5f);
        // The three queries have to agree. Two are given the node; IsPointNavigable finds it from
        // the point, which is the centre of cell (4, 4).
        EXPECT_EQ(g.IsNodeNavigable(point, c.radius, CellAt(4, 4)), c.navigable) << int(c.cell) << " " << c.radius;
        EXPECT_EQ(g.IsPointNavigable(point, c.radius), c.navigable) << int(c.cell) << " " << c.radius;
        EXPECT_EQ(g.HasClearance(point, c.radius, CellAt(4, 4)), c.navigable) << int(c.cell) << " " << c.radius;
    }
    EXPECT_FALSE(g.IsNavMesh());
}

TEST(TerrainGraph, PositionsAndHeightsAreWorldHeights) {
    PatchGrid grid(2, 1);
    static constexpr auto kHeight = [](int32_t x, int32_t z) { return float(x) + 0.25f * float(z); };
    test::NavTestHeightField field(64, 32, kHeight);
    grid.heightField = &field;
    // A tile whose base height is 3.
    TerrainGraph& east = grid.Graph(1, 0);
    // The patch's base height is added to the heightfield sample at (34, 4): 3 + 34 + 0.25 * 4 =
    // 38.
    east.PlaceInWorld(vec3(0.0f, 3.0f, 0.0f), 0, 0);
    const uint32_t n = CellAt(2, 4);
    const vec3 p = east.GetNodePosition(n);
    EXPECT_EQ(p.x, 34.5f);
    EXPECT_EQ(p.z, 4.5f);
    EXPECT_EQ(p.y, 3.0f + kHeight(34, 4));
    // A node has one height. The point passed in lies far outside the cell and changes nothing.
    EXPECT_EQ(east.GetHeightOnNode(n, vec3(99.0f, 0.0f, 99.0f)), p.y);
    EXPECT_EQ(east.ProjectPointOnNode(n, vec3()).y, p.y);
    EXPECT_EQ(east.GetNodePosition2D(n).x, 34.5f);
    // A point exactly half a cell from the centre on both axes is still inside; 0.52 away on one
    // axis is outside.
    EXPECT_TRUE(east.IsPointInNode(n, vec3(35.0f, 0.0f, 4.0f)));
    EXPECT_FALSE(east.IsPointInNode(n, vec3(35.02f, 0.0f, 4.5f)));
    // Locals are destroyed in reverse order, so field goes before grid. Clearing the pointer keeps
    // grid from holding the address of a dead object.
    grid.heightField = nullptr;
    PatchGrid flat(1, 1);  // no heightfield: height 0
    EXPECT_EQ(flat.Graph().GetNodePosition(n).y, 0.0f);
}

// The direction is a difference of weighted sums over the eight surrounding cells. The three cells
// on a side weigh 1, 2, 1; x is the west sum minus the east sum and y the north sum minus the
// south sum, so the vector points towards lower clearance.
TEST(TerrainGraph, DirectionToInvalidReadsAcrossPatchBorders) {
    PatchGrid grid(2, 1, 5);
    TerrainGraph& west = grid.Graph(0, 0);
    int32_t clearance = -1;
    vec2 direction(7.0f, 7.0f);
    // Surrounded by equal values: no direction, output untouched.
    EXPECT_FALSE(west.GetDirectionToInvalid(vec3(), CellAt(10, 10), clearance, direction));
    EXPECT_EQ(clearance, 5);
    EXPECT_EQ(direction.x, 7.0f);

    // Lower clearance across the eastern border pulls the direction east.
    for (int z = 0; z < 32; ++z)
        grid.Cell(32, z) = 1;
    ASSERT_TRUE(west.GetDirectionToInvalid(vec3(), CellAt(31, 10), clearance, direction));
    // The west column sums to 20 and the east column, read from the next patch, to 4, which gives
    // 16.
    EXPECT_EQ(direction.x, 4.0f * 5.0f - 4.0f * 1.0f);
    EXPECT_EQ(direction.y, 0.0f);

    // Beyond the world's edge counts 0: the direction points north (-z).
    ASSERT_TRUE(west.GetDirectionToInvalid(vec3(), CellAt(10, 0), clearance, direction));
    EXPECT_EQ(direction.x, 0.0f);
    // The missing northern row adds 0 and the southern one 4 * 5, hence 0 - 20.
    EXPECT_EQ(direction.y, -20.0f);

    // Field 30 counts 0, 31 counts 1; an invalid cell answers false.
    grid.Cell(10, 20) = 30;
    EXPECT_FALSE(west.GetDirectionToInvalid(vec3(), CellAt(10, 20), clearance, direction));
    // The raw field is written although the call answers false.
    EXPECT_EQ(clearance, 30);
    ASSERT_TRUE(west.GetDirectionToInvalid(vec3(), CellAt(11, 20), clearance, direction));
    // West column 5 + 2 * 0 + 5 = 10, east column 20: 10 - 20 = -10.
    EXPECT_EQ(direction.x, -10.0f);
}

TEST(TerrainGraph, LookupNeighbourCell) {
    PatchGrid grid(2, 2);
    const TerrainGraph* graph = nullptr;
    uint32_t cell = 0;
    // Coordinates are relative to the patch that is asked, so column 32 is one past its eastern
    // edge and becomes column 0 of the next patch.
    ASSERT_TRUE(grid.Graph(0, 0).LookupNeighbourCell(32, 5, graph, cell));
    EXPECT_EQ(graph, &grid.Graph(1, 0));
    EXPECT_EQ(cell, CellAt(0, 5));
    // Both axes may cross at once: (-1, -1) is the last cell of the patch diagonally before this
    // one.
    ASSERT_TRUE(grid.Graph(1, 1).LookupNeighbourCell(-1, -1, graph, cell));
    EXPECT_EQ(graph, &grid.Graph(0, 0));
    EXPECT_EQ(cell, CellAt(31, 31));
    EXPECT_FALSE(grid.Graph(0, 0).LookupNeighbourCell(-1, 5, graph, cell));
    EXPECT_FALSE(grid.Graph(1, 1).LookupNeighbourCell(5, 32, graph, cell));
}

// The hash multiplies by 31 before it adds each byte, so the last cell weighs 1 and the one before
// it 31. It is worked out anew from the array at each call.
TEST(TerrainGraph, ComputeHash) {
    uint8_t cells[1024] = {};
    TerrainGraph g(vec3(), cells, 0, 0);
    EXPECT_EQ(g.ComputeHash(), 0u);
    cells[1023] = 1;
    EXPECT_EQ(g.ComputeHash(), 1u);
    cells[1023] = 0;
    cells[1022] = 1;
    EXPECT_EQ(g.ComputeHash(), 31u);
    cells[0] = 200;  // wraps modulo 2^32, unsigned bytes
    uint32_t expected = 0;
    for (uint8_t c : cells)
        expected = expected * 31u + c;
    EXPECT_EQ(g.ComputeHash(), expected);
    // The first cell must still count after 1023 multiplications: 31 is odd and 200 is divisible
    // by no higher power of two than 8, so their product cannot vanish modulo 2^32.
    EXPECT_NE(expected, 31u);
}

TEST(TerrainGraph, MarkCellBlockedKeepsClassAndForcedCells) {
    uint8_t cells[1024] = {};
    TerrainGraph g(vec3(), cells, 0, 0);
    struct Case {
        uint8_t before, after;
    };
    // Blocking puts 30 in the field and keeps the class bits: 5 | (2 << 5) is 69 and becomes 94. A
    // forced cell keeps its byte, and 31 is not turned into 30.
    const Case cases[] = {{5 | (2 << 5), 30 | (2 << 5)}, {0, 30}, {5 | kForced, 5 | kForced}, {31, 31}, {30, 30}};
    for (const Case& c : cases) {
        cells[3] = c.before;
        // The number passed does not match cell 3; the byte behind the pointer is the one that
        // changes.
        g.MarkCellBlocked(99, &cells[3]);
        EXPECT_EQ(cells[3], c.after) << int(c.before);
    }
}

// With sample offset (1, 2), cell (column, row) lands on pixel (column + 1, row + 2). A blocked
// cell is red and a forced one blue; the others are grey by cost, white at cost 0.
TEST(TerrainGraph, RenderToImagePlacesCellsBySampleOffset) {
    uint8_t cells[1024];
    std::memset(cells, 29, sizeof cells);
    cells[CellAt(0, 0)] = 30;
    cells[CellAt(1, 0)] = 4 | kForced;
    cells[CellAt(2, 0)] = 29 | (3 << 5);  // cost 131072: grey 0.5
    TerrainGraph g(vec3(), cells, 1, 2);
    // A 34 x 34 image with two spare words per row.
    constexpr uint32_t kWidth = 34;
    std::vector<uint32_t> pixels((kWidth + 2) * 34, 0xDEADBEEFu);
    // The second argument is the row pitch in bytes, 36 * 4 = 144; width and height are in pixels.
    // The height passed is 33 although the buffer has 34 rows, so cell row 31, due at pixel row
    // 33, must be clipped.
    g.RenderToImage(pixels.data(), (kWidth + 2) * 4, kWidth, 33);
    auto at = [&](int x, int y) { return pixels[size_t(y) * (kWidth + 2) + size_t(x)]; };
    EXPECT_EQ(at(1, 2), Color(1, 0, 0, 1).ToArgb());
    EXPECT_EQ(at(2, 2), Color(0, 0, 1, 1).ToArgb());
    EXPECT_EQ(at(3, 2), Color(0.5f, 0.5f, 0.5f, 1).ToArgb());
    EXPECT_EQ(at(4, 2), Color(1, 1, 1, 1).ToArgb());
    EXPECT_EQ(at(0, 2), 0xDEADBEEFu);  // left of the patch
    EXPECT_EQ(at(32, 32), Color(1, 1, 1, 1).ToArgb());
    EXPECT_EQ(at(33, 32), 0xDEADBEEFu);  // right of the patch
    EXPECT_EQ(at(32, 33), 0xDEADBEEFu);  // row 33 is outside the height
    EXPECT_EQ(at(34, 5), 0xDEADBEEFu);   // beyond the width
}

TEST(TerrainGraph, RayCellExit) {
    struct Case {
        float px, pz, dx, dz, t;
    };
    // Positions are relative to the cell's centre, so the borders lie at -0.5 and 0.5. From 0.25
    // with direction -2 the way is 0.75 and t is 0.375: t counts lengths of the direction vector,
    // not distance. The border reached first decides, and a zero direction gives 1e9.
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f, 0.0f, 0.5f},     {0.0f, 0.0f, 0.0f, 1.0f, 0.5f}, {0.25f, 0.0f, -1.0f, 0.0f, 0.75f},
        {0.0f, 0.25f, 0.0f, -2.0f, 0.375f}, {0.0f, 0.0f, 1.0f, 1.0f, 0.5f}, {0.0f, 0.0f, 1.0f, 0.5f, 0.5f},
        {0.0f, 0.0f, 0.5f, 1.0f, 0.5f},     {0.0f, 0.0f, 0.0f, 0.0f, 1e9f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(TerrainGraph::RayCellExit(c.px, c.pz, c.dx, c.dz), c.t) << c.px << " " << c.dx << " " << c.dz;
}

TEST(TerrainGraph, CostModifiersForMovers) {
    PatchGrid grid(1, 1);
    const TerrainGraph& g = grid.Graph();
    // The caller owns the modifier it gets, hence the unique_ptr. A null mover yields the default
    // modifier, not a null one.
    std::unique_ptr<NavGraphCostModifier> none(g.CreateCostModifierForNavigation(nullptr));
    ExpectSameModifier(none.get(), TerrainGraphCostModifier::Default());
    std::unique_ptr<NavGraphCostModifier> noEntity(g.CreateCostModifierForEntity(nullptr));
    ExpectSameModifier(noEntity.get(), TerrainGraphCostModifier::Default());

    CoNavigation navigation;
    navigation.SetMovementWidthOverride(2.2f);
    navigation.SetDesiredInvalidDistance(2.5f);
    std::unique_ptr<NavGraphCostModifier> set(g.CreateCostModifierForNavigation(&navigation));
    ExpectSameModifier(set.get(), TerrainGraphCostModifier(2.2f, 2.5f));

    // A high-level request's terrain modifier (width, comfort width), cloned.
    const HLGCostModifier request(false, 1.0f, 3.0f);
    std::unique_ptr<NavGraphCostModifier> cloned(g.CloneRequestCostModifier(request));
    ExpectSameModifier(cloned.get(), TerrainGraphCostModifier(1.0f, 3.0f));

    // The defaults (-1, -1) without a physics component: radius 0, no band.
    CoNavigation defaults;
    std::unique_ptr<NavGraphCostModifier> fallback(g.CreateCostModifierForNavigation(&defaults));
    ExpectSameModifier(fallback.get(), TerrainGraphCostModifier(0.0f, 0.0f));
}

TEST(TerrainGraph, EntityMoverFallsBackToTheCollisionRadius) {
    PatchGrid grid(1, 1);
    EntityWorld world(WORLD_Debug);
    Domain domain(Name::Intern("NavTestDomain"));
    {
        Entity* entity = Entity::Create(Name::Intern("Mover"), &world, &domain);
        ASSERT_NE(entity, nullptr);
        auto* physics = new CoPhysicsRigidBody;
        physics->SetCollisionRadius(1.5f);
        auto* navigation = new CoNavigation;
        navigation->SetDesiredInvalidDistance(6.0f);
        ASSERT_TRUE(entity->AddComponent(physics));
        ASSERT_TRUE(entity->AddComponent(navigation));
        EXPECT_EQ(CoNavigation::Of(entity), navigation);
        // No movement width is set yet, so the collision radius 1.5 takes its place; the distance
        // 6.0 comes from the navigation component.
        std::unique_ptr<NavGraphCostModifier> modifier(grid.Graph().CreateCostModifierForEntity(entity));
        ExpectSameModifier(modifier.get(), TerrainGraphCostModifier(1.5f, 6.0f));
        // Once set, an explicit width wins over the collision radius.
        navigation->SetMovementWidthOverride(3.0f);
        modifier.reset(grid.Graph().CreateCostModifierForEntity(entity));
        ExpectSameModifier(modifier.get(), TerrainGraphCostModifier(3.0f, 6.0f));
    }
    // The entity is torn down while domain and world still exist: first the domain destroys its
    // entities, then the world processes its destroy list. The inner scope has freed the modifier
    // by then.
    domain.DestroyEntities();
    world.ProcessDestroyList();
}

// ---- The straight-line walk.

struct WalkResult {
    bool ok;
    int32_t cost;
    vec3 stop;
};

WalkResult Walk(const TerrainGraph& g, vec3 start, vec3 end) {
    // The preset cost and stop point make an output that a walk left untouched recognisable.
    WalkResult r{false, -7, vec3(-9.0f, -9.0f, -9.0f)};
    r.ok = g.WalkLine(start, end, nullptr, r.cost, r.stop, 0);
    // EXPECT is needed here, since the ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_EQ(g.CanWalkLine(start, end, nullptr, 0), r.ok);
    return r;
}

TEST(TerrainGraphWalk, OpenGroundCostsOneStepPerCell) {
    PatchGrid grid(1, 1);
    const WalkResult r = Walk(grid.Graph(), vec3(2.5f, 0.0f, 5.5f), vec3(6.5f, 0.0f, 5.5f));
    EXPECT_TRUE(r.ok);
    // Cells 2 to 5 are left and cell 6 is reached, which makes four steps.
    EXPECT_EQ(r.cost, 4 * 16384);
    // Penalties of the default mover count on every cell left behind.
    grid.Cell(3, 5) = 2;
    EXPECT_EQ(Walk(grid.Graph(), vec3(2.5f, 0.0f, 5.5f), vec3(6.5f, 0.0f, 5.5f)).cost, 4 * 16384 + 73728);
    // The same cell: its cost alone.
    grid.Cell(3, 5) = 2 | (1 << 5);
    const WalkResult same = Walk(grid.Graph(), vec3(3.1f, 0.0f, 5.2f), vec3(3.9f, 0.0f, 5.8f));
    EXPECT_TRUE(same.ok);
    // Here 16384 is the cost of class 1, not a step, as no cell is left.
    EXPECT_EQ(same.cost, 16384 + 73728);
    // A diagonal arrives too.
    EXPECT_TRUE(Walk(grid.Graph(), vec3(1.2f, 0.0f, 1.7f), vec3(20.3f, 0.0f, 27.9f)).ok);
}

TEST(TerrainGraphWalk, ForcedWalkableCells) {
    PatchGrid grid(1, 1);
    // Field 30 with bit 7: navigable, yet the mover refuses it.
    grid.Cell(4, 5) = 30 | kForced;
    WalkResult r = Walk(grid.Graph(), vec3(2.5f, 0.0f, 5.5f), vec3(8.5f, 0.0f, 5.5f));
    EXPECT_FALSE(r.ok);
    // The stop point is the centre of the refused cell, not the last good one.
    EXPECT_EQ(r.stop.x, 4.5f);
    EXPECT_EQ(r.stop.z, 5.5f);
    // Field 5 with bit 7: the walk succeeds there although blocked cells
    // lie between it and the end.
    grid.Cell(4, 5) = 5 | kForced;
    grid.Cell(5, 5) = 30;
    grid.Cell(6, 5) = 31;
    r = Walk(grid.Graph(), vec3(2.5f, 0.0f, 5.5f), vec3(8.5f, 0.0f, 5.5f));
    EXPECT_TRUE(r.ok);
    // Cells 2 and 3 are left before the forced cell 4 ends the walk, so two steps are paid and
    // cells 5 and 6 play no part.
    EXPECT_EQ(r.cost, 2 * 16384);
}

TEST(TerrainGraphWalk, BlockedCellsStopTheWalkButNotAtTheEnd) {
    PatchGrid grid(1, 1);
    grid.Cell(8, 5) = 30;
    // The end cell is never rated.
    EXPECT_TRUE(Walk(grid.Graph(), vec3(2.5f, 0.0f, 5.5f), vec3(8.5f, 0.0f, 5.5f)).ok);
    // The same blocked cell now lies midway, so it is rated and stops the walk at its centre.
    const WalkResult r = Walk(grid.Graph(), vec3(2.5f, 0.0f, 5.5f), vec3(12.5f, 0.0f, 5.5f));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.stop.x, 8.5f);
    EXPECT_EQ(r.cost, -7);  // untouched on failure
}

TEST(TerrainGraphWalk, CrossesIntoTheNeighbouringPatchAtNoExtraCost) {
    PatchGrid grid(2, 1);
    const WalkResult r = Walk(grid.Graph(0, 0), vec3(30.5f, 0.0f, 5.5f), vec3(34.5f, 0.0f, 5.5f));
    EXPECT_TRUE(r.ok);
    // Four cells, 30 to 33, are left, but the step from 31 to 32 crosses the border and is free.
    EXPECT_EQ(r.cost, 3 * 16384);
    // Westwards from the other patch too.
    EXPECT_TRUE(Walk(grid.Graph(1, 0), vec3(40.5f, 0.0f, 9.5f), vec3(3.5f, 0.0f, 20.5f)).ok);
}

TEST(TerrainGraphWalk, FourPatches) {
    PatchGrid grid(2, 2);
    EXPECT_TRUE(Walk(grid.Graph(0, 0), vec3(3.5f, 0.0f, 3.5f), vec3(60.5f, 0.0f, 61.5f)).ok);
    // A wall across the south-eastern patch stops a walk into it.
    for (int x = 32; x < 64; ++x)
        grid.Cell(x, 50) = 31;
    // The walk is asked of patch (0, 0) although x = 40.5 lies in patch (1, 0). It still runs on
    // to the wall, so the graph called need not be the one that holds the start.
    const WalkResult r = Walk(grid.Graph(0, 0), vec3(40.5f, 0.0f, 3.5f), vec3(40.5f, 0.0f, 60.5f));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.stop.x, 40.5f);
    EXPECT_EQ(r.stop.z, 50.5f);
}

TEST(TerrainGraphWalk, LeavingTheGridWhereNoPatchFollows) {
    PatchGrid grid(2, 2);
    grid.At(1, 0)->graph.reset();  // no graph east of the start
    // Starts in (0, 0), ends in (1, 1); crosses x = 32 while still in row 0.
    const WalkResult r = Walk(grid.Graph(0, 0), vec3(28.5f, 0.0f, 20.5f), vec3(40.5f, 0.0f, 40.5f));
    EXPECT_FALSE(r.ok);
    // The line covers 20 in z over 12 in x, so it meets x = 32 near z = 26.3, where the graph was
    // removed. The walk stops at the centre of the last cell before the border.
    EXPECT_EQ(r.stop.x, 31.5f);
    EXPECT_LT(r.stop.z, 32.0f);
    // An end under no patch: the stop point is the start.
    const WalkResult off = Walk(grid.Graph(0, 0), vec3(28.5f, 0.0f, 20.5f), vec3(-5.0f, 0.0f, 20.5f));
    EXPECT_FALSE(off.ok);
    EXPECT_EQ(off.stop.x, 28.5f);
}

TEST(TerrainGraphWalk, MeshSurfaceOverTheStart) {
    PatchGrid grid(1, 1);
    // The box covers just the start cell (2, 5). A walk that begins there is refused at once and
    // its stop point stays at the start.
    grid.meshMin = vec3(2.0f, 0.0f, 5.0f);
    grid.meshMax = vec3(3.0f, 0.0f, 6.0f);
    const WalkResult r = Walk(grid.Graph(), vec3(2.5f, 0.0f, 5.5f), vec3(6.5f, 0.0f, 5.5f));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.stop.x, 2.5f);
    // Over the end only: the walk goes on.
    EXPECT_TRUE(Walk(grid.Graph(), vec3(6.5f, 0.0f, 5.5f), vec3(2.5f, 0.0f, 5.5f)).ok);
}

TEST(TerrainGraphWalk, WithoutALookupAGraphAnswersForItself) {
    uint8_t cells[1024];
    std::memset(cells, 29, sizeof cells);
    TerrainGraph g(vec3(), cells, 0, 0);
    g.PlaceInWorld(vec3(), 0, 0);
    // This holds only while no lookup is registered, so a test that registers one has to take it
    // back.
    ASSERT_EQ(GetNavPointLookup(), nullptr);
    EXPECT_TRUE(Walk(g, vec3(2.5f, 0.0f, 5.5f), vec3(6.5f, 0.0f, 5.5f)).ok);
    // x = 36.5 is beyond the patch's 32 columns, and without a lookup no neighbour can be asked. A
    // NaN end is refused as well.
    EXPECT_FALSE(Walk(g, vec3(2.5f, 0.0f, 5.5f), vec3(36.5f, 0.0f, 5.5f)).ok);
    EXPECT_FALSE(Walk(g, vec3(2.5f, 0.0f, 5.5f), vec3(kNotANumber, 0.0f, 5.5f)).ok);
}

}  // namespace
}  // namespace Yx
