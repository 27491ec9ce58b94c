/*
 * Checks clock values, time periods, the weather choice and the text forms of weathers and
 * climates directly, without a pack or a climate manager. Text goes through small helpers that
 * wrap a string in an input stream and call the type's own reader, so a test sees both the filled
 * object and the stream's error. The choice tests share the global simulation generator: each
 * seeds it, makes one choice and then counts how many draws were used, because the number of draws
 * is part of the expected result.
 */
#include "world/climate/climate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/random_generator.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "resources/rs_manager.h"
#include "support/test_support.h"
#include "world/climate/weather.h"

namespace Yx {
namespace {

// Clock text is a quoted token, so the quotes are added here. A read that returns true but leaves
// an error in the stream still counts as failed.
bool ReadTime(const char* text, TimeOfDay& out) {
    std::string quoted = std::string("\"") + text + "\"";
    TextInputDataStream stream(quoted.c_str(), quoted.size());
    return TextValue<TimeOfDay>::Read(stream, out) && !stream.HasError();
}

// Each part carries into the next larger one. In 25:70:90 the 90 seconds become 1 minute 30, the
// 71 minutes become 1 hour 11, and the 26 hours wrap to 2. Parts may be hexadecimal or octal: 0x10
// is 16 and 010 is 8.
TEST(TimeOfDay, TextIsReadWithMissingPartsAndNormalised) {
    struct Case {
        const char* text;
        uint32_t h, m;
        float s;
    } cases[] = {{"5", 5, 0, 0.0f},          {"0:90", 1, 30, 0.0f},     {"0:0:75.5", 0, 1, 15.5f},
                 {"25:70:90", 2, 11, 30.0f}, {"0x10:010", 16, 8, 0.0f}, {"6:0:0.000000", 6, 0, 0.0f}};
    for (const Case& c : cases) {
        TimeOfDay t;
        ASSERT_TRUE(ReadTime(c.text, t)) << c.text;
        EXPECT_EQ(t.hours, c.h) << c.text;
        EXPECT_EQ(t.minutes, c.m) << c.text;
        EXPECT_FLOAT_EQ(t.seconds, c.s) << c.text;
    }
    // 4294967296 is one more than 32 bits can hold. After a refused text the time still equals a
    // newly made one.
    for (const char* bad : {"4294967296", "1:0:nan", "1:0:inf", "-1", "x"}) {
        TimeOfDay t;
        EXPECT_FALSE(ReadTime(bad, t)) << bad;
        EXPECT_EQ(t, TimeOfDay()) << bad;
    }
}

TEST(TimeOfDay, WrittenAsQuotedClockText) {
    TextOutputDataStream stream;
    ASSERT_TRUE(TextValue<TimeOfDay>::Write(stream, TimeOfDay::Make(6, 0, 0.0f)));
    EXPECT_NE(std::string(stream.Text().CStr()).find("6:0:0.000000"), std::string::npos);
}

// Minus 60 seconds borrows one minute, which borrows one hour, which wraps from 0 to 23. The
// seconds must come out as exactly 0, since 60 would lie outside the range.
TEST(TimeOfDay, NegativeStepsBorrowAndStayInRange) {
    const TimeOfDay t = TimeOfDay::Make(0, 0, -60.0f);
    EXPECT_EQ(t.hours, 23u);
    EXPECT_EQ(t.minutes, 59u);
    EXPECT_EQ(t.seconds, 0.0f);
}

// With the end before the start, a time is covered when it is after the start or before the end.
// In seconds the period runs from 79200 to 14400: 84600 and 10800 are inside, 43200 is not.
TEST(TimePeriod, CoversWithWrappingAndWholeDay) {
    TimePeriod night;
    night.startTime = TimeOfDay::Make(22, 0, 0);
    night.endTime = TimeOfDay::Make(4, 0, 0);
    EXPECT_TRUE(night.Covers(TimeOfDay::Make(23, 30, 0).Seconds()));
    EXPECT_TRUE(night.Covers(TimeOfDay::Make(3, 0, 0).Seconds()));
    EXPECT_FALSE(night.Covers(TimeOfDay::Make(12, 0, 0).Seconds()));
    // Equal start and end mean the whole day, not an empty period.
    TimePeriod day;  // 00:00 to 00:00
    EXPECT_TRUE(day.Covers(TimeOfDay::Make(12, 0, 0).Seconds()));
}

// A valid-looking reference: the choice only asks for validity.
WeatherRef SomeWeather(uint32_t row) { return WeatherRef((row << 1) | 1u); }

// Seeds the generator and counts the draws a choice made.
struct Draws {
    explicit Draws(uint32_t seed) { SimRandom().Seed(seed); }
    // Steps a second generator from the same seed until its next value equals the global one's;
    // the steps taken are the draws used. Peek looks at the next value without consuming it, so
    // counting does not disturb the global generator.
    static uint32_t Since(uint32_t seed) {
        RandomGenerator probe;
        probe.Seed(seed);
        for (uint32_t n = 0; n < 64; ++n) {
            if (probe.Peek() == SimRandom().Peek())
                return n;
            probe.Next();
        }
        // No match within 64 steps; no test expects this value.
        return 99;
    }
};

TEST(ChooseWeather, FallsBackWhenTheHitKindHasNoWeather) {
    TimePeriod period;
    period.weatherChances[kWEATHER_Rain] = 0.5f;
    period.possibleWeather[kWEATHER_Default] = SomeWeather(1);
    // Rain has half the chance and the other kinds have none. A kind draw that hits Rain costs an
    // extra lookup before the fallback, three draws in all; one that hits nothing goes straight to
    // the default, two draws.
    for (uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
        Draws d(seed);
        const WeatherChoice c = ChooseWeather(period, kWEATHER_Invalid, SimRandom());
        EXPECT_EQ(c.kind, kWEATHER_Default);
        EXPECT_EQ(c.weather, SomeWeather(1));
        // Kind draw, perhaps a Rain lookup, then the Default lookup.
        const uint32_t n = Draws::Since(seed);
        EXPECT_TRUE(n == 2 || n == 3) << n;
    }
}

// A forced kind is looked up before any kind is drawn, so a failed force costs one draw more than
// the plain choice.
TEST(ChooseWeather, ForcedKindWithoutWeatherChoosesAtRandom) {
    TimePeriod period;
    period.weatherChances[kWEATHER_Default] = 1.0f;
    period.possibleWeather[kWEATHER_Default] = SomeWeather(2);
    Draws d(7);
    const WeatherChoice c = ChooseWeather(period, kWEATHER_Snow, SimRandom());
    EXPECT_EQ(c.kind, kWEATHER_Default);
    // Snow lookup, kind draw, Default lookup.
    EXPECT_EQ(Draws::Since(7), 3u);

    period.possibleWeather[kWEATHER_Snow] = SomeWeather(3);
    // Seeding again restarts the count. Snow now has a weather, so its lookup is the only draw and
    // no kind is drawn.
    Draws e(7);
    EXPECT_EQ(ChooseWeather(period, kWEATHER_Snow, SimRandom()).weather, SomeWeather(3));
    EXPECT_EQ(Draws::Since(7), 1u);
}

// A lookup costs its draw even when the kind has no weather. Changing that would shift every later
// value taken from the shared generator.
TEST(ChooseWeather, NoWeatherAtAllGivesDefaultAndNull) {
    TimePeriod period;
    Draws d(3);
    const WeatherChoice c = ChooseWeather(period, kWEATHER_Invalid, SimRandom());
    EXPECT_EQ(c.kind, kWEATHER_Default);
    EXPECT_FALSE(c.weather.IsValid());
    EXPECT_EQ(Draws::Since(3), 8u);  // kind draw and seven lookups
}

// As a float, 4294967295 rounds up to 2^32, so a plain division by 2^32 would give exactly 1.0.
TEST(ChooseWeather, TheTopDrawStaysInsideChancesThatSumToOne) {
    // The top draw is clamped below 1.0, so chances summing to 1 always hit a kind.
    EXPECT_LT(RandomGenerator::UnitFloatFromDraw(0xFFFFFFFFu), 1.0f);
}

TEST(Weather, NewWeatherHasZeroBloomDeltasAndReciprocalStorage) {
    Weather w;
    EXPECT_EQ(w.postSettings.bloomRangeDelta, vec2(0.0f, 0.0f));
    EXPECT_EQ(w.postSettings.bloomStrengthDelta, 0.0f);
    // The scale is held at 0.001 before it is inverted, hence 1000.
    w.SetSunScale(0.0f);
    EXPECT_FLOAT_EQ(w.sunScaleInverse, 1000.0f);
    EXPECT_FLOAT_EQ(w.GetSunScale(), 0.001f);
    // Here the reciprocal itself gets a fixed large value in place of a division by zero, and the
    // getter inverts that again.
    w.postSettings.SetPostDepthControl(0.0f);
    EXPECT_EQ(w.postSettings.postDepthControlInverse, 1e9f);
    EXPECT_FLOAT_EQ(w.postSettings.GetPostDepthControl(), 1e-9f);
}

TEST(Weather, ReciprocalAttributesReadFromText) {
    const struct {
        const char* text;
        float stored;  // the reciprocal kept
        float shown;   // what the attribute answers
    } depth[] =
        {
            {"0", 1e9f, 1e-9f},
            {"1e-8", 1e9f, 1e-9f},  // below 2^-23: too small to invert
            {"2", 0.5f, 2.0f},
        },
      sun[] = {
          {"0", 1000.0f, 0.001f},  // held at 0.001
          {"2", 0.5f, 2.0f},
      };
    const AttributeList& list = Weather::GetAttributeList();
    // The holder already points at the caller's weather, so the reader fills that object and does
    // not make a new one.
    auto read = [](const std::string& text, Weather& w) {
        TextInputDataStream in(text.c_str(), text.size());
        void* holder = &w;
        return Weather::StaticRsDescriptor().reader(&holder, in) && !in.HasError();
    };
    for (const auto& c : depth) {
        SCOPED_TRACE(c.text);
        Weather w;
        ASSERT_TRUE(read(std::string("Weather { PostDepthControl = ") + c.text + "; }", w));
        EXPECT_FLOAT_EQ(w.postSettings.postDepthControlInverse, c.stored);
        // The attribute inverts the stored field again: 0.5 is kept and 2 is answered.
        EXPECT_FLOAT_EQ(*list.FindByName(Name::Intern("PostDepthControl"))->GetAny(&w).Get<float>(), c.shown);
    }
    for (const auto& c : sun) {
        SCOPED_TRACE(c.text);
        Weather w;
        ASSERT_TRUE(read(std::string("Weather { SunScale = ") + c.text + "; }", w));
        EXPECT_FLOAT_EQ(w.sunScaleInverse, c.stored);
        EXPECT_FLOAT_EQ(*list.FindByName(Name::Intern("SunScale"))->GetAny(&w).Get<float>(), c.shown);
    }
    // Numbers that are not finite are refused at the top level as inside the
    // records: the fields keep their values.
    {
        test::TraceCapture trace(true);
        Weather w;
        // The read as a whole succeeds: a refused value is logged and skipped, and the stream gets
        // no error. FogRange is refused as a pair, so its finite 1 is not taken either.
        ASSERT_TRUE(
            read("Weather { Exposure = nan; FogRange = <inf, 1>; PostDepthControl = inf; "
                 "PostSettings = PostSettings { WhitePoint = -inf; }; }",
                 w));
        EXPECT_EQ(w.postSettings.exposure, 1.0f);
        EXPECT_EQ(w.fogSettings.fogRange.max, 1000.0f);
        EXPECT_EQ(w.postSettings.postDepthControlInverse, 1.0f);
        EXPECT_EQ(w.postSettings.whitePoint, 1.0f);
        // One error for each of the four refused attributes.
        EXPECT_EQ(trace.ErrorCount(), 4);
    }
    // A stored reciprocal of 0 (a blend that received nothing) reads as 1e9.
    PostSettings zeroed;
    zeroed.postDepthControlInverse = 0.0f;
    EXPECT_EQ(zeroed.GetPostDepthControl(), 1e9f);
}

TEST(Weather, TextCallbacksKeepNoWeatherAsNull) {
    Rs_Descriptor& d = Weather::StaticRsDescriptor();
    TextOutputDataStream out;
    ASSERT_TRUE(d.writer(nullptr, out));
    EXPECT_EQ(std::string(out.Text().CStr()), "@");
    // The holder is passed by reference because the reader may put a new object into it.
    auto read = [&](const char* text, void*& holder) {
        TextInputDataStream in(text, std::strlen(text));
        return d.reader(&holder, in) && !in.HasError();
    };
    // The null value with nothing held stays nothing.
    void* holder = nullptr;
    ASSERT_TRUE(read("@", holder));
    EXPECT_EQ(holder, nullptr);
    // Nothing held: one is made from the stream.
    ASSERT_TRUE(read("Weather { SunIntensity = 3; }", holder));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(static_cast<Weather*>(holder)->sunIntensity, 3.0f);
    // One held is read into, and the null value leaves it as it was.
    void* same = holder;
    ASSERT_TRUE(read("Weather { SunIntensity = 5; }", holder));
    EXPECT_EQ(holder, same);
    EXPECT_EQ(static_cast<Weather*>(holder)->sunIntensity, 5.0f);
    ASSERT_TRUE(read("@", holder));
    EXPECT_EQ(holder, same);
    TextOutputDataStream written;
    ASSERT_TRUE(d.writer(holder, written));
    // Searching backwards from position 0 tests whether the text starts with the type name.
    EXPECT_EQ(std::string(written.Text().CStr()).rfind("Weather", 0), 0u) << written.Text().CStr();
    // The reader made this object and left it with the test, so it is given back to the manager of
    // its descriptor.
    d.manager->DestroyObject(d, holder);
}

TEST(Weather, TopLevelFogColorIsSavedInsideTheFogRecord) {
    // The short form at the top level fills the same field as the record does, and writing uses
    // the record alone.
    const std::string text = "Weather { FogColor = <0.5, 0.25, 0.125>; }";
    TextInputDataStream in(text.c_str(), text.size());
    Weather w;
    void* holder = &w;
    ASSERT_TRUE(Weather::StaticRsDescriptor().reader(&holder, in));
    ASSERT_FALSE(in.HasError()) << in.FirstError().CStr();
    EXPECT_EQ(w.fogSettings.fogColor, vec3(0.5f, 0.25f, 0.125f));
    TextOutputDataStream out;
    ASSERT_TRUE(Weather::StaticRsDescriptor().writer(&w, out));
    const std::string written = out.Text().CStr();
    const size_t fog = written.find("FogSettings");
    ASSERT_NE(fog, std::string::npos) << written;
    // "FogColor" appears once, inside the record.
    const size_t first = written.find("FogColor");
    EXPECT_GT(first, fog) << written;
    EXPECT_EQ(written.find("FogColor", first + 1), std::string::npos) << written;
}

// The error receives the stream's first error text, whatever the result. After a failure the
// climate keeps what was read up to then, which the nan case below looks at.
bool ReadClimate(const std::string& text, Climate& climate, std::string* error = nullptr) {
    TextInputDataStream stream(text.c_str(), text.size());
    void* holder = &climate;
    const bool ok = Climate::StaticRsDescriptor().reader(&holder, stream) && !stream.HasError();
    if (error != nullptr)
        *error = stream.FirstError().CStr();
    return ok;
}

TEST(Climate, ArrayFormsAndTheirErrors) {
    // The keyed form finds its slots by the names of the weather kinds, so these are registered
    // before any text is read.
    RegisterTypesOfWeatherNames();
    Climate keyed;
    ASSERT_TRUE(
        ReadClimate("Climate { TimesOfDay = [ TimePeriod { WeatherChances = { kWEATHER_Rain = 0.25; "
                    "kWEATHER_Vortex = 0.5; }; StartTime = \"6:0:0\"; EndTime = \"18\"; } ]; }",
                    keyed));
    ASSERT_EQ(keyed.timesOfDay.Count(), 1u);
    EXPECT_EQ(keyed.timesOfDay[0].weatherChances[kWEATHER_Rain], 0.25f);
    EXPECT_EQ(keyed.timesOfDay[0].weatherChances[kWEATHER_Vortex], 0.5f);
    // Slots the text does not name stay at 0.
    EXPECT_EQ(keyed.timesOfDay[0].weatherChances[kWEATHER_Default], 0.0f);
    EXPECT_EQ(keyed.timesOfDay[0].endTime.hours, 18u);

    Climate list;
    ASSERT_TRUE(
        ReadClimate("Climate { TimesOfDay = [ TimePeriod { WeatherChances = [1, 2, 3, 4, 5, 6, 7, 8, 9]; "
                    "} ]; }",
                    list));
    // Nine values meet seven slots: 1 to 6 fill slots 0 to 5, then 7, 8 and 9 are written one
    // after another into slot 6.
    EXPECT_EQ(list.timesOfDay[0].weatherChances[5], 6.0f);
    EXPECT_EQ(list.timesOfDay[0].weatherChances[6], 9.0f);  // the last value wins

    std::string error;
    Climate bad;
    // The name itself is known, but its value -1 cannot index the slots, so the read fails.
    EXPECT_FALSE(
        ReadClimate("Climate { TimesOfDay = [ TimePeriod { WeatherChances = { kWEATHER_Invalid = 1; }; "
                    "} ]; }",
                    bad, &error));
    EXPECT_NE(error.find("invalid enum value (kWEATHER_Invalid = -1, limit 7)"), std::string::npos) << error;
    Climate nan;
    // Inside this array a nan fails the whole read, unlike in a weather's own attributes, where it
    // is logged and skipped. The slot keeps its 0 in both senses: not set and not nan.
    EXPECT_FALSE(ReadClimate("Climate { TimesOfDay = [ TimePeriod { WeatherChances = [nan]; } ]; }", nan));
    EXPECT_EQ(nan.timesOfDay[0].weatherChances[0], 0.0f);
    Climate noBracket;
    EXPECT_FALSE(ReadClimate("Climate { TimesOfDay = [ TimePeriod { WeatherChances = 1; } ]; }", noBracket, &error));
    EXPECT_NE(error.find("expected token '[', got something else"), std::string::npos) << error;
}

}  // namespace
}  // namespace Yx
