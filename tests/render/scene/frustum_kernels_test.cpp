#include "render/scene/frustum_kernels.h"

#include <gtest/gtest.h>

namespace Yx {
namespace {

Frustum CameraFrustum(const Matrix44& camera, float fov, float nearZ, float farZ) {
    const Matrix44 viewProjection = Matrix44::InvertOrIdentity(camera) * Matrix44::Perspective(fov, 1.0f, nearZ, farZ);
    Frustum f;
    Frustum::ComputeCorners(Matrix44::InvertOrIdentity(viewProjection), &f);
    return f;
}

bool InsideAll(const Plane* planes, uint32_t count, const vec3& p, float slack = 0.0f) {
    for (uint32_t i = 0; i < count; ++i) {
        if (planes[i].SignedDistance(p) > slack)
            return false;
    }
    return true;
}

OrientedBox3 Box(const Matrix44& placement, const vec3& half) {
    OrientedBox3 box;
    box.matrix = placement;
    box.halfExtents = half;
    return box;
}

struct Occluder {
    Array<OccluderEdge> inner;
    Array<Plane> planes;
    Array<OccluderEdge> silhouette;
    uint32_t result = 0;

    Occluder(const OrientedBox3& box, const vec3& eye) {
        result = BuildBoxOccluderPlanes(inner, box, eye, planes, silhouette);
    }
    OccluderVolume Volume() const {
        OccluderVolume v;
        for (uint32_t i = 0; i < OccluderVolume::kPlaneCount; ++i)
            v.planes[i] = i < planes.Count() ? planes[i] : OccluderVolume::kOpenPlane;
        return v;
    }
};

// The cases with nothing to build: each answers 0 and writes nothing.
TEST(FrustumKernels, DegenerateCasesBuildNothing) {
    Plane untouched{{7, 7, 7}, 7};
    // An edge parallel to the light.
    EXPECT_EQ(SilhouettePlaneThroughEdge({0, 0, 0}, {0, 0, 2}, &untouched, {0, 0, 1}, true), 0u);
    EXPECT_EQ(untouched.distance, 7.0f);

    // A frustum with no facing to tell apart: a zero direction, or one
    // collapsed to a point (every normal zero), has fewer than 3 planes.
    Plane out[kMaxSilhouettePlanes];
    const Frustum camera = CameraFrustum(Matrix44::Identity(), 60.0f, 1.0f, 10.0f);
    EXPECT_EQ(SilhouettePlanes(out, camera, {0, 0, 0}), 0u);
    Matrix44 collapse;
    for (int i = 0; i < 3; ++i)
        collapse.m[i][i] = 0.0f;
    Frustum point;
    Frustum::ComputeCorners(collapse, &point);
    EXPECT_EQ(SilhouettePlanes(out, point, {0, -1, 0}), 0u);

    // The eye inside an occluder box, or on its surface.
    for (const vec3& eye : {vec3(0, 0, 0), vec3(0.5f, 0.2f, -0.4f), vec3(1, 0, 0)}) {
        Occluder o(Box(Matrix44::Identity(), {1, 1, 1}), eye);
        EXPECT_EQ(o.result, 0u);
        EXPECT_TRUE(o.planes.IsEmpty() && o.inner.IsEmpty() && o.silhouette.IsEmpty());
    }
}

TEST(FrustumKernels, SilhouetteEdgePlaneIsPushedOutward) {
    Plane p;
    // An edge along x with the light straight down: the vertical plane
    // through it, facing +z (direction x edge) or -z (edge x direction),
    // moved out by 0.01 plus 0.2% of its distance.
    ASSERT_EQ(SilhouettePlaneThroughEdge({1, 1, 0}, {0, -1, 0}, &p, {-1, 1, 0}, false), 1u);
    EXPECT_NEAR(p.normal.z, 1.0f, 1e-6f);
    EXPECT_NEAR(p.distance, -0.01f, 1e-6f);
    ASSERT_EQ(SilhouettePlaneThroughEdge({1, 1, 2}, {0, -1, 0}, &p, {-1, 1, 2}, true), 1u);
    EXPECT_NEAR(p.normal.z, -1.0f, 1e-6f);
    EXPECT_NEAR(p.distance, 2.0f * 0.998f - 0.01f, 1e-6f);
}

TEST(FrustumKernels, SilhouettePlanesBoundTheSweptFrustum) {
    Matrix44 camera = Matrix44::RotationY(30.0f) * Matrix44::RotationX(-10.0f);
    camera.SetTranslation({3, 2, 1});
    const Frustum f = CameraFrustum(camera, 60.0f, 1.0f, 30.0f);
    const vec3 directions[] = {{0.3f, -1.0f, 0.2f}, {0, 0, -1}, {1, 0, 0}, {-0.5f, -0.5f, 0.7f}};
    for (vec3 d : directions) {
        d = d.SafeNormalize();
        SCOPED_TRACE(testing::Message() << d.x << "," << d.y << "," << d.z);
        Plane planes[kMaxSilhouettePlanes];
        const uint32_t n = SilhouettePlanes(planes, f, d);
        ASSERT_GE(n, 3u);
        ASSERT_LE(n, kMaxSilhouettePlanes);
        // Every corner, and every corner carried along the light, is inside.
        for (const vec3& c : f.corners) {
            EXPECT_TRUE(InsideAll(planes, n, c));
            EXPECT_TRUE(InsideAll(planes, n, c + d * 200.0f, 1e-2f));
            EXPECT_TRUE(InsideAll(planes, n, c - d * 200.0f, 1e-2f));
        }
        // A point well beside the volume, across the light, is not.
        const vec3 centre = (f.corners[0] + f.corners[7]) * 0.5f;
        const vec3 across = vec3::CrossNormalized(d, f.planes[Frustum::kLeft].normal);
        EXPECT_FALSE(InsideAll(planes, n, centre + across * 500.0f));
        EXPECT_FALSE(InsideAll(planes, n, centre - across * 500.0f));
    }
}

TEST(FrustumKernels, BoxOccluderPlanesHideWhatLiesBehind) {
    const struct Case {
        const char* name;
        vec3 eye;
        uint32_t planes, silhouette, inner;
    } cases[] = {
        {"face on", {0, 0, 10}, 5, 4, 0},
        {"across an edge", {0, 6, 10}, 8, 6, 1},
        {"off a corner", {8, 6, 10}, 9, 6, 3},
    };
    Matrix44 placement = Matrix44::RotationY(20.0f);
    placement.SetTranslation({2, 0, -3});
    const OrientedBox3 box = Box(placement, {1, 2, 0.5f});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vec3 eye = placement.TransformPoint(c.eye);
        Occluder o(box, eye);
        ASSERT_EQ(o.result, 1u);
        EXPECT_EQ(o.planes.Count(), c.planes);
        EXPECT_EQ(o.silhouette.Count(), c.silhouette);
        EXPECT_EQ(o.inner.Count(), c.inner);
        const OccluderVolume v = o.Volume();
        // Behind the box along the line of sight: hidden; in front, beside
        // and far off to the side: not.
        const vec3 centre = placement.GetTranslation();
        const vec3 sight = (centre - eye).SafeNormalize();
        EXPECT_TRUE(InsideAll(v.planes, 9, centre + sight * 5.0f));
        EXPECT_FALSE(InsideAll(v.planes, 9, eye + sight * 1.0f));
        EXPECT_FALSE(InsideAll(v.planes, 9, centre + sight * 5.0f + placement.GetRow3(0) * 20.0f));
    }
    // A mirroring placement builds the same hidden volume.
    Matrix44 mirrored = placement;
    mirrored.m[0][0] = -mirrored.m[0][0];
    mirrored.m[0][2] = -mirrored.m[0][2];
    const vec3 eye = placement.TransformPoint({8, 6, 10});
    Occluder plain(box, eye);
    Occluder flipped(Box(mirrored, {1, 2, 0.5f}), eye);
    ASSERT_EQ(flipped.planes.Count(), plain.planes.Count());
    const vec3 behind = placement.GetTranslation() + (placement.GetTranslation() - eye).SafeNormalize() * 5.0f;
    EXPECT_TRUE(InsideAll(flipped.Volume().planes, 9, behind));
}

TEST(OccluderVolume, ContainmentMasksForEveryShape) {
    // A box 2 wide at the origin seen from z = 10: everything behind it,
    // within the shadow, is hidden.
    Occluder o(Box(Matrix44::Identity(), {1, 1, 1}), {0, 0, 10});
    const OccluderVolume v = o.Volume();
    const struct Case {
        const char* name;
        vec3 centre;
        float size;  // half extent / radius
        bool inside;
    } cases[] = {
        {"inside", {0, 0, -4}, 0.5f, true},
        {"straddling the near face", {0, 0, 1}, 0.5f, false},
        {"straddling a side", {1.4f, 0, -4}, 0.5f, false},
        {"outside in front", {0, 0, 5}, 0.5f, false},
        {"outside beside", {8, 0, -4}, 0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OccluderVolume::Mask box{}, sphere{}, capsule{};
        const vec3 half(c.size, c.size, c.size);
        OccluderVolume::ContainsBox(Box3(c.centre - half, c.centre + half), v, &box);
        OccluderVolume::ContainsSphere(Sphere{c.centre, c.size}, v, &sphere);
        OccluderVolume::ContainsCapsule(Capsule{c.centre, c.centre + vec3(0, 0, -1), c.size}, v, &capsule);
        for (const OccluderVolume::Mask& m : {box, sphere, capsule}) {
            EXPECT_EQ(m.Inside(), c.inside);
            for (uint32_t lane : m.lanes)
                EXPECT_EQ(lane, c.inside ? 0xFFFFFFFFu : 0u);
        }
    }
    // A capsule is decided by its farther end; NaN is never inside.
    OccluderVolume::Mask m{};
    OccluderVolume::ContainsCapsule(Capsule{{0, 0, -4}, {0, 0, 2}, 0.1f}, v, &m);
    EXPECT_FALSE(m.Inside());
    OccluderVolume::ContainsSphere(Sphere{{0, 0, -4}, std::numeric_limits<float>::quiet_NaN()}, v, &m);
    EXPECT_FALSE(m.Inside());
}

}  // namespace
}  // namespace Yx
