#include "render/terrain/quad_level_static.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "render/device/render_device_test_support.h"
#include "render/scene/quad_tile_snapshot.h"
#include "render/scene/render_residency.h"
#include "render/scene/scene_frame.h"
#include "render/terrain/quad_tile_snapshot_create.h"
#include "render/terrain/terrain_renderer.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_system.h"

namespace Yx {
namespace {

TEST(QuadLevelWindow, IsTheEvenAlignedBlockAroundTheCentre) {
    const std::pair<int32_t, std::pair<int32_t, int32_t>> cases[] = {
        {4, {2, 6}}, {5, {4, 8}}, {-1, {-2, 2}}, {0, {-2, 2}}, {-2, {-4, 0}}, {-3, {-4, 0}}};
    for (const auto& [centre, span] : cases) {
        int32_t lo = 0, hi = 0;
        QuadLevel::WindowSpan(centre, lo, hi);
        EXPECT_EQ(lo, span.first) << centre;
        EXPECT_EQ(hi, span.second) << centre;
    }
}

// The tile of cell (x, z) sits in slot row (z - z0 + phaseZ) mod 4, column
// (x - x0 + phaseX) mod 4, and the 16 tiles cover the window.
void ExpectTorus(const QuadLevelStatic& level) {
    const QuadWindow w = level.GetWindow();
    std::set<std::pair<int32_t, int32_t>> cells;
    for (int32_t slot = 0; slot < QuadLevel::kTiles; ++slot) {
        const TerrainCell cell = level.Tile(slot)->cell;
        ASSERT_TRUE(w.Contains(cell.x, cell.z)) << slot;
        const int32_t row = (cell.z - w.z0 + level.Phase().z) % 4, column = (cell.x - w.x0 + level.Phase().x) % 4;
        EXPECT_EQ(slot, row * 4 + column) << cell.x << "," << cell.z;
        cells.insert({cell.x, cell.z});
    }
    EXPECT_EQ(cells.size(), 16u);
}

// The levels of a 768-unit terrain: static levels 3 (1024-unit tiles), 4, 5.
class QuadLevelStaticTest : public ::testing::Test {
protected:
    void SetUp() override {
        TerrainLevelDesc level;
        level.tileSize = 768;
        level.heightScale = 500;
        renderer.SetUp(level);
        first = static_cast<QuadLevelStatic*>(renderer.Levels()[0]);
    }
    // Terrain-local position of level tile t of the first level.
    static TerrainCell At(int32_t tx, int32_t tz) { return {tx * 1024 + 10, tz * 1024 + 10}; }

