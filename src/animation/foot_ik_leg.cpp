#include "animation/foot_ik_leg.h"

#include "animation/skeleton_pose.h"
#include "core/transform.h"

namespace Yx {

namespace {

// A weight that decays below this snaps to 0.
constexpr float kWeightSnap = 0.010000001f;
// The half turn's axis when the ground normal points against up.
constexpr vec3 kAlignFallbackAxis(-1.0f, 0.0f, 0.0f);

}  // namespace

void FootIKLeg::Solve(SkeletonPose& pose, const FootIKProbe& probe, FootIKResult* result) {
    if (chain.endJoint >= pose.JointCount()) {
        YX_ASSERT_MSG(false, "foot IK ankle outside the pose");
        return;
    }
    FootIKResult unused;
    if (!result)
        result = &unused;
    const JointTransform ankle = pose.GetModelTransform(chain.endJoint);
    const float height = vec3::Dot(upModel, ankle.translation.xyz());
    const float span = raisedHeight - plantedHeight;
    // Equal heights leave no span to measure in: planted or not.
    if (FAbs(span) < kSmallNumber)
        result->planted = height <= plantedHeight ? 1.0f : 0.0f;
    else
        result->planted = 1.0f - (height - plantedHeight) / span;

    vec3 normal = groundNormal;
    vec3 target;
    bool reachable;
    if (probe.hit && probe.fullWeight) {
        const vec3 hit = quat::Rotate(probe.hitPoint - probe.ownerPosition, probe.ownerRotation.Conjugate());
        target = hit + upModel * height;
        const float level = vec3::Dot(upModel, target);
        const float lowered = Max(level - highestTarget, 0.0f);
        const float raised = Max(lowestTarget - level, 0.0f);
        result->lowered = lowered;
        result->raised = raised;
        target -= upModel * lowered;
        if (raised > 0.0f) {
            target += upModel * raised;
            reachable = false;
        } else {
            reachable = true;
        }
        normal = probe.hitNormal.xyz();
    } else {
        target = ankle.translation.xyz() + upModel * targetOffset;
        reachable = false;
    }

    ikWeight = (1.0f - weightRate) * ikWeight + weightRate * (reachable ? 1.0f : 0.0f);
    if (ikWeight < kWeightSnap)
        ikWeight = 0.0f;

    if (ikWeight > 0.0f) {
        SolveTwoJointIK(pose, chain, ikWeight, ikWeight, target);
        const vec3 modelNormal = quat::Rotate(normal, probe.ownerRotation.Conjugate());
        // The turn takes up onto the normal, so that the foot's up follows
        // the ground; the reverse arc would tilt the foot against the slope.
        const quat toGround = quat::FromTwoVectors(modelNormal, upModel, kAlignFallbackAxis);
        alignment = quat::Slerp(alignment, toGround, alignmentRate);
        const quat turn = quat::ScaleAngle(alignment, ikWeight);
        // Turns the ankle's rotation from before the bend; its place is where
        // the bend left it.
        pose.SetModelRotation(turn * ankle.rotation, chain.endJoint);
    } else {
        alignment = quat::Identity();
    }
    targetOffset = vec3::Dot(upModel, target - ankle.translation.xyz());
}

}  // namespace Yx
