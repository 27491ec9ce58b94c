#include "animation/pose_matcher.h"

#include <gtest/gtest.h>

#include "core/quat.h"

namespace Yx {
namespace {

// Three joints: the root, the shoulder and the spine top.
struct Pose {
    JointTransform joints[3];
};

Pose MakePose(bool onBelly, const vec3& shoulder, const vec3& spineTop) {
    Pose pose;
    for (JointTransform& joint : pose.joints)
        joint.SetIdentity();
    // Lying on the belly turns the root's up axis down.
    if (onBelly)
        pose.joints[0].rotation = quat::FromAxisAngle(vec3(0.0f, 0.0f, 1.0f), 3.1415927f);
    pose.joints[1].translation = vec4(shoulder.x, shoulder.y, shoulder.z, 0.0f);
    pose.joints[2].translation = vec4(spineTop.x, spineTop.y, spineTop.z, 0.0f);
    return pose;
}

TEST(PoseMatcher, PicksTheSideFirstThenTheClosestDirections) {
    const vec3 up(0.0f, 1.0f, 0.0f);
    const Pose back = MakePose(false, vec3(1.0f, 0.0f, 0.0f), vec3(0.0f, 0.0f, 1.0f));
    const Pose belly = MakePose(true, vec3(-1.0f, 0.0f, 0.0f), vec3(0.0f, 0.0f, -1.0f));
    const struct {
        const char* name;
        uint8_t shoulder;
        Pose pose;
        int32_t best;
    } cases[] = {
        {"on the back", 1, MakePose(false, vec3(0.9f, 0.1f, 0.0f), vec3(0.1f, 0.0f, 1.0f)), 0},
        {"on the belly", 1, MakePose(true, vec3(-1.0f, 0.2f, 0.0f), vec3(0.0f, 0.1f, -1.0f)), 1},
        // The side decides before the directions do.
        {"back, limbs as the belly's", 1, MakePose(false, vec3(-1.0f, 0.0f, 0.0f), vec3(0.0f, 0.0f, -1.0f)), 0},
        // Without a shoulder only the spine top is compared.
        {"missing shoulder", PoseMatcher::kMissingJoint,
         MakePose(false, vec3(-1.0f, 0.0f, 0.0f), vec3(0.0f, 0.0f, 1.0f)), 0},
    };
    for (const auto& c : cases) {
        PoseMatcher matcher(0, c.shoulder, 2, up);
        matcher.AddCandidate(back.joints, 3);
        matcher.AddCandidate(belly.joints, 3);
        EXPECT_EQ(matcher.FindBest(c.pose.joints, 3), c.best) << c.name;
    }
}

TEST(PoseMatcher, TiesGiveTheLowestIndexAndNoCandidatesNone) {
    const vec3 up(0.0f, 1.0f, 0.0f);
    const Pose pose = MakePose(false, vec3(1.0f, 0.0f, 0.0f), vec3(0.0f, 0.0f, 1.0f));
    PoseMatcher matcher(0, 1, 2, up);
    EXPECT_EQ(matcher.FindBest(pose.joints, 3), -1);
    const Pose far = MakePose(false, vec3(0.0f, 0.0f, 1.0f), vec3(1.0f, 0.0f, 0.0f));
    matcher.AddCandidate(far.joints, 3);
    matcher.AddCandidate(pose.joints, 3);
    matcher.AddCandidate(pose.joints, 3);
    EXPECT_EQ(matcher.FindBest(pose.joints, 3), 1);
    // A missing root leaves no term: every candidate ties.
    PoseMatcher rootless(PoseMatcher::kMissingJoint, 1, 2, up);
    rootless.AddCandidate(far.joints, 3);
    rootless.AddCandidate(pose.joints, 3);
    EXPECT_EQ(rootless.FindBest(pose.joints, 3), 0);
    // A joint index past the pose's joints counts as missing.
    PoseMatcher outside(0, 7, 2, up);
    outside.AddCandidate(far.joints, 3);
    outside.AddCandidate(pose.joints, 3);
    EXPECT_EQ(outside.FindBest(pose.joints, 3), 1);
}

}  // namespace
}  // namespace Yx
