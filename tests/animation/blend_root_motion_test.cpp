/*
 * Tests the blending of root motion: the movement of a clip's root between two times, taken from
 * one or more weighted samples, together with the root at the end time. Expected values are built
 * by sampling the clips' roots directly and composing them with JointTransform. ScaleRotation,
 * which takes a fraction of a rotation, is checked on its own against its polynomials, and the
 * vector and scalar forms have to agree bit for bit. A sample carries a pointer to clip data, so
 * the clips must outlive each blend.
 */
#include "animation/blend_root_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "animation/compressed_clip_sampler.h"
#include "animation/compressed_skeletal_animation.h"
#include "clip_fixtures.h"
#include "core/random_generator.h"
#include "core/transform.h"

namespace Yx {
namespace {

using test::RandomRotation;

// A clip whose root walks and turns; 2.5 seconds long.
std::unique_ptr<CompressedSkeletalAnimation> WalkingClip(uint32_t seed) {
    test::ClipShape shape;
    shape.joints = 2;
    shape.floats = 0;
    shape.rootRotation = true;
    shape.rootTranslation = true;
    const std::vector<uint8_t> blob = animclip::EncodeClip(test::MakeRawClip(seed, shape), {});
    return CompressedSkeletalAnimation::Create(blob.data(), blob.size());
}

JointTransform Root(const CompressedSkeletalAnimation& clip, float time) {
    JointTransform out;
    clip.SampleRoot(out, time);
    return out;
}

// Sets weight and times only. Axis scales, rotation share and loops keep their defaults unless a
// test changes them.
RootMotionSample Sample(const CompressedSkeletalAnimation& clip, float weight, float from, float to) {
    RootMotionSample sample;
    sample.clip = clip.Data();
    sample.weight = weight;
    sample.timeFrom = from;
    sample.timeTo = to;
    return sample;
}

void ExpectNearTransform(const JointTransform& expected, const RootMotionTransform& actual, const char* what) {
    EXPECT_NEAR(expected.translation.x, actual.translation.x, 1e-5f) << what;
    EXPECT_NEAR(expected.translation.y, actual.translation.y, 1e-5f) << what;
    EXPECT_NEAR(expected.translation.z, actual.translation.z, 1e-5f) << what;
    // Exactly zero, not merely close: the fourth component carries no motion.
    EXPECT_EQ(actual.translation.w, 0.0f) << what;
    test::ExpectRotationUpToSign(expected.rotation, actual.rotation, 2e-5f, what);
}

struct Result {
    // The bit comparisons below read two RootMotionTransforms from the start of a Result, so these
    // two must stay first and next to each other; the flags are not part of that range.
    RootMotionTransform current, motion;
    uint8_t flags;
};

Result Blend(const std::vector<RootMotionSample>& samples, BlendPath path = BlendPath::kVector) {
    Result r;
    r.flags = BlendRootMotion(r.current, r.motion, samples.data(), int(samples.size()), path);
    return r;
}

TEST(BlendRootMotion, OneFullSampleGivesTheClipsMotionAndCurrentRoot) {
    const auto clip = WalkingClip(1);
    const Result r = Blend({Sample(*clip, 1.0f, 0.5f, 1.25f)});
    const JointTransform a = Root(*clip, 0.5f);
    const JointTransform b = Root(*clip, 1.25f);
    // The motion is the end root expressed in the frame of the start root, hence b relative to a.
    ExpectNearTransform(JointTransform::ToLocal(b, a), r.motion, "motion");
    ExpectNearTransform(b, r.current, "current");
    EXPECT_EQ(r.flags, kRootMotionMoves | kRootMotionTurns);

    // No time passes: neither moves nor turns.
    EXPECT_EQ(Blend({Sample(*clip, 1.0f, 0.5f, 0.5f)}).flags, 0);
}

TEST(BlendRootMotion, EarlierSamplesClaimWeightFirst) {
    const auto one = WalkingClip(1);
    const auto two = WalkingClip(2);
    // 0.7 and 0.7: the second takes what is left, 0.3.
    const Result r = Blend({Sample(*one, 0.7f, 0.0f, 1.0f), Sample(*two, 0.7f, 0.0f, 1.0f)});
    const JointTransform b1 = Root(*one, 1.0f);
    const JointTransform b2 = Root(*two, 1.0f);
    EXPECT_FLOAT_EQ(r.current.translation.x, 0.7f * b1.translation.x + 0.3f * b2.translation.x);
    EXPECT_FLOAT_EQ(r.current.translation.z, 0.7f * b1.translation.z + 0.3f * b2.translation.z);

    // Weight 1 first: the rest are never sampled (a null clip would fault).
    RootMotionSample unsampled;
    unsampled.weight = 1.0f;
    const Result alone = Blend({Sample(*one, 1.0f, 0.0f, 1.0f)});
    // The first sample claims the whole weight and leaves 1 - 1 = 0 for the others, so the result
    // must have the same bits as the first sample alone.
    const Result first = Blend({Sample(*one, 1.0f, 0.0f, 1.0f), unsampled, unsampled});
    EXPECT_TRUE(test::SameBits(&alone, &first, sizeof(RootMotionTransform) * 2));
}

TEST(BlendRootMotion, AxisScalesAndRotationShareShapeTheMotion) {
    const auto clip = WalkingClip(3);
    RootMotionSample sample = Sample(*clip, 1.0f, 0.25f, 2.0f);
    // Three different effects in one run: x is doubled, y removed and z reversed. The factors
    // apply to the motion expressed in the frame of the start root.
    sample.scaleX = 2.0f;
    sample.scaleY = 0.0f;
    sample.scaleZ = -1.0f;
    // With no share of the rotation, both the motion and the current root keep the identity, and
    // the turning flag stays clear although the clip itself turns.
    sample.rotationShare = 0.0f;
    const Result r = Blend({sample});
    const JointTransform d = JointTransform::ToLocal(Root(*clip, 2.0f), Root(*clip, 0.25f));
    EXPECT_NEAR(r.motion.translation.x, 2.0f * d.translation.x, 1e-5f);
    EXPECT_EQ(r.motion.translation.y, 0.0f);
    EXPECT_NEAR(r.motion.translation.z, -d.translation.z, 1e-5f);
    EXPECT_EQ(r.motion.translation.w, 0.0f);
    EXPECT_EQ(r.motion.rotation, quat::Identity());
    EXPECT_EQ(r.current.rotation, quat::Identity());
    EXPECT_EQ(r.flags, kRootMotionMoves);
}

TEST(BlendRootMotion, LoopsAddWholeWindowsBetweenThePartialOnes) {
    const auto clip = WalkingClip(4);
    const float end = clip->GetDuration();
    // Ends at an earlier clip time than it starts, which two loops make a forward motion: 1 second
    // from 1.5 to the end, one whole window of 2.5, then 0.75 from the start, 4.25 seconds in all.
    RootMotionSample sample = Sample(*clip, 1.0f, 1.5f, 0.75f);
    sample.loopStart = 0.0f;
    sample.loopEnd = end;
    sample.loops = 2;
    const Result r = Blend({sample});
    const JointTransform a = Root(*clip, 1.5f), b = Root(*clip, 0.75f);
    const JointTransform c = Root(*clip, 0.0f), e = Root(*clip, end);
    JointTransform d = JointTransform::ToLocal(e, a);
    // The later piece is the first operand, because it is relative to where the earlier one ended.
    // Two loops contain one whole window, so this step occurs once.
    d = JointTransform::Multiply(JointTransform::ToLocal(e, c), d);
    d = JointTransform::Multiply(JointTransform::ToLocal(b, c), d);
    d.rotation.Normalize();
    ExpectNearTransform(d, r.motion, "two loops");
}

TEST(BlendRootMotion, ScaleRotationFollowsTheFixedPolynomials) {
    const quat q = quat::FromAxisAngle(vec3(0.0f, 1.0f, 0.0f), 1.2f);
    // f = 0 is the identity, f = 1 the rotation itself.
    EXPECT_EQ(ScaleRotation(q, 0.0f), quat::Identity());
    test::ExpectNearQuat(q, ScaleRotation(q, 1.0f), 1e-6f, "f = 1");
    // The arc cosine is taken of w², not of w: a quarter of a 1.2 radian
    // turn is not a 0.3 radian turn. The polynomials in double:
    const double x = double(q.w) * double(q.w);
    const double theta =
        std::sqrt(1.0 - x) * (1.5707963 - 0.2145988 * x + 0.08897899 * x * x - 0.050174303 * x * x * x);
    const auto sine = [](double y) {
        const double y2 = y * y;
        return ((((2.7526e-6 * y2 - 1.98409e-4) * y2 + 0.008333332) * y2 - 0.16666667) * y2 + 1.0) * y;
    };
    // Here w is cos 0.6 = 0.825, its square 0.681 and theta about 0.821. The weights come to about
    // 0.789 for the identity and 0.279 for q. After normalising, y is about 0.1526, where a true
    // quarter turn would have sin 0.15 = 0.1494; the last check of this part asks for that gap.
    const double a = sine(0.75 * theta) / sine(theta), b = sine(0.25 * theta) / sine(theta);
    // The identity has only a w component, so its weight a is added there and nowhere else.
    const quat expected(float(b * q.x), float(b * q.y), float(b * q.z), float(a + b * q.w));
    const quat quarter = ScaleRotation(q, 0.25f);
    test::ExpectNearQuat(expected * (1.0f / expected.Length()), quarter, 1e-6f, "quarter");
    EXPECT_GT(FAbs(quarter.y - Sin(0.15f)), 1e-3f);
    // Near the identity the weights are linear: 1 - f for the identity, f
    // for the rotation.
    const quat small = quat::FromAxisAngle(vec3(1.0f, 0.0f, 0.0f), 0.01f);
    for (const float f : {0.5f, 0.25f, 0.9f}) {
        const quat s = ScaleRotation(small, f);
        const quat r(f * small.x, 0.0f, 0.0f, (1.0f - f) + f * small.w);
        test::ExpectNearQuat(r * (1.0f / r.Length()), s, 1e-7f, "linear");
    }
}

TEST(BlendRootMotion, VectorAndScalarFormsGiveTheSameBits) {
    RandomGenerator rng(8);
    for (int i = 0; i < 2000; ++i) {
        const quat q = RandomRotation(rng);
        // Goes beyond 0 to 1 on both sides, so the two forms must also agree when they
        // extrapolate.
        const float f = rng.FloatInRange(-0.5f, 1.5f);
        const quat v = ScaleRotation(q, f, BlendPath::kVector);
        const quat s = ScaleRotation(q, f, BlendPath::kScalar);
        ASSERT_TRUE(test::SameBits(&v, &s, sizeof(quat))) << i;
    }
    const auto one = WalkingClip(5);
    const auto two = WalkingClip(6);
    // Covers no loop, one loop without a whole window in between, and three loops with two whole
    // windows.
    for (int loops : {0, 1, 3}) {
        // The weights add up to more than 1, so the second sample is cut from 0.8 to 0.6 and the
        // clamping is compared as well.
        std::vector<RootMotionSample> samples = {Sample(*one, 0.4f, 0.3f, 1.9f), Sample(*two, 0.8f, 2.1f, 0.2f)};
        for (RootMotionSample& sample : samples) {
            sample.loops = loops;
            sample.loopEnd = 2.4f;
            sample.rotationShare = 0.6f;
        }
        const Result v = Blend(samples, BlendPath::kVector);
        const Result s = Blend(samples, BlendPath::kScalar);
        EXPECT_TRUE(test::SameBits(&v, &s, sizeof(RootMotionTransform) * 2)) << loops;
    }
}

}  // namespace
}  // namespace Yx
