#include <gtest/gtest.h>

#include <cmath>

#include "render/scene/scene_graph.h"
#include "support/test_support.h"
#include "world/climate/climate_test_support.h"

namespace Yx {
namespace {

class ClimateBlend : public test::ClimateFixture {
protected:
    const SceneEnvironment& Out() { return scene.Environment(); }
    SceneGraph scene{RenderSettings{}};
};

float TotalWeight(const LightBlend& blend, uint32_t first, uint32_t last) {
    float sum = 0.0f;
    for (uint32_t i = first; i <= last; ++i)
        sum += blend.weights[i];
    return sum;
}

TEST_F(ClimateBlend, OneWeatherAtFullWeightAddsToTheKeptNeutralValues) {
    ClimateManager m;
    m.SetTimeOfDay(TimeOfDay::Make(12, 0, 0));
    m.SetClimate(m.DefaultLayer(), Ref("AllClear"), false);
    m.PushUpdateOfDefaultClimate();
    const EnvironmentSettings& env = Out().environment;
    EXPECT_TRUE(env.blended);
    EXPECT_FLOAT_EQ(env.sunDisc.intensity, 2.0f);
    EXPECT_FLOAT_EQ(env.sunDeclination, 30.0f);
    EXPECT_FLOAT_EQ(env.sunScaleInverse, 1.0f);
    // The SSAO values and the bloom deltas are offsets on their defaults; a
    // new weather's bloom deltas are 0.
    EXPECT_FLOAT_EQ(env.ssaoSampleWidth, 2.0f);
    EXPECT_FLOAT_EQ(env.ssaoSampleCutoffDepthSlope, 0.05f);
    EXPECT_FLOAT_EQ(Out().post.bloomStrengthDelta, 0.75f);
    EXPECT_EQ(Out().post.bloomRangeDelta, vec2(1.2f, 10.0f));
    EXPECT_FLOAT_EQ(Out().post.exposure, 3.0f);
    EXPECT_EQ(Out().post.postVignetteColor, vec3(0.5f, 0.5f, 0.5f));
    EXPECT_FLOAT_EQ(Out().fog.fogBrightness, 1.0f);
    EXPECT_FLOAT_EQ(Out().perf.shadowRangeScale, 1.0f);
    // Angles and the sun vectors of the blended values.
    EXPECT_FLOAT_EQ(env.rawAngle, 90.0f);
    EXPECT_FLOAT_EQ(env.lightAngle, 90.0f);
    const Matrix44 sun = env.GetSunMatrix();
    EXPECT_EQ(env.sunDirection, sun.GetRow3(2));
    EXPECT_EQ(env.sunUp, sun.GetRow3(1));
    EXPECT_NEAR(env.sunDirection.Length(), 1.0f, 1e-5f);
}

TEST_F(ClimateBlend, OverrideShareAndTheTexturePairs) {
    ClimateManager m;
    m.SetClimate(m.DefaultLayer(), Ref("AllRain"), false);
    m.SetOverrideClimate(Ref("AllClear"), 0.3f);
    m.PushUpdateOfDefaultClimate();
    const EnvironmentSettings& env = Out().environment;
    EXPECT_FLOAT_EQ(env.sunDisc.intensity, 0.3f * 2.0f + 0.7f * 1.0f);
    EXPECT_FLOAT_EQ(Out().fog.fogBrightness, 0.3f * 1.0f + 0.7f * 3.0f);
    // Slots 0 and 1: the override's current and next; 2 and 3 the default
    // layer, which receives 0.7 in total.
    for (const LightBlend* blend : {&env.sunLight, &env.skyLight, &env.environmentMap, &env.sunDisc}) {
        EXPECT_FLOAT_EQ(TotalWeight(*blend, 0, 1), 0.3f);
        EXPECT_FLOAT_EQ(TotalWeight(*blend, 2, 3), 0.7f);
    }
    // The top layer's vignette.
    EXPECT_EQ(Out().post.postVignetteColor, vec3(0.5f, 0.5f, 0.5f));

    m.OverrideLayer()->weight = 1.5f;  // the override takes everything
    m.PushUpdateOfDefaultClimate();
    EXPECT_FLOAT_EQ(env.sunDisc.intensity, 2.0f);
    EXPECT_FLOAT_EQ(TotalWeight(env.sunDisc, 2, 3), 0.0f);

    // A fade that overshoots below 0 takes nothing; the default gets 1.
    m.OverrideLayer()->weight = -0.25f;
    m.PushUpdateOfDefaultClimate();
    EXPECT_FLOAT_EQ(m.OverrideLayer()->effectiveWeight, 0.0f);
    EXPECT_FLOAT_EQ(m.DefaultLayer().effectiveWeight, 1.0f);
    EXPECT_FLOAT_EQ(env.sunDisc.intensity, 1.0f);
}

TEST_F(ClimateBlend, TransitionMixesCurrentAndNext) {
    ClimateManager m;
    m.SetClimate(m.DefaultLayer(), Ref("Gap"), false);
    m.SetTimeOfDay(TimeOfDay::Make(10, 30, 0));
    m.PushUpdateOfDefaultClimate();
    EXPECT_FLOAT_EQ(Out().environment.sunDisc.intensity, 0.5f * 2.0f + 0.5f * 1.0f);
    EXPECT_FLOAT_EQ(Out().environment.sunDisc.weights[0], 0.5f);
    EXPECT_FLOAT_EQ(Out().environment.sunDisc.weights[1], 0.5f);
}

TEST_F(ClimateBlend, OceanMixFallsBackToTheLevelOcean) {
    scene.SetOceanData(OceanDataRef::Resolve("LevelSea"));
    ClimateManager m;
    m.SetClimate(m.DefaultLayer(), Ref("AllRain"), false);  // names no ocean
    m.SetOverrideClimate(Ref("Calm"), 0.3f);
    m.PushUpdateOfDefaultClimate();
    EXPECT_FLOAT_EQ(Out().ocean.waveHeight, 0.3f * 4.0f + 0.7f * 2.0f);

    // Layers report periods but none contributes: the level's ocean whole.
    m.SetOverrideClimate(ClimateRef(), 1.0f);
    m.SetClimate(m.DefaultLayer(), Ref("Broken"), false);
    m.PushUpdateOfDefaultClimate();
    EXPECT_FLOAT_EQ(Out().ocean.waveHeight, 2.0f);
    EXPECT_FLOAT_EQ(Out().environment.sunDisc.intensity, 0.0f);
}

// Adds to the blended fog brightness, as a cutscene command may.
class AddingHook : public ClimateUpdateHook {
public:
    void OnClimateUpdate(float) override { SceneGraph::Get()->Environment().fog.fogBrightness += 1.0f; }
};

TEST_F(ClimateBlend, HooksStartFromUnhookedValuesWhenNoLayerBlends) {
    ClimateManager m;
    m.SetClimate(m.DefaultLayer(), Ref("AllRain"), false);
    AddingHook hook;
    m.AddUpdateHook(&hook);
    m.Tick(1.0f / 30.0f);
    EXPECT_FLOAT_EQ(Out().fog.fogBrightness, 4.0f);
    // Without a period nothing blends: the fog is what the blend left, not
    // what the hooks made of it, so the hook's change does not compound.
    m.ClearClimates();
    for (int i = 0; i < 5; ++i)
        m.Tick(1.0f / 30.0f);
    EXPECT_FLOAT_EQ(Out().fog.fogBrightness, 4.0f);
    EXPECT_FALSE(Out().environment.blended);
}

TEST_F(ClimateBlend, AWeatherThatFailsToLoadIsReportedOnce) {
    ClimateManager m;
    m.SetClimate(m.DefaultLayer(), Ref("AllClear"), false);
    ClimateLayerHandle h;
    test::TraceCapture trace;
    m.PushClimate(Ref("Broken"), h, 1.0f);
    m.Tick(1.0f / 30.0f);
    const int first = trace.ErrorCount();
    EXPECT_GT(first, 0);
    for (int i = 0; i < 10; ++i)
        m.Tick(1.0f / 30.0f);
    EXPECT_EQ(trace.ErrorCount(), first);
    EXPECT_FLOAT_EQ(Out().environment.sunDisc.intensity, 2.0f);  // the share went down
}

}  // namespace
}  // namespace Yx
