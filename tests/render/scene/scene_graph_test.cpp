#include "render/scene/scene_graph.h"

#include <gtest/gtest.h>

#include <limits>

#include "render/device/render_context.h"
#include "render/scene/data/flash_render_snapshot.h"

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

// The frame holds its Flash snapshot from the build until it is reset:
// the interface stage draws it, the next build releases it.
TEST(SceneFrame, DrawsAndReleasesItsFlashSnapshot) {
    struct Snapshot final : FlashRenderSnapshot {
        void AddRef() override { ++references; }
        void Release() override { --references; }
        bool Render(RenderContext& context) override {
            context.InvalidateStates();
            return ++renders == 1;
        }
        int references = 1;
        int renders = 0;
    };
    Snapshot first, second;
    RenderContext context;
    SceneGraph scene{RenderSettings()};
    EXPECT_FALSE(scene.CurrentFrame().DrawInterface(context));  // none yet
    scene.BeginFrame();
    scene.CurrentFrame().SetFlashSnapshot(&first);
    scene.SubmitFrame();
    EXPECT_TRUE(scene.CurrentFrame().DrawInterface(context));
    EXPECT_FALSE(scene.CurrentFrame().DrawInterface(context));
    EXPECT_EQ(context.Invalidations(), 2u);
    EXPECT_EQ(first.references, 1);
    scene.BeginFrame();
    EXPECT_EQ(first.references, 0);
    EXPECT_EQ(scene.CurrentFrame().flashSnapshot, nullptr);
    scene.CurrentFrame().SetFlashSnapshot(&second);
    scene.CurrentFrame().Reset();
    EXPECT_EQ(second.references, 0);
}

}  // namespace
}  // namespace Yx
