// A procedural node that turns one joint toward a target: a turret's yaw
// joint, a character's head.
#pragma once

#include "animation/blend_node_one_joint_proc.h"
#include "core/quat.h"
#include "core/vec3.h"

namespace Yx {

// Turns its joint toward the target within yaw and pitch limits measured
// from the joint's rest look direction. While the target lies outside the
// tracking ranges the node fades out and returns to its forward axis; it
// fades over fadeTime and turns at most maxTurn per evaluation.
//
// Threading: the owner writes the target, limits and flags on the main
// thread between evaluations; ApplyToPose runs in the evaluation job.
class BlendNode_LookAt : public BlendNode_OneJointProc {
public:
    // Evaluations per second the fade step is reckoned in.
    static constexpr float kEvaluationsPerSecond = 30.0f;

    // forward: the joint's look axis in its own frame; up: its up axis.
    BlendNode_LookAt(const Name& joint, const vec3& forward, const vec3& up);

    // A world-space point to look at.
    void SetTargetPosition(const vec3& point);
    // fadeTime in seconds (raised to 1e-5), maxTurn in radians per
    // evaluation.
    void SetFadeAndTurnSpeed(float fadeTime, float maxTurn);

    // Also the look frame: the joint's reference model rotation times the
    // rest offset, and the up direction it gives.
    void Bind(Skeleton* skeleton) override;
    void ApplyToPose(float* claimed) override;

    // Plain settings the owner writes directly. Angles in degrees.
    vec3 target;
    float pitchLimit = 60.0f;  // pitch clamped to +-this
    float pitchRange = 60.0f;  // tracking gives up beyond +-this
    float yawLimit = 90.0f;
    float yawRange = 90.0f;
    bool worldSpaceTarget = false;  // else model space
    bool targetIsDirection = true;  // else a point

    float Fade() const { return m_fade; }
    float FadeStep() const { return m_fadeStep; }
    float MaxTurn() const { return m_maxTurn; }
    const quat& RestOffset() const { return m_restOffset; }
    const quat& LookFrame() const { return m_lookFrame; }
    const vec3& UpDirection() const { return m_up; }
    bool HasPreviousDirection() const { return m_hasPrevious; }
    const vec3& PreviousDirection() const { return m_previous; }

private:
    quat m_restOffset;
    quat m_lookFrame = quat::Identity();
    vec3 m_forward;
    vec3 m_up;
    vec3 m_previous;
    float m_fade = 1.0f;
    float m_fadeTime = 0.3f;
    float m_fadeStep;
    float m_maxTurn = 0.07853982f;  // 4.5 degrees
    bool m_hasPrevious = false;
};

// Keeps the unit direction v within angle (radians) of the unit axis: true
// when it already is; otherwise v is turned onto that cone (about v x axis;
// when v is parallel to axis, about fallback's part perpendicular to it,
// failing that (0, 1, 0)'s, then (-1, 0, 0)'s) and the answer is false.
bool ClampDirectionToCone(vec3& v, const vec3& axis, float angle, const vec3& fallback);

}  // namespace Yx
