/*
 * Runs a component whose chains come from set-up records, either its own or clones taken from a
 * shared data resource. On being added it locks the data, clones its set-ups, then builds,
 * initialises and attaches the chains. A switch request only stores a pending reference; the next
 * Tick carries it out before the external constraints and the base tick, rebuilding the chains and
 * moving particle positions across by joint number. Copies for other rigs keep only the set-ups
 * whose joints are found there.
 */
#include "physics/simulation/co_custom_simulation.h"

#include "animation/co_skeleton.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "object/entity/entity.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "physics/simulation/simulation_data.h"
#include "physics/simulation/verlet_sim.h"

namespace Yx {

YX_RTTI_DEFINE(CoCustomSimulation, CoSimulation)

const AttributeList& CoCustomSimulation::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoCustomSimulation, CoSimulation>([](AttributeDeclarer<CoCustomSimulation>& d) {
        d.Member("RagdollCollision", &CoCustomSimulation::m_ragdollCollision);
        d.Member("Setups", &CoCustomSimulation::m_setups);
        d.Member("RagdollExcluded", &CoCustomSimulation::m_ragdollExcluded);
        d.Member("SimData", &CoCustomSimulation::m_data);
    });
}

CoCustomSimulation::CoCustomSimulation() = default;

CoCustomSimulation::~CoCustomSimulation() {
    // OnRemoved clears m_locked after unlocking, so a component removed first does not release its
    // lock a second time here.
    if (m_locked.IsValid())
        m_locked.Unlock();
    DeleteSetups();
}

void CoCustomSimulation::DeleteSetups() {
    for (Setup* setup : m_setups)
        delete setup;
    m_setups.Clear();
}

void CoCustomSimulation::OnAdded() {
    // The lock is taken only on data that loads, and remembered, so that
    // only a lock this component holds is ever released.
    if (m_data.IsValid() && m_data.Get() != nullptr) {
        if (SimulationData* data = m_data.Acquire()) {
            m_locked = m_data;
            ApplySimulationData(*data);
        }
    }
    // Reached without data too: m_setups then still holds what the attributes or CloneForRig put
    // there, and those records are built.
    BuildFromSetups();
    InitSimulations();
    Attach();
}

void CoCustomSimulation::OnRemoved() {
    if (m_locked.IsValid())
        m_locked.Unlock();
    m_locked = RsRef<SimulationData>();
    CoSimulation::OnRemoved();
}

void CoCustomSimulation::Tick(float dt) {
    // Comes first so that the external constraints and the base tick work on the rebuilt chains.
    ApplyPendingData();
    if (!m_external.IsEmpty())
        ApplyExternalConstraints();
    CoSimulation::Tick(dt);
}

void CoCustomSimulation::SetSimulationData(const RsRef<SimulationData>& data) {
    if (m_data.IsValid() && data.Get() != nullptr)
        m_pending = data;
}

void CoCustomSimulation::ResetPendingToBase() {
    if (m_pending.IsValid())
        m_pending = m_base;
}

void CoCustomSimulation::ApplySimulationData(const SimulationData& data) {
    DeleteSetups();
    m_ragdollCollision = data.ragdollCollision;
    m_ragdollExcluded = data.ragdollExcluded;
    SetBlendLayer(int32_t(data.animPriority));
    // DeleteSetups frees whatever m_setups holds, so the shared record's entries are cloned rather
    // than stored.
    for (const Setup* setup : data.setups)
        if (setup != nullptr)
            m_setups.PushBack(setup->Clone());
}

