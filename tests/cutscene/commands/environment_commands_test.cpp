// The environment commands over the test world's climate manager with a
// fixed blend (one weather all day): the cheats' clamps, replacements and
// activation counts as the hooks see this tick's values, and the clock,
// override climate, forced weather and effect overrides with what they put
// back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "cutscene/commands/environment_commands.h"
#include "cutscene/support/cutscene_test_world.h"
#include "resources/rs_test_support.h"

namespace Yx {
namespace {

constexpr float kEnvNaN = std::numeric_limits<float>::quiet_NaN();

class EnvironmentCommandsTest : public test::RsFixture {
protected:
    // The base fixture goes first because AddFile needs the resource system. If loading fails, the
    // assertion leaves before world and run are created; both are still null then, and TearDown
    // can delete them without harm.
    void SetUp() override {
        test::RsFixture::SetUp();
        RegisterTypesOfWeatherNames();
        Rs_Descriptor& c = Climate::StaticRsDescriptor();
        Rs_Descriptor& w = Weather::StaticRsDescriptor();
        // One period with the same start and end covers the full day, and its single weather has a
        // chance of 1. The blend thus doesn't depend on the clock or on a random choice, and the
        // tests can expect exact values.
        auto allDay = [](const char* weather) {
            return test::MungedText(std::string("Climate { TimesOfDay = [TimePeriod { PossibleWeather = [\"") +
                                    weather + "\"]; WeatherChances = [1]; StartTime = \"0\"; EndTime = \"0\"; }]; }");
        };
        ASSERT_NE(AddFile("climate.pak",
                          {{"Bright", &c, allDay("Glare")},
                           {"Wet", &c, allDay("Drizzle")},
                           {"Glare", &w,
                            test::MungedText("Weather { SunLight = RSALight { Intensity = 12; SpecularIntensity = 0.5; "
                                             "}; SunSpecularShadowFactor = 1.5; SkyLight = RSALight { Intensity = "
                                             "-2; }; RimLightIntensity = 3; RimLightWidth = 4; FogColor = <0.2, "
                                             "0.4, 0.6>; FogSunColor = <1, 0, 0>; FogDensity = <0.9, 0.3>; "
                                             "PostSettings = PostSettings { Contrast = 3; Saturation = 0.5; }; }")},
                           {"Drizzle", &w, test::MungedText("Weather { Tags = [drizzle]; }")}}),
                  nullptr);
        // Created once the climates and weathers are loaded, because the next line resolves Bright
        // by name. Its weather, Glare, has several values beyond the cheats' default ranges so
        // that the clamps have something to do.
        world = new test::CutsceneTestWorld();
        world->climate.SetClimate(world->climate.DefaultLayer(), ClimateRef::Resolve("Bright"), false);
        run = new Cutscene;
        run->timeline = new CutsceneTimeline;
    }
    // The run goes first: deleting it deletes its commands, which put things back in the climate
    // manager that the world owns.
    void TearDown() override {
        delete run;
        delete world;
        test::RsFixture::TearDown();
    }

    // The command joins the run's timeline (which owns it) at start.
    template <class C>
    C* Add(float start) {
        C* command = new C;
        // Set before the command joins the timeline, since replacePrevious decides by start times
        // which cheats come earlier.
        command->startTime = start;
        run->timeline->commands.PushBack(command);
        return command;
    }
    void Start(CutsceneCommand& command) {
        CurrentCutscene scope(run);
        // Raised by hand as a running timeline would. A command deleted without it counts as never
        // started and puts nothing back.
        command.started = true;
        command.Start();
    }
    void ShotEnd(CutsceneCommand& command) {
        CurrentCutscene scope(run);
        command.OnShotEnd();
    }
    // Deletes command as the run's teardown does.
    void Delete(CutsceneCommand* command) {
        CurrentCutscene scope(run);
        // Taken out of the timeline first, because the timeline owns its commands and would
        // otherwise delete this one a second time in TearDown.
        run->timeline->commands.Remove(command);
        delete command;
    }
    // Returns the scene's live environment and not a copy. A reference kept from one call shows
    // the values of later ticks too; a test that needs the old values has to copy them.
    const SceneEnvironment& Tick() {
        world->climate.Tick(1.0f / 30.0f);
        return world->scene.Environment();
    }
    float SunIntensity() { return Tick().environment.sunLight.intensity; }

