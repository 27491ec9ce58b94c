#include "core/half_float.h"

#include <bit>

namespace Yx {

uint16_t FloatToHalf(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
    const uint32_t exponent = (bits >> 23) & 0xFFu;
    uint32_t mantissa = bits & 0x7FFFFFu;

    if (exponent == 0xFF) {  // infinity or NaN (kept quiet and non-zero)
        return sign | 0x7C00u | (mantissa ? 0x200u | (mantissa >> 13) : 0u);
    }
    const int e = static_cast<int>(exponent) - 127 + 15;
    if (e >= 31)
        return sign | 0x7C00u;  // overflow
    if (e <= 0) {
        if (e < -10)
            return sign;  // below half the smallest denormal
        // Denormal: shift the mantissa with its implicit bit into place.
        mantissa |= 0x800000u;
        const int shift = 14 - e;
        const uint32_t halfMantissa = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1);
        const uint32_t halfway = 1u << (shift - 1);
        const uint32_t roundUp = rest > halfway || (rest == halfway && (halfMantissa & 1));
        return sign | static_cast<uint16_t>(halfMantissa + roundUp);
    }
    const uint32_t halfBits = (static_cast<uint32_t>(e) << 10) | (mantissa >> 13);
    const uint32_t rest = mantissa & 0x1FFFu;
    const uint32_t roundUp = rest > 0x1000u || (rest == 0x1000u && (halfBits & 1));
    // A carry out of the mantissa correctly bumps the exponent, up to infinity.
    return sign | static_cast<uint16_t>(halfBits + roundUp);
}

float HalfToFloat(uint16_t half) {
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    uint32_t mantissa = half & 0x3FFu;
    uint32_t bits;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent != 0) {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // Denormal half: normalise it.
        int e = -1;
        do {
            ++e;
            mantissa <<= 1;
        } while ((mantissa & 0x400u) == 0);
        bits = sign | (static_cast<uint32_t>(127 - 15 - e) << 23) | ((mantissa & 0x3FFu) << 13);
    }
    return std::bit_cast<float>(bits);
}

}  // namespace Yx
