#include "world/level/tile_manager.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/box3.h"
#include "core/math_util.h"
#include "core/name.h"
#include "core/seam_registry.h"
#include "core/string.h"
#include "core/thread_pool.h"
#include "core/trace.h"
#include "navigation/hlg_tile.h"
#include "navigation/path_request_manager.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "object/entity/co_transform.h"
#include "object/entity/component.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_partition.h"
#include "object/entity/entity_ref.h"
#include "object/entity/entity_world.h"
#include "object/entity/messages.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/rtti_define.h"
#include "physics/components/co_dummy_physics.h"
#include "physics/components/co_physics.h"
#include "physics/terrain/heightfield.h"
#include "physics/terrain/stitched_height_field.h"
#include "physics/world/kit_physics_world.h"
#include "platform/os/os_time.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_world.h"
#include "render/scene/scene_graph.h"
#include "resources/rs_clump.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"
#include "world/level/level.h"
#include "world/level/level_data.h"
#include "world/level/scope_trigger_hooks.h"
#include "world/level/terrain_tile.h"
#include "world/level/tile_data.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(TileManager, RTTIObject)

namespace {

// The kit collision tolerance fraction a border box is computed with.
constexpr float kBorderToleranceFactor = 0.5f;
constexpr float kInsideShrink = 0.125f;

Box3 Shifted(const Box3& box, const vec3& by) { return Box3{box.min + by, box.max + by}; }

void MoveObject(PkWorldObject& object, const vec3& shift) {
    Transform t = object.Collidable().GetTransform();
    t.position = t.position + shift;
    object.SetTransform(t);
}

// The entity that owns a kit object: a rigid body's component, a phantom's
// when it carries 7001 or 7002.
Entity* OwnerOf(const PkWorldObject& object) {
    if (object.AsRigidBody() != nullptr) {
        const auto* component = reinterpret_cast<const Component*>(object.UserData());
        return component != nullptr ? component->GetEntity() : nullptr;
    }
    return GetEntityOfObject(object);
}

CoPhysics* PhysicsOf(const Entity& entity) {
    return RTTICast<CoPhysics>(entity.GetCachedComponent(kEntityCache_Physics));
}

EntityWorld* GameEntityWorld() { return EntityWorld::Get(WORLD_Game); }

ScopeTriggerHooks g_scopeHooks;

// The processor's time stamp, for the shift's diagnostics only.
uint64_t Stamp() { return OsReadCycleCounter(); }

// Outside the component passes the destroy lists go at once; inside, the
// worlds process them after the passes (components being iterated must
// not be freed).
void ProcessDestroyListsOutsidePasses() {
    if (!SimWorld::IsOutsideStep())
        return;
    for (uint32_t index : {uint32_t(WORLD_Game), uint32_t(WORLD_LocalGame)})
        if (EntityWorld* world = EntityWorld::Get(index))
            world->ProcessDestroyList();
}

}  // namespace

ScopeTriggerHooks SetScopeTriggerHooks(const ScopeTriggerHooks& hooks) {
    const ScopeTriggerHooks previous = g_scopeHooks;
    g_scopeHooks = hooks;
    return previous;
}
YX_SEAM("SetScopeTriggerHooks.refreshAll", "world/level", g_scopeHooks.refreshAll != nullptr);
YX_SEAM("SetScopeTriggerHooks.releaseForReload", "world/level", g_scopeHooks.releaseForReload != nullptr);
YX_SEAM("SetScopeTriggerHooks.recreate", "world/level", g_scopeHooks.recreate != nullptr);

const ScopeTriggerHooks& GetScopeTriggerHooks() { return g_scopeHooks; }

namespace {
// The last tile generation any tile manager took (main thread).
uint32_t g_lastTileGeneration = 0;
}  // namespace

void TileManager::TilesChanged() { m_tileGeneration = ++g_lastTileGeneration; }

TileManager::TileManager(int32_t mode, const vec3& tileSize, Level* level, int32_t activeRadius, int32_t precacheRadius,
                         const vec3& gridOrigin)
    : m_mode(mode),
      m_requestedMode(mode),
      m_tileSize(tileSize),
      m_level(level),
      m_radius(std::max(activeRadius, 0)),
      m_precacheRadius(std::max(precacheRadius, std::max(activeRadius, 0))),
      m_gridOrigin(gridOrigin),
      m_tiles(kMEMTAG_Level),
      m_hibernated(kMEMTAG_Level),
      m_bodyKeys(kMEMTAG_Level) {
    m_grid.Resize(uint32_t(GridSide() * GridSide()));
    ClearGrid();
    TilesChanged();
}

TileManager::~TileManager() {
    ClearGrid();
    {
        // One rebuild of the navigation search for every node set leaving.
        NavSearchBracket bracket;
        for (auto& entry : m_tiles) {
            TileRecord* record = entry.value;
            delete record->terrain;
            FreeTileGroups(*record);
            delete record;
        }
        m_tiles.Clear();
    }
    for (auto& entry : m_hibernated) {
        HibernationRecord& record = entry.value;
        for (PkWorldObject* body : record.bodies)
            body->RemoveReference();
        if (record.entity != kNoEntity)
            EntityHandleTable::Release(record.entity);
    }
    m_hibernated.Clear();
    m_bodyKeys.Clear();
    if (m_centreVisualsLocked)
        m_centreVisuals.Unlock();
    if (SceneGraph* scene = SceneGraph::Get())
        scene->QueueDropAllTiles();
    ObjectScope::DestroyTableEntities(m_centreEffects);
    ObjectScope::DestroyTableEntities(m_centreLights);
    ObjectScope::StopTableSounds(m_centreSounds);
}

PkWorld* TileManager::KitWorld() const {
    KitPhysicsWorld* physics = KitPhysicsWorld::Game();
    return physics != nullptr && physics->GetTileManager() == this ? physics->GetKitWorld() : nullptr;
}

// ---- Frame and bubble.

namespace {

// Unloaded when loaded and nothing references or locks it (a locked row is
// never unloaded here).
void UnloadIfFree(const RsRefBase& ref) {
    if (ref.IsLoaded() && !ref.IsPendingUnload())
        ref.UnloadIfUnreferenced();
}

}  // namespace

bool TileManager::GetWaterPlaneHeight(float* height) const {
    const LevelData* data = m_level != nullptr ? m_level->Data() : nullptr;
    if (data == nullptr)
        return false;
    *height = data->waterPlaneHeight;
    return true;
}

