/*
 * Works out where a target lies relative to the joint's rest look direction, limits that
 * direction, and blends the resulting rotation over the joint's current one in model space. Bind
 * derives the look frame and up vector from the reference pose, and ApplyToPose measures and
 * rebuilds directions in that frame, so the node must be bound first. The fade and the last
 * direction persist between evaluations, which is what makes the motion gradual.
 */
#include "animation/blend_node_look_at.h"

#include "animation/skeleton.h"
#include "core/euler.h"
#include "core/math_util.h"

namespace Yx {

namespace {

// A joint scaled below this (shrunk or hidden) is left alone.
constexpr float kMinJointScale = 0.99999f;
// Direction lengths: normalised from kMinLength, usable from kMinUsableLength.
constexpr float kMinLength = 1e-5f;
constexpr float kMinUsableLength = 2e-5f;
constexpr float kRadiansToDegrees = 57.29578f;
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kParallelTolerance = 1e-5f;
constexpr float kMinFadeTime = 1e-5f;

// The change of the fade per evaluation. Reckoned in double: a fade time of
// 0.3 s gives 0.111111104, the step the turret data was tuned with.
float FadeStepFor(float fadeTime) {
    return static_cast<float>(1.0 / (static_cast<double>(fadeTime) * BlendNode_LookAt::kEvaluationsPerSecond));
}

// The part of v perpendicular to the unit axis, normalised; false when too
// short to give a direction.
bool PerpendicularPart(const vec3& v, const vec3& axis, vec3& out) {
    out = v - axis * vec3::Dot(v, axis);
    const float length = out.Length();
    if (length < kMinLength)
        return false;
    out = out / length;
    return true;
}

}  // namespace

bool ClampDirectionToCone(vec3& v, const vec3& axis, float angle, const vec3& fallback) {
    const float dot = vec3::Dot(v, axis);
    if (dot >= Cos(angle))
        return true;
    vec3 turnAxis;
    if (FAbs(FAbs(dot) - 1.0f) <= kParallelTolerance) {
        // The last try needs no check: it runs only when the axis is nearly parallel to y, and x
        // is then nearly perpendicular to it.
        if (!PerpendicularPart(fallback, axis, turnAxis) && !PerpendicularPart(vec3(0.0f, 1.0f, 0.0f), axis, turnAxis))
            PerpendicularPart(vec3(-1.0f, 0.0f, 0.0f), axis, turnAxis);
    } else {
        turnAxis = vec3::Cross(v, axis);
        turnAxis = turnAxis / turnAxis.Length();
    }
    // A quaternion takes half the turn angle. With v 90 degrees off the axis and a limit of 4.5
    // degrees, half is 42.75 and v turns by 85.5.
    float half = (Acos(Clamp(dot, -1.0f, 1.0f)) * kRadiansToDegrees - angle * kRadiansToDegrees) * 0.5f;
    // Rounding at the cone's edge can make this slightly negative. Adding 180 degrees only negates
    // the quaternion, which is the same rotation.
    if (half < 0.0f)
        half += 180.0f;
    half *= kDegreesToRadians;
    const float s = Sin(half);
    const quat turn(turnAxis.x * s, turnAxis.y * s, turnAxis.z * s, Cos(half));
    v = quat::Rotate(v, turn);
    return false;
}

BlendNode_LookAt::BlendNode_LookAt(const Name& joint, const vec3& forward, const vec3& up)
    : BlendNode_OneJointProc(joint),
      m_restOffset(quat::LookRotation(forward, up)),
      m_forward(forward),
      m_fadeStep(FadeStepFor(0.3f)) {}

void BlendNode_LookAt::SetTargetPosition(const vec3& point) {
    target = point;
    worldSpaceTarget = true;
    targetIsDirection = false;
}

void BlendNode_LookAt::SetFadeAndTurnSpeed(float fadeTime, float maxTurn) {
    // The floor keeps the division in FadeStepFor finite; at 1e-5 s the step exceeds 1, so a fade
    // completes in one evaluation.
    m_fadeTime = fadeTime < kMinFadeTime ? kMinFadeTime : fadeTime;
    m_fadeStep = FadeStepFor(m_fadeTime);
    m_maxTurn = maxTurn;
}

void BlendNode_LookAt::Bind(Skeleton* skeleton) {
    BlendNode_OneJointProc::Bind(skeleton);
    const uint8_t joint = Joint();
    if (joint == kNoJoint)
        return;
    m_lookFrame = skeleton->GetPose().GetReferenceModelTransform(joint).rotation * m_restOffset;
    m_up = quat::Rotate(vec3(0.0f, 1.0f, 0.0f), m_lookFrame);
}

void BlendNode_LookAt::ApplyToPose(float* claimed) {
    const int32_t joint = Joint();
    if (m_skeleton == nullptr || joint >= m_skeleton->LevelJointCount())
        return;
    SkeletonPose& pose = m_skeleton->GetPose();
    const JointTransform model = pose.GetModelTransform(joint);
    if (model.scale.x < kMinJointScale)
        return;

    const vec3 jointPosition = model.translation.xyz();
    vec3 d;
    if (worldSpaceTarget) {
        const Transform& owner = m_skeleton->GetOwnerTransform();
        // The conjugate undoes the owner's rotation. A point also loses the owner's position
        // before the turn and the joint's model-space position after it; a direction needs
        // neither.
        const quat toModel = owner.rotation.Conjugate();
        d = targetIsDirection ? quat::Rotate(target, toModel)
                              : quat::Rotate(target - owner.position, toModel) - jointPosition;
    } else {
        d = targetIsDirection ? target : target - jointPosition;
    }
    const float length = d.Length();
    if (length >= kMinLength)
        d = d / length;
    // A target on top of the joint gives no direction, so the last one is reused; without one the
    // pose stays untouched.
    if (length < kMinUsableLength) {
        if (!m_hasPrevious)
            return;
        d = m_previous;
    }

    const Euler angles = Euler::FromDirection(quat::Rotate(d, m_lookFrame.Conjugate()));
    float pitch = angles.x;
    float yaw = angles.y;
    vec3 direction;
    // The ranges decide whether to track, the limits how far to turn: with yawRange 90 and
    // yawLimit 60, a target at 75 degrees is followed at 60.
    if (FAbs(pitch) <= pitchRange && FAbs(yaw) <= yawRange) {
        m_fade = Min(m_fade + m_fadeStep, 1.0f);
        pitch = Clamp(pitch, -pitchLimit, pitchLimit);
        yaw = Clamp(yaw, -yawLimit, yawLimit);
        direction = quat::Rotate(Euler::ToDirection(Euler(pitch, yaw, 0.0f)), m_lookFrame);
    } else {
        m_fade = Max(m_fade - m_fadeStep, 0.0f);
        // The stored axis as it is, not turned by the look frame.
        direction = m_forward;
    }
    if (m_hasPrevious)
        ClampDirectionToCone(direction, m_previous, m_maxTurn, m_up);

    // For the rest look direction this gives back the joint's reference rotation, since the look
    // frame already contains the rest offset.
    quat q = quat::LookRotation(direction, m_up) * m_restOffset.Conjugate();
    const float t = TakeApplyFactor(claimed[joint], m_claimedWeights[0]);

    const quat r = model.rotation;
    // q and -q are the same rotation; the sign nearer to r makes the blend take the short way
    // round.
    if (quat::Dot(r, q) < 0.0f)
        q = -q;
    // The smaller of the two factors counts, not their product: 0.5 and 0.2 give 0.2.
    quat blended = r + (q - r) * Min(t, m_fade);
    // The reciprocal length from the IEEE square root, refined by one Newton
    // step: the same bits on every processor.
    const float n = quat::Dot(blended, blended);
    float reciprocal = 1.0f / Sqrt(n);
    reciprocal = reciprocal + reciprocal * 0.5f * (1.0f - n * reciprocal * reciprocal);
    blended = blended * reciprocal;

    JointTransform result = model;
    result.rotation = blended;
    pose.SetModelTransform(result, joint, true);

    // This is the limited direction before blending, so the turn limit carries on from it even
    // while the fade is 0.
    m_previous = direction;
    m_hasPrevious = true;
}

}  // namespace Yx
