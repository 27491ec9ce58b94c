// AttachmentSlots: which points of a skeleton's AttachmentPointTable are
// taken. Other components reserve a free point of a named group, attach an
// entity there, ask where the point is and give it back; dismemberment
// disables the points of a lost joint and of every joint below it.
//
// A point is free when it is available and its occupant handle is -1 or no
// longer names a live entity, so an occupant that dies frees its point
// without a call. Unavailable points stay so for the life of the skeleton.
// The slot array is sized once, at the first reservation, free-point query
// or dismemberment after the table resolves. Group indices are checked
// against the slot array at every use, so a table built by hand cannot make
// these read outside it.
//
// Every operation answers none, false or the empty reference instead of
// failing (missing table, group, owner, skeleton or joint). Of equally near
// points the earliest in the group wins, never an address order.
//
// Threading: main thread only (component ticks and messages).
#pragma once
#include <cstdint>

#include "animation/attachment_point_table.h"
#include "core/array.h"
#include "core/name.h"
#include "core/quat.h"
#include "core/vec3.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class CoSkeleton;
class Entity;

// Told when the joint of the point it listens to is dismembered.
class AttachmentListener {
public:
    virtual ~AttachmentListener() = default;
    virtual void OnAttachmentJointLost(EntityHandle owner) = 0;
};

struct AttachmentSlot {
    EntityRef occupant;                      // -1 when free
    AttachmentListener* listener = nullptr;  // cleared on reserve and release
    bool available = true;                   // false once the joint is dismembered
};

// A reservation: the owner (counted) and the point index; both -1 is the
// empty reference. The owner stays until the reference is destroyed.
class AttachmentSlotRef {
public:
    AttachmentSlotRef() = default;
    AttachmentSlotRef(const EntityRef& owner, int32_t point) : m_owner(owner), m_point(point) {}

    bool IsEmpty() const { return m_point < 0; }
    EntityHandle Owner() const { return m_owner.Handle(); }
    int32_t Point() const { return m_point; }

    // The point, or null when the reference is empty, the owner is gone or
    // has no skeleton, or the skeleton's table is not resolved or its slots
    // are not active.
    const AttachmentPoint* GetPoint() const;
    // The point's position and rotation (from its Euler angles).
    bool GetLocalOffset(vec3& position, quat& rotation) const;
    // The point's world position and rotation: the owner's transform for the
    // empty joint Name, else the joint's world transform in the owner's root
    // skeleton (false when that skeleton lacks the joint), composed with the
    // point's offset.
    bool GetWorldTransform(vec3& position, quat& rotation) const;
    // Parents entity's transform to the point with the point's offset: to
    // the owner's transform for the empty joint Name, else to the joint of
    // the owner's root skeleton. False when the owner is gone or entity has
    // no transform.
    bool AttachEntity(Entity* entity) const;
    // Gives the point back: the index becomes -1 first; then, when the owner
    // still has a skeleton, the slot's occupant and listener are cleared.
    void Release();

private:
    CoSkeleton* OwnerSkeleton() const;

    EntityRef m_owner;
    int32_t m_point = -1;
};

class AttachmentSlots {
public:
    // Sizes the slots to the table's point count once the table resolves.
    void EnsureSized();
    bool HasFreePoint(const Name& group);
    // A free point of group for occupant: the first in the group's order,
    // or with a target other than (0, 0, 0) the nearest to it (strictly
    // nearer replaces, so the earliest of equally near points wins; none
    // beyond sqrt(1e9)). The empty reference when nothing is free.
    AttachmentSlotRef Reserve(const Name& group, const Entity* occupant, float x = 0, float y = 0, float z = 0);
    // Makes every point on joint and on the joints below it unavailable;
    // occupants that are gone are released, listeners of live ones told.
    void DisableJoint(const Name& joint);

    // The table, loading it (blocking) when needed; null when unresolved.
    const AttachmentPointTable* Table() const { return table.IsValid() ? table.Get() : nullptr; }
    bool IsFree(uint32_t point) const;

    bool sized = false;
    bool active = true;
    Array<AttachmentSlot> slots{kMEMTAG_AnimRuntime};
    EntityRef owner;
    AttachmentPointTableRef table;

private:
    // The world position of point's base (joint or owner) plus its offset;
    // false when the owner's root skeleton lacks the joint.
    bool PointWorldPosition(const AttachmentPoint& point, vec3& out) const;
};

}  // namespace Yx