vec3 TileManager::WorldToLocal(const vec3& world) const {
    return m_mode == 0 || m_mode == 1 ? world - m_origin : world;
}

vec3 TileManager::LocalToWorld(const vec3& local) const {
    return m_mode == 0 || m_mode == 1 ? local + m_origin : local;
}

void TileManager::Initialize(const vec3& point) {
    m_initialized = true;
    m_pendingCentre = point;
    m_pending = true;
    m_requestedMode = 1;
    int32_t column = 0;
    int32_t row = 0;
    const LevelData* data = m_level != nullptr ? m_level->Data() : nullptr;
    if (data != nullptr && TileOf(point, &column, &row)) {
        const TileData* tile = data->aggregateTiles.Find({column, row});
        if (tile != nullptr && tile->heightfield.IsValid()) {
            const Heightfield* heightfield = tile->heightfield.Acquire();
            if (heightfield != nullptr) {
                if (heightfield->side > 0) {
                    const float step = std::ldexp(1.0f, data->heightfieldStepShift);
                    m_cellX = step * m_tileSize.x / float(heightfield->side);
                    m_cellZ = step * m_tileSize.z / float(heightfield->side);
                }
                tile->heightfield.Unlock();
            }
        }
    }
    RegisterTileVisuals();
    SetCenter(point, false);
}

void TileManager::FixSimBubbleAt(const vec3& point) {
    m_requestedMode = 0;
    m_pendingCentre = point;
    m_fixedCentre = point;
    m_pending = true;
}

void TileManager::RequestMode(int32_t mode) {
    m_requestedMode = mode;
    m_pending = true;
    m_pendingCentre = m_centreColumn == kNoCentre
                          ? m_pendingCentre
                          : vec3(float(m_centreColumn) * m_tileSize.x + m_gridOrigin.x, 0.0f,
                                 float(m_centreRow) * m_tileSize.z + m_gridOrigin.z);
}

void TileManager::GetSimBubbleBounds(vec3& max, vec3& min, int32_t column, int32_t row) const {
    const float r = float(m_radius);
    const float c = float(column);
    const float w = float(row);
    // Vertically the box is centred on the terrain's height range (a tile's
    // heightfield rises from the grid origin by the height scale) with half
    // the scale to spare either side: centred on the origin, it left any
    // ground above half the scale outside.
    min = vec3((c - r) * m_tileSize.x - m_tileSize.x * 0.5f, -m_tileSize.y * 0.5f,
               (w - r) * m_tileSize.z - m_tileSize.z * 0.5f) +
          m_gridOrigin;
    max = vec3((c + r) * m_tileSize.x + m_tileSize.x * 0.5f, m_tileSize.y * 1.5f,
               (w + r) * m_tileSize.z + m_tileSize.z * 0.5f) +
          m_gridOrigin;
}

bool TileManager::LoadedAreaBox(Box3& box) const {
    if (m_centreColumn == kNoCentre)
        return false;
    GetSimBubbleBounds(box.max, box.min, m_centreColumn, m_centreRow);
    return true;
}

bool GetSimBubbleBounds(Box3& bounds) {
    SimulationManager* manager = SimulationManager::Get();
    const auto* level = manager != nullptr ? dynamic_cast<const Level*>(manager->Level()) : nullptr;
    const TileManager* tiles = level != nullptr ? level->GetTileManager() : nullptr;
    return tiles != nullptr && tiles->LoadedAreaBox(bounds);
}

void TileManager::SetCenterTile(int32_t column, int32_t row) {
    PkArray<uint32_t> outside;
    if (m_mode == 1) {
        const vec3 wanted(m_origin.x - (float(column) * m_tileSize.x + m_gridOrigin.x), m_origin.y,
                          m_origin.z - (float(row) * m_tileSize.z + m_gridOrigin.z));
        PkWorld* kit = KitWorld();
        const uint64_t start = Stamp();
        const vec3 applied = kit != nullptr ? kit->ShiftObjects(wanted, &outside) : wanted;
        ShiftPhysicsWorld(applied);
        ShiftHibernated(applied);
        m_origin = m_origin - applied;
        if (!m_pending)
            m_fixedCentre = vec3(0, 0, 0);
        // Navigation stays in world coordinates: its origin is the
        // high-level grid's corner, which no shift moves.
        m_lastShift.kitShift = Stamp() - start;
    }
    m_centreColumn = column;
    m_centreRow = row;
    const uint64_t border = Stamp();
    HandleBorderObjects(outside);
    m_lastShift.border = Stamp() - border;
}

void TileManager::ShiftPhysicsWorld(const vec3& shift) {
    // The kit moved everything it holds; what is out of it moves here.
    for (auto& entry : m_tiles) {
        TerrainTile* terrain = entry.value->terrain;
        if (terrain == nullptr)
            continue;
        if (PkRigidBody* body = terrain->Body(); body != nullptr && body->World() == nullptr)
            MoveObject(*body, shift);
        if (PkRigidBody* body = terrain->GetStaticBody(); body != nullptr && body->World() == nullptr)
            MoveObject(*body, shift);
    }
}

void TileManager::ShiftHibernated(const vec3& shift) {
    for (auto& entry : m_hibernated)
        for (PkWorldObject* body : entry.value.bodies)
            MoveObject(*body, shift);
}

void TileManager::HandleBorderObjects(const PkArray<uint32_t>& handles) {
    PkWorld* kit = KitWorld();
    if (kit == nullptr || handles.Size() == 0)
        return;
    HashTable<uint32_t, PkWorldObject*> byHandle(kMEMTAG_Level);
    for (int i = 0; i < kit->ObjectCount(); ++i)
        byHandle.Insert(kit->Object(i)->Collidable().HandleId(), kit->Object(i));
    const Box3& extents = kit->GetSettings().broadPhaseBox;
    const float tolerance = kit->GetSettings().collisionTolerance * kBorderToleranceFactor;
    for (int i = 0; i < handles.Size(); ++i) {
        PkWorldObject* const* found = byHandle.Find(handles[i]);
        if (found == nullptr || (*found)->World() != kit)
            continue;
        PkWorldObject& body = **found;
        Entity* entity = OwnerOf(body);
        const Box3 box = body.BroadPhaseBox(tolerance);
        if (PhysicsTileManager::BoxInside(extents, box, 0.0f))
            continue;
        if (body.HasProperty(kPhysProp_CharacterListener) || body.HasProperty(kPhysProp_KeepAtBorder))
            continue;
        if (entity != nullptr && entity->IsDestroyed())
            continue;
        if (entity != nullptr && RTTICast<CoDummyPhysics>(entity->GetCachedComponent(kEntityCache_Physics)) != nullptr)
            continue;
        if (body.HasProperty(kPhysProp_BareHibernate))
            entity = nullptr;
        const Box3 world = Shifted(box, m_mode == 0 || m_mode == 1 ? m_origin : vec3(0, 0, 0));
        if (entity == nullptr)
            HibernateBody(nullptr, body, world);
        else if (entity->mayHibernate)
            HibernateGameEntity(*entity, &body, world, nullptr);
        else
            entity->Destroy();
    }
}

