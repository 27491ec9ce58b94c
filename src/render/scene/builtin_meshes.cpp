/*
 * Fills caller-owned vertex and index arrays for four fixed meshes, touching no device and keeping
 * no state between calls, so the builders can run in any order. Array sizes and index arithmetic
 * come from the constants in each record, and the hand-written cube table relies on its own corner
 * numbering. Winding differs by mesh: in right-handed axes the cube's triangles run
 * counter-clockwise seen from inside, the sphere's from outside.
 */
#include "render/scene/builtin_meshes.h"

#include <cmath>

#include "core/color.h"

namespace Yx {

namespace {

// Two triangles per face. The bits of a corner number choose its side: bit 0 is +x, bit 1 is +y,
// bit 2 is the z = -0.5 face, so corner 5 is (0.5, -0.5, -0.5). Renumbering the corners in
// BuildProjectedLightVolume would break this table.
constexpr uint16_t kCubeTriangles[ProjectedLightVolumeGeometry::kTriangleCount * 3] = {
    0, 1, 5, 0, 5, 4, 0, 4, 6, 0, 6, 2, 2, 6, 7, 2, 7, 3, 1, 3, 7, 1, 7, 5, 4, 5, 7, 4, 7, 6, 0, 2, 3, 0, 3, 1,
};

// 22.5 degrees: 16 steps close a ring around z, and 8 steps lead from pole to pole.
constexpr double kEighthTurn = 3.14159265358979323846 / 8.0;
// The ocean's row step, 1 / 79 as the grid has always used it.
constexpr float kOceanRowStep = 0.012658228f;
constexpr float kOceanRowPower = 0.15f;

}  // namespace

void BuildProjectedLightVolume(ProjectedLightVolumeGeometry& out) {
    for (uint32_t i = 0; i < ProjectedLightVolumeGeometry::kVertexCount; ++i) {
        const bool back = (i & 4u) != 0;
        out.vertices[i] =
            vec4((i & 1u) ? 0.5f : -0.5f, (i & 2u) ? 0.5f : -0.5f, back ? -0.5f : 0.5f, back ? 0.0f : 1.0f);
    }
    for (uint32_t i = 0; i < ProjectedLightVolumeGeometry::kTriangleCount * 3; ++i)
        out.indices[i] = kCubeTriangles[i];
}

float PointLightVolumeGeometry::Radius() {
    // By the half-angle formula the square root equals cos(pi / 16), so this is 0.5 / cos(pi /
    // 16)^2. One factor makes up for the sag of a flat facet along its ring, the other for the sag
    // between rings.
    return float(0.5 / (std::sqrt((std::cos(kEighthTurn) + 1.0) / 2.0) * std::cos(kEighthTurn / 2.0)));
}

void BuildPointLightVolume(PointLightVolumeGeometry& out) {
    using G = PointLightVolumeGeometry;
    const double r = G::Radius();
    out.vertices[0] = vec4(0.0f, 0.0f, float(r), 0.0f);
    for (uint32_t k = 1; k <= G::kRings; ++k) {
        const double theta = k * kEighthTurn;
        for (uint32_t j = 0; j < G::kRingVertices; ++j) {
            const double phi = j * kEighthTurn;
            out.vertices[1 + G::kRingVertices * (k - 1) + j] =
                vec4(float(r * std::cos(phi) * std::sin(theta)), float(r * std::sin(phi) * std::sin(theta)),
                     float(r * std::cos(theta)), 0.0f);
        }
    }
    const uint32_t bottom = G::kVertexCount - 1;
    out.vertices[bottom] = vec4(0.0f, 0.0f, float(-r), 0.0f);

    uint16_t* index = out.indices;
    const auto triangle = [&index](uint32_t a, uint32_t b, uint32_t c) {
        *index++ = uint16_t(a);
        *index++ = uint16_t(b);
        *index++ = uint16_t(c);
    };
    const uint32_t facets = G::kRingVertices - 1;
    // Ring 1 starts at vertex 1, so facet j has j + 1 and j + 2 on its rim. The two fans give 16
    // triangles each and the six bands 32 each: 224, exactly filling the indices.
    for (uint32_t j = 0; j < facets; ++j)
        triangle(j + 1, j + 2, 0);
    for (uint32_t k = 1; k < G::kRings; ++k) {
        const uint32_t a = 1 + G::kRingVertices * (k - 1);
        const uint32_t b = a + G::kRingVertices;
        for (uint32_t j = 0; j < facets; ++j) {
            triangle(b + j, b + j + 1, a + j);
            triangle(a + j, b + j + 1, a + j + 1);
        }
    }
    const uint32_t last = 1 + G::kRingVertices * (G::kRings - 1);
    for (uint32_t j = 0; j < facets; ++j)
        triangle(last + 1 + j, last + j, bottom);
}

void BuildDecalQuad(DecalQuadGeometry& out) {
    const uint32_t white = PackColorARGB(1.0f, 1.0f, 1.0f, 1.0f);
    // The decal placement lays the quad's -z side onto the surface's
    // normal, with y running down a wall: the strip faces -z (wound
    // counter-clockwise seen from there) and v follows y, so that the
    // texture shows upright from outside.
    for (uint32_t i = 0; i < DecalQuadGeometry::kVertexCount; ++i) {
        const float x = float((i >> 1) & 1u);
        const float y = float(i & 1u);
        DecalQuadVertex& v = out.vertices[i];
        v.position = vec3(x, y, 0.0f);
        v.normal = vec3(0.0f, 0.0f, -1.0f);
        v.tangent = vec3(1.0f, 0.0f, 0.0f);
        v.uv[0] = x;
        v.uv[1] = y;
        v.uv[2] = x;
        v.uv[3] = y;
        v.colors[0] = v.colors[1] = white;
        out.indices[i] = uint16_t(i);
    }
}

void BuildOceanGrid(OceanGridGeometry& out) {
    using G = OceanGridGeometry;
    const float lastColumn = float(G::kSize - 1);
    for (uint32_t r = 0; r < G::kSize; ++r) {
        const float t = float(r) * kOceanRowStep;
        // The ends stay at 0 and 1, but row 1 (t about 0.0127, l about 0.519) already lands near
        // 0.276, leaving the other rows to crowd into the rest.
        const float l = std::pow(t, kOceanRowPower);
        out.rows[r] = (1.0f - l) * t + l * l;
    }
    vec3 low = vec3(0.0f, 0.0f, out.rows[0]);
    vec3 high = low;
    for (uint32_t r = 0; r < G::kSize; ++r) {
        for (uint32_t c = 0; c < G::kSize; ++c) {
            const vec3 p(float(c) / lastColumn, 0.0f, out.rows[r]);
            out.vertices[r * G::kSize + c] = p;
            low = vec3::Min(low, p);
            high = vec3::Max(high, p);
        }
    }
    uint16_t* index = out.indices;
    for (uint32_t r = 0; r + 1 < G::kSize; ++r) {
        for (uint32_t c = 0; c + 1 < G::kSize; ++c) {
            const uint32_t v = r * G::kSize + c;
            const uint32_t corners[6] = {v, v + 1, v + G::kSize + 1, v, v + G::kSize + 1, v + G::kSize};
            for (uint32_t corner : corners)
                *index++ = uint16_t(corner);
        }
    }
    out.bounds = Box3(low, high);
    out.centre = out.bounds.Centre();
    out.radius = (high - low).Length() * 0.5f;
}

}  // namespace Yx
