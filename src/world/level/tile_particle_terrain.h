// TileParticleTerrain: the level's tile grid as particle collision reads it.
// The centre cell and radius are the tile manager's active window, the tiles
// its loaded terrain tiles with their stitched heightfield shapes (world
// placement from the tile's centre, sample spacing from the shape), and the
// generation the tile manager's, which moves whenever a terrain tile is
// made or deleted.
//
// Everything here is presentation: particles only read it, and nothing in
// the Game world reads what particles do.
//
// Ownership: the level makes one over its tile manager while loaded,
// installs it as the particles' terrain source and removes and deletes it
// before the tile manager goes. Threading: main thread, like the setter.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "render/particles/particle_services.h"

namespace Yx {

class TileManager;

class TileParticleTerrain final : public ParticleTerrainSource {
public:
    explicit TileParticleTerrain(const TileManager& tiles) : m_tiles(tiles) {}

    bool GetCentre(int32_t* column, int32_t* row) const override;
    int32_t Radius() const override;
    uint32_t Generation() const override;
    bool GetTile(int32_t column, int32_t row, ParticleTerrainTile* out) const override;
    float TileSize() const override;
    vec3 Origin() const override;

private:
    const TileManager& m_tiles;
};

}  // namespace Yx
