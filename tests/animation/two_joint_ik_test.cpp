#include "animation/two_joint_ik.h"

#include <gtest/gtest.h>

#include <cmath>

#include "animation/skeleton_pose.h"
#include "animation/test_rigs.h"

namespace Yx {
namespace {

using test::ExpectSameTransform;
using test::MakeJoint;

// Hip (the root) above a knee bent forward by kneeBend about +Z, an ankle
// and a toe; both leg segments are 1 long. The knee opens about -Z.
struct Leg {
    explicit Leg(float kneeBend) {
        rig.AddJoint(test::JointName(0), -1, MakeJoint({0, 2, 0}));
        rig.AddJoint(test::JointName(1), 0, MakeJoint({0, -1, 0}, quat::FromAxisAngle({0, 0, 1}, kneeBend)));
        rig.AddJoint(test::JointName(2), 1, MakeJoint({0, -1, 0}));
        rig.AddJoint(test::JointName(3), 2, MakeJoint({0, 0, 0.3f}));
        chain.firstJoint = 0;
        chain.middleJoint = 1;
        chain.endJoint = 2;
        chain.hingeAxis = vec3(0, 0, -1);
        chain.largestCos = 1.0f;
        chain.smallestCos = -1.0f;
    }
    vec3 Position(SkeletonPose& pose, int32_t joint) const { return pose.GetModelTransform(joint).translation.xyz(); }
    float InteriorCos(SkeletonPose& pose) const {
        const vec3 u = Position(pose, 1) - Position(pose, 0);
        const vec3 v = Position(pose, 2) - Position(pose, 1);
        return -vec3::Dot(u, v) / (u.Length() * v.Length());
    }
    vec3 Pointing(SkeletonPose& pose) const { return (Position(pose, 2) - Position(pose, 0)).SafeNormalize(); }