bool TileManager::IsInsideWorld(const Box3& box) const { return IsInsideBroadphase(box, kInsideShrink); }

bool TileManager::IsInsideBroadphase(const Box3& worldBox, float margin) const {
    PkWorld* kit = KitWorld();
    if (kit == nullptr)
        return true;
    const Box3 extents = Shifted(kit->GetSettings().broadPhaseBox,
                                 m_mode == 0 || m_mode == 1 ? m_origin : vec3(0, 0, 0));
    return BoxInside(extents, worldBox, margin);
}

// ---- Hibernation.

const TileManager::HibernationRecord* TileManager::FindHibernated(uint32_t key) const {
    return m_hibernated.Find(key);
}

void TileManager::HibernateGameEntity(Entity& entity, PkWorldObject* body, const Box3& box, PkWorld* kitWorld) {
    const EntityWorld* world = entity.GetWorld();
    WriteSyncTraceHexLine(world, "HibernateGameEntity", uint32_t(entity.Handle()));
    CoPhysics* physics = PhysicsOf(entity);
    PkWorld* kit = body != nullptr && body->World() != nullptr ? body->World() : kitWorld;
    if (kit == nullptr && physics != nullptr && physics->GetKitWorld() != nullptr)
        kit = physics->GetKitWorld()->GetKitWorld();
    if (kit == nullptr)
        kit = KitWorld();
    const uint32_t key = uint32_t(entity.Handle());
    if (kit == nullptr || entity.Handle() == kNoEntity || m_hibernated.Contains(key))
        return;
    SendMessage(new SimulationStatusMessage(1), &entity);
    if (entity.IsDestroyed())
        return;
    entity.hibernated = true;
    HibernationRecord record;
    record.kitWorld = kit;
    record.bounds = box;
    if (physics != nullptr) {
        if (physics->GetPendingFlags() != 0)
            physics->ApplyPendingChanges();
        PkWorldObject* own = physics->GetBody();
        if (own != nullptr) {
            own->AddReference();
            record.bodies.PushBack(own);
            if (own->World() != nullptr)
                record.bounds = Shifted(own->BroadPhaseBox(kit->GetSettings().collisionTolerance * 0.5f), m_origin);
        }
        physics->RemoveFromWorld(nullptr);
        physics->hibernated = true;
        for (CoTransform* parent = physics->GetParent(); parent != nullptr && !parent->hasHibernatedChild;
             parent = parent->GetParent())
            parent->hasHibernatedChild = true;
    } else if (body != nullptr) {
        body->AddReference();
        record.bodies.PushBack(body);
        record.bounds = Shifted(body->BroadPhaseBox(kit->GetSettings().collisionTolerance * 0.5f), m_origin);
        if (body->World() != nullptr)
            body->World()->RemoveObject(body);
    }
    Entity::GetHandle(&entity, &record.entity);
    for (PkWorldObject* listed : record.bodies)
        m_bodyKeys.Insert(listed, key);
    m_hibernated.Insert(key, std::move(record));
}

void TileManager::HibernateBody(PkWorld* kitWorld, PkWorldObject& body, const Box3& box) {
    if (m_bodyKeys.Contains(&body))
        return;
    PkWorld* kit = body.World() != nullptr ? body.World() : kitWorld;
    if (kit == nullptr)
        return;
    const uint32_t id = body.Collidable().SortId();
    if (id >= kMaxBodyId) {
        // Its key would collide with a smaller id's: the body goes, as an
        // entity that may not hibernate would.
        Trace::Printf(TT_Physics, TL_Error, "Body id %u cannot hibernate; removed", id);
        if (body.World() != nullptr)
            body.World()->RemoveObject(&body);
        return;
    }
    const uint32_t key = id | kBareBodyKey;
    if (m_hibernated.Contains(key))
        return;
    HibernationRecord record;
    record.kitWorld = kit;
    body.AddReference();
    record.bodies.PushBack(&body);
    record.bounds = box;
    if (body.World() != nullptr) {
        record.bounds = Shifted(body.BroadPhaseBox(kit->GetSettings().collisionTolerance * 0.5f), m_origin);
        body.World()->RemoveObject(&body);
    }
    m_bodyKeys.Insert(&body, key);
    m_hibernated.Insert(key, std::move(record));
}

void TileManager::WakeRecord(HibernationRecord& record, bool addToWorld) {
    Entity* entity = record.entity != kNoEntity ? EntityRef::Resolve(&record.entity) : nullptr;
    if (entity != nullptr)
        WriteSyncTraceNameLine(entity->GetWorld(), "Waking Entity", entity->CStr());
    CoPhysics* physics = entity != nullptr ? PhysicsOf(*entity) : nullptr;
    if (physics != nullptr) {
        physics->hibernated = false;
        if (addToWorld) {
            KitPhysicsWorld* home = KitPhysicsWorld::Game();
            if (home != nullptr && home->GetKitWorld() == record.kitWorld)
                physics->AddToWorld(home, nullptr, 0);
        }
    } else if (record.kitWorld != nullptr && addToWorld) {
        for (PkWorldObject* body : record.bodies) {
            if (body->World() == nullptr)
                record.kitWorld->AddObject(body);
            if (PkRigidBody* rigid = body->AsRigidBody(); rigid != nullptr && !rigid->IsFixed())
                rigid->Activate();
        }
    }
    for (PkWorldObject* body : record.bodies) {
        m_bodyKeys.Remove(body);
        body->RemoveReference();
    }
    record.bodies.Clear();
    if (entity != nullptr && !entity->IsDestroyed()) {
        entity->hibernated = false;
        SendMessage(new SimulationStatusMessage(0), entity);
    }
    if (record.entity != kNoEntity)
        EntityHandleTable::Release(record.entity);
    record.entity = kNoEntity;
}

bool TileManager::EraseHibernated(uint32_t key, bool addToWorld) {
    HibernationRecord* record = m_hibernated.Find(key);
    if (record == nullptr)
        return false;
    HibernationRecord taken = std::move(*record);
    m_hibernated.Remove(key);
    WakeRecord(taken, addToWorld);
    return true;
}

