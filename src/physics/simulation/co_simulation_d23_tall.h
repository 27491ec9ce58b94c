// CoSimulation_D23_Tall: a hanging prop's pendulum. A skeleton with a
// "Cage" joint and a "Cage_Prop" joint below it swings the prop: one stiff
// two-particle VerletSim runs from Cage to Cage_Prop, and a BlendNode_Adjust
// turns Cage so that the animated direction from Cage to Cage_Prop follows
// the simulated one. A rig without either joint gets no pendulum.
//
// Ownership: the component owns the pendulum; the stack owns the adjust
// node, whose delete listener the component is while it keeps the node.
// Threading: main thread, in the world's component pass.
#pragma once

#include <cstdint>

#include "animation/blend_node.h"
#include "core/matrix44.h"
#include "core/transform.h"
#include "object/entity/component.h"

namespace Yx {

class BlendNode_Adjust;
class Skeleton;
class VerletSim;
struct JointTransform;

class CoSimulation_D23_Tall : public Component, public BlendNode::DeleteListener {
    YX_RTTI_DECLARE(CoSimulation_D23_Tall)
public:
    // No attributes of its own: Component's list serves.
    static constexpr uint8_t kMissingJoint = 255;
    static constexpr int32_t kAdjustLayer = 16;
    // Below this cosine between the simulated and the animated direction
    // (about 79 degrees) the rotation is kept.
    static constexpr float kMinFollowDot = 0.19f;

    CoSimulation_D23_Tall();
    ~CoSimulation_D23_Tall() override;

    void OnAdded() override;
    void OnRemoved() override;
    void Tick(float dt) override;
    bool OnNodeDelete(BlendNode* node) override;

    // The tick's last part: from the animated Cage and Cage_Prop transforms
    // and the pendulum's particles, the applied rotation and the node's
    // offset. False when the directions differ too much (nothing changed).
    bool FollowPendulum(const JointTransform& cage, const JointTransform& prop);

    VerletSim* Pendulum() const { return m_pendulum; }
    BlendNode_Adjust* Node() const { return m_node; }
    uint8_t Joint(int index) const { return m_joints[index]; }
    const vec3& RestDirection() const { return m_restDirection; }
    const quat& AppliedRotation() const { return m_applied; }

private:
    Skeleton* RootSkeleton() const;
    Matrix44 WorldMatrix() const;

    VerletSim* m_pendulum = nullptr;   // owned
    BlendNode_Adjust* m_node = nullptr;  // the stack's
    uint8_t m_joints[2] = {kMissingJoint, kMissingJoint};
    Transform m_parent{vec3(), quat::Identity()};
    vec3 m_restDirection;
    Matrix44 m_previousWorld;
    quat m_applied = quat::Identity();
    // The pendulum's joint-matrix table: one identity.
    Matrix44 m_frames[1];
};

}  // namespace Yx
