#include "world/level/tile_manager.h"

#include <cmath>

#include "core/box3.h"
#include "core/name.h"
#include "sim/simulation_manager.h"
#include "world/level/level.h"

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

void TileManager::SetFixedCentre(const vec3& point) {
    m_requestedMode = 0;
    m_pendingCentre = point;
    m_fixedCentre = point;
    m_pending = true;
}

void TileManager::SetTilingMode(int32_t mode) {
    m_requestedMode = mode;
    m_pending = m_requestedMode != m_mode;
}

void TileManager::SetGameState(const Name& state) {
    if (m_level != nullptr)
        m_level->SetGameState(state);
}

bool TileManager::LoadedAreaBox(Box3& box) const {
    if (!m_initialized)
        return false;
    const auto cellOf = [](float at, float size) { return size > 0.0f ? std::floor(at / size + 0.5f) : 0.0f; };
    const float radius = float(m_activeRadius);
    const float cellX = cellOf(m_centre.x, m_tileSize.x);
    const float cellZ = cellOf(m_centre.z, m_tileSize.z);
    box.min = vec3((cellX - radius) * m_tileSize.x - m_tileSize.x * 0.5f, -m_tileSize.y * 0.5f,
                   (cellZ - radius) * m_tileSize.z - m_tileSize.z * 0.5f);
    box.max = vec3((cellX + radius) * m_tileSize.x + m_tileSize.x * 0.5f, m_tileSize.y * 0.5f,
                   (cellZ + radius) * m_tileSize.z + m_tileSize.z * 0.5f);
    return true;
}

bool GetSimBubbleBounds(Box3& bounds) {
    SimulationManager* manager = SimulationManager::Get();
    const auto* level = manager != nullptr ? dynamic_cast<const Level*>(manager->Level()) : nullptr;
    const TileManager* tiles = level != nullptr ? level->GetTileManager() : nullptr;
    return tiles != nullptr && tiles->LoadedAreaBox(bounds);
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