    test::CutsceneTestWorld* world = nullptr;
    Cutscene* run = nullptr;
};

TEST(ClampCheatValue, InvertedRangesGiveTheMaximumAndNaNNeverPasses) {
    // An inverted range such as 8 to 2 gives its maximum, 2. A NaN value takes the minimum, and a
    // NaN bound is ignored: 5 with a minimum of NaN and a maximum of 4 gives 4. If value and
    // minimum are both NaN, the maximum is left as the result.
    struct Case {
        float value, minimum, maximum, expected;
    } cases[] = {
        {5, 0, 10, 5}, {-1, 0, 10, 0}, {12, 0, 10, 10}, {5, 3, 3, 3},  {5, 8, 2, 2},
        {kEnvNaN, 1, 2, 1}, {5, kEnvNaN, 4, 4}, {5, 6, kEnvNaN, 6}, {kEnvNaN, kEnvNaN, 2, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClampCheatValue(c.value, c.minimum, c.maximum), c.expected)
            << c.value << " in [" << c.minimum << ", " << c.maximum << "]";
}

TEST_F(EnvironmentCommandsTest, LightCheatsClampOnlyWhatLiesOutsideTheirRanges) {
    // A copy, because the scene's environment is changed by the ticks below and this is what
    // untouched fields are compared with.
    const EnvironmentSettings before = Tick().environment;
    ASSERT_FLOAT_EQ(before.sunLight.intensity, 12.0f);

    auto* sun = Add<CcOverrideSunParams>(0.0f);
    auto* sky = Add<CcOverrideSkyParams>(0.0f);
    auto* rim = Add<CcOverrideRimParams>(0.0f);
    Start(*sun);
    Start(*sky);
    Start(*rim);
    // Kept as a reference: the second group of checks calls Tick without binding it again and
    // reads the new values through it. The sun's 12 is cut to 10 and the sky's -2 raised to 0,
    // while 0.5 and 3 lie in range and pass unchanged.
    const EnvironmentSettings& env = Tick().environment;
    EXPECT_FLOAT_EQ(env.sunLight.intensity, 10.0f);
    EXPECT_FLOAT_EQ(env.sunLight.specularIntensity, 0.5f);
    EXPECT_FLOAT_EQ(env.sunLight.shadowFactor, 1.0f);
    EXPECT_FLOAT_EQ(env.skyLight.intensity, 0.0f);
    EXPECT_FLOAT_EQ(env.skyLight.specularIntensity, before.skyLight.specularIntensity);
    EXPECT_FLOAT_EQ(env.rimLightIntensity, 3.0f);
    EXPECT_FLOAT_EQ(env.rimLightWidth, 2.0f);  // the rim's own default maximum
    EXPECT_FLOAT_EQ(env.rimLightShadowFactor, before.rimLightShadowFactor);

    // Pinned, inverted, and NaN bounds ignored.
    sun->intensityMin = sun->intensityMax = 3.0f;
    // The fields of a started cheat are read on every tick, so new bounds apply from the next one
    // without a restart. This pair is inverted and gives its maximum, 2.
    sun->specularIntensityMin = 5.0f;
    sun->specularIntensityMax = 2.0f;
    sun->specularShadowFactorMin = kEnvNaN;
    sun->specularShadowFactorMax = kEnvNaN;
    Tick();
    EXPECT_FLOAT_EQ(env.sunLight.intensity, 3.0f);
    EXPECT_FLOAT_EQ(env.sunLight.specularIntensity, 2.0f);
    // With both bounds NaN no clamp is left, and the weather's own 1.5 comes through where the
    // default range had cut it to 1.
    EXPECT_FLOAT_EQ(env.sunLight.shadowFactor, 1.5f);

    // Deleted: the climate's own values on the next tick.
    Delete(sun);
    EXPECT_FLOAT_EQ(SunIntensity(), 12.0f);
}

TEST_F(EnvironmentCommandsTest, ReplacePreviousSuspendsEarlierCheatsOfItsClass) {
    // The first pins the sun at 4; the second keeps the default range, so
    // 10 shows that the first is suspended.
    auto arrange = [&](float secondStart, bool shotOnly) {
        // The start times given here, not the order of the Start calls, decide which cheat is the
        // earlier one.
        auto* first = Add<CcOverrideSunParams>(1.0f);
        first->intensityMin = first->intensityMax = 4.0f;
        auto* second = Add<CcOverrideSunParams>(secondStart);
        second->replacePrevious = true;
        second->currentShotOnly = shotOnly;
        return std::pair{first, second};
    };
    {
        auto [first, second] = arrange(3.0f, true);
        Start(*first);
        EXPECT_FLOAT_EQ(SunIntensity(), 4.0f);
        Start(*second);
        EXPECT_FLOAT_EQ(SunIntensity(), 10.0f);
        // A start adds one to the count and a later replacing cheat takes one away, so the first
        // goes from 1 to 0. A cheat acts only while its count is above zero.
        EXPECT_EQ(first->activationCount, 0);
        ShotEnd(*second);
        // The second was limited to its shot, so the end of the shot unhooks it and returns the
        // count it had taken from the first, which pins the sun at 4 again.
        EXPECT_FLOAT_EQ(SunIntensity(), 4.0f);
        EXPECT_FALSE(second->IsHooked());
        // Both are removed so that the next block's replacing cheat finds only the commands of its
        // own block in the timeline.
        Delete(first);
        Delete(second);
    }
    {
        // Equal start times: neither suspends the other.
        auto [first, second] = arrange(1.0f, false);
        Start(*first);
        Start(*second);
        // Both are active: the first pins 12 to 4, and 4 lies within the second's default range,
        // so it stays. Had the first been suspended, the result would be 10.
        EXPECT_FLOAT_EQ(SunIntensity(), 4.0f);
        // Without CurrentShotOnly the shot's end changes nothing.
        ShotEnd(*second);
        EXPECT_FLOAT_EQ(SunIntensity(), 4.0f);
        Delete(first);
        Delete(second);
    }
    {
        // An earlier command not started yet goes below zero and stays
        // unhooked after its own start.
        auto [first, second] = arrange(3.0f, false);
        Start(*second);
        // The suspension is counted even though the first has not started. Its own start then
        // brings it from -1 to 0, not to 1, so the order in which the two start makes no
        // difference.
        EXPECT_EQ(first->activationCount, -1);
        Start(*first);
        EXPECT_EQ(first->activationCount, 0);
        EXPECT_FLOAT_EQ(SunIntensity(), 10.0f);
    }
    // A skipped start does nothing.
    auto* skipped = Add<CcOverrideSunParams>(5.0f);
    // Had this cheat been hooked, the sun would drop to 1. The 10 comes from the replacing cheat
    // of the block above, which is still in the timeline.
    skipped->intensityMax = 1.0f;
    skipped->skipFlag = true;
    Start(*skipped);
    EXPECT_FLOAT_EQ(SunIntensity(), 10.0f);
}

TEST_F(EnvironmentCommandsTest, PostDefaultsChangeNothingAndNothingCompounds) {
    // Copied before the cheat starts; the later checks measure against these values as the weather
    // alone produced them.
    const PostSettings before = Tick().post;
    auto* post = Add<CcOverridePostEffects>(0.0f);
    Start(*post);
    const PostSettings& after = Tick().post;
    EXPECT_EQ(after.bloomStrengthDelta, before.bloomStrengthDelta);
    EXPECT_EQ(after.bloomRangeDelta, before.bloomRangeDelta);
    EXPECT_EQ(after.dofPlaneOffsets, before.dofPlaneOffsets);
    EXPECT_EQ(after.dofBlurMultiplier, before.dofBlurMultiplier);
    EXPECT_EQ(after.brightness, before.brightness);
    EXPECT_EQ(after.contrast, 2.0f);  // the weather's 3, clamped
    EXPECT_EQ(after.saturation, before.saturation);
    EXPECT_EQ(after.postColor, before.postColor);

    post->bloomStrengthMultiplier = 2.0f;
    // The multiplier scales the weather's value while this delta is added to it. Both are applied
    // to the unhooked value of the tick.
    post->bloomRangeDelta = 0.5f;
    post->dofBlurMultiplier = kEnvNaN;  // neutral
    post->postColorEnabled = true;
    post->postColor = vec3(0.1f, 0.2f, 0.3f);
    // Twenty ticks with no layer contributing: every tick starts from the
    // unhooked values.
    world->climate.SetClimate(world->climate.DefaultLayer(), ClimateRef(), false);
    // Had each tick worked on the result of the one before, the strength would have been doubled
    // twenty times, a factor of about a million, where a factor of 2 is expected.
    for (int i = 0; i < 20; ++i)
        Tick();
    const PostSettings& held = Tick().post;
    EXPECT_FLOAT_EQ(held.bloomStrengthDelta, 2.0f * before.bloomStrengthDelta);
    EXPECT_FLOAT_EQ(held.bloomRangeDelta.x, before.bloomRangeDelta.x + 0.5f);
    // A NaN multiplier acts like 1, so it can't spread into the settings handed to the scene.
    EXPECT_FLOAT_EQ(held.dofBlurMultiplier, before.dofBlurMultiplier);
    EXPECT_EQ(held.postColor, vec3(0.1f, 0.2f, 0.3f));
}

TEST_F(EnvironmentCommandsTest, FogReplacementsDensityAndLightness) {
    auto* fog = Add<CcOverrideFogSettings>(0.0f);
    Start(*fog);
    // A positive delta moves each channel towards white by that share of what is missing: with
    // 0.5, 0.2 becomes 0.2 + 0.8 * 0.5 = 0.6 and 0.4 becomes 0.7. At -1 the result is black, 3
    // acts like 1, and NaN acts like 0.
    struct Case {
        float delta;
        vec3 color, sunColor;
    } cases[] = {
        {0.0f, {0.2f, 0.4f, 0.6f}, {1.0f, 0.0f, 0.0f}},
        {1.0f, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}},
        {3.0f, {1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}},
        {-1.0f, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {0.5f, {0.6f, 0.7f, 0.8f}, {1.0f, 0.5f, 0.5f}},
        {kEnvNaN, {0.2f, 0.4f, 0.6f}, {1.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        // One cheat serves all rows. Since each tick starts from the weather's fog, a row that
        // turned it white leaves nothing behind for the next.
        fog->lightnessDelta = c.delta;
        const FogSettings& out = Tick().fog;
        EXPECT_LT((out.fogColor - c.color).Length(), 1e-6f) << c.delta;
        EXPECT_LT((out.fogSunColor - c.sunColor).Length(), 1e-6f) << c.delta;
        EXPECT_FLOAT_EQ(out.fogDensity.x, 0.4f);  // 0.9 clamped
        EXPECT_FLOAT_EQ(out.fogDensity.y, 0.3f);
    }
    // Back to neutral, so that the replaced colour can be compared exactly.
    fog->lightnessDelta = 0.0f;
    fog->colorEnabled = fog->distanceEnabled = fog->heightFadeEnabled = true;
    fog->color = vec3(0.5f, 0.5f, 0.5f);
    const FogSettings& out = Tick().fog;
    EXPECT_EQ(out.fogColor, vec3(0.5f, 0.5f, 0.5f));
    // Only the switches were set, so this range and the height fade are the command's own defaults
    // replacing the weather's values.
    EXPECT_EQ(out.fogRange, (Range<float>{0.0f, 5000.0f}));
    EXPECT_EQ(out.fogHeightFade, (Range<float>{10.0f, 400.0f}));
    // The weather's 0.3 gives way to 1 once the replacements are on; in the rows above, with them
    // off, it came through unchanged.
    EXPECT_FLOAT_EQ(out.fogDensity.y, 1.0f);
}

TEST_F(EnvironmentCommandsTest, SunDirectionSetsTheAnglesAndTheSunVectors) {
    auto* sun = Add<CcOverrideSunDirection>(0.0f);
    Start(*sun);
    // Only the direction counts, not its length: (0, 2, -2) gives 45 degrees just as a unit vector
    // would. A zero vector, one with a NaN, and one pointing down with almost no horizontal part
    // all fall back to a sun straight overhead, at 90 degrees.
    struct Case {
        vec3 direction;
        float rotation, elevation;
    } cases[] = {
        {{0, 1, 0}, 0, 90},        {{0, 0, -1}, 0, 0},           {{1, 0, 0}, -90, 0},
        {{0, -1, 0.000001f}, 0, 90}, {{0, 0, 0}, 0, 90},         {{kEnvNaN, 1, 1}, 0, 90},
        {{0, -1, -1}, 0, -45},     {{0, 2, -2}, 0, 45},
    };
    for (const Case& c : cases) {
        sun->direction = c.direction;
        const EnvironmentSettings& env = Tick().environment;
        EXPECT_NEAR(env.sunRotation, c.rotation, 1e-4f) << c.direction.x << " " << c.direction.z;
        EXPECT_NEAR(env.lightAngle, c.elevation, 1e-4f) << c.direction.y;
        EXPECT_NEAR(env.rawAngle, c.elevation, 1e-4f);
        EXPECT_EQ(env.sunDeclination, 0.0f);
        const Matrix44 matrix = env.GetSunMatrix();
        // Compared exactly and not within a tolerance: the stored vectors must be the very rows of
        // the matrix made from the new angles, otherwise light and sky could disagree about the
        // sun.
        EXPECT_EQ(env.sunDirection, matrix.GetRow3(2));
        EXPECT_EQ(env.sunUp, matrix.GetRow3(1));
    }
}

TEST_F(EnvironmentCommandsTest, TimeOfDayIsTruncatedFromAFiniteRange) {
    // Parts that are too large carry over: 25 h 70 min 130 s is 26:12:10, which wraps to 2:12:10.
    // Fractions of hours and minutes are dropped, negative hours and minutes count as zero, but
    // -30 seconds steps back over midnight to 23:59:30. NaN gives zero, and 1e30 is bounded before
    // it is converted.
    struct Case {
        vec3 hms;
        uint32_t hours, minutes;
        float seconds;
    } cases[] = {
        {{25, 70, 130}, 2, 12, 10},   {{12.9f, 30.7f, 0}, 12, 30, 0}, {{-5, -1, 0}, 0, 0, 0},
        {{kEnvNaN, kEnvNaN, kEnvNaN}, 0, 0, 0}, {{1e30f, 0, 0}, 16, 0, 0},    {{0, 0, -30}, 23, 59, 30},
    };
    for (const Case& c : cases) {
        const TimeOfDay clock = CutsceneClockFor(c.hms);
        EXPECT_EQ(clock.hours, c.hours) << c.hms.x;
        EXPECT_EQ(clock.minutes, c.minutes) << c.hms.y;
        EXPECT_FLOAT_EQ(clock.seconds, c.seconds) << c.hms.z;
    }
    auto* set = Add<CcSetTimeOfDay>(0.0f);
    set->timeOfDay = vec3(25, 70, 130);
    Start(*set);
    // The command does its work in its start and is finished at once, without waiting for a tick.
    EXPECT_TRUE(set->IsFinished());
    const TimeOfDay& clock = world->climate.GetTimeOfDay();
    EXPECT_EQ(clock.hours, 2u);
    EXPECT_EQ(clock.minutes, 12u);
    Delete(set);  // never restored
    EXPECT_EQ(world->climate.GetTimeOfDay().hours, 2u);
}

TEST_F(EnvironmentCommandsTest, OverrideClimateAndForcedWeatherComeBack) {
    ClimateManager& climate = world->climate;
    // An override that is already there, with a weight unlike any the commands use, so that both
    // its climate and its weight can be recognised when they return.
    climate.SetOverrideClimate(ClimateRef::Resolve("Wet"), 0.3f);

    auto* removing = Add<CcOverrideClimate>(0.0f);  // an empty Climate
    Start(*removing);
    // An override with no climate takes the existing layer away and doesn't add an empty one.
    EXPECT_EQ(climate.OverrideLayer(), nullptr);
    Delete(removing);
    ASSERT_NE(climate.OverrideLayer(), nullptr);
    EXPECT_TRUE(climate.OverrideLayer()->climate == ClimateRef::Resolve("Wet"));
    EXPECT_FLOAT_EQ(climate.OverrideLayer()->weight, 0.3f);

    // The same climate keeps its weight.
    auto* same = Add<CcOverrideClimate>(0.0f);
    same->climate = ClimateRef::Resolve("Wet");
    same->weight = 0.9f;
    Start(*same);
    // The layer already shows this climate, so the command's 0.9 is not applied and the blend
    // doesn't jump.
    EXPECT_FLOAT_EQ(climate.OverrideLayer()->weight, 0.3f);
    Delete(same);
    EXPECT_FLOAT_EQ(climate.OverrideLayer()->weight, 0.3f);

    // Not started: nothing put back.
    climate.SetOverrideClimate(ClimateRef(), 1.0f);
    // Deleted without a start, it has saved no earlier override, so the deletion must not touch
    // the layer that was just cleared.
    Delete(Add<CcOverrideClimate>(0.0f));
    EXPECT_EQ(climate.OverrideLayer(), nullptr);

    auto* force = Add<CcForceWeather>(0.0f);
    force->weatherType = kWEATHER_Rain;
    Start(*force);
    EXPECT_EQ(climate.ForcedWeather(), kWEATHER_Rain);
    Delete(force);
    EXPECT_EQ(climate.ForcedWeather(), kWEATHER_Invalid);
    // A kind outside the enumeration is refused and counts as none.
    force = Add<CcForceWeather>(0.0f);
    // The cast makes a value that none of the named kinds has; the manager must end up with no
    // forced weather instead of storing it.
    force->weatherType = TypesOfWeather(9);
    Start(*force);
    EXPECT_EQ(climate.ForcedWeather(), kWEATHER_Invalid);
}

TEST_F(EnvironmentCommandsTest, WeatherEffectsStaySuppressedUntilCutsceneModeEnds) {
    ClimateManager& climate = world->climate;
    auto* effects = Add<CcSetWeatherEffects>(0.0f);
    effects->overrideRandom = true;
    effects->overridePrecipitation = true;
    effects->precipitationEffect.SetName("Snowfall");
    Start(*effects);
    EXPECT_TRUE(climate.randomEffectOverrideOn);
    // The override is on but names no effect, which is how random effects are suppressed; the
    // precipitation, by contrast, is replaced by a named one.
    EXPECT_TRUE(climate.randomEffectOverride.IsEmpty());
    EXPECT_TRUE(climate.precipitationOverrideOn);
    EXPECT_STREQ(climate.precipitationOverride.GetName().CStr(), "Snowfall");

    // In cutscene mode: suppressed at deletion, cleared when the mode ends.
    run->inCutsceneMode = true;
    Delete(effects);
    // The two overrides are treated differently at deletion: the random effects stay switched off
    // for the rest of cutscene mode, while the precipitation is released and its name emptied at
    // once.
    EXPECT_TRUE(climate.randomEffectOverrideOn);
    EXPECT_FALSE(climate.precipitationOverrideOn);
    EXPECT_TRUE(climate.precipitationOverride.IsEmpty());

    // A run that never entered cutscene mode puts back what it found.
    climate.randomEffectOverrideOn = false;
    // The mode is read when the command is deleted, so it has to be cleared before the Delete
    // below, and the leftover override is reset by hand so that off is the state to be found.
    run->inCutsceneMode = false;
    effects = Add<CcSetWeatherEffects>(0.0f);
    effects->overrideRandom = true;
    Start(*effects);
    EXPECT_TRUE(climate.randomEffectOverrideOn);
    Delete(effects);
    EXPECT_FALSE(climate.randomEffectOverrideOn);
    EXPECT_FALSE(climate.precipitationOverrideOn);
}

// F4: a cheat outliving its manager does not reach for it at deletion,
// and a manager made later never calls it.
TEST(CutsceneClimateCheat, OutlivingItsClimateManagerLeavesTheNextAlone) {
    auto* sun = new CcOverrideSunParams;
    // The manager's own intensity here is 1, as the second one shows, so a minimum of 5 makes it
    // plain whether the cheat was called.
    sun->intensityMin = 5.0f;
    {
        ClimateManager first;
        sun->started = true;
        // Hooks the cheat into the manager that exists at this moment. That manager is destroyed
        // at the end of the block with the cheat still hooked and started.
        sun->Start();
        EXPECT_TRUE(sun->IsHooked());
        first.Tick(1.0f / 30.0f);
        EXPECT_FLOAT_EQ(first.BlendTarget().environment.sunLight.intensity, 5.0f);
    }
    ClimateManager second;
    second.Tick(1.0f / 30.0f);
    // The unmodified 1 shows that the cheat has not moved over to the new manager, although it is
    // still alive and was never told to stop.
    EXPECT_FLOAT_EQ(second.BlendTarget().environment.sunLight.intensity, 1.0f);
    // Last on purpose: the deletion runs when the manager it was hooked to is long gone and
    // another one exists.
    delete sun;
}

}  // namespace
}  // namespace Yx
