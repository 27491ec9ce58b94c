// Time of day as hours, minutes and seconds.
#pragma once

#include <cstdint>

namespace Yx {

struct ClockTime {
    uint32_t hours = 0;    // [0, 24)
    uint32_t minutes = 0;  // [0, 60)
    float seconds = 0.0f;  // [0, 60)
};

// The clock at minute:hour plus the given seconds: seconds = fmod(x, 60); the
// whole minutes of x are added to the minutes, which are reduced modulo 60
// with the carry added to the hours, which are reduced modulo 24. Unsigned
// 32-bit arithmetic throughout; cannot fail.
//
// Negative seconds count backwards (borrowing from minutes and hours); done
// in plain unsigned arithmetic they would wrap into a nonsense clock.
// Seconds that are not finite count as 0.
ClockTime ClockAddSeconds(uint32_t minute, uint32_t hour, float seconds);

}  // namespace Yx
