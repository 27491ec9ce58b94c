/*
 * Pins down the results of the vector, angle, transform, segment, colour and half-float helpers on
 * small inputs that can be worked out by hand. Besides ordinary values, the cases cover degenerate
 * input: near-zero vectors, parallel directions, zero-length segments, out-of-range colours and
 * NaN. The tests share no state. Exact comparisons sit beside tolerant ones, so a change in
 * rounding can fail a test even when the result is still close.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/color.h"
#include "core/euler.h"
#include "core/half_float.h"
#include "core/segment2.h"
#include "core/transform.h"
#include "core/vec2.h"
#include "core/math_test_helpers.h"

namespace Yx {
namespace {

TEST(Vec3, NormalizeLeavesShortVectorsAlone) {
    vec3 v(3, 0, 4);
    EXPECT_EQ(v.Normalize(), 5.0f);
    ExpectNear(v, {0.6f, 0, 0.8f});
    // Length 5e-6 is too short to normalise: Normalize still returns the length but leaves the
    // vector as it was, while SafeNormalize answers the fixed direction (0, 0, -1).
    vec3 tiny(4e-6f, 0, 3e-6f);
    EXPECT_NEAR(tiny.Normalize(), 5e-6f, 1e-12f);
    EXPECT_EQ(tiny, vec3(4e-6f, 0, 3e-6f));
    EXPECT_EQ(tiny.SafeNormalize(), vec3(0, 0, -1));
    EXPECT_EQ(vec3().SafeNormalize(), vec3(0, 0, -1));
    // Parallel inputs have a zero cross product, which comes back as zero instead of being divided
    // by its length.
    EXPECT_EQ(vec3::CrossNormalized(kX, kX * 2.0f), vec3());
    ExpectNear(vec3::CrossNormalized(kX * 3.0f, kY), kZ);

    vec2 flat(3, 4);
    // The two-component version returns the vector itself for chaining, where the three-component
    // one returns the old length.
    EXPECT_EQ(&flat.Normalize(), &flat);
    EXPECT_EQ(flat, vec2(0.6f, 0.8f));
    vec2 shortOne(1e-6f, 0);
    EXPECT_EQ(shortOne.Normalize(), vec2(1e-6f, 0));
    vec2 notANumber(std::nanf(""), 1);
    EXPECT_TRUE(std::isnan(notANumber.Normalize().x));
}

TEST(Vec3, AngleHelpers) {
    struct Case {
        vec3 a, b, axis;
        float expected;
    };
    // Angles are in degrees. In the third row the projection drops the 5 along Y and leaves +X, so
    // the answer is 90 again, and the axis need not be of unit length.
    const Case cases[] = {
        {kZ, kX, kY, 90.0f},                                            // +Z to +X turns counter-clockwise about +Y
        {kX, kZ, kY, -90.0f},  {kZ, kX + kY * 5.0f, kY * 2.0f, 90.0f},  // projected onto the plane first
        {kZ, -kZ, kY, 180.0f}, {kZ, kY, kY, 0.0f},                      // projection of b vanishes
    };
    for (const Case& c : cases)
        EXPECT_NEAR(SignedAngleAroundAxis(c.a, c.b, c.axis), c.expected, 1e-4f);

    EXPECT_NEAR(AngleBetween(kX, kX), 0.0f, 1e-4f);
    EXPECT_NEAR(AngleBetween(kX, kY), 90.0f, 1e-4f);
    EXPECT_NEAR(AngleBetween(kX, vec3(-1, 1, 0).SafeNormalize()), 135.0f, 1e-3f);
    // The angle whose tangent is 1/2 is 26.565 degrees, taken from 180 because the vector points
    // backwards along X.
    EXPECT_NEAR(AngleBetween(kX, vec3(-2, 1, 0).SafeNormalize()), 180.0f - 26.565051f, 1e-3f);
    EXPECT_NEAR(AngleBetween(kX, -kX), 180.0f, 1e-4f);

    vec3 out(7, 7, 7);
    // Parallel vectors have no perpendicular in a common plane: the call answers false and must
    // leave the output alone.
    EXPECT_FALSE(PerpendicularInPlane(kY, kY * -3.0f, &out));
    EXPECT_EQ(out, vec3(7, 7, 7));
    // Taking the Y part out of (2, 5, 0) leaves (2, 0, 0), which normalises to +X.
    ASSERT_TRUE(PerpendicularInPlane(kY, {2, 5, 0}, &out));
    ExpectNear(out, kX);
    ExpectNear(vec3::FromEulerRotate(kZ, Euler(0, 90, 0)), kX);
}

TEST(Transform, RigidAndJointComposition) {
    const Transform parent{{1, 2, 3}, quat::FromAxisAngle(kY, kHalfPi)};
    const Transform local{{0, 0, 1}, quat::FromAxisAngle(kX, 0.3f)};
    const Transform t = Transform::Multiply(parent, local);
    // The quarter turn about Y carries (0, 0, 1) to (1, 0, 0), and adding (1, 2, 3) gives (2, 2,
    // 3).
    ExpectNear(t.position, {2, 2, 3});
    ExpectNear(t.rotation, parent.rotation * local.rotation);

    JointTransform identity;
    identity.SetIdentity();
    EXPECT_EQ(identity.translation, vec4(0, 0, 0, 0));
    EXPECT_EQ(identity.rotation, quat::Identity());
    EXPECT_EQ(identity.scale, vec4(1, 1, 1, 1));

    JointTransform a, b;
    a.translation = {0, 0, 1, 0.5f};
    a.rotation = quat::FromAxisAngle(kX, 0.3f);
    a.scale = {2, 2, 2, 1};
    b.translation = {1, 2, 3, 0.25f};
    b.rotation = quat::FromAxisAngle(kY, kHalfPi);
    b.scale = {1, 3, 1, 1};
    // The child comes first here, whereas Transform::Multiply takes the parent first. The rotation
    // is therefore b times a, and the scales multiply lane by lane: 2 * 3 = 6 in Y.
    const JointTransform c = JointTransform::Multiply(a, b);
    ExpectNear(c.translation.xyz(), {2, 2, 3});
    EXPECT_EQ(c.translation.w, 0.75f);
    EXPECT_EQ(c.rotation, b.rotation * a.rotation);
    EXPECT_EQ(c.scale, vec4(2, 6, 2, 1));
    EXPECT_EQ(JointTransform::Multiply(a, identity).rotation, a.rotation);
}

TEST(Segment2, Distances) {
    // A segment is a start point followed by an offset, not two end points: this one runs from (0,
    // 0) to (2, 0).
    const Segment2 s{0, 0, 2, 0};
    float t = -1;
    EXPECT_EQ(Segment2::ClosestParameter(1, 1, s, &t), 1.0f);
    EXPECT_EQ(t, 0.5f);
    EXPECT_EQ(Segment2::ClosestParameter(-1, 0, s, &t), 1.0f);
    EXPECT_EQ(t, 0.0f);
    // The parameter is clamped to 0..1, so the nearest point is the end (2, 0), and the squared
    // distance is 9 + 16 = 25.
    EXPECT_EQ(Segment2::ClosestParameter(5, 4, s, &t), 25.0f);
    EXPECT_EQ(t, 1.0f);
    EXPECT_EQ(Segment2::ClosestParameter(3, 4, Segment2{3, 0, 0, 0}, &t), 16.0f);  // zero length
    EXPECT_EQ(t, 0.0f);

    struct Case {
        Segment2 other;
        float expected;
    };
    const Case cases[] = {
        {{1, -1, 0, 2}, 0.0f},  // crossing
        {{1, 1, 0, 2}, 1.0f},   // above the middle
        {{3, 0, 2, 0}, 1.0f},   // collinear, apart
        {{1, 0, 3, 0}, 0.0f},   // collinear, overlapping
        {{2, 0, 1, 1}, 0.0f},   // touching at an end
        {{4, 3, 1, 0}, 13.0f},  // end to end
    };
    for (const Case& c : cases) {
        // Tested both ways round, as the distance must not depend on which segment comes first. In
        // the last row the nearest ends are (2, 0) and (4, 3), giving 4 + 9 = 13.
        EXPECT_NEAR(Segment2::DistanceSquared(s, c.other), c.expected, 1e-6f);
        EXPECT_NEAR(Segment2::DistanceSquared(c.other, s), c.expected, 1e-6f);
    }
}

TEST(Color, PacksArgbRoundingToNearest) {
    EXPECT_EQ(Color(1, 0, 0, 1).ToArgb(), 0xFFFF0000u);
    // 0.5 * 255 is 127.5, which rounds up to 128, or 0x80.
    EXPECT_EQ(Color(0.5f, 0.5f, 0.5f, 0.5f).ToArgb(), 0x80808080u);
    EXPECT_EQ(Color(0.2f, 0.4f, 0.6f, 0.0f).ToArgb(), 0x00336699u);
    // Out of range channels stay in their own byte.
    EXPECT_EQ(Color(2.0f, -1.0f, std::nanf(""), 1.0f).ToArgb(), 0xFFFF0000u);
    EXPECT_EQ(Color::FromArgb(0x80FF0033u).ToArgb(), 0x80FF0033u);
    // The renderer's packing is the same rule: a colour above 1 from data
    // does not carry into alpha, a negative one sets no high bits.
    EXPECT_EQ(PackColorARGB(0.5f, 0.5f, 0.5f, 0.5f), 0x80808080u);
    // 1.004 * 255 is about 256.02, which without a clamp would round to 256 and spill into the
    // next byte.
    EXPECT_EQ(PackColorARGB(1.0f, 1.004f, 1.5f, 0.0f), 0x00FFFFFFu);
    EXPECT_EQ(PackColorARGB(-0.5f, 0.0f, 0.0f, 1.0f), 0xFF000000u);
}

TEST(HalfFloat, ConversionsCoverEveryClass) {
    struct Case {
        float value;
        uint16_t half;
    };
    const Case cases[] = {
        {0.0f, 0x0000},          {-0.0f, 0x8000},     {1.0f, 0x3C00},
        {-2.0f, 0xC000},         {65504.0f, 0x7BFF},  {0.333251953125f, 0x3555},  // exact
        {5.9604645e-8f, 0x0001},                                                  // smallest denormal
        {6.097555e-5f, 0x03FF},                                                   // largest denormal
        {INFINITY, 0x7C00},      {-INFINITY, 0xFC00},
    };
    for (const Case& c : cases) {
        // Comparing bits tells 0 from -0, which are equal as floats.
        EXPECT_EQ(FloatToHalf(c.value), c.half) << c.value;
        EXPECT_EQ(HalfToFloat(c.half), c.value) << c.half;
    }
    // 65520 lies midway between 65504 and 65536, the next step, which a half cannot hold, so it
    // becomes infinity.
    EXPECT_EQ(FloatToHalf(65520.0f), 0x7C00);            // rounds past the largest finite
    EXPECT_EQ(FloatToHalf(1.0f + 1.0f / 2048), 0x3C00);  // tie to even (down)
    EXPECT_EQ(FloatToHalf(1.0f + 3.0f / 2048), 0x3C02);  // tie to even (up)
    EXPECT_EQ(FloatToHalf(2.9802322e-8f), 0x0000);       // half the smallest denormal: tie to even
    EXPECT_EQ(FloatToHalf(1e-10f), 0x0000);
    EXPECT_TRUE(std::isnan(HalfToFloat(FloatToHalf(std::nanf("")))));

    uint64_t v = 0x0102030405060708ull;
    SwapBytes64(v);
    EXPECT_EQ(v, 0x0807060504030201ull);
}

}  // namespace
}  // namespace Yx
