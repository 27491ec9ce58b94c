#include "animation/foot_ik_leg.h"

#include <gtest/gtest.h>

#include <cmath>

#include "animation/skeleton_pose.h"
#include "animation/test_rigs.h"

namespace Yx {
namespace {

using test::MakeJoint;

// A root at the model origin, a hip 2 above it, a knee bent a little and an
// ankle: the ankle stands a little above the origin.
Rig MakeLegRig() {
    Rig rig;
    rig.AddJoint(test::JointName(0), -1, MakeJoint({}));
    rig.AddJoint(test::JointName(1), 0, MakeJoint({0, 2, 0}));
    rig.AddJoint(test::JointName(2), 1, MakeJoint({0, -1, 0}, quat::FromAxisAngle({0, 0, 1}, 0.3f)));
    rig.AddJoint(test::JointName(3), 2, MakeJoint({0, -1, 0}));
    return rig;
}

class FootIKLegTest : public testing::Test {
protected:
    FootIKLegTest() {
        leg.rig = &rig;
        leg.chain.firstJoint = 1;
        leg.chain.middleJoint = 2;
        leg.chain.endJoint = 3;
        leg.chain.hingeAxis = vec3(0, 0, -1);
        leg.chain.largestCos = 1.0f;
        leg.chain.smallestCos = -1.0f;
        ankle = pose.GetModelTransform(3);
        height = ankle.translation.y;
    }

    // Ground at groundHeight under the ankle, the owner at the origin.
    FootIKProbe Ground(float groundHeight, const vec3& normal = vec3(0, 1, 0)) const {
        FootIKProbe probe;
        probe.hitPoint = vec3(ankle.translation.x, groundHeight, ankle.translation.z);
        probe.hitNormal = vec4(normal, 0.0f);
        probe.hit = 1;
        probe.fullWeight = 1;
        return probe;
    }

    Rig rig = MakeLegRig();
    SkeletonPose pose{&rig};
    FootIKLeg leg;
    JointTransform ankle;
    float height = 0.0f;
    FootIKResult result;
};

TEST_F(FootIKLegTest, DefaultsOfANewLeg) {
    const FootIKLeg fresh;
    EXPECT_EQ(fresh.highestTarget, 1.0f);
    EXPECT_EQ(fresh.probeDepth, 0.6f);
    EXPECT_EQ(fresh.weightRate, 0.4f);
    EXPECT_EQ(fresh.alignmentRate, 0.5f);
    EXPECT_EQ(fresh.chain.firstJoint, 255);
    EXPECT_EQ(fresh.chain.hingeAxis, vec3(0, 0, 1));
    EXPECT_EQ(fresh.chain.largestCos, -1.0f);
    EXPECT_EQ(fresh.chain.smallestCos, 1.0f);
    EXPECT_EQ(fresh.alignment, quat::Identity());
}

TEST_F(FootIKLegTest, PlantedFactor) {
    struct Case {
        float planted;
        float raised;
        float expected;
    };
    // At the planted height 1, at the raised height 0; equal heights leave no
    // span: planted at or below, raised above, and never NaN.
    const Case cases[] = {
        {height, height + 0.5f, 1.0f},
        {height - 0.5f, height, 0.0f},
        {height, height, 1.0f},
        {height - 0.25f, height - 0.25f, 0.0f},
    };
    for (const Case& c : cases) {
        leg.plantedHeight = c.planted;
        leg.raisedHeight = c.raised;
        leg.Solve(pose, FootIKProbe(), &result);
        EXPECT_EQ(result.planted, c.expected);
    }
}

TEST_F(FootIKLegTest, GroundAboveTheHighestTargetLowersTheTarget) {
    leg.highestTarget = 0.3f;
    leg.Solve(pose, Ground(0.5f), &result);
    // The target would stand at 0.5 + height; it stops at 0.3.
    EXPECT_NEAR(result.lowered, 0.5f + height - 0.3f, 1e-6f);
    EXPECT_EQ(result.raised, 0.0f);
    EXPECT_NEAR(leg.targetOffset, 0.3f - height, 1e-6f);
    EXPECT_FLOAT_EQ(leg.ikWeight, 0.4f);
}

TEST_F(FootIKLegTest, GroundBelowTheLowestTargetIsOutOfReach) {
    leg.lowestTarget = -1.0f;
    leg.ikWeight = 0.5f;
    leg.Solve(pose, Ground(-5.0f), &result);
    EXPECT_NEAR(result.raised, -1.0f - (-5.0f + height), 1e-6f);
    EXPECT_EQ(result.lowered, 0.0f);
    EXPECT_FLOAT_EQ(leg.ikWeight, 0.3f);
    EXPECT_NEAR(leg.targetOffset, -1.0f - height, 1e-6f);
}

TEST_F(FootIKLegTest, WeightRisesByTheRateAndSnapsToZero) {
    for (const float expected : {0.4f, 0.64f, 0.784f}) {
        leg.Solve(pose, Ground(0.0f), &result);
        EXPECT_FLOAT_EQ(leg.ikWeight, expected);
    }
    // Ground lost: 0.6 of a weight just above 1/60 falls under 0.010000001.
    leg.ikWeight = 0.0166f;
    leg.Solve(pose, FootIKProbe(), &result);
    EXPECT_EQ(leg.ikWeight, 0.0f);
    EXPECT_EQ(leg.alignment, quat::Identity());
}

TEST_F(FootIKLegTest, PlantsTheAnkleAndTurnsItToTheGround) {
    leg.weightRate = 1.0f;
    leg.alignmentRate = 1.0f;
    const vec3 slope = vec3(0.3f, 1.0f, 0.0f).SafeNormalize();
    leg.Solve(pose, Ground(0.2f, slope), &result);
    const JointTransform& planted = pose.GetModelTransform(3);
    ExpectNear(planted.translation.xyz(), vec3(ankle.translation.x, 0.2f + height, ankle.translation.z), 1e-4f);
    // The foot's up, turned from its animated rotation, follows the normal.
    const quat turn = planted.rotation * ankle.rotation.Conjugate();
    ExpectNear(quat::Rotate(vec3(0, 1, 0), turn), slope, 1e-5f);
}

// A normal against up asks for a half turn about the fallback axis (-1, 0, 0).
TEST_F(FootIKLegTest, AnOppositeNormalTurnsHalfWayRound) {
    leg.weightRate = 1.0f;
    leg.alignmentRate = 1.0f;
    leg.Solve(pose, Ground(0.0f, vec3(0, -1, 0)), &result);
    const quat expected = quat::FromTwoVectors(vec3(0, -1, 0), vec3(0, 1, 0), vec3(-1, 0, 0));
    ExpectSameRotation(leg.alignment, expected);
    const quat turn = pose.GetModelTransform(3).rotation * ankle.rotation.Conjugate();
    ExpectNear(quat::Rotate(vec3(0, 1, 0), turn), vec3(0, -1, 0), 1e-5f);
    EXPECT_NEAR(vec3::Dot(turn.Vector(), vec3(0, 1, 0)), 0.0f, 1e-5f);
    EXPECT_NEAR(turn.w, 0.0f, 1e-5f);
    ExpectSameRotation(leg.alignment, quat(-1.0f, 0.0f, 0.0f, 0.0f));
}

}  // namespace
}  // namespace Yx
