// Bodies and entities that left the simulation bubble, kept until it reaches them again.
#include <algorithm>
#include <utility>

#include "object/entity/messages.h"
#include "object/entity/sync_trace_hooks.h"
#include "physics/components/co_physics.h"
#include "physics/world/kit_physics_world.h"
#include "platform/physkit/pk_rigid_body.h"
#include "world/level/level_data.h"
#include "world/level/tile_manager.h"
#include "world/level/tile_manager_internal.h"

namespace Yx {

namespace {

CoPhysics* PhysicsOf(const Entity& entity) {
    return RTTICast<CoPhysics>(entity.GetCachedComponent(kEntityCache_Physics));
}

}  // namespace

// The key is an entity's handle value, or a bare body's sort id combined with kBareBodyKey. The
// table keeps ownership of the record, and null means nothing is listed under the key.
const TileManager::HibernationRecord* TileManager::FindHibernated(uint32_t key) const {
    return m_hibernated.Find(key);
}

void TileManager::HibernateGameEntity(Entity& entity, PkWorldObject* body, const Box3& box, PkWorld* kitWorld) {
    const EntityWorld* world = entity.GetWorld();
    WriteSyncTraceHexLine(world, "HibernateGameEntity", uint32_t(entity.Handle()));
    CoPhysics* physics = PhysicsOf(entity);
    // The body's own world comes first, then the caller's, then the physics component's, and last
    // the tile manager's default.
    PkWorld* kit = body != nullptr && body->World() != nullptr ? body->World() : kitWorld;
    if (kit == nullptr && physics != nullptr && physics->GetKitWorld() != nullptr)
        kit = physics->GetKitWorld()->GetKitWorld();
    if (kit == nullptr)
        kit = KitWorld();
    const uint32_t key = uint32_t(entity.Handle());
    // An entity already listed is left alone, so its bodies are not referenced twice.
    if (kit == nullptr || entity.Handle() == kNoEntity || m_hibernated.Contains(key))
        return;
    // Sent before anything is changed: a handler may destroy the entity, and the test below can
    // then leave without undoing a half-made record.
    SendMessage(new SimulationStatusMessage(1), &entity);
    if (entity.IsDestroyed())
        return;
    entity.hibernated = true;
    HibernationRecord record;
    record.kitWorld = kit;
    record.bounds = box;
    if (physics != nullptr) {
        // Applied before GetBody, so the body listed is the one that results from the pending
        // changes.
        if (physics->GetPendingFlags() != 0)
            physics->ApplyPendingChanges();
        PkWorldObject* own = physics->GetBody();
        if (own != nullptr) {
            // The record's reference is taken before RemoveFromWorld, so the body outlives its
            // removal.
            own->AddReference();
            record.bodies.PushBack(own);
            // The body's present box replaces the caller's, and is read here because the body
            // leaves the world just below. It is local, so the origin is added: the bounds then
            // stay valid when the origin moves.
            if (own->World() != nullptr)
                record.bounds = Shifted(own->BroadPhaseBox(kit->GetSettings().collisionTolerance * 0.5f), m_origin);
        }
        physics->RemoveFromWorld(nullptr);
        physics->hibernated = true;
        // Stops at the first ancestor already flagged, relying on the ones above it having been
        // flagged with it.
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
    // The handle taken here is the one WakeRecord releases.
    Entity::GetHandle(&entity, &record.entity);
    // The body list is read before the record is moved into the table, which empties it.
    for (PkWorldObject* listed : record.bodies)
        m_bodyKeys.Insert(listed, key);
    m_hibernated.Insert(key, std::move(record));
}

void TileManager::HibernateBody(PkWorld* kitWorld, PkWorldObject& body, const Box3& box) {
    // Also catches a body listed under its entity's key, which the key test further down would
    // miss.
    if (m_bodyKeys.Contains(&body))
        return;
    PkWorld* kit = body.World() != nullptr ? body.World() : kitWorld;
    if (kit == nullptr)
        return;
    // Read while the body is still in its world, since removal costs it its id. The limit keeps
    // keys apart: id 0x10000005 combined with the tag would give 0xF0000005, the same key as id 5.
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

// Undoes a hibernation for a record already out of the table. Without addToWorld the bodies stay
// out of the kit, but flags, body keys, references and the entity handle are still given back.
void TileManager::WakeRecord(HibernationRecord& record, bool addToWorld) {
    Entity* entity = record.entity != kNoEntity ? EntityRef::Resolve(&record.entity) : nullptr;
    if (entity != nullptr)
        WriteSyncTraceNameLine(entity->GetWorld(), "Waking Entity", entity->CStr());
    CoPhysics* physics = entity != nullptr ? PhysicsOf(*entity) : nullptr;
    if (physics != nullptr) {
        physics->hibernated = false;
        if (addToWorld) {
            // The component rejoins the Game physics world, and only if that still wraps the kit
            // world it left.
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
        // The key goes before the reference, which may be the last one keeping the body alive.
        m_bodyKeys.Remove(body);
        body->RemoveReference();
    }
    record.bodies.Clear();
    // The message waits until the body records are cleared, so its handlers find the entity fully
    // awake.
    if (entity != nullptr && !entity->IsDestroyed()) {
        entity->hibernated = false;
        SendMessage(new SimulationStatusMessage(0), entity);
    }
    if (record.entity != kNoEntity)
        EntityHandleTable::Release(record.entity);
    record.entity = kNoEntity;
}

// The record leaves the table before it is woken, because waking sends messages whose handlers may
// hibernate or wake objects and so change the table under a pointer into it.
bool TileManager::EraseHibernated(uint32_t key, bool addToWorld) {
    HibernationRecord* record = m_hibernated.Find(key);
    if (record == nullptr)
        return false;
    HibernationRecord taken = std::move(*record);
    m_hibernated.Remove(key);
    WakeRecord(taken, addToWorld);
    return true;
}

// Drops the record without returning the bodies to the kit; Wake is the counterpart that adds them
// back.
bool TileManager::WakeEntity(const Entity& entity) {
    const uint32_t key = uint32_t(entity.Handle());
    return entity.Handle() != kNoEntity && EraseHibernated(key, false);
}

// For a body that belongs to an entity this finds the entity's key, so the entity's whole record
// is released.
bool TileManager::WakeBody(const PkWorldObject& body) {
    const uint32_t* key = m_bodyKeys.Find(&body);
    return key != nullptr && EraseHibernated(*key, false);
}

void TileManager::WakeInBox(const Box3& box) {
    // Keys are gathered first because EraseHibernated changes the table being walked. Sorting
    // makes the wake order independent of the hash order.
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
    // Either box may qualify: the bounds stored at hibernation, or the body's present ones in case
    // it was moved while out of the world.
    const Box3 current = Shifted(body.BroadPhaseBox(0.1f), m_origin);
    if (!IsInsideBroadphase(record->bounds, 0.0f) && !IsInsideBroadphase(current, 0.0f))
        return false;
    return EraseHibernated(key, true);
}

void TileManager::HibernateBody(PkRigidBody& body, const Box3& worldBox) { HibernateBody(nullptr, body, worldBox); }

// With no kit world passed, a body that is in no world is ignored.
void TileManager::HibernateWorldObject(PkWorldObject& object, const Box3& worldBox) {
    HibernateBody(nullptr, object, worldBox);
}

void TileManager::HibernateEntity(Entity& entity, const Box3& worldBox) {
    HibernateGameEntity(entity, nullptr, worldBox, nullptr);
}

// Wakes at once, with no test of the bounds against the kit's extents, unlike WakeIfInside.
bool TileManager::Wake(Entity& entity) {
    return entity.Handle() != kNoEntity && EraseHibernated(uint32_t(entity.Handle()), true);
}

}  // namespace Yx
