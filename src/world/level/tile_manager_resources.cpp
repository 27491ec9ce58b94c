// The tiles' resources: dangling ones, object data, resource groups.
#include <cmath>

#include "navigation/path_request_manager.h"
#include "resources/rs_clump.h"
#include "world/level/level.h"
#include "world/level/tile_manager.h"
#include "world/level/tile_manager_internal.h"

namespace Yx {

namespace {

// Unloaded when loaded and nothing references or locks it (a locked row is
// never unloaded here).
void UnloadIfFree(const RsRefBase& ref) {
    if (ref.IsLoaded() && !ref.IsPendingUnload())
        ref.UnloadIfUnreferenced();
}

}  // namespace

// Sweeps the level's base tiles and every state's variants, letting go of path data and terrain
// shapes that the tiles around the centre do not need. The body runs at most once per 30 ticks,
// forced or not: after a run at tick 100, calls up to tick 130 return and one at 131 sweeps again.
void TileManager::RemoveDanglingTileResources(bool force) {
    const EntityWorld* game = GameEntityWorld();
    const uint32_t tick = game != nullptr ? game->ElapsedTicks() : 0;
    if (m_danglingRan && tick - m_lastDanglingTick <= 30)
        return;
    // The run is stamped before the level data is tested, so a call without a level also starts a
    // new interval.
    m_danglingRan = true;
    m_lastDanglingTick = tick;
    ++m_danglingRuns;
    const LevelData* data = m_level != nullptr ? m_level->Data() : nullptr;
    if (data == nullptr)
        return;
    const bool pathFinding = !PathRequestManager::IsPathFindingDisabled();
    // Widening to 64 bits keeps the subtraction from overflowing. Without a centre no tile counts
    // as near, so the sweep then covers them all.
    const auto near = [&](const TileKey& at) {
        return m_centreColumn != kNoCentre && std::abs(int64_t(at.first) - m_centreColumn) <= m_precacheRadius &&
               std::abs(int64_t(at.second) - m_centreRow) <= m_precacheRadius;
    };
    const auto sweep = [&](const Name& state, const TileKey& at, const TileData& variant) {
        if (!force && state == m_gameState && near(at))
            return;
        // Near the centre the variant in force keeps what it shares.
        const TileData* inForce = !force && near(at) ? GetTileData(at.first, at.second) : nullptr;
        // A near variant of another state gives up just what differs from the variant in force. If
        // the two share a terrain shape but not path data, the path data may go and the shape
        // stays.
        if (pathFinding && (inForce == nullptr || !(inForce->pathTileData == variant.pathTileData)))
            UnloadIfFree(variant.pathTileData);
        if (inForce == nullptr || !(inForce->terrainShape == variant.terrainShape))
            UnloadIfFree(variant.terrainShape);
    };
    for (const auto& entry : data->aggregateTiles)
        sweep(Name(), entry.key, entry.value);
    for (const auto& state : data->aggregateOverrideTiles)
        for (const auto& entry : state.value)
            sweep(state.key, entry.key, entry.value);
}

void TileManager::PrefetchObjectData() {
    ++m_prefetches;
    for (const auto& entry : m_tiles) {
        if (const TileData* data = entry.value->data) {
            data->placedObjects.Preload(2);
            data->visualObjects.Preload(2);
        }
    }
    if (const LevelData* level = m_level != nullptr ? m_level->Data() : nullptr)
        level->globalObjects.Preload(2);
}

// Counterpart of PrefetchObjectData. Object data that something still references survives, so this
// can run while tiles are active.
void TileManager::UnloadObjectData() {
    ++m_unloads;
    for (const auto& entry : m_tiles) {
        if (const TileData* data = entry.value->data) {
            UnloadIfFree(data->placedObjects);
            UnloadIfFree(data->visualObjects);
        }
    }
    if (const LevelData* level = m_level != nullptr ? m_level->Data() : nullptr)
        UnloadIfFree(level->globalObjects);
}

// Builds the two groups that load a tile's resources. Existing groups are freed first, which lets
// SetGameState call this again after swapping record.data. A record without data ends up with both
// pointers null, so users must test them.
void TileManager::MakeTileGroups(TileRecord& record, int priorityClass) {
    FreeTileGroups(record);
    const TileData* data = record.data;
    if (data == nullptr)
        return;
    const String name = String::Format("_Tile (%d,%d)", record.column, record.row);
    record.loadGroup = new RsClumpInstance;
    record.loadGroup->Init(name.CStr());
    for (const RsRefBase& member :
         {RsRefBase(data->heightfield), RsRefBase(data->terrainShape), RsRefBase(data->staticShape),
          RsRefBase(data->placedObjects), RsRefBase(data->visualObjects), RsRefBase(data->physicsMaterial)})
        record.loadGroup->AddMember(member);
    if (!PathRequestManager::IsPathFindingDisabled())
        record.loadGroup->AddMember(data->pathTileData);
    // When no group can be made from the placed objects, an empty one named like "_Tile (3,-2)/np"
    // takes its place, so that both groups exist whenever the record has data.
    record.prefetchGroup = data->placedObjects.IsValid() ? RsClumpInstance::Create(data->placedObjects) : nullptr;
    if (record.prefetchGroup == nullptr) {
        record.prefetchGroup = new RsClumpInstance;
        record.prefetchGroup->Init(String::Concat(name, String("/np")).CStr());
    }
    // The record holds one reference on each group, which FreeTileGroups takes back before
    // deleting it.
    record.loadGroup->AddRef(1);
    record.prefetchGroup->AddRef(1);
    record.loadGroup->Request(priorityClass);
    record.prefetchGroup->Prefetch(priorityClass);
}

void TileManager::FreeTileGroups(TileRecord& record) {
    for (RsClumpInstance** group : {&record.loadGroup, &record.prefetchGroup}) {
        if (*group == nullptr)
            continue;
        (*group)->AddRef(-1);
        delete *group;
        *group = nullptr;
    }
}

// Call this after the tile's terrain and groups are gone, as EvictTiles does, because rows they
// still reference would not be unloaded.
void TileManager::GiveBackTileResources(const TileData& data) const {
    if (!PathRequestManager::IsPathFindingDisabled())
        UnloadIfFree(data.pathTileData);
    UnloadIfFree(data.heightfield);
    // The objects' collision shape can be reached only through the loaded object data, so its
    // reference is copied out before that data may be unloaded.
    const ObjectData* placed = data.placedObjects.IsLoaded() ? data.placedObjects.Get() : nullptr;
    const RsRef<CollisionShape> objectShape = placed != nullptr ? placed->collisionShape : RsRef<CollisionShape>();
    UnloadIfFree(data.placedObjects);
    UnloadIfFree(data.terrainShape);
    UnloadIfFree(data.visualObjects);
    UnloadIfFree(objectShape);
}

}  // namespace Yx
