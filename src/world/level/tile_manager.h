// TileManager: the level's tile grid and the simulation bubble. It keeps a
// record per known tile (keyed by tile coordinates), activates the terrain
// tiles of the window of radius r around the centre tile, deactivates and
// evicts the tiles that leave it, and owns the local physics frame: when the
// bubble follows the focus, the origin moves to the new centre tile and every
// kit object moves the opposite way, so the kit works near its origin while
// every body keeps its world position. Objects the shift leaves outside the
// kit's extents are hibernated (or destroyed) and woken when they fit again.
//
// Modes: 0 keeps the bubble fixed (the centre moves only on request); 1
// follows the positions given to UpdateCenter. Both convert through the
// origin; any other value converts nothing. A mode change is a request
// (RequestMode, FixSimBubbleAt) applied by the next SetCenter.
//
// Determinism: tile and hibernation tables are keyed by tile keys, entity
// handle values and kit body ids; WakeInBox sorts by key; the centre moves
// only through UpdateCenter (the physics world's focus) and the rules' and
// scripts' requests. The last shift time is presentation only.
//
// Ownership: the level makes it and deletes it after the worlds are gone;
// the Game world's physics world holds it while the level is loaded.
// Threading: main thread. The lock guards records leaving the tile table.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/box3.h"
#include "core/hash_table.h"
#include "core/name.h"
#include "core/string.h"
#include "core/vec3.h"
#include "object/entity/entity_handle.h"
#include "object/reflection/rtti_object.h"
#include "physics/world/physics_world_seams.h"
#include "platform/os/os_sync.h"
#include "platform/physkit/pk_array.h"
#include "resources/rs_ref.h"
#include "world/level/object_scope.h"

namespace Yx {

class Level;
class LevelData;
class PkWorld;
class RsClumpInstance;
class TerrainTile;
class TileData;

class TileManager : public RTTIObject, public PhysicsTileManager {
    YX_RTTI_DECLARE(TileManager)
public:
    // Record flags.
    static constexpr uint32_t kTile_PlacedPending = 0x10000;
    static constexpr uint32_t kTile_Reload = 0x20000;
    static constexpr uint32_t kTile_Active = 0x40000;
    // "No centre yet": outside every window.
    static constexpr int32_t kNoCentre = INT32_MAX;
    // The bare-body key's tag; body ids at or above kMaxBodyId cannot be
    // keyed apart.
    static constexpr uint32_t kBareBodyKey = 0xF0000000u;
    static constexpr uint32_t kMaxBodyId = 0x10000000u;
    // The quadrant margin around the centre tile's position, in world units.
    static constexpr float kQuadrantMargin = 20.0f;

    struct TileRecord {
        uint32_t flags = 0;
        bool requestedActive = false;
        int32_t column = 0;
        int32_t row = 0;
        const TileData* data = nullptr;
        TerrainTile* terrain = nullptr;
        // "_Tile (c,r)" with the tile data's resources, and the placed
        // objects' group (or an empty "/np" one): they only warm the cache.
        RsClumpInstance* loadGroup = nullptr;
        RsClumpInstance* prefetchGroup = nullptr;
    };

    struct HibernationRecord {
        EntityHandle entity = kNoEntity;
        // Each holds one kit reference while listed.
        Array<PkWorldObject*> bodies;
        Box3 bounds;
        PkWorld* kitWorld = nullptr;
    };

    // tileSize: (tile size x, height scale, tile size z); radii in tiles
    // (active below 0 counts as 0; precache at least the active radius).
    TileManager(int32_t mode, const vec3& tileSize, Level* level, int32_t activeRadius, int32_t precacheRadius,
                const vec3& gridOrigin = vec3(0, 0, 0));
    ~TileManager() override;
    TileManager(const TileManager&) = delete;
    TileManager& operator=(const TileManager&) = delete;

    static uint32_t TileKeyOf(int32_t column, int32_t row) { return uint32_t(column) << 16 | (uint32_t(row) & 0xFFFF); }

