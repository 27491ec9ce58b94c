#include "animation/two_joint_ik.h"

#include "animation/skeleton_pose.h"
#include "core/quat.h"
#include "core/transform.h"

namespace Yx {

namespace {

// |Rs.w| from here on: the swing is too small for the spherical weights.
constexpr float kSlerpLinearCos = 0.999f;
constexpr float kHalfTurnDegrees = 180.0f;

}  // namespace

void SolveTwoJointIK(SkeletonPose& pose, const TwoJointIKChain& chain, float turnWeight, float bendFactor,
                     const vec3& target) {
    const int32_t count = pose.JointCount();
    const bool inside = chain.firstJoint < count && chain.middleJoint < count && chain.endJoint < count;
    YX_ASSERT_MSG(inside, "IK chain joint outside the pose");
    if (!inside)
        return;
    const vec3 end = pose.GetModelTransform(chain.endJoint).translation.xyz();
    const JointTransform middle = pose.GetModelTransform(chain.middleJoint);
    const JointTransform first = pose.GetModelTransform(chain.firstJoint);

    const vec3 u = middle.translation.xyz() - first.translation.xyz();
    const vec3 v = end - middle.translation.xyz();
    const vec3 g = target - first.translation.xyz();
    const float uLength = u.Length();
    const float vLength = v.Length();
    const float gLengthSquared = g.LengthSquared();
    const float gLength = Sqrt(gLengthSquared);
    if (uLength < kSmallNumber || vLength < kSmallNumber || gLength < kSmallNumber)
        return;

    // Interior angle at the middle joint now, and the one the law of cosines
    // wants for the target distance.
    const float currentCos = Clamp(-vec3::Dot(u / uLength, v / vLength), -1.0f, 1.0f);
    const float currentAngle = Acos(currentCos);
    float wantedCos = (uLength * uLength + vLength * vLength - gLengthSquared) / (2.0f * uLength * vLength);
    if (wantedCos < chain.smallestCos)
        wantedCos = chain.smallestCos;
    if (wantedCos > chain.largestCos)
        wantedCos = chain.largestCos;
    // Limits outside [-1, 1] would make the angle NaN.
    const float wantedAngle = Acos(Clamp(wantedCos, -1.0f, 1.0f));

    // Half the bend, in degrees; a negative half angle is the same rotation
    // with the quaternion's sign flipped.
    float half = (wantedAngle - currentAngle) * bendFactor * kRadToDeg * 0.5f;
    if (half < 0.0f)
        half += kHalfTurnDegrees;
    half *= kDegToRad;
    const vec3 axis = quat::Rotate(chain.hingeAxis, middle.rotation);
    const float sinHalf = Sin(half);
    const quat bend(axis.x * sinHalf, axis.y * sinHalf, axis.z * sinHalf, Cos(half));

    // Swing the bent chain's end direction onto the target direction.
    vec3 e = u + quat::Rotate(v, bend);
    const float eLength = e.Length();
    if (eLength - kSmallNumber >= 0.0f)
        e = e / eLength;
    const quat swing = quat::FromTwoVectors(g / gLength, e, vec3(0.0f, 1.0f, 0.0f));

    // The swing blended from the identity by turnWeight.
    float p;
    float q;
    if (FAbs(swing.w) >= kSlerpLinearCos || turnWeight <= kSmallNumber) {
        p = turnWeight;
        q = 1.0f - turnWeight;
    } else {
        const float phi = Acos(swing.w);
        p = Sin(phi * turnWeight);
        q = Sin((1.0f - turnWeight) * phi);
    }
    if (swing.w < 0.0f)
        q = -q;
    quat weighted(swing.x * p, swing.y * p, swing.z * p, swing.w * p + q);
    weighted.Normalize();

    // The middle joint first: the end keeps its place relative to it and
    // then follows the first joint's swing.
    pose.SetModelRotation(bend * middle.rotation, chain.middleJoint);
    pose.SetModelRotation(weighted * first.rotation, chain.firstJoint);
}

}  // namespace Yx
