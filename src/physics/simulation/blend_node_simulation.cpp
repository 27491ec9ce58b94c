/*
 * Gathers the joints that the owner's chains drive and keeps one float factor for each, refilled
 * from the weights the stack has claimed. Bind builds the joint list and a zeroed factor array of
 * the same length. ClaimWeights then clears and recomputes the factors, and does nothing while the
 * skeleton or the array is missing.
 */
#include "physics/simulation/blend_node_simulation.h"

#include <cstring>

#include "animation/skeleton.h"
#include "core/array.h"
#include "core/memory.h"
#include "core/memory_tag.h"
#include "physics/simulation/co_simulation.h"

namespace Yx {

BlendNode_Simulation::BlendNode_Simulation(CoSimulation* owner) : m_owner(owner) {
    SetPriority(kInitialPriority);
}

BlendNode_Simulation::~BlendNode_Simulation() { Memory::Free(m_factors); }

void BlendNode_Simulation::Bind(Skeleton* skeleton) {
    BlendNode_Procedural::Bind(skeleton);
    Array<uint8_t> joints(kMEMTAG_PhysicsRuntime);
    if (m_owner != nullptr) {
        for (uint32_t c = 0; c < m_owner->ChainCount(); ++c) {
            const Array<uint8_t>& list = m_owner->GetChain(c).joints;
            // Chains with joints {4, 5, 6} and {9, 10} give the list 5, 6, 10.
            for (uint32_t k = 1; k < list.Count(); ++k)
                joints.PushBack(list[k]);
        }
    }
    SetJoints(joints.Data(), joints.Count());
    Memory::Free(m_factors);
    m_factors = nullptr;
    if (JointCount() > 0) {
        const size_t bytes = size_t(JointCount()) * sizeof(float);
        m_factors = static_cast<float*>(Memory::Alloc(bytes, 16, kMEMTAG_PhysicsRuntime));
        if (m_factors != nullptr)
            std::memset(m_factors, 0, bytes);
    }
}

void BlendNode_Simulation::Unbind() {
    BlendNode_Procedural::Unbind();
    Memory::Free(m_factors);
    m_factors = nullptr;
}

void BlendNode_Simulation::ClaimWeights(float* claimed) {
    if (m_skeleton == nullptr || m_factors == nullptr || claimed == nullptr)
        return;
    // A negative count becomes 0 here, since the cast to uint32_t would turn it into a huge limit.
    const int32_t level = m_skeleton->LevelJointCount();
    std::memset(m_factors, 0, size_t(JointCount()) * sizeof(float));
    ComputeApplyFactors(claimed, uint32_t(level > 0 ? level : 0), m_factors);
}

}  // namespace Yx