bool TileManager::WakeEntity(const Entity& entity) {
    const uint32_t key = uint32_t(entity.Handle());
    return entity.Handle() != kNoEntity && EraseHibernated(key, false);
}

bool TileManager::WakeBody(const PkWorldObject& body) {
    const uint32_t* key = m_bodyKeys.Find(&body);
    return key != nullptr && EraseHibernated(*key, false);
}

void TileManager::WakeInBox(const Box3& box) {
    Array<uint32_t> keys;
    for (const auto& entry : m_hibernated)
        if (BoxInside(box, entry.value.bounds, 0.0f))
            keys.PushBack(entry.key);
    std::sort(keys.begin(), keys.end());
    for (uint32_t key : keys)
        EraseHibernated(key, true);
}

bool TileManager::WakeIfInside(const PkWorldObject& body) {
    const uint32_t* found = m_bodyKeys.Find(&body);
    if (found == nullptr)
        return false;
    const uint32_t key = *found;
    HibernationRecord* record = m_hibernated.Find(key);
    if (record == nullptr)
        return false;
    const Box3 current = Shifted(body.BroadPhaseBox(0.1f), m_origin);
    if (!IsInsideBroadphase(record->bounds, 0.0f) && !IsInsideBroadphase(current, 0.0f))
        return false;
    return EraseHibernated(key, true);
}

void TileManager::HibernateBody(PkRigidBody& body, const Box3& worldBox) { HibernateBody(nullptr, body, worldBox); }

void TileManager::HibernateWorldObject(PkWorldObject& object, const Box3& worldBox) {
    HibernateBody(nullptr, object, worldBox);
}

void TileManager::HibernateEntity(Entity& entity, const Box3& worldBox) {
    HibernateGameEntity(entity, nullptr, worldBox, nullptr);
}

bool TileManager::Wake(Entity& entity) {
    return entity.Handle() != kNoEntity && EraseHibernated(uint32_t(entity.Handle()), true);
}

// ---- Centring.

bool TileManager::TileOf(const vec3& point, int32_t* column, int32_t* row) const {
    const auto axis = [](float p, float origin, float cell, float tile) -> int32_t {
        const float at = (p - origin - cell * 0.5f) / tile + 1000.0f + 0.5f;
        const int64_t index = int64_t(FloatToInt32Saturating(at)) - 1000;
        return int32_t(std::clamp<int64_t>(index, -LevelData::kMaxTileCoordinate, LevelData::kMaxTileCoordinate));
    };
    const float x = (point.x - m_gridOrigin.x - m_cellX * 0.5f) / m_tileSize.x;
    const float z = (point.z - m_gridOrigin.z - m_cellZ * 0.5f) / m_tileSize.z;
    if (std::isnan(x) || std::isnan(z))
        return false;
    *column = axis(point.x, m_gridOrigin.x, m_cellX, m_tileSize.x);
    *row = axis(point.z, m_gridOrigin.z, m_cellZ, m_tileSize.z);
    return true;
}

bool TileManager::NeedsShift(int32_t oldColumn, int32_t oldRow, int32_t column, int32_t row, const vec3& p) const {
    if (oldColumn == kNoCentre || oldRow == kNoCentre)
        return true;
    if (oldColumn == column && oldRow == row)
        return false;
    const int64_t dc = int64_t(column) - oldColumn;
    const int64_t dr = int64_t(row) - oldRow;
    if (dc > 1 || dc < -1 || dr > 1 || dr < -1)
        return true;
    const float tx = m_tileSize.x;
    const float tz = m_tileSize.z;
    if (oldColumn < column && p.x > float(column) * tx - tx / 2 + 0.1f * tx + m_gridOrigin.x - 0.00001f)
        return true;
    if (oldColumn > column && p.x < float(oldColumn) * tx - tx / 2 + m_gridOrigin.x - 0.1f * tx + 0.00001f)
        return true;
    if (oldRow < row && p.z > float(row) * tz - tz / 2 + 0.1f * tz + m_gridOrigin.z - 0.00001f)
        return true;
    if (oldRow > row && p.z < float(oldRow) * tz - tz / 2 + m_gridOrigin.z - 0.1f * tz + 0.00001f)
        return true;
    return false;
}

uint32_t TileManager::FlagsFor(const vec3& point, const vec3& centre, uint32_t flags) const {
    if (point.x < centre.x - kQuadrantMargin)
        flags &= ~1u;
    else if (point.x > centre.x + kQuadrantMargin)
        flags |= 1u;
    if (point.z < centre.z - kQuadrantMargin)
        flags &= ~2u;
    else if (point.z > centre.z + kQuadrantMargin)
        flags |= 2u;
    return flags;
}

void TileManager::UpdateCenter(const vec3& point) {
    SetCenter(point, true);
    FinishActivatedTiles();
    if (m_mode == 0)
        UnloadObjectData();
}

void TileManager::SetCenter(const vec3& given, bool precache) {
    vec3 point = given;
    if (m_pending) {
        point = m_pendingCentre;
    } else if (m_mode != 1) {
        UpdateNearTiles();
        return;
    }
    int32_t column = 0;
    int32_t row = 0;
    if (!TileOf(point, &column, &row))
        return;  // a NaN focus leaves the centre where it is
    if (!m_pending && !NeedsShift(m_centreColumn, m_centreRow, column, row, point)) {
        const uint32_t flags = FlagsFor(point, m_origin, m_quadrant);
        if (flags != m_quadrant) {
            m_quadrant = flags;
            EvictTiles(flags, false, m_centreColumn, m_centreRow);
            PrecacheRing();
        }
    } else {
        GameSession* session = GetCurrentGameSession();
        const bool wasBusy = session != nullptr && session->SetBusy(true);
        ShiftTiles(point, precache, column, row);
        if (session != nullptr)
            session->SetBusy(wasBusy);
    }
    if (m_pending) {
        if (m_requestedMode != m_mode) {
            if (m_mode == 0)
                PrefetchObjectData();
            m_mode = m_requestedMode;
            if (m_mode == 0)
                EvictTiles(m_quadrant, false, m_centreColumn, m_centreRow);
        }
        m_pending = false;
    }
    UpdateNearTiles();
}

