/*
 * Packs float colours into 32-bit pixels and unpacks them again, a byte per channel.
 */
#include "core/color.h"

#include "core/math_util.h"

namespace Yx {

namespace {

uint32_t ToByte(float channel) {
    // NaN compares false and so ends up 0.
    const float c = channel > 0.0f ? Min(channel, 1.0f) : 0.0f;
    // The added half turns truncation into rounding: 0.5 gives 127.5 + 0.5 = 128.
    return static_cast<uint32_t>(c * 255.0f + 0.5f);
}

float FromByte(uint32_t byte) { return static_cast<float>(byte & 0xFF) / 255.0f; }

}  // namespace

uint32_t Color::ToArgb() const { return ToByte(a) << 24 | ToByte(r) << 16 | ToByte(g) << 8 | ToByte(b); }

Color Color::FromArgb(uint32_t argb) {
    return {FromByte(argb >> 16), FromByte(argb >> 8), FromByte(argb), FromByte(argb >> 24)};
}

}  // namespace Yx
