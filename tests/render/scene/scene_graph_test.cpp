#include "render/scene/scene_graph.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "render/device/render_context.h"
#include "render/device/render_device_test_support.h"
#include "render/scene/co_light.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/data/flash_render_snapshot.h"
#include "render/scene/render_residency.h"

namespace Yx {
namespace {

// The values the rules set are kept as set; the fade-out record follows
// the fade's switch.
TEST(SceneGraph, KeepsWhatTheRulesSet) {
    SceneGraph scene{RenderSettings()};
    EXPECT_EQ(SceneGraph::Get(), &scene);
    EXPECT_EQ(scene.LoadScale(), 1.0f);
    EXPECT_EQ(scene.ShadowRange(), 1.0f);
    EXPECT_EQ(scene.MinCameraHeight(), std::numeric_limits<float>::lowest());
    EXPECT_FALSE(scene.OverlayTexture().IsValid());
    scene.SetOverlayTexture(TextureRef(), 0.7f);  // no texture: no overlay
    EXPECT_EQ(scene.OverlayStrength(), 0.0f);
    scene.Settings().fadeLevel = 1.0f;
    scene.SetAlphaFadeout(true);
    EXPECT_TRUE(scene.Settings().fadeOn);
    scene.SetAlphaFadeout(false);
    EXPECT_FALSE(scene.Settings().fadeOn);
    EXPECT_LT(scene.Settings().fadeRate, 0.0f);
    EXPECT_GE(scene.Settings().fadeDelay, 0.05f);
    scene.SetLoadScale(0.5f);
    scene.SetShadowRange(0.4f);
    scene.SetMinCameraHeight(-3.0f);
    EXPECT_EQ(scene.LoadScale(), 0.5f);
    EXPECT_EQ(scene.ShadowRange(), 0.4f);
    EXPECT_EQ(scene.MinCameraHeight(), -3.0f);
}

// A Flash snapshot that counts its references and asks for presentation
// at its first draw.
struct CountedSnapshot final : FlashRenderSnapshot {
    void AddRef() override { ++references; }
    void Release() override { --references; }
    bool Render(RenderContext& context) override {
        context.InvalidateStates();
        return ++renders == 1;
    }
    int references = 1;
    int renders = 0;
};

// The frame holds its Flash snapshot from the build until it is reset:
// the interface stage draws it, dropping the frame releases it.
TEST(SceneFrame, DrawsAndReleasesItsFlashSnapshot) {
    CountedSnapshot first, second;
    RenderContext context;
    SceneGraph scene{RenderSettings()};
    EXPECT_FALSE(scene.CurrentFrame().DrawInterface(context));  // none yet
    scene.BeginFrame();
    scene.CurrentFrame().SetFlashSnapshot(&first);
    scene.SubmitFrame();
    std::unique_ptr<SceneFrame> frame = scene.TakePendingFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->DrawInterface(context));
    EXPECT_FALSE(frame->DrawInterface(context));
    EXPECT_EQ(context.Invalidations(), 2u);
    EXPECT_EQ(first.references, 1);
    frame.reset();
    EXPECT_EQ(first.references, 0);
    scene.BeginFrame();
    scene.CurrentFrame().SetFlashSnapshot(&second);
    scene.BeginFrame();  // the unsent frame is dropped
    EXPECT_EQ(second.references, 0);
}

// Built frames are numbered from 48880, one by one, across the 32-bit
// carry; a frame without a camera draws no world and takes no number.
TEST(SceneGraph, NumbersFramesAcrossTheCarry) {
    SceneGraph scene{RenderSettings()};
    const SceneCamera camera;
    scene.BeginFrame();
    scene.BuildFrame(&camera);
    EXPECT_EQ(scene.CurrentFrame().number, 48880u);
    EXPECT_TRUE(scene.CurrentFrame().drawsWorld);
    scene.BeginFrame();
    scene.BuildFrame(nullptr);
    EXPECT_FALSE(scene.CurrentFrame().drawsWorld);
    EXPECT_EQ(scene.FrameNumber(), 48880u);
    scene.SetFrameNumber(0xFFFFFFFFu);
    scene.BeginFrame();
    scene.BuildFrame(&camera);
    EXPECT_EQ(scene.CurrentFrame().number, 0x100000000u);
    // The shadow reach of the default sun straight above.
    EXPECT_FLOAT_EQ(scene.CurrentFrame().shadowLengthFactor, 3.5f);
}

// The debug layer's rectangles reach the submitted frame's screen text on
// their layer, in pixels of the target their corners were measured on, and
// the layer is emptied for the next frame.
TEST(SceneGraph, DebugRectanglesReachTheFrameInPixels) {
    SceneGraph scene{RenderSettings()};
    scene.BeginFrame();
    scene.DrawDebugRect(1, 0.25f, 0.5f, 0.75f, 1.0f, 200, 100, Color(0.0f, 0.0f, 0.0f, 0.5f));
    scene.BuildFrame(nullptr);
    scene.SubmitFrame();
    std::unique_ptr<SceneFrame> frame = scene.TakePendingFrame();
    ASSERT_NE(frame, nullptr);
    ASSERT_EQ(frame->text.FilledRects(1).Count(), 1u);
    const TextRect& rect = frame->text.FilledRects(1)[0].rect;
    EXPECT_EQ(rect.left, 50);
    EXPECT_EQ(rect.top, 50);
    EXPECT_EQ(rect.right, 150);
    EXPECT_EQ(rect.bottom, 100);
    EXPECT_EQ(frame->text.FilledRects(1)[0].colour.a, 0.5f);
    EXPECT_TRUE(scene.GetDebugLayer().Rects().IsEmpty());
}

// What a Game tick submits shows in every frame until the next tick
// replaces it; what is submitted outside a tick shows in one frame.
TEST(SceneGraph, TickSpritesLastUntilTheNextTick) {
    SceneGraph scene{RenderSettings()};
    auto frameSprites = [&] {
        scene.BeginFrame();
        scene.SetCurrentSubmitBuffer(0);
        scene.BuildFrame(nullptr);
        scene.SubmitFrame();
        std::unique_ptr<SceneFrame> frame = scene.TakePendingFrame();
        return frame->sprites[1].Count();
    };
    const Color white(1.0f, 1.0f, 1.0f);
    scene.ClearSubmitBuffer(1);  // a tick
    scene.SetCurrentSubmitBuffer(1);
    scene.AddSprite(1, 0.0f, 0.0f, 0.5f, 0.5f, white, TextureRef());
    scene.SetCurrentSubmitBuffer(0);
    scene.AddSprite(1, 0.5f, 0.5f, 1.0f, 1.0f, white, TextureRef());
    scene.AddSprite(3, 0.5f, 0.5f, 1.0f, 1.0f, white, TextureRef());  // no such layer
    EXPECT_EQ(frameSprites(), 2u);
    EXPECT_EQ(frameSprites(), 1u);
    EXPECT_EQ(frameSprites(), 1u);
    scene.ClearSubmitBuffer(1);  // the next tick submits nothing
    EXPECT_EQ(frameSprites(), 0u);
}

// A loop that submits without end fills a layer to its cap; the rest is
// dropped and counted, and the next frame takes sprites again.
TEST(SceneGraph, CapsEachSpriteLayer) {
    SceneGraph scene{RenderSettings()};
    scene.SetSubmitCap(2);
    for (int i = 0; i < 5; ++i)
        scene.AddSprite(0, 0.0f, 0.0f, 1.0f, 1.0f, Color(), TextureRef());
    EXPECT_EQ(scene.SubmittedSprites(0, 0).Count(), 2u);
    EXPECT_EQ(scene.DroppedSubmissions(), 3u);
    scene.ClearSubmitBuffer(0);
    scene.AddSprite(0, 0.0f, 0.0f, 1.0f, 1.0f, Color(), TextureRef());
    EXPECT_EQ(scene.SubmittedSprites(0, 0).Count(), 1u);
}

// Lights are counted by exact type: a light of neither kind is listed and
// counted in neither; components that are no render mesh are ignored.
TEST(SceneGraph, ListsRenderMeshesAndCountsLightsByExactType) {
    SceneGraph scene{RenderSettings()};
    CoPointLight point;
    CoProjectedLight projected;
    CoLight plain;
    CoRenderMesh mesh;
    scene.AddLight(&point);
    scene.AddLight(&projected);
    scene.AddLight(&plain);
    scene.AddRenderMesh(&mesh);
    scene.AddRenderMesh(&plain);
    EXPECT_EQ(scene.LightCount(), 3u);
    EXPECT_EQ(scene.PointLightCount(), 1u);
    EXPECT_EQ(scene.ProjectedLightCount(), 1u);
    EXPECT_EQ(scene.RenderMeshCount(), 1u);
    const SceneCamera camera;
    scene.BeginFrame();
    scene.BuildFrame(&camera);
    // Only lights the frame takes are counted; the projected one waits for
    // its texture and the plain one is never visible.
    const SceneFrame& frame = scene.CurrentFrame();
    EXPECT_EQ(frame.lightCount, frame.pointLights.Count() + frame.projectedLights.Count());
    EXPECT_EQ(frame.projectedLights.Count(), 0u);
    scene.RemoveLight(&point);
    scene.RemoveLight(&plain);
    scene.RemoveRenderMesh(&mesh);
    EXPECT_EQ(scene.LightCount(), 1u);
    EXPECT_EQ(scene.PointLightCount(), 0u);
    EXPECT_EQ(scene.ProjectedLightCount(), 1u);
    EXPECT_EQ(scene.RenderMeshCount(), 0u);
}

// Without frame replacement an untaken frame makes the wait give up after
// its tries (no frame is built then); with it the untaken frame is dropped.
TEST(SceneGraph, WaitForFrameConsumedGivesUpOrReplaces) {
    SceneGraph scene{RenderSettings()};
    EXPECT_TRUE(scene.WaitForFrameConsumed(0));
    EXPECT_TRUE(scene.IsRenderIdle());
    CountedSnapshot snapshot;
    scene.BeginFrame();
    scene.CurrentFrame().SetFlashSnapshot(&snapshot);
    scene.SubmitFrame();
    EXPECT_FALSE(scene.IsRenderIdle());
    EXPECT_FALSE(scene.WaitForFrameConsumed(2));
    EXPECT_FALSE(scene.PreviousFrameTaken());
    EXPECT_EQ(snapshot.references, 1);
    scene.SetWaitQuery([] { return false; });  // quitting
    EXPECT_FALSE(scene.WaitForFrameConsumed(1000000));
    scene.SetWaitQuery(nullptr);
    scene.Options().frameReplacement = 1;
    EXPECT_TRUE(scene.WaitForFrameConsumed(2));
    EXPECT_TRUE(scene.PreviousFrameTaken());
    EXPECT_EQ(snapshot.references, 0);
}

// A level's end frees the terrain and the ambient grid that a frame built
// before it points at: that frame is dropped, never drawn after them.
TEST(SceneGraph, DestroyingTheTerrainDropsTheFrameNotYetDrawn) {
    SceneGraph scene{RenderSettings()};
    CountedSnapshot snapshot;
    scene.BeginFrame();
    scene.CurrentFrame().SetFlashSnapshot(&snapshot);
    scene.SubmitFrame();
    EXPECT_FALSE(scene.PreviousFrameTaken());
    scene.DestroyTerrain();
    EXPECT_TRUE(scene.PreviousFrameTaken());
    EXPECT_EQ(scene.TakePendingFrame(), nullptr);
    EXPECT_EQ(snapshot.references, 0);
}

// The adaptive vertical sync: frames between the two bounds change
// neither run; a run of fast frames turns it on, a long run of slow ones off.
TEST(SceneGraph, AdaptiveVSyncFollowsRunsOfFrames) {
    test::DeviceManager device(64, 64, kDisplayDeviceOnly | kDisplayVSync);
    SceneGraph scene{RenderSettings()};
    for (int i = 0; i < 100; ++i)
        scene.UpdateAdaptiveVSync(i % 2 == 0 ? 34.0f : 36.0f);
    EXPECT_EQ(scene.FastFrameMs(), 0.0f);
    EXPECT_EQ(scene.SlowFrameMs(), 0.0f);
    device->SetVerticalSyncOn(false);
    // Each run starts again after a frame of the other kind.
    for (int i = 0; i < 4; ++i)
        scene.UpdateAdaptiveVSync(33.333332f);
    scene.UpdateAdaptiveVSync(37.0f);
    EXPECT_EQ(scene.FastFrameMs(), 0.0f);
    for (int i = 0; i < 4; ++i)
        scene.UpdateAdaptiveVSync(33.333332f);
    EXPECT_FALSE(device->VerticalSyncOn());  // 133 ms
    scene.UpdateAdaptiveVSync(33.333332f);
    EXPECT_TRUE(device->VerticalSyncOn());
    EXPECT_EQ(scene.FastFrameMs(), 0.0f);
    for (int i = 0; i < 40; ++i)
        scene.UpdateAdaptiveVSync(37.0f);  // 1480 ms
    scene.UpdateAdaptiveVSync(33.0f);
    EXPECT_EQ(scene.SlowFrameMs(), 0.0f);
    for (int i = 0; i < 40; ++i)
        scene.UpdateAdaptiveVSync(37.0f);
    EXPECT_TRUE(device->VerticalSyncOn());
    scene.UpdateAdaptiveVSync(36.666668f);
    EXPECT_FALSE(device->VerticalSyncOn());
    // A fade in progress forces it on and empties both runs.
    scene.UpdateAdaptiveVSync(37.0f);
    scene.Settings().fadeLevel = 0.5f;
    scene.BeginFrame();
    scene.BuildFrame(nullptr);  // publishes the fade
    scene.UpdateAdaptiveVSync(37.0f);
    EXPECT_TRUE(device->VerticalSyncOn());
    EXPECT_EQ(scene.SlowFrameMs(), 0.0f);
    scene.SubmitFrame();
    scene.TakePendingFrame();
    const auto publishFade = [&](float level) {
        scene.Settings().fadeLevel = level;
        scene.BeginFrame();
        scene.BuildFrame(nullptr);
        scene.SubmitFrame();
        scene.TakePendingFrame();
    };
    publishFade(0.0f);
    scene.UpdateAdaptiveVSync(30.0f);
    EXPECT_EQ(scene.FastFrameMs(), 30.0f);
    publishFade(0.5f);
    scene.UpdateAdaptiveVSync(30.0f);
    EXPECT_EQ(scene.FastFrameMs(), 0.0f);
}

// One turn of the render loop on the device's owner: the pending frame is
// drawn in one scene bracket and presented once; the shadow atlas is made
// 1216 x 2432 and both cascade tiles lie inside it.
TEST(SceneGraph, DrawsAndPresentsAHandedFrame) {
    test::DeviceManager device(64, 64, kDisplayDeviceOnly);
    SceneGraph scene{RenderSettings()};
    ASSERT_NE(scene.ShadowAtlas(), nullptr);
    ASSERT_NE(scene.ShadowDepth(), nullptr);
    for (const Texture* target : {scene.ShadowAtlas(), scene.ShadowDepth()}) {
        EXPECT_EQ(target->width, 1216u);
        EXPECT_EQ(target->height, 2432u);
    }
    for (uint32_t cascade = 0; cascade < 2; ++cascade) {
        const SceneGraph::AtlasViewport tile = SceneGraph::ShadowCascadeViewport(cascade);
        EXPECT_LE(tile.x + tile.width, 1216u);
        EXPECT_LE(tile.y + tile.height, 2432u);
    }
    EXPECT_NE(SceneGraph::ShadowCascadeViewport(0).y, SceneGraph::ShadowCascadeViewport(1).y);
    struct Seen {
        uint32_t frames = 0;
        uint32_t presented = 0;
        uint32_t stages = 0;
    } seen;
    scene.SetFrameDrawnObserver(
        [](const SceneFrame& frame, bool presented, void* context) {
            Seen& s = *static_cast<Seen*>(context);
            if (s.frames++ == 0)
                s.stages = frame.stages;  // the world frame's
            s.presented += presented ? 1 : 0;
        },
        &seen);
    const gfx::DeviceCounters before = device.device->TotalCounters();
    const uint32_t residencyFrame = RenderResidency::GlobalFrame();
    const SceneCamera camera;
    scene.BeginFrame();
    scene.BuildFrame(&camera);
    scene.SubmitFrame();
    scene.RunRenderLoopOnce();
    scene.RunRenderLoopOnce();  // nothing pending: nothing drawn
    EXPECT_EQ(RenderResidency::GlobalFrame(), residencyFrame + 1);  // a world frame ages the residency
    scene.BeginFrame();
    scene.BuildFrame(nullptr);
    scene.SubmitFrame();
    scene.RunRenderLoopOnce();
    EXPECT_EQ(RenderResidency::GlobalFrame(), residencyFrame + 1);  // one without a world does not
    const gfx::DeviceCounters after = device.device->TotalCounters();
    EXPECT_EQ(seen.frames, 2u);
    EXPECT_EQ(seen.presented, 2u);
    EXPECT_EQ(after.scenes - before.scenes, 2u);
    EXPECT_EQ(after.presents - before.presents, 2u);
    EXPECT_EQ(after.Rule(gfx::RuleId::kWrongThread), 0u);
    for (SceneFrame::Stage stage :
         {SceneFrame::kStage_Prepare, SceneFrame::kStage_DrawDepthPrepass, SceneFrame::kStage_DrawSkyAndScene,
          SceneFrame::kStage_DrawInterface, SceneFrame::kStage_DrawScreenLayers, SceneFrame::kStage_StampParticleData})
        EXPECT_NE(seen.stages & stage, 0u) << stage;
    EXPECT_TRUE(scene.IsRenderIdle());
}

}  // namespace
}  // namespace Yx
