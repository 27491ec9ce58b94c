// CoSkeleton's queries for gameplay: joints, the hidden-joint mask, hit
// capsules.
#include "animation/co_skeleton.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "core/transform.h"

namespace Yx {

int32_t CoSkeleton::FindJoint(const Name& joint) {
    const Skeleton* root = GetRootSkeleton();
    const int32_t index = root != nullptr ? root->FindJoint(joint) : -1;
    // An index at or above kMaxJoints is reported as -1, like an unknown name, so a result that is
    // not -1 is one SetJointHidden accepts.
    return index >= 0 && index < kMaxJoints ? index : -1;
}

bool CoSkeleton::GetJointWorldTransform(const Name& joint, Transform& out) {
    Skeleton* root = GetRootSkeleton();
    // FindJoint runs first so that a joint outside the kMaxJoints range fails here too, even if
    // the root skeleton knows its name.
    return root != nullptr && FindJoint(joint) >= 0 && root->GetJointWorldTransform(joint, out);
}

bool CoSkeleton::IsJointInSubtree(const Name& joint, const Name& subtree) {
    const Skeleton* root = GetRootSkeleton();
    const int32_t child = FindJoint(joint);
    const int32_t top = FindJoint(subtree);
    return root != nullptr && child >= 0 && top >= 0 && root->IsAncestorJoint(child, top);
}

void CoSkeleton::SetJointHidden(int32_t joint, bool hidden) {
    if (joint < 0 || joint >= kMaxJoints)
        return;
    // The mask holds 32 joints per word: joint 37 is bit 5 (37 & 31) of word 1 (37 >> 5). The
    // range check above keeps negative values out of the unsigned shift.
    const uint32_t bit = 1u << (uint32_t(joint) & 31u);
    uint32_t& word = m_hiddenJoints[uint32_t(joint) >> 5];
    word = hidden ? (word | bit) : (word & ~bit);
}

bool CoSkeleton::IsJointHidden(int32_t joint) const {
    return joint >= 0 && joint < kMaxJoints && (m_hiddenJoints[uint32_t(joint) >> 5] >> (uint32_t(joint) & 31u)) & 1u;
}

// Returns a reference to the root component's own array, not a copy.
const Array<CoSkeleton::HitCapsule>& CoSkeleton::GetHitCapsules() { return GetRootComponent()->m_hitCapsules; }

bool CoSkeleton::HasRagdollRig() const {
    Skeleton* skeleton = const_cast<CoSkeleton*>(this)->GetRootSkeleton();
    return skeleton != nullptr && skeleton->GetRig() != nullptr && skeleton->GetRig()->GetRagdollSetup() != nullptr;
}

}  // namespace Yx
