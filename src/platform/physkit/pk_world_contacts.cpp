// Contact-added and contact-removed records from the library's manifolds after a step.
#include <algorithm>

#include "platform/physkit/pk_collision_events.h"
#include "platform/physkit/pk_world_internal.h"

namespace Yx {

// Compares two ascending lists of pair keys, the last call's and this one's. Keys only in the new
// list give added records, keys only in the old one give removed records, and pairs in both give
// nothing.
void PkWorld::BuildEvents() {
    // The deepest point of every body pair that touches now, by uids.
    struct Touch {
        uint64_t key;
        const btPersistentManifold* manifold;
        int point;
    };
    PkArray<Touch> touches;
    btDispatcher& dispatcher = m_native->dispatcher;
    const int count = dispatcher.getNumManifolds();
    touches.Reserve(count);
    for (int i = 0; i < count; ++i) {
        const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        // A manifold can outlive its points, so its existence alone does not mean the two objects
        // touch.
        if (m->getNumContacts() == 0)
            continue;
        const PkWorldObject* a = OwnerOf(m->getBody0());
        const PkWorldObject* b = OwnerOf(m->getBody1());
        // Only pairs with a native body on both sides go on; the casts to PkRigidBody further down
        // depend on this.
        if (!a->m_native->body || !b->m_native->body)
            continue;
        int deepest = 0;
        // The comparison is strict, so equal depths keep the lower index: distances 0.01, -0.02,
        // -0.02 pick point 1.
        for (int p = 1; p < m->getNumContacts(); ++p) {
            if (m->getContactPoint(p).getDistance() < m->getContactPoint(deepest).getDistance())
                deepest = p;
        }
        touches.Push({UidKey(a->Collidable().Uid(), b->Collidable().Uid()), m, deepest});
    }
    // Sorting by key puts a pair's manifolds side by side and makes the merges below possible. The
    // serial settles ties, so the manifold that speaks for a pair does not depend on the
    // dispatcher's order.
    std::sort(touches.begin(), touches.end(), [](const Touch& x, const Touch& y) {
        return x.key != y.key ? x.key < y.key : ManifoldSerial(*x.manifold) < ManifoldSerial(*y.manifold);
    });

    PkArray<uint64_t>& before = m_native->touching;
    PkArray<uint64_t>& now = m_native->touchingNext;
    now.Clear();
    now.Reserve(touches.Size());
    PkCollisionEventCache& events = *m_events;
    const bool caching = events.IsCaching();
    int j = 0;
    for (const Touch& t : touches) {
        if (!now.IsEmpty() && now[now.Size() - 1] == t.key)
            continue;  // a compound pair may have several manifolds
        now.Push(t.key);
        // j never moves back, as both lists ascend. With 3, 7, 9 before and 3, 8 now, key 3 is
        // found, while key 8 passes 7, stops at 9 and counts as added.
        while (j < before.Size() && before[j] < t.key)
            ++j;
        // The key was stored above even when nothing is cached, so a contact that began meanwhile
        // is not reported as new once caching is on.
        if ((j < before.Size() && before[j] == t.key) || !caching)
            continue;
        // A pair with its first point.
        const btManifoldPoint& point = t.manifold->getContactPoint(t.point);
        auto* body0 = static_cast<PkRigidBody*>(OwnerOf(t.manifold->getBody0()));
        auto* body1 = static_cast<PkRigidBody*>(OwnerOf(t.manifold->getBody1()));
        // The body with the smaller uid becomes A, whichever order the library stored them in.
        // Position, normal and keys below must all follow the same swap.
        const bool swap = body0->Collidable().Uid() > body1->Collidable().Uid();
        PkCollisionEventRecord record;
        record.kind = kPkEventContactAdded;
        record.bodyA = swap ? body1 : body0;
        record.bodyB = swap ? body0 : body1;
        record.uidA = record.bodyA->Collidable().Uid();
        record.uidB = record.bodyB->Collidable().Uid();
        // The library's normal points from body 1 to body 0, at body 1's
        // surface; A's side is what the record describes.
        record.position = FromNative(swap ? point.getPositionWorldOnA() : point.getPositionWorldOnB());
        // Negated on a swap, so that it still points from the record's B towards its A.
        record.normal = FromNative(swap ? -point.m_normalWorldOnB : point.m_normalWorldOnB);
        record.distance = point.getDistance();
        record.keysA[0] = ContactKey(*record.bodyA->Collidable().Shape(), swap ? point.m_partId1 : point.m_partId0,
                                     swap ? point.m_index1 : point.m_index0);
        record.keysB[0] = ContactKey(*record.bodyB->Collidable().Shape(), swap ? point.m_partId0 : point.m_partId1,
                                     swap ? point.m_index0 : point.m_index1);
        record.value = point.getAppliedImpulse();
        events.Append(record);
    }
    if (caching) {
        // Pairs that lost their last point.
        int k = 0;
        // The same walk the other way round: in the example above, keys 7 and 9 are missing from
        // the new list and get removed records.
        for (uint64_t key : before) {
            while (k < now.Size() && now[k] < key)
                ++k;
            if (k < now.Size() && now[k] == key)
                continue;
            AppendRemoved(key);
        }
        events.Order();
    }
    // The new keys become the next call's old list; they are already ascending and free of
    // duplicates, which both walks rely on.
    if (!before.Assign(now.Data(), now.Size()))
        PK_REPORT(PkReportKind::Error, kPkReportOutOfMemory, "contact pairs lost");
}

// Splits the key back into uids, the high 32 bits for A and the low 32 for B. If either body can
// no longer be found, no record is written.
bool PkWorld::AppendRemoved(uint64_t key) {
    PkRigidBody* a = FindBody(static_cast<uint32_t>(key >> 32));
    PkRigidBody* b = FindBody(static_cast<uint32_t>(key));
    if (!a || !b)
        return false;
    PkCollisionEventRecord record;
    record.kind = kPkEventContactRemoved;
    record.bodyA = a;
    record.bodyB = b;
    record.uidA = a->Collidable().Uid();
    record.uidB = b->Collidable().Uid();
    // No contact point is left to describe, so A's own position stands in and the normal and
    // distance are not set here.
    record.position = a->Position();
    return m_events->Append(record);
}

// A linear search over the world's objects. An object with the right uid but no native body is
// passed over, which keeps the cast valid.
PkRigidBody* PkWorld::FindBody(uint32_t uid) const {
    for (PkWorldObject* object : m_objects) {
        if (object->Collidable().Uid() == uid && object->m_native->body)
            return static_cast<PkRigidBody*>(object);
    }
    return nullptr;
}

}  // namespace Yx
