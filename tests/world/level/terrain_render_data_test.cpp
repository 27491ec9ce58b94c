// The terrain render data the level generator makes: the tiled sample level
// as the build packs it, loaded through the resource system, and the border
// runs of a generated tile held against its neighbours' heightfields.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "munge/munge_device.h"
#include "physics/terrain/heightfield.h"
#include "physics/terrain/physical_material_type.h"
#include "render/device/texture.h"
#include "render/device/vertex_buffer.h"
#include "render/terrain/quad_tile_data.h"
#include "render/scene/render_residency.h"
#include "render/scene/scene_frame.h"
#include "render/terrain/rnd_tile_data.h"
#include "render/terrain/terrain_renderer.h"
#include "resources/rs_pack_mount.h"
#include "resources/rs_test_support.h"
#include "support/test_support.h"
#include "world/level/level_data.h"
#include "world/level/sample_data.h"
#include "worldgen/world_gen.h"

namespace Yx {
namespace {

// Each test mounts a pack or generates a level into file, resolves its LevelData by name and
// follows the references from there. Get() returning non-null is the proof that a resource loaded.
// A fatal failure in SetUp skips the test body, but TearDown still runs.
class TerrainRenderData : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::LoadSamplePrototypes());
        RegisterPhysicalMaterialTypeNames();
        ASSERT_TRUE(Rs_Init());
        device = std::make_unique<tools::MungeDevice>();
        ASSERT_NE(device->Graphics(), nullptr);
    }
    // The order matters: the resource system shuts down while the device still exists, because
    // loaded tiles hold its vertex buffers and textures. The heightfield pool goes back to its
    // default side, since a test may have reserved it for another tile size.
    void TearDown() override {
        Rs_ClearMountedFiles();
        Rs_Shutdown();
        device.reset();
        HeightfieldRsMgr::Get().ReservePool(HeightfieldRsMgr::kDefaultSide, 0);
        test::ForgetSamplePrototypes();
    }

    // Held by pointer so that TearDown can end it right after Rs_Shutdown instead of leaving it to
    // the fixture's destructor.
    std::unique_ptr<tools::MungeDevice> device;
    // Generated levels; mounted until TearDown.
    worldgen::WorldFile file{"memory"};
    // Tests compare its error count with 0 last, so an error logged during a load fails a test
    // even when all the values match.
    test::TraceCapture quiet;
};

TEST_F(TerrainRenderData, TheTiledLevelLoadsItsRenderTilesMaterialsAndMacroTiles) {
    ASSERT_NE(Rs_MountPack("Win/Packs/Tiled.~p", false), nullptr);
    const LevelData* level = LevelDataRef::Resolve("Worlds/Tiled/Tiled.LevelData").Get();
    ASSERT_NE(level, nullptr);
    for (const auto& entry : level->aggregateTiles) {
        const RndTileData* render = entry.value.rndTileData.Get();
        ASSERT_NE(render, nullptr);
        EXPECT_EQ(render->t, 256u);
        // 85 is 1 + 4 + 16 + 64, the size of a full quadtree four levels deep.
        EXPECT_EQ(render->NodeCount(), 85u);
        ASSERT_EQ(render->blends.Count(), 2u);
        const TerrainMaterial* grass = render->blends[1].material.Get();
        ASSERT_NE(grass, nullptr);
        EXPECT_EQ(grass->physicsMaterial, kPMT_Grass);
    }
    // Nine cells at the finest static level, one at the next.
    ASSERT_EQ(level->quadTileLevel0.Count(), 9u);
    ASSERT_EQ(level->quadTileLevel1.Count(), 1u);
    EXPECT_TRUE(level->quadTileLevel2.IsEmpty());
    const QuadTileData* quad = level->quadTileLevel1[0].Get();
    ASSERT_NE(quad, nullptr);
    ASSERT_NE(quad->vertexBuffer, nullptr);
    // A grid of 64 cells a side needs a closing row and column of vertices: 65 x 65 = 4225.
    EXPECT_EQ(quad->vertexBuffer->VertexCount(), 65u * 65u);
    // Level 1 covers two tiles a side from the level's corner.
    EXPECT_EQ(quad->bounds.min.x, -384.0f);
    // The nine tiles are 256 units wide and the middle one is centred on the origin, so the level
    // starts at -384. Two tiles from there end at -384 + 512 = 128.
    EXPECT_EQ(quad->bounds.max.x, 128.0f);
    // The count above says nothing about loading, so each reference is resolved.
    for (const RsRef<QuadTileData>& cell : level->quadTileLevel0)
        EXPECT_NE(cell.Get(), nullptr);
    EXPECT_EQ(quiet.ErrorCount(), 0);
}

