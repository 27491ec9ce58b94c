// Level: one LevelData loaded into the simulation. Load sizes and creates
// the simulation worlds, makes the tile manager and hands it to the Game
// world's physics, prepares navigation and the scene graph, creates the
// level's global objects and fixes the simulation bubble at the start
// position; Unload takes all of it down again. The simulation manager makes
// levels through the factory InstallLevelFactory installs.
//
// The same class creates placed entities and occluders from object data,
// for the level, its tiles and object scopes alike. While placed objects are
// created, an entity reference in a prototype may name a record that comes
// later: the pending resolver creates that record's entity first
// (FindPendingEntity). Such chains are cut at kMaxPendingDepth records.
//
// Ownership: the simulation manager owns the level; the level owns its tile
// manager, its global objects domain and its hold on the level data.
// Threading: main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "core/vec3.h"
#include "navigation/object_data.h"
#include "object/entity/entity_handle.h"
#include "object/entity/entity_ref.h"
#include "object/reflection/rtti_object.h"
#include "sim/sim_level.h"
#include "world/level/level_data.h"

namespace Yx {

class Domain;
class Entity;
class RsClumpInstance;
class ParticleTerrainSource;
class TileManager;
class TileParticleTerrain;

// The area the tile range covers, world units.
struct TileRangeBounds {
    float minX = 0.0f;
    float minZ = 0.0f;
    float maxX = 0.0f;
    float maxZ = 0.0f;
};

class Level : public RTTIObject, public SimLevel {
    YX_RTTI_DECLARE(Level)
public:
    YX_RTTI_HEAP_TAG(kMEMTAG_Level);

    // Nested creations of forward references beyond this depth are refused
    // (reported with the chain): crafted data could otherwise recurse
    // without end.
    static constexpr int32_t kMaxPendingDepth = 64;
    // Placed objects whose names start with this create nothing.
    static constexpr const char* kNavPrefix = "NAV_";

    // One placed-object record while CreatePlacedObjects runs.
    struct CreationRecord {
        bool created = false;
        vec3 origin{0, 0, 0};
        Entity* entity = nullptr;
        Domain* domain = nullptr;
        const ObjectPrototypeRecord* record = nullptr;
        uint32_t worldIndex = 0;
    };

    Level();
    // Unloads a level still loaded.
    ~Level() override;
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    // SimLevel: resolves name as a LevelData resource and loads it.
    bool Load(const Name& name, bool untiled, const vec3* start) override;
    // True when the level is loaded; false (nothing created) for an invalid
    // reference, level data that cannot be loaded or fails its checks, or a
    // level loaded already. start (may be null) overrides the rules' player
    // start.
    bool Load(const LevelDataRef& data, bool untiled, const vec3* start);
    // Nothing when not loaded.
    void Unload() override;

    bool IsLoaded() const { return m_data != nullptr; }
    const LevelDataRef& DataRef() const { return m_dataRef; }
    LevelData* Data() const { return m_data; }
    // The game state in force (empty: "Base"), set by the rules.
    const Name& GameState() const { return m_gameState; }
    void SetGameState(const Name& state) { m_gameState = state; }
    const TileRangeBounds& Bounds() const { return m_bounds; }
    Domain* GlobalObjectsDomain() const { return m_globalDomain; }
    RsClumpInstance* GlobalObjectsGroup() const { return m_globalGroup; }
    TileManager* GetTileManager() const { return m_tiles; }
    // The start position the load used.
    const vec3& StartPosition() const { return m_start; }
    // The height of the level's water plane (world units), read by the Game
    // world (drowning): level data, the same on every peer. kNoWaterHeight
    // without data.
    static constexpr float kNoWaterHeight = -1.0e30f;
    float WaterHeight() const { return m_data != nullptr ? m_data->waterPlaneHeight : kNoWaterHeight; }
    // The simulation manager's current level when it is a Level, else null.
    static Level* Current();

    // Creates the entities of records (in record order, forward references
    // first) at origin in domain; appends each created entity's handle to
    // created when given. Records named "NAV_..." and records without
    // prototype create nothing.
    static void CreatePlacedObjects(const Array<ObjectPrototypeRecord>& records, const vec3& origin, Domain* domain,
                                    EntityHandleArray* created);
    // One entity "Occluder" per record (transform and CoOccluder) in the
    // Game world and domain; appends their handles to created when given.
    // Answers the number of records.
    static uint32_t CreateOccluders(const Array<ObjectOccluderRecord>& records, const vec3& origin, Domain* domain,
                                    EntityHandleArray* created);
    // Creates the record's entity (when it has a prototype) and marks it
    // created.
    static void CreateLevelEntity(CreationRecord& record);
    // The entity of name among the records being created (creating it now
    // when it is not yet), else the entity of that name in any simulation
    // world (may be none: entity null). False for an empty name, outside
    // CreatePlacedObjects, off the main thread, or when the chain of forward
    // references is too deep.
    static bool FindPendingEntity(const Name& name, Entity*& entity);

    // Level entities still to create (the tiles add theirs).
    static int32_t PendingLevelEntities();
    static void AddPendingLevelEntities(int32_t count);

private:
    void ReleaseData();

    LevelDataRef m_dataRef;
    // The name a load was asked for: a packed resource keeps no name of its
    // own, and the trace line must carry the level's.
    Name m_requestedName;
    LevelData* m_data = nullptr;
    Name m_gameState;
    TileRangeBounds m_bounds;
    RsClumpInstance* m_globalGroup = nullptr;
    ObjectDataRef m_globalObjects;
    Domain* m_globalDomain = nullptr;
    TileManager* m_tiles = nullptr;
    // The tile grid as the particles' terrain source, installed while
    // loaded, and the source it replaced.
    TileParticleTerrain* m_particleTerrain = nullptr;
    ParticleTerrainSource* m_previousParticleTerrain = nullptr;
    vec3 m_start{0, 0, 0};
    // The heightfield pool's side this level reserved (512: the default).
    uint32_t m_poolSide = 512;
};

// Installs the simulation manager's level factory (making Levels); answers
// the previous one. The application calls it at start-up; tests too.
SimLevelFactory InstallLevelFactory();

}  // namespace Yx
