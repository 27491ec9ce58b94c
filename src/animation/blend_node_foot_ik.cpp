/*
 * Fits legs to the ground after the pose is blended and reports when a foot lands. Bind measures
 * each leg on the rig's reference pose and builds a solver record for it, skipping legs with an
 * unresolved joint. ApplyToPose then takes the legs' share of the claimed weights, casts a ray at
 * each ankle and lets the solver adjust the pose, or merely judges the foot by its height when
 * probing is off. Footsteps come from the change between raised and planted, so each leg's state
 * carries over from one evaluation to the next.
 */
#include "animation/blend_node_foot_ik.h"

#include <new>

#include "animation/foot_ik_leg.h"
#include "animation/rig.h"
#include "animation/skeleton.h"
#include "core/math_util.h"
#include "core/memory.h"
#include "core/trace.h"
#include "object/entity/entity.h"
#include "physics/world/closest_hit_ray_query.h"

namespace Yx {

namespace {

// Leg-record values of a new bind, in units of the rig.
constexpr float kExtensionMargin = 0.3f;
constexpr float kHighestTargetScale = 1.5f;
// The ray's reach is a share of the leg length with a lower limit, so short legs still find the
// ground. kProbeScale is applied after the limit.
constexpr float kProbeDepthShare = 0.5f;
constexpr float kMinProbeDepth = 0.9f;
constexpr float kProbeHeightShare = 0.25f;
constexpr float kMinProbeHeight = 0.5f;
constexpr float kProbeScale = 1.5f;
constexpr float kWeightRate = 0.4f;
constexpr float kAlignmentRate = 0.5f;
// The mean apply factor from which the node counts as at full weight.
constexpr float kFullWeight = 0.99999f;
// A hit normal whose length is this close to 1 is used as it is.
constexpr float kUnitNormalTolerance = 1e-4f;
// The least cosine between ray and normal by which a convex radius is seen.
constexpr float kMinRadiusCosine = 0.5f;

constexpr vec3 kUp(0.0f, 1.0f, 0.0f);

// 1 with the ankle at planted, 0 at raised. Equal heights leave no span to
// measure in: planted or not.
float PlantedFactor(float height, float planted, float raised) {
    const float span = raised - planted;
    if (FAbs(span) < kSmallNumber)
        return height <= planted ? 1.0f : 0.0f;
    // Not clamped: with planted 0.1 and raised 0.3, height 0.2 gives 0.5 and height 0.05 gives
    // 1.25. The caller tests for 1 or more.
    return 1.0f - (height - planted) / span;
}

}  // namespace

BlendNode_FootIK::BlendNode_FootIK(const Array<LegSetup>& legs, bool alignAnkles, const Entity* owner)
    : BlendNode_Procedural(kKind_FootIK), m_alignAnkles(alignAnkles) {
    uint32_t count = legs.Count();
    if (count > kMaxLegs) {
        Trace::Printf(TT_Anim, TL_Error,
                      "BlendNode_FootIK: '%s' (prototype '%s') gives %u legs; only the first %u are used",
                      owner != nullptr ? owner->GetName().CStr() : "",
                      owner != nullptr ? owner->GetPrototypeName().CStr() : "", count, kMaxLegs);
        // The joint buffer in Bind has room for kMaxLegs legs, so the list must not grow past
        // that.
        count = kMaxLegs;
    }
    m_legs.SetCapacity(count, true);
    for (uint32_t i = 0; i < count; ++i)
        m_legs.PushBack(legs[i]);
}

BlendNode_FootIK::~BlendNode_FootIK() { FreeLegs(); }

void BlendNode_FootIK::FreeLegs() {
    for (LegState& state : m_states) {
        if (state.leg != nullptr) {
            // The record was built in place in a block from Memory, so it is destroyed by hand and
            // its block freed separately. Clearing the pointer lets Bind, Unbind and the
            // destructor all call this without a double free.
            state.leg->~FootIKLeg();
            Memory::Free(state.leg);
            state.leg = nullptr;
        }
    }
}

void BlendNode_FootIK::SetRootAdjust(const quat& rotation) {
    m_rootAdjust = rotation;
    m_rootAdjusted = !(rotation == quat::Identity());
}

void BlendNode_FootIK::SetLockPlanted(bool lock) {
    if (lock == m_lockPlanted)
        return;
    m_lockPlanted = lock;
    for (uint32_t i = 0; i < m_legs.Count(); ++i) {
        // Forgetting the planted state makes a standing foot look newly planted at the next
        // evaluation. The suppress flag swallows that false footstep, and it stays set until the
        // foot's state next changes.
        m_states[i].planted = false;
        m_states[i].suppressFootstep = true;
    }
}

bool BlendNode_FootIK::Update(float weight, float dt) {
    // A footstep reported by ApplyToPose thus lasts until the next update at most.
    for (LegState& state : m_states)
        state.footstep = false;
    return BlendNode_Procedural::Update(weight, dt);
}

void BlendNode_FootIK::Bind(Skeleton* skeleton) {
    BlendNode::Bind(skeleton);
    // Records of an earlier bind go first, or the new pointers would leak them.
    FreeLegs();
    const Rig* rig = skeleton->GetRig();
    uint8_t joints[kMaxLegs * 3];
    uint32_t jointCount = 0;
    for (uint32_t i = 0; i < m_legs.Count(); ++i) {
        const LegSetup& setup = m_legs[i];
        const uint8_t hip = ResolveJoint(setup.hipJoint);
        const uint8_t knee = ResolveJoint(setup.kneeJoint);
        const uint8_t ankle = ResolveJoint(setup.ankleJoint);
        // A skipped leg keeps a null record and adds no joints. ApplyToPose relies on both to keep
        // its place in the joint list.
        if (hip == kNoJoint || knee == kNoJoint || ankle == kNoJoint)
            continue;
        void* block = Memory::NewAnimRuntime(sizeof(FootIKLeg));
        if (block == nullptr)
            continue;
        FootIKLeg* leg = ::new (block) FootIKLeg();
        const float hipHeight = rig->GetReferenceModelTransform(hip).translation.y;
        const float kneeHeight = rig->GetReferenceModelTransform(knee).translation.y;
        const float ankleHeight = rig->GetReferenceModelTransform(ankle).translation.y;
        // The leg's full length: the knee's offset plus the ankle's, each in its parent's space.
        const float length = rig->GetReferenceLocalTransform(knee).translation.xyz().Length() +
                             rig->GetReferenceLocalTransform(ankle).translation.xyz().Length();
        leg->rig = rig;
        leg->up = kUp;
        leg->upModel = kUp;
        // The scales slide between ankle and knee height: ankle 0.1, knee 0.5 and scale 0.25 give
        // 0.2.
        leg->plantedHeight = (1.0f - setup.footPlantedScale) * ankleHeight + setup.footPlantedScale * kneeHeight;
        leg->raisedHeight = (1.0f - setup.footRaisedScale) * ankleHeight + setup.footRaisedScale * kneeHeight;
        // The hip height less the allowed reach and a margin: hip 0.9, scale 1 and length 0.8 give
        // -0.2, so the foot may go a little below the model's origin.
        leg->lowestTarget = hipHeight - setup.maxExtensionScale * length - kExtensionMargin;
        leg->highestTarget = kneeHeight * kHighestTargetScale;
        // A leg of length 1 gets a depth of 0.9 × 1.5 = 1.35, as its half falls short of the
        // limit; length 2 gets 1.0 × 1.5 = 1.5.
        leg->probeDepth = Max(length * kProbeDepthShare, kMinProbeDepth) * kProbeScale;
        leg->probeHeight = Max(length * kProbeHeightShare, kMinProbeHeight) * kProbeScale;
        leg->weightRate = kWeightRate;
        leg->alignmentRate = kAlignmentRate;
        leg->chain.firstJoint = hip;
        leg->chain.middleJoint = knee;
        leg->chain.endJoint = ankle;
        // The sign of the hinge axis decides which way the knee bends.
        leg->chain.hingeAxis = setup.kneeFwd ? vec3(0.0f, 0.0f, 1.0f) : vec3(0.0f, 0.0f, -1.0f);
        leg->chain.largestCos = setup.kneeMinCosAngle;
        leg->chain.smallestCos = setup.kneeMaxCosAngle;
        LegState& state = m_states[i];
        state.leg = leg;
        state.planted = false;
        state.footstep = false;
        state.suppressFootstep = false;
        // Hip, knee and ankle go in as a block of three, the layout ApplyToPose steps through.
        joints[jointCount++] = hip;
        joints[jointCount++] = knee;
        joints[jointCount++] = ankle;
    }
    SetJoints(joints, jointCount);
}

void BlendNode_FootIK::Unbind() {
    FreeLegs();
    BlendNode_Procedural::Unbind();
}

// Casts from start to end and gives the hit as a fraction of that way. On false, fraction and
// normal are left as the caller set them.
bool BlendNode_FootIK::ProbeGround(const ClosestHitRayQuery* query, const vec3& start, const vec3& end, float& fraction,
                                   vec4& normal) {
    if (query == nullptr)
        return false;
    ClosestHitRayInput input;
    input.from = start;
    input.to = end;
    input.filterInfo = kGroundFilterInfo;
    ClosestHitRayResult hit;
    if (!query->CastClosest(input, hit))
        return false;
    normal = hit.normal;
    const float normalLength = normal.xyz().Length();
    // A normal of zero length is left alone, as there is nothing to divide by.
    if (FAbs(normalLength - 1.0f) > kUnitNormalTolerance && normalLength > 0.0f)
        normal =
            vec4(normal.x / normalLength, normal.y / normalLength, normal.z / normalLength, normal.w / normalLength);
    fraction = hit.fraction;
    if (hit.convexRadius > 0.0f) {
        const vec3 back = start - end;
        const float length = back.Length();
        if (length > 0.0f) {
            const float cosine = vec3::Dot(back / length, normal.xyz());
            // A rounded surface is met earlier than the reported hit. Radius 0.05 met head-on over
            // a ray of length 2 takes 0.025 off the fraction. At a grazing angle the cosine floor
            // limits the shift to twice the radius.
            const float seen = hit.convexRadius / Max(cosine, kMinRadiusCosine);
            if (length > seen)
                fraction -= seen / length;
        }
    }
    return true;
}

void BlendNode_FootIK::ApplyToPose(float* claimed) {
    if (m_skeleton == nullptr)
        return;
    SkeletonPose& pose = m_skeleton->GetPose();
    const vec3 up = quat::Rotate(kUp, m_rootAdjust);
    const Transform& owner = m_skeleton->GetOwnerTransform();
    // Without this the solver is not run and the pose stays as blended; only the planted state is
    // tracked.
    const bool probe = m_ikEnabled && m_alignAnkles;
    uint32_t entry = 0;
    for (uint32_t i = 0; i < m_legs.Count(); ++i) {
        LegState& state = m_states[i];
        FootIKLeg* leg = state.leg;
        if (leg == nullptr)
            continue;
        const uint32_t first = entry;
        // Advanced before any early continue below, so the next leg finds its own three joints.
        entry += 3;

        bool fullWeight = false;
        if (m_ikEnabled) {
            float sum = 0.0f;
            // Each joint's factor is taken from the claimed weights even if the leg is skipped
            // below. The mean of the three decides whether the leg counts as fully weighted.
            for (uint32_t k = first; k < first + 3; ++k)
                sum += TakeApplyFactor(claimed[m_jointIndices[k]], m_claimedWeights[k]);
            fullWeight = m_alignAnkles && sum / 3.0f >= kFullWeight;
        }

        const JointTransform ankle = pose.GetModelTransform(leg->chain.endJoint);
        // An ankle scaled to nothing has no foot to place. The state is reset, so the foot counts
        // as newly planted if it returns on the ground.
        if (ankle.scale.x == 0.0f && ankle.scale.y == 0.0f && ankle.scale.z == 0.0f) {
            state.planted = false;
            state.footstep = false;
            continue;
        }
        leg->up = up;
        leg->upModel = up;

        float plantedFactor;
        if (probe) {
            const vec3 anklePosition = owner.position + quat::Rotate(ankle.translation.xyz(), owner.rotation);
            // The ray is vertical in the world, whatever the owner's rotation. With the ankle at
            // 0.1, height 0.75 and depth 1.35, it runs from 0.85 down to -1.25.
            const vec3 start = anklePosition + vec3(0.0f, leg->probeHeight, 0.0f);
            const vec3 end = anklePosition - vec3(0.0f, leg->probeDepth, 0.0f);
            const ClosestHitRayQuery* query = m_skeleton->GetRayQuery();
            const vec3 offset = query != nullptr ? query->OriginOffset() : vec3();
            FootIKProbe ground;
            ground.ownerPosition = owner.position;
            ground.ownerRotation = owner.rotation;
            ground.fullWeight = fullWeight ? 1 : 0;
            float fraction = 1.0f;
            // The query works relative to its own origin, so both ends are shifted for the cast.
            // The fraction is the same in either space, which lets the hit point be built from the
            // unshifted ends.
            if (ProbeGround(query, start - offset, end - offset, fraction, ground.hitNormal)) {
                ground.hitPoint = start + (end - start) * fraction;
                ground.hit = 1;
            }
            FootIKResult result;
            // Runs even when the ray found nothing, so the solver also sees frames without ground;
            // the foot then counts as raised.
            leg->Solve(pose, ground, &result);
            plantedFactor = ground.hit ? result.planted : 0.0f;
        } else {
            plantedFactor = PlantedFactor(ankle.translation.y, leg->plantedHeight, leg->raisedHeight);
        }

        const bool planted = plantedFactor >= 1.0f;
        // Only a change of state goes further, so a foot that stays down gives one footstep, not
        // one per evaluation.
        if (planted == state.planted) {
            state.footstep = false;
            continue;
        }
        state.planted = planted;
        // Lifting the foot is a change too, but not a footstep. Either change uses up the suppress
        // flag.
        state.footstep = planted && !state.suppressFootstep;
        state.suppressFootstep = false;
        state.changed = true;
        if (planted) {
            state.plantTimer = 0.0f;
            // Uses the ankle as read before the solver ran, so this is the animated position in
            // the world, not the corrected one.
            state.plantPosition = owner.position + quat::Rotate(ankle.translation.xyz(), owner.rotation);
        }
    }
}

}  // namespace Yx
