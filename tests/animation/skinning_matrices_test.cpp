/*
 * Checks the pass that turns a SkeletonPose into skinning matrices, and the rotation helpers
 * ShortestArc and PerpendicularAxis. Each matrix test builds a small rig and pose, runs the pass
 * into a local array and compares the result with the pose's model transforms or with particle
 * positions. Of the two counts passed, the first is the joints taken from the pose and the second
 * the joints after them that follow the reference pose; the output array has to hold both.
 */
#include "animation/skinning_matrices.h"

#include <gtest/gtest.h>

#include <vector>

#include "animation/joint_matrix.h"
#include "animation/simulation_chain.h"
#include "animation/skeleton_pose.h"
#include "animation/test_rigs.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::MakeJoint;

// Covers the joints present at the time of the call, so it has to follow the last AddJoint.
void UseIdentityBinds(Rig& rig) {
    for (int32_t j = 0; j < rig.JointCount(); ++j)
        rig.SetInverseBindMatrix(j, Matrix44::Identity());
}

// With identity inverse binds a skinning matrix is the joint's own matrix.
void ExpectJointMatrix(const SkinningMatrix& actual, const JointTransform& joint, float tolerance = 1e-6f) {
    const JointMatrix3x4 expected = JointTransformMatrix(joint);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << r << "," << c;
    }
}

// The translation is the fourth column of the 3 by 4 matrix.
vec3 TranslationOf(const SkinningMatrix& m) { return {m.m[0][3], m.m[1][3], m.m[2][3]}; }

TEST(BuildSkinningMatrices, InPlaceMatricesAreModelTimesInverseBind) {
    Rig rig;
    test::AddChain(rig, 5, vec3(0, 1, 0.25f), quat::FromAxisAngle({1, 0, 0}, 0.2f));
    // A bind with both rotation and translation, so that multiplying in the wrong order gives a
    // different matrix for joint 3.
    Matrix44 custom = Matrix44::FromAxisAngle({0, 1, 0}, 30.0f);
    custom.SetTranslation({1, -2, 3});
    rig.SetInverseBindMatrix(3, custom);
    SkeletonPose pose(&rig);
    // Changes a joint in the middle of the chain, with uneven scale, so joints 2 to 4 need new
    // model transforms that the pass has to compute itself.
    pose.SetLocalTransform(MakeJoint({0.5f, 1, 0}, quat::FromAxisAngle({0, 0, 1}, 0.7f), vec4(1, 2, 0.5f, 1)), 2);

    SkinningMatrix out[5];
    SkinningBounds bounds;
    BuildSkinningMatrices(rig.InverseBindMatrices(), nullptr, 0, pose, out, 5, 0, &bounds);
    // Start values beyond every joint position, so the first joint replaces both. The bounds
    // expected are those of the joints' model positions, not of any mesh.
    vec3 lo(1e9f, 1e9f, 1e9f);
    vec3 hi(-1e9f, -1e9f, -1e9f);
    for (int32_t j = 0; j < 5; ++j) {
        // Read before the model transform is asked for, so the flag shows the state the pass left
        // behind.
        EXPECT_EQ(pose.Flags(j) & SkeletonPose::kModelStale, 0);
        const JointTransform& model = pose.GetModelTransform(j);
        // Row-vector form: the inverse bind applies first, then the model.
        const Matrix44 expected = Matrix44::Multiply(rig.InverseBindMatrices()[j], JointTransformMatrix44(model));
        for (int r = 0; r < 3; ++r) {
            // The indices are swapped because the output holds the transpose of the row-vector
            // matrix, without its constant last column.
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(out[j].m[r][c], expected.m[c][r], 1e-5f) << j;
        }
        lo = vec3::Min(lo, model.translation.xyz());
        hi = vec3::Max(hi, model.translation.xyz());
    }
    EXPECT_EQ(vec3(bounds.minimum[0], bounds.minimum[1], bounds.minimum[2]), lo);
    EXPECT_EQ(vec3(bounds.maximum[0], bounds.maximum[1], bounds.maximum[2]), hi);

    // Untouched joints of the reference pose skin to the identity.
    SkeletonPose reference(&rig);
    // Only joints 0 and 1 are asked for; joint 3 has the custom bind and would not come out as the
    // identity.
    BuildSkinningMatrices(rig.InverseBindMatrices(), nullptr, 0, reference, out, 2, 0, nullptr);
    ExpectJointMatrix(out[1], MakeJoint({}), 1e-5f);

    // No joints: zero bounds and nothing written.
    out[0].m[0][0] = 42.0f;
    BuildSkinningMatrices(rig.InverseBindMatrices(), nullptr, 0, pose, out, 0, 0, &bounds);
    EXPECT_EQ(out[0].m[0][0], 42.0f);
    EXPECT_EQ(bounds.maximum[1], 0.0f);
}

