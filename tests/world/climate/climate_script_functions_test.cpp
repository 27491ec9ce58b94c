/*
 * Runs short script snippets against a climate manager and checks both what they return and what
 * they leave in the manager. The scripts and the test look at the same object, so the snippets of
 * one test build on each other: a clock time, pause or layer set by one is still there for the
 * next. Calls with a wrong number of arguments are mixed in to show that they change nothing.
 */
#include <gtest/gtest.h>

#include "object/script/script_test_support.h"
#include "support/test_support.h"
#include "world/climate/climate_test_support.h"

namespace Yx {
namespace {

class ClimateScripts : public test::ScriptFixtureOn<test::ClimateFixture> {
protected:
    ClimateManager climate;
};

TEST_F(ClimateScripts, TheClockItsPauseAndItsScale) {
    // Fractions are dropped (7.9 gives 7) and nil counts as 0. Hours wrap by 24, so 25 gives 1;
    // the 15 for 1e300 is what 4294967295, the largest 32-bit unsigned value, leaves after whole
    // days.
    ExpectResults({
        {"game.SetTimeOfDay(7.9, 30.2) return game.GetTimeOfDay()", "7, 30, 0"},
        {"game.SetTimeOfDay(25) return game.GetTimeOfDay()", "1, 0, 0"},
        {"game.SetTimeOfDay(6, nil) return game.GetTimeOfDay()", "6, 0, 0"},
        // Negative, NaN and huge numbers are held to the clock's range first.
        {"game.SetTimeOfDay(-5, 0/0) return game.GetTimeOfDay()", "0, 0, 0"},
        {"game.SetTimeOfDay(1e300, 59.9) return game.GetTimeOfDay()", "15, 59, 0"},
        // Wrong counts do nothing and return nothing.
        {"game.SetTimeOfDay(9) game.SetTimeOfDay() game.SetTimeOfDay(1, 2, 3) return game.GetTimeOfDay()", "9, 0, 0"},
        {"return game.GetTimeOfDay(1)", ""},
        {"game.PauseTimeOfDay(1) return game.IsTimeOfDayPaused()", "true"},
        {"game.PauseTimeOfDay(nil) return game.IsTimeOfDayPaused()", "false"},
        {"game.PauseTimeOfDay() game.PauseTimeOfDay(1, 2) return game.IsTimeOfDayPaused()", "false"},
        {"game.SetTimeOfDayScale(-120)", ""},
    });
    EXPECT_FLOAT_EQ(climate.timeScale, -120.0f);
    // -120 times 0.5 s is -60 s, taken from the 9:00 an earlier snippet set. The clock moves
    // because the last pause call that counted switched the pause off.
    climate.Tick(0.5f);  // one minute back
    EXPECT_EQ(Run("return game.GetTimeOfDay()"), "8, 59, 0");
}

TEST_F(ClimateScripts, ClimatesByName) {
    ExpectResults({
        {"game.SetDefaultClimate('AllRain')", ""},
        {"game.PushClimate({'Resource', 'AllClear'})", ""},
        {"game.SetOverrideClimate('Calm')", ""},
    });
    // The one period of AllRain gives its whole chance to the first kind, so the kind is the
    // default one although the weather placed there is Rain.
    EXPECT_EQ(climate.DefaultLayer().currentKind, kWEATHER_Default);  // chosen at once
    // The default layer and the pushed one; the override layer is not part of this count.
    ASSERT_EQ(climate.LayerCount(), 2u);
    ClimateLayer* scripted = climate.Resolve(climate.scriptLayer);
    ASSERT_NE(scripted, nullptr);
    EXPECT_EQ(scripted->climate, Ref("AllClear"));
    ASSERT_NE(climate.OverrideLayer(), nullptr);
    EXPECT_FLOAT_EQ(climate.OverrideLayer()->weight, 1.0f);

    // The same climate again keeps the layer; another replaces it.
    const ClimateLayerHandle first = climate.scriptLayer;
    Run("game.PushClimate('AllClear')");
    EXPECT_EQ(climate.scriptLayer, first);
    Run("game.PushClimate('AllRain')");
    EXPECT_NE(climate.scriptLayer, first);
    EXPECT_EQ(climate.LayerCount(), 2u);

    // No name, or one that names no climate, clears.
    ExpectResults({
        {"game.PushClimate('NoSuchClimate')", ""},
        {"game.SetOverrideClimate()", ""},
        {"game.SetDefaultClimate('')", ""},
        {"game.SetDefaultClimate('a', 'b')", ""},  // wrong count: nothing
    });
    EXPECT_EQ(climate.LayerCount(), 1u);
    EXPECT_TRUE(climate.scriptLayer.IsNull());
    EXPECT_EQ(climate.OverrideLayer(), nullptr);
    EXPECT_FALSE(climate.DefaultLayer().climate.IsValid());
}

TEST_F(ClimateScripts, ForceWeatherTakesOnlyKnownKinds) {
    test::TraceCapture trace;
    const struct {
        const char* script;
        int32_t forced;
    } cases[] = {
        {"game.ForceWeather(3)", kWEATHER_Snow},
        {"game.ForceWeather(-1)", kWEATHER_Invalid},
        {"game.ForceWeather('x')", kWEATHER_Default},  // not a number: the default kind
        {"game.ForceWeather(6.7)", kWEATHER_Vortex},
        {"game.ForceWeather(7)", kWEATHER_Invalid},  // refused with an error
        {"game.ForceWeather(-2)", kWEATHER_Invalid},
    };
    // The cases share one manager: 7 comes after Vortex was forced, so its result shows that a
    // refused kind also clears the earlier one.
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.script), "") << c.script;
        EXPECT_EQ(climate.ForcedWeather(), c.forced) << c.script;
    }
    // From 7 and -2; -1 clears the forced kind without an error.
    EXPECT_EQ(trace.ErrorCount(), 2);
    // The first call takes effect, and the two with wrong counts leave it standing.
    Run("game.ForceWeather(2) game.ForceWeather() game.ForceWeather(1, 2)");
    EXPECT_EQ(climate.ForcedWeather(), kWEATHER_RainStorm);
}

}  // namespace
}  // namespace Yx
