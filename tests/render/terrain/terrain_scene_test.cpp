// The scene graph's side of the terrain: the terrain object made through the
// factory this library fills, its level, and the tile entries it reads.
#include <gtest/gtest.h>

#include <thread>

#include "render/scene/frame_services.h"
#include "render/scene/scene_commands.h"
#include "render/scene/scene_graph.h"
#include "render/terrain/quad_level_static.h"
#include "render/terrain/terrain_renderer.h"

namespace Yx {
namespace {

TEST(TerrainScene, ThePreparedLevelMakesTheRendererAndEveryFrameCarriesIt) {
    ASSERT_NE(GetTerrainQuadTreeFactory(), nullptr);
    ASSERT_NE(SceneFrameHooks().updateTerrain, nullptr);
    SceneGraph scene{RenderSettings()};
    TerrainLevelDesc level;
    level.tileSize = 512;
    level.heightScale = 200;
    level.originX = -1023.5f;
    scene.SetTerrainLevel(level);
    scene.PrepareLevel();
    auto* renderer = dynamic_cast<TerrainRenderer*>(scene.Terrain());
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->Levels().Count(), 4u);
    EXPECT_EQ(renderer->TileSize(), 512);
    EXPECT_EQ(renderer->OriginX(), -1023.5f);
    scene.ReleaseLevel();
    EXPECT_EQ(scene.Terrain(), nullptr);
}

TEST(TerrainScene, TileEntriesCarryTheirRenderDataAndHeightfield) {
    SceneGraph scene{RenderSettings()};
    TerrainTileRefs refs;
    refs.renderData = RsRefBase(0x51);
    refs.heightfield = RsRefBase(0x61);
    ASSERT_TRUE(scene.QueueTileEntry({0, 0, 0}, {-2, 3}, AmbientRegionDesc(), refs));
    EXPECT_EQ(scene.GetTerrainTile(-2, 3), nullptr);  // not applied yet
    scene.ProcessCommands(true);
    const TerrainTileRefs* tile = scene.GetTerrainTile(-2, 3);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->renderData.Value(), 0x51u);
    EXPECT_EQ(tile->heightfield.Value(), 0x61u);
    EXPECT_EQ(scene.GetTerrainTile(3, -2), nullptr);

    // The renderer's levels ask the scene graph.
    TerrainRenderer renderer(&scene);
    EXPECT_TRUE(renderer.HasTerrainTile(-2, 3));
    EXPECT_FALSE(renderer.HasTerrainTile(0, 0));
}

// The main thread queues tile entries (as the tile manager streams) while
// the render thread applies the commands and runs the terrain's frames,
// which read the entries: scripts/test runs this again under
// ThreadSanitizer.
TEST(TerrainScene, ConcurrencyOfStreamingAndTheTerrainsFrames) {
    SceneGraph scene{RenderSettings()};
    TerrainLevelDesc level;
    level.tileSize = 768;
    level.heightScale = 100;
    level.xMin = level.zMin = -64;
    level.xMax = level.zMax = 63;
    level.quadTileLevels[1].assign(64 * 64, RsRefBase());
    TerrainRenderer renderer(&scene);
    renderer.SetUp(level);
    constexpr int32_t kTiles = 400;
    std::thread render([&] {
        SceneFrame frame(false);
        for (int32_t i = 0; i < 200; ++i) {
            scene.ProcessCommands(true);
            frame.Reset();
            frame.playerEntityPosition = vec3(float((i % 20) * 700), 0.0f, 0.0f);
            renderer.UpdateFrame(frame);
            renderer.Submit(nullptr, frame);
        }
    });
    for (int32_t i = 0; i < kTiles; ++i)
        scene.QueueTileEntry({0, 0, 0}, {i % 20, i / 20}, AmbientRegionDesc(), TerrainTileRefs{});
    render.join();
    scene.ProcessCommands(true);
    EXPECT_EQ(scene.TileEntryCount(), uint32_t(kTiles));
    EXPECT_NE(scene.GetTerrainTile(19, 19), nullptr);
}

}  // namespace
}  // namespace Yx
