#include "render/terrain/quad_level_dynamic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "dynamic_terrain_fixture.h"
#include "support/test_support.h"
#include "render/terrain/quad_level_static.h"
#include "resources/rs_clump.h"
#include "render/terrain/terrain_vertex_pool.h"
#include "render/terrain/tile_geometry.h"

namespace Yx {
namespace {

TEST(QuadSubTileLod, FollowsTheDistanceToTheCameraCellWithoutOverflow) {
    const struct {
        int64_t distance;
        int32_t lod;
    } cases[] = {{0, 0}, {126, 0}, {127, 1}, {254, 1}, {255, 2}, {2046, 4}, {2047, 5}, {100000, 5}};
    for (const auto& c : cases) {
        EXPECT_EQ(QuadSubTile::SelectLod({0, 0}, {int32_t(c.distance), 0}), c.lod) << c.distance;
        EXPECT_EQ(QuadSubTile::SelectLod({0, int32_t(c.distance)}, {0, 0}), c.lod) << c.distance;
    }
    // Squares beyond 32 bits: a free camera at the far end of the range.
    EXPECT_EQ(QuadSubTile::SelectLod({INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}), 5);
    EXPECT_EQ(QuadSubTile::SelectLod({40000, 0}, {0, 40000}), 5);
}

TEST(QuadSubTileLod, SortDistanceIsTheSquareRootAndPositiveAtZero) {
    for (const float d : {1.0f, 5.0f, 64.0f, 1000.5f, 90000.0f})
        EXPECT_NEAR(QuadSubTile::SortDistance(d * d), d, d * 1e-5f) << d;
    const float zero = QuadSubTile::SortDistance(0.0f);
    EXPECT_TRUE(std::isfinite(zero));
    EXPECT_GT(zero, 0.0f);
    EXPECT_LT(zero, 1e-9f);
}

class QuadLevelDynamicTest : public test::DynamicTerrainFixture {};

TEST_F(QuadLevelDynamicTest, TilesSplitIntoSubTilesInQuadtreeOrder) {
    Build(3);
    Frame({700, 0, 700});
    EXPECT_EQ(dynamic->Centre(), (TerrainCell{1, 1}));
    EXPECT_EQ(dynamic->GetWindow(), (QuadWindow{0, 0, 4, 4}));
    const QuadDynamicTile* tile = TileAt(1, 0);
    ASSERT_NE(tile, nullptr);
    ASSERT_EQ(tile->subTiles.Count(), 64u);
    EXPECT_EQ(tile->bounds.min.x, 512.0f);
    EXPECT_EQ(tile->bounds.max.y, 1000.0f);
    const struct {
        uint32_t at;
        int16_t x, z;
        int32_t node;
    } cases[] = {{0, 0, 0, 0}, {1, 64, 0, 1}, {2, 0, 64, 2}, {3, 64, 64, 3}, {4, 128, 0, 4}, {16, 256, 0, 16},
                 {63, 448, 448, 63}};
    for (const auto& c : cases) {
        const QuadSubTile& sub = tile->subTiles[c.at];
        EXPECT_EQ(sub.xOffset, c.x) << c.at;
        EXPECT_EQ(sub.zOffset, c.z) << c.at;
        EXPECT_EQ(sub.nodeDepth, 3) << c.at;
        EXPECT_EQ(sub.nodeIndex, c.node) << c.at;
        EXPECT_EQ(sub.centre, (TerrainCell{512 + c.x + 32, c.z + 32})) << c.at;
    }
    // The blend map spans the tile.
    EXPECT_FLOAT_EQ(tile->worldToBlend.m[0][0], 1.0f / 512);
    EXPECT_FLOAT_EQ(tile->worldToBlend.m[3][0], -1.0f);
    // A cell without a terrain tile stays invalid.
    for (int32_t slot = 0; slot < QuadLevel::kTiles; ++slot)
        EXPECT_EQ(dynamic->Tile(slot)->valid, dynamic->Tile(slot)->cell.x < 3 && dynamic->Tile(slot)->cell.z < 3);
}

// Every drawn sub-tile's index buffer is the one its LOD and the LOD map's
// neighbours ask for; the level's edge and the coarser neighbours are
// stitched.
TEST_F(QuadLevelDynamicTest, SnapshotsDrawTheIndexBufferTheLodMapAsksFor) {
    Build(3);
    Frame({600, 0, 600});
    const std::vector<QuadTileDynamicSnapshot*> drawn = Snapshots();
    ASSERT_EQ(drawn.size(), 9u * 64u);
    EXPECT_EQ(renderer->GetLodMap().Count(), 9u * 64u);
    EXPECT_EQ(renderer->fillsThisFrame, 9 * 64);  // drawn for the first time: all built
    std::set<int32_t> lods;
    for (const QuadTileDynamicSnapshot* snapshot : drawn) {
        const QuadSubTile& sub = *snapshot->subTile;
        ASSERT_NE(sub.vertexBuffer, nullptr);
        EXPECT_EQ(snapshot->lod, sub.vertexBuffer->lod);
        EXPECT_EQ(uint32_t(sub.stitchMask), sub.ComputeStitchMask());
        EXPECT_EQ(snapshot->indexBuffer, renderer->StitchedIndexBuffer(snapshot->lod, uint32_t(sub.stitchMask)));
        EXPECT_EQ(snapshot->vertexBuffer, sub.vertexBuffer->vertexBuffer);
        EXPECT_NE(snapshot->indexBuffer, nullptr);
        EXPECT_LE(sub.bounds.min.y, sub.bounds.max.y);
        EXPECT_GT(sub.bounds.max.y, 0.0f);
        lods.insert(snapshot->lod);
        // The level's low x edge has no neighbour: stitched as coarser.
        if (sub.centre.x == 32) {
            EXPECT_NE(sub.stitchMask & 8, 0) << sub.centre.z;
        }
        if (sub.centre.z == 3 * 512 - 32) {
            EXPECT_NE(sub.stitchMask & 2, 0) << sub.centre.x;
        }
    }
    EXPECT_EQ(lods, (std::set<int32_t>{0, 1, 2, 3, 4}));
    // Sorted by the distance from the focus.
    const QuadTileDynamicSnapshot* nearest = drawn[0];
    for (const QuadTileDynamicSnapshot* snapshot : drawn)
        if (snapshot->sortKey < nearest->sortKey)
            nearest = snapshot;
    EXPECT_LT(nearest->sortDepth, 1e-3f);
    EXPECT_EQ(nearest->subTile->centre, (TerrainCell{608, 608}));
}

// A jump of the camera changes many sub-tiles' LOD: four a frame, while
// sub-tiles drawn for the first time and, after a device reset, every
// sub-tile are built at once.
TEST_F(QuadLevelDynamicTest, AtMostFourLevelChangesAFrameButNewAndResetSubTilesAreAllBuilt) {
    Build(3);
    // Both foci keep the window [0, 4): every tile is set up from the start.
    Frame({600, 0, 600});
    EXPECT_EQ(renderer->fillsThisFrame, 9 * 64);
    Frame({600, 0, 600});
    EXPECT_EQ(renderer->fillsThisFrame, 0);
    auto pending = [&] {
        int32_t count = 0;
        for (const QuadTileDynamicSnapshot* snapshot : Snapshots())
            count += snapshot->lod !=
                     QuadSubTile::SelectLod(renderer->LodCameraCell(), snapshot->subTile->centre);
        return count;
    };
    Frame({1400, 0, 1400});
    const int32_t changing = pending() + renderer->fillsThisFrame;
    ASSERT_GT(changing, 8);
    EXPECT_EQ(renderer->fillsThisFrame, 4);
    EXPECT_EQ(renderer->refillsThisFrame, changing);
    int32_t left = changing - 4;
    for (int32_t frames = 0; left > 0 && frames < 200; ++frames) {
        Frame({1400, 0, 1400});
        EXPECT_EQ(renderer->fillsThisFrame, std::min(left, 4));
        left -= renderer->fillsThisFrame;
        ASSERT_EQ(pending(), left);
    }
    EXPECT_EQ(left, 0);
    // Every sub-tile keeps stitching by the LOD it holds.
    for (const QuadTileDynamicSnapshot* snapshot : Snapshots())
        EXPECT_EQ(*renderer->GetLodMap().Find(snapshot->subTile->centre.x, snapshot->subTile->centre.z),
                  snapshot->lod);

    renderer->InvalidateGeometry();
    Frame({1400, 0, 1400});
    EXPECT_EQ(renderer->fillsThisFrame, 9 * 64);
    Frame({1400, 0, 1400});
    EXPECT_EQ(renderer->fillsThisFrame, 0);
}

// The edge vertices of each LOD, stitch mask and edge (1, 2, 4, 8 as
// indices 0-3) that the stitched triangles use, in world units along the
// edge.
struct EdgeTable {
    std::set<int32_t> vertices[TerrainRenderer::kLodCount][TerrainRenderer::kMaskCount][4];
    EdgeTable() {
        std::vector<uint16_t> indices(size_t(6) * kSubTileUnits * kSubTileUnits);
        for (int32_t lod = 0; lod < TerrainRenderer::kLodCount; ++lod)
            for (uint32_t mask = 0; mask < 16; ++mask) {
                const int32_t n = SubTileCells(lod);
                const uint16_t* end = TileIndexBuilder::Build(indices.data(), 0, 0, n, n + 1, mask);
                for (const uint16_t* at = indices.data(); at != end; ++at) {
                    const int32_t x = *at % (n + 1), z = *at / (n + 1);
                    const bool on[4] = {z == 0, z == n, x == n, x == 0};
                    for (int32_t edge = 0; edge < 4; ++edge)
                        if (on[edge])
                            vertices[lod][mask][edge].insert((edge < 2 ? x : z) << lod);
                }
            }
    }
    const std::set<int32_t>& Of(const QuadTileDynamicSnapshot& s, int32_t edge) const {
        return vertices[s.lod][s.subTile->stitchMask][edge];
    }
};

// Over a walk across the level at a steady pace, the neighbouring
// sub-tiles drawn in a frame use the same vertices on their shared edges:
// no crack.
TEST_F(QuadLevelDynamicTest, NeighboursMeetOnTheSameEdgeVerticesAlongAWalk) {
    Build(3);
    const EdgeTable table;
    std::set<std::pair<int32_t, int32_t>> differing;
    // About two units a frame: fewer sub-tiles cross a level of detail each
    // frame than the four the limit allows, so no neighbour lags two
    // levels behind. The window stays [0, 4): every sub-tile is drawn.
    for (int32_t step = 0; step <= 400; ++step) {
        Frame({520.0f + float(step) * 2.0f, 0, 1500.0f - float(step)});
        if (step % 8 != 0)
            continue;
        std::map<std::pair<int32_t, int32_t>, const QuadTileDynamicSnapshot*> byCentre;
        for (const QuadTileDynamicSnapshot* snapshot : Snapshots())
            byCentre[{snapshot->subTile->centre.x, snapshot->subTile->centre.z}] = snapshot;
        ASSERT_EQ(byCentre.size(), 9u * 64u);
        for (const auto& [centre, snapshot] : byCentre) {
            // Its high-x (edges x-maximum and x-minimum) and high-z
            // (z-maximum and z-minimum) neighbours.
            const auto east = byCentre.find({centre.first + 64, centre.second});
            if (east != byCentre.end()) {
                ASSERT_EQ(table.Of(*snapshot, 2), table.Of(*east->second, 3))
                    << step << " at " << centre.first << "," << centre.second << " lods " << int(snapshot->lod) << "/"
                    << int(east->second->lod) << " masks " << snapshot->subTile->stitchMask << "/"
                    << east->second->subTile->stitchMask << " map "
                    << int(*renderer->GetLodMap().Find(centre.first, centre.second)) << "/"
                    << int(*renderer->GetLodMap().Find(centre.first + 64, centre.second));
                if (snapshot->lod != east->second->lod)
                    differing.insert({std::min(snapshot->lod, east->second->lod), 0});
            }
            const auto north = byCentre.find({centre.first, centre.second + 64});
            if (north != byCentre.end()) {
                ASSERT_EQ(table.Of(*snapshot, 1), table.Of(*north->second, 0)) << step << " at " << centre.second;
            }
        }
    }
    // Neighbours of different detail met on the way, at several levels.
    EXPECT_GE(differing.size(), 3u);
}

// With prebuilt tiles of the same size, the twin draws the window outside
// the 3 × 3 tiles around the centre and stands in for a tile whose render
// data is not loaded.
TEST_F(QuadLevelDynamicTest, WithATwinOnlyTheTilesAroundTheCentreAreBuiltAtRunTime) {
    Build(4, true);
    ASSERT_NE(dynamic->Twin(), nullptr);
    EXPECT_EQ(dynamic->Twin()->GetTileSize(), 512);
    Frame({700, 0, 700});
    EXPECT_EQ(dynamic->Centre(), (TerrainCell{1, 1}));
    std::set<std::pair<int32_t, int32_t>> cells;
    for (const QuadTileDynamicSnapshot* snapshot : Snapshots())
        cells.insert({snapshot->subTile->tile->cell.x, snapshot->subTile->tile->cell.z});
    EXPECT_EQ(cells.size(), 9u);
    EXPECT_EQ(cells.begin()->first, 0);
    EXPECT_EQ(cells.rbegin()->first, 2);
    EXPECT_EQ(frame->terrainTiles.Count(), 9u * 64u);
    EXPECT_EQ(frame->nearTiles.Count(), 16u - 9u);

    // Tile (1, 1)'s render data is not loaded: its prebuilt tile is drawn
    // instead.
    TileAt(1, 1)->renderTileData = NotLoadedRenderData();
    Frame({700, 0, 700});
    EXPECT_EQ(frame->terrainTiles.Count(), 8u * 64u);
    EXPECT_EQ(frame->nearTiles.Count(), 16u - 8u);
}

TEST_F(QuadLevelDynamicTest, WithoutATwinATileWhoseDataIsMissingIsNotDrawnAndAskedForAgain) {
    Build(3);
    Frame({700, 0, 700});
    QuadDynamicTile* tile = TileAt(1, 1);
    tile->renderTileData = NotLoadedRenderData();
    tile->clump->AddMember(tile->renderTileData);
    Frame({700, 0, 700});
    EXPECT_EQ(frame->terrainTiles.Count(), 8u * 64u);
    EXPECT_EQ(frame->nearTiles.Count(), 0u);
    EXPECT_GT(QueuedPriority(tile->renderTileData.Row()), 0);
}

// The drawable window lags the committed one while a move is prepared, and
// holds only tiles of both windows.
TEST_F(QuadLevelDynamicTest, TheDrawableWindowIsWhatTheOldAndNewWindowsShare) {
    Build(3);
    Frame({700, 0, 700});
    ASSERT_EQ(dynamic->CommittedWindow(), (QuadWindow{0, 0, 4, 4}));
    const TerrainCell east{3 * 512 + 10, 700};
    EXPECT_TRUE(dynamic->NeedsRebuild(east));
    EXPECT_TRUE(dynamic->Rebuild(east, false));
    EXPECT_EQ(dynamic->CommittedWindow(), (QuadWindow{0, 0, 4, 4}));
    EXPECT_EQ(dynamic->GetWindow(), (QuadWindow{2, 0, 4, 4}));
    EXPECT_TRUE(dynamic->NeedsRebuild(east));
    EXPECT_TRUE(dynamic->Rebuild(east, true));
    EXPECT_EQ(dynamic->CommittedWindow(), (QuadWindow{2, 0, 6, 4}));
    EXPECT_EQ(dynamic->GetWindow(), (QuadWindow{2, 0, 6, 4}));
    EXPECT_FALSE(dynamic->NeedsRebuild(east));
    // Tile (2, 1) stayed; (0, 1) went with its geometry.
    EXPECT_NE(TileAt(2, 1), nullptr);
    EXPECT_EQ(TileAt(0, 1), nullptr);

    // A jump far away: nothing of the old window is drawable meanwhile.
    const TerrainCell away{40 * 512, 40 * 512};
    EXPECT_TRUE(dynamic->Rebuild(away, false));
    EXPECT_EQ(dynamic->GetWindow(), (QuadWindow{INT32_MIN, INT32_MIN, INT32_MIN + 1, INT32_MIN + 1}));
    EXPECT_TRUE(dynamic->Rebuild(away, true));
    EXPECT_EQ(dynamic->GetWindow(), (QuadWindow{38, 38, 42, 42}));
    for (int32_t slot = 0; slot < QuadLevel::kTiles; ++slot)
        EXPECT_FALSE(dynamic->Tile(slot)->valid);
    Frame({40 * 512, 0, 40 * 512});
    EXPECT_EQ(frame->terrainTiles.Count(), 0u);
    EXPECT_EQ(renderer->GetLodMap().Count(), 0u);
}

// A heightfield or border runs that do not match the tile size are never
// read: the tile is not drawn, once logged.
TEST_F(QuadLevelDynamicTest, ATileWhoseSamplesDoNotMatchItsSizeIsNotDrawn) {
    Build(1);
    test::TraceCapture trace;
    RndTileData* data = RenderData(0, 0);
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->AllocateBorder(256));
    Frame({100, 0, 100});
    Frame({100, 0, 100});
    EXPECT_EQ(frame->terrainTiles.Count(), 0u);
    EXPECT_TRUE(trace.Contains("border runs of 256"));
}

}  // namespace
}  // namespace Yx
