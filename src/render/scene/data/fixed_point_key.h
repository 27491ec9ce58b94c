// The renderer's comparison keys: distances, depths, screen sizes and
// visual-type thresholds become signed fixed-point integers, the value times
// 16384, truncated toward zero. Every key goes through these helpers, which
// clamp to the target's range before converting (a float outside it would
// make the conversion undefined) and map NaN to the largest key, so data
// with huge or broken thresholds sorts last instead of corrupting a list.
#pragma once
#include <cstdint>
#include <limits>

namespace Yx {

inline constexpr double kFixedPointOne = 16384.0;

// scaled (already times 16384) truncated into an int64, clamped.
constexpr int64_t TruncateToKey64(double scaled) {
    constexpr double kTop = 9223372036854775808.0;  // 2^63, exactly representable
    if (!(scaled == scaled) || scaled >= kTop)
        return std::numeric_limits<int64_t>::max();
    if (scaled <= -kTop)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(scaled);
}

// scaled truncated into an int32, clamped; NaN gives the largest value.
constexpr int32_t TruncateToKey32(double scaled) {
    if (!(scaled == scaled) || scaled >= 2147483648.0)
        return std::numeric_limits<int32_t>::max();
    if (scaled <= -2147483649.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(scaled);
}

// The 64-bit key of a value in world units (or any unit the caller keys by).
constexpr int64_t FixedPointKey(double value) { return TruncateToKey64(value * kFixedPointOne); }

}  // namespace Yx
