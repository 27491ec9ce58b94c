// Writing a resource: the shapes, bodies, constraints, ragdoll, mappers and
// animation into their sections, then the header and section table.
#include <cstring>

#include "platform/physkit/pk_collection_shapes.h"
#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_mesh_shapes.h"
#include "platform/physkit/pk_ragdoll.h"
#include "platform/physkit/pk_resource_format_internal.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_sampled_animation.h"
#include "platform/physkit/pk_wrapper_shapes.h"

namespace Yx {

namespace {

// ---------------------------------------------------------------------------
// Writing

class Out {
public:
    // Holds a reference, not a copy, so several Out objects can append to the same array in turn,
    // and the array must outlive them. Writer keeps its sections in a fixed member array, so an
    // Out on one section stays usable while other sections grow.
    explicit Out(Array<uint8_t>& bytes) : m_bytes(bytes) {}
    void U8(uint8_t v) { m_bytes.PushBack(v); }
    // Low byte first whatever the byte order of the host: 0x1234 is stored as 34 12. The wider
    // integer writers follow the same rule, so U64 puts its low word first.
    void U16(uint16_t v) {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            U8(uint8_t(v >> (8 * i)));
    }
    void U64(uint64_t v) {
        U32(uint32_t(v));
        U32(uint32_t(v >> 32));
    }
    // memcpy takes the bit pattern as it stands, because reading a float through an integer
    // pointer would break the language's aliasing rules. No rounding or conversion happens on the
    // way.
    void F32(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        U32(bits);
    }
    void Vec3(const vec3& v) {
        F32(v.x);
        F32(v.y);
        F32(v.z);
    }
    void Quat(const quat& q) {
        F32(q.x);
        F32(q.y);
        F32(q.z);
        F32(q.w);
    }
    // Takes 28 bytes: three floats of position, then the rotation as x, y, z, w.
    void Place(const Transform& t) {
        Vec3(t.position);
        Quat(t.rotation);
    }

private:
    Array<uint8_t>& m_bytes;
};

// Gathers a resource in memory as one byte array and one count per section kind. Records can then
// point into other sections before the final layout is known, so those references are record
// indices or offsets within a section, not positions in the finished resource. Finish works out
// the positions last.
class Writer {
public:
    // The class's own methods clear this and do not set it again, so one failure deep in a shape
    // tree stops the whole resource. Shape returns 0 on failure, which is also the index of the
    // first shape, so callers must test ok and not the returned index.
    bool ok = true;

    Out Section(PkSectionKind kind) { return Out(m_sections[Index(kind)]); }
    // Out appends bytes without touching the counts, so whoever writes a record must also count
    // it. The unit depends on the section: records, vectors, triangles or frames, while Name and
    // Bytes set it to the length in bytes.
    void Count(PkSectionKind kind, uint32_t n = 1) { m_counts[Index(kind)] += n; }
    uint32_t CountOf(PkSectionKind kind) const { return m_counts[Index(kind)]; }

    // Returns the offset of the text in the string section, with its terminating zero stored too:
    // with an empty pool "hip" goes to 0 and the next name to 4. Equal names are stored again each
    // time, and a null or empty name gives kNone without storing anything.
    uint32_t Name(const char* text) {
        if (!text || !*text)
            return kNone;
        Array<uint8_t>& pool = m_sections[Index(PkSectionKind::Strings)];
        const uint32_t at = pool.Count();
        pool.Append(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)) + 1);
        m_counts[Index(PkSectionKind::Strings)] = pool.Count();
        return at;
    }
    // Returns the offset within the section where the block starts. The caller has to record the
    // length itself, since no separator or size is stored with the bytes.
    uint32_t Bytes(PkSectionKind kind, const void* data, size_t n) {
        Array<uint8_t>& section = m_sections[Index(kind)];
        const uint32_t at = section.Count();
        section.Append(static_cast<const uint8_t*>(data), static_cast<uint32_t>(n));
        m_counts[Index(kind)] = section.Count();
        return at;
    }

