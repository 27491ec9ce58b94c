// External pins: a chain's first world anchor driven to a point on a joint
// of another entity, and the chain's anchors on that particle switched off
// while the pin holds.
#include "animation/co_skeleton.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "core/quat.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "physics/simulation/co_custom_simulation.h"
#include "physics/simulation/verlet_sim.h"

namespace Yx {

namespace {

// The skeleton in use of entity (its skeleton parent's root skeleton, else
// its own), or null without a skeleton component.
Skeleton* SkeletonInUse(const Entity* entity) {
    CoSkeleton* component = CoSkeleton::Of(entity);
    return component != nullptr ? component->GetRootSkeleton() : nullptr;
}

}  // namespace

void CoCustomSimulation::AddExternalConstraint(uint32_t chain, Entity* target, const Name& joint,
                                               const vec3& offset) {
    if (target == nullptr || chain >= ChainCount() || chain > 0xffffu)
        return;
    const VerletSim* sim = GetChain(chain).simulation;
    if (sim == nullptr || const_cast<VerletSim*>(sim)->WorldAnchors().IsEmpty())
        return;
    const Skeleton* skeleton = SkeletonInUse(target);
    const Rig* rig = skeleton != nullptr ? skeleton->GetRig() : nullptr;
    if (rig == nullptr)
        return;
    const int32_t number = rig->FindJoint(joint);
    if (number < 0 || number >= kMissingJoint)
        return;
    ExternalSimConstraint pin;
    pin.entity.Set(target);
    pin.joint = uint8_t(number);
    pin.chain = uint16_t(chain);
    pin.offset = offset;
    m_external.PushBack(static_cast<ExternalSimConstraint&&>(pin));
    ApplyExternalConstraints();
}

void CoCustomSimulation::ApplyExternalConstraints() {
    CoTransform* own = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr;
    const Transform frame = own != nullptr ? own->GetAbsTransform() : Transform{vec3(), quat::Identity()};
    const quat toLocal = frame.rotation.Conjugate();
    for (ExternalSimConstraint& pin : m_external) {
        Entity* target = pin.entity.Get();
        if (target == nullptr && !pin.entity.IsEmpty())
            pin.entity = EntityRef();
        // A pin that a data switch left on a missing chain, or on one
        // without world anchors, waits until a later switch mends it.
        if (pin.chain >= ChainCount() || GetChain(pin.chain).simulation == nullptr)
            continue;
        VerletSim& sim = *GetChain(pin.chain).simulation;
        if (sim.WorldAnchors().IsEmpty())
            continue;
        VerletAnchor& anchor = sim.WorldAnchors()[0];
        Skeleton* skeleton = target != nullptr ? SkeletonInUse(target) : nullptr;
        CoTransform* targetTransform = target != nullptr ? target->GetCoTransform() : nullptr;
        float w = 1.0f;
        if (skeleton != nullptr && skeleton->GetRig() != nullptr && pin.joint < skeleton->GetRig()->JointCount()) {
            const JointTransform& joint = skeleton->GetJointModelTransform(pin.joint);
            vec3 point = joint.translation.xyz() + quat::Rotate(pin.offset, joint.rotation);
            if (targetTransform != nullptr) {
                const Transform& world = targetTransform->GetAbsTransform();
                point = world.position + quat::Rotate(point, world.rotation);
            }
            anchor.point = vec4(quat::Rotate(point - frame.position, toLocal), 0.0f);
            anchor.stiffness = 1.0f;
            anchor.oneMinusStiffness = 0.0f;
            w = 0.0f;
        } else {
            anchor.stiffness = 0.0f;
            anchor.oneMinusStiffness = 1.0f;
        }
        for (VerletAnchor& other : sim.Anchors()) {
            if (other.particle == anchor.particle) {
                other.stiffness = w;
                other.oneMinusStiffness = 1.0f - w;
            }
        }
    }
}

}  // namespace Yx
