/*
 * Adds a signed number of seconds to a clock reading, carrying whole minutes into the hours and
 * dropping whole days.
 */
#include "core/clock_time.h"

#include <cmath>

#include "core/math_util.h"

namespace Yx {

namespace {

int64_t FloorMod(int64_t a, int64_t n) {
    const int64_t r = a % n;
    return r < 0 ? r + n : r;
}

// Rounds towards minus infinity, where / rounds towards zero: FloorDiv(-1, 60) is (-1 - 59) / 60 =
// -1.
int64_t FloorDiv(int64_t a, int64_t n) { return (a - FloorMod(a, n)) / n; }

}  // namespace

ClockTime ClockAddSeconds(uint32_t minute, uint32_t hour, float seconds) {
    ClockTime out;
    if (!std::isfinite(seconds))
        seconds = 0.0f;
    // fmod keeps the sign of seconds, so rest lies strictly between -60 and 60.
    float rest = std::fmod(seconds, 60.0f);
    if (seconds >= 0.0f) {
        const uint32_t wholeMinutes = static_cast<uint32_t>(FloatToInt64Saturating((seconds - rest) / 60.0f));
        const uint32_t totalMinutes = minute + wholeMinutes;
        out.minutes = totalMinutes % 60u;
        out.hours = (hour + totalMinutes / 60u) % 24u;
    } else {
        int64_t wholeMinutes = FloatToInt64Saturating((seconds - rest) / 60.0f);
        // Borrows a minute to make the seconds positive: -30 at 00:00 gives rest 30 and -1 whole
        // minutes, hence minute 59 of hour 23.
        if (rest < 0.0f) {
            rest += 60.0f;
            wholeMinutes -= 1;
            // A tiny negative remainder rounds up to a full minute.
            if (rest >= 60.0f) {
                rest = 0.0f;
                wholeMinutes += 1;
            }
        }
        // Clamp so that the sums below cannot overflow; a day is 1440 minutes.
        wholeMinutes = Max<int64_t>(wholeMinutes, -(int64_t(1) << 40));
        const int64_t totalMinutes = int64_t(minute) + wholeMinutes;
        out.minutes = static_cast<uint32_t>(FloorMod(totalMinutes, 60));
        out.hours = static_cast<uint32_t>(FloorMod(int64_t(hour) + FloorDiv(totalMinutes, 60), 24));
    }
    out.seconds = rest;
    return out;
}

}  // namespace Yx