    // ---- Frame and bubble.
    // Cell sizes from the heightfield of the tile under point (1 when no
    // tile, heightfield or side is there), then the centre requested there
    // following the focus (requested mode 1, pending).
    void Initialize(const vec3& point);
    // Requests the bubble fixed at point (mode 0 at the next SetCenter).
    void FixSimBubbleAt(const vec3& point);
    // Requests a mode, applied by the next SetCenter.
    void RequestMode(int32_t mode);
    // The loader's direct write while it fixes the bubble at the start.
    void SetMode(int32_t mode) { m_mode = mode; }
    // The bubble's box around centre tile (c, rw), grid origin included;
    // vertically the height range, origin to height scale, and half the
    // scale either side.
    void GetSimBubbleBounds(vec3& max, vec3& min, int32_t column, int32_t row) const;
    // The level data's "WaterPlaneHeight"; false without a level.
    bool GetWaterPlaneHeight(float* height) const override;
    vec3 WorldToLocal(const vec3& world) const override;
    vec3 LocalToWorld(const vec3& local) const override;
    // Origin shift to tile (c, rw) in mode 1, then the border objects.
    void SetCenterTile(int32_t column, int32_t row);
    void ShiftPhysicsWorld(const vec3& shift);
    void ShiftHibernated(const vec3& shift);
    void HandleBorderObjects(const PkArray<uint32_t>& handles);
    // The box (world space) lies inside the kit extents shrunk by 0.125.
    bool IsInsideWorld(const Box3& box) const;

    // ---- Hibernation.
    void HibernateGameEntity(Entity& entity, PkWorldObject* body, const Box3& box, PkWorld* kitWorld);
    void HibernateBody(PkWorld* kitWorld, PkWorldObject& body, const Box3& box);
    bool WakeEntity(const Entity& entity);
    bool WakeBody(const PkWorldObject& body);
    void WakeInBox(const Box3& box);
    bool WakeIfInside(const PkWorldObject& body);
    uint32_t HibernatedCount() const { return m_hibernated.Count(); }
    const HibernationRecord* FindHibernated(uint32_t key) const;

    // ---- Centring.
    void UpdateCenter(const vec3& point);
    void SetCenter(const vec3& point, bool precache);
    bool NeedsShift(int32_t oldColumn, int32_t oldRow, int32_t column, int32_t row, const vec3& point) const;
    void ShiftTiles(const vec3& point, bool precache, int32_t column, int32_t row);
    // The tile of a point: saturating, clamped to the level's coordinate
    // range; false for NaN.
    bool TileOf(const vec3& point, int32_t* column, int32_t* row) const;

    // ---- Tiles.
    TerrainTile* GetTerrainTile(int32_t column, int32_t row) const;
    const TileData* GetTileData(int32_t column, int32_t row) const;
    bool InWindow(uint32_t flags, int32_t column, int32_t row, int32_t c0, int32_t r0) const;
    TileRecord* CreateTileRecord(bool noActivation, int32_t column, int32_t row);
    void CreateTileAt(const vec3& point);
    void ActivateTile(TileRecord& record);
    void DeactivateTile(TileRecord& record);
    void PopulateActiveGrid();
    uint32_t EvictTiles(uint32_t flags, bool all, int32_t c0, int32_t r0);
    void PrecacheRing();
    void FinishActivatedTiles();
    void ClearGrid();
    void DeactivateOutside(int32_t column, int32_t row);
    void FlagTilesForReload();
    void ReloadFlaggedTiles();
    // At most once per 31 Game-world ticks: the path tile data and terrain
    // shapes of variants not in force near the centre (all with force)
    // unloaded when nothing references or locks them.
    void RemoveDanglingTileResources(bool force);
    // The records' placed and visual object data and the level's global
    // objects requested at priority class 2, or unloaded when nothing
    // references or locks them.
    void PrefetchObjectData();
    void UnloadObjectData();
    void SetGameState(const Name& state);
    void SetPopulateSuspended(bool suspended) { m_populateSuspended = suspended; }