    test::DeviceManager graphics;
    TerrainRenderer renderer;
    QuadLevelStatic* first = nullptr;
};

TEST_F(QuadLevelStaticTest, TheFirstMovePreparesEverythingThenResetsInFull) {
    EXPECT_TRUE(first->NeedsRebuild(At(4, -1)));
    // From the −2^31 window of Init: a far move, without overflow.
    EXPECT_TRUE(first->Rebuild(At(4, -1), false));
    EXPECT_EQ(first->PendingCount(), 16u);
    EXPECT_EQ(first->GetWindow().x0, INT32_MIN);
    EXPECT_EQ(first->Tile(0)->cell.x, INT32_MIN);
    EXPECT_TRUE(first->IsPending({2, -2}));

    EXPECT_TRUE(first->Rebuild(At(4, -1), true));
    EXPECT_EQ(first->GetWindow(), (QuadWindow{2, -2, 6, 2}));
    EXPECT_EQ(first->Centre(), (TerrainCell{4, -1}));
    EXPECT_EQ(first->Phase(), (TerrainCell{0, 0}));
    EXPECT_EQ(first->PendingCount(), 0u);
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j)
            EXPECT_EQ(first->Tile(4 * i + j)->cell, (TerrainCell{2 + j, -2 + i}));
    ExpectTorus(*first);
    EXPECT_FALSE(first->NeedsRebuild(At(4, -1)));
    EXPECT_FALSE(first->NeedsRebuild(At(4, -1) /* same tile, other unit */));
}

TEST_F(QuadLevelStaticTest, ASmallMoveReplacesOnlyTheTilesThatLeave) {
    first->Rebuild(At(4, 4), true);
    const QuadStaticTile* before[16];
    TerrainCell cells[16];
    for (int32_t slot = 0; slot < 16; ++slot) {
        before[slot] = first->Tile(slot);
        cells[slot] = first->Tile(slot)->cell;
    }
    // [2, 6) → [4, 8) in x, [2, 6) → [0, 4) in z.
    EXPECT_TRUE(first->Rebuild(At(6, 2), false));
    EXPECT_EQ(first->GetWindow(), (QuadWindow{2, 2, 6, 6}));
    EXPECT_EQ(first->PendingCount(), 12u);
    EXPECT_TRUE(first->Rebuild(At(6, 2), true));
    const QuadWindow w = first->GetWindow();
    EXPECT_EQ(w, (QuadWindow{4, 0, 8, 4}));
    for (int32_t slot = 0; slot < 16; ++slot) {
        EXPECT_EQ(first->Tile(slot), before[slot]);
        if (w.Contains(cells[slot].x, cells[slot].z)) {
            EXPECT_EQ(first->Tile(slot)->cell, cells[slot]) << slot;
        }
    }
    ExpectTorus(*first);

    // Four tiles or more: a full reset.
    EXPECT_TRUE(first->Rebuild(At(10, 2), false));
    EXPECT_TRUE(first->Rebuild(At(10, 2), true));
    EXPECT_EQ(first->Phase(), (TerrainCell{0, 0}));
    ExpectTorus(*first);
}

TEST_F(QuadLevelStaticTest, HoldAndTheUpdateLockKeepTheWindows) {
    SceneFrame frame(false);
    frame.playerEntityPosition = vec3(4 * 1024 + 10, 0, 10);
    renderer.UpdateFrame(frame);
    const QuadWindow placed = first->GetWindow();
    EXPECT_EQ(placed, (QuadWindow{2, -2, 6, 2}));
    // The second level's exclusion is the first window halved: -2 → -1.
    EXPECT_EQ(renderer.Levels()[1]->GetWindow(), (QuadWindow{0, -2, 4, 2}));

    frame.playerEntityPosition = vec3(40 * 1024, 0, 40 * 1024);
    frame.viewA.position = vec3(40 * 1024, 0, 40 * 1024);
    renderer.hold = true;
    renderer.UpdateFrame(frame);
    EXPECT_EQ(first->GetWindow(), placed);
    EXPECT_EQ(renderer.FocusPosition().x, 4 * 1024 + 10);
    renderer.hold = false;
    TerrainRenderer::SetUpdateLock(true);
    renderer.UpdateFrame(frame);
    EXPECT_EQ(first->GetWindow(), placed);
    TerrainRenderer::SetUpdateLock(false);
    renderer.UpdateFrame(frame);
    EXPECT_EQ(first->GetWindow(), (QuadWindow{38, 38, 42, 42}));
    EXPECT_EQ(renderer.LodCameraCell().x, 40 * 1024 - int32_t(renderer.OriginX()));
}

// A level on a resident macro tile per cell: the resource system holds the
// records, the renderer's tile query answers for the cells listed.
class StaticTilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Rs_Init());
        RenderResidency::Create();
        SceneFrame::InitArenaPool();
        frame = std::make_unique<SceneFrame>();
        TerrainLevelDesc level;
        level.tileSize = 1024;  // dynamic level 3, static levels 4 (2048-unit tiles) and 5
        level.heightScale = 300;
        // Ranges in 1024-unit terrain tiles.
        level.xMin = -8;
        level.xMax = 7;
        level.zMin = -8;
        level.zMax = 7;
        // QuadTileLevel1: 2048-unit cells, 8 × 8 of them over the ranges.
        for (int32_t i = 0; i < 64; ++i)
            level.quadTileLevels[1].push_back(RsRefBase(AddTile()));
        // Terrain tiles a little past the ranges' last row and column.
        renderer.SetTileQuery([](int32_t tx, int32_t tz) { return tx >= -8 && tx < 10 && tz >= -8 && tz < 10; });
        renderer.SetUp(level);
        ASSERT_EQ(renderer.Levels().Count(), 3u);
        coarse = static_cast<QuadLevelStatic*>(renderer.Levels()[1]);
    }
    void TearDown() override {
        frame.reset();
        SceneFrame::FreeArenaPool();
        RenderResidency::Destroy();
        Rs_Shutdown();
    }
    uint32_t AddTile() {
        Rs_Descriptor& descriptor = QuadTileData::StaticRsDescriptor();
        void* record = descriptor.manager->CreateObject(descriptor);
        return RsRefFromRow(uint32_t(Rs_InstanceMgr::Get()->AddInstance(&descriptor, record)));
    }

    test::DeviceManager graphics;
    TerrainRenderer renderer;
    QuadLevelStatic* coarse = nullptr;
    std::unique_ptr<SceneFrame> frame;
};