void TileManager::ShiftTiles(const vec3& point, bool precache, int32_t column, int32_t row) {
    EntityWorld* game = GameEntityWorld();
    SimWorld* sim = game != nullptr ? SimWorld::Of(game) : nullptr;
    if (sim != nullptr)
        sim->Pool().HelpUntilIdle();
    if (IsSyncTraced(game)) {
        String text;
        for (int32_t value : {m_centreColumn, m_centreRow, column, row})
            AppendSyncTraceHex(text, uint32_t(value));
        WriteSyncTraceLine(game, "Shifting tiles", text.CStr());
        String centre;
        AppendTraceVector(centre, point);
        centre.Append(m_mode == 0 ? " true" : " false");
        WriteSyncTraceLine(game, "New center", centre.CStr());
    }
    // The level's first centring makes the partition, before it populates
    // the window: whatever the tiles create is then inserted as it joins,
    // however soon its resources arrive.
    EntityPartition* partition = sim != nullptr ? sim->GetEntityPartition() : nullptr;
    if (sim != nullptr && partition == nullptr)
        partition = sim->GetOrCreateEntityPartition(m_origin, m_radius, m_tileSize.x);
    const bool held = partition != nullptr && !partition->IsHeld();
    if (held)
        partition->SetHold(true);
    const vec3 centre(float(column) * m_tileSize.x + m_gridOrigin.x, 0.0f, float(row) * m_tileSize.z + m_gridOrigin.z);
    const uint32_t flags = FlagsFor(point, centre, m_quadrant);
    m_lastShift = ShiftCycles{};
    m_lastShift.at = Stamp();
    m_lock.Enter();
    DeactivateOutside(column, row);
    EvictTiles(flags, false, column, row);
    m_lock.Leave();
    m_lastShift.evict = Stamp() - m_lastShift.at;
    ClearGrid();
    SetCenterTile(column, row);
    m_quadrant = flags;
    const uint64_t populate = Stamp();
    if (!m_populateSuspended)
        PopulateActiveGrid();
    UpdateCenterVisuals(column, row);
    m_lastShift.populate = Stamp() - populate;
    if (PkWorld* kit = KitWorld()) {
        Box3 inside = Shifted(kit->GetSettings().broadPhaseBox, m_origin);
        inside.min = inside.min + vec3(kInsideShrink, kInsideShrink, kInsideShrink);
        inside.max = inside.max - vec3(kInsideShrink, kInsideShrink, kInsideShrink);
        const uint64_t wake = Stamp();
        WakeInBox(inside);
        m_lastShift.wake = Stamp() - wake;
    }
    if (partition != nullptr) {
        partition->Shift(m_origin);
        if (held) {
            partition->SetHold(false);
            partition->Update(nullptr);
        }
    }
    if (precache && !m_populateSuspended)
        PrecacheRing();
    m_lastShift.total = Stamp() - m_lastShift.at;
    ++m_shifts;
}

// ---- Tiles.

const TileManager::TileRecord* TileManager::FindRecord(int32_t column, int32_t row) const {
    TileRecord* const* found = m_tiles.Find(TileKeyOf(column, row));
    return found != nullptr ? *found : nullptr;
}

uint32_t TileManager::ActiveCount() const {
    uint32_t count = 0;
    for (const auto& entry : m_tiles)
        count += (entry.value->flags & kTile_Active) != 0 ? 1 : 0;
    return count;
}

TerrainTile* TileManager::GetTerrainTile(int32_t column, int32_t row) const {
    if (m_centreColumn != kNoCentre) {
        const int64_t dc = int64_t(column) - m_centreColumn;
        const int64_t dr = int64_t(row) - m_centreRow;
        if (dc >= -m_radius && dc <= m_radius && dr >= -m_radius && dr <= m_radius) {
            const TileRecord* record =
                m_grid[size_t((dc + m_radius) * GridSide() + dr + m_radius)];
            return record != nullptr ? record->terrain : nullptr;
        }
    }
    const TileRecord* record = FindRecord(column, row);
    return record != nullptr ? record->terrain : nullptr;
}

PhysicsTerrainTile* TileManager::GetTileObject(int32_t column, int32_t row) const {
    return GetTerrainTile(column, row);
}

const TileData* TileManager::GetTileData(int32_t column, int32_t row) const {
    const LevelData* data = m_level != nullptr ? m_level->Data() : nullptr;
    if (data == nullptr)
        return nullptr;
    if (const TileData* variant = data->FindStateTileData(m_level->GameState(), column, row))
        return variant;
    return data->aggregateTiles.Find({column, row});
}

bool TileManager::InWindow(uint32_t flags, int32_t column, int32_t row, int32_t c0, int32_t r0) const {
    if (c0 == kNoCentre || r0 == kNoCentre)
        return false;
    int64_t lowC = -m_radius;
    int64_t highC = m_radius;
    int64_t lowR = -m_radius;
    int64_t highR = m_radius;
    if (m_mode != 0) {
        if (flags & 1u)
            ++highC;
        else
            --lowC;
        if (flags & 2u)
            ++highR;
        else
            --lowR;
    }
    const int64_t dc = int64_t(column) - c0;
    const int64_t dr = int64_t(row) - r0;
    return dc >= lowC && dc <= highC && dr >= lowR && dr <= highR;
}

TileManager::TileRecord* TileManager::CreateTileRecord(bool noActivation, int32_t column, int32_t row) {
    if (const LevelData* data = m_level != nullptr ? m_level->Data() : nullptr) {
        // Nothing beyond the level and its precache margin gets a record.
        const int64_t p = m_precacheRadius;
        if (column < data->xRange.min - p || column > data->xRange.max + p || row < data->zRange.min - p ||
            row > data->zRange.max + p)
            return nullptr;
    }
    const bool inWindow = m_centreColumn != kNoCentre && std::abs(int64_t(column) - m_centreColumn) <= m_radius &&
                          std::abs(int64_t(row) - m_centreRow) <= m_radius;
    const uint32_t key = TileKeyOf(column, row);
    if (TileRecord* const* existing = m_tiles.Find(key))
        return *existing;
    auto* record = new TileRecord;
    record->flags = kTile_PlacedPending;
    record->column = column;
    record->row = row;
    record->data = GetTileData(column, row);
    record->requestedActive = inWindow;
    m_tiles.Insert(key, record);
    MakeTileGroups(*record, inWindow ? 2 : 1);
    if (inWindow && !noActivation)
        ActivateTile(*record);
    return record;
}

void TileManager::CreateTileAt(const vec3& point) {
    int32_t column = 0;
    int32_t row = 0;
    if (TileOf(point, &column, &row) && GetTerrainTile(column, row) == nullptr)
        CreateTileRecord(false, column, row);
}

