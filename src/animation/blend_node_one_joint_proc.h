// The base of procedural nodes that act on one named joint.
#pragma once

#include "animation/blend_node_procedural.h"
#include "core/name.h"

namespace Yx {

class BlendNode_OneJointProc : public BlendNode_Procedural {
public:
    explicit BlendNode_OneJointProc(const Name& joint) : m_joint(joint) {}

    const Name& JointName() const { return m_joint; }
    // The joint's rig index (kNoJoint when missing or unbound).
    uint8_t Joint() const { return m_jointCount != 0 ? m_jointIndices[0] : kNoJoint; }

    // Keeps the skeleton and makes the one joint the node's list.
    void Bind(Skeleton* skeleton) override {
        BlendNode::Bind(skeleton);
        const uint8_t joint = ResolveJoint(m_joint);
        SetJoints(&joint, 1);
    }

protected:
    Name m_joint;
};

}  // namespace Yx
