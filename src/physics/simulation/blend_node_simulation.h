// BlendNode_Simulation: the procedural node a simulation component puts on
// its skeleton's blend stack, claiming the weight of the joints its
// simulations drive. The simulated transforms themselves reach the pose in
// the skinning pass, through the skeleton's chain views.
#pragma once

#include <cstdint>

#include "animation/blend_node_procedural.h"

namespace Yx {

class CoSimulation;

// Ownership: the stack owns the node once added; the node owns its factor
// array (kMEMTAG_PhysicsRuntime). Threading: Bind and Unbind on the main
// thread, ClaimWeights in the stack's evaluation job.
class BlendNode_Simulation final : public BlendNode_Procedural {
public:
    // Priority until the node is added to a stack.
    static constexpr int32_t kInitialPriority = 2;

    explicit BlendNode_Simulation(CoSimulation* owner);
    ~BlendNode_Simulation() override;

    // The driven joints: every chain's joint list without its first entry,
    // in chain order.
    void Bind(Skeleton* skeleton) override;
    // Frees the joints, the weights and the factors; twice frees once.
    void Unbind() override;
    // The factors zeroed, then those of the driven joints below the
    // current level's joint count taken from claimed.
    void ClaimWeights(float* claimed);
    // Writes nothing into the pose: only takes the node's claims back out
    // (ClaimWeights).
    void ApplyToPose(float* claimed) override { ClaimWeights(claimed); }

    CoSimulation* Owner() const { return m_owner; }
    // One per driven joint; null while unbound.
    const float* Factors() const { return m_factors; }

private:
    CoSimulation* m_owner;
    float* m_factors = nullptr;
};

}  // namespace Yx
