// Triangle meshes: the extended mesh (sub-parts with material data) and the
// triangle collection (one simple mesh with welding). Both copy their data,
// are containers whose keys name triangles (ChildByKey answers null: the
// triangles are not shape objects) and cast rays through a tree of their
// own.
//
// Constructors check the data (at least one vertex and one triangle per
// part, finite vertices, every index below its vertex count) and answer
// null with a kPkReportInvalidShape report otherwise.
#pragma once

#include "core/vec3.h"
#include "platform/physkit/pk_array.h"
#include "platform/physkit/pk_convex_shapes.h"

namespace Yx {

// One sub-part's data as the caller gives it: vertexCount points,
// triangleCount index triples into them, and the sub-part's material data.
struct PkMeshSubPart {
    const vec3* vertices = nullptr;
    int vertexCount = 0;
    const uint32_t* indices = nullptr;  // 3 per triangle
    int triangleCount = 0;
    const uint16_t* materials = nullptr;  // may be null with materialCount 0
    int materialCount = 0;
};

// The part of the two meshes that the library underneath casts against.
class PkTriangleMeshShape : public PkShape {
public:
    Box3 GetBox(const Transform& t, float tolerance) const override;
    bool GetNativeShape(PkNativeShapeRef* out) const override;
    float ConvexRadius() const override { return m_convexRadius; }
    bool IsContainer() const override { return true; }
    int KeyDepth() const override { return 1; }
    void CastRayImpl(const PkShapeRayCast& cast, const PkContactBody& body) const override;
    // The key of triangle `triangle` of sub-part `part`.
    virtual PkShapeKey KeyOf(int part, int triangle) const = 0;

protected:
    struct Native;
    explicit PkTriangleMeshShape(PkShapeType type) : PkShape(type) {}
    ~PkTriangleMeshShape() override;
    // Builds the library's mesh and tree over parts (data the shape keeps).
    bool BuildNative(const PkMeshSubPart* parts, int count);

    Native* m_native = nullptr;
    float m_convexRadius = kPkDefaultConvexRadius;
};

// Keys: top bit clear, the sub-part index in the bits below it up to the
// top SubPartIndexBits() bits (so that part = (key & 0x7FFFFFFF) >> (32 -
// bits)), the triangle index beneath.
class PkExtendedMeshShape final : public PkTriangleMeshShape {
public:
    // At most kMaxSubParts parts of at most kMaxTriangles triangles each.
    static constexpr int kMaxSubParts = 1024;
    static constexpr int kMaxTriangles = 1 << 21;

    static PkExtendedMeshShape* Create(const PkMeshSubPart* parts, int partCount,
                                       float convexRadius = kPkDefaultConvexRadius);
    // A copy of source whose vertices are multiplied by scale, rotated and
    // moved by place (the identity when null).
    static PkExtendedMeshShape* CreateCopy(const PkExtendedMeshShape& source, float scale = 1.0f,
                                           const Transform* place = nullptr);

    int SubPartCount() const { return m_parts.Size(); }
    // Data of sub-part i, as copied.
    PkMeshSubPart SubPart(int i) const;
    int SubPartIndexBits() const { return m_subPartIndexBits; }
    static int SubPartOfKey(PkShapeKey key, int subPartIndexBits);
    static int TriangleOfKey(PkShapeKey key, int subPartIndexBits);

    int ChildCount() const override { return m_triangleCount; }
    PkShapeKey FirstKey() const override { return KeyOf(0, 0); }
    PkShapeKey NextKey(PkShapeKey key) const override;
    PkShapeKey KeyOf(int part, int triangle) const override;

private:
    struct Range {
        int firstVertex;
        int vertexCount;
        int firstIndex;
        int triangleCount;
        int firstMaterial;
        int materialCount;
    };
    PkExtendedMeshShape() : PkTriangleMeshShape(PkShapeType::ExtendedMesh) {}
    bool Build();

    PkArray<vec3> m_vertices;
    PkArray<uint32_t> m_indices;
    PkArray<uint16_t> m_materials;
    PkArray<Range> m_parts;
    int m_triangleCount = 0;
    int m_subPartIndexBits = 1;
};

// One simple mesh; the key is the triangle index. Unless the welding type is
// None, welding information for the triangles' shared edges is computed
// through the mesh's tree.
class PkTriangleCollectionShape final : public PkTriangleMeshShape {
public:
    static PkTriangleCollectionShape* Create(const vec3* vertices, int vertexCount, const uint32_t* indices,
                                             int triangleCount, PkWeldingType weldingType = PkWeldingType::None,
                                             float convexRadius = kPkDefaultConvexRadius);

    int VertexCount() const { return m_vertices.Size(); }
    const vec3* Vertices() const { return m_vertices.Data(); }
    const uint32_t* Indices() const { return m_indices.Data(); }
    PkWeldingType WeldingType() const { return m_weldingType; }
    // True once welding information was computed.
    bool HasWelding() const;

    int ChildCount() const override { return m_indices.Size() / 3; }
    PkShapeKey FirstKey() const override { return 0; }
    PkShapeKey NextKey(PkShapeKey key) const override;
    PkShapeKey KeyOf(int part, int triangle) const override { return static_cast<PkShapeKey>(triangle); }

private:
    PkTriangleCollectionShape() : PkTriangleMeshShape(PkShapeType::TriangleCollection) {}

    PkArray<vec3> m_vertices;
    PkArray<uint32_t> m_indices;
    PkWeldingType m_weldingType = PkWeldingType::None;
};

}  // namespace Yx
