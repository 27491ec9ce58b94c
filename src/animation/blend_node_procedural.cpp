/*
 * Manages the joint list and weight shares of nodes that write over the blended pose. SetJoints
 * builds the list, Update stores the weight, and ClaimJointWeights turns it into one claim per
 * joint while adding to sums shared by all procedural nodes. ComputeApplyFactors later takes those
 * same claims back out, so it needs the sums and claims left by the claiming pass.
 */
#include "animation/blend_node_procedural.h"

#include <cstring>

#include "animation/animation_priority.h"
#include "animation/skeleton.h"
#include "core/math_util.h"
#include "core/memory.h"

namespace Yx {

BlendNode_Procedural::BlendNode_Procedural(int32_t kind) : BlendNode(kind) {}

BlendNode_Procedural::~BlendNode_Procedural() { FreeJoints(); }

bool BlendNode_Procedural::Update(float weight, float /*dt*/) {
    m_weight = weight;
    JoinActiveNodes(weight);
    return true;
}

void BlendNode_Procedural::Unbind() {
    FreeJoints();
    BlendNode::Unbind();
}

void BlendNode_Procedural::FreeJoints() {
    Memory::Free(m_jointIndices);
    Memory::Free(m_claimedWeights);
    m_jointIndices = nullptr;
    m_claimedWeights = nullptr;
    m_jointCount = 0;
    m_lowestJoint = kUnboundLowest;
}

void BlendNode_Procedural::SetJoints(const uint8_t* joints, uint32_t count) {
    // This frees the old list before the copy below, so joints must not point at the node's own
    // array.
    FreeJoints();
    if (count == 0)
        return;
    // Both buffers padded to four entries, as the per-joint passes read them.
    const uint32_t padded = (count + 3u) & ~3u;
    auto* indices = static_cast<uint8_t*>(Memory::NewAnimRuntime(padded));
    auto* claimed = static_cast<float*>(Memory::NewAnimRuntime(padded * sizeof(float)));
    if (indices == nullptr || claimed == nullptr) {
        Memory::Free(indices);
        Memory::Free(claimed);
        return;
    }
    std::memcpy(indices, joints, count);
    std::memset(indices + count, kNoJoint, padded - count);
    std::memset(claimed, 0, padded * sizeof(float));
    m_jointIndices = indices;
    m_claimedWeights = claimed;
    m_jointCount = count;
    // FreeJoints has reset the minimum to 254, so a missing joint (255) cannot change it.
    for (uint32_t i = 0; i < count; ++i)
        m_lowestJoint = Min(m_lowestJoint, joints[i]);
}

bool BlendNode_Procedural::ClaimJointWeights(float* claimed, float factor, uint32_t jointCount,
                                             const float* available) {
    const float wanted = m_weight * factor;
    bool any = false;
    for (uint32_t i = 0; i < m_jointCount; ++i) {
        const uint32_t j = m_jointIndices[i];
        if (j >= jointCount) {
            m_claimedWeights[i] = 0.0f;
            continue;
        }
        // With 0.7 claimed, 0.5 available and 0.4 wanted, the joint takes 0.3 and its sum reaches
        // 1.
        const float w = Min(Min(1.0f - claimed[j], available[j]), wanted);
        m_claimedWeights[i] = w;
        claimed[j] += w;
        any = true;
    }
    return any;
}

float BlendNode_Procedural::TakeApplyFactor(float& claimedSum, float weight) {
    const float c = claimedSum;
    claimedSum = c - weight;
    // Claims of 0.3 and 0.2 start from a sum of 0.5: the first factor is 0.3 / 0.8 = 0.375, the
    // second 0.2 / 1 = 0.2. Blending in turn leaves clip 0.5, first 0.3, second 0.2.
    return 1.0f - c >= kMinWeight ? weight / (1.0f - c + weight) : 1.0f;
}

uint32_t BlendNode_Procedural::ComputeApplyFactors(float* claimed, uint32_t jointCount, float* factors) const {
    uint32_t i = 0;
    for (; i < m_jointCount; ++i) {
        const uint32_t j = m_jointIndices[i];
        if (j >= jointCount)
            break;
        factors[i] = TakeApplyFactor(claimed[j], m_claimedWeights[i]);
    }
    return i;
}

void BlendNode_Procedural::InsertInApplyOrder(Array<BlendNode_Procedural*>& order, BlendNode_Procedural* node) {
    uint32_t at = order.Count();
    // The strict comparison stops behind equals: a 5 put into 2, 5, 5, 9 lands at index 3.
    while (at > 0 && order[at - 1]->LowestJointIndex() > node->LowestJointIndex())
        --at;
    // The push only makes room; the loop then moves later nodes up from the end, so none is
    // overwritten.
    order.PushBack(node);
    for (uint32_t i = order.Count() - 1; i > at; --i)
        order[i] = order[i - 1];
    order[at] = node;
}

uint8_t BlendNode_Procedural::ResolveJoint(const Name& name) const {
    const int32_t joint = m_skeleton != nullptr ? m_skeleton->FindJoint(name) : -1;
    // Index 255 is refused because it is the missing-joint mark, and larger ones would wrap in a
    // byte (256 would become 0).
    return joint >= 0 && joint < kNoJoint ? static_cast<uint8_t>(joint) : kNoJoint;
}

}  // namespace Yx
