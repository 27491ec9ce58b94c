#include "navigation/patch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/segment2.h"
#include "nav_test_fixtures.h"
#include "navigation/hlg_tile.h"
#include "navigation/path_obstruction.h"
#include "navigation/terrain_graph_cost_modifier.h"

namespace Yx {
namespace {

// A tile of two terrain patches side by side (64 x 32 cells, open ground)
// at the world origin, made in memory. Entrances of patch 0: E0 on its -x
// side, E1 on its +x side (its twin E1' on patch 1's -x side), E2 on its +z
// side.
class PatchCosts {
public:
    PatchCosts() : tile(HLGTile::TableSlot(0, 0), Header(), 64, 32) {
        tile.CreateTerrainGrid(29);
        patch = tile.GridPatch(0, 0);
        e0 = AddEntrance(*patch, test::CellAt(0, 16), kHLGPortal_MinusX);
        e1 = AddEntrance(*patch, test::CellAt(31, 16), kHLGPortal_PlusX);
        e2 = AddEntrance(*patch, test::CellAt(16, 31), kHLGPortal_PlusZ);
        twin = AddEntrance(*tile.GridPatch(1, 0), test::CellAt(0, 16), kHLGPortal_MinusX);
        tile.Node(HLGHandleIndex(e1)).twin = twin;
        patch->RebuildCosts();
    }

    static HLGTileHeader Header() {
        HLGTileHeader header;
        header.uniqueId = uint32_t(HLGTile::TableSlot(0, 0));
        return header;
    }
    uint32_t AddEntrance(TerrainPatch& on, uint32_t cell, int32_t kind) {
        uint32_t handle = kNavNoHandle;
        HLGNode* node = tile.AllocateNode(handle);
        node->patch = &on;
        node->graphNode = uint16_t(cell);
        node->entranceIndex = uint8_t(on.EntranceCount());
        on.AppendEntrance(handle);
        HLGPortal& portal = tile.Portal(HLGHandleIndex(handle));
        portal.patch = &on;
        portal.kind = kind;
        portal.neighbour = on.GetHandle();
        portal.node = handle;
        return handle;
    }
    std::vector<int32_t> Table(const int32_t* costs) const {
        return std::vector<int32_t>(costs, costs + patch->CostCount());
    }
    std::vector<int32_t> InUse() const { return Table(patch->Costs()); }
    std::vector<int32_t> Base() const { return Table(patch->BaseCosts()); }