// The end-to-end level is painted: four terrain layers with their textures
// from the art, every node drawing all four, a blend map a tile and the far
// tiles' baked albedo, all loading.
TEST_F(TerrainRenderData, TheEndToEndLevelIsPaintedWithTheArtsTextures) {
    // The level's materials name textures under Art/, so both packs are mounted before anything is
    // resolved.
    for (const char* pack : {"Win/Packs/Art.~p", "Win/Packs/E2E.~p"})
        ASSERT_NE(Rs_MountPack(pack, false), nullptr) << pack;
    const LevelData* level = LevelDataRef::Resolve("Worlds/E2E/E2E.LevelData").Get();
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->aggregateTiles.Count(), 9u);
    ASSERT_EQ(level->quadTileLevel0.Count(), 9u);
    ASSERT_EQ(level->quadTileLevel1.Count(), 1u);
    const QuadTileData* far = level->quadTileLevel1[0].Get();
    ASSERT_NE(far, nullptr);
    // Comparing references checks which resource is named; the Get() that follows checks that it
    // loads.
    EXPECT_EQ(far->texture, RsRef<Texture>::Resolve("Worlds/E2E/Baked1_0_0.Txtr"));
    const Texture* baked = far->texture.Get();
    ASSERT_NE(baked, nullptr);
    EXPECT_EQ(baked->width, 128u);
    const TileData* centre = level->aggregateTiles.Find({0, 0});
    ASSERT_NE(centre, nullptr);
    const RndTileData* render = centre->rndTileData.Get();
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(render->combinedBlend, RsRef<Texture>::Resolve("Worlds/E2E/Blend_0_0.Txtr"));
    const Texture* blend = render->combinedBlend.Get();
    ASSERT_NE(blend, nullptr);
    EXPECT_EQ(blend->width, 256u);
    ASSERT_EQ(render->blends.Count(), 4u);
    // Listed in the order of the tile's blends, since the loop pairs them by index.
    const char* textures[] = {"Art/Textures/Terrain/Grass.Txtr", "Art/Textures/Terrain/Dirt.Txtr",
                              "Art/Textures/Terrain/Rock.Txtr", "Art/Textures/Terrain/Meadow.Txtr"};
    for (uint32_t i = 0; i < 4; ++i) {
        const TerrainMaterial* material = render->blends[i].material.Get();
        ASSERT_NE(material, nullptr) << i;
        EXPECT_EQ(material->diffuseTexture, RsRef<Texture>::Resolve(textures[i])) << i;
        EXPECT_NE(material->diffuseTexture.Get(), nullptr) << i;
    }
    // The layer indices 0 to 3 follow the order of the blends compared above.
    for (uint32_t n = 0; n < render->NodeCount(); ++n)
        EXPECT_EQ(render->Nodes()[n], (LayerNode{4, {0, 1, 2, 3}, 0})) << n;
    EXPECT_EQ(quiet.ErrorCount(), 0);
}

