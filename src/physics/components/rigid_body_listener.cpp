/*
 * Gathers contacts from a set of rigid bodies and passes them on in one batch per dispatch. Bodies
 * come in through AddBodyOrDefer, either straight into the watched list or, under a locked world,
 * into the pending list that Dispatch empties. ContactAdded filters each kit event and appends a
 * PhysicsContact under the lock; Dispatch shows the batch to the targets and then clears it.
 * Teardown follows the same split: direct work when the world is unlocked, a queued world callback
 * when it is locked.
 */
#include "physics/components/rigid_body_listener.h"

#include "object/entity/entity.h"
#include "object/entity/sync_trace_hooks.h"
#include "physics/components/co_physics.h"
#include "physics/components/co_physics_rigid_body.h"
#include "physics/world/collision_layers.h"
#include "physics/world/physics_collectors.h"
#include "physics/world/physics_system.h"
#include "physics/world/physics_world_seams.h"
#include "physics/world/team_collision_filter.h"
#include "platform/physkit/pk_ragdoll.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_world.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"

namespace Yx {

namespace {

// Listeners hear every layer: layer 31, team 0, team mode 0.
constexpr int32_t kListenerLayer = 31;

// Null both for a component without an entity and for an entity whose world is no SimWorld; the
// base class then registers the listener nowhere.
SimWorld* SimWorldOf(const Component& component) {
    const Entity* entity = component.GetEntity();
    return entity != nullptr ? dynamic_cast<SimWorld*>(entity->GetWorld()) : nullptr;
}

// Counts the keys ahead of the end mark: {4, 9, kPkKeyEnd, ...} gives 2. A full array has no end
// mark, so the bound is tested before the key is read.
int KeyDepth(const PkShapeKey (&keys)[kPkMaxContactKeys]) {
    int depth = 0;
    while (depth < kPkMaxContactKeys && keys[depth] != kPkKeyEnd)
        ++depth;
    return depth;
}

// Ends the listener at the world's safe point; the argument is the listener.
class DeleteRigidBodyListenerCallback final : public PkWorldCallback {
public:
    void Run(PkWorld&, uintptr_t argument) override {
        auto* listener = reinterpret_cast<RigidBodyListener*>(argument);
        SimWorld* world = listener->FindSimWorld();
        WriteSyncTraceLine(world, "Removing listener via hkWorldOperation::UserCallback");
        // The bodies must let go before the reference is dropped, since Release may delete the
        // listener.
        listener->RemoveAllBodies();
        listener->Release();
    }
};

// Takes the listener's entity-listener part off one body at the safe point.
class RemoveEntityListenerCallback final : public PkWorldCallback {
public:
    // The reference keeps the body alive until the world reaches its safe point, however many
    // other holders let go meanwhile.
    explicit RemoveEntityListenerCallback(PkRigidBody* body) : m_body(PkAddReference(body)) {}
    void Run(PkWorld&, uintptr_t argument) override {
        if (m_body != nullptr)
            m_body->RemoveEntityListener(reinterpret_cast<RigidBodyListener*>(argument));
        PkRelease(m_body);
    }

private:
    // Gives the body back when the callback goes without having run.
    ~RemoveEntityListenerCallback() override { PkRelease(m_body); }
    PkRigidBody* m_body;
};

bool IsWorldLocked(const PkRigidBody& body) { return body.World() != nullptr && body.World()->IsLocked(); }

// Only queues, whatever the world's state; callers test for a locked world first and do the work
// directly otherwise.
void QueueOrRun(PkWorld& world, PkWorldCallback* callback, RigidBodyListener* listener) {
    if (callback == nullptr)
        return;
    world.QueueCallback(callback, reinterpret_cast<uintptr_t>(listener));
    callback->RemoveReference();  // the world keeps its own
}

}  // namespace

// ---- Construction and destruction.

RigidBodyListener::RigidBodyListener(CoPhysicsRigidBody& component)
    : WorldPhysicsListener(kListenerLayer, 0, SimWorldOf(component), 0) {
    WatchComponentBody(component);
}

RigidBodyListener::RigidBodyListener(CoPhysicsRigidBody& component, const Entity* ignored)
    : WorldPhysicsListener(kListenerLayer, 0, SimWorldOf(component), 0) {
    // Goes in before the body is watched, so no contact can arrive ahead of the entry.
    AddIgnoredEntity(ignored);
    WatchComponentBody(component);
}

RigidBodyListener::RigidBodyListener(SimWorld* world, const PkRagdollInstance& ragdoll)
    : WorldPhysicsListener(kListenerLayer, 0, world, 0) {
    for (int i = 0; i < ragdoll.BodyCount(); ++i)
        AddBodyOrDefer(ragdoll.Body(i));
}

RigidBodyListener::RigidBodyListener(PkRigidBody* body)
    : WorldPhysicsListener(kListenerLayer, 0, SimulationManager::GameWorld(), 0) {
    AddBodyOrDefer(body);
}

void RigidBodyListener::WatchComponentBody(CoPhysicsRigidBody& component) { AddBodyOrDefer(component.GetRigidBody()); }

RigidBodyListener::~RigidBodyListener() {
    // An owner that let go without RequestDelete leaves no listener behind
    // on a body.
    for (uint32_t i = m_bodies.Count(); i-- > 0;) {
        m_bodies[i]->RemoveEntityListener(this);
        m_bodies[i]->RemoveCollisionListener(this);
    }
    // Bodies still waiting for a dispatch were never listened to; only their references have to be
    // returned.
    for (PkRigidBody* body : m_pending)
        body->RemoveReference();
}

void RigidBodyListener::Release() {
    // fetch_sub returns the count before the subtraction, so 1 marks the last holder. The
    // acquire-release order makes the other holders' writes visible before the delete.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

// ---- Watching bodies.

void RigidBodyListener::AddBodyOrDefer(PkRigidBody* body) {
    if (body == nullptr)
        return;
    if (IsWorldLocked(*body)) {
        body->AddReference();
        m_pending.PushBack(body);
        return;
    }
    AddBody(body);
}

// Takes no reference on the body: the pointer stays valid because EntityDeleted drops it from the
// list. A body already watched is skipped, so each listener part is added once.
void RigidBodyListener::AddBody(PkRigidBody* body) {
    if (body == nullptr || m_bodies.Find(body) >= 0)
        return;
    m_bodies.PushBack(body);
    body->AddCollisionListener(this);
    body->AddEntityListener(this);
}

void RigidBodyListener::RemoveBody(PkRigidBody* body, bool immediate) {
    const int32_t index = m_bodies.Find(body);
    if (index < 0)
        return;
    // Leaves the list first, so an EntityDeleted that arrives before the queued callback has run
    // finds no entry and returns.
    m_bodies.RemoveAt(uint32_t(index));
    if (!immediate) {
        if (IsWorldLocked(*body)) {
            QueueOrRun(*body->World(), new RemoveEntityListenerCallback(body), this);
        } else {
            body->RemoveEntityListener(this);
        }
    }
    body->RemoveCollisionListener(this);
}

void RigidBodyListener::RemoveAllBodies() {
    // Walks from the end because RemoveBody shortens the array: with three bodies it takes 2, 1, 0
    // and no unvisited entry moves.
    for (uint32_t i = m_bodies.Count(); i-- > 0;)
        RemoveBody(m_bodies[i], false);
}

void RigidBodyListener::AddIgnoredEntity(const Entity* entity) {
    if (entity == nullptr)
        return;
    // ContactAdded walks and purges this list, possibly on another thread.
    Lock();
    m_ignored.PushBack(EntityRef(entity));
    Unlock();
}

// ---- Contacts.

bool RigidBodyListener::IsIgnored(const PkRigidBody& other) {
    if (m_ignored.IsEmpty())
        return false;
    // A body without an entity gives an empty party, which matches nothing, but the walk still
    // purges dead entries. With [dead, A], removing index 0 moves A there, so the index must not
    // advance. A match ends the walk early and leaves later dead entries for another call.
    EntityRef party(GetEntityOfCdBody(other.Collidable()));
    for (uint32_t i = 0; i < m_ignored.Count();) {
        if (m_ignored[i].Get() == nullptr) {
            m_ignored.RemoveAt(i);  // dead: the walk goes on at the same place
            continue;
        }
        if (!party.IsEmpty() && m_ignored[i] == party)
            return true;
        ++i;
    }
    return false;
}

void RigidBodyListener::ContactAdded(const PkCollisionEventRecord& record, PkRigidBody& watched) {
    const bool watchedIsA = record.bodyA == &watched;
    PkRigidBody* other = watchedIsA ? record.bodyB : record.bodyA;
    if (other == nullptr)
        return;
    Lock();
    // Comes before the test for targets and muting, so ignored contacts are disabled in the kit
    // even when nobody would be told of them.
    if (IsIgnored(*other)) {
        if (PkWorld* world = watched.World())
            world->DisableContact(watched, *other);
        Unlock();
        return;
    }
    if (!GetEventListeners().IsEmpty() && !IsMuted()) {
        // The record orders its sides as A and B; keys are picked by the same test as the bodies,
        // so "own" always means the watched body. When it is B, its keys are keysB.
        const PkShapeKey(&otherKeys)[kPkMaxContactKeys] = watchedIsA ? record.keysB : record.keysA;
        const PkShapeKey(&ownKeys)[kPkMaxContactKeys] = watchedIsA ? record.keysA : record.keysB;
        const int32_t otherMaterial =
            KitPhysicsWorld::GetShapeMaterial(KeyDepth(otherKeys), false, other->Collidable(), otherKeys);
        const int32_t ownMaterial =
            KitPhysicsWorld::GetShapeMaterial(KeyDepth(ownKeys), false, watched.Collidable(), ownKeys);
        const TeamCollisionFilter* filter = PhysicsSystem::GetCollisionFilter();
        const uint32_t otherWord = other->Collidable().FilterInfo();
        // A pair the team filter rejects is only left unreported; unlike an ignored one, its
        // contact is not disabled.
        if (filter != nullptr && !filter->IsCollisionEnabled(GetCollisionFilter(), otherWord)) {
            Unlock();
            return;
        }
        // PushBack returns the new element's index. The reference holds only until the array grows
        // again, which the lock prevents while the fields are filled.
        PhysicsContact& contact = m_added[uint32_t(m_added.PushBack(PhysicsContact()))];
        contact.other.Fill(other->Collidable());
        const SimWorld* world = FindSimWorld();
        const auto* physics =
            world != nullptr ? dynamic_cast<const KitPhysicsWorld*>(world->GetPhysicsWorld()) : nullptr;
        // Without a KitPhysicsWorld to convert with, the position stays in the kit's frame.
        contact.position = physics != nullptr ? physics->PhysicsToWorld(record.position) : record.position;
        contact.normal = record.normal;
        contact.distance = record.distance;
        contact.value = record.value;
        contact.own.Set(GetEntityOfCdBody(watched.Collidable()));
        contact.body = &watched;
        contact.otherBody = other;
        contact.otherMaterial = otherMaterial;
        contact.ownMaterial = ownMaterial;
    }
    Unlock();
}

void RigidBodyListener::ContactRemoved(const PkCollisionEventRecord&, PkRigidBody&) {
    // Waits for a callback in progress; removals are not reported.
    Lock();
    Unlock();
}

// ---- The physics listener.

PkWorldObject* RigidBodyListener::GetTrackedObject() const { return m_bodies.IsEmpty() ? nullptr : m_bodies[0]; }

void RigidBodyListener::Dispatch() {
    // A target may end the listener from its callback.
    AddRef();
    // Contacts gathered before the listener was muted are not kept for later: the arrays are
    // cleared below either way.
    if (!IsMuted() && (!m_added.IsEmpty() || !m_removed.IsEmpty())) {
        const Array<IPhysicsEventListener*>& targets = GetEventListeners();
        // Last registered first. A target that removes itself during its call shifts only entries
        // already visited: when index 2 of three goes, 1 and 0 keep their places.
        for (uint32_t i = targets.Count(); i-- > 0;)
            targets[i]->OnCollisionEvents(m_added, m_removed);
    }
    for (PkRigidBody* body : m_pending) {
        // A body nobody else holds any more was deleted meanwhile.
        const bool alive = body->ReferenceCount() > 1;
        body->RemoveReference();
        // Uses AddBody, not AddBodyOrDefer, which could append to the array being walked here.
        if (alive)
            AddBody(body);
    }
    m_pending.Clear();
    m_added.Clear();
    m_removed.Clear();
    // May delete the listener, so no member may be touched after it. If a target called
    // RequestDelete, the count went from 2 to 1 there and reaches 0 here.
    Release();
}

// Gives up the creator's reference on either path, so an owner calls it once and then forgets the
// pointer. With no watched body, as when all are still pending, it ends at once and the destructor
// returns the pending references.
void RigidBodyListener::RequestDelete() {
    PkRigidBody* first = m_bodies.IsEmpty() ? nullptr : m_bodies[0];
    if (first == nullptr || !IsWorldLocked(*first)) {
        RemoveAllBodies();
        Release();
        return;
    }
    QueueOrRun(*first->World(), new DeleteRigidBodyListenerCallback, this);
}

}  // namespace Yx
