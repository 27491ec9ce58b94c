/*
 * Reads climates and clock times from text and picks the weather for a time period. Loaded
 * climates pass through CheckChances first, so the sums in the choosing code work on finite
 * numbers. ChooseWeather settles the kind and LookUpKind then settles the weather within that
 * kind, both by walking running sums of chances against one random number. The number and order of
 * draws are part of the contract, because peers that share the generator must stay in step.
 */
#include "world/climate/climate.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/random_generator.h"
#include "core/string.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/rtti_define.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "resources/rs_manager.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Chances that are not finite would make the choice depend on how NaN
// compares; they are errors and count as 0.
void CheckChances(Climate& climate, TextInputDataStream& stream) {
    for (TimePeriod& period : climate.timesOfDay) {
        for (float& chance : period.weatherChances) {
            if (!std::isfinite(chance)) {
                stream.ReportError("WeatherChances: a chance that is not a finite number counts as 0");
                chance = 0.0f;
            }
        }
        for (Array<WeatherVariation>& variations : period.possibleWeatherVariations) {
            for (WeatherVariation& v : variations) {
                if (!std::isfinite(v.Get<1>())) {
                    stream.ReportError("PossibleWeatherVariations: a chance that is not a finite number counts as 0");
                    v.Get<1>() = 0.0f;
                }
            }
        }
    }
}

// One lookup of a kind: one draw, also when the kind has no variations.
WeatherRef LookUpKind(const TimePeriod& period, int32_t kind, RandomGenerator& random) {
    // The draw is made before the variations are looked at, so the generator advances by one
    // whatever the kind contains. With variations of 0.3 and 0.5, r = 0.6 falls in [0.3, 0.8) and
    // takes the second; r = 0.9 hits neither and gives the kind's plain weather.
    const float r = random.UnitFloat();
    float sum = 0.0f;
    for (const WeatherVariation& v : period.possibleWeatherVariations[kind]) {
        const float chance = v.Get<1>();
        if (sum <= r && r < sum + chance)
            return v.Get<0>();
        sum += chance;
    }
    return period.possibleWeather[kind];
}

// Parses an unsigned 32-bit number with automatic base; false when the text
// is not all digits of that base or the value does not fit.
bool ParseClockPart(const String& text, uint32_t& out) {
    // An empty part counts as 0, which lets the clock reader accept shortened times such as "6" or
    // "6::15".
    if (text.IsEmpty()) {
        out = 0;
        return true;
    }
    // strtoull accepts a sign and wraps a negative number round to a large one, so signs are
    // refused beforehand.
    if (text.CStr()[0] == '-' || text.CStr()[0] == '+')
        return false;
    // strtoull sets errno on overflow but does not clear it on success, so an old error would
    // otherwise be taken for a new one.
    errno = 0;
    char* end = nullptr;
    // Base 0 goes by the prefix: "0x10" is 16 and "010" is 8, while "08" is refused because 8 is
    // no octal digit. The writer puts out plain decimals without leading zeros, so its own text
    // reads back.
    const unsigned long long value = std::strtoull(text.CStr(), &end, 0);
    if (errno != 0 || end == text.CStr() || *end != '\0' || value > 0xFFFFFFFFull)
        return false;
    out = uint32_t(value);
    return true;
}

}  // namespace

void RegisterTypesOfWeatherNames() {
    // A kind added to TypesOfWeather needs its own line here, as well as a larger
    // kWeatherKindCount, to be known by name.
    YX_REGISTER_ENUM(kWEATHER_Default);
    YX_REGISTER_ENUM(kWEATHER_Rain);
    YX_REGISTER_ENUM(kWEATHER_RainStorm);
    YX_REGISTER_ENUM(kWEATHER_Snow);
    YX_REGISTER_ENUM(kWEATHER_SnowStorm);
    YX_REGISTER_ENUM(kWEATHER_IntroVista);
    YX_REGISTER_ENUM(kWEATHER_Vortex);
    YX_REGISTER_ENUM(kWEATHER_Invalid);
}

bool TextValue<TimeOfDay>::Write(TextOutputDataStream& stream, const TimeOfDay& value) {
    char text[64];
    // Seconds are written with six decimals, so half past six and 15.5 seconds becomes
    // "6:30:15.500000".
    std::snprintf(text, sizeof(text), "%u:%u:%f", value.hours, value.minutes, double(value.seconds));
    stream.WriteString(text);
    return true;
}

