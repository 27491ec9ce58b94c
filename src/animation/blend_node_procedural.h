// The base of blend nodes that edit joint transforms after the clips are
// blended.
#pragma once

#include <cstdint>

#include "animation/blend_node.h"
#include "core/array.h"

namespace Yx {

// A procedural node names a few joints of its rig, takes a share of their
// per-joint blend weight and writes into the pose after the clip and pose
// nodes. The stack drives it: Bind when added, Update each evaluation,
// ClaimJointWeights for each active node, ApplyToPose in ascending order of
// LowestJointIndex (equal ones in the order they arrived), Unbind when
// removed.
//
// Ownership: the joint-index and claimed-weight arrays are the node's
// (kMEMTAG_AnimRuntime, 16-byte aligned), made by SetJoints and freed by
// Unbind. Threading: Bind, Update and the setters of the kinds run on the
// main thread; ClaimJointWeights and ApplyToPose in the stack's evaluation
// job. Nothing here locks.
class BlendNode_Procedural : public BlendNode {
public:
    // Joint index of a joint the rig does not have.
    static constexpr uint8_t kNoJoint = 255;
    // LowestJointIndex before SetJoints.
    static constexpr uint8_t kUnboundLowest = 254;
    // A weight at or below this counts as zero.
    static constexpr float kMinWeight = 1e-5f;

    explicit BlendNode_Procedural(int32_t kind = kKind_Procedural);
    ~BlendNode_Procedural() override;

    // A leaf without a clip: no copy, no events.
    BlendNode* Clone(const AnimMap* /*remap*/) override { return nullptr; }
    bool CopyStateTo(const AnimMap* /*remap*/, BlendNode* /*clone*/) override { return false; }
    // The procedural weight update: stores weight; above kMinWeight the node
    // joins the skeleton's active nodes (adding to its breathing total at
    // kAP_Breathe). Always true: a procedural node never finishes by itself.
    bool Update(float weight, float dt) override;
    bool FireEvents(uint8_t* /*mask*/) override { return false; }
    void FlushEvents() override {}
    // Frees the arrays and forgets the skeleton.
    void Unbind() override;
    // Writes the node's result into the skeleton's pose. claimed holds the
    // per-joint sums of what procedural nodes claimed; each node takes its
    // own claims back out as it applies (ComputeApplyFactors).
    virtual void ApplyToPose(float* claimed) = 0;

    // Copies count joint indices (kNoJoint for a missing joint), allocates
    // the claimed weights and finds the lowest index. On allocation failure
    // (the out-of-memory callback has run) the node has no joints.
    void SetJoints(const uint8_t* joints, uint32_t count);
    // For each affected joint with index j below jointCount: takes
    // min(1 - claimed[j], available[j], weight x factor) and adds it to
    // claimed[j]; joints at or above jointCount take 0. factor is the stack's
    // scale for the node's priority. True when any affected joint lies below
    // jointCount.
    bool ClaimJointWeights(float* claimed, float factor, uint32_t jointCount, const float* available);
    // Walks the affected joints in order, stopping at the first not below
    // jointCount, and answers how many it handled. For each, takes its claim
    // back out of claimed and writes the factor that blends the node's result
    // over the pose so far: applied in order, the factors give the weighted
    // average of the clip pose and every procedural result.
    uint32_t ComputeApplyFactors(float* claimed, uint32_t jointCount, float* factors) const;
    // One step of ComputeApplyFactors: claimedSum loses weight, and the
    // answer is weight / (1 - sum + weight), or 1 when 1 - sum < kMinWeight.
    static float TakeApplyFactor(float& claimedSum, float weight);

    // Puts node into the stack's apply order: after every node whose lowest
    // joint index is not greater than its own, so that ties keep the order
    // of arrival (never pointer or id order).
    static void InsertInApplyOrder(Array<BlendNode_Procedural*>& order, BlendNode_Procedural* node);

    uint32_t JointCount() const { return m_jointCount; }
    const uint8_t* JointIndices() const { return m_jointIndices; }
    const float* ClaimedWeights() const { return m_claimedWeights; }
    uint8_t LowestJointIndex() const { return m_lowestJoint; }
    float Weight() const { return m_weight; }

protected:
    // The rig index of name as a joint-list byte (kNoJoint when missing).
    uint8_t ResolveJoint(const Name& name) const;
    void FreeJoints();

    uint8_t* m_jointIndices = nullptr;
    float* m_claimedWeights = nullptr;
    uint32_t m_jointCount = 0;
    uint8_t m_lowestJoint = kUnboundLowest;
    float m_weight = 0.0f;
};

}  // namespace Yx
