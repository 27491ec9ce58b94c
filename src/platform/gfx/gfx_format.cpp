/*
 * Answers size questions about formats from one constant table, indexed by the format's value. The
 * row and level functions look an entry up and count in texels or in 4 x 4 blocks by its flags.
 * The texture check builds on them: it validates format and sides first, then resolves the level
 * count, then sums the levels. Nothing here keeps state between calls.
 */
#include "platform/gfx/gfx_format.h"

namespace Yx::gfx {
namespace {

constexpr uint8_t kC = kFormatColour;
constexpr uint8_t kBlock = kFormatColour | kFormatCompressed;

// Entries are found by position, so their order must match the values of Format; a new format
// needs its row at the same index.
constexpr FormatInfo kFormats[kFormatCount] = {
    {"UNKNOWN", 0, 0},
    {"A8R8G8B8", 4, kC},
    {"X8R8G8B8", 4, kC},
    {"A4R4G4B4", 2, kC},
    {"A1R5G5B5", 2, kC},
    {"X1R5G5B5", 2, kC},
    {"R5G6B5", 2, kC},
    {"A16B16G16R16", 8, kC},
    {"A8", 1, kC},
    {"L8", 1, kC},
    {"DXT1", 8, kBlock},
    {"DXT3", 16, kBlock},
    {"DXT5", 16, kBlock},
    {"Q8W8V8U8", 4, kC},
    {"X8L8V8U8", 4, kC},
    {"V16U16", 4, kC},
    {"L16", 2, kC},
    {"R16F", 2, kC},
    {"G16R16F", 4, kC},
    {"A16B16G16R16F", 8, kC},
    {"R32F", 4, kC},
    {"A32B32G32R32F", 16, kC},
    {"A2R10G10B10", 4, kC},
    {"D24X8", 4, kFormatDepth},
    {"D24S8", 4, kFormatDepth | kFormatStencil},
    {"D24FS8", 4, kFormatDepth | kFormatStencil},
    {"INDEX16", 2, kFormatIndex},
    {"INDEX32", 4, kFormatIndex},
};

constexpr uint32_t kBlockSide = 4;

}  // namespace

const FormatInfo& GetFormatInfo(Format format) {
    // An out-of-range value falls back to entry 0, so callers always get a valid reference.
    const auto index = static_cast<uint32_t>(format);
    return kFormats[index < kFormatCount ? index : 0];
}

// Partial blocks round up before the multiplication: a DXT1 row 10 texels wide is (10 + 3) / 4 = 3
// blocks, 24 bytes.
uint32_t RowPitch(Format format, uint32_t width) {
    const FormatInfo& info = GetFormatInfo(format);
    if (info.flags & kFormatCompressed)
        return (width + kBlockSide - 1) / kBlockSide * info.bytes;
    return width * info.bytes;
}

uint32_t RowCount(Format format, uint32_t height) {
    return IsCompressedFormat(format) ? (height + kBlockSide - 1) / kBlockSide : height;
}

uint64_t LevelBytes(Format format, uint32_t width, uint32_t height, uint32_t depth) {
    const FormatInfo& info = GetFormatInfo(format);
    // Starting from a 64-bit value keeps the whole product in 64 bits; a 16384 x 16384 level at 16
    // bytes per texel is 2^32 bytes, which 32 bits would wrap to 0.
    uint64_t perRow = width;
    if (info.flags & kFormatCompressed)
        perRow = (uint64_t(width) + kBlockSide - 1) / kBlockSide;
    return perRow * info.bytes * RowCount(format, height) * depth;
}

// Halves the largest side until it reaches 1: 1280 x 720 takes ten halvings, so 11 levels.
uint32_t FullChainLevels(uint32_t width, uint32_t height, uint32_t depth) {
    uint32_t largest = width > height ? width : height;
    largest = largest > depth ? largest : depth;
    uint32_t levels = 1;
    while (largest > 1) {
        largest >>= 1;
        ++levels;
    }
    return levels;
}

const char* CheckTextureShape(ResourceKind kind, Format format, uint32_t width, uint32_t height, uint32_t depth,
                              uint32_t levels, TextureShape& shape) {
    const FormatInfo& info = GetFormatInfo(format);
    // Index formats and the UNKNOWN entry carry neither flag and stop here.
    if ((info.flags & (kFormatColour | kFormatDepth)) == 0)
        return "the format is not a texture format";
    const bool volume = kind == ResourceKind::kVolumeTexture;
    // The caller's depth is ignored for other kinds, so it can neither fail the side check nor
    // lengthen the chain.
    if (!volume)
        depth = 1;
    const uint32_t maxSide = volume ? kMaxVolumeSide : kMaxTextureSide;
    if (width == 0 || height == 0 || depth == 0 || width > maxSide || height > maxSide || depth > maxSide)
        return volume ? "a side is 0 or above 2048" : "a side is 0 or above 16384";
    if ((info.flags & kFormatCompressed) && (width % kBlockSide != 0 || height % kBlockSide != 0))
        return "a compressed format needs sides that are multiples of 4";
    const uint32_t chain = FullChainLevels(width, height, depth);
    if (levels > chain)
        return "more levels than the chain has";
    shape.levels = levels == 0 ? chain : levels;
    uint64_t total = 0;
    // The side limits above keep this sum far below the 64-bit range, so the size test after it
    // can be trusted to see the true total.
    for (uint32_t level = 0; level < shape.levels; ++level)
        total += LevelBytes(format, LevelExtent(width, level), LevelExtent(height, level), LevelExtent(depth, level));
    // The sum so far covers one face.
    if (kind == ResourceKind::kCubeTexture)
        total *= kCubeFaceCount;
    if (total > kMaxResourceBytes)
        return "the byte size is above 2^31";
    shape.totalBytes = total;
    return nullptr;
}

}  // namespace Yx::gfx
