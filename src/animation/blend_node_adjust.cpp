/*
 * Applies a list of per-joint offsets to a skeleton's pose. Entries are created by name at
 * construction, Bind turns the names into joint indices, and ApplyToPose composes each offset onto
 * the current local or model-space transform. Offsets can change between evaluations without
 * binding again, because binding depends on the names alone.
 */
#include "animation/blend_node_adjust.h"

#include "animation/skeleton.h"

namespace Yx {

BlendNode_Adjust::BlendNode_Adjust(uint32_t maxCount, const Name* joints, uint32_t count) {
    const uint32_t n = count < maxCount ? count : maxCount;
    m_entries.SetCapacity(n, true);
    for (uint32_t i = 0; i < n; ++i) {
        AdjustJoint entry;
        entry.joint = joints[i];
        m_entries.PushBack(entry);
    }
}

// Just the first entry with this name changes, so a duplicate further on keeps its offset. Entries
// with an empty name are passed over and cannot be set this way.
void BlendNode_Adjust::SetJointOffset(const Name& joint, const vec3& translation, const quat& rotation) {
    for (AdjustJoint& entry : m_entries) {
        if (entry.joint.IsEmpty() || !(entry.joint == joint))
            continue;
        entry.translation = translation;
        entry.rotation = rotation;
        entry.local = 1;
        return;
    }
}

void BlendNode_Adjust::Bind(Skeleton* skeleton) {
    BlendNode::Bind(skeleton);
    // One index per entry, in entry order, handed to the procedural base as the joints this node
    // drives.
    Array<uint8_t> joints(kMEMTAG_AnimRuntime);
    joints.SetCapacity(m_entries.Count(), true);
    for (AdjustJoint& entry : m_entries) {
        entry.jointIndex = ResolveJoint(entry.joint);
        joints.PushBack(entry.jointIndex);
    }
    SetJoints(joints.Data(), joints.Count());
}

void BlendNode_Adjust::ApplyToPose(float* /*claimed*/) {
    if (m_skeleton == nullptr)
        return;
    const int32_t count = m_skeleton->LevelJointCount();
    SkeletonPose& pose = m_skeleton->GetPose();
    // Entries apply in list order and each reads the pose left by those before it, so two entries
    // on one joint add up and an offset on a parent is already included when its child is reached.
    for (const AdjustJoint& entry : m_entries) {
        const int32_t joint = entry.jointIndex;
        if (joint >= count)
            continue;
        JointTransform offset;
        offset.translation = vec4(entry.translation, 0.0f);
        offset.rotation = entry.rotation;
        // The setters below make the descendants follow and mark the other
        // form of the joint stale.
        if (entry.local) {
            JointTransform result = JointTransform::Multiply(offset, pose.GetLocalTransform(joint));
            // Repeated quaternion products drift from unit length through rounding.
            result.rotation.Normalize();
            pose.SetLocalTransform(result, joint);
        } else {
            JointTransform result = JointTransform::Multiply(offset, pose.GetModelTransform(joint));
            result.rotation.Normalize();
            pose.SetModelTransform(result, joint, true);
        }
    }
}

}  // namespace Yx