// In the chain 0-1-2-3 with joint 1 hidden, matrices 1 to 3 lose their whole 3 by 3 part and keep
// joint 1's position as translation, so everything skinned to them shrinks to that point.
TEST(BuildSkinningMatrices, AHiddenJointCollapsesItsSubtreeOntoItself) {
    Rig rig;
    test::AddChain(rig, 4, vec3(0, 1, 0), quat::FromAxisAngle({0, 0, 1}, 0.3f));
    UseIdentityBinds(rig);
    SkeletonPose pose(&rig);
    pose.HideJoint(1);
    SkinningMatrix out[4];
    BuildSkinningMatrices(rig.InverseBindMatrices(), nullptr, 0, pose, out, 4, 0, nullptr);
    ExpectJointMatrix(out[0], pose.GetModelTransform(0));
    const vec3 hiddenAt = pose.GetModelTransform(1).translation.xyz();
    for (int32_t j = 1; j < 4; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(TranslationOf(out[j]), hiddenAt);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(out[j].m[r][c], 0.0f);
        }
    }
}

TEST(BuildSkinningMatrices, FurtherJointsFollowTheReferencePose) {
    Rig rig;
    test::AddChain(rig, 4, vec3(0, 1, 0), quat::FromAxisAngle({0, 0, 1}, 0.3f));
    UseIdentityBinds(rig);
    SkeletonPose pose(&rig);
    pose.SetLocalTransform(MakeJoint({0, 1, 0}, quat::FromAxisAngle({1, 0, 0}, 1.2f)), 1);
    // Animated, but beyond the two joints taken from the pose.
    pose.SetLocalTransform(MakeJoint({5, 5, 5}), 2);
    SkinningMatrix out[4];
    BuildSkinningMatrices(rig.InverseBindMatrices(), nullptr, 0, pose, out, 2, 2, nullptr);
    // Joint 2 is its reference local transform on top of the animated joint 1. Joint 3 then builds
    // on that result and not on the pose, so the {5, 5, 5} set above must not show in either.
    const JointTransform second =
        JointTransform::ComposeWithParent(rig.GetReferenceLocalTransform(2), pose.GetModelTransform(1));
    ExpectJointMatrix(out[2], second);
    ExpectJointMatrix(out[3], JointTransform::ComposeWithParent(rig.GetReferenceLocalTransform(3), second));
}