    // Returns the index of the shape's record, writing it and its children first if this writer
    // has not met the shape yet.
    uint32_t Shape(const PkShape* shape);
    uint32_t Body(const PkRigidBody& body, uint32_t shape);
    void Finish(PkResourceKind root, Array<uint8_t>& out) const;

private:
    void Fail(const PkShape& shape) {
        PK_REPORT(PkReportKind::Error, kPkReportBadResource, "a %s shape cannot be written", shape.TypeName());
        ok = false;
    }
    Array<uint8_t> m_sections[kSectionKinds];
    uint32_t m_counts[kSectionKinds] = {};
    // Shapes already written, in record order: position i here is record i in the shape section.
    // Shape appends to both together, and references between records depend on the two staying in
    // step.
    Array<const PkShape*> m_shapes;
};

// Recursive. A shape's own record is started once all its children are complete, because records
// differ in length and a child written halfway through would split its parent's bytes. For a list
// of two new spheres the spheres become records 0 and 1 and the list record 2.
uint32_t Writer::Shape(const PkShape* shape) {
    // A missing child fails the whole resource, as there is no index that could stand for "no
    // shape".
    if (!shape) {
        ok = false;
        return 0;
    }
    // Sharing is by pointer: a shape used by several bodies or lists is written once and each user
    // stores the same index. Two separate shapes with equal contents still get a record each.
    for (uint32_t i = 0; i < m_shapes.Count(); ++i)
        if (m_shapes[i] == shape)
            return i;
    // Children first: a reference only ever points back.
    Array<uint32_t> children;
    const PkShapeType type = shape->Type();
    // A shape with a registered class name writes itself through WritePayload. Its children are
    // not walked here, so whatever it needs from them has to be in its payload.
    const char* className = shape->RegisteredClassName();
    if (!className) {
        switch (type) {
            case PkShapeType::List:
            case PkShapeType::ConvexList:
                for (int i = 0; i < shape->ChildCount(); ++i)
                    children.PushBack(Shape(shape->ChildByKey(static_cast<PkShapeKey>(i))));
                break;
            case PkShapeType::BvTree:
                children.PushBack(Shape(static_cast<const PkBvTreeShape*>(shape)->Collection()));
                break;
            case PkShapeType::ConvexTranslate:
            case PkShapeType::ConvexTransform:
            case PkShapeType::Transform:
                children.PushBack(Shape(shape->ChildByKey(0)));
                break;
            default:
                break;
        }
    }
    // Stops before any byte of this record is written, so the code below can rely on children
    // holding valid indices.
    if (!ok)
        return 0;

    // Common start of every shape record: the type word, a zero word and 64 bits of user data.
    // What follows depends on the type, so the records have no fixed size and a reader must decode
    // them in order.
    Out out = Section(PkSectionKind::Shapes);
    out.U32(className ? kRegisteredClass : static_cast<uint32_t>(type));
    out.U32(0);
    out.U64(static_cast<uint64_t>(shape->UserData()));
    if (className) {
        PkArray<uint8_t> payload;
        // By now the common fields are already in the section. They can stay there uncounted,
        // because Fail clears ok and the resource is then dropped before Finish.
        if (!shape->WritePayload(payload)) {
            Fail(*shape);
            return 0;
        }
        out.U32(Name(className));
        out.U32(Bytes(PkSectionKind::Payloads, payload.Data(), static_cast<size_t>(payload.Size())));
        out.U32(static_cast<uint32_t>(payload.Size()));
    } else {
        switch (type) {
            case PkShapeType::Sphere:
                out.F32(static_cast<const PkSphereShape*>(shape)->Radius());
                break;
            case PkShapeType::Box: {
                auto* box = static_cast<const PkBoxShape*>(shape);
                out.Vec3(box->HalfExtents());
                out.F32(box->ConvexRadius());
                break;
            }
            case PkShapeType::Capsule: {
                auto* capsule = static_cast<const PkCapsuleShape*>(shape);
                out.Vec3(capsule->PointA());
                out.Vec3(capsule->PointB());
                out.F32(capsule->Radius());
                break;
            }
            case PkShapeType::Cylinder: {
                auto* cylinder = static_cast<const PkCylinderShape*>(shape);
                out.Vec3(cylinder->PointA());
                out.Vec3(cylinder->PointB());
                out.F32(cylinder->CylinderRadius());
                out.F32(cylinder->ConvexRadius());
                break;
            }
            case PkShapeType::Triangle: {
                auto* triangle = static_cast<const PkTriangleShape*>(shape);
                for (int i = 0; i < 3; ++i)
                    out.Vec3(triangle->Vertex(i));
                out.U32(triangle->WeldingInfo());
                out.U32(static_cast<uint32_t>(triangle->WeldingType()));
                out.Vec3(triangle->Extrusion());
                out.F32(triangle->ConvexRadius());
                break;
            }
            case PkShapeType::ConvexVertices: {
                auto* hull = static_cast<const PkConvexVerticesShape*>(shape);
                // Read before the count moves on, so it is the index of this hull's first vector.
                // Planes follow the vertices directly and start at first plus the vertex count: 8
                // vertices and 6 planes from 0 put the planes at 8, and the next hull starts at
                // 14.
                const uint32_t first = CountOf(PkSectionKind::Vectors);
                Out vectors = Section(PkSectionKind::Vectors);
                for (int i = 0; i < hull->VertexCount(); ++i)
                    vectors.Vec3(hull->Vertices()[i].xyz()), vectors.F32(hull->Vertices()[i].w);
                for (int i = 0; i < hull->PlaneCount(); ++i)
                    vectors.Vec3(hull->Planes()[i].xyz()), vectors.F32(hull->Planes()[i].w);
                // Counted in vectors of four floats, not bytes, to match the unit of first.
                Count(PkSectionKind::Vectors, uint32_t(hull->VertexCount() + hull->PlaneCount()));
                out.U32(first);
                out.U32(uint32_t(hull->VertexCount()));
                out.U32(uint32_t(hull->PlaneCount()));
                out.F32(hull->ConvexRadius());
                break;
            }
            case PkShapeType::List:
            case PkShapeType::ConvexList:
                // A child that appears twice in the list was written once, so its index is simply
                // repeated here.
                out.U32(children.Count());
                for (uint32_t child : children)
                    out.U32(child);
                break;
            case PkShapeType::BvTree:
                // children has exactly one entry for this type and the wrapper types below, pushed
                // by the first switch. A new type that reads children[0] must be added to that
                // switch as well.
                out.U32(children[0]);
                break;
            case PkShapeType::ConvexTranslate:
                out.U32(children[0]);
                out.Vec3(static_cast<const PkConvexTranslateShape*>(shape)->Translation());
                break;
            case PkShapeType::ConvexTransform:
                out.U32(children[0]);
                out.Place(static_cast<const PkConvexTransformShape*>(shape)->GetTransform());
                break;
            case PkShapeType::Transform:
                out.U32(children[0]);
                out.Place(static_cast<const PkTransformShape*>(shape)->GetTransform());
                break;
            case PkShapeType::ExtendedMesh: {
                auto* mesh = static_cast<const PkExtendedMeshShape*>(shape);
                // The start index is taken before the loop adds its parts. Nothing else writes
                // sub-parts during the loop, so the parts of one mesh stay consecutive and a start
                // and a count are enough to find them.
                out.U32(CountOf(PkSectionKind::MeshSubParts));
                out.U32(uint32_t(mesh->SubPartCount()));
                out.F32(mesh->ConvexRadius());
                for (int p = 0; p < mesh->SubPartCount(); ++p) {
                    const PkMeshSubPart part = mesh->SubPart(p);
                    Out parts = Section(PkSectionKind::MeshSubParts);
                    // Each start is the running count of its section, so it has to be written
                    // before that section's count is raised below. If the first part has 4
                    // vertices and 2 triangles, the second part starts at vertex 4 and triangle 2.
                    parts.U32(CountOf(PkSectionKind::MeshVertices));
                    parts.U32(uint32_t(part.vertexCount));
                    parts.U32(CountOf(PkSectionKind::MeshTriangles));
                    parts.U32(uint32_t(part.triangleCount));
                    parts.U32(CountOf(PkSectionKind::MeshMaterials));
                    parts.U32(uint32_t(part.materialCount));
                    Count(PkSectionKind::MeshSubParts);
                    Out vertices = Section(PkSectionKind::MeshVertices);
                    for (int v = 0; v < part.vertexCount; ++v)
                        vertices.Vec3(part.vertices[v]);
                    Count(PkSectionKind::MeshVertices, uint32_t(part.vertexCount));
                    Out triangles = Section(PkSectionKind::MeshTriangles);
                    // Three indices per triangle, while the count below is in triangles. Indices
                    // are copied as they are, without adding the part's vertex start.
                    for (int x = 0; x < part.triangleCount * 3; ++x)
                        triangles.U32(part.indices[x]);
                    Count(PkSectionKind::MeshTriangles, uint32_t(part.triangleCount));
                    Out materials = Section(PkSectionKind::MeshMaterials);
                    // Materials take two bytes each, so this section's length need not be a
                    // multiple of four. Finish pads before the next section.
                    for (int m = 0; m < part.materialCount; ++m)
                        materials.U16(part.materials[m]);
                    Count(PkSectionKind::MeshMaterials, uint32_t(part.materialCount));
                }
                break;
            }
            case PkShapeType::TriangleCollection: {
                auto* mesh = static_cast<const PkTriangleCollectionShape*>(shape);
                // Shares the vertex and triangle sections with extended meshes, so the starts are
                // running totals across all meshes in the resource. ChildCount serves as the
                // triangle count here.
                out.U32(CountOf(PkSectionKind::MeshVertices));
                out.U32(uint32_t(mesh->VertexCount()));
                out.U32(CountOf(PkSectionKind::MeshTriangles));
                out.U32(uint32_t(mesh->ChildCount()));
                out.U32(static_cast<uint32_t>(mesh->WeldingType()));
                out.F32(mesh->ConvexRadius());
                Out vertices = Section(PkSectionKind::MeshVertices);
                for (int v = 0; v < mesh->VertexCount(); ++v)
                    vertices.Vec3(mesh->Vertices()[v]);
                Count(PkSectionKind::MeshVertices, uint32_t(mesh->VertexCount()));
                Out triangles = Section(PkSectionKind::MeshTriangles);
                for (int x = 0; x < mesh->ChildCount() * 3; ++x)
                    triangles.U32(mesh->Indices()[x]);
                Count(PkSectionKind::MeshTriangles, uint32_t(mesh->ChildCount()));
                break;
            }
            // Any type without a case above ends here, so a new shape type needs its own layout
            // before it can be saved. The type's children, if it has any, are not visited either.
            default:
                Fail(*shape);
                return 0;
        }
    }
    // Done last, after every failure exit, so the count and m_shapes grow together and the
    // position PushBack returns is the record's index.
    Count(PkSectionKind::Shapes);
    return static_cast<uint32_t>(m_shapes.PushBack(shape));
}

