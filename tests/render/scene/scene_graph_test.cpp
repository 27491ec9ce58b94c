#include "render/scene/scene_graph.h"

#include <gtest/gtest.h>

#include <limits>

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

}  // namespace
}  // namespace Yx