bool TextValue<TimeOfDay>::Read(TextInputDataStream& stream, TimeOfDay& value) {
    String token;
    if (!stream.ReadString(token))
        return false;
    // Up to three parts split at ':'; missing parts are 0, further ones ignored.
    String parts[3];
    // The text "6:30" leaves p null after the second part, so the third stays empty and the
    // seconds become 0.
    const char* p = token.CStr();
    for (uint32_t i = 0; i < 3 && p != nullptr; ++i) {
        const char* colon = std::strchr(p, ':');
        parts[i].Assign(p, colon != nullptr ? int(colon - p) : int(std::strlen(p)));
        p = colon != nullptr ? colon + 1 : nullptr;
    }
    uint32_t hours = 0;
    uint32_t minutes = 0;
    if (!ParseClockPart(parts[0], hours) || !ParseClockPart(parts[1], minutes)) {
        stream.ReportError("time of day '%s': hours and minutes must be unsigned 32-bit numbers", token.CStr());
        return false;
    }
    float seconds = 0.0f;
    if (!parts[2].IsEmpty()) {
        char* end = nullptr;
        seconds = std::strtof(parts[2].CStr(), &end);
        if (end == parts[2].CStr() || *end != '\0' || !std::isfinite(seconds)) {
            stream.ReportError("time of day '%s': seconds must be a finite number", token.CStr());
            return false;
        }
    }
    // Make carries what is too large, so "1:59:90" becomes 2:00:30. The caller's value is written
    // only here, and a failed read leaves it as it was.
    value = TimeOfDay::Make(hours, minutes, seconds);
    return true;
}

YX_RTTI_DEFINE(TimePeriod, RTTIObject)
YX_RTTI_DEFINE(Climate, RTTIObject)

bool TimePeriod::Covers(float t) const {
    // Both ends belong to the period. One from 22:00 to 04:00 has e = 14400 below s = 79200, so
    // 23:00 (82800) is covered and noon (43200) is not. Where two periods share an end, both cover
    // that moment and UpdateLayer takes the first in the list.
    const float s = startTime.Seconds();
    const float e = endTime.Seconds();
    if (e <= s)
        return t <= e || t >= s;
    return s <= t && t <= e;
}

const AttributeList& TimePeriod::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<TimePeriod, RTTIObject>([](AttributeDeclarer<TimePeriod>& d) {
        d.FixedArray("PossibleWeather", &TimePeriod::possibleWeather, &typeid(TypesOfWeather));
        d.FixedArray("PossibleWeatherVariations", &TimePeriod::possibleWeatherVariations, &typeid(TypesOfWeather));
        d.FixedArray("WeatherChances", &TimePeriod::weatherChances, &typeid(TypesOfWeather));
        d.Member("StartTime", &TimePeriod::startTime);
        d.Member("EndTime", &TimePeriod::endTime);
    });
}

const AttributeList& Climate::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<Climate, RTTIObject>(
        [](AttributeDeclarer<Climate>& d) { d.Member("TimesOfDay", &Climate::timesOfDay); });
}

Rs_Descriptor& Climate::StaticRsDescriptor() {
    // The statics are built on the first call, the manager before the descriptor that holds its
    // address. Registering through a static as well makes it happen once, however often this is
    // called.
    static RsObjectManager<Climate> manager(kMEMTAG_Level);
    static Rs_Descriptor descriptor{"Climate",
                                    "Climt",
                                    "Describes the atmospherics and weather across different times of day",
                                    12,
                                    kRsCategoryGameData,
                                    0,
                                    0,
                                    kRsKindTextRecord,
                                    &manager};
    static Rs_Descriptor& registered = RsTextRecord<Climate, RsTextForm::Object, &CheckChances>::Register(descriptor);
    return registered;
}

// This initialiser runs the registration during start-up instead of at the first use of a climate.
[[maybe_unused]] static const Rs_Descriptor& s_climateDescriptor = Climate::StaticRsDescriptor();

WeatherChoice ChooseWeather(const TimePeriod& period, int32_t forced, RandomGenerator& random) {
    // Forcing a kind the period has no weather for chooses as if unforced.
    if (forced >= 0 && forced < int32_t(kWeatherKindCount)) {
        // A forced kind that has a weather costs one draw in all. If it has none, that draw is
        // already spent and the free choice below goes on from there.
        const WeatherRef weather = LookUpKind(period, forced, random);
        if (weather.IsValid())
            return {forced, weather};
    }
    WriteGameSyncTraceLine("Climate picked random weather");
    // r lies in [0, 1): chances summing to 1 always hit a kind; smaller sums
    // leave the rest to the fallback below, alike on every peer.
    const float r = random.UnitFloat();
    float sum = 0.0f;
    for (int32_t kind = 0; kind < int32_t(kWeatherKindCount); ++kind) {
        // Each kind owns a stretch of [0, 1) as long as its chance. With 0.5 for kind 0 and 0.3
        // for kind 1, r = 0.6 picks kind 1, and r = 0.9 lies past both and goes to the fallback.
        const float chance = period.weatherChances[kind];
        if (sum <= r && r < sum + chance) {
            const WeatherRef weather = LookUpKind(period, kind, random);
            if (weather.IsValid())
                return {kind, weather};
            break;  // no later kind can be hit
        }
        sum += chance;
    }
    // The fallback takes the lowest kind that yields a weather. Every look-up draws once even if
    // it finds nothing, so the number of draws depends only on the period's data and the numbers
    // drawn.
    for (int32_t kind = 0; kind < int32_t(kWeatherKindCount); ++kind) {
        const WeatherRef weather = LookUpKind(period, kind, random);
        if (weather.IsValid())
            return {kind, weather};
    }
    WriteGameSyncTraceLine("Random weather selection finished");
    // A period without any weather returns an invalid reference. UpdateLayer stores it, and
    // BlendLayers then passes that layer's share down.
    return {kWEATHER_Default, WeatherRef()};
}

}  // namespace Yx
