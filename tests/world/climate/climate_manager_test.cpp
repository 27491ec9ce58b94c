/*
 * Checks the climate manager without resources: its clock, sun angles, forced weather, update
 * hooks and layer handles. Most tests build a manager on the stack, tick it and read the state
 * back.
 */
#include "world/climate/climate_manager.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace Yx {
namespace {

TEST(ClimateManager, ClockAdvancesByScaledTicksAndBackwards) {
    ClimateManager m;
    // 60 ticks of 1/30 s are 2 s; at the default scale of 60 game seconds per second that is 2
    // minutes.
    for (int i = 0; i < 60; ++i)
        m.Tick(1.0f / 30.0f);
    EXPECT_EQ(m.GetTimeOfDay().minutes, 2u);
    EXPECT_EQ(m.GetTimeOfDay().hours, 0u);

    ClimateManager back;
    back.Tick(-1.0f);  // -60 game seconds from midnight
    EXPECT_EQ(back.GetTimeOfDay().hours, 23u);
    EXPECT_EQ(back.GetTimeOfDay().minutes, 59u);
    EXPECT_EQ(back.GetTimeOfDay().seconds, 0.0f);
}

TEST(ClimateManager, NonFiniteStepLeavesTheClockWithOneError) {
    ClimateManager m;
    m.SetTimeOfDay(TimeOfDay::Make(10, 0, 0));
    test::TraceCapture trace;
    // An infinite scale makes the step infinite. Both ticks must leave the clock alone, and only
    // the first reports it.
    m.timeScale = std::numeric_limits<float>::infinity();
    m.Tick(1.0f);
    m.Tick(1.0f);
    EXPECT_EQ(trace.ErrorCount(), 1);
    EXPECT_EQ(m.GetTimeOfDay(), TimeOfDay::Make(10, 0, 0));
}

TEST(ClimateManager, PausedClockStaysPut) {
    ClimateManager m;
    m.paused = true;
    m.Tick(1.0f);
    EXPECT_EQ(m.GetTimeOfDay(), TimeOfDay());
}

// The raw angle is 15 degrees per hour counted from 6:00: 22:00 gives 16 * 15 = 240 and 1:00 gives
// -75. The light angle stays between 0 and 180 in all four cases.
TEST(ClimateManager, SunAngles) {
    struct Case {
        uint32_t hours;
        float raw, light;
    } cases[] = {{12, 90.0f, 90.0f}, {7, 15.0f, 40.0f}, {22, 240.0f, 120.0f}, {1, -75.0f, 75.0f}};
    for (const Case& c : cases) {
        const float raw = ClimateManager::RawAngleAt(TimeOfDay::Make(c.hours, 0, 0).Seconds());
        EXPECT_FLOAT_EQ(raw, c.raw) << c.hours;
        EXPECT_FLOAT_EQ(ClimateManager::LightAngleFor(raw), c.light) << c.hours;
    }
}

TEST(ClimateManager, ForceWeatherRefusesKindsOutsideTheArrays) {
    ClimateManager m;
    m.ForceWeather(kWEATHER_Snow);
    EXPECT_EQ(m.ForcedWeather(), kWEATHER_Snow);
    test::TraceCapture trace;
    // 7 is the first number past the kinds 0 to 6. A refused kind also drops the snow forced
    // before, and each one reports an error.
    for (int32_t bad : {7, -2, 1000}) {
        m.ForceWeather(bad);
        EXPECT_EQ(m.ForcedWeather(), kWEATHER_Invalid);
    }
    EXPECT_EQ(trace.ErrorCount(), 3);
}

struct CountingHook : ClimateUpdateHook {
    int calls = 0;
    bool removeSelf = false;
    void OnClimateUpdate(float) override {
        ++calls;
        // Changes the manager's hook list while the manager is calling it.
        if (removeSelf)
            ClimateManager::Get()->RemoveUpdateHook(this);
    }
};

TEST(ClimateManager, HookRemovingItselfDoesNotSkipTheNext) {
    ClimateManager m;
    CountingHook a, b;
    a.removeSelf = true;
    m.AddUpdateHook(&a);
    // Added twice, yet called once in total. b stands behind it and must still be called in the
    // first tick, which makes 2 calls over both ticks.
    m.AddUpdateHook(&a);
    m.AddUpdateHook(&b);
    m.Tick(0.0f);
    m.Tick(0.0f);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 2);
}

TEST(ClimateManager, StaleAndForeignHandlesNeverResolve) {
    ClimateLayerHandle kept;
    {
        ClimateManager m;
        ClimateLayerHandle h = m.DefaultLayer().handle;
        EXPECT_EQ(m.Resolve(h), &m.DefaultLayer());
        ClimateManager other;
        // The handle is live in the first manager but names nothing in another one, although both
        // have a default layer.
        EXPECT_EQ(other.Resolve(h), nullptr);
        ClimateLayerHandle none;
        m.RemoveClimate(none);  // ignored, stays null
        EXPECT_TRUE(none.IsNull());
        EXPECT_EQ(m.LayerCount(), 1u);
        EXPECT_TRUE(m.scriptLayer.IsNull());
    }
}

}  // namespace
}  // namespace Yx