    Rig rig;
    TwoJointIKChain chain;
};

TEST(SolveTwoJointIK, ReachesATargetWithinReach) {
    Leg leg(0.3f);
    SkeletonPose pose(&leg.rig);
    const vec3 target(0.5f, 0.6f, 0.4f);
    const JointTransform toeUnderAnkle = JointTransform::ToLocal(pose.GetModelTransform(3), pose.GetModelTransform(2));
    SolveTwoJointIK(pose, leg.chain, 1.0f, 1.0f, target);
    ExpectNear(leg.Position(pose, 2), target, 1e-4f);
    // Rigid segments, and the toe follows the ankle.
    EXPECT_NEAR((leg.Position(pose, 1) - leg.Position(pose, 0)).Length(), 1.0f, 1e-5f);
    EXPECT_NEAR((leg.Position(pose, 2) - leg.Position(pose, 1)).Length(), 1.0f, 1e-5f);
    ExpectSameTransform(JointTransform::ToLocal(pose.GetModelTransform(3), pose.GetModelTransform(2)), toeUnderAnkle,
                        1e-5f);
}

TEST(SolveTwoJointIK, WeightsLimitsAndReachedTargets) {
    struct Case {
        const char* name;
        float turnWeight;
        float bendFactor;
        float smallestCos;
        float largestCos;
        vec3 target;
        float expectedCos;    // of the knee's interior angle afterwards; 2 = unchanged
        bool pointsAtTarget;  // the chain's first-to-end direction afterwards
        bool firstKeepsRotation;
    };
    const float bentCos = -Cos(0.3f);
    const Case cases[] = {
        // No bend: the knee keeps its angle and the chain swings onto the target.
        {"bend factor 0", 1.0f, 0.0f, -1.0f, 1.0f, vec3(1.0f, 0.5f, 0.0f), 2.0f, true, false},
        // Too far: the wanted cosine is raised to the smallest allowed; the
        // leg straightens that far and points at the target.
        {"beyond reach", 1.0f, 1.0f, -0.9f, 1.0f, vec3(3.0f, -1.0f, 1.0f), -0.9f, true, false},
        {"beyond reach, no limit", 1.0f, 1.0f, -1.0f, 1.0f, vec3(0.0f, -3.0f, 0.0f), -1.0f, true, false},
        // No turn weight: the knee bends to the law of cosines' angle, (1 + 1
        // - 3.25) / 2, and the first joint keeps its rotation.
        {"turn weight 0", 0.0f, 1.0f, -1.0f, 1.0f, vec3(1.0f, 0.5f, 0.0f), -0.625f, false, true},
        // Too near: the wanted cosine is lowered to the largest allowed.
        {"too near", 0.0f, 1.0f, -1.0f, 0.2f, vec3(0.2f, 1.6f, 0.0f), 0.2f, false, true},
        // Limits that cross: the smallest is applied first, then the
        // largest, which wins whatever the target.
        {"crossing limits, target near", 0.0f, 1.0f, 0.3f, -0.3f, vec3(0.2f, 1.6f, 0.0f), -0.3f, false, true},
        {"crossing limits, target far", 0.0f, 1.0f, 0.3f, -0.3f, vec3(1.0f, 0.5f, 0.0f), -0.3f, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Leg leg(0.3f);
        leg.chain.smallestCos = c.smallestCos;
        leg.chain.largestCos = c.largestCos;
        SkeletonPose pose(&leg.rig);
        const quat firstBefore = pose.GetModelTransform(0).rotation;
        SolveTwoJointIK(pose, leg.chain, c.turnWeight, c.bendFactor, c.target);
        EXPECT_NEAR(leg.InteriorCos(pose), c.expectedCos == 2.0f ? bentCos : c.expectedCos, 1e-4f);
        if (c.pointsAtTarget)
            ExpectNear(leg.Pointing(pose), (c.target - leg.Position(pose, 0)).SafeNormalize(), 1e-4f);
        if (c.firstKeepsRotation)
            ExpectSameRotation(pose.GetModelTransform(0).rotation, firstBefore);
    }
}

TEST(SolveTwoJointIK, AChainAlreadyOnTheTargetStaysAsItIs) {
    Leg leg(0.3f);
    SkeletonPose pose(&leg.rig);
    const JointTransform first = pose.GetModelTransform(0);
    const JointTransform middle = pose.GetModelTransform(1);
    SolveTwoJointIK(pose, leg.chain, 1.0f, 1.0f, leg.Position(pose, 2));
    ExpectSameTransform(pose.GetModelTransform(0), first, 1e-5f);
    ExpectSameTransform(pose.GetModelTransform(1), middle, 1e-5f);
}

// A zero-length segment or target offset gives no direction: nothing moves.
TEST(SolveTwoJointIK, NoDirectionLeavesThePoseUnchanged) {
    struct Case {
        const char* name;
        vec3 kneeOffset;
        vec3 ankleOffset;
        vec3 target;
    };
    const Case cases[] = {
        {"knee on the hip", vec3(), vec3(0, -1, 0), vec3(1, 0, 0)},
        {"ankle on the knee", vec3(0, -1, 0), vec3(), vec3(1, 0, 0)},
        {"target on the hip", vec3(0, -1, 0), vec3(0, -1, 0), vec3(0, 2, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.AddJoint(test::JointName(0), -1, MakeJoint({0, 2, 0}));
        rig.AddJoint(test::JointName(1), 0, MakeJoint(c.kneeOffset));
        rig.AddJoint(test::JointName(2), 1, MakeJoint(c.ankleOffset));
        SkeletonPose pose(&rig);
        SkeletonPose before(&rig);
        pose.UpdateModelTransforms();
        before.Assign(pose);
        SolveTwoJointIK(pose, Leg(0.0f).chain, 1.0f, 1.0f, c.target);
        for (int32_t j = 0; j < 3; ++j) {
            EXPECT_TRUE(test::SameBits(pose.GetModelTransform(j), before.GetModelTransform(j))) << j;
            EXPECT_FALSE(std::isnan(pose.GetModelTransform(j).rotation.w));
        }
    }
}

}  // namespace
}  // namespace Yx
