// Tile reloads and switches between world states.
#include "object/entity/domain.h"
#include "world/level/level.h"
#include "world/level/terrain_tile.h"
#include "world/level/tile_manager.h"
#include "world/level/tile_manager_internal.h"

namespace Yx {

namespace {

// The placed objects of newData replace oldData's among domain's entities at
// origin: only the records that differ are destroyed or created.
void DiffDomainObjects(Domain& domain, const ObjectData* oldData, const ObjectData& newData, const vec3& origin) {
    // Works on a copy of the domain's handles, because applying the changes can alter the domain's
    // own list. Each copied handle carries a reference until the end; those for which AddRef fails
    // are left out.
    Array<EntityHandle> entities;
    const EntityHandleArray& members = domain.Entities();
    for (uint32_t i = 0; i < members.Count(); ++i)
        if (members[i] != kNoEntity && EntityHandleTable::AddRef(members[i]))
            entities.PushBack(members[i]);
    Array<EntityHandle> toDestroy;
    Array<ObjectPrototypeRecord> toCreate;
    ObjectScope::DiffPlacedObjects(oldData, newData, entities, toDestroy, toCreate);
    ObjectScope::ApplyPlacedObjectChanges(toDestroy, toCreate, &domain, origin);
    // References are given back only after the changes have been applied, since the destroy list
    // was drawn up from these entities.
    for (EntityHandle& handle : entities)
        if (handle != kNoEntity)
            EntityHandleTable::Release(handle);
}

// What a switch between two variants of one tile changes.
bool SameVariant(const TileData& a, const TileData& b) {
    // Compares references, not contents. Render and ambient data are not looked at, because
    // SetGameState sends those to the scene again through RegisterTileVisuals in any case.
    return a.heightfield == b.heightfield && a.terrainShape == b.terrainShape && a.staticShape == b.staticShape &&
           a.placedObjects == b.placedObjects && a.visualObjects == b.visualObjects &&
           a.pathTileData == b.pathTileData && a.physicsMaterial == b.physicsMaterial;
}

}  // namespace

// Marks the grid tiles that have a terrain; the work itself is done by ReloadFlaggedTiles.
void TileManager::FlagTilesForReload() {
    for (TileRecord* record : m_grid)
        if (record != nullptr && record->terrain != nullptr)
            record->flags |= kTile_Reload;
}

// Runs in strict phases: all domains are released, the destroy lists are processed, and then
// everything is created again. This way the old entities are dealt with before their replacements
// appear.
void TileManager::ReloadFlaggedTiles() {
    Array<TerrainTile*> listed;
    for (TileRecord* record : m_grid) {
        if (record == nullptr || record->terrain == nullptr || (record->flags & kTile_Reload) == 0)
            continue;
        listed.PushBack(record->terrain);
        record->terrain->ReleaseDomain();
    }
    Array<ObjectScope*> scopes;
    // Both hooks are optional. The first fills the list of scopes which the second later
    // recreates.
    if (g_scopeHooks.releaseForReload != nullptr)
        g_scopeHooks.releaseForReload(scopes);
    if (!listed.IsEmpty() || !scopes.IsEmpty())
        ProcessDestroyListsOutsidePasses();
    for (TerrainTile* terrain : listed)
        terrain->CreatePlacedEntities();
    if (!scopes.IsEmpty() && g_scopeHooks.recreate != nullptr)
        g_scopeHooks.recreate(scopes);
    // Every record is cleared, not just those in the grid, so a mark cannot linger on a tile that
    // has left it.
    for (auto& entry : m_tiles)
        entry.value->flags &= ~kTile_Reload;
}

// Replaces the global objects of the previous state with those of the new one. If the new state
// has no entry, the existing objects are left as they are.
void TileManager::SwitchWorldStateObjects(const LevelData* data, const Name& previous, const Name& state) {
    const ObjectDataRef* next = data != nullptr ? data->worldStateGlobalObjects.Find(state) : nullptr;
    Domain* domain = KnownDomainTable::Get(kKD_WorldState);
    if (next == nullptr || domain == nullptr)
        return;
    // A found entry implies that data is not null, so it can be used here without another test.
    const ObjectDataRef* before = data->worldStateGlobalObjects.Find(previous);
    // Both held loaded while the diff reads them.
    const ObjectData* newData = next->Acquire();
    const ObjectData* oldData = before != nullptr ? before->Acquire() : nullptr;
    if (newData != nullptr)
        DiffDomainObjects(*domain, oldData, *newData, vec3(0, 0, 0));
    // Only an Acquire that returned data is paired with an Unlock.
    if (oldData != nullptr)
        before->Unlock();
    if (newData != nullptr)
        next->Unlock();
}

// Switches the tiles to another state in two passes. The first swaps data, groups, static objects
// and navigation; the second exchanges the placed entities once the destroy lists have been
// processed. Setting the current state again does nothing.
void TileManager::SetGameState(const Name& state) {
    if (state == m_gameState)
        return;
    // The simulation pool is drained first, so its jobs are not still at work when tile data
    // starts to change.
    if (EntityWorld* game = GameEntityWorld())
        SimWorld::Of(game)->Pool().HelpUntilIdle();
    const Name previous = m_gameState;
    m_gameState = state;
    // The level must know the new state before anything below calls GetTileData, which asks the
    // level for it.
    if (m_level != nullptr)
        m_level->SetGameState(state);
    RegisterTileVisuals();
    const LevelData* data = m_level != nullptr ? m_level->Data() : nullptr;
    const TileCopyTable* oldVariants = data != nullptr ? data->aggregateOverrideTiles.Find(previous) : nullptr;
    const TileCopyTable* newVariants = data != nullptr ? data->aggregateOverrideTiles.Find(state) : nullptr;
    // Remembers the old variant, because record.data is overwritten long before the second pass
    // compares the two.
    struct Switched {
        TileRecord* record;
        const TileData* from;
    };
    Array<Switched> switched;
    Array<TileRecord*> relink;
    if (oldVariants != nullptr || newVariants != nullptr) {
        for (auto& entry : m_tiles) {
            TileRecord& record = *entry.value;
            if (record.data == nullptr)
                continue;
            const TileData* fallback = data->aggregateTiles.Find({record.column, record.row});
            const TileData* from = oldVariants != nullptr ? oldVariants->Find({record.column, record.row}) : nullptr;
            const TileData* to = newVariants != nullptr ? newVariants->Find({record.column, record.row}) : nullptr;
            // A state without a variant for this tile means the base tile. If only the old state
            // has one, the tile goes from that variant back to the base; if neither has one, both
            // sides are the same and it is skipped.
            from = from != nullptr ? from : fallback;
            to = to != nullptr ? to : fallback;
            if (from == nullptr || to == nullptr || SameVariant(*from, *to))
                continue;
            const bool objectsChanged = !(from->placedObjects == to->placedObjects);
            const bool navigationChanged = !(from->pathTileData == to->pathTileData);
            // Null for inactive tiles, whose data is swapped without touching objects or links.
            TerrainTile* terrain = (record.flags & kTile_Active) != 0 ? record.terrain : nullptr;
            // The old navigation tile has to be taken out of the graph before RebuildNavTile
            // replaces it.
            if (navigationChanged && terrain != nullptr)
                DeactivateNavTile(record);
            if (objectsChanged && terrain != nullptr) {
                terrain->DestroyObjects();
                terrain->DestroyStaticCollision();
            }
            record.data = to;
            const bool urgent = terrain != nullptr || record.requestedActive;
            record.requestedActive = urgent;
            // Drops the old variant's groups and requests the new one's, at class 2 if the tile is
            // active or was already requested as such.
            MakeTileGroups(record, urgent ? 2 : 1);
            if (record.terrain != nullptr)
                record.terrain->SetTileData(to);
            if (navigationChanged && record.terrain != nullptr) {
                record.terrain->RebuildNavTile();
                if (terrain != nullptr)
                    relink.PushBack(&record);
            }
            if (objectsChanged && terrain != nullptr)
                terrain->CreateStaticObjects();
            switched.PushBack({&record, from});
        }
    }
    // Linking waits until all changed tiles have been rebuilt, so no link is made to a navigation
    // tile that this loop would still replace.
    if (!relink.IsEmpty()) {
        NavSearchBracket bracket;
        for (TileRecord* record : relink)
            LinkNavTile(*record);
    }
    if (g_scopeHooks.refreshAll != nullptr)
        g_scopeHooks.refreshAll();
    SwitchWorldStateObjects(data, previous, state);
    ProcessDestroyListsOutsidePasses();
    for (const Switched& change : switched) {
        TileRecord& record = *change.record;
        TerrainTile* terrain = (record.flags & kTile_Active) != 0 ? record.terrain : nullptr;
        // Tiles whose placed objects did not change keep their entities.
        if (terrain == nullptr || change.from->placedObjects == record.data->placedObjects)
            continue;
        Domain* domain = terrain->GetDomain();
        const ObjectData* newData = record.data->placedObjects.IsValid() ? record.data->placedObjects.Get() : nullptr;
        // A diff needs both a domain to change and new data to compare with; otherwise the terrain
        // creates its entities itself.
        if (domain == nullptr || newData == nullptr) {
            terrain->CreatePlacedEntities();
            continue;
        }
        // An old variant without placed objects is passed to the diff as null.
        const ObjectData* oldData = change.from->placedObjects.IsValid() ? change.from->placedObjects.Get() : nullptr;
        DiffDomainObjects(*domain, oldData, *newData, terrain->GetOrigin());
    }
}

}  // namespace Yx
