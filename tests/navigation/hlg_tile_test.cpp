#include "navigation/hlg_tile.h"

#include <gtest/gtest.h>

#include <vector>

#include "nav_tile_fixtures.h"
#include "navigation/patch.h"
#include "support/fixtures/pathing_ray_double.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::NavTileLevel;
using test::PathingRayDouble;

// The entrances of patch whose portals lead into tile (or anywhere when
// null), with their nodes.
std::vector<const HLGNode*> EntrancesInto(const Patch& patch, const HLGTile* tile, int32_t kind = -1) {
    std::vector<const HLGNode*> out;
    for (uint32_t i = 0; i < patch.EntranceCount(); ++i) {
        const HLGPortal* portal = patch.EntrancePortal(i);
        if (portal == nullptr || (kind >= 0 && portal->kind != kind))
            continue;
        if (tile == nullptr || HLGHandleSlot(portal->neighbour) == uint32_t(tile->TileId()))
            out.push_back(patch.EntranceNode(i));
    }
    return out;
}

class HLGTileTest : public test::NavTilesTest {};

TEST_F(HLGTileTest, ActivationLinksInsideTheTileThenAcrossBorders) {
    Generate(NavTileLevel("Links"));
    CreateAll();
    HLGTile* centre = At(0, 0);
    HLGTile* east = At(1, 0);
    ASSERT_TRUE(Activate(0, 0));
    // Inside the tile every entrance has its twin; those into the
    // neighbours (inactive) have none.
    const TerrainPatch& inner = *centre->GridPatch(0, 0);
    const auto inside = EntrancesInto(inner, centre);
    ASSERT_FALSE(inside.empty());
    for (const HLGNode* node : inside) {
        const HLGNode* twin = HighLevelGraph::ResolveTwin(*node);
        ASSERT_NE(twin, nullptr);
        EXPECT_EQ(twin->twin, node->handle);
    }
    const TerrainPatch& edge = *centre->GridPatch(1, 0);
    const auto across = EntrancesInto(edge, east, kHLGPortal_PlusX);
    ASSERT_EQ(across.size(), 1u);  // one open run along the whole side
    EXPECT_EQ(across[0]->twin, kNavNoHandle);

    // The neighbour's activation links both sides by their end points.
    ASSERT_TRUE(Activate(1, 0));
    const HLGNode* twin = HighLevelGraph::ResolveTwin(*across[0]);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->patch, east->GridPatch(0, 0));
    EXPECT_EQ(twin->twin, across[0]->handle);
    EXPECT_EQ(centre->Neighbour(2), east);
    EXPECT_EQ(east->Neighbour(6), centre);

    // Deactivating the neighbour clears the twins into it and the links back.
    Deactivate(1, 0);
    EXPECT_EQ(across[0]->twin, kNavNoHandle);
    EXPECT_EQ(twin->twin, kNavNoHandle);
    EXPECT_EQ(centre->Neighbour(2), nullptr);
    EXPECT_EQ(east->Neighbour(6), nullptr);
    EXPECT_FALSE(east->IsActive());
    EXPECT_NE(HighLevelGraph::ResolveTwin(*inside[0]), nullptr);
}

