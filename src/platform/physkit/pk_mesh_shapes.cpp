/*
 * Builds triangle meshes on Bullet's btBvhTriangleMeshShape, either from several sub-parts with
 * materials or from one triangle list with optional welding. The creating functions copy their
 * input into the shape's own arrays and only then build the native shape, which keeps pointers
 * into those arrays, so the arrays must not grow or move afterwards. Bullet reports a ray hit as a
 * part and a triangle number, and MeshRay turns the pair into a key through KeyOf. In the extended
 * mesh a key packs both numbers, and NextKey walks the keys in order.
 */
#include "platform/physkit/pk_mesh_shapes.h"

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>

#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_native.h"

namespace Yx {

struct PkTriangleMeshShape::Native {
    // The body runs before the members are destroyed, so the shape goes while parts, which it
    // reads through, still exists. It also goes before the welding map made for it.
    ~Native() {
        PkNativeDelete(shape);
        PkNativeDelete(welding);
    }
    btTriangleIndexVertexArray parts;  // points into the kit shape's arrays
    btBvhTriangleMeshShape* shape = nullptr;
    btTriangleInfoMap* welding = nullptr;
};

namespace {

// Names each triangle hit by the mesh's key.
class MeshRay : public PkTriangleRayCallback {
public:
    MeshRay(const PkShapeRayCast& cast, const PkContactBody& body, const PkTriangleMeshShape& mesh)
        : PkTriangleRayCallback(ToNative(cast.from), ToNative(cast.to), cast, body, mesh), m_mesh(mesh) {}

    // part counts the sub-parts in the order BuildNative added them, so it matches the kit's own
    // index.
    btScalar reportHit(const btVector3& normal, btScalar fraction, int part, int triangle) override {
        return ReportTriangle(m_mesh.KeyOf(part, triangle), normal, fraction);
    }

private:
    const PkTriangleMeshShape& m_mesh;
};

bool CheckPart(const char* mesh, const vec3* vertices, int vertexCount, const uint32_t* indices, int triangleCount) {
    // Comes first because the loops below need non-null arrays, and because a negative vertexCount
    // would turn into a huge limit in the unsigned comparison.
    if (!vertices || vertexCount < 1 || !indices || triangleCount < 1 ||
        triangleCount > PkExtendedMeshShape::kMaxTriangles) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidShape, "shape refused: %s part of %d vertices, %d triangles",
                  mesh, vertexCount, triangleCount);
        return false;
    }
    for (int i = 0; i < vertexCount; ++i) {
        if (!PkCheckPoint("mesh vertex", vertices[i]))
            return false;
    }
    for (int i = 0; i < triangleCount * 3; ++i) {
        // With 4 vertices, index 3 passes and index 4 is refused.
        if (indices[i] >= static_cast<uint32_t>(vertexCount)) {
            PK_REPORT(PkReportKind::Error, kPkReportInvalidShape, "shape refused: %s index %u past %d vertices", mesh,
                      indices[i], vertexCount);
            return false;
        }
    }
    return true;
}

// Describes the arrays without copying them, so both must outlive the Bullet shape. Strides are in
// bytes: 12 from one triangle's indices to the next.
btIndexedMesh NativePart(const vec3* vertices, int vertexCount, const uint32_t* indices, int triangleCount) {
    btIndexedMesh part;
    part.m_numTriangles = triangleCount;
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(indices);
    part.m_triangleIndexStride = 3 * static_cast<int>(sizeof(uint32_t));
    part.m_numVertices = vertexCount;
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(vertices);
    part.m_vertexStride = static_cast<int>(sizeof(vec3));
    part.m_indexType = PHY_INTEGER;
    part.m_vertexType = PHY_FLOAT;
    return part;
}

// The fewest bits that tell that many values apart: 1 gives 0, 3 and 4 give 2, 5 gives 3.
int BitsFor(int values) {
    int bits = 0;
    while ((1 << bits) < values)
        ++bits;
    return bits;
}

}  // namespace

PkTriangleMeshShape::~PkTriangleMeshShape() { PkNativeDelete(m_native); }

// On failure a partly built Native may stay in m_native until the destructor runs, which is why
// GetNativeShape tests both pointers.
bool PkTriangleMeshShape::BuildNative(const PkMeshSubPart* parts, int count) {
    m_native = PkNativeNew<Native>();
    if (!m_native)
        return false;
    for (int i = 0; i < count; ++i) {
        const PkMeshSubPart& part = parts[i];
        m_native->parts.addIndexedMesh(NativePart(part.vertices, part.vertexCount, part.indices, part.triangleCount),
                                       PHY_INTEGER);
    }
    // The tree is built from the vertices as they stand, so their positions must be final by now.
    m_native->shape = PkNativeNew<btBvhTriangleMeshShape>(&m_native->parts, true);
    return m_native->shape != nullptr;
}

