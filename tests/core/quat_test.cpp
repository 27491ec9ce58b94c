#include "core/quat.h"

#include <gtest/gtest.h>

#include "core/euler.h"
#include "core/matrix44.h"
#include "core/math_test_helpers.h"

namespace Yx {
namespace {

TEST(Quat, MultiplyAppliesTheRightFactorFirst) {
    const quat yaw = quat::FromAxisAngle(kY, kHalfPi);
    const quat pitch = quat::FromAxisAngle(kX, kHalfPi);
    const vec3 v(0.3f, -0.2f, 0.9f);
    ExpectNear(quat::Rotate(v, yaw * pitch), quat::Rotate(quat::Rotate(v, pitch), yaw));
    // A quarter turn about Y takes +Z to +X (right-handed).
    ExpectNear(quat::Rotate(kZ, yaw), kX);
}

TEST(Quat, InverseRotateUndoesRotate) {
    const vec3 v(0.3f, -0.2f, 0.9f);
    EXPECT_EQ(quat::InverseRotate(v, quat::Identity()), v);
    const quat q = quat::FromAxisAngle(vec3(1, 2, -1).SafeNormalize(), 1.1f);
    ExpectNear(quat::InverseRotate(quat::Rotate(v, q), q), v);
    // A quarter turn about Y takes +Z to +X; its inverse takes +X back.
    ExpectNear(quat::InverseRotate(kX, quat::FromAxisAngle(kY, kHalfPi)), kZ);
}

TEST(Quat, ChangeFrameExpressesARotationInAnotherFrame) {
    // A turn about X seen from a frame turned a quarter about Y is a turn
    // about that frame's image of X.
    const quat s = quat::FromAxisAngle(kY, kHalfPi);
    const quat q = quat::FromAxisAngle(kX, 0.7f);
    const quat changed = quat::ChangeFrame(q, s);
    ExpectSameRotation(changed, quat::FromAxisAngle(quat::Rotate(kX, s.Conjugate()), 0.7f));
    ExpectNear(quat::Rotate(kZ, changed), quat::Rotate(quat::Rotate(quat::Rotate(kZ, s), q), s.Conjugate()));
}

TEST(Quat, NormalizeReturnsTheLengthAndFallsBackToIdentity) {
    struct Case {
        quat in;
        float length;
        quat out;
    };
    const Case cases[] = {
        {{0, 0, 0, 2}, 2.0f, {0, 0, 0, 1}},
        {{0, 3, 0, 4}, 5.0f, {0, 0.6f, 0, 0.8f}},
        {{1e-6f, 0, 0, 5e-6f}, 5.0990195e-6f, quat::Identity()},  // below 1e-5
        {{0, 0, 0, 0}, 0.0f, quat::Identity()},
    };
    for (const Case& c : cases) {
        quat q = c.in;
        EXPECT_NEAR(q.Normalize(), c.length, 1e-6f);
        ExpectNear(q, c.out);
    }
}

TEST(Quat, FromToZ) {
    struct Case {
        vec3 d;
        quat expected;
    };
    const float h = 0.70710677f;
    const Case cases[] = {
        {kZ, quat::Identity()},
        {kX, {0, h, 0, h}},
        {kY, {-h, 0, 0, h}},
        {{0, 0, -1}, {1, 0, 0, 0}},            // opposite: the half turn about X
        {{0.03f, 0, -0.9995f}, {1, 0, 0, 0}},  // almost opposite (z < -0.99925)
    };
    for (const Case& c : cases) {
        const quat q = quat::FromToZ(c.d);
        ExpectNear(q, c.expected);
        ExpectNear(quat::Rotate(kZ, q), c.d.z < -0.99925f ? vec3(0, 0, -1) : c.d);
    }
    // Just above the threshold the general formula still turns +Z onto d.
    const vec3 d(0.0447102f, 0.0f, -0.999f);
    ExpectNear(quat::Rotate(kZ, quat::FromToZ(d)), d, 1e-3f);
}

TEST(Quat, FromTwoVectors) {
    ExpectNear(quat::Rotate(kX, quat::FromTwoVectors(kY, kX, kZ)), kY);
    // Opposite: a half turn about an axis perpendicular to from, built from
    // the fallback axis; also when the fallback lies along from.
    for (const vec3& fallback : {kZ, kX}) {
        const quat q = quat::FromTwoVectors(-kX, kX, fallback);
        EXPECT_NEAR(q.w, 0.0f, 1e-6f);
        EXPECT_NEAR(vec3::Dot(q.Vector(), kX), 0.0f, 1e-6f);
        ExpectNear(quat::Rotate(kX, q), -kX);
    }
    // A fallback perpendicular to from is the axis itself.
    ExpectNear(quat::FromTwoVectors(-kX, kX, kZ).Vector(), kZ);
}

TEST(Quat, Slerp) {
    const quat a = quat::Identity();
    const quat b = quat::FromAxisAngle(kY, kHalfPi);
    ExpectNear(quat::Slerp(a, b, 0.5f), quat::FromAxisAngle(kY, kHalfPi * 0.5f));
    ExpectNear(quat::Slerp(a, b, 0.0f), a);
    ExpectNear(quat::Slerp(a, b, 1.0f), b);
    // Negative dot product: the shorter arc through -b.
    ExpectSameRotation(quat::Slerp(a, -b, 0.5f), quat::FromAxisAngle(kY, kHalfPi * 0.5f));
    // Dot >= 0.999: linear then normalised, which is exactly nlerp.
    const quat c = quat::FromAxisAngle(kY, 0.04f);
    ASSERT_GE(quat::Dot(a, c), 0.999f);
    quat nlerp = a + (c - a) * 0.25f;
    nlerp.Normalize();
    EXPECT_EQ(quat::Slerp(a, c, 0.25f), nlerp);
}

TEST(Quat, TwistAndScaleAngle) {
    const quat yaw = quat::FromAxisAngle(kY, 0.7f);
    const quat tilt = quat::FromAxisAngle(kX, 0.3f);
    // The twist about up of (yaw after tilt) is the yaw.
    ExpectSameRotation(quat::TwistAboutAxis(yaw * tilt), yaw);
    ExpectSameRotation(quat::ScaleAngle(yaw, 2.0f), quat::FromAxisAngle(kY, 1.4f));
    ExpectNear(quat::ScaleAngle(quat::Identity(), 3.0f), quat::Identity());
}

TEST(Quat, UnpackSmallest3) {
    // Stored fields a = 0x7FFF, b = c = 16383 (about 0), dropped index 1 (y):
    // x = (32767 - 16383.499) * 4.3159689e-05 = 0.70710683, z = w =
    // (16383 - 16383.499) * 4.3159689e-05 = -2.15377e-5, y rebuilt as
    // sqrt(1 - x^2 - z^2 - w^2) = 0.70710671.
    const uint16_t high = 0x7FFF;
    const uint32_t low = (16383u << 17) | (16383u << 2) | 1u;
    const quat q = quat::UnpackSmallest3(low, high);
    ExpectNear(q, {0.70710683f, 0.70710671f, -2.153770e-5f, -2.153770e-5f}, 1e-7f);
    // The offset is the single-precision product quoted for the packer.
    EXPECT_EQ(kSmallest3Offset, 16383.499f);
    // Corrupt values whose squares pass 1 give 0, not NaN.
    const quat bad = quat::UnpackSmallest3((0x7FFFu << 17) | (0x7FFFu << 2) | 3u, 0x7FFF);
    EXPECT_EQ(bad.w, 0.0f);
}

TEST(Quat, MatrixRoundTripAndLookRotation) {
    const quat q = quat::FromEuler(Euler(20, -130, 45));
    ExpectSameRotation(quat::FromMatrix(Matrix44::FromQuat(q)), q);
    // Every branch of FromMatrix: rotations with each diagonal term largest.
    for (const vec3& axis : {kX, kY, kZ}) {
        const quat half = quat::FromAxisAngle(axis, 3.0f);
        ExpectSameRotation(quat::FromMatrix(Matrix44::FromQuat(half)), half);
    }
    const vec3 dir = vec3(1, -0.5f, 2).SafeNormalize();
    const quat look = quat::LookRotation(dir, kY);
    ExpectNear(quat::Rotate(kZ, look), dir);
    // Rolled so that the up axis stays in the vertical plane of dir.
    EXPECT_NEAR(vec3::Dot(quat::Rotate(kY, look), vec3::Cross(kY, dir).SafeNormalize()), 0.0f, 1e-5f);
    EXPECT_GT(quat::Rotate(kY, look).y, 0.0f);
    EXPECT_NEAR(QuatAngleDegrees(quat::Identity(), quat::FromAxisAngle(kY, kHalfPi)), 45.0f, 1e-3f);
}

}  // namespace
}  // namespace Yx
