// MeshMunger: the intermediate mesh ("MeshMunger", "MsMng", "Munge-time mesh
// data"), the geometry as authored (triangles of full vertices, joints,
// blend shapes) from which drawable meshes are produced; and the three
// computations mesh sets take from it: the largest joint, the bounds and
// the texture-density (mip) constants.
//
// Nothing reads intermediate meshes from stored data: they are made in code
// (by the munging tools and by tests) and live as resources of their own
// type, which MeshMungerRsMgr manages.
//
// Ownership: a mesh owns its subsets, a subset its arrays and blend shapes;
// MeshMunger::Destroy frees them all. Threading: plain records, built once
// and then only read; the computations are plain functions.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "core/box3.h"
#include "core/name.h"
#include "core/shapes.h"
#include "resources/rs_ref.h"

namespace Yx {

class MeshMunger {
public:
    // A full vertex of the munger's layout (96 bytes). This program reads
    // the position and the two UV sets; the other words are the munger's.
    struct Vertex {
        float position[3] = {};
        float layoutA[6] = {};
        float uv0[2] = {};
        float uv1[2] = {};
        float layoutB[11] = {};
    };

    // One blend shape: its records, in the munger's layout.
    struct BlendShape {
        Array<uint8_t> records = Array<uint8_t>(kMEMTAG_Mesh);
    };

    class Subset {
    public:
        Subset() = default;
        // Frees the blend shapes.
        ~Subset();
        Subset(const Subset&) = delete;
        Subset& operator=(const Subset&) = delete;
        static void* operator new(size_t size) noexcept;
        static void operator delete(void* block);

        // The smallest UV area per unit of surface over the subset's
        // triangles, for UV set 0 and 1: 1 / the largest ratio of position
        // area to UV area among triangles whose UV area is above 1e-5; the
        // largest float when no triangle has one (or there are no indices).
        // Triangles naming a vertex past the list count for nothing.
        void ComputeMipConstants(float& uv0, float& uv1) const;

        Array<uint8_t> bytes = Array<uint8_t>(kMEMTAG_Mesh);
        Array<Vertex> vertices = Array<Vertex>(kMEMTAG_Mesh);
        // A triangle list: three indices per triangle.
        Array<uint32_t> indices = Array<uint32_t>(kMEMTAG_Mesh);
        // The joints the subset's vertices are skinned to.
        Array<uint8_t> joints = Array<uint8_t>(kMEMTAG_Mesh);
        Array<BlendShape*> blendShapes = Array<BlendShape*>(kMEMTAG_Mesh);
        Array<int16_t> shorts = Array<int16_t>(kMEMTAG_Mesh);
        Name name;
        // Non-zero for a foliage subset.
        uint8_t foliage = 0;
        uint8_t flag = 0;
    };

    MeshMunger() = default;
    // Destroys the subsets.
    ~MeshMunger();
    MeshMunger(const MeshMunger&) = delete;
    MeshMunger& operator=(const MeshMunger&) = delete;
    // Null when memory runs out.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    static Rs_Descriptor& StaticRsDescriptor();

    // The largest joint index over the subsets; -1 without subsets or
    // joints.
    int32_t GetMaxJoint() const;
    // box: the bounds of every vertex position (inverted, from the largest
    // float to its negation, without vertices); sphere: the bounding sphere
    // of the positions (centre 0, radius 0 without vertices).
    void ComputeBounds(Box3& box, Sphere& sphere) const;

    Array<Subset*> subsets = Array<Subset*>(kMEMTAG_Mesh);
    // The materials in slot order (uncounted handles of the material type).
    Array<RsRefBase> materials = Array<RsRefBase>(kMEMTAG_Mesh);
    Box3 bounds{vec3{-0.5f, -0.5f, -0.5f}, vec3{0.5f, 0.5f, 0.5f}};
};

static_assert(sizeof(MeshMunger::Vertex) == 96);

}  // namespace Yx
