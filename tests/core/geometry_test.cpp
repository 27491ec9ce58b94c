/*
 * Checks boxes, convex volumes and frustums against hand-computed values. Planes have outward
 * normals, and a point is inside when dot(normal, point) + distance is at most zero; the culling
 * tests build on that sign. Vectors are rows, so a view matrix stands left of the projection.
 * MakeFrustum turns a camera matrix into corners and planes, which the later frustum tests
 * transform, slice and intersect. Corners 0 to 3 are far and 4 to 7 near, an order the tests index
 * directly.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/box3.h"
#include "core/convex_volume.h"
#include "core/euler.h"
#include "core/frustum.h"
#include "core/quat.h"
#include "core/math_test_helpers.h"

namespace Yx {
namespace {

TEST(Box3, DefaultsAndDistance) {
    const Box3 zero;
    EXPECT_EQ(zero.min, vec3());
    EXPECT_EQ(zero.max, vec3());
    const Box3 box({0, 0, 0}, {2, 2, 2});
    EXPECT_EQ(box.DistanceTo({1, 1, 1}), 0.0f);
    EXPECT_EQ(box.DistanceTo({5, 1, 1}), 3.0f);
    // Only the excess on each axis counts: x is 3 outside, y is 4 and z is inside, so the distance
    // is sqrt(9 + 16) = 5.
    EXPECT_EQ(box.DistanceTo({5, 6, 1}), 5.0f);  // 3 and 4 outside
}

TEST(Box3, TransformsGiveTheExactBounds) {
    const Box3 box({-1, -2, -3}, {1, 2, 3});
    // The quarter turn swaps the x and z extents, so z's 3 becomes 10 - 3 = 7 to 10 + 3 = 13 in x,
    // and x's 1 ends up in z.
    Matrix44 m = Matrix44::RotationY(90);
    m.SetTranslation({10, 0, 0});
    Box3 moved = box;
    moved.Transform(m);
    ExpectNear(moved.min, {7, -2, -1});
    ExpectNear(moved.max, {13, 2, 1});
    const Box3 bounds = Box3::TransformBounds(box, Matrix44::RotationZ(45));
    // The x extent gathers both turned half extents, (1 + 2) * 0.7071, which is what makes the new
    // box bound the turned one.
    EXPECT_NEAR(bounds.max.x, 3.0f * 0.70710677f, 1e-5f);
    // FromCorners matches for an affine matrix and divides by w otherwise.
    const Box3 corners = Box3::FromCorners(m, box);
    ExpectNear(corners.min, moved.min);
    ExpectNear(corners.max, moved.max);
    Matrix44 half;
    // This element is the constant part of w, so w is 2 at every corner and (1, 2, 3) becomes
    // (0.5, 1, 1.5).
    half.m[3][3] = 2.0f;
    ExpectNear(Box3::FromCorners(half, box).max, {0.5f, 1, 1.5f});
}

TEST(Box3, GrowAndScale) {
    Box3 box({0, 0, 0}, {1, 1, 1});
    box.ExpandToPoint({0.5f, 0.5f, 0.5f});
    EXPECT_EQ(box.max, vec3(1, 1, 1));
    // Grows just the sides the point lies beyond: min.x and max.y move, while z, already within
    // range, stays.
    box.ExpandToPoint({-1, 3, 0.5f});
    EXPECT_EQ(box.min, vec3(-1, 0, 0));
    EXPECT_EQ(box.max, vec3(1, 3, 1));
    // The centre (1, 2, 3) stays fixed and the half extents (1, 2, 3) are halved.
    const Box3 scaled = Box3::ScaleAboutCentre(Box3({0, 0, 0}, {2, 4, 6}), 0.5f);
    EXPECT_EQ(scaled.min, vec3(0.5f, 1, 1.5f));
    EXPECT_EQ(scaled.max, vec3(1.5f, 3, 4.5f));
    const vec3 points[8] = {{1, 0, 0},  {0, 2, 0},  {0, 0, 3}, {-1, 0, 0},
                            {0, -2, 0}, {0, 0, -3}, {0, 0, 0}, {0.5f, 0.5f, 0.5f}};
    const Box3 fromPoints = Box3::FromPoints8(points);
    EXPECT_EQ(fromPoints.min, vec3(-1, -2, -3));
    EXPECT_EQ(fromPoints.max, vec3(1, 2, 3));
}

TEST(Box3, ScreenCoverageIsTheProjectedDiagonalOverTheScreens) {
    const Matrix44 identity;
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    // The whole screen and more, a quarter of its diagonal, edge-on (no x-y
    // extent) and NaN corners.
    EXPECT_EQ(Box3::ScreenCoverage(Box3({-1.5f, -1.5f, 0}, {1.5f, 1.5f, 1}), identity), 1.0f);
    // The box's diagonal is 0.5 * sqrt(2) and that of the screen, from -1 to 1, is 2 * sqrt(2),
    // hence a quarter.
    EXPECT_NEAR(Box3::ScreenCoverage(Box3({0, 0, 0}, {0.5f, 0.5f, 0}), identity), 0.25f, 1e-6f);
    EXPECT_EQ(Box3::ScreenCoverage(Box3({0.3f, 0.2f, -1}, {0.3f, 0.2f, 1}), identity), 0.0f);
    EXPECT_EQ(Box3::ScreenCoverage(Box3({kNaN, 0, 0}, {kNaN, 1, 1}), identity), 0.0f);
    // Through a perspective, a box at the eye's plane (w = 0 at some corners)
    // stays a number in [0, 1].
    const Matrix44 projection = Matrix44::Perspective(90.0f, 1.0f, 1.0f, 100.0f);
    const float atEye = Box3::ScreenCoverage(Box3({-1, -1, 0}, {1, 1, 1}), projection);
    // Both comparisons are false for NaN, so this also catches a division of zero by zero.
    EXPECT_TRUE(atEye >= 0.0f && atEye <= 1.0f);
    // At a depth of about 50 a half width of 1 projects to about 0.02 of the screen's half width,
    // well under the bound.
    const float far = Box3::ScreenCoverage(Box3({-1, -1, -51}, {1, 1, -49}), projection);
    EXPECT_GT(far, 0.0f);
    EXPECT_LT(far, 0.05f);
}

TEST(OrientedBox3, BoundsOfTheEightCorners) {
    OrientedBox3 obb;
    obb.matrix = Matrix44::RotationY(45);
    obb.matrix.SetTranslation({5, 1, 0});
    obb.halfExtents = {1, 2, 1};
    const Box3 b = obb.GetBounds();
    // Turned by 45 degrees, the half extents of 1 in x and z add up to 2 * 0.7071 along both axes;
    // y keeps its 2 around the centre at 1.
    const float r = 2.0f * 0.70710677f;
    ExpectNear(b.min, {5 - r, -1, -r});
    ExpectNear(b.max, {5 + r, 3, r});
}

// The cube [-1, 1]^3 as six outward planes.
ConvexVolume UnitCube() {
    ConvexVolume v;
    const vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int i = 0; i < 6; ++i)
        v.planes[i] = {normals[i], -1.0f};
    return v;
}

// The centre at 1.2 is 0.2 beyond the face, within the reach of 0.5, while the gaps of 1 at x = 2
// and 0.6 at y = -1.6 are too wide.
TEST(ConvexVolume, InsideOutsideStraddle) {
    const ConvexVolume cube = UnitCube();
    struct Case {
        const char* name;
        vec3 centre;
        bool expected;
    };
    const Case cases[] = {
        {"inside", {0, 0, 0}, true},
        {"straddle", {1.2f, 0, 0}, true},
        {"outside", {2.0f, 0, 0}, false},
        {"outside below", {0, -1.6f, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vec3 half(0.5f, 0.5f, 0.5f);
        EXPECT_EQ(cube.IntersectsBox(Box3(c.centre - half, c.centre + half)), c.expected);
        EXPECT_EQ(cube.IntersectsSphere(c.centre, 0.5f), c.expected);
        // A capsule from the test point outwards along +Z: only its nearer
        // end matters.
        EXPECT_EQ(cube.IntersectsCapsule(c.centre, c.centre + vec3(0, 0, 5), 0.5f), c.expected);
    }
    // A capsule whose ends lie on either side of the cube still meets it.
    EXPECT_TRUE(cube.IntersectsCapsule({-5, 0, 0}, {5, 0, 0}, 0.1f));
    // Touching counts as meeting.
    EXPECT_TRUE(cube.IntersectsSphere({1.5f, 0, 0}, 0.5f));
}

// Inverts the camera matrix to get the view, then inverts view times projection to carry the
// corners of clip space back into the world. A camera matrix that cannot be inverted would quietly
// count as identity.
Frustum MakeFrustum(const Matrix44& camera, float fov, float aspect, float nearZ, float farZ) {
    const Matrix44 viewProjection =
        Matrix44::InvertOrIdentity(camera) * Matrix44::Perspective(fov, aspect, nearZ, farZ);
    Frustum f;
    Frustum::ComputeCorners(Matrix44::InvertOrIdentity(viewProjection), &f);
    return f;
}

TEST(Frustum, CornerOrderAndPlanes) {
    // Camera at the origin looking down -Z with a 90 degree field of view.
    const Frustum f = MakeFrustum(Matrix44::Identity(), 90.0f, 1.0f, 1.0f, 10.0f);
    const vec3 expected[8] = {
        {-10, 10, -10}, {10, 10, -10}, {-10, -10, -10}, {10, -10, -10},  // far
        {-1, 1, -1},    {1, 1, -1},    {-1, -1, -1},    {1, -1, -1},     // near
    };
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        ExpectNear(f.corners[k], expected[k], 1e-4f);
    }
    // Planes in order near, far, top, bottom, left, right, normals outward.
    const float h = 0.70710677f;
    // The side planes pass through the eye at the origin, so their distances are 0. The near plane
    // z = -1 has normal +Z and distance 1, the far plane normal -Z and distance -10.
    const vec3 normals[6] = {{0, 0, 1}, {0, 0, -1}, {0, h, h}, {0, -h, h}, {-h, 0, h}, {h, 0, h}};
    const float distances[6] = {1, -10, 0, 0, 0, 0};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        ExpectNear(f.planes[i].normal, normals[i], 1e-5f);
        EXPECT_NEAR(f.planes[i].distance, distances[i], 1e-4f);
    }
    EXPECT_TRUE(f.IntersectsSphere({0, 0, -5}, 0.1f));
    EXPECT_FALSE(f.IntersectsSphere({0, 0, 5}, 1.0f));
}

TEST(Frustum, CornerWithZeroWIsScaledNotDivided) {
    Matrix44 m;
    m.m[2][3] = -1.0f;  // w = 1 - z: zero on the far plane (z = 1)
    Frustum f;
    Frustum::ComputeCorners(m, &f);
    // Where w is 0 the corner is scaled by 1e9, which keeps it finite and in the right direction.
    // The near corners lie at z = 0, where w is 1.
    ExpectNear(f.corners[0], {-1e9f, 1e9f, 1e9f}, 1.0f);
    ExpectNear(f.corners[4], {-1, 1, 0});
}

// Normals have unit length and so get a fixed tolerance, while corners and distances grow with the
// scene and use the caller's.
void ExpectSameFrustum(const Frustum& actual, const Frustum& expected, float tolerance) {
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        ExpectNear(actual.corners[k], expected.corners[k], tolerance);
    }
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        ExpectNear(actual.planes[i].normal, expected.planes[i].normal, 1e-5f);
        EXPECT_NEAR(actual.planes[i].distance, expected.planes[i].distance, tolerance);
    }
}

TEST(Frustum, TransformMovesPlanesAndCornersLikeTheCamera) {
    const Frustum local = MakeFrustum(Matrix44::Identity(), 60.0f, 1.5f, 1.0f, 20.0f);
    Matrix44 rigid = Matrix44::RotationY(35.0f) * Matrix44::RotationX(-20.0f);
    rigid.SetTranslation({4, -2, 7});
    Frustum moved;
    Frustum::Transform(&moved, rigid, local);
    // Moving a finished frustum must agree with building one from the moved camera.
    ExpectSameFrustum(moved, MakeFrustum(rigid, 60.0f, 1.5f, 1.0f, 20.0f), 1e-4f);
    // A uniform scale keeps unit normals and scales the distances.
    Matrix44 scaled = Matrix44::Translation({0, 0, -1});
    for (int i = 0; i < 3; ++i)
        scaled.m[i][i] = 2.0f;
    Frustum big = local;
    // Source and target are the same object, so inputs must not be overwritten before they are
    // read.
    Frustum::Transform(&big, scaled, big);  // in place
    ExpectNear(big.corners[4], {-2 * 0.57735f * 1.5f, 2 * 0.57735f, -3}, 1e-4f);
    // Depth z maps to 2z - 1, taking the near plane from -1 to -3 and the far plane from -20 to
    // -41.
    EXPECT_NEAR(big.planes[Frustum::kNear].distance, 3.0f, 1e-5f);
    EXPECT_NEAR(big.planes[Frustum::kFar].distance, -41.0f, 1e-4f);
}

TEST(Frustum, SliceBetweenDepthsFromTheNearPlane) {
    const Frustum f = MakeFrustum(Matrix44::Identity(), 90.0f, 1.0f, 1.0f, 10.0f);
    // The full near-to-far depth gives the same corners, bit for bit.
    const float depth = vec3::Dot(f.planes[Frustum::kFar].normal, f.corners[0] - f.corners[4]);
    EXPECT_NEAR(depth, 9.0f, 1e-4f);
    Frustum whole;
    Frustum::Slice(&whole, f, 0.0f, depth);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(whole.corners[k], f.corners[k]) << k;
    ExpectSameFrustum(whole, f, 1e-5f);

    Frustum part = f;
    // The arguments are a start behind the near plane and a length: 1 + 2 = 3, then 3 + 3 = 6. At
    // 90 degrees the half width equals the depth, which gives the corners below.
    Frustum::Slice(&part, part, 2.0f, 3.0f);  // depths 3 to 6, in place
    ExpectNear(part.corners[4], {-3, 3, -3}, 1e-5f);
    ExpectNear(part.corners[3], {6, -6, -6}, 1e-5f);
    EXPECT_NEAR(part.planes[Frustum::kNear].distance, 3.0f, 1e-5f);
    EXPECT_NEAR(part.planes[Frustum::kFar].distance, -6.0f, 1e-5f);
    for (int i = Frustum::kTop; i <= Frustum::kRight; ++i)
        EXPECT_EQ(part.planes[i].normal, f.planes[i].normal);
    EXPECT_TRUE(part.IntersectsSphere({0, 0, -4.5f}, 0.1f));
    EXPECT_FALSE(part.IntersectsSphere({0, 0, -2.5f}, 0.1f));
    EXPECT_FALSE(part.IntersectsSphere({0, 0, -7.0f}, 0.1f));
}

TEST(Frustum, IntersectsBoundsMovesAndScalesTheSphere) {
    const Frustum f = MakeFrustum(Matrix44::Identity(), 90.0f, 1.0f, 1.0f, 10.0f);
    const Sphere ball{{0, 0, 0}, 0.5f};
    EXPECT_FALSE(Frustum::IntersectsBounds(ball, f, Matrix44::Identity()));  // behind the near plane
    EXPECT_TRUE(Frustum::IntersectsBounds(ball, f, Matrix44::Translation({0, 0, -5})));
    // At z = 1 the sphere is 2 behind the near plane; scaled by 5 it reaches it.
    Matrix44 scaled = Matrix44::Translation({0, 0, 1});
    for (int i = 0; i < 3; ++i)
        scaled.m[i][i] = 5.0f;
    EXPECT_FALSE(Frustum::IntersectsBounds(ball, f, Matrix44::Translation({0, 0, 1})));
    // The radius grows to 0.5 * 5 = 2.5, more than the 2 to the near plane; the centre stays at z
    // = 1.
    EXPECT_TRUE(Frustum::IntersectsBounds(ball, f, scaled));
}

TEST(Frustum, IntersectsFrustum) {
    const Frustum forward = MakeFrustum(Matrix44::Identity(), 60.0f, 1.0f, 1.0f, 10.0f);
    const Frustum backward = MakeFrustum(Matrix44::RotationY(180), 60.0f, 1.0f, 1.0f, 10.0f);
    Matrix44 crossing = Matrix44::RotationY(90);
    // Placed at x = 5 and turned sideways, this frustum cuts across the forward one about 5 units
    // ahead of its eye. Testing both argument orders shows the answer is symmetric.
    crossing.SetTranslation({5, 0, -5});
    const Frustum across = MakeFrustum(crossing, 60.0f, 1.0f, 1.0f, 10.0f);
    EXPECT_TRUE(Frustum::IntersectsFrustum(forward, forward));
    EXPECT_FALSE(Frustum::IntersectsFrustum(forward, backward));
    EXPECT_TRUE(Frustum::IntersectsFrustum(forward, across));
    EXPECT_TRUE(Frustum::IntersectsFrustum(across, forward));
}

}  // namespace
}  // namespace Yx
