/*
 * Freezes a skeleton's local transforms at bind time and offers them to the pose blend as a layer
 * in which every joint has a track. Bind builds the clip, the pair table and the weight buffer
 * together, and Free drops them together, so a node without a clip has zero joint counts. Update
 * stores the weight that ClaimWeights later spends. The sample it pushes points into this node's
 * arrays, so the node must stay bound until the blend has read it.
 */
#include "animation/blend_node_pose.h"

#include <cstring>

#include "animation/blend_pose_layers.h"
#include "animation/pose_animation.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "core/math_util.h"

namespace Yx {

BlendNode_Pose::BlendNode_Pose() : BlendNode(kKind_Pose), m_pairs(kMEMTAG_AnimRuntime), m_weights(kMEMTAG_AnimRuntime) {}

BlendNode_Pose::~BlendNode_Pose() { Free(); }

void BlendNode_Pose::Free() {
    delete m_pose;
    m_pose = nullptr;
    m_pairs.Clear();
    m_weights.Clear();
    m_poseJoints = 0;
    m_baseJointCount = 0;
}

bool BlendNode_Pose::Update(float weight, float) {
    m_weight = weight;
    JoinActiveNodes(weight);
    return true;
}

bool BlendNode_Pose::FireEvents(uint8_t* mask) {
    std::memset(mask, 1, m_baseJointCount);
    return true;
}

void BlendNode_Pose::Bind(Skeleton* skeleton) {
    // Freeing first lets a bound node be bound again, and leaves it empty if an early return
    // follows.
    Free();
    BlendNode::Bind(skeleton);
    if (skeleton == nullptr || skeleton->GetRig() == nullptr)
        return;
    const Rig& rig = *skeleton->GetRig();
    const int32_t count = skeleton->LevelJointCount();
    m_baseJointCount = uint16_t(Min(rig.LevelJointCount(rig.LevelCount() - 1), count));
    const Array<JointTransform>& local = skeleton->GetPose().GetLocalTransforms(count);
    m_pose = new PoseAnimation(count, local.Data());
    if (m_pose == nullptr || m_pose->GetTrackCount() != count) {
        Free();
        return;
    }
    // Set only once the clip exists; while it is 0, ClaimWeights pushes no sample.
    m_poseJoints = uint16_t(count);
    // Identity pairs {j, j}, padded for the blend's groups of four.
    const uint32_t padded = uint32_t(count + 3) / 4 * 4;
    // Two bytes per entry, track then joint: 21 joints pad to 24 entries, so 48 bytes.
    m_pairs.Resize(2 * padded);
    for (int32_t j = 0; j < count; ++j) {
        m_pairs[2 * uint32_t(j)] = uint8_t(j);
        m_pairs[2 * uint32_t(j) + 1] = uint8_t(j);
    }
    m_weights.Resize(padded);
}

void BlendNode_Pose::Unbind() {
    Free();
    BlendNode::Unbind();
}

void BlendNode_Pose::ClaimWeights(float scale, uint32_t levelJoints, float* remaining,
                                  Array<BlendLayerSample>& samples) {
    const uint32_t count = Min(levelJoints, uint32_t(m_poseJoints));
    const float w = m_weight * scale;
    for (uint32_t j = 0; j < count; ++j) {
        // With w 0.6 and 0.4 remaining, the joint takes 0.4 and leaves 0 for later claimants.
        const float take = Min(w, remaining[j]);
        remaining[j] -= take;
        m_weights[j] = take;
    }
    // Clears old claims and the padding, which a group of four may read.
    for (uint32_t j = count; j < m_weights.Count(); ++j)
        m_weights[j] = 0.0f;
    if (count == 0)
        return;
    BlendLayerSample sample;
    sample.clip = m_pose;
    sample.kind = BlendLayerSample::kPose;
    sample.pairs = m_pairs.Data();
    sample.weights = m_weights.Data();
    sample.pairCount = uint8_t(count);
    sample.groupLow = uint8_t(Min(uint32_t(m_baseJointCount), count));
    sample.groupHigh = uint8_t(m_poseJoints);
    sample.rangeTracks = uint8_t(count);
    sample.maxTrack = uint8_t(m_poseJoints);
    sample.floatWeight = w;
    samples.PushBack(sample);
}

}  // namespace Yx