    // ---- Presentation: what the scene graph draws of the tiles.
    // Every tile of the level (the variant of the game state) registered
    // for drawing at its place.
    void RegisterTileVisuals();
    // The near set (the centre tile and its three neighbours toward the
    // focus' quadrant) kept in step with the scene graph's near tiles.
    void UpdateNearTiles();
    // The far visuals of tile (c, rw) shown as the centre visuals: their
    // effects, lights and sounds made with "%02dx%02d_FAR", reusing the
    // entities and sounds of records that recur; nothing when (c, rw) is
    // shown already or has no tile object.
    void UpdateCenterVisuals(int32_t column, int32_t row);

    // ---- PhysicsTileManager. The grid's origin is the grid origin; its
    // "size" is the bubble's cell size and its "cell" the tile size, so the
    // physics world's lookup lands on the tile TileOf gives.
    void GetGrid(float* originX, float* originZ, float* sizeX, float* sizeZ, float* cellX, float* cellZ) const override;
    PhysicsTerrainTile* GetTileObject(int32_t column, int32_t row) const override;
    void SetStreamingCentre(const vec3& world) override { UpdateCenter(world); }
    void HibernateBody(PkRigidBody& body, const Box3& worldBox) override;
    bool IsInsideBroadphase(const Box3& worldBox, float margin) const override;
    void HibernateEntity(Entity& entity, const Box3& worldBox) override;
    bool Wake(Entity& entity) override;
    void RemoveHibernated(Entity& entity) override { WakeEntity(entity); }
    void HibernateWorldObject(PkWorldObject& object, const Box3& worldBox) override;
    bool WakeWorldObject(PkWorldObject& object) override { return WakeIfInside(object); }
    void RemoveHibernatedObject(PkWorldObject& object) override { WakeBody(object); }

    int32_t Mode() const { return m_mode; }
    int32_t RequestedMode() const { return m_requestedMode; }
    bool IsModeChangePending() const { return m_pending; }
    const vec3& TileSize() const { return m_tileSize; }
    const vec3& Origin() const { return m_origin; }
    const vec3& GridOrigin() const { return m_gridOrigin; }
    float CellSizeX() const { return m_cellX; }
    float CellSizeZ() const { return m_cellZ; }
    Level* GetLevel() const { return m_level; }
    int32_t ActiveRadius() const { return m_radius; }
    int32_t PrecacheRadius() const { return m_precacheRadius; }
    int32_t CentreColumn() const { return m_centreColumn; }
    int32_t CentreRow() const { return m_centreRow; }
    uint32_t QuadrantFlags() const { return m_quadrant; }
    bool IsInitialized() const { return m_initialized; }
    const vec3& PendingCentre() const { return m_pendingCentre; }
    const vec3& FixedCentre() const { return m_fixedCentre; }
    const TileRecord* FindRecord(int32_t column, int32_t row) const;
    // Moves on whenever a terrain tile is made or deleted, to a value no
    // tile manager of the process has answered before (so that a table
    // kept from an earlier level never matches). Presentation only: the
    // particles' tile table reads it.
    uint32_t TileGeneration() const { return m_tileGeneration; }
    uint32_t RecordCount() const { return m_tiles.Count(); }
    uint32_t ActiveCount() const;
    uint32_t PrefetchCount() const { return m_prefetches; }
    uint32_t UnloadCount() const { return m_unloads; }
    uint32_t ShiftCount() const { return m_shifts; }
    // Processor time-stamp counts of the last shift and its phases
    // (diagnostics: never simulation state or the trace).
    struct ShiftCycles {
        uint64_t at = 0;  // the stamp the last shift started at
        uint64_t evict = 0;
        uint64_t kitShift = 0;
        uint64_t border = 0;
        uint64_t populate = 0;
        uint64_t wake = 0;
        uint64_t total = 0;
    };
    const ShiftCycles& LastShiftCycles() const { return m_lastShift; }
    uint32_t DanglingSweepCount() const { return m_danglingRuns; }
    // The last PopulateActiveGrid's counts (presentation).
    const String& DebugText() const { return m_debugText; }
    // The world box of the bubble around the current centre tile; false
    // before the first centring.
    bool LoadedAreaBox(Box3& box) const;

private:
    int32_t GridSide() const { return 2 * m_radius + 1; }
    TileRecord*& Cell(int32_t dc, int32_t dr) { return m_grid[size_t((dc + m_radius) * GridSide() + dr + m_radius)]; }
    uint32_t FlagsFor(const vec3& point, const vec3& centre, uint32_t flags) const;
    void Stitch(TileRecord& record);
    // A terrain tile was made or deleted: the next tile generation.
    void TilesChanged();
    void Unstitch(TileRecord& record);
    // The record's node set linked both ways to its active neighbours (dc,
    // then dr, from -1 to 1) and activated, under one teardown of the
    // global search; nothing without a node set or when it is active.
    void LinkNavTile(TileRecord& record);
    // The world-state objects of the new state's entry diffed against the
    // old state's in the WorldState domain; nothing without a new entry.
    void SwitchWorldStateObjects(const LevelData* data, const Name& previous, const Name& state);
    void DeactivateNavTile(TileRecord& record);
    // The record's groups for its tile data, requested and prefetched at
    // priorityClass; the old ones lose their user and are freed.
    void MakeTileGroups(TileRecord& record, int priorityClass);
    static void FreeTileGroups(TileRecord& record);
    // An evicted tile's resources, each unloaded when nothing holds it.
    void GiveBackTileResources(const TileData& data) const;
    // Removes the record and wakes it; false when there was none.
    bool EraseHibernated(uint32_t key, bool addToWorld);
    void WakeRecord(HibernationRecord& record, bool addToWorld);
    PkWorld* KitWorld() const;

