// IEEE 754 half-precision conversions and byte order.
#pragma once

#include <cstdint>

namespace Yx {

// Rounds to nearest even; overflow gives infinity, tiny values denormals or
// zero; NaN stays NaN (quiet).
uint16_t FloatToHalf(float value);
// Exact.
float HalfToFloat(uint16_t half);

// Reverses the eight bytes of value in place.
inline void SwapBytes64(uint64_t& value) { value = __builtin_bswap64(value); }

}  // namespace Yx
