#include "core/transform.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/hash.h"
#include "core/math_test_helpers.h"
#include "core/random_generator.h"

namespace Yx {
namespace {

const vec4 kHalf(0.5f, 0.5f, 0.5f, 0.5f);
const vec4 kOne(1.0f, 1.0f, 1.0f, 1.0f);

JointTransform Make(const vec3& t, const quat& r, const vec4& s, float tw = 0.0f) {
    JointTransform x;
    x.translation = vec4(t, tw);
    x.rotation = r;
    x.scale = s;
    return x;
}

void ExpectNear(const JointTransform& actual, const JointTransform& expected, float tolerance = 1e-5f) {
    ExpectNear(actual.translation, expected.translation, tolerance);
    ExpectNear(actual.rotation, expected.rotation, tolerance);
    ExpectNear(actual.scale, expected.scale, tolerance);
}

const quat kTurn = quat::FromAxisAngle(vec3(1, 2, 3) / Sqrt(14.0f), 1.1f);
const JointTransform kSample = Make({1.5f, -2.0f, 3.25f}, kTurn, {2.0f, 0.0f, 0.5f, 1.0f}, 0.75f);

// The identities every later user leans on.
TEST(JointTransform, IdentityTable) {
    JointTransform identity;
    identity.SetIdentity();
    // An identity parent gives the child back unchanged.
    ExpectNear(JointTransform::ComposeWithParent(kSample, identity), kSample, 0.0f);

    // x in its own frame: no offset, no turn, scale 1 where x's lane is not
    // 0 and 0 where it is.
    const JointTransform local = JointTransform::ToLocal(kSample, kSample);
    ExpectNear(local.translation, vec4(), 1e-6f);
    ExpectSameRotation(local.rotation, quat::Identity());
    ExpectNear(local.scale, vec4(1.0f, 0.0f, 1.0f, 1.0f), 0.0f);

    // q then -q with equal weights: 2 w q, not zero.
    JointTransform acc;
    JointTransform::Clear(acc);
    JointTransform negated = kSample;
    negated.rotation = -kSample.rotation;
    JointTransform::AccumulateWeighted(acc, kSample, kHalf);
    JointTransform::AccumulateWeighted(acc, negated, kHalf);
    ExpectNear(acc.rotation, kSample.rotation * (2.0f * 0.5f), 1e-6f);

    // Every total 0: zero translation, identity rotation, unit scale.
    JointTransform::Clear(acc);
    JointTransform::AccumulateWeighted(acc, kSample, vec4());
    JointTransform::NormalizeAccumulated(acc, vec4());
    ExpectNear(acc, Make({}, quat::Identity(), kOne), 0.0f);

    // q and -q at 0.5 with no hemisphere alignment: a zero quaternion.
    EXPECT_EQ(JointTransform::Interpolate(kSample, negated, kHalf).rotation, quat(0, 0, 0, 0));
}

TEST(JointTransform, ComposeWithParentStretchesTheOffsetButDoesNotInheritScale) {
    const JointTransform parent = Make({1, 2, 3}, quat::FromAxisAngle({0, 0, 1}, kHalfPi), {2, 2, 2, 3}, 0.5f);
    const JointTransform child = Make({1, 0, 0}, quat::Identity(), {0.5f, 0.5f, 0.5f, 1}, 2.0f);
    const JointTransform m = JointTransform::ComposeWithParent(child, parent);
    // (1, 0, 0) doubled and turned a quarter about Z.
    ExpectNear(m.translation, vec4(1, 4, 3, 3.0f * 2.0f + 0.5f));
    ExpectNear(m.rotation, parent.rotation);
    ExpectNear(m.scale, child.scale, 0.0f);
}

// The compose is the hot loop of every pose and runs four lanes at a time
// where the processor allows; it must give the bits of the scalar formula,
// or peers built differently would part ways. Negative zeros and a zero
// scale lane included.
TEST(JointTransform, ComposeWithParentGivesTheScalarFormulasBits) {
    RandomGenerator rng(99);
    const auto lane = [&rng] {
        const uint32_t pick = rng.Next() % 8;
        return pick == 0 ? -0.0f : pick == 1 ? 0.0f : rng.FloatInRange(-3.0f, 3.0f);
    };
    for (int i = 0; i < 2000; ++i) {
        const JointTransform child = Make({lane(), lane(), lane()}, quat(lane(), lane(), lane(), lane()),
                                          {lane(), lane(), lane(), lane()}, lane());
        const JointTransform parent = Make({lane(), lane(), lane()}, quat(lane(), lane(), lane(), lane()),
                                           {lane(), lane(), lane(), lane()}, lane());
        JointTransform expected;
        const vec3 offset = vec3::Scale(parent.scale.xyz(), child.translation.xyz());
        expected.translation = vec4(parent.translation.xyz() + quat::Rotate(offset, parent.rotation),
                                    parent.scale.w * child.translation.w + parent.translation.w);
        expected.rotation = quat::Multiply(parent.rotation, child.rotation);
        expected.scale = child.scale;
        const JointTransform actual = JointTransform::ComposeWithParent(child, parent);
        ASSERT_EQ(std::memcmp(&actual, &expected, sizeof(JointTransform)), 0) << i;
    }
}

TEST(JointTransform, InverseUndoesAUnitScaleParent) {
    const JointTransform parent = Make({4, -1, 2}, kTurn, kOne, 1.0f);
    const JointTransform child = Make({0.5f, 1, -2}, quat::FromAxisAngle({1, 0, 0}, 0.4f), {1, 2, 3, 1}, 0.25f);
    const JointTransform model = JointTransform::ComposeWithParent(child, parent);
    const JointTransform inverse = JointTransform::Inverse(parent);
    // Every local-from-model rule gives the child back at unit parent scale.
    ExpectNear(JointTransform::ComposeWithParent(model, inverse), child);
    ExpectNear(JointTransform::Multiply(model, inverse), child);
    ExpectNear(JointTransform::ToLocal(model, parent), child);
    // A zero scale lane inverts to 0, not infinity.
    ExpectNear(JointTransform::Inverse(kSample).scale, vec4(0.5f, 0.0f, 2.0f, 1.0f), 0.0f);
}

TEST(JointTransform, InverseTransformPointUndoesThePlacementAndIgnoresScale) {
    const quat turn = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 1.5707964f);
    const JointTransform t = Make(vec3(1.0f, 2.0f, 3.0f), turn, vec4(2.0f, 2.0f, 2.0f, 1.0f));
    const vec3 local(0.5f, -1.0f, 2.0f);
    const vec3 placed = vec3(1.0f, 2.0f, 3.0f) + quat::Rotate(local, turn);
    ExpectNear(JointTransform::InverseTransformPoint(t, placed), local, 1e-6f);
}

TEST(JointTransform, InterpolateBlendsLaneByLane) {
    const JointTransform a = Make({0, 0, 0}, quat::Identity(), kOne);
    const JointTransform b = Make({4, 8, 12}, quat::FromAxisAngle({0, 1, 0}, kHalfPi), {3, 3, 3, 3}, 16.0f);
    const JointTransform out = JointTransform::Interpolate(a, b, vec4(0.25f, 0.5f, 0.75f, 1.0f));
    ExpectNear(out.translation, vec4(1, 4, 9, 16), 0.0f);
    ExpectNear(out.scale, vec4(1.5f, 2.0f, 2.5f, 3.0f), 0.0f);
    // Equal weights: the normalised lerp of the two rotations.
    const quat halfway = JointTransform::Interpolate(a, b, kHalf).rotation;
    ExpectNear(halfway, quat::FromAxisAngle({0, 1, 0}, kHalfPi * 0.5f));
}

TEST(JointTransform, AccumulateThenNormalizeIsTheWeightedMean) {
    const JointTransform a = Make({2, 0, 0}, quat::FromAxisAngle({0, 0, 1}, 0.2f), {1, 1, 1, 1}, 1.0f);
    JointTransform b = Make({0, 4, 0}, quat::FromAxisAngle({0, 0, 1}, 0.6f), {3, 3, 3, 3}, 3.0f);
    b.rotation = -b.rotation;  // the far hemisphere: aligned before it is added
    const vec4 wa(1, 1, 1, 1);
    const vec4 wb(3, 3, 3, 3);
    JointTransform acc;
    JointTransform::Clear(acc);
    JointTransform::AccumulateWeighted(acc, a, wa);
    JointTransform::AccumulateWeighted(acc, b, wb);
    JointTransform::NormalizeAccumulated(acc, wa + wb);
    ExpectNear(acc.translation, vec4(0.5f, 3.0f, 0.0f, 2.5f));
    ExpectNear(acc.scale, vec4(2.5f, 2.5f, 2.5f, 2.5f));
    EXPECT_NEAR(acc.rotation.Length(), 1.0f, 1e-6f);
    EXPECT_GT(acc.rotation.w, 0.0f);
    // Nearer b's 0.6 than a's 0.2.
    EXPECT_NEAR(2.0f * Atan2(acc.rotation.z, acc.rotation.w), 0.5f, 0.01f);

    // Negative zero counts as negative: the weights flip for the rotation.
    JointTransform::Clear(acc);
    acc.rotation = quat(-0.0f, -0.0f, -0.0f, -0.0f);
    JointTransform::AccumulateWeighted(acc, Make({}, quat(0.5f, 0.5f, 0.5f, 0.5f), kOne), kOne);
    EXPECT_EQ(acc.rotation, quat(-0.5f, -0.5f, -0.5f, -0.5f));

    // A vanishing sum gives the identity rotation and a unit scale.
    JointTransform tiny;
    JointTransform::Clear(tiny);
    tiny.rotation = quat(0, 0, 0, 0.001f);
    tiny.scale = vec4(0.001f, 0.0f, 0.0f, 5.0f);
    JointTransform::NormalizeAccumulated(tiny, kOne);
    EXPECT_EQ(tiny.rotation, quat::Identity());
    ExpectNear(tiny.scale, kOne, 0.0f);
}

TEST(JointTransform, HashIsTheByteHashOfThreeBlocks) {
    // h * 31 + byte written out here, over (t.xyz, 0), (scale.xyz, 0), rotation.
    const float blocks[3][4] = {
        {kSample.translation.x, kSample.translation.y, kSample.translation.z, 0.0f},
        {kSample.scale.x, kSample.scale.y, kSample.scale.z, 0.0f},
        {kSample.rotation.x, kSample.rotation.y, kSample.rotation.z, kSample.rotation.w},
    };
    uint32_t expected = 1;
    const auto* bytes = reinterpret_cast<const unsigned char*>(blocks);
    for (size_t i = 0; i < sizeof(blocks); ++i)
        expected = expected * 31u + bytes[i];
    EXPECT_EQ(JointTransform::Hash(kSample), expected);

    // The w lanes of translation and scale do not count; every other float does.
    JointTransform other = kSample;
    other.translation.w = 99.0f;
    other.scale.w = -7.0f;
    EXPECT_EQ(JointTransform::Hash(other), expected);
    other.rotation.w = -other.rotation.w;
    EXPECT_NE(JointTransform::Hash(other), expected);
}

}  // namespace
}  // namespace Yx

namespace Yx {
namespace {

TEST(JointTransform, SplitScaleAndFromRigidPartTheRigidTransformFromTheScale) {
    JointTransform t;
    t.translation = vec4(1.0f, 2.0f, 3.0f, 9.0f);
    t.rotation = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 0.5f);
    t.scale = vec4(2.0f, 3.0f, 4.0f, 5.0f);
    Transform rigid;
    vec3 scale;
    JointTransform::SplitScale(t, rigid, scale);
    EXPECT_EQ(rigid.position, vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(rigid.rotation, t.rotation);
    EXPECT_EQ(scale, vec3(2.0f, 3.0f, 4.0f));
    const JointTransform back = JointTransform::FromRigid(rigid);
    EXPECT_EQ(back.translation, vec4(1.0f, 2.0f, 3.0f, 0.0f));
    EXPECT_EQ(back.rotation, t.rotation);
    EXPECT_EQ(back.scale, vec4(1.0f, 1.0f, 1.0f, 1.0f));
}

}  // namespace
}  // namespace Yx