void TileManager::ActivateTile(TileRecord& record) {
    if (record.flags & kTile_Active)
        return;
    if (record.data != nullptr && record.terrain == nullptr) {
        record.terrain = new TerrainTile(record.data, record.column, record.row, this);
        record.terrain->Activate(vec3(m_gridOrigin.x + float(record.column) * m_tileSize.x, m_gridOrigin.y,
                                      m_gridOrigin.z + float(record.row) * m_tileSize.z));
        TilesChanged();
    }
    if (!record.requestedActive) {
        if (record.loadGroup != nullptr)
            record.loadGroup->Request(2);
        if (record.prefetchGroup != nullptr)
            record.prefetchGroup->Prefetch(2);
        record.requestedActive = true;
    }
    if (record.terrain != nullptr) {
        Stitch(record);
        record.terrain->CreateStaticObjects();
        LinkNavTile(record);
    }
    record.flags |= kTile_Active | kTile_PlacedPending;
}

void TileManager::LinkNavTile(TileRecord& record) {
    HLGTile* nav = record.terrain != nullptr ? record.terrain->NavTile() : nullptr;
    if (nav == nullptr || nav->IsActive())
        return;
    NavSearchBracket bracket;
    for (int32_t dc = -1; dc <= 1; ++dc) {
        for (int32_t dr = -1; dr <= 1; ++dr) {
            const int32_t slot = HLGTile::NeighbourSlot(dc, dr);
            const TileRecord* other = slot >= 0 ? FindRecord(record.column + dc, record.row + dr) : nullptr;
            HLGTile* neighbour = other != nullptr && other->terrain != nullptr ? other->terrain->NavTile() : nullptr;
            if (neighbour == nullptr || !neighbour->IsActive())
                continue;
            nav->SetNeighbour(slot, neighbour);
            neighbour->SetNeighbour(HLGTile::OppositeSlot(slot), nav);
        }
    }
    if (nav->Activate())
        return;
    // Left inactive (the graph's active limit): no active tile may keep a
    // link to it, since it can be unregistered while they live.
    for (int32_t slot = 0; slot < HLGTile::kNeighbourCount; ++slot) {
        if (HLGTile* neighbour = nav->Neighbour(slot)) {
            if (neighbour->Neighbour(HLGTile::OppositeSlot(slot)) == nav)
                neighbour->SetNeighbour(HLGTile::OppositeSlot(slot), nullptr);
            nav->SetNeighbour(slot, nullptr);
        }
    }
}

void TileManager::DeactivateNavTile(TileRecord& record) {
    HLGTile* nav = record.terrain != nullptr ? record.terrain->NavTile() : nullptr;
    if (nav == nullptr || !nav->IsActive())
        return;
    NavSearchBracket bracket;
    nav->Deactivate();
}

void TileManager::Stitch(TileRecord& record) {
    YxStitchedSampledHeightFieldShape* own = record.terrain->Shape();
    if (own == nullptr)
        return;
    for (int32_t dc = -1; dc <= 1; ++dc) {
        for (int32_t dr = -1; dr <= 1; ++dr) {
            if (dc == 0 && dr == 0)
                continue;
            const TileRecord* other = FindRecord(record.column + dc, record.row + dr);
            YxStitchedSampledHeightFieldShape* shape =
                other != nullptr && other->terrain != nullptr ? other->terrain->Shape() : nullptr;
            if (shape == nullptr)
                continue;
            if (dc == -1 && dr == -1)
                shape->SetNeighbourXZ(own);
            else if (dc == -1 && dr == 0)
                shape->SetNeighbourX(own);
            else if (dc == 0 && dr == -1)
                shape->SetNeighbourZ(own);
            else if (dc == 0 && dr == 1)
                own->SetNeighbourZ(shape);
            else if (dc == 1 && dr == 0)
                own->SetNeighbourX(shape);
            else if (dc == 1 && dr == 1)
                own->SetNeighbourXZ(shape);
        }
    }
}

void TileManager::Unstitch(TileRecord& record) {
    const auto shapeAt = [&](int32_t dc, int32_t dr) -> YxStitchedSampledHeightFieldShape* {
        const TileRecord* other = FindRecord(record.column + dc, record.row + dr);
        return other != nullptr && other->terrain != nullptr ? other->terrain->Shape() : nullptr;
    };
    if (YxStitchedSampledHeightFieldShape* shape = shapeAt(-1, -1))
        shape->SetNeighbourXZ(nullptr);
    if (YxStitchedSampledHeightFieldShape* shape = shapeAt(-1, 0))
        shape->SetNeighbourX(nullptr);
    if (YxStitchedSampledHeightFieldShape* shape = shapeAt(0, -1))
        shape->SetNeighbourZ(nullptr);
}

void TileManager::DeactivateTile(TileRecord& record) {
    if ((record.flags & kTile_Active) == 0)
        return;
    if (record.terrain != nullptr) {
        DeactivateNavTile(record);
        record.terrain->DetachFromPhysics();
        delete record.terrain;
        record.terrain = nullptr;
        TilesChanged();
    }
    record.flags = 0;
}

void TileManager::PopulateActiveGrid() {
    if (m_centreColumn == kNoCentre)
        return;
    NavSearchBracket bracket;
    uint32_t created = 0;
    uint32_t reused = 0;
    for (int32_t dc = -m_radius; dc <= m_radius; ++dc) {
        for (int32_t dr = -m_radius; dr <= m_radius; ++dr) {
            if (FindRecord(m_centreColumn + dc, m_centreRow + dr) != nullptr)
                ++reused;
            else if (CreateTileRecord(true, m_centreColumn + dc, m_centreRow + dr) != nullptr)
                ++created;
        }
    }
    for (int32_t dc = -m_radius; dc <= m_radius; ++dc) {
        for (int32_t dr = -m_radius; dr <= m_radius; ++dr) {
            TileRecord* const* found = m_tiles.Find(TileKeyOf(m_centreColumn + dc, m_centreRow + dr));
            if (found == nullptr)
                continue;
            ActivateTile(**found);
            Cell(dc, dr) = *found;
            if ((*found)->terrain != nullptr)
                (*found)->terrain->UpdatePositionFromBody();
        }
    }
    m_debugText = String::Format("PopulateActiveGrid (c %d/r %d)", int32_t(created), int32_t(reused));
}

