// The run-time level over the scene graph's tile entries: a level unloaded
// while a frame built before waits, and (Concurrency) tiles streamed in and
// out on the main thread while the render thread refills and draws.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dynamic_terrain_fixture.h"
#include "render/device/draw_test_support.h"
#include "render/scene/frame_services.h"
#include "render/scene/scene_graph.h"

namespace Yx {
namespace {

class DynamicTerrainSceneTest : public test::DynamicTerrainFixture {
protected:
    void SetUp() override {
        test::DynamicTerrainFixture::SetUp();
        Build(2);
        scene = std::make_unique<SceneGraph>(RenderSettings());
        level = world->level;
    }
    void TearDown() override {
        scene.reset();
        test::DynamicTerrainFixture::TearDown();
    }
    void QueueTiles() {
        for (const auto& [cell, refs] : world->tiles)
            scene->QueueTileEntry({0, 0, 0}, {cell.first, cell.second}, AmbientRegionDesc(), refs);
    }

    std::unique_ptr<SceneGraph> scene;
    TerrainLevelDesc level;
};

// A frame carries the terrain it was built with; the level goes before the
// frame is prepared: the frame places nothing and draws nothing of it.
TEST_F(DynamicTerrainSceneTest, AFrameBuiltBeforeTheLevelWentDrawsNoneOfIt) {
    QueueTiles();
    scene->ProcessCommands(true);
    scene->SetTerrainLevel(level);
    scene->PrepareLevel();
    ASSERT_NE(scene->Terrain(), nullptr);
    test::DrawContext draw({"RenderQuadTerrainDynamic"}, {}, devices->device.get());
    frame->Reset();
    frame->terrain = scene->Terrain();
    frame->playerEntityPosition = frame->viewA.position = vec3(300, 0, 300);
    SceneFrameHooks().updateTerrain(*frame, *draw.context);
    EXPECT_EQ(frame->terrainTiles.Count(), 4u * 64u);
    devices->device->BeginScene();
    for (RenderSnapshot* snapshot : frame->terrainTiles)
        EXPECT_TRUE(snapshot->Draw(*draw.context));
    devices->device->EndScene();

    // The next frame is built, then the level unloads before it is drawn.
    frame->Reset();
    frame->terrain = scene->Terrain();
    scene->ReleaseLevel();
    SceneFrameHooks().updateTerrain(*frame, *draw.context);
    EXPECT_EQ(frame->terrainTiles.Count(), 0u);
}

// The main thread streams tile entries in and out and locks heightfields as
// the simulation does, while the render thread applies the commands and
// refills and prepares the run-time level: scripts/test runs this again
// under ThreadSanitizer.
TEST_F(DynamicTerrainSceneTest, ConcurrencyOfStreamingAndTheRunTimeLevel) {
    TerrainRenderer streamed(scene.get());
    streamed.SetUp(level);
    std::atomic<bool> done{false};
    std::atomic<uint32_t> drawn{0};
    const Matrix44 box = frame->viewA.matrices[SceneView::kWorldToProjection];
    // The render thread owns the device while it runs.
    devices->device->DetachThread();
    std::thread render([&] {
        devices->device->AttachThread();
        SceneFrame own;
        for (int32_t i = 0; i < 60; ++i) {
            scene->ProcessCommands(true);
            own.Reset();
            own.viewA.matrices[SceneView::kWorldToProjection] = box;
            own.viewA.farDistance = 1e6f;
            own.playerEntityPosition = own.viewA.position = vec3(float(100 + (i % 8) * 100), 0, 300);
            streamed.UpdateFrame(own);
            streamed.Submit(nullptr, own);
            TerrainRenderer::PrepareSnapshots(own);
            drawn.fetch_add(own.terrainTiles.Count());
        }
        devices->device->DetachThread();
        done.store(true);
    });
    while (!done.load()) {
        QueueTiles();
        for (const auto& [cell, refs] : world->tiles) {
            const RsRef<Heightfield> heights(refs.heightfield.Value());
            if (heights.Acquire() != nullptr)
                heights.Unlock();
        }
        scene->QueueDropAllTiles();
        std::this_thread::yield();
    }
    render.join();
    devices->device->AttachThread();
    // Streamed in once more, the level draws every tile once its window
    // sets its tiles up again (a cell set up without a tile stays empty
    // until the window moves).
    QueueTiles();
    scene->ProcessCommands(true);
    for (const float at : {9000.0f, 300.0f}) {
        frame->Reset();
        frame->playerEntityPosition = frame->viewA.position = vec3(at, 0, at);
        streamed.UpdateFrame(*frame);
        streamed.Submit(nullptr, *frame);
    }
    EXPECT_EQ(frame->terrainTiles.Count(), 4u * 64u);
    (void)drawn.load();
}

}  // namespace
}  // namespace Yx
