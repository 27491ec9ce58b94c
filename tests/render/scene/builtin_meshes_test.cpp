#include "render/scene/builtin_meshes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace Yx {
namespace {

vec3 Xyz(const vec4& v) { return {v.x, v.y, v.z}; }

// Every index names a vertex and no triangle repeats a corner.
template <uint32_t N>
void ExpectTrianglesValid(const uint16_t (&indices)[N], uint32_t vertexCount) {
    for (uint32_t t = 0; t < N / 3; ++t) {
        const uint16_t* tri = indices + 3 * t;
        ASSERT_LT(tri[0], vertexCount) << t;
        ASSERT_LT(tri[1], vertexCount) << t;
        ASSERT_LT(tri[2], vertexCount) << t;
        ASSERT_TRUE(tri[0] != tri[1] && tri[1] != tri[2] && tri[0] != tri[2]) << t;
    }
}

// The outward normal of triangle t (counter-clockwise seen from outside)
// and its plane's distance from the origin.
template <class Vertex, uint32_t N>
float DistanceFromOrigin(const uint16_t (&indices)[N], const Vertex* vertices, uint32_t t) {
    const vec3 a = Xyz(vertices[indices[3 * t]]);
    const vec3 b = Xyz(vertices[indices[3 * t + 1]]);
    const vec3 c = Xyz(vertices[indices[3 * t + 2]]);
    const vec3 n = vec3::CrossNormalized(b - a, c - a);
    return vec3::Dot(n, a);
}

TEST(BuiltInMeshes, ProjectedLightCube) {
    ProjectedLightVolumeGeometry cube;
    BuildProjectedLightVolume(cube);
    EXPECT_EQ(cube.kVertexCount, 8u);
    EXPECT_EQ(cube.kTriangleCount, 12u);
    ExpectTrianglesValid(cube.indices, 8);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(std::fabs(cube.vertices[i].x), 0.5f);
        EXPECT_EQ(cube.vertices[i].w, cube.vertices[i].z > 0.0f ? 1.0f : 0.0f) << i;
    }
    EXPECT_EQ(cube.vertices[5].z, -0.5f);
    // Every face lies at 0.5 from the centre, all wound the same way.
    const float first = DistanceFromOrigin(cube.indices, cube.vertices, 0);
    EXPECT_NEAR(std::fabs(first), 0.5f, 1e-6f);
    for (uint32_t t = 1; t < 12; ++t)
        EXPECT_NEAR(DistanceFromOrigin(cube.indices, cube.vertices, t), first, 1e-6f) << t;
}

TEST(BuiltInMeshes, PointLightSphereEnclosesTheUnitDiameterSphere) {
    PointLightVolumeGeometry sphere;
    BuildPointLightVolume(sphere);
    EXPECT_EQ(sphere.kVertexCount, 121u);
    EXPECT_EQ(sphere.kTriangleCount, 224u);
    ExpectTrianglesValid(sphere.indices, 121);
    const float r = PointLightVolumeGeometry::Radius();
    EXPECT_NEAR(r, 0.5198f, 1e-4f);
    EXPECT_EQ(sphere.vertices[0].z, r);
    EXPECT_EQ(sphere.vertices[120].z, -r);
    // The middle ring (k = 4) lies at z = 0 with radius R; its last vertex
    // repeats its first.
    const uint32_t mid = 1 + 17 * 3;
    for (uint32_t j = 0; j < 17; ++j) {
        const vec4& v = sphere.vertices[mid + j];
        EXPECT_NEAR(v.z, 0.0f, 1e-6f);
        EXPECT_NEAR(Xyz(v).Length(), r, 1e-6f);
        EXPECT_EQ(v.w, 0.0f);
    }
    EXPECT_NEAR(sphere.vertices[mid + 16].x, sphere.vertices[mid].x, 1e-6f);
    // Every facet's plane passes at least 0.5 from the centre (the facets
    // are wound outward), so the sphere of radius 0.5 is inside.
    for (uint32_t t = 0; t < sphere.kTriangleCount; ++t)
        EXPECT_GE(DistanceFromOrigin(sphere.indices, sphere.vertices, t), 0.5f - 1e-5f) << t;
}

TEST(BuiltInMeshes, DecalQuadIsOneStripOverTheUnitSquare) {
    DecalQuadGeometry quad;
    BuildDecalQuad(quad);
    const vec3 corners[4] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(quad.vertices[i].position, corners[i]);
        EXPECT_EQ(quad.vertices[i].normal, vec3(0, 0, -1));
        EXPECT_EQ(quad.vertices[i].uv[0], corners[i].x);
        EXPECT_EQ(quad.vertices[i].uv[1], corners[i].y);
        EXPECT_EQ(quad.vertices[i].colors[0], 0xFFFFFFFFu);
        EXPECT_EQ(quad.indices[i], i);
    }
    // Both of the strip's triangles face -z (the second is wound the other
    // way round in the strip's order).
    EXPECT_LT(vec3::Cross(corners[1] - corners[0], corners[2] - corners[0]).z, 0.0f);
    EXPECT_LT(vec3::Cross(corners[1] - corners[2], corners[3] - corners[2]).z, 0.0f);
}

TEST(BuiltInMeshes, OceanGridRowsCrowdTowardsTheFarSea) {
    auto grid = std::make_unique<OceanGridGeometry>();
    BuildOceanGrid(*grid);
    EXPECT_EQ(grid->kVertexCount, 6400u);
    EXPECT_EQ(grid->kTriangleCount, 12482u);
    ExpectTrianglesValid(grid->indices, 6400);
    EXPECT_EQ(grid->rows[0], 0.0f);
    EXPECT_NEAR(grid->rows[79], 1.0f, 1e-6f);
    for (uint32_t r = 1; r < 80; ++r)
        EXPECT_GT(grid->rows[r], grid->rows[r - 1]) << r;
    // Rows are closer together near z = 1 than near z = 0.
    EXPECT_LT(grid->rows[79] - grid->rows[78], grid->rows[1] - grid->rows[0]);
    EXPECT_EQ(grid->vertices[80 * 3 + 79], vec3(1.0f, 0.0f, grid->rows[3]));
    // The first cell's triangles, and the bounds of the grid.
    const uint16_t firstCell[6] = {0, 1, 81, 0, 81, 80};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(grid->indices[i], firstCell[i]);
    EXPECT_EQ(grid->bounds.min, vec3(0, 0, 0));
    EXPECT_NEAR(grid->bounds.max.z, 1.0f, 1e-6f);
    EXPECT_NEAR(grid->radius, std::sqrt(2.0f) * 0.5f, 1e-5f);
    EXPECT_NEAR(grid->centre.x, 0.5f, 1e-6f);
}

}  // namespace
}  // namespace Yx
