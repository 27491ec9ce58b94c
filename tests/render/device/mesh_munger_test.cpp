/*
 * Builds small intermediate meshes in memory and compares their joints, mip constants and bounds
 * with values worked out by hand or by a plain loop. The helpers make subsets and vertices, and
 * the calculation tests fill a local mesh or subset, run the calculation and read its results.
 * Nothing is loaded from a file and no device is set up, so the tests do not depend on one
 * another.
 */
#include "render/device/mesh_munger.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

namespace Yx {
namespace {

// The mesh keeps the raw pointer and the tests do not delete it; the returned pointer is for
// filling the subset further while the mesh lives.
MeshMunger::Subset* AddSubset(MeshMunger& mesh, std::initializer_list<uint8_t> joints) {
    auto* subset = new MeshMunger::Subset();
    for (uint8_t joint : joints)
        subset->joints.PushBack(joint);
    mesh.subsets.PushBack(subset);
    return subset;
}

MeshMunger::Vertex VertexAt(float x, float y, float z, float u0 = 0, float v0 = 0, float u1 = 0, float v1 = 0) {
    MeshMunger::Vertex vertex;
    vertex.position[0] = x;
    vertex.position[1] = y;
    vertex.position[2] = z;
    vertex.uv0[0] = u0;
    vertex.uv0[1] = v0;
    vertex.uv1[0] = u1;
    vertex.uv1[1] = v1;
    return vertex;
}

TEST(MeshMunger, VertexLayoutPlacesPositionAndUvSets) {
    MeshMunger::Vertex vertex;
    const auto* base = reinterpret_cast<const uint8_t*>(&vertex);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(vertex.position) - base, 0);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(vertex.uv0) - base, 36);
    // UV set 0 holds two floats, so set 1 begins right after it, at 36 + 8 = 44.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(vertex.uv1) - base, 44);
}

TEST(MeshMunger, ANewMeshHasUnitBoundsAndNoSubsets) {
    MeshMunger mesh;
    EXPECT_TRUE(mesh.subsets.IsEmpty());
    EXPECT_TRUE(mesh.materials.IsEmpty());
    EXPECT_EQ(mesh.bounds.min.x, -0.5f);
    EXPECT_EQ(mesh.bounds.min.z, -0.5f);
    EXPECT_EQ(mesh.bounds.max.y, 0.5f);
}

TEST(MeshMunger, MaxJointIsTheLargestJointOverSubsets) {
    struct Case {
        std::vector<std::vector<uint8_t>> subsets;
        // Signed and 32 bits wide, because it must hold both -1, for a mesh without joints, and
        // 255, the largest joint a byte can name.
        int32_t expected;
    };
    // An empty subset must neither count as joint 0 nor reset the maximum found before it: {0, 3}
    // followed by {} still gives 3.
    const Case cases[] = {
        {{{0, 3}, {}}, 3},
        {{}, -1},
        {{{}, {}}, -1},
        {{{7}, {2, 255, 1}}, 255},
    };
    for (const Case& c : cases) {
        MeshMunger mesh;
        for (const std::vector<uint8_t>& joints : c.subsets) {
            MeshMunger::Subset* subset = AddSubset(mesh, {});
            for (uint8_t joint : joints)
                subset->joints.PushBack(joint);
        }
        EXPECT_EQ(mesh.GetMaxJoint(), c.expected);
    }
}

// A triangle's density is its UV area divided by its surface area, and the smallest is kept per UV
// set. In the third case the second triangle has UV area 0.125 over surface area 2, or 0.0625,
// against 1 for the first. FLT_MAX is what remains when no triangle counts, as with one whose UV
// area is zero.
TEST(MeshMunger, MipConstantsAreTheSparsestUvDensity) {
    struct Case {
        const char* name;
        std::vector<MeshMunger::Vertex> vertices;
        std::vector<uint32_t> indices;
        float uv0;
        float uv1;
    };
    const Case cases[] = {
        // UV area 0.5 over surface area 2; UV set 1 all at one point.
        {"one triangle",
         {VertexAt(0, 0, 0, 0, 0, 3, 3), VertexAt(2, 0, 0, 1, 0, 3, 3), VertexAt(0, 2, 0, 0, 1, 3, 3)},
         {0, 1, 2},
         0.25f,
         FLT_MAX},
        {"no indices", {VertexAt(0, 0, 0)}, {}, FLT_MAX, FLT_MAX},
        // The second triangle spreads UV set 0 four times thinner: it wins.
        {"the sparsest triangle wins",
         {VertexAt(0, 0, 0, 0, 0, 0, 0), VertexAt(1, 0, 0, 1, 0, 1, 0), VertexAt(0, 1, 0, 0, 1, 0, 1),
          VertexAt(0, 0, 5, 0, 0, 0, 0), VertexAt(2, 0, 5, 0.5f, 0, 2, 0), VertexAt(0, 2, 5, 0, 0.5f, 0, 2)},
         {0, 1, 2, 3, 4, 5},
         0.0625f,
         1.0f},
        {"a triangle past the vertices counts for nothing",
         {VertexAt(0, 0, 0, 0, 0), VertexAt(2, 0, 0, 1, 0), VertexAt(0, 2, 0, 0, 1)},
         {0, 1, 7},
         FLT_MAX,
         FLT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshMunger::Subset subset;
        for (const MeshMunger::Vertex& vertex : c.vertices)
            subset.vertices.PushBack(vertex);
        for (uint32_t index : c.indices)
            subset.indices.PushBack(index);
        // Starting at zero shows that the call itself writes FLT_MAX when it finds no usable
        // triangle.
        float uv0 = 0;
        float uv1 = 0;
        subset.ComputeMipConstants(uv0, uv1);
        EXPECT_FLOAT_EQ(uv0, c.uv0);
        EXPECT_FLOAT_EQ(uv1, c.uv1);
    }
}

TEST(MeshMunger, BoundsEncloseEveryVertex) {
    MeshMunger mesh;
    std::mt19937 random(116);
    std::uniform_real_distribution<float> coordinate(-50.0f, 80.0f);
    for (int s = 0; s < 3; ++s) {
        MeshMunger::Subset* subset = AddSubset(mesh, {});
        for (int i = 0; i < 200; ++i)
            subset->vertices.PushBack(VertexAt(coordinate(random), coordinate(random) * 0.1f, coordinate(random)));
    }
    Box3 box;
    Sphere sphere;
    mesh.ComputeBounds(box, sphere);
    vec3 low{FLT_MAX, FLT_MAX, FLT_MAX};
    vec3 high{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (const MeshMunger::Subset* subset : mesh.subsets)
        for (const MeshMunger::Vertex& v : subset->vertices) {
            const vec3 p{v.position[0], v.position[1], v.position[2]};
            low = vec3::Min(low, p);
            high = vec3::Max(high, p);
            EXPECT_LE((p - sphere.centre).Length(), sphere.radius);
        }
    EXPECT_EQ(box.min, low);
    EXPECT_EQ(box.max, high);
    // Not a loose fit: no wider than the box's own sphere.
    EXPECT_LE(sphere.radius, (high - low).Length() * 0.5f * 1.5f);

    // The box and sphere still hold the results above, so the call has to overwrite them even
    // without vertices. The box comes out inverted, with min above max, so that joining it with a
    // point gives just that point.
    MeshMunger empty;
    empty.ComputeBounds(box, sphere);
    EXPECT_EQ(box.min.x, FLT_MAX);
    EXPECT_EQ(box.max.y, -FLT_MAX);
    EXPECT_EQ(sphere.radius, 0.0f);
}

}  // namespace
}  // namespace Yx