// The one-tile sample level's 512-unit tile is the terrain renderer's
// run-time level: its heightfield and border runs fit the tile, and a frame
// over it draws each of its 64 sub-tiles.
TEST_F(TerrainRenderData, TheSampleLevelsTileIsDrawnByTheRunTimeLevel) {
    ASSERT_NE(Rs_MountPack("Win/Packs/Sample.~p", false), nullptr);
    const LevelData* level = LevelDataRef::Resolve("Worlds/Sample/Sample.LevelData").Get();
    ASSERT_NE(level, nullptr);
    ASSERT_EQ(level->aggregateTiles.Count(), 1u);
    // Taking the first entry is sound only because the count was asserted to be 1.
    const TileData& tile = level->aggregateTiles.begin()->value;
    const Heightfield* heights = tile.heightfield.Get();
    const RndTileData* render = tile.rndTileData.Get();
    ASSERT_NE(heights, nullptr);
    ASSERT_NE(render, nullptr);
    EXPECT_EQ(heights->side, 512);
    EXPECT_EQ(render->t, 512u);

    // Both are set up before the renderer and frame exist. The inner scope destroys those two
    // before the pools are freed in reverse order below.
    RenderResidency::Create();
    SceneFrame::InitArenaPool();
    {
        TerrainLevelDesc desc;
        desc.tileSize = level->tileSize.x;
        desc.heightScale = level->scale.y;
        // The 512-unit tile is centred on the world origin, so its low corner is at -256 on both
        // axes.
        desc.originX = -256.0f;
        desc.originZ = -256.0f;
        TerrainTileRefs refs;
        refs.renderData = tile.rndTileData;
        refs.heightfield = tile.heightfield;
        TerrainRenderer renderer;
        // The lambda keeps a reference to refs, which is declared before the renderer and so
        // outlives it. Every other tile coordinate answers null, which leaves this tile without
        // neighbours.
        renderer.SetTileSource([&](int32_t x, int32_t z) { return x == 0 && z == 0 ? &refs : nullptr; });
        renderer.SetUp(desc);
        SceneFrame frame;
        Matrix44 box;
        // Shrinks the world so far that the whole tile falls inside the view: x = 256 becomes
        // 0.00256 in size, and depth stays close to 0.5. No sub-tile should then be lost to
        // culling.
        box.m[0][0] = -1e-5f;
        box.m[1][1] = box.m[2][2] = 1e-5f;
        box.m[3][2] = 0.5f;
        frame.viewA.matrices[SceneView::kWorldToProjection] = box;
        frame.viewA.farDistance = 1e6f;
        frame.viewA.position = frame.playerEntityPosition = vec3(0.0f, 110.0f, 0.0f);
        renderer.UpdateFrame(frame);
        renderer.Submit(nullptr, frame);
        // 512 units split into 8 x 8 sub-tiles of 64 units. This is the renderer's first frame, so
        // each one drawn also has to be filled.
        EXPECT_EQ(frame.terrainTiles.Count(), 64u);
        EXPECT_EQ(renderer.fillsThisFrame, 64);
    }
    SceneFrame::FreeArenaPool();
    RenderResidency::Destroy();
    EXPECT_EQ(quiet.ErrorCount(), 0);
}

