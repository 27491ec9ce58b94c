/*
 * Checks a spatial grid that finds records within a radius of a point and compares distances in
 * whole fixed units instead of floats. World positions pass through the grid's own ToPoint and
 * radii through RadiusToFixed before records are added, moved or queried by id. Many expected
 * results sit exactly on a boundary or one unit past it, so a change in rounding shows up as a
 * wrong hit count.
 */
#include "object/entity/partition_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace Yx {
namespace {

// One fixed unit in world units, since 1.0f converts to 16384. As a power of two it is exact in a
// float, and so are 3.0f + kStep and 5.0f + kStep.
constexpr float kStep = 1.0f / 16384.0f;

TEST(PartitionGrid, ToFixedRoundsAndSaturates) {
    const struct {
        float value;
        int64_t fixed;
    } cases[] = {
        {1.0f, 16384},
        {-2.5f, -40960},
        {kStep, 1},
        {0.5f * kStep, 1},  // half a unit rounds away from zero
        {-0.5f * kStep, -1},
        {0.25f * kStep, 0},
        {std::numeric_limits<float>::quiet_NaN(), int64_t(1) << 40},
        {1e30f, int64_t(1) << 40},
        {-1e30f, -(int64_t(1) << 40)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PartitionGrid::ToFixed(c.value), c.fixed) << c.value;
    // Radii follow other limits than coordinates: negative and NaN give 0, while a NaN coordinate
    // goes to the positive limit.
    EXPECT_EQ(PartitionGrid::RadiusToFixed(-3.0f), 0);
    EXPECT_EQ(PartitionGrid::RadiusToFixed(1e30f), PartitionGrid::kMaxRadius);
    EXPECT_EQ(PartitionGrid::RadiusToFixed(std::numeric_limits<float>::quiet_NaN()), 0);
}

// One record at a given place and radius, one query from the centre.
TEST(PartitionGrid, InclusionIsExactInFixedPoint) {
    // The bound is inclusive and the two radii add up: a record at 5 with radius 2 is just reached
    // by a query of 3. The diagonals have whole lengths, as 9 + 16 = 25 and 1 + 4 + 4 = 9, so they
    // test equality in three dimensions.
    const struct {
        const char* what;
        vec3 position;
        float recordRadius;
        float queryRadius;
        bool found;
    } cases[] = {
        {"exactly at the radius", {3.0f, 0.0f, 0.0f}, 0.0f, 3.0f, true},
        {"one fixed unit beyond", {3.0f + kStep, 0.0f, 0.0f}, 0.0f, 3.0f, false},
        {"record radius added", {5.0f, 0.0f, 0.0f}, 2.0f, 3.0f, true},
        {"record radius one unit short", {5.0f + kStep, 0.0f, 0.0f}, 2.0f, 3.0f, false},
        {"three dimensions (3,4,0) at 5", {3.0f, 4.0f, 0.0f}, 0.0f, 5.0f, true},
        {"height counts", {0.0f, 5.0f + kStep, 0.0f}, 0.0f, 5.0f, false},
        {"diagonal (1,2,2) at 3", {1.0f, 2.0f, 2.0f}, 0.0f, 3.0f, true},
        {"far along z", {0.0f, 0.0f, 400.0f}, 0.0f, 399.0f, false},
        {"outside the square, in reach", {0.0f, 0.0f, 600.0f}, 0.0f, 700.0f, true},
        {"beyond the coordinate range", {70000.0f, 0.0f, 0.0f}, 0.0f, 60000.0f, false},
    };
    for (const auto& c : cases) {
        PartitionGrid grid(vec3(0.0f, 0.0f, 0.0f), 1000.0f);
        grid.Add(1, grid.ToPoint(c.position), PartitionGrid::RadiusToFixed(c.recordRadius));
        Array<uint32_t> ids;
        grid.Query(grid.ToPoint(vec3()), PartitionGrid::RadiusToFixed(c.queryRadius), ids);
        EXPECT_EQ(ids.Count(), c.found ? 1u : 0u) << c.what;
    }
}

TEST(PartitionGrid, LargestDistancesDoNotOverflow) {
    // Opposite corners of the coordinate range with the largest radii.
    const int32_t m = PartitionGrid::kMaxCoordinate;
    const PartitionPoint a{m, m, m, true};
    const PartitionPoint b{-m, -m, -m, true};
    const int64_t reach = int64_t(PartitionGrid::kMaxRadius) * 2;
    EXPECT_FALSE(PartitionGrid::Within(a, b, reach));
    const PartitionPoint c{m, 0, 0, true};
    const PartitionPoint d{-m, 0, 0, true};
    // The points are 2m apart, and the pair of checks passes only if that equals the reach, so
    // kMaxRadius has to equal kMaxCoordinate.
    EXPECT_TRUE(PartitionGrid::Within(c, d, reach));
    EXPECT_FALSE(PartitionGrid::Within(c, d, reach - 1));
}

TEST(PartitionGrid, ResultsComeInSerialOrderAcrossCellsAndMoves) {
    PartitionGrid grid(vec3(100.0f, 0.0f, -50.0f), 512.0f);
    // With too few cells the records could share one, and order across cells would go untested.
    ASSERT_GT(grid.CellsPerSide(), 4u);
    // Serials deliberately not in cell order.
    const struct {
        uint32_t serial;
        vec3 position;
    } records[] = {
        {40, {150.0f, 0.0f, -50.0f}},
        {10, {60.0f, 0.0f, -40.0f}},
        {30, {100.0f, 0.0f, 0.0f}},
        {20, {100.0f, 0.0f, -100.0f}},
    };
    uint32_t ids[4];
    for (int i = 0; i < 4; ++i)
        ids[i] = grid.Add(records[i].serial, grid.ToPoint(records[i].position), 0);

    // Keeps the order in which Query delivered the ids, so comparing vectors checks order as well
    // as membership.
    auto serials = [&](float radius) {
        Array<uint32_t> found;
        grid.Query(grid.ToPoint(vec3(100.0f, 0.0f, -50.0f)), PartitionGrid::RadiusToFixed(radius), found);
        std::vector<uint32_t> out;
        for (uint32_t id : found)
            out.push_back(grid.SerialOf(id));
        return out;
    };
    EXPECT_EQ(serials(60.0f), (std::vector<uint32_t>{10, 20, 30, 40}));

    // A move to a far cell, a removal and a reused id keep the order rule.
    grid.Move(ids[1], grid.ToPoint(vec3(300.0f, 0.0f, 150.0f)));
    grid.Remove(ids[2]);
    const uint32_t reused = grid.Add(50, grid.ToPoint(vec3(90.0f, 0.0f, -50.0f)), 0);
    EXPECT_EQ(reused, ids[2]);
    // Serial 10 is now about 283 away, 30 is gone, and 50 sits 10 from the centre under the id
    // that 30 had.
    EXPECT_EQ(serials(60.0f), (std::vector<uint32_t>{20, 40, 50}));
    EXPECT_EQ(grid.Count(), 4u);
}

TEST(PartitionGrid, QueriesWidenByTheLargestRadius) {
    PartitionGrid grid(vec3(), 1024.0f);
    // A large record binned far from the query's own cell still reaches it.
    const uint32_t big = grid.Add(1, grid.ToPoint(vec3(200.0f, 0.0f, 0.0f)), PartitionGrid::RadiusToFixed(150.0f));
    Array<uint32_t> found;
    // The gap is 200 - 40 = 160, exactly 150 + 10. After the radius shrinks to 100 the reach is
    // 110 and the record drops out.
    grid.Query(grid.ToPoint(vec3(40.0f, 0.0f, 0.0f)), PartitionGrid::RadiusToFixed(10.0f), found);
    ASSERT_EQ(found.Count(), 1u);
    EXPECT_EQ(found[0], big);

    grid.SetRadius(big, PartitionGrid::RadiusToFixed(100.0f));
    grid.RefreshMaxRadius();
    found.Clear();
    grid.Query(grid.ToPoint(vec3(40.0f, 0.0f, 0.0f)), PartitionGrid::RadiusToFixed(10.0f), found);
    EXPECT_EQ(found.Count(), 0u);
}

TEST(PartitionGrid, ShiftedCentreKeepsWorldDistances) {
    PartitionGrid grid(vec3(), 256.0f);
    const uint32_t id = grid.Add(1, grid.ToPoint(vec3(1000.0f, 0.0f, 1000.0f)), 0);
    grid.SetCentre(vec3(1000.0f, 0.0f, 990.0f));
    // The point was made under the old centre, so it is converted and stored again after the
    // shift.
    grid.Move(id, grid.ToPoint(vec3(1000.0f, 0.0f, 1000.0f)));
    Array<uint32_t> found;
    grid.Query(grid.ToPoint(vec3(1000.0f, 0.0f, 990.0f)), PartitionGrid::RadiusToFixed(10.0f), found);
    EXPECT_EQ(found.Count(), 1u);
}

}  // namespace
}  // namespace Yx
