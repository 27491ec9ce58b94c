// Climate resources: which weathers can occur at which times of day for one
// place, and how likely each is. TypesOfWeather indexes every per-kind
// array of the climate system; TimeOfDay is the world clock's value.
//
// Ownership: climates belong to the resource system (RsObjectManager).
// Main thread, except that the resource system reads them on its loader.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/clock_time.h"
#include "core/tuple.h"
#include "object/reflection/rtti_object.h"
#include "object/text/text_value.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"
#include "world/climate/weather.h"

namespace Yx {

class RandomGenerator;

enum TypesOfWeather : int32_t {
    kWEATHER_Invalid = -1,
    kWEATHER_Default = 0,
    kWEATHER_Rain = 1,
    kWEATHER_RainStorm = 2,
    kWEATHER_Snow = 3,
    kWEATHER_SnowStorm = 4,
    kWEATHER_IntroVista = 5,
    kWEATHER_Vortex = 6,
};
// The weather kinds 0 to 6; kWEATHER_Invalid has no slot.
inline constexpr uint32_t kWeatherKindCount = 7;

// Registers the value names with the enumeration registry; start-up, and
// again harmlessly.
void RegisterTypesOfWeatherNames();

// The clock's value: always normalised (hours 0-23, minutes 0-59, seconds in
// [0, 60)), through the engine's one clock-advance routine.
struct TimeOfDay : ClockTime {
    TimeOfDay() = default;
    TimeOfDay(const ClockTime& clock) : ClockTime(clock) {}
    // hours:minutes plus seconds, normalised.
    static TimeOfDay Make(uint32_t hours, uint32_t minutes, float seconds) {
        TimeOfDay clock(ClockAddSeconds(minutes, hours, seconds));
        clock.seconds += 0.0f;  // a backward step that lands on a minute leaves -0
        return clock;
    }
    // Seconds of the day, in float as the clock has always summed them.
    float Seconds() const { return float(hours) * 3600.0f + float(minutes) * 60.0f + seconds; }
    friend bool operator==(const TimeOfDay& a, const TimeOfDay& b) {
        return a.hours == b.hours && a.minutes == b.minutes && a.seconds == b.seconds;
    }
};

YX_TEXT_VALUE_DECLARE(TimeOfDay)

using WeatherRef = RsRef<Weather>;
using WeatherVariation = Tuple<WeatherRef, float>;

class TimePeriod : public RTTIObject {
    YX_RTTI_DECLARE(TimePeriod)
public:
    static const AttributeList& GetAttributeList();

    // Whether the period covers t (seconds of the day); a period whose end
    // is not after its start wraps midnight, so equal ends cover the day.
    bool Covers(float t) const;

    WeatherRef possibleWeather[kWeatherKindCount];
    Array<WeatherVariation> possibleWeatherVariations[kWeatherKindCount];
    float weatherChances[kWeatherKindCount] = {};
    TimeOfDay startTime;
    TimeOfDay endTime;
};

class Climate : public RTTIObject {
    YX_RTTI_DECLARE(Climate)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // Searched in order; the next period of the last is the first.
    Array<TimePeriod> timesOfDay;
};

using ClimateRef = RsRef<Climate>;

struct WeatherChoice {
    int32_t kind = kWEATHER_Default;
    WeatherRef weather;
};

// Chooses a kind and a weather for period, preferring forced (-1: none).
// Draws from random in a fixed order (one draw for the kind unless the
// forced kind gives a weather, one per kind looked up), so peers sharing
// the generator choose alike. Writes the "Climate picked random weather"
// and "Random weather selection finished" trace lines.
WeatherChoice ChooseWeather(const TimePeriod& period, int32_t forced, RandomGenerator& random);

}  // namespace Yx
