#include "world/level/tile_manager.h"

namespace Yx {

TileManager::TileManager(int32_t mode, const vec3& tileSize, Level* level, int32_t activeRadius, int32_t precacheRadius)
    : m_mode(mode),
      m_requestedMode(mode),
      m_tileSize(tileSize),
      m_level(level),
      m_activeRadius(activeRadius),
      m_precacheRadius(precacheRadius) {}

void TileManager::Initialize(const vec3& start) {
    m_initialized = true;
    m_centre = start;
    m_pendingCentre = start;
}

void TileManager::SetCenter(const vec3& centre, bool force) {
    m_centre = centre;
    m_pendingCentre = centre;
}

void TileManager::FinishActivatedTiles() {
    if (!m_pending)
        return;
    m_mode = m_requestedMode;
    m_pending = false;
}

void TileManager::FixSimBubbleAt(const vec3& position) {
    if (m_mode != 1) {
        if (m_mode == 0)
            PrefetchObjectData();
        m_mode = 1;
    }
    m_pendingCentre = position;
    m_fixedCentre = position;
    m_requestedMode = 0;
    m_pending = true;
    SetCenter(position, true);
    FinishActivatedTiles();
    if (m_mode == 0)
        UnloadObjectData();
}

void TileManager::GetGrid(float* originX, float* originZ, float* sizeX, float* sizeZ, float* cellX,
                          float* cellZ) const {
    const float width = float(2 * m_activeRadius + 1);
    *cellX = m_tileSize.x;
    *cellZ = m_tileSize.z;
    *sizeX = width * m_tileSize.x;
    *sizeZ = width * m_tileSize.z;
    *originX = m_centre.x - *sizeX * 0.5f;
    *originZ = m_centre.z - *sizeZ * 0.5f;
}

}  // namespace Yx
