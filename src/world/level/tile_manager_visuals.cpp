// The tiles' visuals and the centre tile's effects, lights and sounds.
#include <algorithm>
#include <utility>

#include "object/entity/domain.h"
#include "render/scene/scene_graph.h"
#include "world/level/level.h"
#include "world/level/tile_manager.h"
#include "world/level/tile_manager_internal.h"

namespace Yx {

// Queues each base tile of the level for the scene graph, whether or not it has a record, using
// the variant of m_gameState where there is one. SetGameState therefore calls it after storing the
// new state. A variant at a position without a base tile is not visited.
void TileManager::RegisterTileVisuals() {
    SceneGraph* scene = SceneGraph::Get();
    const LevelData* data = m_level != nullptr ? m_level->Data() : nullptr;
    if (scene == nullptr || data == nullptr)
        return;
    const TileCopyTable* variants = data->aggregateOverrideTiles.Find(m_gameState);
    for (const auto& entry : data->aggregateTiles) {
        const TileData* variant = variants != nullptr ? variants->Find(entry.key) : nullptr;
        const vec3 at(m_gridOrigin.x + float(entry.key.first) * m_tileSize.x, m_gridOrigin.y,
                      m_gridOrigin.z + float(entry.key.second) * m_tileSize.z);
        const TileData& tile = variant != nullptr ? *variant : entry.value;
        // The ambient data's table is read once it loads; until then the
        // region's own cells bound it.
        AmbientRegionDesc region;
        region.centre = tile.center;
        region.size = tile.scale;
        region.data = tile.ambTileData;
        // The cell count is held at zero or above before the cast, since a negative one would turn
        // into a huge unsigned number.
        region.tableColumns = uint32_t(std::max<int64_t>(AmbientRegionDesc::CellsOf(tile.scale.x), 0));
        region.tableRows = uint32_t(std::max<int64_t>(AmbientRegionDesc::CellsOf(tile.scale.z), 0));
        TerrainTileRefs terrain;
        terrain.renderData = tile.rndTileData;
        terrain.heightfield = tile.heightfield;
        scene->QueueAddTile(at, {entry.key.first, entry.key.second}, region, terrain);
    }
}

// Keeps the scene's near set equal to the centre tile and the three tiles towards the current
// quadrant, queueing only the differences. With centre (5,5), quadrant 1 selects (5,5), (6,5),
// (5,4) and (6,4). A change to quadrant 3 withdraws (5,4) and (6,4) and adds (5,6) and (6,6).
void TileManager::UpdateNearTiles() {
    if (m_nearShown && m_nearQuadrant == m_quadrant && m_nearColumn == m_centreColumn && m_nearRow == m_centreRow)
        return;
    ObjectScope::SceneKey next[4];
    // With no centre the new set is empty, so everything shown is withdrawn.
    const uint32_t count = m_centreColumn == kNoCentre ? 0u : 4u;
    if (count != 0) {
        const int32_t sx = (m_quadrant & 1u) != 0 ? 1 : -1;
        const int32_t sz = (m_quadrant & 2u) != 0 ? 1 : -1;
        next[0] = {m_centreColumn, m_centreRow};
        next[1] = {m_centreColumn + sx, m_centreRow};
        next[2] = {m_centreColumn, m_centreRow + sz};
        next[3] = {m_centreColumn + sx, m_centreRow + sz};
    }
    // m_near holds real tiles only if the last update had a centre; otherwise its entries are
    // ignored.
    const uint32_t shown = m_nearShown && m_nearColumn != kNoCentre ? 4u : 0u;
    const auto contains = [](const ObjectScope::SceneKey* set, uint32_t n, const ObjectScope::SceneKey& key) {
        for (uint32_t i = 0; i < n; ++i)
            if (set[i] == key)
                return true;
        return false;
    };
    if (SceneGraph* scene = SceneGraph::Get()) {
        for (uint32_t i = 0; i < shown; ++i)
            if (!contains(next, count, m_near[i]))
                scene->QueueWithdrawNearTile(m_near[i]);
        for (uint32_t i = 0; i < count; ++i)
            if (!contains(m_near, shown, next[i]))
                scene->QueueAddNearTile(next[i]);
    }
    for (uint32_t i = 0; i < 4; ++i)
        m_near[i] = next[i];
    m_nearShown = true;
    m_nearQuadrant = m_quadrant;
    m_nearColumn = m_centreColumn;
    m_nearRow = m_centreRow;
}

// Moves the far effects, lights and sounds over to the given tile. If that tile has no terrain
// yet, nothing changes and the stored position stays as it was, so a later call can try again.
void TileManager::UpdateCenterVisuals(int32_t column, int32_t row) {
    if ((column == m_visualsColumn && row == m_visualsRow) || GetTileObject(column, row) == nullptr)
        return;
    // The old tables are set aside and handed to the creation calls along with the new ones. They
    // are torn down only afterwards, so the old contents still exist while the new are made.
    ObjectScope::EntityTable oldEffects = std::move(m_centreEffects);
    ObjectScope::EntityTable oldLights = std::move(m_centreLights);
    ObjectScope::SoundTable oldSounds = std::move(m_centreSounds);
    m_centreEffects = ObjectScope::EntityTable(kMEMTAG_Level);
    m_centreLights = ObjectScope::EntityTable(kMEMTAG_Level);
    m_centreSounds = ObjectScope::SoundTable(kMEMTAG_Level);
    const TileData* tile = GetTileData(column, row);
    const RsRef<ObjectData> visuals = tile != nullptr ? tile->visualObjects : RsRef<ObjectData>();
    // Obtained blocking and held: its lights are Game-world entities.
    const ObjectData* data = visuals.Acquire();
    // A tile without far visuals takes the previous tile's away.
    SceneGraph* scene = SceneGraph::Get();
    // The scene is told when there is something to show or something to take away; going from one
    // tile without visuals to another queues nothing.
    if (scene != nullptr && (data != nullptr || m_centreVisualsLocked))
        scene->QueueSetCentreVisuals(data != nullptr ? visuals : RsRef<ObjectData>());
    if (data != nullptr) {
        // Column 3 and row 12 give "03x12_FAR".
        const String name = String::Format("%02dx%02d_FAR", column, row);
        Domain* domain = KnownDomainTable::Get(kKD_Terrain);
        const vec3 origin(0, 0, 0);
        ObjectScope::CreateEffects(name.CStr(), origin, data->effects, domain, oldEffects, m_centreEffects);
        ObjectScope::CreateLights(name.CStr(), origin, data->lights, domain, oldLights, m_centreLights);
        ObjectScope::PlaySounds(data->sounds, origin, oldSounds, m_centreSounds);
    }
    // This also runs when the new tile has no visuals, which is how the previous tile's disappear.
    ObjectScope::DestroyTableEntities(oldEffects);
    ObjectScope::DestroyTableEntities(oldLights);
    ObjectScope::StopTableSounds(oldSounds);
    // The old lock is released after the new data was acquired, so two tiles sharing the same
    // visuals keep it held throughout. The flag records whether Acquire gave data, which keeps
    // each Unlock paired with a successful Acquire.
    if (m_centreVisualsLocked)
        m_centreVisuals.Unlock();
    m_centreVisuals = visuals;
    m_centreVisualsLocked = data != nullptr;
    m_visualsColumn = column;
    m_visualsRow = row;
}

// Mind the names: sizeX and sizeZ receive m_cellX and m_cellZ, while cellX and cellZ receive the
// tile size. All six pointers are written without a test and must not be null.
void TileManager::GetGrid(float* originX, float* originZ, float* sizeX, float* sizeZ, float* cellX,
                          float* cellZ) const {
    *originX = m_gridOrigin.x;
    *originZ = m_gridOrigin.z;
    *sizeX = m_cellX;
    *sizeZ = m_cellZ;
    *cellX = m_tileSize.x;
    *cellZ = m_tileSize.z;
}

}  // namespace Yx