Box3 PkTriangleMeshShape::GetBox(const Transform& t, float tolerance) const {
    // BuildNative does not give Bullet the convex radius, so it is added to the tolerance here.
    return PkNativeBox(*m_native->shape, btTransform::getIdentity(), t, m_convexRadius + tolerance);
}

bool PkTriangleMeshShape::GetNativeShape(PkNativeShapeRef* out) const {
    if (!m_native || !m_native->shape)
        return false;
    out->shape = m_native->shape;
    out->frame = btTransform::getIdentity();
    return true;
}

void PkTriangleMeshShape::CastRayImpl(const PkShapeRayCast& cast, const PkContactBody& body) const {
    MeshRay ray(cast, body, *this);
    m_native->shape->performRaycast(&ray, ToNative(cast.from), ToNative(cast.to));
}

PkExtendedMeshShape* PkExtendedMeshShape::Create(const PkMeshSubPart* parts, int partCount, float convexRadius) {
    if (!parts || partCount < 1 || partCount > kMaxSubParts) {
        PK_REPORT(PkReportKind::Error, kPkReportInvalidShape, "shape refused: extended mesh with %d sub-parts",
                  partCount);
        return nullptr;
    }
    if (!PkCheckSize("mesh convex radius", convexRadius))
        return nullptr;
    // Every sub-part is checked before the shape is allocated, so a refusal leaves nothing to
    // undo.
    for (int i = 0; i < partCount; ++i) {
        const PkMeshSubPart& part = parts[i];
        if (!CheckPart("extended mesh", part.vertices, part.vertexCount, part.indices, part.triangleCount))
            return nullptr;
        if (part.materialCount < 0 || (part.materialCount && !part.materials)) {
            PK_REPORT(PkReportKind::Error, kPkReportInvalidShape, "shape refused: extended mesh sub-part %d", i);
            return nullptr;
        }
    }
    auto* shape = new PkExtendedMeshShape();
    if (!shape)
        return nullptr;
    shape->m_convexRadius = convexRadius;
    bool ok = shape->m_parts.Reserve(partCount);
    for (int i = 0; ok && i < partCount; ++i) {
        const PkMeshSubPart& part = parts[i];
        // Taken before the pushes, so the sizes are the places where this sub-part's data will
        // start. After a first sub-part of 4 vertices and 2 triangles, the second starts at vertex
        // 4 and index 6.
        const Range range = {shape->m_vertices.Size(), part.vertexCount,          shape->m_indices.Size(),
                             part.triangleCount,       shape->m_materials.Size(), part.materialCount};
        ok = shape->m_parts.Push(range);
        for (int v = 0; ok && v < part.vertexCount; ++v)
            ok = shape->m_vertices.Push(part.vertices[v]);
        // Indices stay relative to their own sub-part: SubPart passes on the address of its first
        // vertex, so index 0 of a sub-part starting at vertex 4 means m_vertices[4].
        for (int x = 0; ok && x < part.triangleCount * 3; ++x)
            ok = shape->m_indices.Push(part.indices[x]);
        for (int m = 0; ok && m < part.materialCount; ++m)
            ok = shape->m_materials.Push(part.materials[m]);
    }
    if (!ok || !shape->Build())
        PkRelease(shape);
    return shape;
}

PkExtendedMeshShape* PkExtendedMeshShape::CreateCopy(const PkExtendedMeshShape& source, float scale,
                                                     const Transform* place) {
    if (!PkCheckSize("mesh copy scale", scale))
        return nullptr;
    auto* shape = new PkExtendedMeshShape();
    if (!shape)
        return nullptr;
    shape->m_convexRadius = source.m_convexRadius;
    shape->SetUserData(source.UserData());
    // The ranges hold offsets, not pointers, so they fit the copied arrays unchanged.
    if (!shape->m_vertices.Assign(source.m_vertices.Data(), source.m_vertices.Size()) ||
        !shape->m_indices.Assign(source.m_indices.Data(), source.m_indices.Size()) ||
        !shape->m_materials.Assign(source.m_materials.Data(), source.m_materials.Size()) ||
        !shape->m_parts.Assign(source.m_parts.Data(), source.m_parts.Size())) {
        PkRelease(shape);
        return nullptr;
    }
    const Transform identity;
    const Transform& t = place ? *place : identity;
    // Scales, rotates, then moves: with scale 2, no rotation and position (1, 0, 0), the vertex
    // (3, 0, 0) becomes (7, 0, 0). This has to precede Build, which makes the tree from these
    // positions.
    for (vec3& v : shape->m_vertices)
        v = t.position + quat::Rotate(v * scale, t.rotation);
    if (!shape->Build())
        PkRelease(shape);
    return shape;
}

