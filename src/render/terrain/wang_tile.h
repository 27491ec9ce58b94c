// WangTile: one tile of a Wang tile set, as far as the set's teardown
// touches it. The tile set's loader fills the fields; the tile owns every
// buffer (blocks of Memory::Alloc).
//
// Invariant: while layerCount is nonzero, layers is present. A tile is
// destroyed once; the set destroys its tiles last first, then the array.
#pragma once
#include <cstdint>

namespace Yx {

struct WangTile {
    // Layer buffers of the tile (the set's layer count, copied into each).
    uint32_t layerCount = 0;
    // layerCount buffers of tile size x tile size 32-bit cells; an entry may
    // be null.
    uint32_t** layers = nullptr;
    // One (x, y) float pair per point.
    float* points = nullptr;
    // The same points as 16-bit pairs (each coordinate x 65535, truncated).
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
