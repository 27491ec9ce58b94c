// A procedural node whose joint transforms game code sets: a turret's yaw
// and pitch joints.
#pragma once

#include <cstdint>

#include "animation/blend_node_procedural.h"
#include "core/name.h"
#include "core/quat.h"
#include "core/transform.h"
#include "core/vec3.h"
#include "core/vec4.h"

namespace Yx {

// Drives two joints with transforms written in full whenever the node holds
// any weight on them (the weight switches the write on; it does not scale
// it). Threading: the setters on the main thread between evaluations.
class BlendNode_Manual : public BlendNode_Procedural {
public:
    static constexpr uint32_t kJointCount = 2;

    struct ManualJoint {
        vec4 translation;  // w carried along
        quat rotation = quat::Identity();
        vec3 scale{1.0f, 1.0f, 1.0f};
        Name joint;
        // Replaces the local transform (true) or the model-space one.
        uint8_t writeLocal = 0;
        // For a model-space write: the descendants move with the joint
        // (true) or the children keep their model-space transforms.
        uint8_t descendantsFollow = 0;
    };

    // Entries for the first two of count names (fewer leave the rest without
    // a joint).
    BlendNode_Manual(const Name* joints, uint32_t count);

    // The entry of joint: this translation and rotation, unit scale, written
    // in model space with the descendants following. Unknown joint: nothing.
    void SetJointTransform(const Name& joint, const vec3& translation, const quat& rotation);
    // The entry's transform; the identity for a joint no entry has.
    const JointTransform& GetJointTransform(const Name& joint) const;
    const ManualJoint& Entry(uint32_t index) const { return m_entries[index]; }

    // Orders the entries ancestor before descendant, resolves them and starts
    // each present joint from its current model-space transform.
    void Bind(Skeleton* skeleton) override;
    void ApplyToPose(float* claimed) override;

private:
    ManualJoint m_entries[kJointCount];
    // GetJointTransform's answers, kept in step with the entries.
    JointTransform m_transforms[kJointCount];
    void SyncTransform(uint32_t index);
};

}  // namespace Yx
