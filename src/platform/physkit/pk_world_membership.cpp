// Objects entering and leaving the world, their filter updates and boxes.
#include <algorithm>

#include "platform/physkit/pk_collision_events.h"
#include "platform/physkit/pk_constraint.h"
#include "platform/physkit/pk_phantom.h"
#include "platform/physkit/pk_world_internal.h"

namespace Yx {

// Takes objects into a world and out again, keeping its lists, ids and listeners in step with the
// library's world. A public call made while the world is locked becomes a queued operation;
// otherwise it goes straight to its "Now" twin. Adding gives out the ids first, then makes the
// library side, then refreshes phantoms and tells listeners. Removing runs the other way:
// constraints, listeners, contacts and overlaps go while the ids still hold, then the library
// side, the lists and the world's reference. Box and filter updates note the regions they changed,
// which the phantoms' refresh relies on.
bool PkWorld::AddObject(PkWorldObject* object) {
    if (!object || object->m_world) {
        PK_REPORT(PkReportKind::Assert, kPkReportInvalidCall, "%s",
                  object ? "object already in a world" : "null object");
        return false;
    }
    if (IsLocked())
        return Queue({Pending::Add, 0, 0, object, nullptr, 0});
    return AddNow(object);
}

bool PkWorld::RemoveObject(PkWorldObject* object) {
    if (!object)
        return false;
    // While locked, an object outside this world can still be a fair removal: its add may be
    // waiting in the queue. Without that look, an add followed by a remove in one locked stretch
    // would leave the object in the world.
    if (IsLocked()) {
        if (object->m_world != this) {
            bool queuedAdd = false;
            for (const PendingOperation& op : m_pending)
                queuedAdd |= op.kind == Pending::Add && op.object == object;
            if (!queuedAdd)
                return false;
        }
        return Queue({Pending::Remove, 0, 0, object, nullptr, 0});
    }
    return RemoveNow(object);
}

void PkWorld::AddObjects(PkWorldObject* const* objects, int count) {
    // One batch around the loop, so that phantoms refresh once at its end and not per object. A
    // refused object does not stop the rest, and its result is dropped.
    PkWorldBatch batch(this);
    for (int i = 0; i < count; ++i)
        AddObject(objects[i]);
}

void PkWorld::RemoveObjects(PkWorldObject* const* objects, int count) {
    PkWorldBatch batch(this);
    for (int i = 0; i < count; ++i)
        RemoveObject(objects[i]);
}

void PkWorld::EndBatch() {
    if (m_batchDepth <= 0) {
        PK_REPORT(PkReportKind::Assert, kPkReportInvalidCall, "world batch ended more often than begun");
        return;
    }
    // Batches nest: with two open, the first end takes the depth from 2 to 1 and refreshes
    // nothing, the second reaches 0 and does the refresh that was put off.
    if (--m_batchDepth == 0 && m_refreshPending)
        RefreshPhantoms();
}

bool PkWorld::AddNow(PkWorldObject* object) {
    // Asked again although AddObject did: an object queued twice while the world was locked passes
    // that first test both times, and is in the world by the second run.
    if (object->m_world) {
        PK_REPORT(PkReportKind::Assert, kPkReportInvalidCall, "object already in a world");
        return false;
    }
    // Room first, in doubling steps, so that nothing fails once the object
    // is in the library's world.
    int room = 8;
    // The result is above the present count, which leaves a slot for the push below: 7 objects
    // give 8, 8 give 16.
    while (room <= m_objects.Size())
        room *= 2;
    if (!m_objects.Reserve(room))
        return false;
    PkPhantom* phantom = object->AsPhantom();
    if (phantom != nullptr) {
        int phantomRoom = 8;
        while (phantomRoom <= m_phantoms.Size())
            phantomRoom *= 2;
        // Failing here is still free of traces: the object has no id, world or reference yet, and
        // the list of objects has merely gained capacity.
        if (!m_phantoms.Reserve(phantomRoom))
            return false;
    }
    PkCollidable& collidable = object->m_collidable;
    collidable.m_handleId = m_nextHandleId++;
    // Id 0 means "not in a world", so the counter steps over it: after 4294967295 comes 1. From
    // then on a later object can have a smaller id, which the flag tells FindObject.
    if (m_nextHandleId == 0) {
        m_handlesWrapped = true;
        m_nextHandleId = 1;
    }
    // Entities alone get a uid; the 0 of the others lets RemoveNow skip the contact and disabled
    // pairs, which are keyed by uids.
    collidable.m_uid = collidable.m_type == PkBroadPhaseType::Entity ? m_nextUid++ : 0;
    // Set before the library side is made: UpdateObjectBox, called from AttachNative, turns away
    // objects of another world or none.
    object->m_world = this;
    PkObjectNative& native = *object->m_native;
    native.boxReported = false;
    // Pairs (and the filter's answers) are made here, so the ids come first.
    AttachNative(*object);
    m_objects.Push(object);
    if (phantom != nullptr)
        m_phantoms.Push(phantom);
    // The world's own reference, given back at the end of RemoveNow.
    object->AddReference();
    RefreshPhantoms();
    if (native.body) {
        auto& body = static_cast<PkRigidBody&>(*object);
        // The world's listeners hear first, then the body's own. Both counts are read anew each
        // turn, so a listener appended during the walk is told too.
        for (int i = 0; i < m_entityListeners.Size(); ++i)
            m_entityListeners[i]->EntityAdded(body);
        for (int i = 0; i < body.EntityListenerCount(); ++i)
            body.GetEntityListener(i)->EntityAdded(body);
    }
    return true;
}

bool PkWorld::RemoveNow(PkWorldObject* object) {
    if (object->m_world != this)
        return false;
    // Its constraints go first, in id order.
    for (int i = 0; i < m_constraints.Size();) {
        // The index stays put after a removal, since the next constraint has moved into the freed
        // slot; advancing as well would skip it.
        PkConstraintInstance* c = m_constraints[i];
        if (c->BodyA() == object || c->BodyB() == object)
            RemoveConstraintNow(c);
        else
            ++i;
    }
    PkObjectNative& native = *object->m_native;
    if (native.body) {
        auto& body = static_cast<PkRigidBody&>(*object);
        for (int i = 0; i < m_entityListeners.Size(); ++i)
            m_entityListeners[i]->EntityRemoved(body);
        // From the last: a listener that takes itself off the body while it
        // is told must not make the walk skip the one after it.
        for (int i = body.EntityListenerCount() - 1; i >= 0; --i)
            if (i < body.EntityListenerCount())
                body.GetEntityListener(i)->EntityRemoved(body);
    }
    // The object's contacts end with "contact removed" records (which keep
    // it alive until their dispatch); its disabled pairs end silently.
    const uint32_t uid = object->m_collidable.m_uid;
    if (uid) {
        int kept = 0;
        bool ended = false;
        // Squeezes the list in place, keeping its sorted order. A key holds one uid in each half,
        // so both are compared: removing uid 5 from (2,5), (3,7), (5,9) moves (3,7) to slot 0 and
        // cuts the list to one.
        for (uint64_t key : m_native->touching) {
            if (static_cast<uint32_t>(key >> 32) != uid && static_cast<uint32_t>(key) != uid) {
                m_native->touching[kept++] = key;
            } else if (m_events && m_events->IsCaching()) {
                ended |= AppendRemoved(key);
            }
        }
        m_native->touching.Resize(kept);
        // A set flag implies that m_events exists, as it is raised only under that test. Records
        // appended here are put in order at once unless the events are busy.
        if (ended && !m_events->IsBusy())
            m_events->Order();
        kept = 0;
        for (const DisabledPair& d : m_native->disabled) {
            if (d.a != object && d.b != object)
                m_native->disabled[kept++] = d;
        }
        m_native->disabled.Resize(kept);
    }
    // Inside a batch, what was added meanwhile is heard before it leaves.
    if (m_refreshPending)
        RefreshPhantomsNow();
    // A leaving phantom is notified while its overlap list is still filled, and the list is
    // emptied afterwards.
    if (PkPhantom* phantom = object->AsPhantom()) {
        phantom->NotifyRemoved();
        phantom->ClearOverlaps();
    }
    // Every listed phantom lets go of the collidable before its ids are zeroed and the world's
    // reference goes; an entry left behind could outlive the object.
    for (PkPhantom* phantom : m_phantoms)
        phantom->DropOverlap(object->Collidable());
    for (int i = 0; i < m_native->crossing.Size(); ++i) {
        if (m_native->crossing[i] == object->m_collidable.m_handleId) {
            m_native->crossing.RemoveAt(i);
            break;
        }
    }
    // Comes before the ids are zeroed: the change noted there, and the pair order and filter, go
    // by the handle id.
    DetachNative(*object);
    // Handle ids grow in add order, so the list is sorted by them.
    const uint32_t handleId = object->m_collidable.m_handleId;
    // The hit is checked by pointer, not by id: with ids 1, 4, 9, looking for 4 lands on index 1,
    // and the object there must be this very one.
    const auto at =
        std::lower_bound(m_objects.begin(), m_objects.end(), handleId,
                         [](const PkWorldObject* listed, uint32_t id) { return listed->m_collidable.m_handleId < id; });
    if (at != m_objects.end() && *at == object) {
        m_objects.RemoveAt(int(at - m_objects.begin()));
    } else {
        // The id counter wrapped: the order no longer holds.
        for (int i = 0; i < m_objects.Size(); ++i) {
            if (m_objects[i] == object) {
                m_objects.RemoveAt(i);
                break;
            }
        }
    }
    if (PkPhantom* phantom = object->AsPhantom()) {
        for (int i = 0; i < m_phantoms.Size(); ++i) {
            if (m_phantoms[i] == phantom) {
                m_phantoms.RemoveAt(i);
                break;
            }
        }
    }
    object->m_world = nullptr;
    object->m_collidable.m_handleId = 0;
    object->m_collidable.m_uid = 0;
    // Last, because this may be the final reference: nothing may touch the object after it.
    object->RemoveReference();
    return true;
}

void PkWorld::AttachNative(PkWorldObject& object) {
    PkObjectNative& native = *object.m_native;
    if (native.body) {
        m_native->dynamics.addRigidBody(native.body);
        if (!native.body->isStaticOrKinematicObject())
            native.body->activate(true);
    } else {
        m_native->dynamics.addCollisionObject(native.object);
    }
    // The library has just placed the object with a box of its own reckoning, and its per-step box
    // pass is switched off here, so the kit's box must be set now.
    UpdateObjectBox(object);
    // Noted even if the box update saw no difference: the object itself is new to the phantoms
    // around it.
    NoteObjectChange(object);
}

void PkWorld::ForgetObjectPairs(PkWorldObject& object) {
    if (object.m_world != this)
        return;
    // Frees the pairs' collision algorithms, and the contacts these hold, but keeps the pairs; the
    // next narrow phase starts them afresh.
    m_native->broadPhase.getOverlappingPairCache()->cleanProxyFromPairs(object.m_native->object->getBroadphaseHandle(),
                                                                        &m_native->dispatcher);
}

void PkWorld::DetachNative(PkWorldObject& object) {
    // Noted first, while the object still has its place in the tree; removal from the library's
    // world destroys its proxy.
    NoteObjectChange(object);
    PkObjectNative& native = *object.m_native;
    if (native.body) {
        m_native->dynamics.removeRigidBody(native.body);
    } else {
        m_native->dynamics.removeCollisionObject(native.object);
    }
}

void PkWorld::UpdateFilter(PkWorldObject& object, PkFilterUpdateMode mode, PkActivation activation) {
    if (IsLocked()) {
        Queue({Pending::Filter, static_cast<uint8_t>(mode), static_cast<uint8_t>(activation), &object, nullptr, 0});
        return;
    }
    if (object.m_world != this)
        return;
    UpdateFilterNow(object, mode, activation);
}

void PkWorld::UpdateFilterNow(PkWorldObject& object, PkFilterUpdateMode mode, PkActivation activation) {
    btCollisionObject* native = object.m_native->object;
    // The cheap path needs an entity; any other object asked for in this mode falls through to the
    // full rebuild below.
    if (mode == PkFilterUpdateMode::EntityEntityOnly &&
        object.Collidable().BroadPhaseType() == PkBroadPhaseType::Entity) {
        RecheckEntityPairs(object);
        if (activation == PkActivation::Activate)
            native->activate(true);
        return;
    }
    // The object's pairs are dropped and found again under the new word.
    const SeenBoxes before(*native);
    btBroadphaseProxy* proxy = native->getBroadphaseHandle();
    const int group = proxy->m_collisionFilterGroup;
    const int mask = proxy->m_collisionFilterMask;
    m_native->broadPhase.getOverlappingPairCache()->cleanProxyFromPairs(proxy, &m_native->dispatcher);
    m_native->broadPhase.getOverlappingPairCache()->removeOverlappingPairsContainingProxy(proxy, &m_native->dispatcher);
    m_native->broadPhase.destroyProxy(proxy, &m_native->dispatcher);
    const Box3 box = ObjectBox(object);
    native->setBroadphaseHandle(m_native->broadPhase.createProxy(ToNative(box.min), ToNative(box.max),
                                                                 native->getCollisionShape()->getShapeType(), native,
                                                                 group, mask, &m_native->dispatcher));
    // Phantoms heard of the word when it was set; of the new library side
    // they need only hear when its boxes differ (a widened leaf now exact).
    if (!before.Same(SeenBoxes(*native))) {
        // Two regions count: the one the old leaf covered, if it had one, and the one the object
        // holds now.
        if (before.placed)
            NoteChange(before.Region(), object.Collidable().HandleId());
        NoteObjectChange(object);
    }
    if (activation == PkActivation::Activate)
        native->activate(true);
    RefreshPhantoms();
}

void PkWorld::RecheckEntityPairs(PkWorldObject& object) {
    // Only the pairs with other bodies are asked again, in handle-id order;
    // phantoms keep their lists until they next refresh.
    btBroadphaseProxy* proxy = object.m_native->object->getBroadphaseHandle();
    btOverlappingPairCache& cache = *m_native->broadPhase.getOverlappingPairCache();
    // Borrows the dispatcher's list as scratch space. It holds pointers into the cache's own pair
    // array, where a removal moves the last pair into the gap, so refusals are gathered first and
    // the list is cleared before any pair goes.
    PkArray<btBroadphasePair*>& pairs = m_native->dispatcher.m_sorted;
    SortedPairs(cache, pairs);
    PkSmallArray<btBroadphaseProxy*, 32> refused;
    for (const btBroadphasePair* pair : pairs) {
        btBroadphaseProxy* other = pair->m_pProxy0 == proxy   ? pair->m_pProxy1
                                   : pair->m_pProxy1 == proxy ? pair->m_pProxy0
                                                              : nullptr;
        if (other && OwnerOf(other)->Collidable().BroadPhaseType() == PkBroadPhaseType::Entity &&
            !m_native->filter.needBroadphaseCollision(proxy, other))
            refused.Push(other);
    }
    pairs.Clear();
    for (btBroadphaseProxy* other : refused)
        cache.removeOverlappingPair(proxy, other, &m_native->dispatcher);
    // The other half: pairs the old filter word refused and the new one may allow. They have no
    // entry in the cache, so they are looked for by box.
    const Box3 box = ObjectBox(object);
    PkBroadPhaseCandidates candidates;
    CollectBoxCandidates(box, candidates);
    for (const PkBroadPhaseEntry& entry : candidates) {
        PkWorldObject& other = *entry.collidable->Owner();
        if (&other == &object || entry.collidable->BroadPhaseType() != PkBroadPhaseType::Entity ||
            !BoxesOverlap(entry.box.min, entry.box.max, box))
            continue;
        btBroadphaseProxy* otherProxy = other.m_native->object->getBroadphaseHandle();
        // Pairs still in the cache passed the filter just above and need no second question.
        if (!cache.findPair(proxy, otherProxy))
            cache.addOverlappingPair(proxy, otherProxy);  // asks the filter
    }
}

PkWorldObject* PkWorld::FindObject(uint32_t handleId) const {
    if (handleId == 0)
        return nullptr;
    // Handle ids grow in add order, so the list is sorted by them.
    const auto at =
        std::lower_bound(m_objects.begin(), m_objects.end(), handleId,
                         [](const PkWorldObject* listed, uint32_t id) { return listed->m_collidable.m_handleId < id; });
    if (at != m_objects.end() && (*at)->m_collidable.m_handleId == handleId)
        return *at;
    // After a wrap the list may run 4294967295, 1: a search for 1 stops at the first entry, whose
    // id is not below 1, and misses. The full walk then finds it; before any wrap a miss is final.
    if (m_handlesWrapped) {
        for (PkWorldObject* object : m_objects) {
            if (object->m_collidable.m_handleId == handleId)
                return object;
        }
    }
    return nullptr;
}

void PkWorld::UpdateObjectBox(PkWorldObject& object) {
    if (object.m_world != this)
        return;
    PkObjectNative& native = *object.m_native;
    const Box3 box = ObjectBox(object);
    // Finite boxes are refused too once their diagonal reaches 1,000,000 units. The tree then
    // keeps the last usable box, as setAabb is not reached.
    if (!BoxUsable(box)) {
        // Out of the simulation until a usable transform comes; said once.
        if (!native.boxReported)
            PK_REPORT(PkReportKind::Error, kPkReportInvalidCall, "%s left the simulation: its box is not finite",
                      object.Name());
        native.boxReported = true;
        native.object->forceActivationState(DISABLE_SIMULATION);
        // Its list follows its box, which the tree no longer does.
        if (object.AsPhantom() != nullptr)
            NoteObjectChange(object);
        return;
    }
    if (native.boxReported) {
        native.boxReported = false;
        // Forced, because the library's ordinary setter does not lead out of DISABLE_SIMULATION.
        // Bodies not marked static wake up; static ones and objects without a body go back to
        // sleep.
        native.object->forceActivationState(native.body && !native.body->isStaticObject() ? ACTIVE_TAG
                                                                                          : ISLAND_SLEEPING);
    }
    const SeenBoxes before(*native.object);
    m_native->broadPhase.setAabb(native.object->getBroadphaseHandle(), ToNative(box.min), ToNative(box.max),
                                 &m_native->dispatcher);
    const SeenBoxes after(*native.object);
    // Without a leaf on both sides there are no two regions to name. With both, a move that
    // changed neither the leaf nor the object's own box notes nothing.
    if (!before.placed || !after.placed)
        ForgetChanges();
    else if (!before.Same(after))
        NoteMove(before.Region(), after.Region(), object.m_collidable.m_handleId);
}

}  // namespace Yx
