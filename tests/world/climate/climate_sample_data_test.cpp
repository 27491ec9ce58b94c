/*
 * Loads the sample climate, weather and audio environment texts from the sample data directory and
 * checks them through the resource system. Each test puts the file texts into an in-memory pack,
 * resolves names from it and reads fields of the loaded objects. The first test then drives a
 * climate manager through one day with the sample climate; the second looks up the loaded sound
 * names in the text of the audio project. A trace capture spans the loading, so an error logged
 * while reading also fails the test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/test_support.h"
#include "world/climate/climate_test_support.h"

namespace Yx {
namespace {

// A file that cannot be opened is reported by name, but the test goes on with an empty string.
std::string SampleFile(const char* name) {
    std::ifstream file(std::string(YX_SAMPLE_DATA_DIR "/world/") + name);
    EXPECT_TRUE(file.good()) << name;
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

class ClimateSampleData : public test::RsFixture {};

TEST_F(ClimateSampleData, TheSampleClimatesReadAndChangeThroughTheDay) {
    RegisterTypesOfWeatherNames();
    Rs_Descriptor& c = Climate::StaticRsDescriptor();
    Rs_Descriptor& w = Weather::StaticRsDescriptor();
    test::TraceCapture trace;
    ASSERT_NE(AddFile("world.pak", {{"World/Temperate", &c, test::Munged(SampleFile("Temperate.Climt"))},
                                    {"World/Interior", &c, test::Munged(SampleFile("Interior.Climt"))},
                                    {"World/Clear", &w, test::Munged(SampleFile("Clear.Wethr"))},
                                    {"World/Rain", &w, test::Munged(SampleFile("Rain.Wethr"))}}),
              nullptr);
    const Climate* temperate = ClimateRef::Resolve("World/Temperate").Get();
    ASSERT_NE(temperate, nullptr);
    ASSERT_EQ(temperate->timesOfDay.Count(), 2u);
    const TimePeriod& night = temperate->timesOfDay[1];
    EXPECT_EQ(night.startTime, TimeOfDay::Make(20, 0, 0));
    EXPECT_FLOAT_EQ(night.weatherChances[kWEATHER_Rain], 0.6f);
    const Weather* rain = night.possibleWeather[kWEATHER_Rain].Get();
    ASSERT_NE(rain, nullptr);
    ASSERT_EQ(rain->tags.Count(), 1u);
    EXPECT_EQ(rain->fogSettings.fogRange, (Range<float>{150.0f, 700.0f}));
    EXPECT_NE(ClimateRef::Resolve("World/Interior").Get(), nullptr);
    EXPECT_EQ(trace.ErrorCount(), 0);

    // A day at a minute per tick passes both periods and both gaps.
    SimRandom().Seed(3);
    ClimateManager m;
    // One tick of 1/30 s times 1800 is 60 seconds of clock time, so 24 * 60 ticks make a day.
    m.timeScale = 1800.0f;
    m.SetClimate(m.DefaultLayer(), ClimateRef::Resolve("World/Temperate"), false);
    int between = 0;
    bool periods[2] = {false, false};
    for (int tick = 0; tick < 24 * 60; ++tick) {
        m.Tick(1.0f / 30.0f);
        const ClimateLayer& layer = m.DefaultLayer();
        // Strictly between 0 and 1 means a blend in progress; a tick settled at either end is not
        // counted.
        between += layer.transitionFactor > 0.0f && layer.transitionFactor < 1.0f ? 1 : 0;
        periods[layer.currentPeriod] = true;
    }
    EXPECT_TRUE(periods[0] && periods[1]);
    // Two gaps of 120 one-minute ticks give about 240 blended ticks; 220 leaves room for those at
    // the ends.
    EXPECT_GT(between, 2 * 110);  // two gaps of two hours
}

}  // namespace
}  // namespace Yx

namespace Yx {
namespace {

// The hangar's sound names cues and a reverb of the sample sound project.
TEST_F(ClimateSampleData, TheSampleAudioEnvironmentNamesSampleSounds) {
    RegisterTypesOfWeatherNames();
    test::TraceCapture trace;
    ASSERT_NE(AddFile("world.pak", {{"World/Hangar", &AudioEnvironment::StaticRsDescriptor(),
                                     test::Munged(SampleFile("Hangar.AEnv"))}}),
              nullptr);
    const AudioEnvironment* hangar = AudioEnvironmentRef::Resolve("World/Hangar").Get();
    ASSERT_NE(hangar, nullptr);
    EXPECT_EQ(trace.ErrorCount(), 0);
    std::ifstream file(std::string(YX_SAMPLE_DATA_DIR "/Audio/src/Samples.audio"));
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string project((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (const SoundCue* cue : {&hangar->persistantBackground, &hangar->backgrounds[kWEATHER_Default]}) {
        ASSERT_FALSE(cue->IsEmpty());
        // The closing semicolon makes the whole name match, not merely the start of a longer one.
        EXPECT_NE(project.find(std::string("Name = ") + cue->name.CStr() + ";"), std::string::npos) << cue->name.CStr();
    }
    EXPECT_NE(project.find(std::string("Name = \"") + hangar->reverbPreset.CStr() + "\";"), std::string::npos);
    ASSERT_EQ(hangar->soundGroups.Count(), 1u);
    EXPECT_NE(project.find(std::string("Group = \"") + hangar->soundGroups[0].CStr() + "\";"), std::string::npos);
}

}  // namespace
}  // namespace Yx
