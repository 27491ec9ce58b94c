// BlendNode_Pose: the blend node that holds its skeleton's pose frozen as it
// was when the node was bound.
#pragma once

#include <cstdint>

#include "animation/blend_node.h"
#include "core/array.h"

namespace Yx {

class PoseAnimation;
struct BlendLayerSample;

// A frozen pose: Bind copies the skeleton's local transforms of its current
// detail level into a one-pose clip; the node then claims weight like a clip
// whose every joint has a track. It never finishes by itself and cannot be
// cloned.
//
// Ownership: the node owns its pose clip and tables (made by Bind, freed by
// Unbind). Threading: as every node (blend_node.h).
class BlendNode_Pose : public BlendNode {
public:
    BlendNode_Pose();
    ~BlendNode_Pose() override;

    BlendNode* Clone(const AnimMap*) override { return nullptr; }
    bool CopyStateTo(const AnimMap*, BlendNode*) override { return false; }
    // Stores the weight and joins the active nodes above 1e-5; always true.
    bool Update(float weight, float dt) override;
    // Marks every base joint; true.
    bool FireEvents(uint8_t* mask) override;
    void FlushEvents() override {}
    void Bind(Skeleton* skeleton) override;
    void Unbind() override;

    // w = weight × scale; joint j below min(levelJoints, the pose's joints)
    // takes min(w, remaining[j]); then a sample request of the pose for that
    // many joints.
    void ClaimWeights(float scale, uint32_t levelJoints, float* remaining, Array<BlendLayerSample>& samples);

    float GetWeight() const { return m_weight; }
    uint16_t PoseJointCount() const { return m_poseJoints; }
    const PoseAnimation* GetPoseClip() const { return m_pose; }
    const float* JointWeights() const { return m_weights.Data(); }

private:
    void Free();

    PoseAnimation* m_pose = nullptr;
    Array<uint8_t> m_pairs;
    Array<float> m_weights;
    float m_weight = 0.0f;
    uint16_t m_poseJoints = 0;
    uint16_t m_baseJointCount = 0;
};

}  // namespace Yx
