// Cached collision events: records built after each step from the contacts
// between rigid bodies, and the listeners they are dispatched to.
#pragma once
#include <cstdint>

#include "core/vec4.h"
#include "platform/physkit/pk_array.h"
#include "platform/physkit/pk_ray.h"

namespace Yx {

class PkRigidBody;
class PkWorld;

// Event kinds. Non-zero is live; bit 4 asks for the record's release after
// its dispatch and is set on every record the world builds; the low two
// bits (records still to be completed) are never set, since every record is
// complete when the step returns.
inline constexpr int16_t kPkEventRelease = 16;
inline constexpr int16_t kPkEventContactAdded = 4 | kPkEventRelease;
inline constexpr int16_t kPkEventContactRemoved = 8 | kPkEventRelease;

struct PkCollisionEventRecord {
    // Body A has the smaller uid. Each holds a reference until release.
    PkRigidBody* bodyA = nullptr;
    PkRigidBody* bodyB = nullptr;
    uint32_t uidA = 0;
    uint32_t uidB = 0;
    int32_t word = 0;  // always 0
    int16_t kind = 0;  // 0: free
    uint16_t flags = 0;
    vec3 position;
    vec3 normal;  // from B towards A
    float distance = 0.0f;
    PkShapeKey keysA[kPkMaxContactKeys] = {kPkKeyEnd, kPkKeyEnd, kPkKeyEnd, kPkKeyEnd};
    PkShapeKey keysB[kPkMaxContactKeys] = {kPkKeyEnd, kPkKeyEnd, kPkKeyEnd, kPkKeyEnd};
    // The normal impulse the solver applied at the deepest point in the
    // step (0 for a removal).
    float value = 0.0f;
};

// Registered on a body; a record goes to the listeners of body A, then to
// those of body B, each in registration order.
class PkCollisionEventListener {
public:
    virtual void ContactAdded(const PkCollisionEventRecord& record, PkRigidBody& watched) = 0;
    virtual void ContactRemoved(const PkCollisionEventRecord& record, PkRigidBody& watched) = 0;
    virtual void ContactProcessed(const PkCollisionEventRecord& record, PkRigidBody& watched) {}
    virtual void ContactConstraintAdded(const PkCollisionEventRecord& record, PkRigidBody& watched) {}

protected:
    ~PkCollisionEventListener() = default;
};

// The records of one world in a paged pool. Pool order is the order of
// (uid A, uid B, kind): after each step live records are put in that order.
// The engine derives its own dispatch from this.
class PkCollisionEventCache {
public:
    static constexpr int kRecordsPerPage = 64;

    // capacity: a hint of how many records a step may bring.
    explicit PkCollisionEventCache(int capacity);
    virtual ~PkCollisionEventCache();
    PkCollisionEventCache(const PkCollisionEventCache&) = delete;
    PkCollisionEventCache& operator=(const PkCollisionEventCache&) = delete;

    // While off, steps build no records (the pairs are still followed).
    void SetCaching(bool on) { m_caching = on; }
    bool IsCaching() const { return m_caching; }
    // Answers the previous mark.
    bool SetBusy(bool busy);
    bool IsBusy() const { return m_busy; }

    // Slots in pool order; a free slot has kind 0.
    int SlotCount() const { return m_records.Size(); }
    PkCollisionEventRecord& Slot(int i) { return m_records[i]; }
    int LiveCount() const;

    void FinishPendingBookkeeping() {}
    // Records are complete when built; nothing to do.
    void Complete(PkCollisionEventRecord& record) {}
    // Frees the slot and drops its references.
    void Release(PkCollisionEventRecord& record);
    // To the listeners of body A, then of body B.
    void Dispatch(const PkCollisionEventRecord& record);

    virtual bool HasPendingEvents() const;
    // Every live record in pool order, released after its dispatch when its
    // kind or flags ask for it.
    virtual void DispatchAll();
    virtual void SortEvents(PkArray<PkCollisionEventRecord*>& events) {}

    // Inside the kit: the step appends new records, then puts the pool in
    // order.
    bool Append(const PkCollisionEventRecord& record);
    void Order();
    void ReleaseAll();

private:
    PkArray<PkCollisionEventRecord> m_records;
    int m_capacity;
    bool m_caching = true;
    bool m_busy = false;
};

}  // namespace Yx
