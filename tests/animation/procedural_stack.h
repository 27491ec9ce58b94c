// Plays the blend stack's part for procedural nodes in the tests: Bind when
// added, then per evaluation the weight updates, the claims, ApplyToPose in
// apply order, and Unbind when removed.
#pragma once

#include <atomic>
#include <vector>

#include "animation/animation_priority.h"
#include "animation/blend_node_procedural.h"
#include "animation/skeleton.h"
#include "core/array.h"
#include "physics/world/closest_hit_ray_query.h"

namespace Yx::test {

class ProceduralStack {
public:
    // Room for every joint index a node may name.
    static constexpr uint32_t kClaimSlots = 256;

    explicit ProceduralStack(Skeleton& skeleton) : m_skeleton(skeleton) {}
    ~ProceduralStack() {
        for (Entry& entry : m_entries) {
            entry.node->Unbind();
            delete entry.node;
        }
    }

    // Takes node, binds it and gives it weight from the next evaluation on.
    template <class T>
    T* Add(T* node, float weight = 1.0f, int32_t priority = kAP_HeadLook) {
        node->SetPriority(priority);
        node->Bind(&m_skeleton);
        m_entries.push_back({node, weight});
        return node;
    }
    void SetWeight(BlendNode_Procedural* node, float weight) {
        for (Entry& entry : m_entries)
            if (entry.node == node)
                entry.weight = weight;
    }

    // One evaluation; available is the clip weight each joint still has.
    void Evaluate(float available = 1.0f) {
        Prepare();
        Run(available);
    }
    // The main thread's part: the owner's transform and the weight updates.
    void Prepare() {
        m_skeleton.ApplyRequestedDetailLevel();
        m_skeleton.UpdateOwnerTransform();
        m_skeleton.BeginEvaluation();
        for (Entry& entry : m_entries)
            entry.node->Update(entry.weight, 1.0f / 30.0f);
    }
    // The evaluation job's part: the claims and the writes, in apply order.
    void Run(float available = 1.0f) {
        std::vector<float> claimed(kClaimSlots, 0.0f);
        std::vector<float> remaining(kClaimSlots, available);
        const uint32_t jointCount = static_cast<uint32_t>(m_skeleton.LevelJointCount());
        Array<BlendNode_Procedural*> order;
        for (BlendNode* active : m_skeleton.ActiveNodes()) {
            auto* node = static_cast<BlendNode_Procedural*>(active);
            if (node->ClaimJointWeights(claimed.data(), 1.0f, jointCount, remaining.data()))
                BlendNode_Procedural::InsertInApplyOrder(order, node);
        }
        m_applied.clear();
        for (BlendNode_Procedural* node : order) {
            node->ApplyToPose(claimed.data());
            m_applied.push_back(node);
        }
        m_claimedAfter = claimed;
    }

    // The nodes the last evaluation applied, in order.
    const std::vector<BlendNode_Procedural*>& Applied() const { return m_applied; }
    // The claimed sums the last evaluation left (every node takes its own
    // claims back out as it applies).
    const std::vector<float>& ClaimedAfter() const { return m_claimedAfter; }

private:
    struct Entry {
        BlendNode_Procedural* node;
        float weight;
    };
    Skeleton& m_skeleton;
    std::vector<Entry> m_entries;
    std::vector<BlendNode_Procedural*> m_applied;
    std::vector<float> m_claimedAfter;
};

// Ground for the probes: the plane y = height + slope * x, hit from above.
// The world's origin offset moves the physics frame: a physics-frame point p
// is the world point p + offset. Counts its casts.
class GroundRayDouble : public ClosestHitRayQuery {
public:
    float height = 0.0f;
    float slope = 0.0f;
    float convexRadius = 0.0f;
    vec3 offset;
    mutable std::atomic<int> casts{0};

    bool CastClosest(const ClosestHitRayInput& input, ClosestHitRayResult& result) const override {
        ++casts;
        const vec3 from = input.from + offset;
        const vec3 to = input.to + offset;
        const float above0 = from.y - Ground(from.x);
        const float above1 = to.y - Ground(to.x);
        if (above0 < 0.0f || above1 > 0.0f)
            return false;
        result.fraction = above0 / (above0 - above1);
        // An upward normal of the plane, deliberately not unit length.
        result.normal = vec4(-slope * 2.0f, 2.0f, 0.0f, -height * 2.0f);
        result.convexRadius = convexRadius;
        return true;
    }
    vec3 OriginOffset() const override { return offset; }

    float Ground(float x) const { return height + slope * x; }
};

}  // namespace Yx::test
