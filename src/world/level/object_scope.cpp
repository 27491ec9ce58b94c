/*
 * Builds and takes down what one set of object data puts into the world: effect and light
 * entities, sounds, a fixed collision body, and placed entities in a domain of their own.
 * CreateVisuals queues a scene tile and then runs CreateObjects, and both use the scope's pseudo
 * scene key, which DestroyObjects later uses for removal. The effect, light and sound passes are
 * keyed by record id and take a previous and a created table, so what exists already can be
 * carried over instead of remade. For placed entities, DiffPlacedObjects works out the changes and
 * ApplyPlacedObjectChanges carries them out. The destructor undoes whatever is still standing.
 */
#include "world/level/object_scope.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "audio/audio_manager.h"
#include "core/quat.h"
#include "core/trace.h"
#include "core/transform.h"
#include "effects/co_effect.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_ref.h"
#include "object/entity/entity_world.h"
#include "object/reflection/rtti_define.h"
#include "object/script/lua_api.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "physics/components/co_dummy_physics.h"
#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_world_seams.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_world.h"
#include "render/scene/co_light.h"
#include "render/scene/scene_graph.h"
#include "sim/sim_world.h"
#include "world/level/level.h"
#include "world/level/tile_data.h"

namespace Yx {

namespace {

// The world object property that keeps a body at the broad-phase border.
constexpr uint32_t kBorderProperty = 7007;

// Pseudo scene keys handed out so far (rows of the pseudo columns).
int32_t g_pseudoKeyRows = 0;

// These accessors hold this file's knowledge of the placement layout: values 0 to 2 are the
// position, 3 to 6 the rotation, 7 the scale, and word 0 the record id.
vec3 PositionOf(const ObjectPlacement& placement) {
    return vec3(placement.values[0], placement.values[1], placement.values[2]);
}

quat RotationOf(const ObjectPlacement& placement) {
    return quat(placement.values[3], placement.values[4], placement.values[5], placement.values[6]);
}

float ScaleOf(const ObjectPlacement& placement) { return placement.values[7]; }

// The id identifies a record from one pass to the next: the entity and sound tables use it as key,
// and DiffPlacedObjects compares nothing else.
uint32_t RecordIdOf(const ObjectPlacement& placement) { return placement.words[0]; }

// The live entity of handle; a stale handle is released and set to -1.
Entity* ResolveHandle(EntityHandle& handle) { return EntityRef::Resolve(&handle); }

// Resetting the variable keeps the same handle from being released twice, since callers test for
// kNoEntity first.
void ReleaseHandle(EntityHandle& handle) {
    EntityHandleTable::Release(handle);
    handle = kNoEntity;
}

// An entity of name at origin + the record's placement in world and domain,
// with its transform; null when it cannot be made.
Entity* CreatePlacedEntity(const String& name, uint32_t worldIndex, Domain* domain, const vec3& origin,
                           const ObjectPlacement& placement) {
    EntityWorld* world = EntityWorld::Get(worldIndex);
    if (world == nullptr)
        return nullptr;
    Entity* entity = Entity::Create(Name::Intern(name.CStr()), world, domain);
    if (entity == nullptr)
        return nullptr;
    CoTransform* transform = new CoTransform;
    // A refused component still belongs to the caller and must be deleted here. The entity is
    // returned all the same, without a transform.
    if (!entity->AddComponent(transform)) {
        delete transform;
    } else {
        // Only the position is offset: origin <100, 0, 50> with placement <2, 1, 3> gives <102, 1,
        // 53>. The record's scale is not applied here; CreateEffects passes it to the effect
        // component.
        transform->SetAbsTransform(Transform{origin + PositionOf(placement), RotationOf(placement)});
    }
    return entity;
}

// The entry of previous for id moves to created when its entity still
// lives; true when it did. A dead entry is dropped.
bool KeepExisting(uint32_t id, ObjectScope::EntityTable& previous, ObjectScope::EntityTable& created) {
    EntityHandle* held = previous.Find(id);
    if (held == nullptr)
        return false;
    // The handle is copied out first because held points into the table that Remove changes.
    // Removal comes before the insertion below because previous and created may be the same table,
    // as in CreateObjects.
    EntityHandle handle = *held;
    previous.Remove(id);
    const Entity* entity = ResolveHandle(handle);
    // A handle may still resolve to an entity that has been destroyed, and such an entity counts
    // as gone. ResolveHandle has already released a stale handle, so only one that still resolved
    // is released here.
    if (entity == nullptr || entity->IsDestroyed()) {
        if (handle != kNoEntity)
            ReleaseHandle(handle);
        return false;
    }
    // The table holds one handle for each id. A different handle under this id is released before
    // it is overwritten; an equal one is the handle being stored and must stay valid.
    if (EntityHandle* already = created.Find(id); already != nullptr && *already != handle)
        ReleaseHandle(*already);
    created.Insert(id, handle);
    return true;
}

void StoreCreated(uint32_t id, Entity& entity, ObjectScope::EntityTable& created) {
    EntityHandle handle = kNoEntity;
    Entity::GetHandle(&entity, &handle);
    // A handle already held under this id is released first, because the insertion would otherwise
    // lose it.
    if (EntityHandle* already = created.Find(id))
        ReleaseHandle(*already);
    created.Insert(id, handle);
}

// The record words hold the bit patterns of floats, not integers to convert: 0x3F800000 becomes
// 1.0, where a numeric conversion would give 1065353216.
float FloatOf(uint32_t bits) { return std::bit_cast<float>(bits); }

// The record's parameter blocks: the common block (colour, brightness and
// flicker), then the point light's (inner colour, inner brightness, inner
// and outer radius) or the projected light's (projection and up vectors,
// diameter and far distance).
void ApplyLightParameters(const ObjectLightRecord& record, CoLight& light) {
    light.color = record.vector1;
    light.brightness = FloatOf(record.words0[0]);
    light.flickerRate = FloatOf(record.words0[1]);
    light.flickerScale = FloatOf(record.words0[2]);
    // The light's actual type decides which further block is read. A light that is neither of the
    // two kinds gets the common block only.
    if (CoPointLight* point = RTTICast<CoPointLight>(&light)) {
        point->innerColor = record.vector2;
        point->innerBrightness = FloatOf(record.words1[0]);
        point->innerRadius = FloatOf(record.words1[1]);
        point->outerRadius = FloatOf(record.words1[2]);
    } else if (CoProjectedLight* projected = RTTICast<CoProjectedLight>(&light)) {
        projected->projectionVector = record.vector3;
        projected->upVector = record.vector4;
        projected->diameter = FloatOf(record.words2[0]);
        projected->farDistance = FloatOf(record.words2[1]);
    }
    light.changed = true;
}

// Only bit 0 decides: a byte of 3 means a projected light, a byte of 2 a point light.
bool IsProjected(const ObjectLightRecord& record) { return (record.bytes[0] & 1) != 0; }

// One creation pass over records (effects or lights): an entry of previous
// whose entity still lives moves to created; every other record makes the
// entity "<prefix><id>_<name text>" in world and domain with the component
// makeComponent builds. Answers the number made.
template <class Record, class MakeComponent>
uint32_t CreateRecordEntities(const Array<Record>& records, const char* prefix, uint32_t worldIndex,
                              const char* nameText, const vec3& origin, Domain* domain,
                              ObjectScope::EntityTable& previous, ObjectScope::EntityTable& created,
                              MakeComponent&& makeComponent) {
    // Reserves for the case that each record adds an entry: 10 entries held and 4 records ask for
    // room for 14.
    created.Reserve(created.Count() + records.Count());
    uint32_t count = 0;
    for (const Record& record : records) {
        const uint32_t id = RecordIdOf(record.placement);
        // A kept entity stays exactly as it is. Its transform and component are not rebuilt from
        // the record, and it does not count as made.
        if (KeepExisting(id, previous, created))
            continue;
        Entity* entity = CreatePlacedEntity(ObjectScope::ObjectName(prefix, id, nameText), worldIndex, domain, origin,
                                            record.placement);
        // Nothing is stored for a record that failed, so a later pass over the same records tries
        // it again.
        if (entity == nullptr)
            continue;
        // The component is built only once the entity exists, so there is none to free when the
        // entity cannot be made. If the entity refuses it, the entity is still stored and is
        // destroyed with the others.
        Component* component = makeComponent(record);
        if (!entity->AddComponent(component))
            delete component;
        StoreCreated(id, *entity, created);
        ++count;
    }
    return count;
}

// Null without a Game physics world; CreateStaticCollision then leaves the body outside any world,
// and a later call can add it.
PkWorld* GameKitWorld() {
    KitPhysicsWorld* physics = KitPhysicsWorld::Game();
    return physics != nullptr ? physics->GetKitWorld() : nullptr;
}

// Processes the Game world's destroy list now, or leaves it to the end of
// the component passes (the world's step does it) when called inside them:
// components being iterated must not be freed.
void ProcessGameDestroyList() {
    if (!SimWorld::IsOutsideStep())
        return;
    if (EntityWorld* game = EntityWorld::Get(WORLD_Game))
        game->ProcessDestroyList();
}

}  // namespace

YX_RTTI_DEFINE(ObjectScope, RTTIObject)

ObjectScope::ObjectScope() : m_sceneKey(NextPseudoKey(false)) {}

// Only the reference and the name are stored; nothing appears in the world until one of the Create
// methods is called. A scope with a name takes its key from the named column.
ObjectScope::ObjectScope(const RsRef<ObjectData>& data, const Name& name)
    : m_name(name), m_sceneKey(NextPseudoKey(!name.IsEmpty())), m_data(data) {}

ObjectScope::~ObjectScope() {
    DestroyObjects();
    DestroyStaticCollision();
    if (m_domain != nullptr) {
        // The domain is marked for deletion rather than deleted here. Leaving the name table at
        // once means the name no longer leads to it in the meantime.
        m_domain->MarkForDeletion();
        m_domain->_RemoveFromNameTable();
        m_domain = nullptr;
    }
}

ObjectScope::SceneKey ObjectScope::NextPseudoKey(bool named) {
    // Rows wrap within the 32-bit range; the columns keep them apart from
    // every tile.
    const int32_t row = g_pseudoKeyRows;
    // One counter serves both columns: a named scope may get row 0 and the next unnamed one row 1.
    // After INT32_MAX the count restarts at 0, because adding 1 would overflow a signed integer.
    g_pseudoKeyRows = row == INT32_MAX ? 0 : row + 1;
    return {named ? kNamedSceneColumn : kUnnamedSceneColumn, row};
}

String ObjectScope::ObjectName(const char* prefix, uint32_t id, const char* nameText) {
    // Prefix "FX", id 12 and text "Harbor" give "FX12_Harbor"; a null text gives "FX12_". The id
    // is printed as signed, so 0xFFFFFFFF appears as -1.
    String name = String::Format("%s%i_%s", prefix, int32_t(id), nameText != nullptr ? nameText : "");
    // Long names are cut at the end, so two with the same beginning can differ only by the id near
    // the front. The tables therefore rely on ids, not names.
    if (name.Length() > kMaxObjectNameLength)
        name = String(name.CStr(), int(kMaxObjectNameLength));
    return name;
}

void ObjectScope::StopTableSounds(SoundTable& table) {
    AudioManager* audio = AudioManager::Get();
    for (auto& entry : table) {
        // Null handles are entries for which PlaySounds started nothing. The table is emptied even
        // when there is no audio manager to stop the rest.
        if (audio != nullptr && !entry.value.IsNull())
            audio->StopSoundNow(entry.value);
    }
    table.Clear();
}

void ObjectScope::DestroyTableEntities(EntityTable& table) {
    for (auto& entry : table) {
        // Resolving may reset the handle, so it works on a copy. The entity is destroyed while the
        // handle still leads to it, and only then is the handle released.
        EntityHandle handle = entry.value;
        if (Entity* entity = ResolveHandle(handle))
            entity->Destroy();
        if (handle != kNoEntity)
            ReleaseHandle(handle);
    }
    table.Clear();
}

// ---- Static collision.

void ObjectScope::CreateStaticCollision() {
    if (!m_data.IsValid())
        return;
    const ObjectData* data = m_data.Get();
    if (data == nullptr)
        return;
    // The body is built once. A later call skips to the end of the method and only adds the body
    // to the kit world if it is in none.
    if (m_staticBody == nullptr) {
        m_shape = data->collisionShape;
        const CollisionShape* shape = m_shape.IsValid() ? m_shape.Acquire() : nullptr;
        // Records that an Unlock is owed for the Acquire above. The failure paths below settle it
        // themselves; otherwise DestroyStaticCollision does.
        m_shapeLocked = shape != nullptr;
        // Without a usable shape the lock and the reference are given back, so the scope is as
        // before and a later call can start afresh.
        if (shape == nullptr || shape->m_collisionShape == nullptr) {
            if (m_shapeLocked)
                m_shape.Unlock();
            m_shapeLocked = false;
            m_shape = {};
            return;
        }
        // The body is placed in the physics tile manager's local coordinates when there is one,
        // while the entity's transform further down keeps the world position m_origin.
        vec3 position = m_origin;
        if (KitPhysicsWorld* physics = KitPhysicsWorld::Game()) {
            if (PhysicsTileManager* tiles = physics->GetTileManager())
                position = tiles->WorldToLocal(m_origin);
        }
        PkRigidBodyDesc desc;
        desc.shape = shape->m_collisionShape;
        desc.transform.position = position;
        desc.motionType = PkMotionType::Fixed;
        desc.restitution = kStaticRestitution;
        desc.filterInfo = kStaticFilterInfo;
        m_staticBody = PkRigidBody::Create(desc);
        if (m_staticBody == nullptr) {
            m_shape.Unlock();
            m_shapeLocked = false;
            m_shape = {};
            return;
        }
        const String name = String::Format("StaticObjs_%s", m_name.CStr());
        Entity* entity = CreateEntityInWorld(Name::Intern(name.CStr()), WORLD_Game, kKD_Terrain);
        // The body does not depend on this entity: if none can be made, the body is still added to
        // the kit world below.
        if (entity != nullptr) {
            Entity::GetHandle(entity, &m_staticEntity);
            CoDummyPhysics* dummy = new CoDummyPhysics(m_staticBody, nullptr);
            m_staticBody->SetProperty(kBorderProperty, 1);
            if (!entity->AddComponent(dummy))
                delete dummy;
            CoTransform* transform = new CoTransform;
            if (entity->AddComponent(transform))
                transform->SetAbsPosition(m_origin);
            else
                delete transform;
            m_staticBody->SetName(entity->CStr());
        }
    }
    // Outside the creation block on purpose, so that a body made while no kit world existed can be
    // added by a later call.
    if (m_staticBody->World() == nullptr) {
        if (PkWorld* kit = GameKitWorld())
            kit->AddObject(m_staticBody);
    }
}

// Each part checks its own state, so calling this on a scope with no collision, or a second time,
// does nothing harmful. The body leaves its world before its reference is dropped, and the shape
// it was built from is unlocked only after that.
void ObjectScope::DestroyStaticCollision() {
    if (m_staticBody != nullptr) {
        m_staticBody->SetUserData(0);
        if (PkWorld* world = m_staticBody->World())
            world->RemoveObject(m_staticBody);
        m_staticBody->RemoveReference();
        m_staticBody = nullptr;
    }
    if (m_shapeLocked)
        m_shape.Unlock();
    m_shapeLocked = false;
    m_shape = {};
    if (m_staticEntity != kNoEntity) {
        if (Entity* entity = ResolveHandle(m_staticEntity))
            entity->Destroy();
        // Tested again because ResolveHandle may have released a stale handle and reset the
        // member.
        if (m_staticEntity != kNoEntity)
            ReleaseHandle(m_staticEntity);
    }
}

// ---- Visuals and objects.

void ObjectScope::CreateVisuals() {
    if (SceneGraph* scene = SceneGraph::Get()) {
        // A scope's pseudo tile: a region without ambient data.
        AmbientRegionDesc pseudoTile;
        pseudoTile.size = vec3(512, 1, 512);
        // Queued before CreateObjects, which queues the object data under the same scene key.
        scene->QueueAddTile(m_origin, m_sceneKey, pseudoTile);
    }
    // Effects and lights go into the terrain domain, not m_domain, so replacing the placed
    // objects' domain does not touch them. DestroyObjects finds them through their handles.
    CreateObjects(m_name.CStr(), KnownDomainTable::Get(kKD_Terrain));
}

void ObjectScope::CreateObjects(const char* nameText, Domain* domain) {
    if (m_objectsCreated || !m_data.IsValid())
        return;
    const ObjectData* data = m_data.Get();
    if (data == nullptr)
        return;
    // Set only once the data is at hand, so a call that came too early can be repeated. From here
    // on further calls do nothing until DestroyObjects clears the flag.
    m_objectsCreated = true;
    // Passing one table as both previous and created means that a second record with an id already
    // made in this pass keeps the first entity instead of making another.
    CreateEffects(nameText, m_origin, data->effects, domain, m_effects, m_effects);
    CreateLights(nameText, m_origin, data->lights, domain, m_lights, m_lights);
    PlaySounds(data->sounds, m_origin, m_sounds, m_sounds);
    if (SceneGraph* scene = SceneGraph::Get())
        scene->QueueAddObjectData(m_data, m_sceneKey, m_origin);
}

uint32_t ObjectScope::CreateEffects(const char* nameText, const vec3& origin, const Array<ObjectEffectRecord>& records,
                                    Domain* domain, EntityTable& previous, EntityTable& created) {
    return CreateRecordEntities(
        records, "FX", WORLD_FX, nameText, origin, domain, previous, created, [](const ObjectEffectRecord& record) {
            CoEffect* effect =
                new CoEffect(ScaleOf(record.placement), RsRef<Effect>(record.effect.Value()), kEB_LoopOnComplete);
            // A value of 0xFFFFFFFF means that the record chooses no visual type, and the effect
            // keeps the one it was constructed with.
            if (record.value != 0xFFFFFFFFu)
                effect->SetVisualType(int32_t(record.value));
            return effect;
        });
}

uint32_t ObjectScope::CreateLights(const char* nameText, const vec3& origin, const Array<ObjectLightRecord>& records,
                                   Domain* domain, EntityTable& previous, EntityTable& created) {
    return CreateRecordEntities(
        records, "Light", WORLD_Game, nameText, origin, domain, previous, created, [](const ObjectLightRecord& record) {
            // The cast gives both branches of the conditional a common type; the two light classes
            // are otherwise unrelated pointer types.
            CoLight* light = IsProjected(record) ? static_cast<CoLight*>(new CoProjectedLight) : new CoPointLight;
            ApplyLightParameters(record, *light);
            return light;
        });
}

uint32_t ObjectScope::PlaySounds(const Array<ObjectSoundRecord>& records, const vec3& origin, SoundTable& previous,
                                 SoundTable& created) {
    created.Reserve(created.Count() + records.Count());
    AudioManager* audio = AudioManager::Get();
    uint32_t count = 0;
    for (const ObjectSoundRecord& record : records) {
        const uint32_t id = RecordIdOf(record.placement);
        // A sound already held keeps its handle and is not started again, even if the record's cue
        // or position differs. The handle is copied before Remove because held points into the
        // table, which may also be the created one.
        if (const SoundHandle* held = previous.Find(id)) {
            const SoundHandle handle = *held;
            previous.Remove(id);
            created.Insert(id, handle);
            continue;
        }
        SoundCue cue;
        cue.name = record.name;
        // Without an audio manager a null handle is stored under the id. It still counts in the
        // result, and StopTableSounds passes over it.
        const SoundHandle handle =
            audio != nullptr ? audio->PlaySound3D(origin + PositionOf(record.placement), cue) : SoundHandle{};
        created.Insert(id, handle);
        ++count;
    }
    return count;
}

void ObjectScope::DestroyObjects() {
    // The tables are filled only after the flag is set, so there is nothing to take down without
    // it. This also makes the call from the destructor harmless after an explicit one.
    if (!m_objectsCreated)
        return;
    m_objectsCreated = false;
    DestroyTableEntities(m_effects);
    DestroyTableEntities(m_lights);
    StopTableSounds(m_sounds);
    if (SceneGraph* scene = SceneGraph::Get())
        scene->QueueRemoveTile(m_sceneKey);
}

// ---- Placed objects.

void ObjectScope::CreatePlacedObjects() {
    if (!m_data.IsValid())
        return;
    const ObjectData* data = m_data.Get();
    if (data == nullptr)
        return;
    // A repeated call replaces the domain. The old one leaves the name table before the new one is
    // made, because both carry the scope's name.
    if (m_domain != nullptr) {
        m_domain->MarkForDeletion();
        m_domain->_RemoveFromNameTable();
    }
    m_domain = new Domain(m_name);
    // No handle list is requested: the entities are grouped by m_domain, which the scope keeps.
    if (data->prototypes.Count() != 0)
        Level::CreatePlacedObjects(data->prototypes, m_origin, m_domain, nullptr);
    if (data->occluders.Count() != 0)
        Level::CreateOccluders(data->occluders, m_origin, m_domain, nullptr);
}

void ObjectScope::DiffPlacedObjects(const ObjectData* oldData, const ObjectData& newData, Array<EntityHandle>& entities,
                                    Array<EntityHandle>& toDestroy, Array<ObjectPrototypeRecord>& toCreate) {
    // Without old data every record is new, and nothing can need destroying.
    if (oldData == nullptr) {
        for (const ObjectPrototypeRecord& record : newData.prototypes)
            toCreate.PushBack(record);
        return;
    }
    Array<uint32_t> oldIds(kMEMTAG_Level);
    for (const ObjectPrototypeRecord& record : oldData->prototypes)
        oldIds.PushBack(RecordIdOf(record.placement));
    // Sorted for the binary searches below. Old ids 3, 5, 9 against new ids 5, 7, 9 keep 5 and 9,
    // create 7 and remove 3.
    std::sort(oldIds.begin(), oldIds.end());
    Array<uint32_t> kept(kMEMTAG_Level);
    for (const ObjectPrototypeRecord& record : newData.prototypes) {
        const uint32_t id = RecordIdOf(record.placement);
        // Records are matched by id alone: one that keeps its id but has a new placement or
        // prototype is neither destroyed nor created again.
        if (std::binary_search(oldIds.begin(), oldIds.end(), id))
            kept.PushBack(id);
        else
            toCreate.PushBack(record);
    }
    std::sort(kept.begin(), kept.end());
    Array<uint32_t> removed(kMEMTAG_Level);
    for (uint32_t id : oldIds) {
        // An id can occur more than once in the old data. Equal ids are adjacent after sorting, so
        // comparing with the last one added is enough to list each once.
        if (!std::binary_search(kept.begin(), kept.end(), id) && (removed.Count() == 0 || removed.Back() != id))
            removed.PushBack(id);
    }
    if (removed.Count() == 0)
        return;
    for (EntityHandle& handle : entities) {
        // Resolving works on the caller's array, so stale handles in entities are reset along the
        // way. The handles of matching entities are copied to toDestroy and remain in entities
        // too.
        Entity* entity = ResolveHandle(handle);
        if (entity != nullptr && std::binary_search(removed.begin(), removed.end(), uint32_t(entity->placedObjectId)))
            toDestroy.PushBack(handle);
    }
}

void ObjectScope::ApplyPlacedObjectChanges(Array<EntityHandle>& toDestroy, const Array<ObjectPrototypeRecord>& toCreate,
                                           Domain* domain, const vec3& origin) {
    for (EntityHandle& handle : toDestroy) {
        Entity* entity = ResolveHandle(handle);
        if (entity == nullptr)
            continue;
        // The entity is taken out of its domain before it is destroyed, so the domain, which lives
        // on, no longer lists it.
        if (Domain* owner = entity->GetDomain())
            owner->RemoveEntity(*entity);
        entity->Destroy();
    }
    // Comes before the creation so that, outside the step, the old entities are gone when new
    // records that may reuse their names are created.
    ProcessGameDestroyList();
    if (toCreate.Count() != 0)
        Level::CreatePlacedObjects(toCreate, origin, domain, nullptr);
}

// ---- Script function.

namespace {

// debug.DestroyObjectScope(scope): deletes a scope that no owner holds.
int DestroyObjectScope(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    // The cast relies on the type passed to LuaGetRTTIObject, which asks for an ObjectScope.
    ObjectScope* scope = static_cast<ObjectScope*>(LuaGetRTTIObject(L, 1, &ObjectScope::StaticType()));
    if (scope == nullptr)
        return 0;
    // Deleting an owned scope would leave its owner with a dangling pointer, so the call only
    // warns.
    if (scope->IsOwned()) {
        Trace::Printf(TT_Lua, TL_Warning,
                      "debug.DestroyObjectScope: scope '%s' belongs to a trigger or the tile manager; not destroyed",
                      scope->GetName().CStr());
        return 0;
    }
    // The destructor removes the scope's objects, collision and domain, so nothing has to be taken
    // down beforehand.
    delete scope;
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(debug, "DestroyObjectScope", DestroyObjectScope)

}  // namespace Yx
