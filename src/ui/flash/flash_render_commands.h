// The command stream of a Flash render snapshot: one byte per command, its
// operands as 32-bit words in a stream of their own (a fixed count per
// command), bulk data (vertices, indices, bitmaps, texture rows) in a data
// stream that operands name by byte offset.
//
// No operand holds an address: shared blocks are named by their index in
// the snapshot's held blocks plus one (0: the data is in the data stream),
// engine textures by their index in the snapshot's texture table, texture
// resources by their reference word. A stream is therefore the same on every
// run for the same frames.
#pragma once
#include <cstdint>

namespace Yx {

enum FlashRenderCommand : uint8_t {
    kFlashFrameStart = 1,
    kFlashFrameEnd = 2,
    // background colour; viewport (13 words); visible rectangle x0, x1, y0,
    // y1 (floats)
    kFlashDisplayStart = 3,
    kFlashDisplayEnd = 4,
    kFlashSetMatrix = 5,          // 2 x 3 floats
    kFlashSetUserMatrix = 6,      // 2 x 3 floats
    kFlashSetColorTransform = 7,  // 8 floats
    kFlashPushBlendMode = 8,      // mode
    kFlashPopBlendMode = 9,
    kFlashLinesOff = 10,
    kFlashLineColor = 11,  // colour
    kFlashFillOff = 12,
    kFlashFillColor = 13,  // colour
    // texture handle; matrix (6); wrap byte | sample byte << 8
    kFlashBitmapFill = 14,
    kFlashGouraudFill = 15,
    // kind (1, 2); handle; matrix (6); wrap | sample << 8
    kFlashGouraudFillOne = 16,
    // kind (3, 4); two handles; two matrices; wrap0 | wrap1 << 8 | sample0
    // << 16 | sample1 << 24
    kFlashGouraudFillTwo = 17,
    // format; count; data offset; held block (index + 1, 0 = data stream)
    kFlashVertexData = 18,
    kFlashIndexData = 19,
    kFlashDrawLineStrip = 20,  // base vertex; line count; spare
    // base vertex, minimum vertex, vertex count, start index, triangle
    // count; spare
    kFlashDrawTriangles = 21,
    // count; spare; data offset; held block; texture handle; matrix (6).
    // Records of 36 bytes.
    kFlashDrawBitmaps = 22,
    kFlashMaskStart = 23,  // mode
    kFlashMaskEnd = 24,
    kFlashMaskOff = 25,
    kFlashBindTexture = 26,  // handle; engine texture (table index)
    kFlashUnused27 = 27,     // never recorded; skipped with its 3 words
    // handle; x | y << 16; width | height << 16; data offset (rows of width
    // x the texture's bytes per texel)
    kFlashUpdateTexture = 28,
    // handle; engine texture (table index, kFlashNoTexture for none);
    // texture resource (reference word)
    kFlashReleaseTexture = 29,
    kFlashEndOfSnapshot = 30,
};

inline constexpr uint32_t kFlashCommandLimit = 31;
inline constexpr uint32_t kFlashNoTexture = 0xFFFFFFFFu;

// Operand words per command code.
inline constexpr uint8_t kFlashCommandOperands[kFlashCommandLimit] = {
    0, 0, 0, 18, 0, 6, 6, 8, 1, 0, 0, 1, 0, 1, 8, 0, 9, 16, 4, 4, 3, 6, 11, 1, 0, 0, 2, 3, 4, 3, 0,
};

// Binds, updates and releases run in every replay; the rest only when
// drawing.
constexpr bool IsFlashTextureCommand(uint32_t code) {
    return code == kFlashBindTexture || code == kFlashUpdateTexture || code == kFlashReleaseTexture;
}

constexpr bool IsFlashDrawCommand(uint32_t code) {
    return code == kFlashDrawLineStrip || code == kFlashDrawTriangles || code == kFlashDrawBitmaps;
}

}  // namespace Yx
