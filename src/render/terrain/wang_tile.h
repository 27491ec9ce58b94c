// WangTile: one tile of a Wang tile set (wang_tileset.h): four codes, a
// stack of equally sized sample layers and a list of points with 16-bit
// quantised copies. The tile set's loader fills the fields; the tile owns
// every buffer (blocks of Memory::Alloc).
//
// Invariant: while layerCount is nonzero, layers is present. A tile is
// destroyed once; the set destroys its tiles last first, then the array.
#pragma once
#include <cstdint>

namespace Yx {

struct WangTile {
    // The four codes, in file order.
    uint32_t code[4] = {0, 0, 0, 0};
    // The set's sample side m: each layer holds m x m samples.
    uint32_t sampleSide = 0;
    // Layer buffers of the tile (the set's layer count, copied into each).
    uint32_t layerCount = 0;
    // layerCount buffers of tile size x tile size 32-bit cells; an entry may
    // be null.
    uint32_t** layers = nullptr;
    // Points of the tile; points and quantisedPoints hold pointCount pairs.
    uint32_t pointCount = 0;
    // The word stored after the points, carried unchanged.
    uint32_t trailer = 0;
    // One (x, y) float pair per point.
    float* points = nullptr;
    // The same points as 16-bit pairs (each coordinate clamped to [0, 1],
    // NaN as 0, times 65535, truncated).
    uint16_t* quantisedPoints = nullptr;

    WangTile() = default;
    WangTile(const WangTile&) = delete;
    WangTile& operator=(const WangTile&) = delete;
    ~WangTile() { ReleaseBuffers(); }

    // Frees the point buffers, each layer buffer and the layers array,
    // leaving each pointer null; the layer count keeps its value. What the
    // destructor does; a second call frees nothing.
    void ReleaseBuffers();
};

}  // namespace Yx
