// The skeleton's pose composition: the weight claims of its active nodes,
// the events, the blend of the clip samples, the root motion and the
// procedural nodes.
#include <cstring>

#include "animation/anim_map.h"
#include "animation/animation_priority.h"
#include "animation/blend_node.h"
#include "animation/blend_node_control.h"
#include "animation/blend_node_pose.h"
#include "animation/blend_node_procedural.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "core/math_util.h"

namespace Yx {

namespace {

void SetIdentity(RootMotionTransform& t) {
    t.translation = vec4(0.0f, 0.0f, 0.0f, 0.0f);
    t.rotation = quat::Identity();
}

}  // namespace

void Skeleton::BeginCompose(float dt, TaskDispatcher* dispatcher) {
    if (m_poseSource != nullptr) {
        const AnimMap* remap = m_poseSourceRemap.IsValid() ? m_poseSourceRemap.Get() : nullptr;
        UpdatePoseSource(m_poseSource, remap, dt, m_poseSourceBlendTime);
    } else if (!m_snapshots.IsEmpty()) {
        UpdatePoseSource(nullptr, nullptr, dt, 0.0f);
    }
    PrepareCompose(dispatcher);
}

void Skeleton::PrepareCompose(TaskDispatcher* dispatcher) {
    ApplyRequestedDetailLevel();
    UpdateOwnerTransform();
    if (dispatcher != nullptr) {
        dispatcher->AddTask(&m_composeTask);
        return;
    }
    ComposeWeights();
    AfterCompose(nullptr);
}

void Skeleton::ComposeTask(Skeleton* skeleton, TaskDispatcher::ThreadTask*) { skeleton->ComposeWeights(); }

void Skeleton::AfterComposeTask(Skeleton* skeleton, TaskDispatcher* dispatcher, TaskDispatcher::ThreadTask*) {
    skeleton->AfterCompose(dispatcher);
}

void Skeleton::BlendTask(Skeleton* skeleton, TaskDispatcher::ThreadTask*) { skeleton->BlendPose(); }

void Skeleton::ComposeWeights() {
    m_sampleRequests.ClearKeepStorage();
    m_rootMotionRequests.ClearKeepStorage();
    m_proceduralNodes.ClearKeepStorage();
    m_reachedCount = 0;
    m_largestBindPoseWeight = 0.0f;
    if (m_pose.IsEmpty())
        return;
    const int32_t n = LevelJointCount();
    const int32_t base = BaseJointCount();
    // One entry past the level's joints stays 1: the covered-joint walk
    // below stops there.
    float* remaining = m_remaining.Data();
    for (int32_t j = 0; j <= n; ++j)
        remaining[j] = 1.0f;
    std::memset(m_proceduralWeights.Data(), 0, m_proceduralWeights.Count() * sizeof(float));
    std::memset(m_bindPoseWeights.Data(), 0, m_bindPoseWeights.Count() * sizeof(float));
    float* bindPose = m_bindPoseWeights.Data();

    // Breathing nodes whose weights add up to less than 1 are scaled up to
    // a full share; more than 1 is left as it is.
    const float breatheScale = m_breatheWeight >= kMinWeight ? 1.0f / Min(m_breatheWeight, 1.0f) : 1.0f;
    int32_t covered = 0;
    uint32_t reached = 0;
    for (BlendNode* node : m_activeNodes) {
        if (covered < base)
            ++reached;
        const float scale = node->Priority() == kAP_Breathe ? breatheScale : 1.0f;
        switch (node->Kind()) {
            case BlendNode::kKind_Clip:
                static_cast<BlendNode_Control*>(node)->ClaimWeights(scale, m_detailLevel, remaining, bindPose,
                                                                    m_sampleRequests, m_rootMotionRequests);
                break;
            case BlendNode::kKind_Pose:
                static_cast<BlendNode_Pose*>(node)->ClaimWeights(scale, uint32_t(n), remaining, m_sampleRequests);
                break;
            case BlendNode::kKind_Procedural:
            case BlendNode::kKind_FootIK: {
                auto* procedural = static_cast<BlendNode_Procedural*>(node);
                if (procedural->ClaimJointWeights(m_proceduralWeights.Data(), scale, uint32_t(n), remaining))
                    BlendNode_Procedural::InsertInApplyOrder(m_proceduralNodes, procedural);
                break;
            }
            default:
                // Composites pass their weight to their children, which are
                // active themselves.
                break;
        }
        while (remaining[covered] == 0.0f && covered < n)
            ++covered;
        if (covered >= n)
            break;
    }
    // What no node took shows the bind pose.
    float largest = 0.0f;
    for (int32_t j = 0; j < n; ++j) {
        bindPose[j] += remaining[j];
        largest = Max(largest, bindPose[j]);
    }
    m_largestBindPoseWeight = largest;
    m_reachedCount = reached;
}

void Skeleton::AfterCompose(TaskDispatcher* dispatcher) {
    // Nodes that came after every base joint was covered play on unseen: a
    // deferred phase takes effect at their next update.
    for (uint32_t i = m_reachedCount; i < m_activeNodes.Count(); ++i)
        if (m_activeNodes[i]->UsesDeferredPhase())
            m_activeNodes[i]->MarkOccluded();
    PrepareSamples();
    FireAnimEvents();
    if (dispatcher != nullptr)
        dispatcher->AddTask(&m_blendTask);
    else
        BlendPose();
}

void Skeleton::PrepareSamples() {
    for (BlendLayerSample& sample : m_sampleRequests)
        PrepareBlendLayerSample(sample);
}

void Skeleton::FireAnimEvents() {
    if (!m_eventsEnabled)
        return;
    // Joint indices are bytes: one mask byte for each possible joint.
    uint8_t mask[256] = {};
    for (BlendNode* node : m_eventNodes)
        if (node->FireEvents(mask))
            break;
}

void Skeleton::BlendPose() {
    if (m_pose.IsEmpty())
        return;
    const int32_t n = LevelJointCount();
    Array<JointTransform>& local = m_pose.BeginLocalWrite(n);
    int floatCount = int(ChannelCount());
    if (m_detailLevel > m_channelLevel) {
        // Channels are evaluated only at the channel level and finer ones.
        for (float& value : m_channelValues)
            value = 0.0f;
        floatCount = 0;
    }
    const float* bindPose = m_largestBindPoseWeight > kMinWeight ? m_bindPoseWeights.Data() : nullptr;
    BlendPoseLayers(floatCount, local.Data(), n, BaseJointCount(), m_pose.JointCount(), m_pose.ReferencePose(),
                    bindPose, floatCount > 0 ? m_channelValues.Data() : nullptr, m_sampleRequests.Data(),
                    int(m_sampleRequests.Count()));
    if (!m_rootMotionRequests.IsEmpty()) {
        m_rootMotionFlags = BlendRootMotion(m_rootAccumulated, m_rootDelta, m_rootMotionRequests.Data(),
                                            int(m_rootMotionRequests.Count()));
    } else {
        SetIdentity(m_rootDelta);
        SetIdentity(m_rootAccumulated);
        m_rootMotionFlags = 0;
    }
    ApplyProceduralNodes();
}

bool Skeleton::ApplyProceduralNodes() {
    if (m_proceduralNodes.IsEmpty())
        return false;
    for (BlendNode_Procedural* node : m_proceduralNodes)
        node->ApplyToPose(m_proceduralWeights.Data());
    m_proceduralNodes.ClearKeepStorage();
    return true;
}

}  // namespace Yx
