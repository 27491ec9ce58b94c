// TerrainLevelDesc: what the level tells the scene graph about its terrain
// when it prepares its render content: the terrain tile size, height scale
// and origin, the ranges of tile coordinates, and the four lists of
// prebuilt macro tiles (one per cell of each level's grid over the ranges,
// row by row along x), held as untyped references that the terrain reads as
// its QuadTileData. TerrainTileRefs: a streamed tile's render data and
// heightfield, kept in the scene graph's tile entry.
//
// Ownership: plain values; the references are not counted. Threading: the
// level fills it on the main thread; the scene graph hands a copy to the
// terrain while it holds the device.
#pragma once
#include <cstdint>
#include <vector>

#include "resources/rs_ref.h"

namespace Yx {

struct TerrainLevelDesc {
    // World units of one terrain tile (the level's TileSize x).
    float tileSize = 0.0f;
    // World height of a sample of 65535 (the level's Scale y).
    float heightScale = 0.0f;
    // World x and z of terrain-local (0, 0).
    float originX = 0.0f;
    float originZ = 0.0f;
    // Inclusive tile-coordinate ranges.
    int32_t xMin = 0;
    int32_t xMax = -1;
    int32_t zMin = 0;
    int32_t zMax = -1;
    // QuadTileLevel0..3 (QuadTileData references).
    std::vector<RsRefBase> quadTileLevels[4];
};

struct TerrainTileRefs {
    // An RndTileData and a Heightfield reference; invalid: none.
    RsRefBase renderData;
    RsRefBase heightfield;
};

}  // namespace Yx