// Generates 3 x 3 tiles of 64 x 64 samples and compares the stored border runs with samples read
// straight from the heightfields. The centre tile has a neighbour on every side; the corner tile
// lacks them to the north and west.
TEST_F(TerrainRenderData, BorderRunsAreTheNeighboursSamplesAndTheEdgeRepeatsAtTheLevelsEdge) {
    worldgen::LevelDescription plan = worldgen::TiledDescription("Border", 3, 64, 0);
    // Uneven ground makes nearby samples differ, so a run copied from the wrong row or tile shows
    // up. Flat ground would match anyway.
    plan.hillHeight = 0.5f;
    plan.hillWavelength = 50.0f;
    plan.renderData = true;
    std::string error;
    ASSERT_TRUE(worldgen::Generate(plan, file, error)) << error;
    const LevelData* level = LevelDataRef::Resolve(worldgen::LevelName("Border").c_str()).Get();
    ASSERT_NE(level, nullptr);
    // Room for all nine 64-sample heightfields, reserved before the lambda below first loads one.
    ASSERT_TRUE(HeightfieldRsMgr::Get().ReserveLevelPool(64, 9));
    // H(x, z) of tile (column, row), from its own heightfield.
    auto sample = [&](int32_t column, int32_t row, int32_t x, int32_t z) -> int32_t {
        // Samples lie row by row, so x = 1, z = 2 is index 129. A missing tile or heightfield
        // gives -1, which no unsigned 16-bit sample can equal, so the comparison fails instead of
        // reading through null.
        const TileData* tile = level->aggregateTiles.Find({column, row});
        const Heightfield* heights = tile != nullptr ? tile->heightfield.Get() : nullptr;
        return heights != nullptr ? heights->samples[z * 64 + x] : -1;
    };
    const int32_t t = 64;
    // The centre tile: every run comes from a neighbour.
    const RndTileData* centre = level->aggregateTiles.Find({0, 0})->rndTileData.Get();
    ASSERT_NE(centre, nullptr);
    ASSERT_EQ(centre->t, 64u);
    for (int32_t x = 0; x < t; ++x) {
        // The north run is one row deep, the neighbour's last row (63). The south run is two rows
        // deep, stored one after the other, so its second row starts at index 64.
        ASSERT_EQ(centre->north[x], sample(0, -1, x, t - 1)) << x;
        ASSERT_EQ(centre->south[x], sample(0, 1, x, 0)) << x;
        ASSERT_EQ(centre->south[t + x], sample(0, 1, x, 1)) << x;
    }
    for (int32_t z = 0; z < t; ++z) {
        // The west run is one column deep. The east run is two deep and interleaved by row: z = 3
        // uses east[6] and east[7].
        ASSERT_EQ(centre->west[z], sample(-1, 0, t - 1, z)) << z;
        ASSERT_EQ(centre->east[2 * z], sample(1, 0, 0, z)) << z;
        ASSERT_EQ(centre->east[2 * z + 1], sample(1, 0, 1, z)) << z;
    }
    // The corners follow the same depths, one sample to the north or west and two to the south or
    // east: 1, 2, 2 and 4 samples.
    EXPECT_EQ(centre->northWest[0], sample(-1, -1, t - 1, t - 1));
    EXPECT_EQ(centre->northEast[0], sample(1, -1, 0, t - 1));
    EXPECT_EQ(centre->northEast[1], sample(1, -1, 1, t - 1));
    EXPECT_EQ(centre->southWest[0], sample(-1, 1, t - 1, 0));
    EXPECT_EQ(centre->southWest[1], sample(-1, 1, t - 1, 1));
    for (int32_t z = 0; z < 2; ++z)
        for (int32_t x = 0; x < 2; ++x)
            EXPECT_EQ(centre->southEast[z * 2 + x], sample(1, 1, x, z));

    // The north-west corner tile: past the level's edge its own edge
    // samples repeat.
    const RndTileData* corner = level->aggregateTiles.Find({-1, -1})->rndTileData.Get();
    ASSERT_NE(corner, nullptr);
    // There is no row above this tile, so its own row 0 stands in; likewise its column 0 in the
    // west run.
    for (int32_t x = 0; x < t; ++x)
        ASSERT_EQ(corner->north[x], sample(-1, -1, x, 0)) << x;
    for (int32_t z = 0; z < t; ++z)
        ASSERT_EQ(corner->west[z], sample(-1, -1, 0, z)) << z;
    EXPECT_EQ(corner->northWest[0], sample(-1, -1, 0, 0));
    // Only the axis that leaves the level is clamped. Here x moves on into tile (0, -1) while z
    // stays at 0; in southWest[1], z moves on into tile (-1, 0) while x stays at 0.
    EXPECT_EQ(corner->northEast[0], sample(0, -1, 0, 0));
    EXPECT_EQ(corner->southWest[1], sample(-1, 0, 0, 1));
    EXPECT_EQ(quiet.ErrorCount(), 0);
}

}  // namespace
}  // namespace Yx
