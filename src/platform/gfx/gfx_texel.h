// Texels of the uncompressed colour formats to and from four floats, for
// the clears, copies and read-back of a device that keeps its pixels in
// memory. Channels a format lacks read as 0 for colour and 1 for alpha, as a
// sampler sees them (luminance fills red, green and blue; a lone alpha
// leaves them 0; the float and two-channel formats fill the rest with 1).
#pragma once
#include <cstdint>

#include "platform/gfx/gfx_types.h"

namespace Yx::gfx {

struct Colour4 {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

// Red, green, blue and alpha bytes in that order in memory.
struct Rgba8 {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    uint8_t a = 0;
    bool operator==(const Rgba8&) const = default;
};

// True for the colour formats that are not block compressed.
bool HasTexelCodec(Format format);
// texel points at one texel of the format (HasTexelCodec).
Colour4 DecodeTexel(Format format, const uint8_t* texel);
// Clamps to the format's range and rounds to nearest.
void EncodeTexel(Format format, const Colour4& colour, uint8_t* texel);

// A colour word alpha, red, green, blue from the high byte down.
Colour4 ColourFromArgb(uint32_t argb);
// Clamped to [0, 1], rounded to nearest.
Rgba8 ToRgba8(const Colour4& colour);

}  // namespace Yx::gfx