// Writes 92 bytes plus 12 for each property, so a body with two properties takes 116 and records
// must be read in order. The shape has to be written already, since just its index is stored.
// Linear and angular velocity are not part of the record.
uint32_t Writer::Body(const PkRigidBody& body, uint32_t shape) {
    Out out = Section(PkSectionKind::Bodies);
    out.U32(shape);
    out.U32(static_cast<uint32_t>(body.MotionType()));
    out.F32(body.Mass());
    out.Vec3(body.LocalInertia());
    out.Vec3(body.CentreOfMassLocal());
    out.F32(body.Friction());
    out.F32(body.Restitution());
    out.F32(body.MaxLinearVelocity());
    out.U32(body.Collidable().QualityType());
    out.U32(body.Collidable().FilterInfo());
    out.Place(body.GetTransform());
    out.U32(Name(body.Name()));
    out.U32(static_cast<uint32_t>(body.PropertyCount()));
    for (int i = 0; i < body.PropertyCount(); ++i) {
        out.U32(body.PropertyKey(i));
        out.U64(body.PropertyValue(i));
    }
    // The count before this record is added, which makes the result an index and not a byte
    // offset.
    const uint32_t index = CountOf(PkSectionKind::Bodies);
    Count(PkSectionKind::Bodies);
    return index;
}

