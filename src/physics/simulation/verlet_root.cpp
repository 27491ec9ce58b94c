// Root following of VerletSim: the chain's root joint from the animated
// pose, the entity's movement through the world as a filtered inertia
// offset and a partial world carry, and segment lengths scaled with the
// joints.
#include "animation/skeleton_pose.h"
#include "core/math_util.h"
#include "core/quat.h"
#include "physics/simulation/verlet_sim.h"

namespace Yx {

namespace {

// Scale components smaller than this are taken as 1 (a joint scaled away
// must not collapse the root matrix).
constexpr float kMinRootScale = 1e-5f;
// Sub-stepping: a turn of twice this angle (the quaternion angle is half the
// turn) or a move of this distance asks for the most sub-steps.
constexpr float kFullSubStepHalfAngle = 45.0f;
constexpr float kFullSubStepDistance = 0.3f;
constexpr float kMaxSubSteps = 30.0f;
constexpr uint32_t kStrandMinSubSteps = 4;
constexpr uint32_t kChainMinSubSteps = 2;
// Pending sub-steps drain by at most this many per update.
constexpr uint32_t kPendingDrain = 10;
// Inside sub-steps the root carries this share of its translation weights.
constexpr float kSubStepTranslationWeight = 0.65f;
constexpr float kInertiaGain = 1.5f;
// Squared inertia offsets above this are ignored, above the snap limit the
// chain goes back to rest.
constexpr float kInertiaIgnoreSquared = 0.15f;
constexpr float kInertiaSnapSquared = 2.0f;
// Filter factor when the new offset is weaker than the stored one.
constexpr float kInertiaDecayFilter = 0.9f;

// The test is on magnitude, so a mirrored axis of -1 keeps its sign while 0 becomes 1.
float SanitisedScale(float s) { return FAbs(s) < kMinRootScale ? 1.0f : s; }


Transform Interpolated(const Transform& a, const Transform& b, float t) {
    return {Lerp(a.position, b.position, t), quat::Slerp(a.rotation, b.rotation, t)};
}

// Drops the scale, because the stored roots are compared and interpolated as rigid transforms.
// UpdateRoot puts the scale back into the final root matrix.
Transform RigidOf(const JointTransform& t) { return {t.translation.xyz(), t.rotation}; }

}  // namespace

// The z axis (0, 0, 1) turned by q, written out without building a matrix. It has unit length only
// for a unit quaternion.
vec3 VerletSim::ZAxisOf(const quat& q) {
    return {2.0f * (q.x * q.z + q.w * q.y), 2.0f * (q.y * q.z - q.w * q.x),
            q.w * q.w - q.x * q.x - q.y * q.y + q.z * q.z};
}

// Brings the chain from the stored root to the root joint of the new pose. A reset or pending
// sub-steps walk there in small integrated steps; otherwise only the carry and gravity for the
// next Step are set.
void VerletSim::UpdateRoot(SkeletonPose& pose, int32_t rootJoint, bool reset) {
    Parameters& p = m_params;
    JointTransform root = pose.GetModelTransform(rootJoint);
    root.scale = vec4(SanitisedScale(root.scale.x), SanitisedScale(root.scale.y), SanitisedScale(root.scale.z),
                      root.scale.w);
    const JointTransform joint0 = pose.GetModelTransform(0);
    const Transform target = RigidOf(root);
    const Transform relative = RigidOf(JointTransform::Multiply(JointTransform::Inverse(root), joint0));

    if (reset || p.pendingSubSteps != 0) {
        const float distance = (target.position - m_storedRoot.position).Length();
        const float angle = QuatAngleDegrees(target.rotation, m_storedRoot.rotation);
        const uint32_t minimum = IsStrandSet() ? kStrandMinSubSteps : kChainMinSubSteps;
        // The larger of the turn and the move decides: a move of 0.15 with little turn gives 30 *
        // 0.5 = 15 steps. The minimum is at least 2, so the loop below runs even when the root
        // stood still.
        const float wanted = Max(Max(kMaxSubSteps * Clamp(angle / kFullSubStepHalfAngle, 0.0f, 1.0f),
                                     kMaxSubSteps * Clamp(distance / kFullSubStepDistance, 0.0f, 1.0f)),
                                 static_cast<float>(minimum));
        const uint32_t n = Max(static_cast<uint32_t>(wanted), p.pendingSubSteps);
        const float steps = static_cast<float>(n);
        const vec4 given = p.oneShot;
        const vec4 share(given.x / steps, given.y / steps, given.z / steps, given.w / steps);
        const Transform startRoot = m_storedRoot;
        const Transform startRelative = m_storedRelative;
        // Runs n - 1 times, so with n = 15 the last pass stands at 14/15 of the way; the target
        // itself is stored after the branch. Each pass integrates a whole p.dt, not a fraction of
        // it.
        for (uint32_t i = 1; i < n; ++i) {
            const float t = static_cast<float>(i) / steps;
            const Transform relativeStep = Interpolated(startRelative, relative, t);
            const Transform rootStep = Interpolated(startRoot, target, t);
            // Rotation weights of 1 cancel the axis term, leaving only a share of the translation
            // in the carry.
            UpdateRootMotion(relativeStep, p.rootCarryTranslationWeights * kSubStepTranslationWeight,
                             vec3(1.0f, 1.0f, 1.0f), rootStep, m_storedRelative);
            // Replaces the carry just computed with the root's movement in this pass less that
            // carry. It needs the previous root, so m_storedRoot may only be overwritten
            // afterwards.
            p.carry = vec4(rootStep.position - m_storedRoot.position - p.carry.xyz(), 0.0f);
            m_storedRoot = rootStep;
            m_storedRelative = relativeStep;
            // Integrate clears the one-shot offset, so the share has to be set again in each pass.
            p.oneShot = share;
            m_rootMatrix = RootMatrixOf(rootStep);
            ApplyHairForces(p.dt);
            Integrate(p.dt);
            SolveConstraints();
        }
        // The minimum keeps the unsigned count from wrapping: 25 pending become 15, then 5, then 0
        // over three updates.
        p.pendingSubSteps -= Min(p.pendingSubSteps, kPendingDrain);
    } else {
        UpdateRootMotion(target, p.rootCarryTranslationWeights, p.rootCarryRotationWeights, target, m_storedRoot);
    }

    // Leaves the particles partly behind in the world as the entity moves. With c = 0.25 and an
    // unturned entity moving 1 along x, each particle shifts by -0.25 in model space; with c = 1
    // it would keep its world position.
    const float c = p.worldCarry;
    if (c > 0.0f) {
        const quat back = m_currentWorld.rotation.Conjugate();
        for (uint32_t i = 0; i < m_count; ++i) {
            const vec3 x = m_positions[i].xyz();
            const vec3 world = quat::Rotate(x, m_previousWorld.rotation) + m_previousWorld.position;
            const vec3 now = quat::Rotate(x, m_currentWorld.rotation) + m_currentWorld.position;
            const vec3 d = quat::Rotate(world - now, back) * c;
            m_positions[i] = vec4(x + d, m_positions[i].w);
            // Shifting the previous position by the same amount keeps the particle's implied
            // velocity unchanged.
            m_previous[i] = vec4(m_previous[i].xyz() + d, m_previous[i].w);
        }
        p.carry = p.carry * (1.0f - c);
    }

    // Stored last, because everything above measures movement against the old root.
    m_storedRoot = target;
    m_storedRelative = relative;
    m_rootMatrix = RootMatrixOf(target);
    // Only the axis rows are scaled, not the translation, so the chain grows about its root.
    m_rootMatrix.SetRow(0, m_rootMatrix.GetRow3(0) * root.scale.x, 0.0f);
    m_rootMatrix.SetRow(1, m_rootMatrix.GetRow3(1) * root.scale.y, 0.0f);
    m_rootMatrix.SetRow(2, m_rootMatrix.GetRow3(2) * root.scale.z, 0.0f);
}

// Sets the carry, the displacement Integrate gives to positions and previous positions alike, and
// the gravity in model space. A weight of 1 removes a component from the carry and 0 passes it
// whole: weight 0.65 with a move of 0.2 carries 0.07. The axis term is half the displacement of a
// point at height h on the z axis.
void VerletSim::UpdateRootMotion(const Transform& next, const vec3& translationWeights, const vec3& rotationWeights,
                                 const Transform& gravityFrame, const Transform& previous) {
    Parameters& p = m_params;
    const vec3 d = next.position - previous.position;
    const vec3 dz = ZAxisOf(next.rotation) - ZAxisOf(previous.rotation);
    const float h = p.firstRestPosition.z;
    const vec3 carry((1.0f - translationWeights.x) * d.x + (1.0f - rotationWeights.x) * dz.x * 0.5f * h,
                     (1.0f - translationWeights.y) * d.y + (1.0f - rotationWeights.y) * dz.y * 0.5f * h,
                     (1.0f - translationWeights.z) * d.z + (1.0f - rotationWeights.z) * dz.z * 0.5f * h);
    p.carry = vec4(carry, 0.0f);
    p.storedCarry = carry;

    const vec3 local = quat::Rotate(p.worldGravity, m_currentWorld.rotation.Conjugate());
    const vec3 turned = quat::Rotate(local, quat::ChangeFrame(gravityFrame.rotation, m_initialRoot.rotation));
    // The blend lives in the w lane of the effective gravity and must be written back for the next
    // call. Its size mixes in gravity turned with the root since the start, its sign flips that
    // part: -0.25 gives 0.75 * local - 0.25 * turned.
    const float blend = p.effectiveGravity.w;
    const float amount = FAbs(blend);
    const float sign = blend < 0.0f ? -1.0f : 1.0f;
    const vec3 g = local * (1.0f - amount) + turned * (sign * amount);
    p.effectiveGravity = vec4(g, blend);
}

void VerletSim::SetInertia(const vec3& axisChange, const vec3& translation) {
    Parameters& p = m_params;
    const vec3& wt = p.inertiaTranslationWeights;
    const vec3& wa = p.inertiaAxisWeights;
    const vec3 raw(kInertiaGain * (translation.x * wt.x + axisChange.x * wa.x),
                   kInertiaGain * (translation.y * wt.y + axisChange.y * wa.y),
                   kInertiaGain * (translation.z * wt.z + axisChange.z * wa.z));
    // The filter must see the old stored offset, so it runs before the store. Integrate uses the
    // one-shot offset once, while the stored one lasts for the next filtering.
    const vec3 filtered = FilterInertia(raw, p.storedInertiaOffset);
    p.storedInertiaOffset = filtered;
    p.oneShot = vec4(filtered, 0.0f);
}

vec3 VerletSim::FilterInertia(const vec3& v, const vec3& s) {
    const float k = v.LengthSquared();
    if (k > kInertiaIgnoreSquared) {
        // A jump (a teleport, a respawn): the chain starts again from rest.
        if (k > kInertiaSnapSquared) {
            // This also clears the stored offset, and the zero returned keeps the caller from
            // putting one back.
            ResetToRest();
            return vec3();
        }
        return s;
    }
    // A growing offset follows the set filter, a fading one follows quickly: from 0.3 to 0.1 gives
    // 0.03 + 0.09 = 0.12.
    const float f = k >= s.LengthSquared() ? m_params.inertiaFilter : kInertiaDecayFilter;
    return s * (1.0f - f) + v * f;
}

// Rescales the limits in the packed chains, so it has an effect only after PackChains. Starting
// from the base limits keeps repeated calls from compounding. A segment without a usable joint
// keeps the limits it had.
void VerletSim::ScaleChainLengths(SkeletonPose& pose, int32_t levelJointCount, const uint8_t* joints,
                                  uint32_t jointCount) {
    if (!joints)
        return;
    const int32_t limit = Min(levelJointCount, pose.JointCount());
    uint8_t* cursor = reinterpret_cast<uint8_t*>(m_packedChains);
    uint8_t* end = cursor + m_packedChainBytes;
    // Blocks differ in size, so each header's count leads to the next block.
    while (cursor < end) {
        VerletChainHeader* header = reinterpret_cast<VerletChainHeader*>(cursor);
        VerletChainSegment* segments = reinterpret_cast<VerletChainSegment*>(header + 1);
        for (int32_t s = 0; s + 1 < header->count; ++s) {
            const uint32_t particle = uint32_t(header->first + s);
            if (particle >= jointCount || int32_t(joints[particle]) >= limit)
                continue;
            const vec4 scale = pose.GetLocalTransform(joints[particle]).scale;
            // The smallest axis counts: a scale of (1, 0.8, 1.2) turns limits 0.1 and 0.2 into
            // 0.08 and 0.16.
            const float g = Min(Min(scale.x, scale.y), scale.z);
            segments[s].minimum = segments[s].baseMinimum * g;
            segments[s].maximum = segments[s].baseMaximum * g;
        }
        cursor += VerletChainBlockSize(header->count);
    }
}

}  // namespace Yx
