/*
 * Checks how climate layers share their weight and how long their handles live. Tests set climates
 * on the default layer, on pushed layers or on the override, call PushUpdateOfDefaultClimate to
 * work out the shares without moving the clock, and then read the effective weights. The override
 * takes its part first, and what it or a failing layer leaves goes down to the default layer.
 */
#include <gtest/gtest.h>

#include "render/scene/render_residency.h"
#include "world/climate/climate_test_support.h"

namespace Yx {
namespace {

using ClimateLayers = test::ClimateFixture;

// The factor is the part of the gap that has passed. The values fit a gap from 10:00 to 11:00:
// 10:45 gives 45/60 = 0.75. At 12:00 a period holds again and the factor is 0.
TEST_F(ClimateLayers, TransitionFactorFollowsTheGap) {
    ClimateManager m;
    m.SetClimate(m.DefaultLayer(), Ref("Gap"), false);
    struct Case {
        uint32_t h, min;
        float factor;
    } cases[] = {{10, 30, 0.5f}, {10, 45, 0.75f}, {12, 0, 0.0f}};
    for (const Case& c : cases) {
        m.SetTimeOfDay(TimeOfDay::Make(c.h, c.min, 0));
        m.PushUpdateOfDefaultClimate();
        EXPECT_FLOAT_EQ(m.DefaultLayer().transitionFactor, c.factor) << c.h << ":" << c.min;
    }
    EXPECT_EQ(m.DefaultLayer().currentPeriod, 1);
    ASSERT_EQ(m.GetWeatherTags().Count(), 1u);
    EXPECT_STREQ(m.GetWeatherTags()[0].CStr(), "rain");
}

TEST_F(ClimateLayers, OverrideWeightsAndTheSameOverrideKeepsItsWeight) {
    ClimateManager m;
    m.SetClimate(m.DefaultLayer(), Ref("AllRain"), false);
    m.SetOverrideClimate(Ref("AllClear"), 0.3f);
    m.PushUpdateOfDefaultClimate();
    ASSERT_NE(m.OverrideLayer(), nullptr);
    EXPECT_FLOAT_EQ(m.OverrideLayer()->effectiveWeight, 0.3f);
    EXPECT_FLOAT_EQ(m.DefaultLayer().effectiveWeight, 0.7f);
    // The tags are those of the top stacked layer, not the override.
    ASSERT_EQ(m.GetWeatherTags().Count(), 1u);

    m.SetOverrideClimate(Ref("AllClear"), 0.9f);
    // Naming the same override again changes nothing, so the 0.9 is dropped. A new weight is
    // written to the layer directly, as below.
    EXPECT_FLOAT_EQ(m.OverrideLayer()->weight, 0.3f);
    m.OverrideLayer()->weight = 1.5f;
    m.PushUpdateOfDefaultClimate();
    // A weight of 1.5 is cut to 1, so the default layer gets 0 and not -0.5.
    EXPECT_FLOAT_EQ(m.OverrideLayer()->effectiveWeight, 1.0f);
    EXPECT_FLOAT_EQ(m.DefaultLayer().effectiveWeight, 0.0f);
    m.SetOverrideClimate(ClimateRef(), 1.0f);
    EXPECT_EQ(m.OverrideLayer(), nullptr);
}

TEST_F(ClimateLayers, LayerWhoseWeatherFailsPassesItsShareDown) {
    ClimateManager m;
    m.SetClimate(m.DefaultLayer(), Ref("AllClear"), false);
    ClimateLayerHandle h;
    m.PushClimate(Ref("Broken"), h, 1.0f);
    ASSERT_NE(m.Resolve(h), nullptr);
    m.PushUpdateOfDefaultClimate();
    EXPECT_FLOAT_EQ(m.DefaultLayer().effectiveWeight, 1.0f);
    EXPECT_TRUE(m.GetWeatherTags().IsEmpty());
}

// Follows a pushed layer from its first kind to the reuse of its slot.
TEST_F(ClimateLayers, PushedLayerKeepsTheShowingKindAndStaleHandlesDie) {
    ClimateManager m;
    m.SetClimate(m.DefaultLayer(), Ref("AllRain"), false);
    m.ForceWeather(kWEATHER_Default);
    m.PushUpdateOfDefaultClimate();
    ClimateLayerHandle h;
    m.PushClimate(Ref("AllClear"), h, 0.5f);
    ClimateLayer* pushed = m.Resolve(h);
    ASSERT_NE(pushed, nullptr);
    // The new layer takes over the kind that was showing.
    EXPECT_EQ(pushed->currentKind, kWEATHER_Default);
    EXPECT_FLOAT_EQ(pushed->weight, 0.5f);
    ClimateLayerHandle same = h;
    m.PushClimate(Ref("AllClear"), h, 0.5f);  // the same climate: nothing changes
    EXPECT_EQ(h, same);
    ClimateLayerHandle stale = h;
    m.RemoveClimate(h);
    EXPECT_TRUE(h.IsNull());
    EXPECT_EQ(m.Resolve(stale), nullptr);
    ClimateLayerHandle again;
    m.PushClimate(Ref("AllRain"), again, 1.0f);  // reuses the slot
    // The index is the same as before, yet the stale handle still finds nothing, so the index
    // alone does not identify a layer.
    EXPECT_EQ(again.index, stale.index);
    EXPECT_EQ(m.Resolve(stale), nullptr);
    // A held climate keeps its drawing resources resident until cleared.
    EXPECT_EQ(RenderResidency::ResourceListRefCount(Ref("AllRain").Value()), 2);
    // The count of 2 above is the default layer and the pushed one, which both hold "AllRain".
    // Clearing releases both and keeps an empty default layer.
    m.ClearClimates();
    EXPECT_EQ(m.LayerCount(), 1u);
    EXPECT_FALSE(m.DefaultLayer().climate.IsValid());
    EXPECT_EQ(RenderResidency::ResourceListRefCount(Ref("AllRain").Value()), 0);
}

}  // namespace
}  // namespace Yx
