/*
 * Loads and unloads a level: its data, worlds, tiles, terrain, path grid and global objects. Load
 * checks the data, sizes and creates the worlds, builds the tile manager, then picks the start
 * position and activates the tiles around it; Unload takes these down while what they depend on
 * still exists. Placed objects are made from a table of records, so that a prototype naming a
 * later record gets that entity created on demand. The creation table and the chain of nested
 * creations are file-wide state for the main thread.
 */
#include "world/level/level.h"

#include <cmath>
#include <cstring>

#include "core/hash_table.h"
#include "core/string.h"
#include "core/thread.h"
#include "core/trace.h"
#include "navigation/high_level_graph.h"
#include "navigation/path_request_manager.h"
#include "net/current_session.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/prototype/compiled_prototype.h"
#include "object/reflection/rtti_define.h"
#include "object/text/text_data_hooks.h"
#include "physics/terrain/heightfield.h"
#include "physics/world/kit_physics_world.h"
#include "render/particles/particle_services.h"
#include "render/scene/co_occluder.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/scene_graph.h"
#include "resources/rs_clump.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"
#include "sim/world_type.h"
#include "world/level/tile_manager.h"
#include "world/level/tile_particle_terrain.h"
#include "world/level_rules.h"

namespace Yx {

YX_RTTI_DEFINE(Level, RTTIObject)

namespace {

// The terrain renderer's level: the terrain tile size and height scale, the
// corner of tile (0, 0) (the tiles' positions are their centres; the half
// unit puts the rounding of terrain-local cells on sample centres), the
// ranges and the macro-tile lists.
TerrainLevelDesc TerrainLevelOf(const LevelData& data, const TileManager& tiles) {
    TerrainLevelDesc level;
    level.tileSize = data.tileSize.x;
    level.heightScale = data.scale.y;
    // With a grid origin of 0 and tiles of 512 units the corner is 0 - 256 + 0.5 = -255.5.
    level.originX = tiles.GridOrigin().x - data.tileSize.x * 0.5f + 0.5f;
    level.originZ = tiles.GridOrigin().z - data.tileSize.y * 0.5f + 0.5f;
    level.xMin = data.xRange.min;
    level.xMax = data.xRange.max;
    level.zMin = data.zRange.min;
    level.zMax = data.zRange.max;
    const Array<RsRef<QuadTileData>>* lists[] = {&data.quadTileLevel0, &data.quadTileLevel1, &data.quadTileLevel2,
                                                 &data.quadTileLevel3};
    for (int k = 0; k < 4; ++k)
        for (const RsRef<QuadTileData>& ref : *lists[k])
            level.quadTileLevels[k].push_back(ref);
    return level;
}

// The records of one CreatePlacedObjects and the table naming them; the
// current one is what FindPendingEntity reads.
struct CreationTable {
    // Maps a name to an index in records. The entries are not added to once creation starts, so
    // references and pointers to them stay valid through nested creations.
    HashTable<Name, uint32_t> names{kMEMTAG_Level};
    Array<Level::CreationRecord> records{kMEMTAG_Level};
};

// Null outside CreatePlacedObjects; FindPendingEntity then answers false at once.
CreationTable* g_creation = nullptr;
// The records whose prototypes are being applied, outermost first: the
// nesting of forward references, its cap and its report.
Array<const Level::CreationRecord*> g_pendingChain{kMEMTAG_Level};
int32_t g_pendingLevelEntities = 0;

// Such records are passed over by the creation pass, but a reference by name from another
// prototype still creates one.
bool IsNavRecord(const Name& name) {
    return std::strncmp(name.CStr(), Level::kNavPrefix, std::strlen(Level::kNavPrefix)) == 0;
}

vec3 RecordPosition(const ObjectPlacement& placement) {
    return vec3(placement.values[0], placement.values[1], placement.values[2]);
}

// A placement holds the position in values 0 to 2, the rotation in 3 to 6 and, in 7, the last
// argument given to the prototype's Apply.
quat RecordRotation(const ObjectPlacement& placement) {
    return quat(placement.values[3], placement.values[4], placement.values[5], placement.values[6]);
}

// FindPendingEntity may answer true with a null entity, so both are checked before the handle is
// read.
bool ResolvePendingEntity(void*, const Name& name, int32_t& handle) {
    Entity* entity = nullptr;
    if (!Level::FindPendingEntity(name, entity) || entity == nullptr)
        return false;
    handle = entity->Handle();
    return true;
}

// Makes a creation table current and installs the pending resolver for
// the life of the scope; puts back what was there before on every way out.
class CurrentCreationScope {
public:
    // Saving the earlier table and resolver lets one CreatePlacedObjects run inside another: the
    // inner table answers until its scope ends, then the outer one again.
    explicit CurrentCreationScope(CreationTable& table)
        : m_previousTable(g_creation), m_previousResolver(SetPendingEntityResolver(&ResolvePendingEntity, nullptr)) {
        g_creation = &table;
    }
    ~CurrentCreationScope() {
        g_creation = m_previousTable;
        SetPendingEntityResolver(m_previousResolver.function, m_previousResolver.context);
    }
    CurrentCreationScope(const CurrentCreationScope&) = delete;
    CurrentCreationScope& operator=(const CurrentCreationScope&) = delete;

private:
    CreationTable* m_previousTable;
    TextDataHook<EntityHandleResolver> m_previousResolver;
};

// Writes the names being created, outermost first, and the refused one last, as in "A -> B -> C",
// where C was not created.
void ReportPendingChain(const Name& name) {
    String chain;
    for (const Level::CreationRecord* record : g_pendingChain) {
        chain.Append(record->record->name.CStr());
        chain.Append(" -> ");
    }
    chain.Append(name.CStr());
    Trace::Printf(TT_Sim, TL_Error,
                  "Level: forward references nested deeper than %d placed objects, '%s' is not created: %s",
                  Level::kMaxPendingDepth, name.CStr(), chain.CStr());
}

}  // namespace

Level* Level::Current() {
    const SimulationManager* manager = SimulationManager::Get();
    // Null also when the manager's level is of another class.
    return manager != nullptr ? dynamic_cast<Level*>(manager->Level()) : nullptr;
}

Level::Level() = default;

Level::~Level() {
    if (IsLoaded())
        Unload();
}

int32_t Level::PendingLevelEntities() { return g_pendingLevelEntities; }

void Level::AddPendingLevelEntities(int32_t count) {
    // The count is held at 0 or above, so creating entities that were not announced beforehand
    // cannot make it negative.
    g_pendingLevelEntities += count;
    if (g_pendingLevelEntities < 0)
        g_pendingLevelEntities = 0;
}

// ---- Placed objects.

void Level::CreatePlacedObjects(const Array<ObjectPrototypeRecord>& records, const vec3& origin, Domain* domain,
                                EntityHandleArray* created) {
    CreationTable table;
    const uint32_t count = records.Count();
    // Without room for the whole table nothing is created, and the rules are not told.
    if (!table.records.Reserve(count) || !table.names.Reserve(count)) {
        Trace::Printf(TT_Sim, TL_Error, "Level::CreatePlacedObjects: no memory for %u records", count);
        return;
    }
    for (const ObjectPrototypeRecord& record : records) {
        CreationRecord entry;
        entry.origin = origin;
        entry.domain = domain;
        // The entry points into the caller's array, which must stay unchanged until this call
        // returns.
        entry.record = &record;
        const uint32_t index = uint32_t(table.records.PushBack(entry));
        // The first record of a name answers for it.
        if (!record.name.IsEmpty() && !table.names.Contains(record.name))
            table.names.Insert(record.name, index);
    }
    {
        CurrentCreationScope current(table);
        // A record may have been created already, through a reference from an earlier one; its
        // created flag keeps it from being made twice.
        for (CreationRecord& entry : table.records)
            if (!entry.created && !IsNavRecord(entry.record->name))
                CreateLevelEntity(entry);
        // The list follows the order of the records, not the order in which forward references
        // created them.
        if (created != nullptr)
            for (const CreationRecord& entry : table.records)
                if (entry.entity != nullptr)
                    created->PushBack(entry.entity);
        // Called inside the scope, so names asked for by the rules are still answered from this
        // table.
        GetLevelRules().OnPlacedObjectsCreated();
    }
}

// Makes the entity of one record and applies its prototype. Apply can come back here through the
// pending resolver, for another record it names. If A names B and B names A, B is made while A is
// being applied and finds A's stored entity, still unfinished, instead of starting A again.
void Level::CreateLevelEntity(CreationRecord& entry) {
    const ObjectPrototypeRecord& record = *entry.record;
    RTTIPrototype* prototype = record.prototype.Get();
    if (prototype == nullptr) {
        // Marked as created although it has no entity, so later lookups do not try it again.
        entry.created = true;
        return;
    }
    ScopedContextText context("Create level entity %s", record.name.CStr());
    Entity* entity = Entity::Create(record.name, EntityWorld::Get(entry.worldIndex), entry.domain);
    // Stored before the prototype runs, so that a reference to the entity
    // from its own prototype finds it.
    entry.entity = entity;
    if (entity != nullptr) {
        entity->placedObjectId = int32_t(record.placement.words[0]);
        entity->SetCreatingType(&prototype->GetEntityType());
        entity->SetCreating(true);
        // The chain grows by one for the time of Apply only; its length is the nesting depth that
        // FindPendingEntity checks.
        g_pendingChain.PushBack(&entry);
        prototype->Apply(*entity, true, entry.origin + RecordPosition(record.placement),
                         RecordRotation(record.placement), record.placement.values[7]);
        g_pendingChain.Resize(g_pendingChain.Count() - 1);
        entity->SetCreating(false);
        // Bit 1 of the second placement word allows hibernation.
        entity->mayHibernate = (record.placement.words[1] & 2u) != 0;
        if (!record.name.IsEmpty())
            entity->SetName(record.name);
    }
    entry.created = true;
    AddPendingLevelEntities(-1);
}

// Looks in the current table first, creating the entity if its turn has not come, and then among
// the entities of the worlds. True means the search was made, and entity may still be null; false
// means it could not be made or was nested too deep.
bool Level::FindPendingEntity(const Name& name, Entity*& entity) {
    entity = nullptr;
    if (name.IsEmpty() || g_creation == nullptr || !IsMainThread())
        return false;
    if (const uint32_t* index = g_creation->names.Find(name)) {
        CreationRecord& entry = g_creation->records[*index];
        if (entry.entity == nullptr && !entry.created) {
            // The chain holds the outermost record too.
            if (g_pendingChain.Count() > uint32_t(kMaxPendingDepth)) {
                ReportPendingChain(name);
                return false;
            }
            CreateLevelEntity(entry);
        }
        if (entry.entity != nullptr) {
            entity = entry.entity;
            return true;
        }
    }
    // Also reached for a record whose creation gave no entity.
    SimulationManager* manager = SimulationManager::Get();
    entity = manager != nullptr ? manager->FindEntity(name) : nullptr;
    return true;
}

// Each record becomes an entity of the Game world with a transform and an occluder. All share one
// name, so they are told apart by placedObjectId. The answer is the number of records.
uint32_t Level::CreateOccluders(const Array<ObjectOccluderRecord>& records, const vec3& origin, Domain* domain,
                                EntityHandleArray* created) {
    static const Name occluderName = Name::Intern("Occluder", -1, kNAME_Keep);
    EntityWorld* game = EntityWorld::Get(WORLD_Game);
    for (const ObjectOccluderRecord& record : records) {
        Entity* entity = Entity::Create(occluderName, game, domain);
        if (entity == nullptr)
            continue;
        entity->placedObjectId = int32_t(record.placement.words[0]);
        if (auto* transform = static_cast<CoTransform*>(entity->AddComponentOfType(CoTransform::StaticType())))
            transform->SetAbsPositionAndOrientation(RecordRotation(record.placement),
                                                    origin + RecordPosition(record.placement));
        // A component the entity does not accept remains ours and is deleted here.
        auto* occluder = new CoOccluder(record.matrix, record.words, record.placement.words[1]);
        if (!entity->AddComponent(occluder))
            delete occluder;
        if (created != nullptr)
            created->PushBack(entity);
    }
    return records.Count();
}

// ---- Loading.

bool Level::Load(const Name& name, bool untiled, const vec3* start) {
    // Kept only for the duration of the load, so that the trace line shows the name asked for and
    // not the one of the resolved reference.
    m_requestedName = name;
    const bool loaded = Load(LevelDataRef::Resolve(name.CStr()), untiled, start);
    m_requestedName = Name();
    return loaded;
}

namespace {

// The traced vector form: "< ", each coordinate's bits in the hex form, "> ".
void AppendTracedVec3(String& text, const vec3& value) {
    text.Append("< ");
    for (float coordinate : {value.x, value.y, value.z}) {
        // The exact bits are written, so values that differ only in the last place give different
        // lines; 1.0 has the bits 0x3F800000.
        uint32_t bits;
        std::memcpy(&bits, &coordinate, sizeof(bits));
        AppendSyncTraceHex(text, bits);
    }
    text.Append("> ");
}

const char* AfterLastBackSlash(const char* name) {
    const char* slash = std::strrchr(name, '\\');
    return slash != nullptr ? slash + 1 : name;
}

// A sync-trace line while tracing is on; before the worlds exist it goes to
// the sink directly, as the Game world's line it will be.
void TraceLevelLine(const String& text) {
    if (EntityWorld* game = EntityWorld::Get(WORLD_Game)) {
        WriteSyncTraceLine(game, text.CStr());
    } else if (SyncTraceSink* sink = GetSyncTraceSink()) {
        // The text is copied because the sink needs the line end added. Without a world or a sink
        // the line is dropped.
        String line(text);
        line.AppendChar('\n');
        sink->Append(line.CStr(), line.Length());
    }
}

KitPhysicsWorld* GamePhysics(SimulationManager& manager) {
    SimWorld* game = manager.World(WORLD_Game);
    return game != nullptr ? dynamic_cast<KitPhysicsWorld*>(game->GetPhysicsWorld()) : nullptr;
}

void ProcessDestroyList(SimulationManager& manager, uint32_t index) {
    if (SimWorld* world = manager.World(index))
        world->ProcessDestroyList();
}

}  // namespace

bool Level::Load(const LevelDataRef& ref, bool untiled, const vec3* start) {
    SimulationManager* manager = SimulationManager::Get();
    // Refused before anything is touched, so a level that is already loaded stays as it is.
    if (IsLoaded() || manager == nullptr || !ref.IsValid())
        return false;
    LevelData* data = ref.Acquire();
    if (data == nullptr) {
        // Acquire is paired with Unlock even when it gave no data.
        ref.Unlock();
        Trace::Printf(TT_Sim, TL_Error, "Level::Load: level data '%s' cannot be loaded",
                      ref.GetName() != nullptr ? ref.GetName() : "?");
        return false;
    }
    // Sizes, the pool side, the step shift and the tile range are used
    // below as they are: data that breaks them fails before anything exists.
    String error;
    if (!data->Validate(&error)) {
        Trace::Printf(TT_Sim, TL_Error, "Level::Load: level data '%s' refused: %s",
                      ref.GetName() != nullptr ? ref.GetName() : "?", error.CStr());
        ref.Unlock();
        return false;
    }

    CoRenderMesh::PrepareSharedTable();
    // From here on the level keeps the lock on its data, until ReleaseData.
    m_dataRef = ref;
    m_data = data;

    // The heightfield pool follows the level's tile side.
    m_poolSide = uint32_t(data->tileSize.x);
    if (m_poolSide != HeightfieldRsMgr::kDefaultSide)
        HeightfieldRsMgr::Get().ReserveLevelPool(m_poolSide, data->aggregateTiles.Count());

    // The limit is written back into the data, so later readers of it see the same window as this
    // function.
    if (data->activeWindowSize > 1)
        data->activeWindowSize = 1;
    const int32_t window = data->activeWindowSize;

    {
        String line("Loading level ");
        const char* resourceName = !m_requestedName.IsEmpty() ? m_requestedName.CStr() : ref.GetName();
        AppendSyncTraceName(line, AfterLastBackSlash(resourceName != nullptr ? resourceName : ""));
        line.AppendChar(' ');
        AppendSyncTraceHex(line, data->aggregateTiles.Count());
        AppendSyncTraceHex(line, uint32_t(window));
        TraceLevelLine(line);
    }

    // The worlds are sized for the active window, with a margin for what
    // sits at its edge.
    const float reach = float(window) + 0.5f;
    // With a window of 1 and tiles of 512 units the reach is 1.5 tiles, so halfX is 768.
    const float halfX = reach * data->tileSize.x;
    const float halfZ = reach * data->tileSize.y;
    const float halfY = data->scale.y < 1000.0f ? 1000.0f : data->scale.y;
    // A level without a window gets 30 units; otherwise the margin is 2 to the step shift, so a
    // shift of 5 adds 32 and the 768 above becomes 800.
    const float margin = window == 0 ? 30.0f : std::ldexp(1.0f, data->heightfieldStepShift);
    // The box must be set before CreateWorlds, which makes the worlds from it.
    manager->Physics().boxMin = vec4(-halfX - margin, -halfY - margin, -halfZ - margin, 0.0f);
    manager->Physics().boxMax = vec4(halfX + margin, halfY + margin, halfZ + margin, 0.0f);
    manager->CreateWorlds();

    SceneGraph* scene = SceneGraph::Get();
    if (scene != nullptr) {
        // Switches every category on, so that none stays hidden from an earlier level.
        for (int32_t category = 0; category < SceneGraph::kVisibilityCategoryCount; ++category)
            scene->SetVisibilityCategory(category, true);
        scene->SetWaterPlaneHeight(data->waterPlaneHeight);
    }

    const bool worldBuilder = IsWorldBuilderModeInForce();
    const int32_t mode = window > 0 && worldBuilder ? 1 : 0;
    m_tiles = new TileManager(mode, vec3(data->tileSize.x, data->scale.y, data->tileSize.y), this, window,
                              window > 0 ? window + 1 : 0, vec3(data->originOffset.x, 0.0f, data->originOffset.y));
    // Looked up only now, because the Game world comes from CreateWorlds. It may be null, and each
    // use below checks for that.
    KitPhysicsWorld* physics = GamePhysics(*manager);
    if (physics != nullptr)
        physics->SetTileManager(m_tiles);
    // Particles collide with the tiles the grid streams in.
    m_particleTerrain = new TileParticleTerrain(*m_tiles);
    m_previousParticleTerrain = SetParticleTerrainSource(m_particleTerrain);

    // Widened to 64 bits before subtracting, so a wide range cannot overflow. A range of -4 to 4
    // gives 9 columns, and with tiles of 512 units the grid's corner is at -2304 + 0.5 = -2303.5.
    const float columns = float(int64_t(data->xRange.max) - data->xRange.min + 1);
    const float rows = float(int64_t(data->zRange.max) - data->zRange.min + 1);
    HighLevelGraph::SetUpGrid(
        vec3(data->tileSize.x, 0.0f, data->tileSize.y),
        vec3(-columns * data->tileSize.x * 0.5f + 0.5f, 0.0f, -rows * data->tileSize.y * 0.5f + 0.5f), data->xRange.min,
        data->xRange.max, data->zRange.min, data->zRange.max);
    if (scene != nullptr) {
        scene->SetTerrainLevel(TerrainLevelOf(*data, *m_tiles));
        scene->PrepareLevel();
    }
    // A local setting must not change what the peers simulate.
    PathRequestManager::PrepareLevel(!IsMultiplayerGame() &&
                                     PathRequestManager::IsPathFindingDisabledByConfiguration());

    LevelRules& rules = GetLevelRules();
    const ObjectData* globals = nullptr;
    if (data->globalObjects.IsValid()) {
        // The instance and the data reference are counted separately, and Unload gives both back.
        m_globalGroup = RsClumpInstance::Create(data->globalObjects);
        if (m_globalGroup != nullptr)
            m_globalGroup->AddRef(1);
        m_globalObjects = data->globalObjects;
        m_globalObjects.AddRef();
        globals = m_globalObjects.Get();
    }
    // The group is chosen before the start position is asked for. Both calls get null when the
    // level has no global objects.
    rules.ChooseStartGroup(globals);
    m_start = start != nullptr ? *start : rules.GetPlayerStartPosition(globals);

    {
        String line("Initializing tile manager at ");
        AppendTracedVec3(line, m_start);
        line.Append(untiled ? "true " : "false ");
        TraceLevelLine(line);
    }
    m_tiles->Initialize(m_start);

    if (globals != nullptr) {
        static const Name domainName = Name::Intern("GlobalObjects", -1, kNAME_Keep);
        // The domain gathers the global entities, so that Unload can drop them by deleting it.
        m_globalDomain = new Domain(domainName);
        if (!globals->prototypes.IsEmpty())
            CreatePlacedObjects(globals->prototypes, vec3(0, 0, 0), m_globalDomain, nullptr);
    }

    if (!worldBuilder) {
        String line("Fixing sim bubble at ");
        AppendTracedVec3(line, m_start);
        TraceLevelLine(line);
        if (m_tiles->Mode() == 0)
            m_tiles->PrefetchObjectData();
        // The tile manager leaves mode 0 before the bubble is fixed and the centre set at the
        // start position.
        m_tiles->SetMode(1);
        m_tiles->FixSimBubbleAt(m_start);
        m_tiles->SetCenter(m_start, true);
        m_tiles->FinishActivatedTiles();
        if (m_tiles->Mode() == 0)
            m_tiles->UnloadObjectData();
    }
    // In world builder mode the block above is skipped, and this is the only call that finishes
    // the tiles.
    m_tiles->FinishActivatedTiles();

    if (window == 0 && physics != nullptr)
        physics->AddBoundaryWalls(vec3(-data->scale.x * 0.5f, 0.0f, -data->scale.z * 0.5f),
                                  vec3(data->scale.x * 0.5f, data->scale.y, data->scale.z * 0.5f));

    // The bounds run along the outer edges of the tiles, whose positions are centres: a range of
    // -4 to 4 with tiles of 512 units gives -2304 to 2304.
    m_bounds.minX = float(data->xRange.min) * data->tileSize.x - data->tileSize.x * 0.5f;
    m_bounds.minZ = float(data->zRange.min) * data->tileSize.y - data->tileSize.y * 0.5f;
    m_bounds.maxX = (float(data->xRange.max) + 0.5f) * data->tileSize.x;
    m_bounds.maxZ = (float(data->zRange.max) + 0.5f) * data->tileSize.y;

    if (physics != nullptr && physics->GetKitWorld() != nullptr)
        physics->GetKitWorld()->Defragment();
    // What loading has queued for destruction goes now, before the level is reported as loaded.
    ProcessDestroyList(*manager, WORLD_Game);
    ProcessDestroyList(*manager, WORLD_LocalGame);
    return true;
}

void Level::ReleaseData() {
    // A set m_data means the lock is held, so calling this twice unlocks once.
    if (m_data != nullptr)
        m_dataRef.Unlock();
    m_data = nullptr;
    m_dataRef = LevelDataRef();
}

void Level::Unload() {
    if (!IsLoaded())
        return;
    // The global entities go first, while the worlds, tiles and level data they may use still
    // exist.
    delete m_globalDomain;
    m_globalDomain = nullptr;
    if (m_globalGroup != nullptr) {
        // Gives back the reference Load added before the instance is deleted.
        m_globalGroup->AddRef(-1);
        delete m_globalGroup;
        m_globalGroup = nullptr;
    }
    if (m_globalObjects.IsValid())
        m_globalObjects.Release();
    m_globalObjects = ObjectDataRef();

    SimulationManager* manager = SimulationManager::Get();
    if (manager != nullptr) {
        // The physics world lets go of the tile manager before it is deleted, but only if it still
        // holds this level's.
        if (KitPhysicsWorld* physics = GamePhysics(*manager))
            if (physics->GetTileManager() == m_tiles)
                physics->SetTileManager(nullptr);
    }
    // Particles stop reading the tiles before they go.
    if (m_particleTerrain != nullptr && GetParticleTerrainSource() == m_particleTerrain)
        SetParticleTerrainSource(m_previousParticleTerrain);
    delete m_particleTerrain;
    m_particleTerrain = nullptr;
    m_previousParticleTerrain = nullptr;
    // The tiles' entities and handles go while their worlds exist.
    delete m_tiles;
    m_tiles = nullptr;
    if (manager != nullptr)
        manager->DestroyWorlds();

    if (SceneGraph* scene = SceneGraph::Get())
        scene->ReleaseLevel();
    PathRequestManager::ReleaseLevel();
    HighLevelGraph::TearDown();

    // The level data is unlocked only after the tiles, the terrain and the path grid built from it
    // are gone.
    ReleaseData();
    // The same test as in Load, so the default pool is restored only where a level pool replaced
    // it.
    if (m_poolSide != HeightfieldRsMgr::kDefaultSide)
        HeightfieldRsMgr::Get().RestoreDefaultPool();
    m_poolSide = HeightfieldRsMgr::kDefaultSide;
    // Comes last, when the worlds' entities made from these prototypes are gone.
    DestroyCompiledPrototypes();
}

SimLevelFactory InstallLevelFactory() {
    // The factory only makes an empty Level; loading it is a separate call.
    return SetSimLevelFactory([]() -> SimLevel* { return new Level; });
}

}  // namespace Yx
