/*
 * Converts single texels between their packed bytes and four floats. DecodeTexel and EncodeTexel
 * each switch on the format and mirror each other's layout; the small helpers above them scale
 * normalised fields and move words to and from memory. Encoding loses precision in the normalised
 * formats and drops channels the format has no room for, which decoding then fills with constants.
 * No state is kept between calls, and no gamma conversion is applied. ColourFromArgb and ToRgba8
 * reuse the same 8-bit scaling for colour words and byte output.
 */
#include "platform/gfx/gfx_texel.h"

#include <cmath>
#include <cstring>

#include "core/half_float.h"
#include "platform/gfx/gfx_format.h"

namespace Yx::gfx {
namespace {

// Unsigned normalised fields.
float Unorm(uint32_t value, uint32_t bits) { return static_cast<float>(value) / static_cast<float>((1u << bits) - 1); }

// Scales by the field's largest value and rounds, with halves going up: 0.5 in 8 bits is 127.5 and
// becomes 128. Clamping comes first, so the result fits in the field and callers can shift and
// combine it without masking.
uint32_t ToUnorm(float value, uint32_t bits) {
    const float max = static_cast<float>((1u << bits) - 1);
    const float clamped = !(value > 0.0f) ? 0.0f : (value > 1.0f ? 1.0f : value);  // NaN gives 0
    return static_cast<uint32_t>(std::lround(clamped * max));
}

// Signed normalised fields of 8 or 16 bits: -max and -max - 1 both read -1.
float Snorm(int32_t value, uint32_t bits) {
    // The divisor is the largest positive value, 127 for 8 bits, so +127 reads exactly 1 while
    // -128 would read about -1.008 without the clamp below.
    const float max = static_cast<float>((1 << (bits - 1)) - 1);
    const float f = static_cast<float>(value) / max;
    return f < -1.0f ? -1.0f : f;
}

// Returns the field in two's complement in the low bits. The lowest code is not produced: -1 in 8
// bits becomes -127, not -128.
uint32_t ToSnorm(float value, uint32_t bits) {
    const float max = static_cast<float>((1 << (bits - 1)) - 1);
    // NaN needs its own test: both comparisons are false for it, so it would otherwise reach
    // lround, which has no defined result for NaN.
    const float clamped = std::isnan(value) ? 0.0f : (value < -1.0f ? -1.0f : (value > 1.0f ? 1.0f : value));
    const auto field = static_cast<int32_t>(std::lround(clamped * max));
    // Masking removes the sign extension: -127 is 0xFFFFFF81 as a 32-bit word and leaves 0x81.
    return static_cast<uint32_t>(field) & ((1u << bits) - 1);
}

// Copying the bytes lets p have any alignment and avoids reading them through a pointer of another
// type. The value is taken in the machine's own byte order.
template <typename T>
T Load(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

template <typename T>
void Store(uint8_t* p, T value) {
    std::memcpy(p, &value, sizeof value);
}

// The index counts 16-bit halves, not bytes: index 3 reads bytes 6 and 7.
float Half(const uint8_t* p, int index) { return HalfToFloat(Load<uint16_t>(p + 2 * index)); }
void StoreHalf(uint8_t* p, int index, float value) { Store<uint16_t>(p + 2 * index, FloatToHalf(value)); }

}  // namespace

// The test to make before using the two functions below, which report no failure for a format they
// have no case for.
bool HasTexelCodec(Format format) { return IsColourFormat(format) && !IsCompressedFormat(format); }

// Reads exactly one texel's bytes from t, from 1 for kA8 and kL8 up to 16 for kA32B32G32R32F, so
// the caller must guarantee that many.
Colour4 DecodeTexel(Format format, const uint8_t* t) {
    switch (format) {
        case Format::kA8R8G8B8:
        case Format::kX8R8G8B8: {
            const uint32_t w = Load<uint32_t>(t);
            // The top byte of an X format is ignored, whatever it holds, and alpha reads as
            // opaque.
            const float a = format == Format::kX8R8G8B8 ? 1.0f : Unorm(w >> 24, 8);
            return {Unorm((w >> 16) & 0xFF, 8), Unorm((w >> 8) & 0xFF, 8), Unorm(w & 0xFF, 8), a};
        }
        case Format::kA4R4G4B4: {
            const uint32_t w = Load<uint16_t>(t);
            return {Unorm((w >> 8) & 0xF, 4), Unorm((w >> 4) & 0xF, 4), Unorm(w & 0xF, 4), Unorm(w >> 12, 4)};
        }
        case Format::kA1R5G5B5:
        case Format::kX1R5G5B5: {
            const uint32_t w = Load<uint16_t>(t);
            // One alpha bit is already 0 or 1, so it needs no scaling.
            const float a = format == Format::kX1R5G5B5 ? 1.0f : static_cast<float>(w >> 15);
            return {Unorm((w >> 10) & 0x1F, 5), Unorm((w >> 5) & 0x1F, 5), Unorm(w & 0x1F, 5), a};
        }
        case Format::kR5G6B5: {
            const uint32_t w = Load<uint16_t>(t);
            // Green has six bits and so its own divisor: 0xFFFF gives 63/63 for green and 31/31
            // for red and blue.
            return {Unorm(w >> 11, 5), Unorm((w >> 5) & 0x3F, 6), Unorm(w & 0x1F, 5), 1.0f};
        }
        case Format::kA16B16G16R16:
            // Red comes first in memory here, whereas the packed 8-bit formats keep it above green
            // and blue in the word.
            return {Unorm(Load<uint16_t>(t), 16), Unorm(Load<uint16_t>(t + 2), 16), Unorm(Load<uint16_t>(t + 4), 16),
                    Unorm(Load<uint16_t>(t + 6), 16)};
        case Format::kA8:
            return {0.0f, 0.0f, 0.0f, Unorm(t[0], 8)};
        case Format::kL8: {
            const float l = Unorm(t[0], 8);
            return {l, l, l, 1.0f};
        }
        case Format::kL16: {
            const float l = Unorm(Load<uint16_t>(t), 16);
            return {l, l, l, 1.0f};
        }
        case Format::kQ8W8V8U8:
            return {Snorm(static_cast<int8_t>(t[0]), 8), Snorm(static_cast<int8_t>(t[1]), 8),
                    Snorm(static_cast<int8_t>(t[2]), 8), Snorm(static_cast<int8_t>(t[3]), 8)};
        case Format::kX8L8V8U8:
            // The first two bytes are signed, but the third is unsigned; the fourth is ignored.
            return {Snorm(static_cast<int8_t>(t[0]), 8), Snorm(static_cast<int8_t>(t[1]), 8), Unorm(t[2], 8), 1.0f};
        case Format::kV16U16:
            return {Snorm(Load<int16_t>(t), 16), Snorm(Load<int16_t>(t + 2), 16), 1.0f, 1.0f};
        case Format::kR16F:
            return {Half(t, 0), 1.0f, 1.0f, 1.0f};
        case Format::kG16R16F:
            return {Half(t, 0), Half(t, 1), 1.0f, 1.0f};
        case Format::kA16B16G16R16F:
            return {Half(t, 0), Half(t, 1), Half(t, 2), Half(t, 3)};
        case Format::kR32F:
            return {Load<float>(t), 1.0f, 1.0f, 1.0f};
        case Format::kA32B32G32R32F:
            return {Load<float>(t), Load<float>(t + 4), Load<float>(t + 8), Load<float>(t + 12)};
        case Format::kA2R10G10B10: {
            const uint32_t w = Load<uint32_t>(t);
            return {Unorm((w >> 20) & 0x3FF, 10), Unorm((w >> 10) & 0x3FF, 10), Unorm(w & 0x3FF, 10),
                    Unorm(w >> 30, 2)};
        }
        default:
            // All four channels are 0 here, alpha included, unlike the opaque alpha of formats
            // that merely lack one.
            return {};
    }
}

void EncodeTexel(Format format, const Colour4& c, uint8_t* t) {
    switch (format) {
        case Format::kA8R8G8B8:
        case Format::kX8R8G8B8: {
            // The unused byte is filled with ones, so the same word read as kA8R8G8B8 is opaque.
            const uint32_t a = format == Format::kX8R8G8B8 ? 0xFF : ToUnorm(c.a, 8);
            // Opaque red packs to 0xFFFF0000.
            Store<uint32_t>(t, a << 24 | ToUnorm(c.r, 8) << 16 | ToUnorm(c.g, 8) << 8 | ToUnorm(c.b, 8));
            break;
        }
        case Format::kA4R4G4B4:
            Store<uint16_t>(t, static_cast<uint16_t>(ToUnorm(c.a, 4) << 12 | ToUnorm(c.r, 4) << 8 |
                                                     ToUnorm(c.g, 4) << 4 | ToUnorm(c.b, 4)));
            break;
        case Format::kA1R5G5B5:
        case Format::kX1R5G5B5: {
            // With a single bit, rounding makes a threshold: alpha of 0.5 or more sets it.
            const uint32_t a = format == Format::kX1R5G5B5 ? 1 : ToUnorm(c.a, 1);
            Store<uint16_t>(
                t, static_cast<uint16_t>(a << 15 | ToUnorm(c.r, 5) << 10 | ToUnorm(c.g, 5) << 5 | ToUnorm(c.b, 5)));
            break;
        }
        case Format::kR5G6B5:
            Store<uint16_t>(t, static_cast<uint16_t>(ToUnorm(c.r, 5) << 11 | ToUnorm(c.g, 6) << 5 | ToUnorm(c.b, 5)));
            break;
        case Format::kA16B16G16R16:
            Store<uint16_t>(t, static_cast<uint16_t>(ToUnorm(c.r, 16)));
            Store<uint16_t>(t + 2, static_cast<uint16_t>(ToUnorm(c.g, 16)));
            Store<uint16_t>(t + 4, static_cast<uint16_t>(ToUnorm(c.b, 16)));
            Store<uint16_t>(t + 6, static_cast<uint16_t>(ToUnorm(c.a, 16)));
            break;
        case Format::kA8:
            t[0] = static_cast<uint8_t>(ToUnorm(c.a, 8));
            break;
        case Format::kL8:
            // Luminance is taken from red alone, with no weighting of green and blue. Greys
            // survive a round trip; other colours do not.
            t[0] = static_cast<uint8_t>(ToUnorm(c.r, 8));
            break;
        case Format::kL16:
            Store<uint16_t>(t, static_cast<uint16_t>(ToUnorm(c.r, 16)));
            break;
        case Format::kQ8W8V8U8:
            t[0] = static_cast<uint8_t>(ToSnorm(c.r, 8));
            t[1] = static_cast<uint8_t>(ToSnorm(c.g, 8));
            t[2] = static_cast<uint8_t>(ToSnorm(c.b, 8));
            t[3] = static_cast<uint8_t>(ToSnorm(c.a, 8));
            break;
        case Format::kX8L8V8U8:
            t[0] = static_cast<uint8_t>(ToSnorm(c.r, 8));
            t[1] = static_cast<uint8_t>(ToSnorm(c.g, 8));
            t[2] = static_cast<uint8_t>(ToUnorm(c.b, 8));
            t[3] = 0xFF;
            break;
        case Format::kV16U16:
            // Blue and alpha are not stored, and DecodeTexel gives 1 for both.
            Store<uint16_t>(t, static_cast<uint16_t>(ToSnorm(c.r, 16)));
            Store<uint16_t>(t + 2, static_cast<uint16_t>(ToSnorm(c.g, 16)));
            break;
        case Format::kR16F:
            StoreHalf(t, 0, c.r);
            break;
        case Format::kG16R16F:
            StoreHalf(t, 0, c.r);
            StoreHalf(t, 1, c.g);
            break;
        case Format::kA16B16G16R16F:
            StoreHalf(t, 0, c.r);
            StoreHalf(t, 1, c.g);
            StoreHalf(t, 2, c.b);
            StoreHalf(t, 3, c.a);
            break;
        case Format::kR32F:
            // Stored as it is, without clamping or rounding, so values outside [0, 1] are kept.
            Store<float>(t, c.r);
            break;
        case Format::kA32B32G32R32F:
            Store<float>(t, c.r);
            Store<float>(t + 4, c.g);
            Store<float>(t + 8, c.b);
            Store<float>(t + 12, c.a);
            break;
        case Format::kA2R10G10B10:
            Store<uint32_t>(t,
                            ToUnorm(c.a, 2) << 30 | ToUnorm(c.r, 10) << 20 | ToUnorm(c.g, 10) << 10 | ToUnorm(c.b, 10));
            break;
        default:
            // The texel's bytes are left as they were.
            break;
    }
}

Colour4 ColourFromArgb(uint32_t argb) {
    // For example, 0x80FF0000 gives red 1, green and blue 0, and alpha 128/255, about 0.502.
    return {Unorm((argb >> 16) & 0xFF, 8), Unorm((argb >> 8) & 0xFF, 8), Unorm(argb & 0xFF, 8), Unorm(argb >> 24, 8)};
}

// Undoes ColourFromArgb exactly, since each byte divided by 255 rounds back to itself, but returns
// separate bytes instead of a packed word.
Rgba8 ToRgba8(const Colour4& c) {
    return {static_cast<uint8_t>(ToUnorm(c.r, 8)), static_cast<uint8_t>(ToUnorm(c.g, 8)),
            static_cast<uint8_t>(ToUnorm(c.b, 8)), static_cast<uint8_t>(ToUnorm(c.a, 8))};
}

}  // namespace Yx::gfx