void CoCustomSimulation::ApplyPendingData() {
    // m_pending is kept after a switch and then equals m_data, which makes later ticks stop here.
    if (!m_pending.IsValid() || m_pending == m_data)
        return;
    SimulationData* record = m_pending.Get();
    if (record == nullptr) {
        m_pending = RsRef<SimulationData>();
        return;
    }
    // The old lock goes before the new one is taken, and m_locked is set only when Acquire
    // succeeds, so a lock that was not obtained is not released later.
    if (m_locked.IsValid())
        m_locked.Unlock();
    m_locked = RsRef<SimulationData>();
    if (m_pending.Acquire() != nullptr)
        m_locked = m_pending;
    // Only the first switch records the base: going from A to B to C leaves A here, and
    // ResetPendingToBase returns to it.
    if (!m_base.IsValid())
        m_base = m_data;
    m_data = m_pending;
    ApplySimulationData(*record);

    const Transform previous = PreviousTransform();
    SetNeedsSetUp();
    AttachBlendNode(false);

    // The particles' motion carried over by the joint each follows.
    const uint32_t highest = HighestChainJoint();
    Array<vec4> current(kMEMTAG_PhysicsRuntime);
    Array<vec4> before(kMEMTAG_PhysicsRuntime);
    current.Resize(highest + 1u);
    before.Resize(highest + 1u);
    uint8_t saved[kUnsetJoint] = {};
    for (uint32_t c = 0; c < ChainCount(); ++c) {
        const Chain& chain = GetChain(c);
        if (chain.simulation == nullptr)
            continue;
        const uint32_t n = Min(chain.simulation->Count(), chain.joints.Count());
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t joint = chain.joints[i];
            // saved has kUnsetJoint entries and the two position arrays highest + 1, so a joint
            // number must pass both bounds. When two chains list the same joint, the later chain's
            // particle is kept.
            if (joint >= kUnsetJoint || joint > highest)
                continue;
            current[joint] = chain.simulation->Positions()[i];
            before[joint] = chain.simulation->PreviousPositions()[i];
            saved[joint] = 1;
        }
    }
    ClearChains();

    BuildFromSetups();
    InitSimulations();
    Attach();
    SetPreviousTransform(previous);

    for (uint32_t c = 0; c < ChainCount(); ++c) {
        const Chain& chain = GetChain(c);
        if (chain.simulation == nullptr)
            continue;
        VerletSim& sim = *chain.simulation;
        const uint32_t n = Min(sim.Count(), chain.joints.Count());
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t joint = chain.joints[i];
            // A joint that no old chain drove keeps the position its new simulation gave it.
            if (joint >= kUnsetJoint || !saved[joint])
                continue;
            sim.Positions()[i] = vec4(current[joint].xyz(), 0.0f);
            sim.PreviousPositions()[i] = vec4(before[joint].xyz(), 0.0f);
        }
        sim.Params().pendingSubSteps = 20;
    }
    // Raises the countdown to at least 2: 0 becomes 2, while 5 stays 5.
    SetResetCountdown(Max(ResetCountdown(), int32_t(2)));
}

CoCustomSimulation* CoCustomSimulation::CloneForRig(Skeleton* skeleton) const {
    // The copy gets no data reference, so its OnAdded builds the filtered set-ups below instead of
    // replacing them with the resource's full list.
    auto* copy = new CoCustomSimulation;
    copy->m_ragdollCollision = m_ragdollCollision;
    copy->m_ragdollExcluded = m_ragdollExcluded;
    if (const SimulationData* data = m_data.Get()) {
        copy->m_ragdollCollision = data->ragdollCollision;
        copy->m_ragdollExcluded = data->ragdollExcluded;
    }
    const Rig* rig = skeleton != nullptr ? skeleton->GetRig() : nullptr;
    if (rig == nullptr)
        return copy;
    for (const Setup* setup : m_setups) {
        if (setup == nullptr)
            continue;
        bool found = true;
        if (setup->strandSet) {
            int32_t start = 0;
            for (const Name& strand : setup->hairStrands) {
                uint8_t style = 0;
                const uint8_t joint = FindNumberedJoint(style, *rig, strand, 1, start);
                if (joint == kMissingJoint) {
                    found = false;
                    break;
                }
                // The next strand's search starts past this joint: a strand found at joint 12
                // hands on 13. One missing strand drops the whole set-up.
                start = int32_t(joint) + 1;
            }
        } else {
            uint8_t style = 0;
            found = FindNumberedJoint(style, *rig, setup->baseJoint, int32_t(Min(setup->firstJoint, 0x7fffffffu)),
                                      0) != kMissingJoint;
        }
        if (found)
            copy->m_setups.PushBack(setup->Clone());
    }
    return copy;
}

bool CoCustomSimulation::CopyForGib(Entity& gib) {
    CoSkeleton* skeleton = CoSkeleton::Of(&gib);
    CoCustomSimulation* copy = CloneForRig(skeleton != nullptr ? skeleton->GetRootSkeleton() : nullptr);
    // Until AddComponent succeeds the copy belongs to this method, so both failures delete it.
    if (copy->m_setups.IsEmpty() || !gib.AddComponent(copy)) {
        delete copy;
        return false;
    }
    return true;
}

}  // namespace Yx
