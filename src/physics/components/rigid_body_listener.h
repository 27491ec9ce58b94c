// RigidBodyListener: hears the contacts of a set of rigid bodies for their
// owner. The kit's cached collision events reach it after the step; each
// added contact becomes a PhysicsContact (entities by counted handle, world
// position, normal, both materials) kept under the lock, and once per tick
// after the step the contacts go to every registered target. Contacts with
// an ignored entity are disabled in the kit and never reported; the effects
// fill that list for the debris they spawn.
//
// Owners end a listener only through RequestDelete. While the kit world is
// locked, neither the deletion nor the removal of the entity-listener part
// from a body happens directly: both wait for the world's next safe point
// as queued callbacks; bodies to watch wait in the pending list until the
// next dispatch.
//
// Ownership: counted; created with one reference, the creator's; the last
// Release deletes it. Threading: contacts may come from any thread that
// dispatches the cached events (under the lock); everything else runs on
// the simulation thread.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/array.h"
#include "object/entity/entity_ref.h"
#include "physics/components/world_physics_listener.h"
#include "physics/world/kit_physics_world.h"
#include "platform/physkit/pk_collision_events.h"
#include "platform/physkit/pk_world_listeners.h"

namespace Yx {

class CoPhysicsRigidBody;
class Entity;
class PkRagdollInstance;
class PkRigidBody;
class PkWorld;

class RigidBodyListener final : public WorldPhysicsListener, public PkCollisionEventListener, public PkEntityListener {
public:
    // Watches the component's body in its entity's world (none when the
    // entity belongs to no simulation world).
    explicit RigidBodyListener(CoPhysicsRigidBody& component);
    // The same, rejecting the contacts of ignored from the start.
    RigidBodyListener(CoPhysicsRigidBody& component, const Entity* ignored);
    // Watches every body of ragdoll in world.
    RigidBodyListener(SimWorld* world, const PkRagdollInstance& ragdoll);
    // Watches body (null: nothing) in the simulation manager's Game world.
    explicit RigidBodyListener(PkRigidBody* body);
    RigidBodyListener(const RigidBodyListener&) = delete;
    RigidBodyListener& operator=(const RigidBodyListener&) = delete;

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release();
    int32_t RefCount() const { return m_refs.load(std::memory_order_acquire); }

    // The only way an owner ends the listener: at once when its first body
    // is in no locked kit world, else at that world's next safe point.
    void RequestDelete();

    // While the body's kit world is locked it waits (referenced) until the
    // next dispatch.
    void AddBodyOrDefer(PkRigidBody* body);
    void AddBody(PkRigidBody* body);
    // Stops watching body (order kept). immediate: the body is going away
    // and keeps the entity-listener part; otherwise that part is removed
    // now, or at the world's safe point while it is locked.
    void RemoveBody(PkRigidBody* body, bool immediate);
    void RemoveAllBodies();

    // Contacts with entity are rejected from now on (the effects' debris).
    void AddIgnoredEntity(const Entity* entity);
    uint32_t IgnoredEntityCount() const { return m_ignored.Count(); }
    // The first ignored entity's handle, or none.
    EntityHandle IgnoredEntity() const { return m_ignored.IsEmpty() ? kNoEntity : m_ignored[0].Handle(); }

    const Array<PkRigidBody*>& GetWatchedBodies() const { return m_bodies; }
    uint32_t PendingBodyCount() const { return m_pending.Count(); }
    const Array<PhysicsContact>& GetAddedContacts() const { return m_added; }

    // ---- The kit's collision events.
    void ContactAdded(const PkCollisionEventRecord& record, PkRigidBody& watched) override;
    // Nothing is recorded for a removal.
    void ContactRemoved(const PkCollisionEventRecord& record, PkRigidBody& watched) override;

    // ---- The kit's entity listener: a deleted body stops being watched.
    void EntityDeleted(PkRigidBody& body) override { RemoveBody(&body, true); }

    // ---- The physics listener.
    PkWorldObject* GetTrackedObject() const override;
    void Dispatch() override;
    void SetEnabled(bool) override {}
    void OnFilterChanged(uint32_t, uint32_t) override {}

private:
    ~RigidBodyListener() override;
    void WatchComponentBody(CoPhysicsRigidBody& component);
    // Under the lock: whether other's entity is ignored (dead entries are
    // purged on the way).
    bool IsIgnored(const PkRigidBody& other);

    std::atomic<int32_t> m_refs{1};
    Array<PkRigidBody*> m_bodies;
    Array<PhysicsContact> m_added;
    Array<PhysicsContact> m_removed;  // always empty: removals record nothing
    Array<EntityRef> m_ignored;
    Array<PkRigidBody*> m_pending;  // referenced
};

}  // namespace Yx
