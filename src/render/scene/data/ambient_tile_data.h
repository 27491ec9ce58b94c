// What the ambient-mesh grid reads of a tile's ambient data (AmbTileData):
// its tiles (each with its height band and, per mesh, the fade distance and
// range), and its cell table (width x height tile indices, -1 for none).
// The terrain owns the data and fills the services at start-up; until then
// no data is ever resident and the grid draws nothing.
//
// Threading: the services are set at start-up and called on the render
// thread; a table stays valid while its data stays resident.
#pragma once
#include <cstdint>

#include "resources/rs_ref.h"

namespace Yx {

struct AmbientTileMesh {
    float fadeDistance = 0.0f;  // [Units: wu]
    float range = 0.0f;         // [Units: wu]
};

struct AmbientTile {
    float minY = 0.0f;
    float maxY = 0.0f;
    const AmbientTileMesh* meshes = nullptr;
    uint32_t meshCount = 0;
    // The owner's record of the tile (the terrain's data and its patch
    // index), for the owner's own drawing.
    const void* owner = nullptr;
    uint32_t index = 0;
};

// A resident AmbTileData as the grid sees it.
struct AmbientTileTable {
    const AmbientTile* tiles = nullptr;
    uint32_t tileCount = 0;
    // cellCount indices, row-major: cells[column + row x width].
    const int32_t* cells = nullptr;
    uint32_t cellCount = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct AmbientTileServices {
    // The table of data, prepared for drawing; false while it is not
    // resident.
    bool (*resolve)(const RsRefBase& data, AmbientTileTable& out) = nullptr;
    // Asks for data at priority unless it is resident or on its way.
    void (*request)(const RsRefBase& data, int32_t priority) = nullptr;
};

// Answers the services replaced.
AmbientTileServices SetAmbientTileServices(const AmbientTileServices& services);
const AmbientTileServices& GetAmbientTileServices();

}  // namespace Yx