uint32_t TileManager::EvictTiles(uint32_t flags, bool all, int32_t c0, int32_t r0) {
    m_lock.Enter();
    Array<uint32_t> keys;
    for (const auto& entry : m_tiles)
        if (all || !InWindow(flags, entry.value->column, entry.value->row, c0, r0))
            keys.PushBack(entry.key);
    Array<TileRecord*> evicted;
    for (uint32_t key : keys) {
        evicted.PushBack(*m_tiles.Find(key));
        m_tiles.Remove(key);
    }
    if (!evicted.IsEmpty()) {
        NavSearchBracket bracket;
        for (TileRecord* record : evicted) {
            for (TileRecord*& cell : m_grid)
                if (cell == record)
                    cell = nullptr;
            if (record->terrain != nullptr)
                Unstitch(*record);
            DeactivateTile(*record);
            FreeTileGroups(*record);
            if (record->data != nullptr)
                GiveBackTileResources(*record->data);
            delete record;
        }
    }
    if (all)
        ClearGrid();
    m_lock.Leave();
    RemoveDanglingTileResources(all);
    return evicted.Count();
}

void TileManager::PrecacheRing() {
    if (m_centreColumn == kNoCentre)
        return;
    for (int32_t dc = -m_precacheRadius; dc <= m_precacheRadius; ++dc) {
        for (int32_t dr = -m_precacheRadius; dr <= m_precacheRadius; ++dr) {
            if (std::abs(dc) <= m_radius && std::abs(dr) <= m_radius)
                continue;
            const int64_t column = int64_t(m_centreColumn) + dc;
            const int64_t row = int64_t(m_centreRow) + dr;
            if (std::abs(column) > LevelData::kMaxTileCoordinate || std::abs(row) > LevelData::kMaxTileCoordinate)
                continue;
            if (InWindow(m_quadrant, int32_t(column), int32_t(row), m_centreColumn, m_centreRow) &&
                FindRecord(int32_t(column), int32_t(row)) == nullptr)
                CreateTileRecord(false, int32_t(column), int32_t(row));
        }
    }
}

void TileManager::FinishActivatedTiles() {
    for (TileRecord* record : m_grid) {
        if (record == nullptr || record->terrain == nullptr || (record->flags & kTile_PlacedPending) == 0)
            continue;
        record->terrain->CreatePlacedEntities();
        record->flags &= ~kTile_PlacedPending;
    }
}

void TileManager::ClearGrid() {
    for (TileRecord*& cell : m_grid)
        cell = nullptr;
}

void TileManager::DeactivateOutside(int32_t column, int32_t row) {
    for (TileRecord* record : m_grid) {
        if (record == nullptr || record->terrain == nullptr)
            continue;
        if (std::abs(int64_t(record->column) - column) > m_radius || std::abs(int64_t(record->row) - row) > m_radius)
            DeactivateTile(*record);
    }
}

void TileManager::FlagTilesForReload() {
    for (TileRecord* record : m_grid)
        if (record != nullptr && record->terrain != nullptr)
            record->flags |= kTile_Reload;
}

void TileManager::ReloadFlaggedTiles() {
    Array<TerrainTile*> listed;
    for (TileRecord* record : m_grid) {
        if (record == nullptr || record->terrain == nullptr || (record->flags & kTile_Reload) == 0)
            continue;
        listed.PushBack(record->terrain);
        record->terrain->ReleaseDomain();
    }
    Array<ObjectScope*> scopes;
    if (g_scopeHooks.releaseForReload != nullptr)
        g_scopeHooks.releaseForReload(scopes);
    if (!listed.IsEmpty() || !scopes.IsEmpty())
        ProcessDestroyListsOutsidePasses();
    for (TerrainTile* terrain : listed)
        terrain->CreatePlacedEntities();
    if (!scopes.IsEmpty() && g_scopeHooks.recreate != nullptr)
        g_scopeHooks.recreate(scopes);
    for (auto& entry : m_tiles)
        entry.value->flags &= ~kTile_Reload;
}