// Lays out a header, a table with one entry per present section, then the sections, each starting
// on a 16-byte boundary. It appends to whatever out already holds, and offsets count from the
// start of this resource.
void Writer::Finish(PkResourceKind root, Array<uint8_t>& out) const {
    uint32_t present = 0;
    // A section is present if it has a count or bytes, since either can exist alone: an animation
    // with no frames still has its 16 leading bytes but a count of 0. All four loops use the same
    // test and must agree, or table and contents drift apart.
    for (uint32_t k = 0; k < kSectionKinds; ++k)
        present += m_counts[k] > 0 || m_sections[k].Count() > 0;
    const uint32_t base = out.Count();
    // Rounds up to a multiple of 16: 70 becomes 80, and 64 stays 64. The two size constants must
    // match the eight words of the header and the four words per entry written below.
    uint32_t at = (kHeaderBytes + kSectionEntryBytes * present + 15) & ~15u;
    Out o(out);
    // Repeats the padding of the later loops to learn the size before anything is written. With
    // contents starting at 64 and sections of 20 and 8 bytes, the first ends at 84, the second
    // starts at 96 and total is 104. The last section gets no padding after it.
    uint32_t total = at;
    for (uint32_t k = 0; k < kSectionKinds; ++k)
        if (m_counts[k] > 0 || m_sections[k].Count() > 0)
            total = ((total + 15) & ~15u) + m_sections[k].Count();
    o.U32(kPkResourceMagic);
    o.U32(kPkResourceVersion);
    o.U32(static_cast<uint32_t>(root));
    o.U32(total);
    o.U32(present);
    o.U32(0);
    o.U32(0);
    o.U32(0);
    for (uint32_t k = 0; k < kSectionKinds; ++k) {
        if (m_counts[k] == 0 && m_sections[k].Count() == 0)
            continue;
        // The stored kind number starts at 1, while the arrays are indexed from 0.
        o.U32(k + 1);
        o.U32(at);
        o.U32(m_sections[k].Count());
        o.U32(m_counts[k]);
        at = ((at + m_sections[k].Count()) + 15) & ~15u;
    }
    for (uint32_t k = 0; k < kSectionKinds; ++k) {
        if (m_counts[k] == 0 && m_sections[k].Count() == 0)
            continue;
        // Measured from base, not from the start of out, so the padding lands on the offsets
        // promised in the table even if out held other data before.
        while ((out.Count() - base) % 16 != 0)
            o.U8(0);
        out.Append(m_sections[k].Data(), m_sections[k].Count());
    }
}

}  // namespace

