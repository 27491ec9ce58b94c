// The simulation component's tick: the level of detail, the ground, the
// private pose copy, and the step itself (on a worker when the world has
// them).
#include <cmath>

#include "animation/co_ragdoll.h"
#include "animation/co_skeleton.h"
#include "animation/skeleton.h"
#include "animation/skeleton_pose.h"
#include "core/math_util.h"
#include "core/quat.h"
#include "object/entity/entity.h"
#include "physics/character/co_physics_character.h"
#include "physics/simulation/co_simulation.h"
#include "physics/simulation/verlet_sim.h"
#include "physics/world/collision_layers.h"
#include "physics/world/kit_physics_world.h"
#include "sim/sim_world.h"

namespace Yx {

namespace {

bool FinitePoint(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// Runs on the calling thread up to the step itself. PrepareStep gathers what the step reads into
// members, then the task is dispatched, or without a SimWorld the step and OnStepDone run here
// directly.
void CoSimulation::Tick(float dt) {
    if (m_needsSetUp || m_node == nullptr || m_chains.IsEmpty()) {
        // The count may fall below zero while waiting; later tests treat zero and negative values
        // alike, and OnStepDone brings it back to 0.
        --m_resetCountdown;
        // A node the stack deleted leaves nothing for the skinning to lay.
        if (m_node == nullptr && m_viewSkeleton != nullptr)
            PublishChainViews(false);
        return;
    }
    Skeleton* skeleton = RootSkeleton();
    if (skeleton == nullptr)
        return;
    m_level = skeleton->DetailLevel();
    m_levelJointCount = skeleton->LevelJointCount();
    bool active = false;
    // A chain counts when its lowest joint is within the current detail level, or when it asks for
    // a minimum of iterations. StepSimulations skips chains by the same test.
    for (const Chain* chain : m_chains)
        active = active || chain->lowestJoint < m_levelJointCount || chain->minIterations > 0;
    if (!active) {
        // Tracked, so that the return brings no jump of inertia.
        m_current = WorldTransform();
        m_previous = m_current;
        m_stepCounter = 0;
        return;
    }
    PrepareStep(dt, *skeleton);
    auto* world = GetEntity() != nullptr ? dynamic_cast<SimWorld*>(GetEntity()->GetWorld()) : nullptr;
    if (world != nullptr) {
        m_task.Dispatch(&world->PassDispatcher());
        return;
    }
    StepSimulations();
    OnStepDone();
}

void CoSimulation::OnStepDone() {
    // Counts 2, 1, 0 and then stays at 0. StepSimulations treats a value above zero as a reset, so
    // a count of 2 gives two steps without inertia.
    m_resetCountdown = m_resetCountdown >= 2 ? m_resetCountdown - 1 : 0;
    m_stepCounter = 0;
}

void CoSimulation::PrepareStep(float dt, Skeleton& skeleton) {
    m_dt = dt;
    m_current = WorldTransform();
    Entity* entity = GetEntity();
    auto* ragdoll = entity != nullptr ? entity->GetComponent<CoRagdollCharacter>() : nullptr;
    m_hasRagdollCharacter = ragdoll != nullptr ? 1 : 0;
    bool modeZero = false;
    bool scales = false;
    m_groundWanted = 0;
    for (const Chain* chain : m_chains) {
        m_groundWanted |= chain->groundMode == 2 ? 1 : 0;
        modeZero = modeZero || chain->groundMode == 0;
        scales = scales || chain->simulation->Params().scaleLengthsWithJoints != 0;
    }
    m_groundKnown = 0;
    m_groundHeight = 0.0f;
    // With a ragdoll, chains of ground mode 0 want the ground as well as those of mode 2, and the
    // ragdoll supplies the contact. If no contact is known afterwards, StepSimulations falls back
    // to the ray.
    if (ragdoll != nullptr && (m_groundWanted || modeZero)) {
        m_groundWanted = 1;
        m_groundKnown = ragdoll->GetGroundContact(m_groundNormal) ? 1 : 0;
    } else if (m_groundWanted) {
        const CoPhysicsCharacter* controller = CoPhysicsCharacter::Of(entity);
        if (controller != nullptr) {
            const int32_t state = controller->GetSupportState();
            m_groundKnown = state == 0 || state == 1 ? 1 : 0;
            if (const vec3* normal = controller->GetAuxVector())
                m_groundNormal = *normal;
        }
    }
    if (m_pose != nullptr) {
        // ScaleChainLengths also reads the chains' own joints, so the copy must reach the highest
        // of them when a chain scales. A highest joint of 40 copies 41 joints.
        const uint8_t highest = scales ? Max(m_highestUsedJoint, m_highestChainJoint) : m_highestUsedJoint;
        m_pose->CopyFrom(skeleton.GetPose(), int32_t(highest) + 1);
    }
}

void CoSimulation::CastGroundRay() {
    Entity* entity = GetEntity();
    auto* world = entity != nullptr ? dynamic_cast<SimWorld*>(entity->GetWorld()) : nullptr;
    const auto* physics = world != nullptr ? dynamic_cast<const KitPhysicsWorld*>(world->GetPhysicsWorld()) : nullptr;
    if (physics == nullptr)
        return;
    const vec3 from = m_current.position + vec3(0.0f, kGroundRayAbove, 0.0f);
    const vec3 to = m_current.position - vec3(0.0f, kGroundRayBelow + m_longestChainLength, 0.0f);
    // A NaN or infinite position must not reach the physics query; the ground then stays unknown.
    if (!FinitePoint(from) || !FinitePoint(to))
        return;
    RayHit hit;
    if (physics->CastRay(from, to, &hit, 1, kQUERY_Static) > 0) {
        m_groundKnown = 1;
        m_groundNormal = hit.normal;
        // The height is the depth of the ground below the entity. A hit 0.3 below the position
        // lies kGroundRayAbove + 0.3 from the start, which leaves 0.3; ground above the position
        // gives a negative value.
        m_groundHeight = (hit.position - from).Length() - kGroundRayAbove;
    }
    hit.entity = EntityRef();
}

void CoSimulation::StepSimulations() {
    if (m_chains.IsEmpty() || m_pose == nullptr)
        return;
    __builtin_prefetch(m_jointMatrices.Data());
    __builtin_prefetch(m_chains[0]->simulation);
    const quat inverse = m_current.rotation.Conjugate();
    vec3 t;
    vec3 a;
    // During a reset t and a keep their default, so a teleport does not fling the chains.
    if (m_resetCountdown <= 0) {
        t = quat::Rotate(m_current.position - m_previous.position, inverse);
        a = quat::Rotate(VerletSim::ZAxisOf(m_current.rotation) - VerletSim::ZAxisOf(m_previous.rotation), inverse);
    }
    if (m_groundWanted) {
        if (!m_groundKnown)
            CastGroundRay();
        if (m_groundKnown) {
            // The plane is given in the entity's frame, so the world normal is turned by the
            // inverse rotation.
            const vec3 n = quat::Rotate(m_groundNormal, inverse);
            for (Chain* chain : m_chains)
                if (chain->groundMode == 2 || (chain->groundMode == 0 && m_hasRagdollCharacter))
                    chain->simulation->SetGroundPlane(n, chain->groundOffset - m_groundHeight);
        }
    }
    bool first = true;
    for (uint32_t c = 0; c < m_chains.Count(); ++c) {
        Chain& chain = *m_chains[c];
        if (chain.minIterations <= 0 && chain.lowestJoint >= m_levelJointCount)
            continue;
        if (c + 1 < m_chains.Count())
            __builtin_prefetch(m_chains[c + 1]);
        VerletSim& sim = *chain.simulation;
        VerletSim::Parameters& p = sim.Params();
        // A plane set on an earlier tick would otherwise go on colliding after the ground was
        // lost.
        if (p.groundPlaneActive && !m_groundKnown)
            p.groundPlaneActive = 0;
        // Each detail level takes off two iterations. With a maximum of 8 and a minimum of 2,
        // level 2 gives 4 and level 4 gives 2. The floor of 1 keeps the unsigned cast below from
        // meeting a negative number.
        const int32_t iterations = Max(Max(chain.minIterations, 1), chain.maxIterations - 2 * m_level);
        sim.SetInertia(a, t);
        p.iterations = uint32_t(iterations);
        sim.SetWorldTransforms(m_previous, m_current);
        p.effectiveGravity.w = chain.gravityBlend;
        // The joint matrices are shared by the chains, so they are refreshed once, and not at all
        // when every chain is skipped.
        if (first) {
            UpdateJointMatrices();
            first = false;
        }
        if (chain.rootJoint < m_levelJointCount)
            sim.UpdateRoot(*m_pose, chain.rootJoint, m_resetCountdown > 0);
        if (p.scaleLengthsWithJoints)
            sim.ScaleChainLengths(*m_pose, m_levelJointCount, chain.joints.Data(), chain.joints.Count());
        sim.Step(m_dt);
    }
    m_simulatedThisTick |= first ? 0 : 1;
    // Moved on after the loop, because each chain needs the same previous transform.
    m_previous = m_current;
    ++m_stepCounter;
}

}  // namespace Yx
