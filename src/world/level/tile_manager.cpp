// The tile manager's life, the simulation bubble and the physics world's frame.
#include "world/level/tile_manager.h"

#include <algorithm>

#include "core/seam_registry.h"
#include "object/reflection/rtti_define.h"
#include "physics/components/co_dummy_physics.h"
#include "physics/components/co_physics.h"
#include "physics/world/kit_physics_world.h"
#include "platform/physkit/pk_rigid_body.h"
#include "render/scene/scene_graph.h"
#include "sim/simulation_manager.h"
#include "world/level/level.h"
#include "world/level/terrain_tile.h"
#include "world/level/tile_manager_internal.h"

namespace Yx {

YX_RTTI_DEFINE_ABSTRACT(TileManager, RTTIObject)

namespace {

// The kit collision tolerance fraction a border box is computed with.
constexpr float kBorderToleranceFactor = 0.5f;

// Only the position changes; the rest of the transform is read and written back as it was.
void MoveObject(PkWorldObject& object, const vec3& shift) {
    Transform t = object.Collidable().GetTransform();
    t.position = t.position + shift;
    object.SetTransform(t);
}

// The entity that owns a kit object: a rigid body's component, a phantom's
// when it carries 7001 or 7002.
Entity* OwnerOf(const PkWorldObject& object) {
    // A rigid body's user data is read as a Component pointer, so whoever sets it must store
    // exactly that type or null. Null means the body has no owner.
    if (object.AsRigidBody() != nullptr) {
        const auto* component = reinterpret_cast<const Component*>(object.UserData());
        return component != nullptr ? component->GetEntity() : nullptr;
    }
    return GetEntityOfObject(object);
}

}  // namespace

// Returns the hooks that were in force, so a caller can put them back later.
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

// The number comes from one counter shared by all managers, so a generation remembered from one
// manager does not match a later one's until the counter wraps.
void TileManager::TilesChanged() { m_tileGeneration = ++g_lastTileGeneration; }

// Negative radii are raised to 0 and the precache radius is never below the active one: active 2
// with precache 1 gives 2 and 2.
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
        // The tiles go while the bracket above is open, and the table is emptied before it closes,
        // so the rebuilt search finds no node set of a deleted tile.
        for (auto& entry : m_tiles) {
            TileRecord* record = entry.value;
            delete record->terrain;
            FreeTileGroups(*record);
            delete record;
        }
        m_tiles.Clear();
    }
    // Each hibernation record holds a reference on its bodies and, when set, on its entity handle;
    // both are given back here.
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

// Answers only when the Game physics world uses this very manager. Any other manager gets null,
// and callers here then shift by the full wanted amount, skip border handling and count every box
// as inside.
PkWorld* TileManager::KitWorld() const {
    KitPhysicsWorld* physics = KitPhysicsWorld::Game();
    return physics != nullptr && physics->GetTileManager() == this ? physics->GetKitWorld() : nullptr;
}

// Without level data the result is false and height is left untouched.
bool TileManager::GetWaterPlaneHeight(float* height) const {
    const LevelData* data = m_level != nullptr ? m_level->Data() : nullptr;
    if (data == nullptr)
        return false;
    *height = data->waterPlaneHeight;
    return true;
}

// In modes 0 and 1 local coordinates are relative to m_origin: world x 1030 with origin x 1000 is
// local 30. In other modes both frames are the same.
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
                // Guards the divisions below. With a step shift of 2, a tile size of 256 and a
                // side of 64, the cell is 4 * 256 / 64 = 16.
                if (heightfield->side > 0) {
                    const float step = std::ldexp(1.0f, data->heightfieldStepShift);
                    m_cellX = step * m_tileSize.x / float(heightfield->side);
                    m_cellZ = step * m_tileSize.z / float(heightfield->side);
                }
                // Pairs with the successful Acquire above, so it stays inside the null check.
                tile->heightfield.Unlock();
            }
        }
    }
    RegisterTileVisuals();
    SetCenter(point, false);
}

// Only records the request: m_mode and the current centre stay as they are. The pending flag also
// keeps SetCenterTile from clearing m_fixedCentre.
void TileManager::FixSimBubbleAt(const vec3& point) {
    m_requestedMode = 0;
    m_pendingCentre = point;
    m_fixedCentre = point;
    m_pending = true;
}

