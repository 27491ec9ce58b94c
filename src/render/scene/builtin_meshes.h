// The geometry of the meshes the scene graph builds for itself: the unit
// cube of projected-light volumes, the faceted sphere of point-light
// volumes, the unit quad of decals and the warped grid of the ocean. Each
// Build function fills a plain record (vertices, 16-bit triangle indices);
// making device meshes and materials of them is the scene graph's.
//
// Threading: plain functions over the caller's records.
#pragma once
#include <cstdint>

#include "core/box3.h"
#include "core/vec3.h"
#include "core/vec4.h"

namespace Yx {

// Corners of the cube [-0.5, 0.5]^3; the four of the z = +0.5 face carry
// w = 1, the others w = 0. Twelve triangles.
struct ProjectedLightVolumeGeometry {
    static constexpr uint32_t kVertexCount = 8;
    static constexpr uint32_t kTriangleCount = 12;
    vec4 vertices[kVertexCount];
    uint16_t indices[kTriangleCount * 3];
};

// A sphere of 7 rings of 16 facets between two poles, sized so that its
// flat facets enclose the sphere of radius 0.5 (Radius()); w = 0 throughout.
// Ring k (1 to 7) sits at polar angle k * pi / 8; its 17th vertex repeats
// its first.
struct PointLightVolumeGeometry {
    static constexpr uint32_t kRings = 7;
    static constexpr uint32_t kRingVertices = 17;
    static constexpr uint32_t kVertexCount = 2 + kRings * kRingVertices;  // 121
    static constexpr uint32_t kTriangleCount = 224;
    vec4 vertices[kVertexCount];
    uint16_t indices[kTriangleCount * 3];

    // 0.5 / (sqrt((cos(pi / 8) + 1) / 2) * cos(pi / 16)), about 0.5198.
    static float Radius();
};

// A vertex of the mesh vertex format (60 bytes): position, normal, tangent,
// two texture coordinate pairs and two packed colours.
struct DecalQuadVertex {
    vec3 position;
    vec3 normal;
    vec3 tangent;
    float uv[4];
    uint32_t colors[2];
};
static_assert(sizeof(DecalQuadVertex) == 60);

// The unit square [0, 1]^2 in the z = 0 plane, facing -z (the side the
// decal placement turns outward), white, as one strip of two triangles
// (indices 0, 1, 2, 3).
struct DecalQuadGeometry {
    static constexpr uint32_t kVertexCount = 4;
    static constexpr uint32_t kStripTriangles = 2;
    DecalQuadVertex vertices[kVertexCount];
    uint16_t indices[kVertexCount];
};

// An 80 x 80 grid of positions (column / 79, 0, row coordinate), its rows
// crowding towards z = 1 where the frame places the far sea. About 150 KiB:
// keep it off the stack.
struct OceanGridGeometry {
    static constexpr uint32_t kSize = 80;
    static constexpr uint32_t kVertexCount = kSize * kSize;                    // 6400
    static constexpr uint32_t kTriangleCount = (kSize - 1) * (kSize - 1) * 2;  // 12482
    vec3 vertices[kVertexCount];
    uint16_t indices[kTriangleCount * 3];
    // z of each row: with t = row / 79 and l = t^0.15, (1 - l) t + l^2.
    float rows[kSize];
    Box3 bounds;
    vec3 centre;
    float radius = 0.0f;  // half the bounds' diagonal
};

void BuildProjectedLightVolume(ProjectedLightVolumeGeometry& out);
void BuildPointLightVolume(PointLightVolumeGeometry& out);
void BuildDecalQuad(DecalQuadGeometry& out);
void BuildOceanGrid(OceanGridGeometry& out);

}  // namespace Yx