    HLGTile tile;
    TerrainPatch* patch = nullptr;
    uint32_t e0 = 0;
    uint32_t e1 = 0;
    uint32_t e2 = 0;
    uint32_t twin = 0;
};

// A square obstruction of side 2 around (x, z).
PathObstruction Square(float x, float z, bool hard) {
    const vec3 points[4] = {vec3(x - 1, 0, z - 1), vec3(x + 1, 0, z - 1), vec3(x + 1, 0, z + 1), vec3(x - 1, 0, z + 1)};
    return PathObstruction(points, 4, hard);
}

TEST(Patch, PairIndexAndTableSize) {
    EXPECT_EQ(Patch::PairCount(3), 6u);
    EXPECT_EQ(Patch::PairIndex(0, 0), 0u);
    EXPECT_EQ(Patch::PairIndex(2, 1), 4u);
    EXPECT_EQ(Patch::PairIndex(1, 2), 4u);
    PatchCosts p;
    ASSERT_EQ(p.patch->CostCount(), 6u);
    EXPECT_FALSE(p.patch->HasPrivateCosts());
    // The twin crossing and every pair over open ground.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(p.patch->PairCost(i, i), Patch::kTwinCrossingCost);
    EXPECT_GE(p.patch->PairCost(1, 0), 31 * 16384);
    EXPECT_EQ(p.patch->PairCost(1, 0), p.patch->PairCost(0, 1));
    EXPECT_EQ(p.patch->PairCost(7, 0), -1);  // outside the table
}

TEST(Patch, ObstructionEffectsOnTheTableInUse) {
    PatchCosts p;
    const std::vector<int32_t> base = p.Base();
    const int32_t e0e1 = base[Patch::PairIndex(1, 0)];

    // Soft, in the middle of the line from E0 to E1 only: 4 x base there,
    // and removal gives the base table back bit for bit.
    PathObstruction soft = Square(16.5f, 16.5f, false);
    p.patch->ApplyObstruction(soft);
    ASSERT_TRUE(p.patch->HasPrivateCosts());
    ASSERT_NE(p.patch->Effects(), nullptr);
    EXPECT_EQ(p.patch->PairCost(1, 0), 4 * e0e1);
    EXPECT_EQ(p.patch->PairCost(2, 0), base[Patch::PairIndex(2, 0)]);
    EXPECT_EQ(p.tile.ObstructedPatches().Count(), 1u);
    p.patch->RemoveObstruction(soft);
    EXPECT_FALSE(p.patch->HasPrivateCosts());
    EXPECT_EQ(p.patch->Effects(), nullptr);
    EXPECT_EQ(p.patch->Obstructions(), nullptr);
    EXPECT_EQ(p.InUse(), base);
    EXPECT_TRUE(p.tile.ObstructedPatches().IsEmpty());

    // Two soft ones: the maximum, not the product; a hard one on top -1
    // until it goes.
    PathObstruction other = Square(20.5f, 16.5f, false);
    PathObstruction hard = Square(12.5f, 16.5f, true);
    p.patch->ApplyObstruction(soft);
    p.patch->ApplyObstruction(other);
    EXPECT_EQ(p.patch->PairCost(1, 0), 4 * e0e1);
    p.patch->ApplyObstruction(hard);
    EXPECT_EQ(p.patch->PairCost(1, 0), -1);
    p.patch->RemoveObstruction(hard);
    EXPECT_EQ(p.patch->PairCost(1, 0), 4 * e0e1);
    p.patch->RemoveObstruction(soft);
    p.patch->RemoveObstruction(other);
    EXPECT_EQ(p.InUse(), base);

    // The twin crossing of E1 (the line into patch 1) is a pair too.
    PathObstruction border = Square(32.0f, 16.5f, true);
    p.patch->ApplyObstruction(border);
    EXPECT_EQ(p.patch->PairCost(1, 1), -1);
    EXPECT_EQ(p.patch->PairCost(0, 0), Patch::kTwinCrossingCost);  // E0 has no twin

    // Stripping empties everything and takes the patch off the
    // obstructions' lists.
    p.patch->ApplyObstruction(soft);
    border.Patches().PushBack(p.patch->GetHandle());
    soft.Patches().PushBack(p.patch->GetHandle());
    p.patch->StripObstructions();
    EXPECT_EQ(p.patch->Obstructions(), nullptr);
    EXPECT_EQ(p.patch->Effects(), nullptr);
    EXPECT_FALSE(p.patch->HasPrivateCosts());
    EXPECT_EQ(p.InUse(), base);
    EXPECT_TRUE(border.Patches().IsEmpty());
    EXPECT_TRUE(soft.Patches().IsEmpty());
    EXPECT_TRUE(p.tile.ObstructedPatches().IsEmpty());
}

TEST(Patch, ABaseOfMinusOneStaysUnderASoftEffect) {
    PatchCosts p;
    // A wall across row 30 cuts E2 off.
    for (int column = 0; column < 32; ++column)
        p.patch->Graph().Cells()[test::CellAt(column, 30)] = 31;
    p.patch->RebuildCosts();
    ASSERT_EQ(p.patch->PairCost(2, 0), -1);
    // Soft, beside E2: every line to E2 passes near it.
    PathObstruction nearE2 = Square(16.5f, 28.0f, false);
    p.patch->ApplyObstruction(nearE2);
    ASSERT_NE(p.patch->Effects(), nullptr);
    EXPECT_GE(p.patch->Effects()->Count(), 2u);
    EXPECT_EQ(p.patch->PairCost(2, 0), -1);
    EXPECT_EQ(p.patch->PairCost(2, 1), -1);
    EXPECT_EQ(p.patch->PairCost(1, 0), p.patch->BaseCosts()[Patch::PairIndex(1, 0)]);
    p.patch->RemoveObstruction(nearE2);
}

TEST(Patch, ObstructionFactorOfAStraightLine) {
    PatchCosts p;
    const Segment2 line{4.0f, 16.0f, 20.0f, 0.0f};  // (4, 16) to (24, 16)
    EXPECT_EQ(p.patch->ObstructionFactor(line), 1);
    PathObstruction far = Square(16.0f, 28.0f, true);
    PathObstruction soft = Square(16.0f, 18.0f, false);
    PathObstruction behind = Square(1.0f, 16.0f, true);  // within reach of the start, behind it
    p.patch->ApplyObstruction(far);
    EXPECT_EQ(p.patch->ObstructionFactor(line), 1);
    p.patch->ApplyObstruction(behind);
    EXPECT_EQ(p.patch->ObstructionFactor(line), 1);
    p.patch->ApplyObstruction(soft);
    EXPECT_EQ(p.patch->ObstructionFactor(line), 4);
    PathObstruction ahead = Square(26.0f, 16.0f, true);
    p.patch->ApplyObstruction(ahead);
    EXPECT_EQ(p.patch->ObstructionFactor(line), -1);
    p.patch->StripObstructions();
}

TEST(Patch, OneEntranceHasOnlyItsTwinCrossing) {
    HLGTile tile(HLGTile::TableSlot(0, 0), PatchCosts::Header(), 32, 32);
    ASSERT_TRUE(tile.CreateTerrainGrid(29));
    TerrainPatch* patch = tile.GridPatch(0, 0);
    uint32_t handle = kNavNoHandle;
    HLGNode* node = tile.AllocateNode(handle);
    node->patch = patch;
    node->graphNode = uint16_t(test::CellAt(0, 5));
    patch->AppendEntrance(handle);
    patch->RebuildCosts();
    ASSERT_EQ(patch->CostCount(), 1u);
    EXPECT_EQ(patch->Costs()[0], Patch::kTwinCrossingCost);
}

TEST(Patch, PairCostsSpreadOverCallsMatchOneCall) {
    PatchCosts p;
    const std::vector<int32_t> whole = p.Base();
    std::vector<int32_t> table(p.patch->CostCount(), 7);
    PairCostProgress progress;
    progress.table = table.data();
    const auto* modifier = &TerrainGraphCostModifier::RadiusOne();
    int calls = 1;
    while (!p.patch->ComputePairCosts(modifier, progress, 1))
        ++calls;
    EXPECT_EQ(calls, 3);  // as many calls as pairs
    EXPECT_EQ(table, whole);
    // SetBaseCosts installs a table and applies the effects to it.
    PathObstruction soft = Square(16.5f, 16.5f, false);
    p.patch->ApplyObstruction(soft);
    std::vector<int32_t> doubled = whole;
    doubled[Patch::PairIndex(1, 0)] *= 2;
    p.patch->SetBaseCosts(doubled.data());
    EXPECT_EQ(p.Base(), doubled);
    EXPECT_EQ(p.patch->PairCost(1, 0), 4 * doubled[Patch::PairIndex(1, 0)]);
    p.patch->RemoveObstruction(soft);
}

TEST(PathObstruction, DistanceToItsEdges) {
    const vec3 square[4] = {vec3(0, 0, 0), vec3(2, 0, 0), vec3(2, 0, 2), vec3(0, 0, 2)};
    const PathObstruction box(square, 4, true);
    EXPECT_EQ(box.Edges().Count(), 4u);
    EXPECT_EQ(box.Bounds().maxX, 2.0f);
    const vec3 pair[2] = {vec3(0, 0, 5), vec3(4, 0, 5)};
    const PathObstruction line(pair, 2, false);  // there and back
    EXPECT_EQ(line.Edges().Count(), 2u);
    const struct {
        const PathObstruction* obstruction;
        Segment2 segment;
        NavRect rectangle;
        bool ahead;
        float distance;
    } cases[] = {
        {&box, {3, 1, 4, 0}, {-10, -10, 10, 10}, false, 1.0f},    // beside
        {&box, {-1, 1, 4, 0}, {-10, -10, 10, 10}, false, 0.0f},   // through
        {&box, {3, 1, 4, 0}, {2.5f, 0.5f, 10, 10}, false, 4.0f},  // bounds miss the rectangle
        {&box, {3, 1, 4, 0}, {-10, -10, 10, 10}, true, 4.0f},     // every edge behind
        {&box, {-3, 1, 1, 0}, {-10, -10, 10, 10}, true, 2.0f},    // ahead
        {&box, {10, 10, 1, 0}, {-10, -10, 20, 20}, false, 4.0f},  // never above 4
        {&line, {2, 7, 0, -4}, {-10, -10, 10, 10}, false, 0.0f},  // crosses the degenerate outline
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        EXPECT_FLOAT_EQ(DistanceToObstruction(c.rectangle, c.segment, *c.obstruction, c.ahead), c.distance);
    }
}

}  // namespace
}  // namespace Yx