// Collects everything in a Writer and touches out in Finish alone, so a failed write leaves out as
// it was. Each case first checks that the contents its kind needs are there; a kind without a case
// is refused.
bool PkWriteResource(const PkResourceContents& c, Array<uint8_t>& out) {
    Writer w;
    switch (c.kind) {
        case PkResourceKind::CollisionShape:
            w.ok = c.shape != nullptr;
            if (w.ok)
                w.Shape(c.shape);
            break;
        case PkResourceKind::RigidBody:
            w.ok = c.body != nullptr && c.body->Collidable().Shape() != nullptr;
            if (w.ok) {
                const uint32_t shape = w.Shape(c.body->Collidable().Shape());
                if (w.ok)
                    w.Body(*c.body, shape);
            }
            break;
        // Bodies go first, in ragdoll order, so body record i is Body(i) and the constraints can
        // store BodyIndex as a reference. The loops test ok before they touch r, which is what
        // keeps a null ragdoll from being dereferenced.
        case PkResourceKind::Ragdoll: {
            const PkRagdollInstance* r = c.ragdoll;
            w.ok = r != nullptr && r->Skeleton() != nullptr;
            for (int i = 0; w.ok && i < r->BodyCount(); ++i) {
                const uint32_t shape = w.Shape(r->Body(i)->Collidable().Shape());
                if (w.ok)
                    w.Body(*r->Body(i), shape);
            }
            for (int i = 0; w.ok && i < r->ConstraintCount(); ++i) {
                const PkConstraintInstance* ci = r->Constraint(i);
                const PkConstraintData& d = ci->Data();
                Out o = w.Section(PkSectionKind::Constraints);
                o.U32(static_cast<uint32_t>(d.DataType()));
                o.U32(uint32_t(r->BodyIndex(ci->BodyA())));
                // A constraint may have no second body, and kNone marks that.
                o.U32(ci->BodyB() ? uint32_t(r->BodyIndex(ci->BodyB())) : kNone);
                o.U32(ci->Priority());
                o.Place(d.FrameA());
                o.Place(d.FrameB());
                // SettingCount is the same for every constraint type, so all constraint records
                // have one size: 72 bytes plus 4 per setting.
                for (int s = 0; s < PkConstraintData::SettingCount(); ++s)
                    o.F32(d.Setting(s));
                w.Count(PkSectionKind::Constraints);
            }
            // Null after any earlier failure, which skips the bone loop. The mapper loop tests ok
            // for itself.
            const PkRagdollSkeleton* skeleton = w.ok ? r->Skeleton() : nullptr;
            for (int i = 0; skeleton && i < skeleton->BoneCount(); ++i) {
                const uint32_t name = w.Name(skeleton->BoneName(i));
                Out o = w.Section(PkSectionKind::Bones);
                o.U32(name);
                o.U32(static_cast<uint32_t>(skeleton->Parent(i)));
                o.U32(0);
                o.Place(skeleton->ReferenceLocal(i));
                w.Count(PkSectionKind::Bones);
            }
            // Either mapper may be missing and leaves no gap, so a lone record can be either one.
            // The direction stored in it tells which.
            const PkSkeletonMapper* mappers[2] = {c.toRagdoll, c.fromRagdoll};
            for (const PkSkeletonMapper* m : mappers) {
                if (!m || !w.ok)
                    continue;
                Out o = w.Section(PkSectionKind::Mappers);
                o.U32(static_cast<uint32_t>(m->GetDirection()));
                o.U32(m->Mode());
                // Start of this mapper's pairs, read before its own pairs are counted. If the
                // first mapper has 15 pairs, the second starts at 15.
                o.U32(w.CountOf(PkSectionKind::MapperPairs));
                o.U32(uint32_t(m->PairCount()));
                o.U32(uint32_t(m->AnimationBoneCount()));
                o.U32(uint32_t(m->RagdollBoneCount()));
                w.Count(PkSectionKind::Mappers);
                Out p = w.Section(PkSectionKind::MapperPairs);
                for (int i = 0; i < m->PairCount(); ++i) {
                    p.U32(uint32_t(m->Pair(i).animationBone));
                    p.U32(uint32_t(m->Pair(i).ragdollBone));
                    p.Place(m->Pair(i).offset);
                }
                w.Count(PkSectionKind::MapperPairs, uint32_t(m->PairCount()));
            }
            break;
        }
        case PkResourceKind::CameraPath: {
            const PkSampledAnimation* a = c.animation;
            w.ok = a != nullptr;
            if (!w.ok)
                break;
            // Four words, then the frames. A frame takes 40 bytes plus 4 per float track, so with
            // two tracks frame i starts at 16 + 48 * i in the section.
            Out o = w.Section(PkSectionKind::Animation);
            o.U32(uint32_t(a->FrameCount()));
            o.F32(a->Duration());
            o.U32(uint32_t(a->FloatTrackCount()));
            o.U32(0);
            for (int i = 0; i < a->FrameCount(); ++i) {
                const PkAnimationFrame& f = a->Frame(i);
                o.Vec3(f.translation);
                o.Quat(f.rotation);
                o.Vec3(f.scale);
                for (int k = 0; k < a->FloatTrackCount(); ++k)
                    o.F32(f.floats[k]);
            }
            w.Count(PkSectionKind::Animation, uint32_t(a->FrameCount()));
            break;
        }
        default:
            w.ok = false;
            break;
    }
    if (!w.ok) {
        PK_REPORT(PkReportKind::Error, kPkReportBadResource, "a %s resource cannot be written",
                  PkResourceKindName(c.kind));
        return false;
    }
    w.Finish(c.kind, out);
    return true;
}

// Builds the whole resource in memory first, so contents that cannot be written put nothing in the
// stream. A short write is reported and returns false, but bytes the stream accepted before that
// stay there.
bool PkWriteResource(const PkResourceContents& contents, PkStreamWriter& out) {
    Array<uint8_t> bytes;
    if (!out.IsOk() || !PkWriteResource(contents, bytes))
        return false;
    if (out.Write(bytes.Data(), bytes.Count()) != int64_t(bytes.Count())) {
        PK_REPORT(PkReportKind::Error, kPkReportBadResource, "writing a %s resource of %u bytes failed",
                  PkResourceKindName(contents.kind), bytes.Count());
        return false;
    }
    out.Flush();
    return true;
}

}  // namespace Yx
