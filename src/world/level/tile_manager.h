// TileManager: the level's tile grid and simulation bubble. So far the
// stand-in the level needs: it keeps its construction values, the centre,
// the mode and the pending changes, and answers the physics world's
// tile-manager queries with "no tile" and the identity frame. Streaming
// tiles and moving the origin arrive with the tile streaming.
//
// Modes: 0 streams tiles around the centre; 1 keeps the tiles live around a
// fixed bubble.
//
// Ownership: the level makes it and deletes it after the worlds are gone;
// the Game world's physics world holds it while the level is loaded.
// Threading: main thread only.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "physics/world/physics_world_seams.h"

namespace Yx {

class Level;
class Name;
struct Box3;

class TileManager : public PhysicsTileManager {
public:
    // tileSize: (tile width, level height, tile depth); radii in tiles.
    TileManager(int32_t mode, const vec3& tileSize, Level* level, int32_t activeRadius, int32_t precacheRadius);
    ~TileManager() override = default;
    TileManager(const TileManager&) = delete;
    TileManager& operator=(const TileManager&) = delete;

    // Places the grid at start.
    void Initialize(const vec3& start);
    void SetCenter(const vec3& centre, bool force);
    // Carries out a pending mode change.
    void FinishActivatedTiles();
    void PrefetchObjectData() { ++m_prefetches; }
    void UnloadObjectData() { ++m_unloads; }
    // Fixes the bubble at position: mode 1 (prefetching first when it was
    // 0), both centres at position, mode 0 requested, then the centre moved
    // there and the tiles finished (unloading object data when the mode has
    // become 0).
    void FixSimBubbleAt(const vec3& position);
    // Requests mode 0 centred on point, applied at the next update
    // (FinishActivatedTiles).
    void SetFixedCentre(const vec3& point);
    // Requests a tiling mode (a fixed mission's end asks for 1).
    void SetTilingMode(int32_t mode);
    // Queues the navigation data of the loaded tiles and the level's graph
    // (priority class 2); counted until tiles stream.
    void PrefetchTileNavData() { ++m_navPrefetches; }
    // The level switches to the game state (its state objects follow).
    void SetGameState(const Name& state);
    // The loaded area: the tiles within the active radius of the centre's
    // cell, the level's height centred on 0. False before Initialize.
    bool LoadedAreaBox(Box3& box) const;

    // PhysicsTileManager.
    void GetGrid(float* originX, float* originZ, float* sizeX, float* sizeZ, float* cellX, float* cellZ) const override;
    PhysicsTerrainTile* GetTileObject(int32_t column, int32_t row) const override { return nullptr; }
    void SetStreamingCentre(const vec3& world) override { m_centre = world; }

    int32_t Mode() const { return m_mode; }
    int32_t RequestedMode() const { return m_requestedMode; }
    bool IsModeChangePending() const { return m_pending; }
    const vec3& TileSize() const { return m_tileSize; }
    Level* GetLevel() const { return m_level; }
    int32_t ActiveRadius() const { return m_activeRadius; }
    int32_t PrecacheRadius() const { return m_precacheRadius; }
    bool IsInitialized() const { return m_initialized; }
    const vec3& Centre() const { return m_centre; }
    const vec3& PendingCentre() const { return m_pendingCentre; }
    const vec3& FixedCentre() const { return m_fixedCentre; }
    uint32_t PrefetchCount() const { return m_prefetches; }
    uint32_t UnloadCount() const { return m_unloads; }
    uint32_t NavPrefetchCount() const { return m_navPrefetches; }

private:
    int32_t m_mode;
    int32_t m_requestedMode;
    vec3 m_tileSize;
    Level* m_level;
    int32_t m_activeRadius;
    int32_t m_precacheRadius;
    bool m_initialized = false;
    bool m_pending = false;
    vec3 m_centre{0, 0, 0};
    vec3 m_pendingCentre{0, 0, 0};
    vec3 m_fixedCentre{0, 0, 0};
    uint32_t m_prefetches = 0;
    uint32_t m_unloads = 0;
    uint32_t m_navPrefetches = 0;
};

// The world box of the simulation bubble: the loaded area of the current
// level's tile manager. False without a level or tile manager.
bool GetSimBubbleBounds(Box3& bounds);

}  // namespace Yx