TEST_F(HLGTileTest, CrossingsOfBorderRuns) {
    // The border of patches (0, 0) and (1, 0) of a one-tile level, column
    // 31 | 32: open, one open row (10), or open with a wall three cells off
    // its middle row.
    const struct {
        const char* name;
        std::vector<worldgen::BlockedCells> walls;
        int row;
    } cases[] = {
        {"Open", {}, 15},  // equal costs: the midpoint of 0..31
        {"Single", {{0, 0, 31, 0, 31, 9}, {0, 0, 31, 11, 31, 31}}, 10},
        // Rows near 15 are dearer: the first cheaper row wins, and row 30,
        // as cheap as row 0, does not replace it.
        {"Dear", {{0, 0, 28, 15, 28, 15}}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        worldgen::LevelDescription level = NavTileLevel(c.name, 1);
        level.pathTiles.blocked = c.walls;
        Generate(level);
        CreateAll();
        ASSERT_TRUE(Activate(0, 0));
        const HLGTile& tile = *At(0, 0);
        const auto out = EntrancesInto(*tile.GridPatch(0, 0), nullptr, kHLGPortal_PlusX);
        const auto in = EntrancesInto(*tile.GridPatch(1, 0), nullptr, kHLGPortal_MinusX);
        ASSERT_EQ(out.size(), 1u);
        ASSERT_EQ(in.size(), 1u);
        EXPECT_EQ(out[0]->graphNode, test::CellAt(31, c.row));
        EXPECT_EQ(in[0]->graphNode, test::CellAt(0, c.row));
        EXPECT_EQ(out[0]->twin, in[0]->handle);
        EXPECT_EQ(in[0]->twin, out[0]->handle);
        const HLGPortal& portal = tile.Portal(HLGHandleIndex(out[0]->handle));
        EXPECT_EQ(portal.kind, kHLGPortal_PlusX);
        EXPECT_FLOAT_EQ(portal.a.x, 32.0f);
        if (c.row == 10) {
            // The run's row, half a cell either way.
            EXPECT_FLOAT_EQ(portal.a.z, 10.0f);
            EXPECT_FLOAT_EQ(portal.b.z, 11.0f);
            EXPECT_NEAR(portal.t, 0.5f, 1e-5f);
        }
        HighLevelGraph::TearDown();
    }
}

TEST_F(HLGTileTest, RegionUpdateAtATileEdgeRebuildsTheNeighboursPatch) {
    Generate(NavTileLevel("Region"));
    CreateAll();
    ActivateAll();
    HLGTile& centre = *At(0, 0);
    HLGTile& east = *At(1, 0);
    TerrainPatch& edge = *centre.GridPatch(1, 0);
    TerrainPatch& beyond = *east.GridPatch(0, 0);
    const uint32_t nodes = centre.NodeCount() + east.NodeCount();
    ASSERT_EQ(beyond.Graph().GetCell(test::CellAt(0, 20)) & TerrainGraph::kFieldMask, 29);

    // A box standing on the last column of the centre tile, rows 0..19.
    PathingRayDouble world;
    const vec3 corner = Corner(0, 0);
    world.Add({corner + vec3(63.0f, 99.0f, 0.0f), corner + vec3(64.0f, 103.0f, 20.0f)});
    const NavRect box{corner.x + 62.5f, corner.z + 1.0f, corner.x + 63.5f, corner.z + 2.0f};
    ASSERT_LT(box.maxX, corner.x + 64.0f);
    HighLevelGraph::ApplyRegionUpdates(1, &box);

    EXPECT_EQ(TerrainGraph::Field(edge.Graph().GetCell(test::CellAt(31, 5))), TerrainGraph::kFieldBlocked);
    // The neighbour tile's patch was reset and its clearance spread from
    // the new wall.
    EXPECT_EQ(TerrainGraph::Field(beyond.Graph().GetCell(test::CellAt(0, 5))), 0u);
    EXPECT_EQ(TerrainGraph::Field(beyond.Graph().GetCell(test::CellAt(0, 20))), 0u);
    EXPECT_EQ(TerrainGraph::Field(beyond.Graph().GetCell(test::CellAt(0, 25))), 5u);
    // The crossing moved into the open rows, linked across the tiles,
    // and its node slots came back from the free list.
    const auto across = EntrancesInto(edge, &east, kHLGPortal_PlusX);
    ASSERT_EQ(across.size(), 1u);
    EXPECT_GE(across[0]->graphNode / 32, 20);
    const HLGNode* twin = HighLevelGraph::ResolveTwin(*across[0]);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->patch, &beyond);
    EXPECT_EQ(centre.NodeCount() + east.NodeCount(), nodes);
    EXPECT_TRUE(centre.FreeNodes().IsEmpty());
    EXPECT_TRUE(east.FreeNodes().IsEmpty());
}

TEST_F(HLGTileTest, OpenMeshEdgesOfNeighboursAreStampedWalkable) {
    worldgen::LevelDescription level = NavTileLevel("Stamp");
    // Column 0 of the centre tile is solid; the western tile's bridge ends
    // on the tiles' border (x 48..64 of that tile, z 4..20) with its +x
    // side open onto the terrain.
    level.pathTiles.blocked.push_back({0, 0, 0, 0, 0, 31});
    level.pathTiles.bridge = true;
    level.pathTiles.bridgeAt = {-1, 0, 1, 0, vec3(16, 101, 4), 8, 8, 2.0f, true};
    Generate(level);
    CreateAll();
    const TerrainGraph& graph = At(0, 0)->GridPatch(0, 0)->Graph();
    const uint8_t stamped = TerrainGraph::kForcedWalkable | 29;
    // The edge runs along z: its side points lie half a unit either side
    // in x, so only column 0 of the centre tile is stamped.
    for (int row : {4, 10, 19})
        EXPECT_EQ(graph.GetCell(test::CellAt(0, row)) & ~TerrainGraph::kClassMask, stamped) << row;
    for (int row : {2, 25})
        EXPECT_EQ(TerrainGraph::Field(graph.GetCell(test::CellAt(0, row))), TerrainGraph::kFieldSolid) << row;
    EXPECT_EQ(graph.GetCell(test::CellAt(1, 10)) & TerrainGraph::kForcedWalkable, 0);
}

TEST_F(HLGTileTest, RegionUpdateOffTheTerrainChangesNothing) {
    Generate(NavTileLevel("Nowhere"));
    CreateAll();
    ActivateAll();
    std::vector<uint32_t> before;
    for (HLGTile* tile : HighLevelGraph::ActiveTiles())
        for (TerrainPatch* patch : tile->TerrainPatches())
            before.push_back(patch->Graph().ComputeHash() ^ patch->EntranceCount());
    const NavRect far{5000.0f, 5000.0f, 5010.0f, 5010.0f};
    HighLevelGraph::ApplyRegionUpdates(1, &far);
    std::vector<uint32_t> after;
    for (HLGTile* tile : HighLevelGraph::ActiveTiles())
        for (TerrainPatch* patch : tile->TerrainPatches())
            after.push_back(patch->Graph().ComputeHash() ^ patch->EntranceCount());
    EXPECT_EQ(before, after);
    EXPECT_NE(HLGSearch::Global(), nullptr);
}

