// Climates and weathers in an in-memory pack for the climate manager's
// tests, the Game world and a sync-trace sink that keeps the lines.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/random_generator.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "render/scene/data/render_settings_data.h"
#include "resources/rs_test_support.h"
#include "world/climate/climate_manager.h"

namespace Yx::test {

inline std::string Munged(const std::string& text) { return MungedText(text); }

inline std::string OnePeriod(const char* weather, const char* start, const char* end) {
    return std::string("TimePeriod { PossibleWeather = [\"") + weather + "\"]; WeatherChances = [1]; StartTime = \"" +
           start + "\"; EndTime = \"" + end + "\"; }";
}

inline std::string OneClimate(const std::string& periods) { return "Climate { TimesOfDay = [" + periods + "]; }"; }

// Climates: "Gap" (Clear 6-10, Rain 11-18), "AllRain", "AllClear",
// "Broken" (a weather that fails to load), "Calm" (Calm all day), "Bare"
// (a period without weathers).
// Weathers: "Clear" (SunIntensity 2, Exposure 3, a grey vignette), "Rain"
// (tagged rain, FogBrightness 3), "Calm" (SunIntensity 4, its own ocean),
// "Bad" (truncated text). Oceans: "LevelSea" (WaveHeight 2) and "CalmSea"
// (WaveHeight 4).
class ClimateFixture : public RsFixture {
protected:
    void SetUp() override {
        RsFixture::SetUp();
        RegisterTypesOfWeatherNames();
        Rs_Descriptor& c = Climate::StaticRsDescriptor();
        Rs_Descriptor& w = Weather::StaticRsDescriptor();
        Rs_Descriptor& o = OceanData::StaticRsDescriptor();
        ASSERT_NE(AddFile("climate.pak",
                          {{"Gap", &c,
                            Munged(OneClimate(OnePeriod("Clear", "6", "10") + "," + OnePeriod("Rain", "11", "18")))},
                           {"AllRain", &c, Munged(OneClimate(OnePeriod("Rain", "0", "0")))},
                           {"AllClear", &c, Munged(OneClimate(OnePeriod("Clear", "0", "0")))},
                           {"Broken", &c, Munged(OneClimate(OnePeriod("Bad", "0", "0")))},
                           {"Calm", &c, Munged(OneClimate(OnePeriod("Calm", "0", "0")))},
                           {"Bare", &c, Munged(OneClimate("TimePeriod { StartTime = \"0\"; EndTime = \"0\"; }"))},
                           {"Clear", &w,
                            Munged("Weather { SunIntensity = 2; Exposure = 3; PostSettings = PostSettings { "
                                   "PostVignetteColor = <0.5, 0.5, 0.5>; }; }")},
                           {"Rain", &w, Munged("Weather { Tags = [rain]; FogBrightness = 3; }")},
                           {"Calm", &w, Munged("Weather { SunIntensity = 4; OceanData = \"CalmSea\"; }")},
                           {"Bad", &w, Munged("Weather { SunIntensity = ")},
                           {"LevelSea", &o, Munged("OceanData { WaveHeight = 2; }")},
                           {"CalmSea", &o, Munged("OceanData { WaveHeight = 4; }")}}),
                  nullptr);
        SimRandom().Seed(5);
    }

    static ClimateRef Ref(const char* name) { return ClimateRef::Resolve(name); }
};

// The registered Game world, whose lines the sync trace takes.
class GameWorld {
public:
    GameWorld() { EntityWorld::Register(&m_world); }
    ~GameWorld() { EntityWorld::Unregister(&m_world); }

private:
    EntityWorld m_world{WORLD_Game};
};

// Keeps the sync-trace lines while it lives.
class SyncLines : public SyncTraceSink {
public:
    SyncLines() { SetSyncTraceSink(this); }
    ~SyncLines() override { SetSyncTraceSink(nullptr); }
    void Append(const char* text, uint32_t length) override { lines.emplace_back(text, length); }
    std::vector<std::string> lines;
};

}  // namespace Yx::test
