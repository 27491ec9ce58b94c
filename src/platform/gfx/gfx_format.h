// What each format is (texel or block size, colour, depth, index), level
// sizes, and the shape check every texture creation runs: sides, levels and
// byte sizes computed in 64-bit arithmetic against the layer's limits.
#pragma once
#include <cstdint>

#include "platform/gfx/gfx_types.h"

namespace Yx::gfx {

inline constexpr uint8_t kFormatColour = 0x1;       // a texture format that holds colour or data
inline constexpr uint8_t kFormatDepth = 0x2;        // a depth format
inline constexpr uint8_t kFormatStencil = 0x4;      // a depth format with stencil bits
inline constexpr uint8_t kFormatIndex = 0x8;        // an index format
inline constexpr uint8_t kFormatCompressed = 0x10;  // stored in 4 x 4 blocks

struct FormatInfo {
    const char* name;  // "A8R8G8B8"
    uint8_t bytes;     // per texel, or per block of a compressed format
    uint8_t flags;
};

// kUnknown and values past the enumeration give the "UNKNOWN" entry (no bytes, no flags).
const FormatInfo& GetFormatInfo(Format format);
inline const char* FormatName(Format format) { return GetFormatInfo(format).name; }
inline bool IsCompressedFormat(Format format) { return (GetFormatInfo(format).flags & kFormatCompressed) != 0; }
inline bool IsDepthFormat(Format format) { return (GetFormatInfo(format).flags & kFormatDepth) != 0; }
inline bool IsColourFormat(Format format) { return (GetFormatInfo(format).flags & kFormatColour) != 0; }
inline bool HasStencil(Format format) { return (GetFormatInfo(format).flags & kFormatStencil) != 0; }

// Bytes of one row of texels (of blocks, for compressed formats) of a level
// this wide, and the number of such rows for this height.
uint32_t RowPitch(Format format, uint32_t width);
uint32_t RowCount(Format format, uint32_t height);
// Bytes of one level (all slices), in 64-bit arithmetic.
uint64_t LevelBytes(Format format, uint32_t width, uint32_t height, uint32_t depth);
// log2 of the largest side, plus 1.
uint32_t FullChainLevels(uint32_t width, uint32_t height, uint32_t depth);

struct TextureShape {
    uint32_t levels = 0;      // the request's level count with 0 resolved to the full chain
    uint64_t totalBytes = 0;  // every level of every face
};

// Checks a texture's shape as a device would: a colour or depth format,
// sides 1 to kMaxTextureSide (kMaxVolumeSide for volumes), sides of
// compressed formats multiples of 4 at level 0, at most the full chain of
// levels (0 asks for it), and at most kMaxResourceBytes in all. Answers null
// and fills shape when it is valid, else the reason.
const char* CheckTextureShape(ResourceKind kind, Format format, uint32_t width, uint32_t height, uint32_t depth,
                              uint32_t levels, TextureShape& shape);

}  // namespace Yx::gfx
