/*
 * Checks the arithmetic behind textures: the level count and byte size that CheckTextureShape
 * works out, and the bit layouts that EncodeTexel and DecodeTexel use. Shapes run from a table of
 * accepted and refused requests. The codec is first held to exact encodings, then every format
 * that has a codec makes a round trip.
 */
#include "platform/gfx/gfx_format.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/gfx/gfx_texel.h"

namespace Yx::gfx {
namespace {

// A levels value of 0 asks for the full chain down to 1 x 1. The last two fields are not read when
// valid is false.
struct ShapeRow {
    const char* name;
    ResourceKind kind;
    Format format;
    uint32_t width, height, depth, levels;
    bool valid;
    uint32_t resolvedLevels;
    uint64_t bytes;
};

// Sides halve per level but stop at 1: 8 x 2, 4 x 1, 2 x 1 and 1 x 1 give 23 texels, 92 bytes at 4
// bytes each. The 4 GiB row is 16384 x 16384 x 16 = 2^32 bytes, one more than 32 bits can hold,
// though both sides are allowed.
const ShapeRow kShapes[] = {
    {"full chain of a 2D texture", ResourceKind::kTexture, Format::kA8R8G8B8, 8, 2, 1, 0, true, 4,
     (16 + 4 + 2 + 1) * 4},
    {"DXT1 6 wide", ResourceKind::kTexture, Format::kDXT1, 6, 8, 1, 1, false, 0, 0},
    {"DXT1 8 wide: levels below 4 texels take whole blocks", ResourceKind::kTexture, Format::kDXT1, 8, 8, 1, 0, true, 4,
     (4 + 1 + 1 + 1) * 8},
    {"cube faces six times", ResourceKind::kCubeTexture, Format::kL8, 4, 4, 1, 0, true, 3, 6 * (16 + 4 + 1)},
    {"volume depth halves with the levels", ResourceKind::kVolumeTexture, Format::kL8, 4, 4, 4, 0, true, 3, 64 + 8 + 1},
    {"levels past the chain", ResourceKind::kTexture, Format::kR32F, 4, 4, 1, 4, false, 0, 0},
    {"zero side", ResourceKind::kTexture, Format::kR32F, 0, 4, 1, 1, false, 0, 0},
    {"side 16385", ResourceKind::kTexture, Format::kA8, 16385, 1, 1, 1, false, 0, 0},
    {"volume side 4096", ResourceKind::kVolumeTexture, Format::kA8, 4096, 1, 1, 1, false, 0, 0},
    {"4 GiB", ResourceKind::kTexture, Format::kA32B32G32R32F, 16384, 16384, 1, 1, false, 0, 0},
    {"an index format", ResourceKind::kTexture, Format::kIndex16, 4, 4, 1, 1, false, 0, 0},
};

TEST(CheckTextureShape, SizesLevelsAndBytes) {
    for (const ShapeRow& row : kShapes) {
        SCOPED_TRACE(row.name);
        TextureShape shape;
        const char* problem =
            CheckTextureShape(row.kind, row.format, row.width, row.height, row.depth, row.levels, shape);
        // A null problem means the shape was accepted; otherwise its text is added to the failure
        // message.
        EXPECT_EQ(problem == nullptr, row.valid) << (problem != nullptr ? problem : "");
        if (row.valid) {
            EXPECT_EQ(shape.levels, row.resolvedLevels);
            EXPECT_EQ(shape.totalBytes, row.bytes);
        }
    }
}

TEST(TexelCodec, KnownEncodings) {
    uint8_t texel[16];
    EncodeTexel(Format::kA8R8G8B8, ColourFromArgb(0x80FF4020), texel);
    EXPECT_EQ(texel[0], 0x20);  // blue first in memory
    EXPECT_EQ(texel[3], 0x80);
    EncodeTexel(Format::kR5G6B5, {1.0f, 0.0f, 0.0f, 1.0f}, texel);
    // Full red fills the top five bits: 31 << 11 is 0xF800.
    EXPECT_EQ(texel[0] | texel[1] << 8, 0xF800);
    EncodeTexel(Format::kA2R10G10B10, {0.0f, 1.0f, 0.0f, 1.0f}, texel);
    // Alpha gives 3 << 30 and green 1023 << 10. The cast keeps the top byte's shift out of signed
    // int.
    EXPECT_EQ(texel[0] | texel[1] << 8 | texel[2] << 16 | uint32_t(texel[3]) << 24, 0xC00FFC00u);
    EncodeTexel(Format::kL8, {0.5f, 0.0f, 0.0f, 0.0f}, texel);
    // Luminance comes from red, and 0.5 x 255 = 127.5 rounds up to 128. Alpha went in as 0 but
    // reads back opaque, since L8 does not store it.
    EXPECT_EQ(ToRgba8(DecodeTexel(Format::kL8, texel)), (Rgba8{128, 128, 128, 255}));
    EncodeTexel(Format::kA8, {0.0f, 0.0f, 0.0f, 0.25f}, texel);
    EXPECT_EQ(ToRgba8(DecodeTexel(Format::kA8, texel)), (Rgba8{0, 0, 0, 64}));
}

TEST(TexelCodec, EveryUncompressedFormatKeepsColoursWithinItsPrecision) {
    const Colour4 colour{0.25f, 0.5f, 0.75f, 1.0f};
    for (uint32_t f = 1; f < kFormatCount; ++f) {
        const auto format = static_cast<Format>(f);
        if (!HasTexelCodec(format))
            continue;
        SCOPED_TRACE(FormatName(format));
        // Sixteen bytes fit the widest texel, four 32-bit floats.
        uint8_t texel[16] = {};
        EncodeTexel(format, colour, texel);
        const Colour4 back = DecodeTexel(format, texel);
        // The first channel every format keeps (alpha alone for A8), to its precision.
        const float kept = format == Format::kA8 ? back.a : back.r;
        const float wanted = format == Format::kA8 ? colour.a : colour.r;
        // The tolerance is one step of a 4-bit channel. Five bits, for example, store 0.25 as
        // 8/31, about 0.258.
        EXPECT_NEAR(kept, wanted, 1.0f / 15.0f);
    }
}

}  // namespace
}  // namespace Yx::gfx
