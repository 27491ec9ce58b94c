/*
 * Checks that Euler angles, quaternions and matrices describe the same rotations, then tests the
 * matrix operations and the camera and projection builders. Vectors are rows: in a product the
 * left factor acts first, row 2 is where +Z goes, and row 3 holds the translation. Euler angles
 * and the matrix builders take degrees, while Sin, Cos and the quaternion axis builder take
 * radians. Most comparisons go through ExpectNear; exact equality is kept for results that must
 * not be rounded.
 */
#include "core/matrix44.h"

#include <gtest/gtest.h>

#include "core/euler.h"
#include "core/math_test_helpers.h"
#include "core/quat.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// This overload hides the shared ones from ordinary lookup in this namespace. Calls with vectors
// still reach those through argument-dependent lookup.
void ExpectNear(const Matrix44& a, const Matrix44& b, float tolerance = 1e-5f) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << i << "," << j;
    }
}

TEST(Euler, DirectionRoundTrip) {
    // Roll stays 0 because a direction cannot carry it, and pitch stays short of 90, where yaw
    // would be lost.
    const Euler cases[] = {{0, 0, 0}, {30, 0, 0}, {-45, 90, 0}, {10, -120, 0}, {89, 179, 0}, {-60, -179.5f, 0}};
    for (const Euler& e : cases) {
        const vec3 d = Euler::ToDirection(e);
        EXPECT_NEAR(d.Length(), 1.0f, 1e-6f);
        const Euler back = Euler::FromDirection(d);
        // At pitch 89 the horizontal part is only about 0.017 long, so rounding weighs more in the
        // recovered angles.
        EXPECT_NEAR(back.x, e.x, 2e-3f);
        EXPECT_NEAR(back.y, e.y, 2e-3f);
        EXPECT_EQ(back.z, 0.0f);
        // The same order everywhere: the quaternion and the matrix turn +Z
        // onto the same direction, whatever the roll.
        const Euler rolled(e.x, e.y, 33.0f);
        // Roll acts first and turns about Z itself, so it leaves kZ in place and cannot change the
        // result.
        ExpectNear(quat::Rotate(kZ, quat::FromEuler(rolled)), d);
        ExpectNear(Matrix44::FromEuler(rolled).GetRow3(2), d);
    }
    // Straight down: no horizontal length, pitch 90.
    EXPECT_NEAR(Euler::FromDirection({0, -1, 0}).x, 90.0f, 1e-4f);
}

TEST(Euler, OrderIsRollThenPitchThenYaw) {
    const Euler e(25, -70, 40);
    // Read from left to right, this is roll about Z, pitch about X, then yaw about Y. Swapping
    // factors gives another rotation.
    const Matrix44 composed = Matrix44::RotationZ(e.z) * Matrix44::RotationX(e.x) * Matrix44::RotationY(e.y);
    ExpectNear(Matrix44::FromEuler(e), composed);
    ExpectNear(Matrix44::FromQuat(quat::FromEuler(e)), composed);
    // Positive yaw turns +Z towards +X, positive pitch turns it down.
    EXPECT_GT(Euler::ToDirection({0, 30, 0}).x, 0.0f);
    EXPECT_LT(Euler::ToDirection({30, 0, 0}).y, 0.0f);
}

TEST(Euler, QuaternionRoundTripIncludingGimbalLock) {
    const Euler cases[] = {{25, -70, 40}, {-80, 150, -10}, {0, 0, 179}, {90, 30, 0}, {-90, -45, 0}};
    for (const Euler& e : cases) {
        const quat q = quat::FromEuler(e);
        const Euler back = quat::ToEuler(q);
        ExpectSameRotation(quat::FromEuler(back), q, 1e-5f);
        // At pitch 90 or -90, yaw and roll turn about the same line and many triples give one
        // rotation. There only the rotation is compared, not the angles.
        if (FAbs(e.x) < 89.0f) {
            EXPECT_NEAR(back.x, e.x, 1e-3f);
            EXPECT_NEAR(back.y, e.y, 1e-3f);
            EXPECT_NEAR(back.z, e.z, 1e-3f);
        }
    }
}

TEST(Matrix44, SingleAxisRotations) {
    const float c = Cos(0.5f), s = Sin(0.5f);
    // RotationY takes degrees, so the 0.5 radians used for c and s are converted. Row 2 becomes
    // (s, 0, c), which is +Z turned towards +X.
    const Matrix44 y = Matrix44::RotationY(0.5f * kRadToDeg);
    EXPECT_NEAR(y.m[0][0], c, 1e-6f);
    EXPECT_NEAR(y.m[0][2], -s, 1e-6f);
    EXPECT_NEAR(y.m[2][0], s, 1e-6f);
    EXPECT_NEAR(y.m[2][2], c, 1e-6f);
    EXPECT_EQ(Matrix44::RotationX(0.0f), Matrix44::Identity());
    // Each agrees with the quaternion about the same axis.
    ExpectNear(Matrix44::RotationX(40), Matrix44::FromQuat(quat::FromAxisAngle(kX, 40 * kDegToRad)));
    ExpectNear(Matrix44::RotationZ(40), Matrix44::FromQuat(quat::FromAxisAngle(kZ, 40 * kDegToRad)));
    // An axis of length 2 gives the same matrix, so the caller need not normalize it.
    ExpectNear(Matrix44::FromAxisAngle({0, 2, 0}, 40), Matrix44::RotationY(40));
}

