// A colour of four floats, nominally in [0, 1].
#pragma once

#include <cstdint>

namespace Yx {

struct Color {
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;

    constexpr Color() = default;
    constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
    constexpr bool operator==(const Color&) const = default;

    // 32-bit pixel alpha << 24 | red << 16 | green << 8 | blue, each channel
    // scaled by 255 and rounded to nearest. Channels are clamped to [0, 1]
    // first so that an out-of-range one cannot spill into its neighbours.
    uint32_t ToArgb() const;
    static Color FromArgb(uint32_t argb);
};

// The renderer's colour packing: four floats in [0, 1] to alpha << 24 | red
// << 16 | green << 8 | blue, rounded to nearest (halves up). Out-of-range
// components are clamped, so one never carries into the next byte.
inline uint32_t PackColorARGB(float r, float g, float b, float a) { return Color(r, g, b, a).ToArgb(); }

}  // namespace Yx