void TileManager::RequestMode(int32_t mode) {
    m_requestedMode = mode;
    m_pending = true;
    // With a centre tile set, its world centre at height 0 becomes the pending point; otherwise
    // the earlier pending point stands.
    m_pendingCentre = m_centreColumn == kNoCentre
                          ? m_pendingCentre
                          : vec3(float(m_centreColumn) * m_tileSize.x + m_gridOrigin.x, 0.0f,
                                 float(m_centreRow) * m_tileSize.z + m_gridOrigin.z);
}

// The box spans 2 * radius + 1 tiles each way. With radius 1, tile size 256, column 3 and a zero
// grid origin, x runs from 2 * 256 - 128 = 384 to 4 * 256 + 128 = 1152. Note that max comes before
// min in the parameters.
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

// Any missing link in the chain from simulation to level to tile manager gives false and leaves
// bounds unchanged; dynamic_cast also yields null for another kind of level.
bool GetSimBubbleBounds(Box3& bounds) {
    SimulationManager* manager = SimulationManager::Get();
    const auto* level = manager != nullptr ? dynamic_cast<const Level*>(manager->Level()) : nullptr;
    const TileManager* tiles = level != nullptr ? level->GetTileManager() : nullptr;
    return tiles != nullptr && tiles->LoadedAreaBox(bounds);
}

void TileManager::SetCenterTile(int32_t column, int32_t row) {
    PkArray<uint32_t> outside;
    // Only mode 1 moves the local frame with the centre. In other modes outside stays empty, so
    // the border step below returns at once.
    if (m_mode == 1) {
        // The shift is the old origin minus the new centre. From origin x 0 to column 2 with
        // 256-wide tiles it is -512: objects move by -512 and the origin becomes 512, so world
        // positions hold.
        const vec3 wanted(m_origin.x - (float(column) * m_tileSize.x + m_gridOrigin.x), m_origin.y,
                          m_origin.z - (float(row) * m_tileSize.z + m_gridOrigin.z));
        PkWorld* kit = KitWorld();
        const uint64_t start = Stamp();
        // The shift the kit returns, not the wanted one, drives everything after it, so bodies
        // outside the kit and the origin stay in step with those inside.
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
        // Bodies inside a world were already moved by the kit; shifting them again would put them
        // off by the same amount twice.
        if (PkRigidBody* body = terrain->Body(); body != nullptr && body->World() == nullptr)
            MoveObject(*body, shift);
        if (PkRigidBody* body = terrain->GetStaticBody(); body != nullptr && body->World() == nullptr)
            MoveObject(*body, shift);
    }
}

// Keeps hibernated bodies at their world positions when the origin moves.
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
    // Maps handle ids to objects once, instead of scanning the whole world for each reported
    // handle.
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
        // Both boxes are in the local frame, so no origin is added here. A body that still fits
        // needs nothing.
        if (PhysicsTileManager::BoxInside(extents, box, 0.0f))
            continue;
        if (body.HasProperty(kPhysProp_CharacterListener) || body.HasProperty(kPhysProp_KeepAtBorder))
            continue;
        if (entity != nullptr && entity->IsDestroyed())
            continue;
        if (entity != nullptr && RTTICast<CoDummyPhysics>(entity->GetCachedComponent(kEntityCache_Physics)) != nullptr)
            continue;
        // Dropping the entity makes the body hibernate alone and leaves its owner neither
        // hibernated nor destroyed.
        if (body.HasProperty(kPhysProp_BareHibernate))
            entity = nullptr;
        // The box is handed on in world coordinates because the local frame can move again later.
        // It relies on SetCenterTile having updated m_origin first.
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
    // With no kit world there is no border to be outside of.
    if (kit == nullptr)
        return true;
    // The broad-phase box is local, so it is brought into world coordinates to compare with
    // worldBox.
    const Box3 extents = Shifted(kit->GetSettings().broadPhaseBox,
                                 m_mode == 0 || m_mode == 1 ? m_origin : vec3(0, 0, 0));
    return BoxInside(extents, worldBox, margin);
}

}  // namespace Yx
