/*
 * Answers terrain queries by forwarding them to the tile manager and keeps no copy, so results
 * follow the tiles as they change. Spacing, extent and tile size are given as their x component
 * alone, which treats tiles as square.
 */
#include "world/level/tile_particle_terrain.h"

#include "physics/terrain/stitched_height_field.h"
#include "world/level/terrain_tile.h"
#include "world/level/tile_manager.h"

namespace Yx {

bool TileParticleTerrain::GetCentre(int32_t* column, int32_t* row) const {
    if (m_tiles.CentreColumn() == TileManager::kNoCentre || m_tiles.CentreRow() == TileManager::kNoCentre)
        return false;
    *column = m_tiles.CentreColumn();
    *row = m_tiles.CentreRow();
    return true;
}

int32_t TileParticleTerrain::Radius() const { return m_tiles.ActiveRadius(); }

uint32_t TileParticleTerrain::Generation() const { return m_tiles.TileGeneration(); }

// Returns false and leaves out untouched when the tile has no terrain or no shape.
bool TileParticleTerrain::GetTile(int32_t column, int32_t row, ParticleTerrainTile* out) const {
    const TerrainTile* tile = m_tiles.GetTerrainTile(column, row);
    const YxStitchedSampledHeightFieldShape* shape = tile != nullptr ? tile->Shape() : nullptr;
    if (shape == nullptr)
        return false;
    // The shape's samples start half a spacing inside the tile's edge and
    // rise from the tile's height (the body's origin).
    out->sampleSpacing = shape->Scale().x;
    out->extent = tile->Extent().x;
    out->centre = tile->Position();
    // The shape is lent, not owned: it belongs to the terrain tile and must not be used after that
    // tile is deleted.
    out->shape = shape;
    return true;
}

float TileParticleTerrain::TileSize() const { return m_tiles.TileSize().x; }

vec3 TileParticleTerrain::Origin() const { return m_tiles.GridOrigin(); }

}  // namespace Yx
