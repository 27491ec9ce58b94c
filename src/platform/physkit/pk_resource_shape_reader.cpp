// Reading a resource's shape records, each child before its container.
#include "platform/physkit/pk_collection_shapes.h"
#include "platform/physkit/pk_mesh_shapes.h"
#include "platform/physkit/pk_ragdoll.h"
#include "platform/physkit/pk_resource_reader.h"
#include "platform/physkit/pk_shape_registry.h"
#include "platform/physkit/pk_wrapper_shapes.h"

namespace Yx {

namespace pk_resource_internal {

// Turns the shape record at the cursor into a live shape: it reads the type word and user data,
// decodes and checks the fields of that type, and passes them to the matching Create. Vertices,
// indices and class payloads come from other sections through ranges named in the record, while
// children come from m_shapes, the shapes built so far. A finished shape is adopted by the loaded
// data and then pushed to m_shapes, so records must be read in order from index 0 for a reference
// to equal a position in that list. A refused record returns false with a report and is not
// pushed.
bool Reader::ReadShape(In& in, uint32_t index) {
    constexpr PkSectionKind kShapes = PkSectionKind::Shapes;
    const uint32_t type = in.U32();
    // The second word is read and dropped, so that the user data starts at byte 8 of the record.
    in.U32();
    const uint64_t userData = in.U64();
    // Resolves a reference to a shape already built. Record 5 may name 0 to 4; naming itself or a
    // later record is refused, which rules out cycles and keeps the lookup inside m_shapes.
    auto child = [&](uint32_t ref, bool convex, PkShape*& out) {
        if (ref >= index)
            return Fail(kShapes, "forward or out-of-range shape reference", ref);
        out = m_shapes[static_cast<int>(ref)];
        if (convex && !PkConvexShape::IsConvexType(out->Type()))
            return Fail(kShapes, "non-convex child", ref);
        return true;
    };
    // Accepts zero. Callers run Check on the cursor first, because a short or non-finite read
    // answers zero and would pass here.
    auto size = [&](float value) {
        if (!(value >= 0.0f))
            return Fail(kShapes, "negative size in shape", index);
        return true;
    };
    PkShape* shape = nullptr;
    switch (type) {
        case kRegisteredClass: {
            const uint32_t nameOffset = in.U32();
            const uint32_t payload = in.U32();
            const uint32_t bytes = in.U32();
            const char* name = nullptr;
            // Check comes before Name: a short read leaves nameOffset at 0, which could be a real
            // offset into the pool.
            if (!Check(in, kShapes, index) || !Name(nameOffset, name, kShapes))
                return false;
            // Name succeeds with a null name for kNone, but a registered class cannot be looked up
            // without one.
            if (!name)
                return Fail(kShapes, "class name of shape", index);
            const Section& p = m_sections[Index(PkSectionKind::Payloads)];
            // Added in 64 bits, since 0xFFFFFFF0 + 32 would wrap to 16 in 32 bits and pass. An
            // absent section has size 0, so then only an empty range at 0 gets through.
            if (uint64_t(payload) + bytes > p.size)
                return Fail(PkSectionKind::Payloads, "range starting at", payload);
            // Looked up before Create so that an unknown class gets its own report, distinct from
            // a null answer by Create, which the test after the switch reports.
            if (!PkShapeClassRegistry::Find(name))
                return Fail(kShapes, "unknown registered class of shape", index);
            // The class gets its payload as raw bytes and a length; this method does not interpret
            // them.
            shape = PkShapeClassRegistry::Create(name, m_bytes + p.offset + payload, bytes);
            break;
        }
        case uint32_t(PkShapeType::Sphere): {
            const float radius = in.F32();
            if (!Check(in, kShapes, index) || !size(radius))
                return false;
            shape = PkSphereShape::Create(radius);
            break;
        }
        case uint32_t(PkShapeType::Box): {
            const vec3 half = in.Vec3();
            const float radius = in.F32();
            if (!Check(in, kShapes, index) || !size(half.x) || !size(half.y) || !size(half.z) || !size(radius))
                return false;
            shape = PkBoxShape::Create(half, radius);
            break;
        }
        case uint32_t(PkShapeType::Capsule): {
            const vec3 a = in.Vec3();
            const vec3 b = in.Vec3();
            const float radius = in.F32();
            if (!Check(in, kShapes, index) || !size(radius))
                return false;
            shape = PkCapsuleShape::Create(a, b, radius);
            break;
        }
        case uint32_t(PkShapeType::Cylinder): {
            const vec3 a = in.Vec3();
            const vec3 b = in.Vec3();
            const float radius = in.F32();
            const float shell = in.F32();
            if (!Check(in, kShapes, index) || !size(radius) || !size(shell))
                return false;
            shape = PkCylinderShape::Create(a, b, radius, shell);
            break;
        }
        case uint32_t(PkShapeType::Triangle): {
            vec3 v[3];
            for (vec3& vertex : v)
                vertex = in.Vec3();
            const uint32_t welding = in.U32();
            const uint32_t weldingType = in.U32();
            const vec3 extrusion = in.Vec3();
            const float radius = in.F32();
            if (!Check(in, kShapes, index) || !size(radius))
                return false;
            // Tested before the narrowing to 16 bits below, where 0x10001 would turn into 1.
            if (welding > 0xFFFF)
                return Fail(kShapes, "welding info", welding);
            // The stored word is cast to the enum, so just these four values are let through.
            if (weldingType != 0 && weldingType != 4 && weldingType != 5 && weldingType != 6)
                return Fail(kShapes, "welding type", weldingType);
            shape = PkTriangleShape::Create(v[0], v[1], v[2], uint16_t(welding), PkWeldingType(weldingType), extrusion,
                                            radius);
            break;
        }
        case uint32_t(PkShapeType::ConvexVertices): {
            const uint32_t first = in.U32();
            const uint32_t vertices = in.U32();
            const uint32_t planes = in.U32();
            const float radius = in.F32();
            if (!Check(in, kShapes, index) || !size(radius))
                return false;
            // Vertices and planes lie in one run, vertices first: first 10 with 8 vertices and 6
            // planes uses vectors 10 to 17 and 18 to 23, and needs a count of at least 24. Once
            // this holds, the 32-bit sum vertices + planes used below cannot wrap.
            if (uint64_t(first) + vertices + planes > CountOf(PkSectionKind::Vectors))
                return Fail(PkSectionKind::Vectors, "range starting at", first);
            if (vertices == 0)
                return Fail(kShapes, "vertex count of shape", index);
            PkArray<vec4> values;
            if (!values.Resize(static_cast<int>(vertices + planes)))
                return Fail(kShapes, "vertex count of shape", index);
            // The cursor covers just this shape's run, 16 bytes a vector: in the example above it
            // starts 160 bytes into the section and spans 224.
            In at(m_bytes + m_sections[Index(PkSectionKind::Vectors)].offset + uint64_t(first) * 16,
                  (vertices + planes) * 16);
            for (vec4& value : values) {
                const vec3 xyz = at.Vec3();
                value = vec4(xyz.x, xyz.y, xyz.z, at.F32());
            }
            // One test after the loop is enough, because the cursor's failure flags stay set. The
            // report gives the start of the run, not the vector that failed.
            if (!Check(at, PkSectionKind::Vectors, first))
                return false;
            shape = PkConvexVerticesShape::Create(values.Data(), static_cast<int>(vertices),
                                                  planes ? values.Data() + vertices : nullptr, static_cast<int>(planes),
                                                  radius);
            break;
        }
        case uint32_t(PkShapeType::List):
        case uint32_t(PkShapeType::ConvexList): {
            const uint32_t count = in.U32();
            if (!Check(in, kShapes, index))
                return false;
            // Has compares the claimed count with the bytes left in the section before anything is
            // allocated, and also guarantees that the child reads below cannot run short.
            if (count == 0 || count > kMaxChildren || !in.Has(uint64_t(count) * 4))
                return Fail(kShapes, "child count", count);
            PkArray<PkShape*> children;
            if (!children.Resize(static_cast<int>(count)))
                return Fail(kShapes, "child count", count);
            // A convex list demands convex children; a plain list takes any earlier shape.
            for (PkShape*& c : children)
                if (!child(in.U32(), type == uint32_t(PkShapeType::ConvexList), c))
                    return false;
            // The cast gives both arms the common type PkShape*, which the conditional operator
            // needs.
            shape = type == uint32_t(PkShapeType::List)
                        ? static_cast<PkShape*>(PkListShape::Create(children.Data(), int(count)))
                        : PkConvexListShape::Create(children.Data(), int(count));
            break;
        }
        case uint32_t(PkShapeType::BvTree): {
            PkShape* collection = nullptr;
            const uint32_t ref = in.U32();
            // Any earlier shape passes as the collection here; a null answer from Create is
            // refused after the switch.
            if (!Check(in, kShapes, index) || !child(ref, false, collection))
                return false;
            shape = PkBvTreeShape::Create(collection);
            break;
        }
        case uint32_t(PkShapeType::ConvexTranslate): {
            PkShape* c = nullptr;
            const uint32_t ref = in.U32();
            const vec3 translation = in.Vec3();
            if (!Check(in, kShapes, index) || !child(ref, true, c))
                return false;
            shape = PkConvexTranslateShape::Create(c, translation);
            break;
        }
        case uint32_t(PkShapeType::ConvexTransform):
        case uint32_t(PkShapeType::Transform): {
            PkShape* c = nullptr;
            const uint32_t ref = in.U32();
            Transform place = in.Place();
            const bool convex = type == uint32_t(PkShapeType::ConvexTransform);
            if (!Check(in, kShapes, index) || !child(ref, convex, c))
                return false;
            // Runs after Check, so the rotation tested here holds finite numbers.
            if (!PkCheckTransform(place))
                return Fail(kShapes, "rotation of shape", index);
            shape = convex ? static_cast<PkShape*>(PkConvexTransformShape::Create(c, place))
                           : PkTransformShape::Create(c, place);
            break;
        }
        case uint32_t(PkShapeType::ExtendedMesh): {
            const uint32_t first = in.U32();
            const uint32_t count = in.U32();
            const float radius = in.F32();
            if (!Check(in, kShapes, index) || !size(radius))
                return false;
            if (count == 0 || count > uint32_t(PkExtendedMeshShape::kMaxSubParts))
                return Fail(PkSectionKind::MeshSubParts, "count", count);
            if (uint64_t(first) + count > CountOf(PkSectionKind::MeshSubParts))
                return Fail(PkSectionKind::MeshSubParts, "range starting at", first);
            struct Range {
                uint32_t first[3];  // vertices, triangles, materials
                uint32_t count[3];
            };
            PkArray<Range> ranges;
            PkArray<PkMeshSubPart> parts;
            if (!ranges.Resize(static_cast<int>(count)) || !parts.Resize(static_cast<int>(count)))
                return Fail(PkSectionKind::MeshSubParts, "count", count);
            const Section& sp = m_sections[Index(PkSectionKind::MeshSubParts)];
            In records(m_bytes + sp.offset + uint64_t(first) * kSubPartBytes, count * kSubPartBytes);
            // Sub-parts may name overlapping ranges, so the totals can exceed what the sections
            // hold; 64 bits keep the sums from wrapping.
            uint64_t vertexTotal = 0, triangleTotal = 0, materialTotal = 0;
            uint32_t largest = 0;
            // The first pass checks the ranges and adds up the sizes without touching mesh data,
            // so that the arrays can be allocated once at their final length.
            for (uint32_t p = 0; p < count; ++p) {
                Range& r = ranges[static_cast<int>(p)];
                for (int k = 0; k < 3; ++k) {
                    r.first[k] = records.U32();
                    r.count[k] = records.U32();
                }
                if (!CheckRange(PkSectionKind::MeshVertices, r.first[0], r.count[0], p) ||
                    !CheckRange(PkSectionKind::MeshTriangles, r.first[1], r.count[1], p) ||
                    !CheckRange(PkSectionKind::MeshMaterials, r.first[2], r.count[2], p))
                    return false;
                // Materials may be absent from a sub-part, vertices and triangles may not.
                if (r.count[0] == 0 || r.count[1] == 0)
                    return Fail(PkSectionKind::MeshSubParts, "empty sub-part", first + p);
                vertexTotal += r.count[0];
                triangleTotal += r.count[1];
                materialTotal += r.count[2];
                largest = r.count[1] > largest ? r.count[1] : largest;
            }
            // The caps apply to the sums: two sub-parts sharing the same 2,000,000 vertices total
            // 4,000,000 and are refused. They also keep the casts to int below in range.
            if (vertexTotal > kPkMaxResourceVertices)
                return Fail(PkSectionKind::MeshVertices, "count", static_cast<long long>(vertexTotal));
            if (triangleTotal > kPkMaxResourceTriangles || materialTotal > kPkMaxResourceTriangles)
                return Fail(PkSectionKind::MeshTriangles, "count", static_cast<long long>(triangleTotal));
            // A key holds the sub-part in its top bits and the triangle below
            // them: both must fit.
            int partBits = 1;
            // Finds the bits needed to number the sub-parts, at least one: 5 sub-parts take 3
            // bits, which leaves 28 of 31 for the triangle, so the largest sub-part must have
            // fewer than 2^28 triangles.
            while ((1u << partBits) < count)
                ++partBits;
            if (largest >= (1u << (31 - partBits)))
                return Fail(PkSectionKind::MeshSubParts, "sub-part index bits leave no room for triangles", largest);
            PkArray<vec3> vertices;
            PkArray<uint32_t> indices;
            PkArray<uint16_t> materials;
            // Sized in full before the second pass, because the parts keep pointers into these
            // arrays and a later resize could move the storage.
            if (!vertices.Resize(int(vertexTotal)) || !indices.Resize(int(triangleTotal * 3)) ||
                !materials.Resize(int(materialTotal)))
                return Fail(PkSectionKind::MeshVertices, "count", static_cast<long long>(vertexTotal));
            const Section& vs = m_sections[Index(PkSectionKind::MeshVertices)];
            const Section& ts = m_sections[Index(PkSectionKind::MeshTriangles)];
            const Section& ms = m_sections[Index(PkSectionKind::MeshMaterials)];
            // Running positions in the joined arrays. tAt counts indices, so it moves by three for
            // each triangle.
            int vAt = 0, tAt = 0, mAt = 0;
            for (uint32_t p = 0; p < count; ++p) {
                const Range& r = ranges[static_cast<int>(p)];
                PkMeshSubPart& part = parts[static_cast<int>(p)];
                part.vertexCount = static_cast<int>(r.count[0]);
                part.triangleCount = static_cast<int>(r.count[1]);
                part.materialCount = static_cast<int>(r.count[2]);
                // The pointers are taken before the copy loops advance the positions, so they mark
                // where this sub-part begins.
                part.vertices = vertices.Data() + vAt;
                part.indices = indices.Data() + tAt;
                part.materials = r.count[2] ? materials.Data() + mAt : nullptr;
                In vin(m_bytes + vs.offset + uint64_t(r.first[0]) * 12, r.count[0] * 12);
                for (uint32_t v = 0; v < r.count[0]; ++v)
                    vertices[vAt++] = vin.Vec3();
                if (!Check(vin, PkSectionKind::MeshVertices, r.first[0]))
                    return false;
                In tin(m_bytes + ts.offset + uint64_t(r.first[1]) * 12, r.count[1] * 12);
                for (uint32_t x = 0; x < r.count[1] * 3; ++x) {
                    const uint32_t vertex = tin.U32();
                    // Indices are relative to the sub-part's own vertices and are stored
                    // unshifted: with 4 vertices, 0 to 3 are valid wherever the sub-part lies in
                    // the joined array.
                    if (vertex >= r.count[0])
                        return Fail(PkSectionKind::MeshTriangles, "vertex index", vertex);
                    indices[tAt++] = vertex;
                }
                In min(m_bytes + ms.offset + uint64_t(r.first[2]) * 2, r.count[2] * 2);
                for (uint32_t m = 0; m < r.count[2]; ++m)
                    materials[mAt++] = min.U16();
            }
            // The parts point into the local arrays, which must stay alive and unresized up to
            // this call.
            shape = PkExtendedMeshShape::Create(parts.Data(), static_cast<int>(count), radius);
            break;
        }
        case uint32_t(PkShapeType::TriangleCollection): {
            const uint32_t v0 = in.U32();
            const uint32_t vCount = in.U32();
            const uint32_t t0 = in.U32();
            const uint32_t tCount = in.U32();
            const uint32_t weldingType = in.U32();
            const float radius = in.F32();
            if (!Check(in, kShapes, index) || !size(radius))
                return false;
            // With a single range the counts themselves can be capped, and tCount * 3 then stays
            // at or below 3,000,000, well inside an int.
            if (vCount == 0 || vCount > kPkMaxResourceVertices)
                return Fail(PkSectionKind::MeshVertices, "count", vCount);
            if (tCount == 0 || tCount > kPkMaxResourceTriangles)
                return Fail(PkSectionKind::MeshTriangles, "count", tCount);
            // An absent section has count 0, so the nonzero counts required above make it fail
            // here.
            if (!CheckRange(PkSectionKind::MeshVertices, v0, vCount, index) ||
                !CheckRange(PkSectionKind::MeshTriangles, t0, tCount, index))
                return false;
            if (weldingType != 0 && weldingType != 4 && weldingType != 5 && weldingType != 6)
                return Fail(kShapes, "welding type", weldingType);
            PkArray<vec3> vertices;
            PkArray<uint32_t> indices;
            if (!vertices.Resize(int(vCount)) || !indices.Resize(int(tCount * 3)))
                return Fail(PkSectionKind::MeshVertices, "count", vCount);
            const Section& vs = m_sections[Index(PkSectionKind::MeshVertices)];
            const Section& ts = m_sections[Index(PkSectionKind::MeshTriangles)];
            In vin(m_bytes + vs.offset + uint64_t(v0) * 12, vCount * 12);
            for (vec3& v : vertices)
                v = vin.Vec3();
            if (!Check(vin, PkSectionKind::MeshVertices, v0))
                return false;
            In tin(m_bytes + ts.offset + uint64_t(t0) * 12, tCount * 12);
            for (uint32_t& x : indices) {
                x = tin.U32();
                // Indices count from v0: with v0 100 and vCount 50, index 49 means vertex 149 of
                // the section, and 50 is refused.
                if (x >= vCount)
                    return Fail(PkSectionKind::MeshTriangles, "vertex index", x);
            }
            shape = PkTriangleCollectionShape::Create(vertices.Data(), int(vCount), indices.Data(), int(tCount),
                                                      PkWeldingType(weldingType), radius);
            break;
        }
        // A shape type without a case above is refused too, even if the enum names it.
        default:
            return Fail(kShapes, "shape type", type);
    }
    // Shared by the cases above: a Create that answers null refuses the record here, before the
    // pointer is used.
    if (!shape)
        return Fail(kShapes, "parameters of shape", index);
    shape->SetUserData(static_cast<uintptr_t>(userData));
    // Adoption comes before the push, so m_shapes holds plain pointers to shapes that the loaded
    // data has accepted.
    if (!Keep(shape))
        return Fail(kShapes, "shape", index);
    // One push for each record that succeeds keeps positions equal to record indices, which child
    // depends on.
    m_shapes.Push(shape);
    return true;
}

}  // namespace pk_resource_internal

}  // namespace Yx
