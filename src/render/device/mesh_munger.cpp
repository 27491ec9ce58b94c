/*
 * Handles the storage of intermediate meshes and measures them: largest joint, bounds and
 * texture-density constants. Ownership runs downwards, so deleting a mesh deletes its subsets, and
 * a subset's destructor in turn frees its blend shapes. The computations only read the subset
 * arrays and keep nothing between calls, so they may run in any order once the mesh is filled.
 */
#include "render/device/mesh_munger.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/memory.h"
#include "platform/gfx/bounding_sphere.h"

namespace Yx {

namespace {

// Below this a triangle's UV area counts as none.
constexpr float kMinUvArea = 1e-5f;

// Half the absolute cross product of two edges, so mirrored or reversed UVs still give a positive
// area. For (0,0), (1,0), (0,1) it is 0.5 * |1*1 - 0*0| = 0.5.
float UvArea(const float* a, const float* b, const float* c) {
    return 0.5f * std::fabs((c[1] - a[1]) * (b[0] - a[0]) - (b[1] - a[1]) * (c[0] - a[0]));
}

}  // namespace

// ---- MeshMunger::Subset

void* MeshMunger::Subset::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Mesh); }

void MeshMunger::Subset::operator delete(void* block) { Memory::Free(block); }

MeshMunger::Subset::~Subset() {
    // BlendShape has no operator delete of its own, so its destructor is run by hand and the block
    // goes to Memory::Free. Whoever adds a shape must therefore take its block from Memory.
    for (BlendShape* shape : blendShapes) {
        shape->~BlendShape();
        Memory::Free(shape);
    }
}

void MeshMunger::Subset::ComputeMipConstants(float& uv0, float& uv1) const {
    float largest0 = -1.0f;
    float largest1 = -1.0f;
    const uint32_t vertexCount = vertices.Count();
    // Testing t + 2 drops an incomplete last triangle: with 7 indices the loop runs for t = 0 and
    // 3 and ignores the seventh.
    for (uint32_t t = 0; t + 2 < indices.Count(); t += 3) {
        const uint32_t i = indices[t];
        const uint32_t j = indices[t + 1];
        const uint32_t k = indices[t + 2];
        if (i >= vertexCount || j >= vertexCount || k >= vertexCount)
            continue;
        const Vertex& a = vertices[i];
        const Vertex& b = vertices[j];
        const Vertex& c = vertices[k];
        const vec3 pa{a.position[0], a.position[1], a.position[2]};
        const vec3 ab = vec3{b.position[0], b.position[1], b.position[2]} - pa;
        const vec3 ac = vec3{c.position[0], c.position[1], c.position[2]} - pa;
        const float area = 0.5f * vec3::Cross(ab, ac).Length();
        const float area0 = UvArea(a.uv0, b.uv0, c.uv0);
        const float area1 = UvArea(a.uv1, b.uv1, c.uv1);
        // The threshold also keeps the division away from zero when a triangle's UVs collapse to a
        // line or point.
        if (area0 > kMinUvArea)
            largest0 = std::max(largest0, area / area0);
        if (area1 > kMinUvArea)
            largest1 = std::max(largest1, area / area1);
    }
    // A surface area of 2 over a UV area of 0.5 gives a ratio of 4 and a result of 0.25. Triangles
    // without surface leave the ratio at 0, which takes the FLT_MAX branch instead of dividing by
    // zero.
    uv0 = largest0 > 0.0f ? 1.0f / largest0 : FLT_MAX;
    uv1 = largest1 > 0.0f ? 1.0f / largest1 : FLT_MAX;
}

// ---- MeshMunger

void* MeshMunger::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_TitleMisc); }

void MeshMunger::operator delete(void* block) { Memory::Free(block); }

MeshMunger::~MeshMunger() {
    for (Subset* subset : subsets)
        delete subset;
}

int32_t MeshMunger::GetMaxJoint() const {
    // Joints are bytes, so the result lies between -1 and 255.
    int32_t largest = -1;
    for (const Subset* subset : subsets)
        for (uint8_t joint : subset->joints)
            largest = std::max<int32_t>(largest, joint);
    return largest;
}

void MeshMunger::ComputeBounds(Box3& box, Sphere& sphere) const {
    // Starting inverted lets the first point set both corners, with no special case for it.
    box = Box3(vec3{FLT_MAX, FLT_MAX, FLT_MAX}, vec3{-FLT_MAX, -FLT_MAX, -FLT_MAX});
    uint32_t count = 0;
    for (const Subset* subset : subsets)
        count += subset->vertices.Count();
    Array<vec3> points(kMEMTAG_Container);
    points.Reserve(count);
    for (const Subset* subset : subsets)
        for (const Vertex& vertex : subset->vertices) {
            const vec3 p{vertex.position[0], vertex.position[1], vertex.position[2]};
            box.ExpandToPoint(p);
            points.PushBack(p);
        }
    // The sphere comes from the points alone: the exact enclosing one.
    sphere = gfx::ComputeBoundingSphere(points.Data(), points.Count(), sizeof(vec3));
}

}  // namespace Yx