// A root (0), an anchor (1) and three chain joints (2, 3, 4) hanging below
// it; particle 0 sits on the anchor, particles 1 to 3 drive joints 2 to 4 and
// have swung sideways.
struct ChainScene {
    ChainScene() {
        rig.AddJoint(test::JointName(0), -1, MakeJoint({}));
        rig.AddJoint(test::JointName(1), 0, MakeJoint({0, 2, 0}));
        // Each joint hangs 0.5 below the one before, from the anchor at height 2: joints 2, 3 and
        // 4 rest at 1.5, 1.0 and 0.5.
        for (int32_t j = 2; j < 5; ++j)
            rig.AddJoint(test::JointName(j), j - 1, MakeJoint({0, -0.5f, 0}));
        UseIdentityBinds(rig);
        positions = {vec4(0, 2, 0, 0), vec4(0.3f, 1.6f, 0, 0), vec4(0.6f, 1.2f, 0.1f, 0), vec4(0.9f, 0.8f, 0.2f, 0)};
        for (size_t k = 0; k < positions.size(); ++k) {
            rest.push_back(vec4(0, -1, 0, 0));
            // Unit direction from the previous particle to this one. Particle 0 has no predecessor
            // and takes the rest direction, straight down.
            const vec3 d = k == 0 ? vec3(0, -1, 0) : (positions[k] - positions[k - 1]).xyz().SafeNormalize();
            current.push_back(vec4(d, 0));
        }
        // Pointers are taken only once the vectors are filled, as growing them could move their
        // storage. They also tie the scene to its place: a copy would still point into the
        // original.
        state.positions = positions.data();
        state.currentDirections = current.data();
        state.restDirections = rest.data();
        chain.state = &state;
        chain.anchorJoint = 1;
        chain.particleCount = 4;
        chain.joints = joints;
    }

    Rig rig;
    std::vector<vec4> positions;
    std::vector<vec4> current;
    std::vector<vec4> rest;
    uint8_t joints[4] = {1, 2, 3, 4};
    SimulationChainState state;
    SimulationChain chain;
};

TEST(BuildSkinningMatrices, AFullWeightChainLandsOnItsParticles) {
    for (const uint8_t mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "directions" : "segments");
        ChainScene scene;
        scene.chain.mode = mode;
        SkeletonPose pose(&scene.rig);
        SkinningMatrix out[5];
        BuildSkinningMatrices(scene.rig.InverseBindMatrices(), &scene.chain, 1, pose, out, 5, 0, nullptr);
        // Particle k drives joint k + 1. It starts at 1 because particle 0 belongs to the anchor.
        for (int32_t k = 1; k < 4; ++k)
            ExpectNear(TranslationOf(out[k + 1]), scene.positions[k].xyz(), 1e-6f);
        // The pose is left as it was: the chain edits the pass's own copy.
        EXPECT_EQ(pose.GetModelTransform(3).translation, vec4(0, 1, 0, 0));
    }
}

TEST(BuildSkinningMatrices, ChainsOnAZeroScaleAnchorAreLeftOut) {
    ChainScene scene;
    SkeletonPose pose(&scene.rig);
    // A scale of zero on joint 1, the chain's anchor. The result must then match a pass without
    // chains bit for bit.
    pose.SetLocalTransform(MakeJoint({0, 2, 0}, quat::Identity(), vec4()), 1);
    SkinningMatrix plain[5];
    SkinningMatrix chained[5];
    BuildSkinningMatrices(scene.rig.InverseBindMatrices(), nullptr, 0, pose, plain, 5, 0, nullptr);
    BuildSkinningMatrices(scene.rig.InverseBindMatrices(), &scene.chain, 1, pose, chained, 5, 0, nullptr);
    EXPECT_EQ(std::memcmp(plain, chained, sizeof(plain)), 0);
}