TEST_F(HLGTileTest, PatchLookupsWrapIntoNeighboursOneStepOnly) {
    Generate(NavTileLevel("Wrap"));
    CreateAll();
    ActivateAll();
    const HLGTile& centre = *At(0, 0);
    EXPECT_EQ(centre.PatchAtCell(1, 1), centre.GridPatch(1, 1));
    EXPECT_EQ(centre.PatchAtCell(-1, 0), At(-1, 0)->GridPatch(1, 0));
    EXPECT_EQ(centre.PatchAtCell(2, 2), At(1, 1)->GridPatch(0, 0));
    EXPECT_EQ(centre.PatchAtCell(4, 0), nullptr);  // two tiles away
    EXPECT_EQ(centre.PatchAtCell(-3, 0), nullptr);
    EXPECT_EQ(centre.NeighbourTerrainPatch(*centre.GridPatch(1, 0), 1, 1), At(1, 0)->GridPatch(0, 1));
    EXPECT_EQ(centre.GridPatch(1, 1)->GetNeighbourPatch(1, 1), At(1, 1)->GridPatch(0, 0));
    // The corner tile has no tile beyond.
    EXPECT_EQ(At(1, 1)->PatchAtCell(2, 0), nullptr);
    EXPECT_EQ(centre.TerrainPatchAtPoint(CellCentre(0, 0, 40, 3)), centre.GridPatch(1, 0));
    EXPECT_EQ(centre.TerrainPatchAtPoint(CellCentre(1, 0, 1, 1)), nullptr);  // another tile's cell
}

TEST(HLGTile, ASeventeenthActivationIsRefused) {
    HighLevelGraph::SetUpGrid(vec3(32, 0, 32), vec3(0, 0, 0), -2, 2, -2, 2);
    std::vector<std::unique_ptr<HLGTile>> tiles;
    for (int32_t z = -2; z <= 2; ++z) {
        for (int32_t x = -2; x <= 2; ++x) {
            HLGTileHeader header;
            header.tileX = x;
            header.tileZ = z;
            header.uniqueId = uint32_t(HLGTile::TableSlot(x, z));
            tiles.push_back(std::make_unique<HLGTile>(int32_t(header.uniqueId), header, 32, 32));
            ASSERT_TRUE(HighLevelGraph::Register(*tiles.back(), vec3(float(x) * 32, 0, float(z) * 32)));
        }
    }
    for (uint32_t i = 0; i < HighLevelGraph::kMaxActiveTiles; ++i)
        ASSERT_TRUE(tiles[i]->Activate());
    {
        test::TraceCapture trace;
        EXPECT_FALSE(tiles[16]->Activate());
        EXPECT_EQ(trace.ErrorCount(), 1);
    }
    EXPECT_FALSE(tiles[16]->IsActive());
    EXPECT_EQ(HighLevelGraph::ActivatedTileCount(), HighLevelGraph::kMaxActiveTiles);
    // A registered slot is refused twice.
    EXPECT_FALSE(HighLevelGraph::Register(*tiles[0], vec3()));
    HighLevelGraph::TearDown();
    for (const auto& tile : tiles)
        EXPECT_FALSE(tile->IsActive());
}

TEST(HLGTile, NeighbourSlotsByDirection) {
    const struct {
        int32_t dx;
        int32_t dz;
        int32_t slot;
    } cases[] = {{0, -1, 0}, {1, -1, 1}, {1, 0, 2}, {1, 1, 3}, {0, 1, 4}, {-1, 1, 5}, {-1, 0, 6}, {-1, -1, 7}};
    for (const auto& c : cases) {
        EXPECT_EQ(HLGTile::NeighbourSlot(c.dx, c.dz), c.slot);
        int32_t dx = 0;
        int32_t dz = 0;
        HLGTile::NeighbourDirection(c.slot, dx, dz);
        EXPECT_EQ(dx, c.dx);
        EXPECT_EQ(dz, c.dz);
        HLGTile::NeighbourDirection(HLGTile::OppositeSlot(c.slot), dx, dz);
        EXPECT_EQ(dx, -c.dx);
        EXPECT_EQ(dz, -c.dz);
    }
    EXPECT_EQ(HLGTile::NeighbourSlot(0, 0), -1);
    EXPECT_EQ(HLGTile::TableSlot(0, 0), 528);
    EXPECT_EQ(HLGTile::TableSlot(-16, -16), 0);
    EXPECT_EQ(HLGTile::TableSlot(15, 15), 1023);
    EXPECT_EQ(HLGTile::TableSlot(16, 0), -1);
}

}  // namespace
}  // namespace Yx
