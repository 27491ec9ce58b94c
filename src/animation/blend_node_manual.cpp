/*
 * Holds full transforms for two named joints and writes them into the skeleton's pose. Bind
 * resolves the names and loads each found joint's current model-space transform, SetJointTransform
 * replaces it between evaluations, and ApplyToPose writes the result. Each entry has a second copy
 * in m_transforms, which is what the pose and the getter receive.
 */
#include "animation/blend_node_manual.h"

#include <utility>

#include "animation/skeleton.h"

namespace Yx {

namespace {

const JointTransform& IdentityJoint() {
    static const JointTransform identity{};
    return identity;
}

}  // namespace

BlendNode_Manual::BlendNode_Manual(const Name* joints, uint32_t count) {
    for (uint32_t i = 0; i < kJointCount && i < count; ++i)
        m_entries[i].joint = joints[i];
    for (uint32_t i = 0; i < kJointCount; ++i)
        SyncTransform(i);
}

// Must follow each change to an entry's translation, rotation or scale; otherwise ApplyToPose and
// GetJointTransform go on using the old values.
void BlendNode_Manual::SyncTransform(uint32_t index) {
    const ManualJoint& entry = m_entries[index];
    JointTransform& t = m_transforms[index];
    t.translation = entry.translation;
    t.rotation = entry.rotation;
    t.scale = vec4(entry.scale, 1.0f);
}

void BlendNode_Manual::SetJointTransform(const Name& joint, const vec3& translation, const quat& rotation) {
    for (uint32_t i = 0; i < kJointCount; ++i) {
        ManualJoint& entry = m_entries[i];
        // Entries without a joint have an empty name, so an empty argument must not match them.
        if (entry.joint.IsEmpty() || !(entry.joint == joint))
            continue;
        entry.translation = vec4(translation, entry.translation.w);
        entry.rotation = rotation;
        entry.scale = vec3(1.0f, 1.0f, 1.0f);
        entry.writeLocal = 0;
        entry.descendantsFollow = 1;
        SyncTransform(i);
        return;
    }
}

const JointTransform& BlendNode_Manual::GetJointTransform(const Name& joint) const {
    for (uint32_t i = 0; i < kJointCount; ++i)
        if (!m_entries[i].joint.IsEmpty() && m_entries[i].joint == joint)
            return m_transforms[i];
    return IdentityJoint();
}

void BlendNode_Manual::Bind(Skeleton* skeleton) {
    BlendNode::Bind(skeleton);
    // Ancestor first, so that a write to the descendant lands after the one
    // that moves it.
    for (uint32_t i = 0; i < kJointCount; ++i)
        for (uint32_t j = i + 1; j < kJointCount; ++j)
            if (skeleton->IsAncestorJoint(skeleton->FindJoint(m_entries[i].joint),
                                          skeleton->FindJoint(m_entries[j].joint)))
                std::swap(m_entries[i].joint, m_entries[j].joint);
    uint8_t joints[kJointCount];
    for (uint32_t i = 0; i < kJointCount; ++i)
        joints[i] = ResolveJoint(m_entries[i].joint);
    SetJoints(joints, kJointCount);
    SkeletonPose& pose = skeleton->GetPose();
    // Starting from the current pose means the joint doesn't jump when the node gains weight
    // before a transform is set. It also replaces a transform set before Bind. A name that
    // resolves to no joint leaves its entry's values as they were.
    for (uint32_t i = 0; i < kJointCount; ++i) {
        if (joints[i] == kNoJoint)
            continue;
        const JointTransform& model = pose.GetModelTransform(joints[i]);
        ManualJoint& entry = m_entries[i];
        entry.translation = model.translation;
        entry.rotation = model.rotation;
        entry.scale = model.scale.xyz();
        entry.writeLocal = 0;
        // Until SetJointTransform turns this on, a write leaves the children's model-space
        // transforms in place.
        entry.descendantsFollow = 0;
        SyncTransform(i);
    }
}

void BlendNode_Manual::ApplyToPose(float* claimed) {
    if (m_skeleton == nullptr || m_jointCount == 0)
        return;
    float factors[kJointCount];
    // Only the first handled factors are used below, so the remaining elements of the array are
    // not read.
    const uint32_t handled =
        ComputeApplyFactors(claimed, static_cast<uint32_t>(m_skeleton->LevelJointCount()), factors);
    SkeletonPose& pose = m_skeleton->GetPose();
    for (uint32_t i = 0; i < handled; ++i) {
        // Written as a negated comparison, this also skips a NaN factor.
        if (!(factors[i] > 0.0f))
            continue;
        const int32_t joint = m_jointIndices[i];
        if (m_entries[i].writeLocal)
            pose.SetLocalTransform(m_transforms[i], joint);
        else
            pose.SetModelTransform(m_transforms[i], joint, m_entries[i].descendantsFollow != 0);
    }
}

}  // namespace Yx