// Particle indices stay within the particle count: each array below holds
// exactly its chain's particles, so AddressSanitizer catches a read past them.
TEST(BuildSkinningMatrices, ChainsReadNothingPastTheirParticles) {
    ChainScene scene;
    const std::vector<vec4> one(1, vec4(0.1f, 1.5f, 0, 0));
    const std::vector<vec4> down(1, vec4(0, -1, 0, 0));
    const std::vector<uint8_t> joint(1, 2);
    SimulationChainState single;
    single.positions = one.data();
    single.currentDirections = down.data();
    single.restDirections = down.data();
    SimulationChain chain;
    chain.state = &single;
    chain.anchorJoint = 1;
    chain.particleCount = 1;
    chain.joints = joint.data();
    // Turned on so that the alignment too runs with just one particle to read.
    chain.alignRoot = 1;
    SkeletonPose pose(&scene.rig);
    SkinningMatrix out[5];
    for (const uint8_t mode : {0, 1}) {
        chain.mode = mode;
        BuildSkinningMatrices(scene.rig.InverseBindMatrices(), &chain, 1, pose, out, 5, 0, nullptr);
        ExpectNear(TranslationOf(out[2]), one[0].xyz(), 1e-6f);
    }

    // Segment lengths past the particle count, and a segment whose first
    // joint is a root (no frame to turn in): bounded and skipped.
    const std::vector<uint8_t> joints = {1, 0, 3, 4};
    // The lengths add up to 101 for 4 particles: the first segment takes particle 0, and the
    // second starts at particle 1 and must end at particle 3.
    const std::vector<uint32_t> lengths = {1, 100};
    scene.state.segmentCount = 2;
    scene.state.segmentLengths = lengths.data();
    scene.chain.joints = joints.data();
    BuildSkinningMatrices(scene.rig.InverseBindMatrices(), &scene.chain, 1, pose, out, 5, 0, nullptr);
    // Particle 1 is mapped to joint 0, the root, which keeps its pose matrix, while particles 2
    // and 3 further along the same segment still place joints 3 and 4.
    ExpectJointMatrix(out[0], pose.GetModelTransform(0));
    ExpectNear(TranslationOf(out[3]), scene.positions[2].xyz(), 1e-6f);
    ExpectNear(TranslationOf(out[4]), scene.positions[3].xyz(), 1e-6f);
}

// A refused request must write nothing, which the marker in the first matrix shows.
TEST(BuildSkinningMatrices, RefusesMoreJointsThanItHolds) {
    Rig rig;
    test::AddChain(rig, 3, vec3(0, 1, 0));
    SkeletonPose pose(&rig);
    SkinningMatrix out[3];
    out[0].m[0][0] = 42.0f;
    test::AssertCapture asserts;
    // Asks for 2 + 2 = 4 joints of a rig with 3. The next call goes past both the rig and
    // kMaxSkinningJoints.
    BuildSkinningMatrices(rig.InverseBindMatrices(), nullptr, 0, pose, out, 2, 2, nullptr);
    BuildSkinningMatrices(rig.InverseBindMatrices(), nullptr, 0, pose, out, 3, kMaxSkinningJoints, nullptr);
    EXPECT_EQ(asserts.Count(), 3);
    EXPECT_EQ(out[0].m[0][0], 42.0f);
}

TEST(ShortestArc, TurnsFromOntoTo) {
    // Sine and cosine of 45 degrees, the half angle of the quarter turn from X to Y about Z.
    const float h = Sqrt(0.5f);
    struct Case {
        vec3 from;
        vec3 to;
        quat expected;
    };
    const Case cases[] = {
        {{1, 0, 0}, {1, 0, 0}, {0, 0, 0, 1}},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, h, h}},
        // Opposite: a half turn about the Y axis made perpendicular...
        {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0, 0}},
        // ...or about X when the direction lies along Y.
        {{0, 1, 0}, {0, -1, 0}, {1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const quat q = ShortestArc(c.from, c.to);
        ExpectNear(q, c.expected, 1e-6f);
        // Rotating the start direction checks the result independently of the quaternion listed in
        // the table.
        ExpectNear(quat::Rotate(c.from, q), c.to, 1e-6f);
    }
    // The Y axis minus its part along the direction: (0, 1, 0) - 0.8 * (0.6, 0.8, 0) = (-0.48,
    // 0.36, 0), which has length 0.6 and normalizes to (-0.8, 0.6, 0).
    ExpectNear(PerpendicularAxis(vec3(0.6f, 0.8f, 0)), vec3(-0.8f, 0.6f, 0), 1e-6f);
}

}  // namespace
}  // namespace Yx