TEST(Matrix44, InvertAndInvertOrIdentity) {
    Matrix44 m = Matrix44::FromEuler({10, 20, 30}) * Matrix44::Translation({1, -2, 3});
    // The scale and the entry in the last column make the matrix neither a pure rotation nor
    // affine, so transposing the rotation part would not invert it.
    m.m[0][0] *= 2.0f;
    m.m[1][3] = 0.1f;
    Matrix44 inv;
    ASSERT_TRUE(Matrix44::Invert(m, &inv));
    ExpectNear(m * inv, Matrix44::Identity());
    ExpectNear(inv * m, Matrix44::Identity());

    Matrix44 singular;
    // Clearing these entries leaves row 2 entirely zero, so the determinant is 0.
    singular.m[2][0] = 0;
    singular.m[2][1] = 0;
    singular.m[2][2] = 0;
    // Starts from a recognizable value to show that a failed Invert does not write to its output.
    Matrix44 untouched = Matrix44::Translation({5, 5, 5});
    EXPECT_FALSE(Matrix44::Invert(singular, &untouched));
    EXPECT_EQ(untouched, Matrix44::Translation({5, 5, 5}));
    EXPECT_EQ(Matrix44::InvertOrIdentity(singular), Matrix44::Identity());
}

TEST(Matrix44, TransposedSwapsRowsAndColumns) {
    Matrix44 m;
    // Gives each element its own value, so a misplaced one shows: the 6 at row 1, column 2 must
    // end up at row 2, column 1.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = float(r * 4 + c);
    }
    const Matrix44 t = m.Transposed();
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(t.m[r][c], m.m[c][r]) << r << "," << c;
    }
    EXPECT_EQ(t.Transposed(), m);
    // A rotation's transpose is its inverse.
    const Matrix44 rotation = Matrix44::FromEuler({10, 20, 30});
    ExpectNear(rotation * rotation.Transposed(), Matrix44::Identity());
}

TEST(Matrix44, LookAt) {
    struct Case {
        vec3 eye, target, up;
    };
    const Case cases[] = {
        {{0, 0, 5}, {0, 0, 0}, kY},
        {{3, 4, -2}, {-1, 0, 6}, kY},
        {{0, 10, 0}, {0, 0, 0}, kY},  // up along the view line
    };
    for (const Case& c : cases) {
        const Matrix44 m = Matrix44::LookAt(c.eye, c.target, c.up);
        // LookAt places the camera in the world: row 2 points from the target back to the eye, and
        // row 3 is the eye itself. It has to be inverted to serve as a view matrix.
        ExpectNear(m.GetRow3(2), (c.eye - c.target).SafeNormalize());
        ExpectNear(m.GetTranslation(), c.eye);
        // Orthonormal and right-handed.
        ExpectNear(vec3::Cross(m.GetRow3(0), m.GetRow3(1)), m.GetRow3(2));
        EXPECT_NEAR(m.GetRow3(0).Length(), 1.0f, 1e-6f);
        // Zero is allowed because in the third case row 2 is the up vector itself, and row 1 must
        // be perpendicular to it.
        EXPECT_GE(vec3::Dot(m.GetRow3(1), c.up), 0.0f);
    }
    // The target lies straight ahead: on the camera's -Z in view space.
    const Matrix44 view = Matrix44::InvertOrIdentity(Matrix44::LookAt({3, 4, -2}, {-1, 0, 6}, kY));
    const vec3 ahead = view.TransformPoint({-1, 0, 6});
    EXPECT_NEAR(ahead.x, 0.0f, 1e-5f);
    EXPECT_NEAR(ahead.y, 0.0f, 1e-5f);
    EXPECT_LT(ahead.z, 0.0f);
}