void TileManager::RemoveDanglingTileResources(bool force) {
    const EntityWorld* game = GameEntityWorld();
    const uint32_t tick = game != nullptr ? game->ElapsedTicks() : 0;
    if (m_danglingRan && tick - m_lastDanglingTick <= 30)
        return;
    m_danglingRan = true;
    m_lastDanglingTick = tick;
    ++m_danglingRuns;
    const LevelData* data = m_level != nullptr ? m_level->Data() : nullptr;
    if (data == nullptr)
        return;
    const bool pathFinding = !PathRequestManager::IsPathFindingDisabled();
    const auto near = [&](const TileKey& at) {
        return m_centreColumn != kNoCentre && std::abs(int64_t(at.first) - m_centreColumn) <= m_precacheRadius &&
               std::abs(int64_t(at.second) - m_centreRow) <= m_precacheRadius;
    };
    const auto sweep = [&](const Name& state, const TileKey& at, const TileData& variant) {
        if (!force && state == m_gameState && near(at))
            return;
        // Near the centre the variant in force keeps what it shares.
        const TileData* inForce = !force && near(at) ? GetTileData(at.first, at.second) : nullptr;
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
    record.prefetchGroup = data->placedObjects.IsValid() ? RsClumpInstance::Create(data->placedObjects) : nullptr;
    if (record.prefetchGroup == nullptr) {
        record.prefetchGroup = new RsClumpInstance;
        record.prefetchGroup->Init(String::Concat(name, String("/np")).CStr());
    }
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

void TileManager::GiveBackTileResources(const TileData& data) const {
    if (!PathRequestManager::IsPathFindingDisabled())
        UnloadIfFree(data.pathTileData);
    UnloadIfFree(data.heightfield);
    const ObjectData* placed = data.placedObjects.IsLoaded() ? data.placedObjects.Get() : nullptr;
    const RsRef<CollisionShape> objectShape = placed != nullptr ? placed->collisionShape : RsRef<CollisionShape>();
    UnloadIfFree(data.placedObjects);
    UnloadIfFree(data.terrainShape);
    UnloadIfFree(data.visualObjects);
    UnloadIfFree(objectShape);
}

namespace {

// The placed objects of newData replace oldData's among domain's entities at
// origin: only the records that differ are destroyed or created.
void DiffDomainObjects(Domain& domain, const ObjectData* oldData, const ObjectData& newData, const vec3& origin) {
    Array<EntityHandle> entities;
    const EntityHandleArray& members = domain.Entities();
    for (uint32_t i = 0; i < members.Count(); ++i)
        if (members[i] != kNoEntity && EntityHandleTable::AddRef(members[i]))
            entities.PushBack(members[i]);
    Array<EntityHandle> toDestroy;
    Array<ObjectPrototypeRecord> toCreate;
    ObjectScope::DiffPlacedObjects(oldData, newData, entities, toDestroy, toCreate);
    ObjectScope::ApplyPlacedObjectChanges(toDestroy, toCreate, &domain, origin);
    for (EntityHandle& handle : entities)
        if (handle != kNoEntity)
            EntityHandleTable::Release(handle);
}

// What a switch between two variants of one tile changes.
bool SameVariant(const TileData& a, const TileData& b) {
    return a.heightfield == b.heightfield && a.terrainShape == b.terrainShape && a.staticShape == b.staticShape &&
           a.placedObjects == b.placedObjects && a.visualObjects == b.visualObjects &&
           a.pathTileData == b.pathTileData && a.physicsMaterial == b.physicsMaterial;
}

}  // namespace

void TileManager::SwitchWorldStateObjects(const LevelData* data, const Name& previous, const Name& state) {
    const ObjectDataRef* next = data != nullptr ? data->worldStateGlobalObjects.Find(state) : nullptr;
    Domain* domain = KnownDomainTable::Get(kKD_WorldState);
    if (next == nullptr || domain == nullptr)
        return;
    const ObjectDataRef* before = data->worldStateGlobalObjects.Find(previous);
    // Both held loaded while the diff reads them.
    const ObjectData* newData = next->Acquire();
    const ObjectData* oldData = before != nullptr ? before->Acquire() : nullptr;
    if (newData != nullptr)
        DiffDomainObjects(*domain, oldData, *newData, vec3(0, 0, 0));
    if (oldData != nullptr)
        before->Unlock();
    if (newData != nullptr)
        next->Unlock();
}

void TileManager::SetGameState(const Name& state) {
    if (state == m_gameState)
        return;
    if (EntityWorld* game = GameEntityWorld())
        SimWorld::Of(game)->Pool().HelpUntilIdle();
    const Name previous = m_gameState;
    m_gameState = state;
    if (m_level != nullptr)
        m_level->SetGameState(state);
    RegisterTileVisuals();
    const LevelData* data = m_level != nullptr ? m_level->Data() : nullptr;
    const TileCopyTable* oldVariants = data != nullptr ? data->aggregateOverrideTiles.Find(previous) : nullptr;
    const TileCopyTable* newVariants = data != nullptr ? data->aggregateOverrideTiles.Find(state) : nullptr;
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
            from = from != nullptr ? from : fallback;
            to = to != nullptr ? to : fallback;
            if (from == nullptr || to == nullptr || SameVariant(*from, *to))
                continue;
            const bool objectsChanged = !(from->placedObjects == to->placedObjects);
            const bool navigationChanged = !(from->pathTileData == to->pathTileData);
            TerrainTile* terrain = (record.flags & kTile_Active) != 0 ? record.terrain : nullptr;
            if (navigationChanged && terrain != nullptr)
                DeactivateNavTile(record);
            if (objectsChanged && terrain != nullptr) {
                terrain->DestroyObjects();
                terrain->DestroyStaticCollision();
            }
            record.data = to;
            const bool urgent = terrain != nullptr || record.requestedActive;
            record.requestedActive = urgent;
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
        if (terrain == nullptr || change.from->placedObjects == record.data->placedObjects)
            continue;
        Domain* domain = terrain->GetDomain();
        const ObjectData* newData = record.data->placedObjects.IsValid() ? record.data->placedObjects.Get() : nullptr;
        if (domain == nullptr || newData == nullptr) {
            terrain->CreatePlacedEntities();
            continue;
        }
        const ObjectData* oldData = change.from->placedObjects.IsValid() ? change.from->placedObjects.Get() : nullptr;
        DiffDomainObjects(*domain, oldData, *newData, terrain->GetOrigin());
    }
}

// ---- Presentation.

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
        region.tableColumns = uint32_t(std::max<int64_t>(AmbientRegionDesc::CellsOf(tile.scale.x), 0));
        region.tableRows = uint32_t(std::max<int64_t>(AmbientRegionDesc::CellsOf(tile.scale.z), 0));
        TerrainTileRefs terrain;
        terrain.renderData = tile.rndTileData;
        terrain.heightfield = tile.heightfield;
        scene->QueueAddTile(at, {entry.key.first, entry.key.second}, region, terrain);
    }
}

void TileManager::UpdateNearTiles() {
    if (m_nearShown && m_nearQuadrant == m_quadrant && m_nearColumn == m_centreColumn && m_nearRow == m_centreRow)
        return;
    ObjectScope::SceneKey next[4];
    const uint32_t count = m_centreColumn == kNoCentre ? 0u : 4u;
    if (count != 0) {
        const int32_t sx = (m_quadrant & 1u) != 0 ? 1 : -1;
        const int32_t sz = (m_quadrant & 2u) != 0 ? 1 : -1;
        next[0] = {m_centreColumn, m_centreRow};
        next[1] = {m_centreColumn + sx, m_centreRow};
        next[2] = {m_centreColumn, m_centreRow + sz};
        next[3] = {m_centreColumn + sx, m_centreRow + sz};
    }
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

void TileManager::UpdateCenterVisuals(int32_t column, int32_t row) {
    if ((column == m_visualsColumn && row == m_visualsRow) || GetTileObject(column, row) == nullptr)
        return;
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
    if (scene != nullptr && (data != nullptr || m_centreVisualsLocked))
        scene->QueueSetCentreVisuals(data != nullptr ? visuals : RsRef<ObjectData>());
    if (data != nullptr) {
        const String name = String::Format("%02dx%02d_FAR", column, row);
        Domain* domain = KnownDomainTable::Get(kKD_Terrain);
        const vec3 origin(0, 0, 0);
        ObjectScope::CreateEffects(name.CStr(), origin, data->effects, domain, oldEffects, m_centreEffects);
        ObjectScope::CreateLights(name.CStr(), origin, data->lights, domain, oldLights, m_centreLights);
        ObjectScope::PlaySounds(data->sounds, origin, oldSounds, m_centreSounds);
    }
    ObjectScope::DestroyTableEntities(oldEffects);
    ObjectScope::DestroyTableEntities(oldLights);
    ObjectScope::StopTableSounds(oldSounds);
    if (m_centreVisualsLocked)
        m_centreVisuals.Unlock();
    m_centreVisuals = visuals;
    m_centreVisualsLocked = data != nullptr;
    m_visualsColumn = column;
    m_visualsRow = row;
}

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
