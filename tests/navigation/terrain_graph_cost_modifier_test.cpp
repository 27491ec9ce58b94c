/*
 * Checks the penalty table made from a radius and an avoid distance, the node and edge ratings,
 * and that a clone rates like its origin. The rating tests write a byte into a cell of a one-patch
 * grid, rate that node, and compare verdict and cost separately, because a refused node may still
 * have had its cost written.
 */
#include "navigation/terrain_graph_cost_modifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "nav_test_fixtures.h"

namespace Yx {
namespace {

TEST(TerrainGraphCostModifier, PenaltyTables) {
    struct Case {
        float radius, avoid;
        uint32_t minClearance, maxLayer;
        std::vector<int32_t> head;  // the first entries; the rest are 0
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The falling entries follow the square of the part of the band that is left. Radius 0, avoid
    // 8, field 1: (7/8)^2 * 131072 = 100352. With radius 1 the band is 7 wide, so field 2 has 6/7
    // left: 16384 * 36/49 cut to 12037, times 8, is 96296.
    const Case cases[] = {
        {0.0f, 8.0f, 0, 8, {131072, 100352, 73728, 51200, 32768, 18432, 8192, 2048}},
        {1.0f, 8.0f, 1, 8, {-1, 131072, 96296, 66872, 42792, 24072, 10696, 2672}},
        {0.0f, 0.0f, 0, 0, {}},
        {2.2f, 2.5f, 3, 3, {-1, -1, -1}},
        {0.0f, 40.0f, 0, 31, {}},  // checked below
        {2.0f, 3.0f, 2, 3, {-1, -1, 131072}},
        // Wider than any cell: the fill stops at the table's end.
        {40.0f, 8.0f, 40, 8, std::vector<int32_t>(32, -1)},
        // The -1 defaults of a navigation component and other nonsense count as 0.
        {-1.0f, -1.0f, 0, 0, {}},
        {nan, nan, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.radius << " " << c.avoid);
        const TerrainGraphCostModifier m(c.radius, c.avoid);
        EXPECT_EQ(m.GetMinClearance(), c.minClearance);
        EXPECT_EQ(m.GetMaxLayer(), c.maxLayer);
        if (c.avoid == 40.0f) {
            EXPECT_EQ(m.GetPenalty(0), 131072);
            EXPECT_GT(m.GetPenalty(30), 0);  // the band ends at field 30
            EXPECT_EQ(m.GetPenalty(31), 0);  // solid still reads 0
            continue;
        }
        // Entries past the listed head must read 0, so a case pins down all 32 of them.
        for (uint32_t i = 0; i < 32; ++i)
            EXPECT_EQ(m.GetPenalty(i), i < c.head.size() ? c.head[i] : 0) << i;
    }
}

TEST(TerrainGraphCostModifier, RatesCellsByClearanceAndClass) {
    test::PatchGrid grid(1, 1);
    const TerrainGraph& g = grid.Graph();
    const TerrainGraphCostModifier wide(2.2f, 2.5f);
    struct Case {
        uint8_t cell;
        bool accepted;
        int32_t cost;  // -5: left untouched
    };
    // Radius 2.2 refuses fields below 3, and the penalties from 3 on are 0, so the costs here come
    // from the class above the five field bits alone: 16384, 32768 and 131072 for classes 1, 2 and
    // 3.
    const Case cases[] = {
        {2, false, -5},
        {3, true, 0},
        {3 | (2 << 5), true, 32768},
        {29 | (3 << 5), true, 131072},
        {30 | (1 << 5), false, 16384},  // rated, then refused as invalid
        {5 | TerrainGraph::kForcedWalkable, true, 0},
    };
    for (const Case& c : cases) {
        grid.Cell(0, 0) = c.cell;
        int32_t cost = -5;
        EXPECT_EQ(wide.RateNode(g, 0, cost), c.accepted) << int(c.cell);
        EXPECT_EQ(cost, c.cost) << int(c.cell);
    }
    // Radius 0 on a blocked cell: class cost + penalty[30], refused.
    grid.Cell(0, 0) = 30 | (1 << 5);
    int32_t cost = 0;
    EXPECT_FALSE(TerrainGraphCostModifier::Default().RateNode(g, 0, cost));
    EXPECT_EQ(cost, 16384);
    // Edges: 16384, and whether the slot leads into the grid.
    EXPECT_TRUE(wide.RateEdge(g, 1, 0, cost));
    EXPECT_EQ(cost, 16384);
    // Node 0 is the corner cell (0, 0) of a lone patch: slot 3 leads off the grid, slot 1 stays
    // inside.
    EXPECT_FALSE(wide.RateEdge(g, 3, 0, cost));
}

// Counts destructions, to show that deleting through the base reaches it.
struct CountingModifier final : NavGraphCostModifier {
    explicit CountingModifier(int* deaths) : deaths(deaths) {}
    ~CountingModifier() override { ++*deaths; }
    bool RateNode(const NavigationGraph&, uint32_t, int32_t&) const override { return false; }
    bool RateEdge(const NavigationGraph&, uint32_t, uint32_t, int32_t&) const override { return false; }
    NavGraphCostModifier* Clone() const override { return new CountingModifier(deaths); }
    // Shared with the clones and not owned, so the counter must outlive them all.
    int* deaths;
};

TEST(TerrainGraphCostModifier, ClonesRateAsTheirOriginAndDeleteThroughTheBase) {
    int deaths = 0;
    {
        // The inner block destroys both objects before the count is read, one death each.
        std::unique_ptr<NavGraphCostModifier> counting(new CountingModifier(&deaths));
        std::unique_ptr<NavGraphCostModifier> copy(counting->Clone());
    }
    EXPECT_EQ(deaths, 2);

    test::PatchGrid grid(1, 1);
    const TerrainGraph& g = grid.Graph();
    const TerrainGraphCostModifier origin(1.3f, 6.0f);
    std::unique_ptr<NavGraphCostModifier> clone(origin.Clone());
    ASSERT_NE(clone, nullptr);
    // Runs through every byte value, so all fields, classes and flags are compared; equal starting
    // costs let a rating that writes nothing still match.
    for (int cell = 0; cell < 256; ++cell) {
        grid.Cell(5, 5) = uint8_t(cell);
        int32_t a = -3;
        int32_t b = -3;
        ASSERT_EQ(origin.RateNode(g, test::CellAt(5, 5), a), clone->RateNode(g, test::CellAt(5, 5), b)) << cell;
        ASSERT_EQ(a, b) << cell;
    }
    for (uint32_t slot = 0; slot < 4; ++slot) {
        int32_t a = 0;
        int32_t b = 0;
        EXPECT_EQ(origin.RateEdge(g, slot, 0, a), clone->RateEdge(g, slot, 0, b));
        EXPECT_EQ(a, b);
    }
}

}  // namespace
}  // namespace Yx