    int32_t m_mode;
    int32_t m_requestedMode;
    vec3 m_tileSize;
    Level* m_level;
    int32_t m_radius;
    int32_t m_precacheRadius;
    vec3 m_gridOrigin;
    vec3 m_origin{0, 0, 0};
    vec3 m_pendingCentre{0, 0, 0};
    vec3 m_fixedCentre{0, 0, 0};
    float m_cellX = 1.0f;
    float m_cellZ = 1.0f;
    bool m_initialized = false;
    bool m_pending = true;
    bool m_populateSuspended = false;
    int32_t m_centreColumn = kNoCentre;
    int32_t m_centreRow = kNoCentre;
    uint32_t m_quadrant = 0;
    Name m_gameState;
    Array<TileRecord*> m_grid;
    HashTable<uint32_t, TileRecord*> m_tiles;
    HashTable<uint32_t, HibernationRecord> m_hibernated;
    // Body to its record's key: a body out of its kit world has lost its id.
    HashTable<const PkWorldObject*, uint32_t> m_bodyKeys;
    uint32_t m_lastDanglingTick = 0;
    bool m_danglingRan = false;
    uint32_t m_prefetches = 0;
    uint32_t m_unloads = 0;
    uint32_t m_shifts = 0;
    ShiftCycles m_lastShift;
    uint32_t m_danglingRuns = 0;
    uint32_t m_tileGeneration = 0;
    String m_debugText;
    // The near set as last given to the scene graph (presentation).
    bool m_nearShown = false;
    uint32_t m_nearQuadrant = 0;
    int32_t m_nearColumn = kNoCentre;
    int32_t m_nearRow = kNoCentre;
    ObjectScope::SceneKey m_near[4];
    // The centre visuals: tile, its object data (held loaded) and what its
    // passes made.
    int32_t m_visualsColumn = kNoCentre;
    int32_t m_visualsRow = kNoCentre;
    RsRef<ObjectData> m_centreVisuals;
    bool m_centreVisualsLocked = false;
    ObjectScope::EntityTable m_centreEffects{kMEMTAG_Level};
    ObjectScope::EntityTable m_centreLights{kMEMTAG_Level};
    ObjectScope::SoundTable m_centreSounds{kMEMTAG_Level};
    OsCriticalSection m_lock;
};

// The world box of the simulation bubble of the current level's tile
// manager. False without a level or tile manager.
bool GetSimBubbleBounds(Box3& bounds);

}  // namespace Yx
