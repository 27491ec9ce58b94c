/*
 * Keeps collision event records in a pool and passes them to the contact listeners of the two
 * bodies each names. Append fills the pool and Order compacts and sorts it; DispatchAll then walks
 * it by index and frees the slots whose kind or flags ask for it. A record in the pool owns one
 * reference on each of its bodies, taken in Append and given back in Release. A kind of 0 marks a
 * free slot, which the walks here skip.
 */
#include "platform/physkit/pk_collision_events.h"

#include <algorithm>

#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_rigid_body.h"

namespace Yx {

PkCollisionEventCache::PkCollisionEventCache(int capacity) : m_capacity(std::max(capacity, 1)) {}

PkCollisionEventCache::~PkCollisionEventCache() { ReleaseAll(); }

bool PkCollisionEventCache::SetBusy(bool busy) {
    const bool was = m_busy;
    m_busy = busy;
    return was;
}

int PkCollisionEventCache::LiveCount() const {
    int n = 0;
    for (const PkCollisionEventRecord& r : m_records)
        n += r.kind != 0;
    return n;
}

void PkCollisionEventCache::Release(PkCollisionEventRecord& record) {
    if (record.kind == 0)
        return;
    PkRigidBody* a = record.bodyA;
    PkRigidBody* b = record.bodyB;
    // The slot is cleared before the references drop, so code that runs when a body's last
    // reference goes already finds it free. The two locals keep the pointers alive past the
    // clearing.
    record = PkCollisionEventRecord();
    PkRelease(a);
    PkRelease(b);
}

void PkCollisionEventCache::ReleaseAll() {
    for (PkCollisionEventRecord& r : m_records)
        Release(r);
    m_records.Clear();
}

void PkCollisionEventCache::Dispatch(const PkCollisionEventRecord& record) {
    // The release bit is masked from both sides, so an added record is recognised with or without
    // it: kinds 20 and 4 both give 4, while a removal of 24 gives 8.
    const bool added = (record.kind & ~kPkEventRelease) == (kPkEventContactAdded & ~kPkEventRelease);
    for (PkRigidBody* watched : {record.bodyA, record.bodyB}) {
        // A listener may remove itself while it is called.
        for (int i = 0; i < watched->CollisionListenerCount(); ++i) {
            PkCollisionEventListener* listener = watched->GetCollisionListener(i);
            if (added) {
                listener->ContactAdded(record, *watched);
            } else {
                listener->ContactRemoved(record, *watched);
            }
            // If the listener removed itself, the next one has slid into place i, and stepping
            // back keeps it from being skipped. With listeners L0 and L1, removing L0 puts L1 at
            // 0; i goes to -1 and the loop brings it back to 0. The count is tested first because
            // the last listener may be the one that left.
            if (i < watched->CollisionListenerCount() && watched->GetCollisionListener(i) != listener)
                --i;
        }
    }
}

bool PkCollisionEventCache::HasPendingEvents() const {
    for (const PkCollisionEventRecord& r : m_records) {
        if (r.kind != 0)
            return true;
    }
    return false;
}

void PkCollisionEventCache::DispatchAll() {
    FinishPendingBookkeeping();
    const bool wasBusy = SetBusy(true);
    // A listener that removes a body appends its "contact removed" records
    // at the end, where this loop reaches them; the pool may move, so each
    // record is dispatched from a copy (the slot keeps the references).
    for (int i = 0; i < m_records.Size(); ++i) {
        if (m_records[i].kind == 0)
            continue;
        if (m_records[i].kind & 3)
            Complete(m_records[i]);
        const PkCollisionEventRecord record = m_records[i];
        Dispatch(record);
        if ((record.kind & kPkEventRelease) || (record.flags & kPkEventRelease))
            Release(m_records[i]);
    }
    SetBusy(wasBusy);
}

bool PkCollisionEventCache::Append(const PkCollisionEventRecord& record) {
    // Pages come as records need them; the capacity is the first reserve
    // once records start to come.
    const int pages = (m_records.Size() + kRecordsPerPage) / kRecordsPerPage;
    const int wanted = m_records.IsEmpty() ? std::min(m_capacity, kRecordsPerPage) : pages * kRecordsPerPage;
    if (!m_records.Reserve(std::max(wanted, m_records.Size() + 1))) {
        PK_REPORT(PkReportKind::Error, kPkReportOutOfMemory, "collision event dropped");
        return false;
    }
    // References are taken only once there is room, so a dropped event leaves the counts as they
    // were.
    PkAddReference(record.bodyA);
    PkAddReference(record.bodyB);
    return m_records.Push(record);
}

void PkCollisionEventCache::Order() {
    int live = 0;
    for (int i = 0; i < m_records.Size(); ++i) {
        // Live records slide down over free slots as plain copies. Their references move with
        // them, so no count changes, and the leftover copies past live are cut off without a
        // release.
        if (m_records[i].kind != 0)
            m_records[live++] = m_records[i];
    }
    m_records.Resize(live);
    std::stable_sort(m_records.begin(), m_records.end(),
                     [](const PkCollisionEventRecord& x, const PkCollisionEventRecord& y) {
                         if (x.uidA != y.uidA)
                             return x.uidA < y.uidA;
                         if (x.uidB != y.uidB)
                             return x.uidB < y.uidB;
                         // For one pair an addition (20) sorts before a removal (24). Records
                         // equal in all three keys stay in append order, since the sort is stable.
                         return x.kind < y.kind;
                     });
}

}  // namespace Yx