TEST(Matrix44, PerspectiveAndItsInverse) {
    const Matrix44 p = Matrix44::Perspective(60.0f, 16.0f / 9.0f, 0.5f, 100.0f);
    // This entry makes w equal to -z, so a point at z = -0.5 is divided by 0.5.
    EXPECT_EQ(p.m[2][3], -1.0f);
    ExpectNear(p * Matrix44::InversePerspective(60.0f, 16.0f / 9.0f, 0.5f, 100.0f), Matrix44::Identity());
    // Depth runs from 0 at the near plane to 1 at the far plane.
    EXPECT_NEAR(Matrix44::TransformProject(p, {0, 0, -0.5f}).z, 0.0f, 1e-6f);
    EXPECT_NEAR(Matrix44::TransformProject(p, {0, 0, -100.0f}).z, 1.0f, 1e-5f);
    // The top of the field of view maps to y = 1.
    EXPECT_NEAR(Matrix44::TransformProject(p, {0, Tan(30 * kDegToRad) * 10.0f, -10.0f}).y, 1.0f, 1e-5f);
    // Aspect is held at 1e-5 or more.
    EXPECT_TRUE(std::isfinite(Matrix44::Perspective(60.0f, 0.0f, 0.5f, 100.0f).m[0][0]));

    // The scales are 2 / 4, 2 / 2 and -1 / 10.
    const Matrix44 o = Matrix44::Orthographic(4.0f, 2.0f, 10.0f);
    EXPECT_EQ(o.m[0][0], 0.5f);
    EXPECT_EQ(o.m[1][1], 1.0f);
    EXPECT_EQ(o.m[2][2], -0.1f);
    // A depth of 0 is replaced by kSmallNumber and not rejected, unlike the zero width below.
    EXPECT_EQ(Matrix44::Orthographic(1, 1, 0).m[2][2], 1.0f / -kSmallNumber);

    // Settings that would divide by zero are reported and give the identity.
    test::TraceCapture trace;
    EXPECT_EQ(Matrix44::Perspective(60.0f, 1.0f, 5.0f, 5.0f), Matrix44::Identity());
    EXPECT_EQ(Matrix44::InversePerspective(0.0f, 1.0f, 0.5f, 100.0f), Matrix44::Identity());
    EXPECT_EQ(Matrix44::Perspective(60.0f, 1.0f, 0.0f, 100.0f), Matrix44::Identity());
    EXPECT_EQ(Matrix44::Orthographic(0.0f, 1.0f, 1.0f), Matrix44::Identity());
    // Each of the four rejected calls must report exactly one error.
    EXPECT_EQ(trace.ErrorCount(), 4);
}

// Clip y points up and texture y points down, so x maps to (x + 1) / 2, y to (1 - y) / 2, and
// depth passes through. The values are exact in binary, hence the strict comparison.
TEST(Matrix44, ClipToTextureMapsTheClipCornersToTheTextureCorners) {
    const struct {
        vec3 clip;
        vec3 texture;
    } cases[] = {
        {{-1.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
        {{1.0f, -1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}},
        {{0.0f, 0.0f, 0.25f}, {0.5f, 0.5f, 0.25f}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kClipToTexture.TransformPoint(c.clip), c.texture);
}

TEST(Matrix44, TransformProjectGuardsAZeroW) {
    Matrix44 m;
    m.m[3][3] = 0.0f;  // w = 0 for every point with w component 0 in rows 0-2
    const vec3 p = Matrix44::TransformProject(m, {1, 2, 3});
    // With w = 0 the result is the point divided by 1e-9, which stays finite.
    EXPECT_EQ(p, vec3(1e9f, 2e9f, 3e9f));
    Matrix44 halve;
    halve.m[3][3] = 2.0f;
    // Here w is 2, so the ordinary division halves the point.
    EXPECT_EQ(Matrix44::TransformProject(halve, {2, 4, 6}), vec3(1, 2, 3));
}

TEST(Matrix44, FromDirectionAndOrthonormalize) {
    // The two vertical directions are parallel to Y, so a side axis cannot come from a cross
    // product with Y there.
    for (const vec3& d : {vec3(0, 0, 1), vec3(0.6f, 0, 0.8f), vec3(0, 1, 0), vec3(0, -1, 0)}) {
        const Matrix44 m = Matrix44::FromDirection(d);
        ExpectNear(m.GetRow3(2), d);
        ExpectNear(vec3::Cross(m.GetRow3(0), m.GetRow3(1)), d);
        EXPECT_NEAR(m.GetRow3(0).Length(), 1.0f, 1e-6f);
    }
    Matrix44 skewed = Matrix44::FromEuler({10, 20, 30});
    // Stretches row 0 and leans it towards row 1, which breaks both unit length and the right
    // angle.
    skewed.SetRow(0, skewed.GetRow3(0) * 1.1f + skewed.GetRow3(1) * 0.05f, 0.0f);
    skewed.SetRow(1, skewed.GetRow3(1) * 0.9f, 0.0f);
    // Taken before the call, because Orthonormalize keeps the direction of row 1 and corrects the
    // others around it.
    const vec3 up = skewed.GetRow3(1).SafeNormalize();
    skewed.Orthonormalize();
    ExpectNear(skewed.GetRow3(1), up);
    EXPECT_NEAR(vec3::Dot(skewed.GetRow3(0), skewed.GetRow3(1)), 0.0f, 1e-6f);
    ExpectNear(vec3::Cross(skewed.GetRow3(0), skewed.GetRow3(1)), skewed.GetRow3(2));
}

}  // namespace
}  // namespace Yx