TEST_F(StaticTilesTest, LookupIndexesTheListFromTheMinimaAndRefusesWhatLiesOutside) {
    const std::vector<RsRefBase>& list = renderer.Level().quadTileLevels[1];
    struct Case {
        TerrainCell cell;
        int32_t index;  // -1: null
    };
    const Case cases[] = {
        {{-4, -4}, 0}, {{-3, -4}, 1}, {{3, -4}, 7}, {{-4, -3}, 8}, {{3, 3}, 63},
        {{-5, 0}, -1},  // no terrain tile there
        {{0, 4}, -1},   // past the list's last row
    };
    for (const Case& c : cases) {
        const RsRef<QuadTileData> ref = coarse->LookupTileData(c.cell);
        if (c.index < 0) {
            EXPECT_FALSE(ref.IsValid()) << c.cell.x << "," << c.cell.z;
        } else {
            EXPECT_EQ(ref.Value(), list[size_t(c.index)].Value()) << c.cell.x << "," << c.cell.z;
        }
    }
    // A list shorter than its grid answers null past its end (F3).
    TerrainLevelDesc shorter = renderer.Level();
    shorter.quadTileLevels[1].resize(10);
    TerrainRenderer cut;
    cut.SetTileQuery([](int32_t, int32_t) { return true; });
    cut.SetUp(shorter);
    const auto* level = static_cast<const QuadLevelStatic*>(cut.Levels()[1]);
    EXPECT_TRUE(level->LookupTileData({-3, -3}).IsValid());
    EXPECT_FALSE(level->LookupTileData({-2, -3}).IsValid());
    EXPECT_FALSE(level->LookupTileData({-100, -4}).IsValid());
}

// The lists count cells in terrain tiles, whatever their size: the
// 4096-unit level reads list 4096 / tileSize as a power of two.
TEST_F(StaticTilesTest, TheCoarsestLevelReadsTheListOfItsWidthInTerrainTiles) {
    struct Case {
        float tileSize;
        int32_t list;  // -1: none
    };
    for (const Case c : {Case{256, -1}, Case{512, 3}, Case{1024, 2}, Case{768, 3}}) {
        TerrainLevelDesc level;
        level.tileSize = c.tileSize;
        level.xMax = level.zMax = 0;
        for (int32_t k = 0; k < 4; ++k)
            level.quadTileLevels[k].push_back(renderer.Level().quadTileLevels[1][size_t(k)]);
        TerrainRenderer sized;
        sized.SetTileQuery([](int32_t, int32_t) { return true; });
        sized.SetUp(level);
        const auto* last = static_cast<const QuadLevelStatic*>(sized.Levels()[sized.Levels().Count() - 1]);
        ASSERT_EQ(last->GetTileSize(), 4096);
        const RsRef<QuadTileData> ref = last->LookupTileData({0, 0});
        EXPECT_EQ(ref.Value(), c.list < 0 ? RsRefBase().Value() : level.quadTileLevels[c.list][0].Value())
            << c.tileSize;
    }
}

