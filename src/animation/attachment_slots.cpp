/*
 * Hands out the points of an AttachmentPointTable to entities and turns a held point into a
 * transform. Reserve picks a free slot from a group and returns an AttachmentSlotRef with the
 * owner and the point index; the ref looks the rest up through the owner's CoSkeleton on each
 * call, so it answers false or null when a link is gone. Slot i belongs to point i of the table,
 * which EnsureSized arranges before slots are used. Release frees a slot, while DisableJoint
 * withdraws it.
 */
#include "animation/attachment_slots.h"

#include <algorithm>

#include "animation/co_skeleton.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "core/transform.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"

namespace Yx {

namespace {

// Nearest mode takes nothing beyond sqrt of this.
constexpr float kFarthestSquared = 1e9f;

// The transform a point hangs on: the owner's for the empty joint Name, else
// the joint's in the owner's root skeleton.
bool BaseTransform(Entity* owner, const Name& joint, Transform& out) {
    if (owner == nullptr)
        return false;
    if (joint.IsEmpty()) {
        CoTransform* transform = owner->GetCoTransform();
        if (transform == nullptr)
            return false;
        out = transform->GetAbsTransform();
        return true;
    }
    CoSkeleton* skeleton = CoSkeleton::Of(owner);
    Skeleton* root = skeleton != nullptr ? skeleton->GetRootSkeleton() : nullptr;
    return root != nullptr && root->GetJointWorldTransform(joint, out);
}

// Two refining steps towards unit length: f = 1.5 g - g^3 n / 2 with
// g = 1.5 - n / 2; w clamped to [-1, 1].
quat Renormalise(const quat& q) {
    // n is the squared length, g a first estimate of 1/sqrt(n) and f a better one, without a root
    // or division. For n = 1.02, g is 0.99 and f about 0.99015. This holds only near unit length:
    // at n = 3, g is 0 and the result collapses to zero.
    const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    const float g = 1.5f - n * 0.5f;
    const float f = 1.5f * g - g * g * g * n * 0.5f;
    quat out = q * f;
    out.w = std::clamp(out.w, -1.0f, 1.0f);
    return out;
}

}  // namespace

CoSkeleton* AttachmentSlotRef::OwnerSkeleton() const { return CoSkeleton::Of(m_owner.Peek()); }

// Answers null for a released ref (-1) and while the slots are inactive, which makes the transform
// and attach calls fail too.
const AttachmentPoint* AttachmentSlotRef::GetPoint() const {
    if (m_point < 0)
        return nullptr;
    CoSkeleton* skeleton = OwnerSkeleton();
    if (skeleton == nullptr)
        return nullptr;
    AttachmentSlots& slots = skeleton->GetAttachmentSlots();
    if (!slots.active)
        return nullptr;
    const AttachmentPointTable* table = slots.Table();
    return table != nullptr ? table->GetPoint(m_point) : nullptr;
}

bool AttachmentSlotRef::GetLocalOffset(vec3& position, quat& rotation) const {
    const AttachmentPoint* point = GetPoint();
    if (point == nullptr)
        return false;
    position = point->Get<1>();
    rotation = quat::FromEuler(point->Get<2>());
    return true;
}

bool AttachmentSlotRef::GetWorldTransform(vec3& position, quat& rotation) const {
    const AttachmentPoint* point = GetPoint();
    Transform base;
    if (point == nullptr || !BaseTransform(m_owner.Peek(), point->Get<0>(), base))
        return false;
    // A product of rotations can drift off unit length, hence Renormalise. The point's position is
    // turned into the base's frame before it is added: an unturned base at (10, 0, 0) and a point
    // at (0, 2, 0) give (10, 2, 0).
    rotation = Renormalise(base.rotation * quat::FromEuler(point->Get<2>()));
    position = base.position + quat::Rotate(point->Get<1>(), base.rotation);
    return true;
}

bool AttachmentSlotRef::AttachEntity(Entity* entity) const {
    Entity* owner = m_owner.Peek();
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    const AttachmentPoint* point = GetPoint();
    if (owner == nullptr || transform == nullptr || point == nullptr)
        return false;
    // The offset stays relative to the parent, so no world transform is computed here; the empty
    // joint Name picks the owner's own transform as that parent.
    Transform offset{point->Get<1>(), quat::FromEuler(point->Get<2>())};
    offset.rotation.Normalize();
    if (point->Get<0>().IsEmpty()) {
        CoTransform* ownerTransform = owner->GetCoTransform();
        return ownerTransform != nullptr && transform->SetParent(ownerTransform, &offset);
    }
    CoSkeleton* skeleton = CoSkeleton::Of(owner);
    return skeleton != nullptr && skeleton->AttachToJoint(*transform, point->Get<0>(), offset);
}

// Clearing m_point first empties the ref even when the owner is gone, and makes a second call do
// nothing. The slot's available flag is left alone, so a disabled slot stays out of use.
void AttachmentSlotRef::Release() {
    const int32_t point = m_point;
    m_point = -1;
    CoSkeleton* skeleton = point >= 0 ? OwnerSkeleton() : nullptr;
    if (skeleton == nullptr)
        return;
    AttachmentSlots& slots = skeleton->GetAttachmentSlots();
    if (uint32_t(point) < slots.slots.Count()) {
        AttachmentSlot& slot = slots.slots[uint32_t(point)];
        slot.occupant.Reset();
        slot.listener = nullptr;
    }
}

// A failed resize leaves sized false, so the next call tries again.
void AttachmentSlots::EnsureSized() {
    const AttachmentPointTable* resolved = sized ? nullptr : Table();
    if (resolved == nullptr)
        return;
    // Cut slots release their occupants; new ones start free.
    if (slots.Count() != resolved->PointCount() && !slots.TryResize(resolved->PointCount()))
        return;
    sized = true;
}

// An occupant that is no longer valid counts as none, so a slot can be taken again even if its
// entity went without a Release.
bool AttachmentSlots::IsFree(uint32_t point) const {
    return point < slots.Count() && slots[point].available && !slots[point].occupant.IsValid();
}

bool AttachmentSlots::HasFreePoint(const Name& group) {
    if (!table.IsValid() || !active)
        return false;
    const AttachmentPointTable* resolved = Table();
    const Array<int32_t>* indices = resolved != nullptr ? resolved->FindGroup(group) : nullptr;
    if (indices == nullptr)
        return false;
    // Before sizing, no slot has been handed out, so a group with at least one index has a free
    // point. The query itself never allocates slots.
    if (!sized)
        return indices->Count() > 0;
    for (int32_t index : *indices)
        if (index >= 0 && IsFree(uint32_t(index)))
            return true;
    return false;
}

bool AttachmentSlots::PointWorldPosition(const AttachmentPoint& point, vec3& out) const {
    Transform base;
    if (!BaseTransform(owner.Peek(), point.Get<0>(), base))
        return false;
    out = base.position + quat::Rotate(point.Get<1>(), base.rotation);
    return true;
}

AttachmentSlotRef AttachmentSlots::Reserve(const Name& group, const Entity* occupant, float x, float y, float z) {
    if (!table.IsValid() || !active)
        return {};
    // All zeros ask for the first free slot in the group's order, anything else for the nearest
    // one in world space. For group [4, 1] at squared distances 9 and 4 from the target, nearest
    // takes 1 and zeros take 4.
    const bool nearest = x != 0.0f || y != 0.0f || z != 0.0f;
    const vec3 target(x, y, z);
    const AttachmentPointTable* resolved = Table();
    const Array<int32_t>* indices = resolved != nullptr ? resolved->FindGroup(group) : nullptr;
    if (indices == nullptr)
        return {};
    EnsureSized();
    int32_t taken = -1;
    float best = kFarthestSquared;
    for (int32_t index : *indices) {
        if (index < 0 || !IsFree(uint32_t(index)))
            continue;
        if (!nearest) {
            taken = index;
            break;
        }
        vec3 position;
        // A point whose joint or owner transform cannot be resolved is passed over; first-free
        // mode does not look at transforms.
        if (!PointWorldPosition(*resolved->GetPoint(index), position))
            continue;
        const vec3 d = position - target;
        const float distance = d.x * d.x + d.y * d.y + d.z * d.z;
        // Strictly less, so the earlier of two equally near points wins, and one about 31623 units
        // away or farther is not taken.
        if (distance < best) {
            best = distance;
            taken = index;
        }
    }
    if (taken < 0)
        return {};
    AttachmentSlot& slot = slots[uint32_t(taken)];
    slot.occupant.Set(occupant);
    // The new occupant must not inherit the previous one's listener; one set before Reserve is
    // lost.
    slot.listener = nullptr;
    return AttachmentSlotRef(owner, taken);
}

// Withdraws the points on the joint and on the joints below it in the rig.
void AttachmentSlots::DisableJoint(const Name& joint) {
    const AttachmentPointTable* resolved = Table();
    if (resolved == nullptr)
        return;
    EnsureSized();
    Array<Name> joints(kMEMTAG_AnimRuntime);
    CoSkeleton* skeleton = CoSkeleton::Of(owner.Peek());
    Skeleton* root = skeleton != nullptr ? skeleton->GetRootSkeleton() : nullptr;
    if (root != nullptr && root->GetRig() != nullptr) {
        Array<int32_t> below(kMEMTAG_AnimRuntime);
        Skeleton::CollectJointSubtree(*root->GetRig(), joint, below);
        for (int32_t index : below)
            joints.PushBack(root->GetRig()->JointName(index));
    } else {
        // Without a skeleton nothing is known to hang below the joint.
        joints.PushBack(joint);
    }
    // The slot array can differ in length from the table when sizing failed, and the loop indexes
    // both.
    const uint32_t count = std::min(resolved->PointCount(), slots.Count());
    for (const Name& lost : joints) {
        for (uint32_t i = 0; i < count; ++i) {
            if (resolved->attachmentPoints[i].Get<0>() != lost)
                continue;
            AttachmentSlot& slot = slots[i];
            // A valid occupant keeps the slot and only its listener, if set, is told; an invalid
            // one is cleared without a call. IsFree refuses the slot afterwards in both cases,
            // because available turns false.
            if (!slot.occupant.IsEmpty()) {
                if (!slot.occupant.IsValid())
                    slot.occupant.Reset();
                else if (slot.listener != nullptr)
                    slot.listener->OnAttachmentJointLost(owner.Handle());
            }
            slot.available = false;
        }
    }
}

}  // namespace Yx