bool PkExtendedMeshShape::Build() {
    m_triangleCount = 0;
    for (const Range& range : m_parts)
        m_triangleCount += range.triangleCount;
    // One bit for the top flag, the rest for the sub-part index.
    m_subPartIndexBits = 1 + BitsFor(m_parts.Size());
    // This list may go when Build returns: BuildNative keeps the array addresses in its entries,
    // not the entries themselves.
    PkArray<PkMeshSubPart> parts;
    if (!parts.Resize(m_parts.Size()))
        return false;
    for (int i = 0; i < m_parts.Size(); ++i)
        parts[i] = SubPart(i);
    return BuildNative(parts.Data(), parts.Size());
}

PkMeshSubPart PkExtendedMeshShape::SubPart(int i) const {
    const Range& range = m_parts[i];
    PkMeshSubPart part;
    part.vertices = &m_vertices[range.firstVertex];
    part.vertexCount = range.vertexCount;
    part.indices = &m_indices[range.firstIndex];
    part.triangleCount = range.triangleCount;
    // A sub-part without materials can have firstMaterial equal to the array's size, so that
    // element must not be addressed.
    part.materials = range.materialCount ? &m_materials[range.firstMaterial] : nullptr;
    part.materialCount = range.materialCount;
    return part;
}

// Drops the top flag, then shifts out the triangle: with 3 bits, 0x40000005 gives 2.
int PkExtendedMeshShape::SubPartOfKey(PkShapeKey key, int bits) {
    return static_cast<int>((key & 0x7FFFFFFFu) >> (32 - bits));
}

// With 3 bits, 0x40000005 gives 5. Build makes bits at least 1, which keeps the shift below 32.
int PkExtendedMeshShape::TriangleOfKey(PkShapeKey key, int bits) {
    return static_cast<int>(key & ((PkShapeKey(1) << (32 - bits)) - 1));
}

// triangle must be below 2 to the power (32 - m_subPartIndexBits), or it would run into the
// sub-part's bits. Three sub-parts need 1 + 2 = 3 bits, so part 2 with triangle 5 becomes
// 0x40000005.
PkShapeKey PkExtendedMeshShape::KeyOf(int part, int triangle) const {
    return (static_cast<PkShapeKey>(part) << (32 - m_subPartIndexBits)) | static_cast<PkShapeKey>(triangle);
}

PkShapeKey PkExtendedMeshShape::NextKey(PkShapeKey key) const {
    const int part = SubPartOfKey(key, m_subPartIndexBits);
    const int triangle = TriangleOfKey(key, m_subPartIndexBits);
    if (part >= m_parts.Size())
        return kPkKeyEnd;
    if (triangle + 1 < m_parts[part].triangleCount)
        return KeyOf(part, triangle + 1);
    // Triangle 0 of the next sub-part needs no test, since CheckPart refuses empty ones. Sub-parts
    // of 2 and 3 triangles give (0, 0), (0, 1), (1, 0), (1, 1), (1, 2), then the end.
    return part + 1 < m_parts.Size() ? KeyOf(part + 1, 0) : kPkKeyEnd;
}

PkTriangleCollectionShape* PkTriangleCollectionShape::Create(const vec3* vertices, int vertexCount,
                                                             const uint32_t* indices, int triangleCount,
                                                             PkWeldingType weldingType, float convexRadius) {
    if (!CheckPart("triangle collection", vertices, vertexCount, indices, triangleCount) ||
        !PkCheckSize("mesh convex radius", convexRadius))
        return nullptr;
    auto* shape = new PkTriangleCollectionShape();
    if (!shape)
        return nullptr;
    shape->m_convexRadius = convexRadius;
    shape->m_weldingType = weldingType;
    if (!shape->m_vertices.Assign(vertices, vertexCount) || !shape->m_indices.Assign(indices, triangleCount * 3)) {
        PkRelease(shape);
        return nullptr;
    }
    // Points at the copies, so the caller's arrays may go once Create returns.
    const PkMeshSubPart part = {
        shape->m_vertices.Data(), vertexCount, shape->m_indices.Data(), triangleCount, nullptr, 0};
    if (!shape->BuildNative(&part, 1)) {
        PkRelease(shape);
        return nullptr;
    }
    // Follows BuildNative because the edge information is worked out from the finished Bullet
    // shape.
    if (weldingType != PkWeldingType::None) {
        shape->m_native->welding = PkNativeNew<btTriangleInfoMap>();
        if (shape->m_native->welding)
            btGenerateInternalEdgeInfo(shape->m_native->shape, shape->m_native->welding);
    }
    return shape;
}

// Goes by the map and not by m_weldingType, so it is false when the map could not be allocated.
bool PkTriangleCollectionShape::HasWelding() const { return m_native->welding != nullptr; }

PkShapeKey PkTriangleCollectionShape::NextKey(PkShapeKey key) const {
    // With a ChildCount of 3, key 1 gives 2 and key 2 gives kPkKeyEnd.
    return key + 1 < static_cast<PkShapeKey>(ChildCount()) ? key + 1 : kPkKeyEnd;
}

}  // namespace Yx