TEST_F(StaticTilesTest, VisibleTilesOutsideTheExclusionBecomeSnapshotsOnTheFrameLists) {
    // A view box of ±100000 units around the origin (x mirrored, as the
    // views' right-handed world has it).
    Matrix44 box;
    box.m[1][1] = box.m[2][2] = 1e-5f;
    box.m[0][0] = -1e-5f;
    box.m[3][2] = 0.5f;
    frame->viewA.matrices[SceneView::kWorldToProjection] = box;
    frame->viewA.farDistance = 1e6f;
    frame->playerEntityPosition = vec3(10, 0, 10);
    renderer.UpdateFrame(*frame);
    ASSERT_EQ(coarse->GetWindow(), (QuadWindow{-2, -2, 2, 2}));
    renderer.Submit(nullptr, *frame);
    // Level 4's 16 tiles less the 2 × 2 the run-time level's window
    // [-2, 2) covers; level 5 has no list, so no tile.
    EXPECT_EQ(renderer.Levels()[0]->GetWindow(), (QuadWindow{-2, -2, 2, 2}));
    EXPECT_EQ(frame->decals.Count(), 12u);
    EXPECT_EQ(frame->nearTiles.Count(), 12u);
    EXPECT_EQ(frame->farTiles.Count(), 0u);
    const auto* tile = static_cast<const QuadTileStaticSnapshot*>(frame->decals[0]);
    EXPECT_EQ(tile->modelToBlend[0], 1.0f / 64);
    EXPECT_EQ(tile->model.m[0][0], 32.0f);
    EXPECT_EQ(tile->model.m[1][1], 300.0f);
    EXPECT_EQ(tile->bounds.max.x - tile->bounds.min.x, 2048.0f);

    // A covered cell is not drawn even when it is visible.
    frame->Reset();
    Frustum all;
    Frustum::ComputeCorners(Matrix44::InvertOrIdentity(box), &all);
    coarse->Submit(nullptr, *frame, vec3(0, 0, 0), QuadWindow{-2, -2, 0, 0}, all);
    EXPECT_EQ(frame->decals.Count(), 12u);
}

TEST_F(StaticTilesTest, ATileFadesWhenItsFarCornerNearsTheFarPlane) {
    frame->viewA.farDistance = 10000.0f;
    QuadStaticTile tile;
    tile.tileData = RsRef<QuadTileData>(renderer.Level().quadTileLevels[1][0].Value());
    struct Case {
        float farX;
        bool fade;
    };
    for (const Case c : {Case{9800.0f, true}, Case{9700.0f, false}}) {
        tile.bounds = Box3(vec3(c.farX - 1, 0, 0), vec3(c.farX, 0, 0));
        const QuadTileStaticSnapshot* snapshot = CreateQuadTileStaticSnapshot(tile, *frame, vec3(0, 0, 0));
        ASSERT_NE(snapshot, nullptr);
        EXPECT_EQ(snapshot->fade != 0, c.fade) << c.farX;
        EXPECT_EQ(snapshot->sortDepth, c.farX - 1);
        EXPECT_EQ(snapshot->sortKey, int64_t((c.farX - 1) * 16384.0));
    }
    EXPECT_EQ(frame->decals.Count(), 2u);
    EXPECT_EQ(frame->farTiles.Count(), 1u);
    EXPECT_EQ(frame->nearTiles.Count(), 1u);
}

}  // namespace
}  // namespace Yx
