#include "platform/physkit/pk_resource_format.h"

#include <cmath>
#include <cstring>

#include "platform/physkit/pk_collection_shapes.h"
#include "platform/physkit/pk_constraint.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_loaded_data.h"
#include "platform/physkit/pk_mesh_shapes.h"
#include "platform/physkit/pk_ragdoll.h"
#include "platform/physkit/pk_rigid_body.h"
#include "platform/physkit/pk_sampled_animation.h"
#include "platform/physkit/pk_shape_registry.h"
#include "platform/physkit/pk_wrapper_shapes.h"

namespace Yx {

namespace {

constexpr uint32_t kHeaderBytes = 32;
constexpr uint32_t kSectionEntryBytes = 16;
constexpr uint32_t kSectionKinds = 14;
constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kRegisteredClass = 0;  // shape record type of a registered class
constexpr uint32_t kMaxChildren = 4096;
constexpr uint32_t kMaxProperties = 256;
constexpr uint32_t kMaxConstraints = 65536;
constexpr uint32_t kMaxMappers = 2;
constexpr uint32_t kMaxMapperPairs = 65536;
constexpr uint32_t kMaxVectors = 1 << 20;
constexpr uint32_t kMaxPayloadBytes = 1u << 30;
constexpr uint32_t kMaxStringBytes = 1u << 24;

constexpr uint32_t kSubPartBytes = 24;
constexpr uint32_t kPairBytes = 8 + 28;
constexpr uint32_t kMapperBytes = 24;
constexpr uint32_t kBoneBytes = 12 + 28;
constexpr uint32_t kConstraintBytes = 16 + 28 + 28 + 4 * PkConstraintData::SettingCount();
constexpr uint32_t kAnimationHeaderBytes = 16;

uint32_t Index(PkSectionKind kind) { return static_cast<uint32_t>(kind) - 1; }

// ---------------------------------------------------------------------------
// Writing

class Out {
public:
    explicit Out(Array<uint8_t>& bytes) : m_bytes(bytes) {}
    void U8(uint8_t v) { m_bytes.PushBack(v); }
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
    void Place(const Transform& t) {
        Vec3(t.position);
        Quat(t.rotation);
    }

private:
    Array<uint8_t>& m_bytes;
};

class Writer {
public:
    bool ok = true;

    Out Section(PkSectionKind kind) { return Out(m_sections[Index(kind)]); }
    void Count(PkSectionKind kind, uint32_t n = 1) { m_counts[Index(kind)] += n; }
    uint32_t CountOf(PkSectionKind kind) const { return m_counts[Index(kind)]; }

    uint32_t Name(const char* text) {
        if (!text || !*text)
            return kNone;
        Array<uint8_t>& pool = m_sections[Index(PkSectionKind::Strings)];
        const uint32_t at = pool.Count();
        pool.Append(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)) + 1);
        m_counts[Index(PkSectionKind::Strings)] = pool.Count();
        return at;
    }
    uint32_t Bytes(PkSectionKind kind, const void* data, size_t n) {
        Array<uint8_t>& section = m_sections[Index(kind)];
        const uint32_t at = section.Count();
        section.Append(static_cast<const uint8_t*>(data), static_cast<uint32_t>(n));
        m_counts[Index(kind)] = section.Count();
        return at;
    }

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
    Array<const PkShape*> m_shapes;
};

uint32_t Writer::Shape(const PkShape* shape) {
    if (!shape) {
        ok = false;
        return 0;
    }
    for (uint32_t i = 0; i < m_shapes.Count(); ++i)
        if (m_shapes[i] == shape)
            return i;
    // Children first: a reference only ever points back.
    Array<uint32_t> children;
    const PkShapeType type = shape->Type();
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
    if (!ok)
        return 0;

    Out out = Section(PkSectionKind::Shapes);
    out.U32(className ? kRegisteredClass : static_cast<uint32_t>(type));
    out.U32(0);
    out.U64(static_cast<uint64_t>(shape->UserData()));
    if (className) {
        PkArray<uint8_t> payload;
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
                const uint32_t first = CountOf(PkSectionKind::Vectors);
                Out vectors = Section(PkSectionKind::Vectors);
                for (int i = 0; i < hull->VertexCount(); ++i)
                    vectors.Vec3(hull->Vertices()[i].xyz()), vectors.F32(hull->Vertices()[i].w);
                for (int i = 0; i < hull->PlaneCount(); ++i)
                    vectors.Vec3(hull->Planes()[i].xyz()), vectors.F32(hull->Planes()[i].w);
                Count(PkSectionKind::Vectors, uint32_t(hull->VertexCount() + hull->PlaneCount()));
                out.U32(first);
                out.U32(uint32_t(hull->VertexCount()));
                out.U32(uint32_t(hull->PlaneCount()));
                out.F32(hull->ConvexRadius());
                break;
            }
            case PkShapeType::List:
            case PkShapeType::ConvexList:
                out.U32(children.Count());
                for (uint32_t child : children)
                    out.U32(child);
                break;
            case PkShapeType::BvTree:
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
                out.U32(CountOf(PkSectionKind::MeshSubParts));
                out.U32(uint32_t(mesh->SubPartCount()));
                out.F32(mesh->ConvexRadius());
                for (int p = 0; p < mesh->SubPartCount(); ++p) {
                    const PkMeshSubPart part = mesh->SubPart(p);
                    Out parts = Section(PkSectionKind::MeshSubParts);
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
                    for (int x = 0; x < part.triangleCount * 3; ++x)
                        triangles.U32(part.indices[x]);
                    Count(PkSectionKind::MeshTriangles, uint32_t(part.triangleCount));
                    Out materials = Section(PkSectionKind::MeshMaterials);
                    for (int m = 0; m < part.materialCount; ++m)
                        materials.U16(part.materials[m]);
                    Count(PkSectionKind::MeshMaterials, uint32_t(part.materialCount));
                }
                break;
            }
            case PkShapeType::TriangleCollection: {
                auto* mesh = static_cast<const PkTriangleCollectionShape*>(shape);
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
            default:
                Fail(*shape);
                return 0;
        }
    }
    Count(PkSectionKind::Shapes);
    return static_cast<uint32_t>(m_shapes.PushBack(shape));
}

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
    const uint32_t index = CountOf(PkSectionKind::Bodies);
    Count(PkSectionKind::Bodies);
    return index;
}

void Writer::Finish(PkResourceKind root, Array<uint8_t>& out) const {
    uint32_t present = 0;
    for (uint32_t k = 0; k < kSectionKinds; ++k)
        present += m_counts[k] > 0 || m_sections[k].Count() > 0;
    const uint32_t base = out.Count();
    uint32_t at = (kHeaderBytes + kSectionEntryBytes * present + 15) & ~15u;
    Out o(out);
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
        o.U32(k + 1);
        o.U32(at);
        o.U32(m_sections[k].Count());
        o.U32(m_counts[k]);
        at = ((at + m_sections[k].Count()) + 15) & ~15u;
    }
    for (uint32_t k = 0; k < kSectionKinds; ++k) {
        if (m_counts[k] == 0 && m_sections[k].Count() == 0)
            continue;
        while ((out.Count() - base) % 16 != 0)
            o.U8(0);
        out.Append(m_sections[k].Data(), m_sections[k].Count());
    }
}

// ---------------------------------------------------------------------------
// Reading

// A bounded little-endian cursor over one section. A read past the end or a
// non-finite float marks it failed and answers zero.
class In {
public:
    In() = default;
    In(const uint8_t* data, uint32_t size) : m_data(data), m_size(size) {}
    bool Has(uint64_t n) const { return m_at + n <= m_size; }
    uint32_t At() const { return m_at; }
    bool Done() const { return m_at == m_size; }
    bool nonFinite = false;
    bool shortRead = false;

    uint8_t U8() { return Has(1) ? m_data[m_at++] : Short(); }
    uint16_t U16() {
        const uint32_t lo = U8();
        return uint16_t(lo | uint32_t(U8()) << 8);
    }
    uint32_t U32() {
        if (!Has(4))
            return Short();
        const uint8_t* p = m_data + m_at;
        m_at += 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    uint64_t U64() {
        const uint64_t lo = U32();
        return lo | uint64_t(U32()) << 32;
    }
    float F32() {
        const uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, 4);
        if (!std::isfinite(f)) {
            nonFinite = true;
            return 0.0f;
        }
        return f;
    }
    vec3 Vec3() {
        const float x = F32(), y = F32();
        return vec3(x, y, F32());
    }
    quat Quat() {
        const float x = F32(), y = F32(), z = F32();
        return quat(x, y, z, F32());
    }
    Transform Place() {
        const vec3 p = Vec3();
        return Transform{p, Quat()};
    }

private:
    uint8_t Short() {
        shortRead = true;
        m_at = m_size;
        return 0;
    }
    const uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_at = 0;
};

struct Section {
    bool present = false;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint32_t count = 0;
};

class Reader {
public:
    Reader(const uint8_t* bytes, size_t size, const char* file) : m_bytes(bytes), m_size(size), m_file(file) {}

    PkLoadedData* Read(PkResourceKind expected, PkResourceContents& out);

private:
    // One report per resource: the first failure names it.
    bool Fail(PkSectionKind section, const char* what, long long value) {
        return FailIn(PkSectionKindName(section), what, value);
    }
    bool FailIn(const char* section, const char* what, long long value) {
        if (!m_failed)
            PK_REPORT(PkReportKind::Error, kPkReportBadResource, "%s: section %s: %s %lld refused",
                      m_file ? m_file : "(unnamed)", section, what, value);
        m_failed = true;
        return false;
    }
    // Checks a cursor after reading a record: short reads and non-finite
    // values refuse the record.
    bool Check(In& in, PkSectionKind section, uint32_t record) {
        if (in.shortRead)
            return Fail(section, "truncated record", record);
        if (in.nonFinite)
            return Fail(section, "non-finite value in record", record);
        return true;
    }
    In Open(PkSectionKind kind) const {
        const Section& s = m_sections[Index(kind)];
        return s.present ? In(m_bytes + s.offset, s.size) : In();
    }
    uint32_t CountOf(PkSectionKind kind) const { return m_sections[Index(kind)].count; }
    // A fixed-size array section: its count within cap and its size exactly
    // count records.
    bool CheckArray(PkSectionKind kind, uint32_t recordBytes, uint32_t cap) {
        const Section& s = m_sections[Index(kind)];
        if (!s.present)
            return true;
        if (s.count > cap)
            return Fail(kind, "count", s.count);
        if (uint64_t(s.count) * recordBytes != s.size)
            return Fail(kind, "size", s.size);
        return true;
    }
    bool CheckRange(PkSectionKind kind, uint32_t first, uint32_t count, uint32_t record) {
        if (uint64_t(first) + count > CountOf(kind))
            return Fail(kind, "range starting at", first);
        (void)record;
        return true;
    }
    // A terminated name inside the pool, or null for kNone.
    bool Name(uint32_t offset, const char*& name, PkSectionKind from) {
        name = nullptr;
        if (offset == kNone)
            return true;
        const Section& pool = m_sections[Index(PkSectionKind::Strings)];
        if (!pool.present || offset >= pool.size)
            return Fail(from, "name offset", offset);
        const char* text = reinterpret_cast<const char*>(m_bytes + pool.offset);
        if (!std::memchr(text + offset, 0, pool.size - offset))
            return Fail(from, "unterminated name at", offset);
        name = text + offset;
        return true;
    }

    bool ReadHeader();
    bool ReadShapes();
    bool ReadShape(In& in, uint32_t index);
    bool ReadBodies();
    bool ReadConstraints();
    bool ReadRagdoll(PkResourceContents& out);
    bool ReadMappers(PkResourceContents& out, int ragdollBones);
    bool ReadAnimation(PkResourceContents& out);
    template <typename T>
    T* Keep(T* object) {
        if (object && !m_data->Adopt(object))
            return nullptr;
        return object;
    }

    const uint8_t* m_bytes;
    size_t m_size;
    const char* m_file;
    bool m_failed = false;
    PkResourceKind m_root = PkResourceKind::Any;
    Section m_sections[kSectionKinds];
    PkLoadedData* m_data = nullptr;
    PkArray<PkShape*> m_shapes;
    PkArray<PkRigidBody*> m_bodies;
    PkArray<PkConstraintInstance*> m_constraints;
};

bool Reader::ReadHeader() {
    if (m_size < kHeaderBytes)
        return FailIn("header", "file of bytes", static_cast<long long>(m_size));
    if (m_size >= (uint64_t(1) << 32))
        return FailIn("header", "file of bytes", static_cast<long long>(m_size));
    In in(m_bytes, kHeaderBytes);
    const uint32_t magic = in.U32();
    const uint32_t version = in.U32();
    const uint32_t root = in.U32();
    const uint32_t total = in.U32();
    const uint32_t sections = in.U32();
    if (magic != kPkResourceMagic)
        return FailIn("header", "magic", magic);
    if (version != kPkResourceVersion)
        return FailIn("header", "version", version);
    if (root < 1 || root > 4)
        return FailIn("header", "root kind", root);
    if (total != m_size)
        return FailIn("header", "total byte count", total);
    if (sections > kSectionKinds)
        return FailIn("header", "section count", sections);
    const uint64_t tableEnd = kHeaderBytes + uint64_t(kSectionEntryBytes) * sections;
    if (tableEnd > m_size)
        return FailIn("header", "section table ending at", static_cast<long long>(tableEnd));
    m_root = static_cast<PkResourceKind>(root);
    In table(m_bytes + kHeaderBytes, static_cast<uint32_t>(tableEnd - kHeaderBytes));
    uint32_t previousKind = 0;
    uint64_t previousEnd = tableEnd;
    for (uint32_t i = 0; i < sections; ++i) {
        const uint32_t kind = table.U32();
        const uint32_t offset = table.U32();
        const uint32_t size = table.U32();
        const uint32_t count = table.U32();
        if (kind < 1 || kind > kSectionKinds || kind <= previousKind)
            return FailIn("table", "section kind", kind);
        const char* name = PkSectionKindName(static_cast<PkSectionKind>(kind));
        if (offset % 16 != 0 || offset < previousEnd)
            return FailIn(name, "offset", offset);
        if (uint64_t(offset) + size > m_size)
            return FailIn(name, "size", size);
        m_sections[kind - 1] = Section{true, offset, size, count};
        previousKind = kind;
        previousEnd = uint64_t(offset) + size;
    }
    return true;
}

bool Reader::ReadShapes() {
    const Section& s = m_sections[Index(PkSectionKind::Shapes)];
    if (s.count > kPkMaxResourceShapes)
        return Fail(PkSectionKind::Shapes, "count", s.count);
    // Each record is at least its 16-byte head.
    if (uint64_t(s.count) * 16 > s.size)
        return Fail(PkSectionKind::Shapes, "count", s.count);
    if (!m_shapes.Reserve(static_cast<int>(s.count)))
        return Fail(PkSectionKind::Shapes, "count", s.count);
    In in = Open(PkSectionKind::Shapes);
    for (uint32_t i = 0; i < s.count; ++i)
        if (!ReadShape(in, i))
            return false;
    if (!in.Done())
        return Fail(PkSectionKind::Shapes, "trailing bytes at", in.At());
    return true;
}

bool Reader::ReadShape(In& in, uint32_t index) {
    constexpr PkSectionKind kShapes = PkSectionKind::Shapes;
    const uint32_t type = in.U32();
    in.U32();
    const uint64_t userData = in.U64();
    auto child = [&](uint32_t ref, bool convex, PkShape*& out) {
        if (ref >= index)
            return Fail(kShapes, "forward or out-of-range shape reference", ref);
        out = m_shapes[static_cast<int>(ref)];
        if (convex && !PkConvexShape::IsConvexType(out->Type()))
            return Fail(kShapes, "non-convex child", ref);
        return true;
    };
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
            if (!Check(in, kShapes, index) || !Name(nameOffset, name, kShapes))
                return false;
            if (!name)
                return Fail(kShapes, "class name of shape", index);
            const Section& p = m_sections[Index(PkSectionKind::Payloads)];
            if (uint64_t(payload) + bytes > p.size)
                return Fail(PkSectionKind::Payloads, "range starting at", payload);
            if (!PkShapeClassRegistry::Find(name))
                return Fail(kShapes, "unknown registered class of shape", index);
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
            if (welding > 0xFFFF)
                return Fail(kShapes, "welding info", welding);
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
            if (uint64_t(first) + vertices + planes > CountOf(PkSectionKind::Vectors))
                return Fail(PkSectionKind::Vectors, "range starting at", first);
            if (vertices == 0)
                return Fail(kShapes, "vertex count of shape", index);
            PkArray<vec4> values;
            if (!values.Resize(static_cast<int>(vertices + planes)))
                return Fail(kShapes, "vertex count of shape", index);
            In at(m_bytes + m_sections[Index(PkSectionKind::Vectors)].offset + uint64_t(first) * 16,
                  (vertices + planes) * 16);
            for (vec4& value : values) {
                const vec3 xyz = at.Vec3();
                value = vec4(xyz.x, xyz.y, xyz.z, at.F32());
            }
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
            if (count == 0 || count > kMaxChildren || !in.Has(uint64_t(count) * 4))
                return Fail(kShapes, "child count", count);
            PkArray<PkShape*> children;
            if (!children.Resize(static_cast<int>(count)))
                return Fail(kShapes, "child count", count);
            for (PkShape*& c : children)
                if (!child(in.U32(), type == uint32_t(PkShapeType::ConvexList), c))
                    return false;
            shape = type == uint32_t(PkShapeType::List)
                        ? static_cast<PkShape*>(PkListShape::Create(children.Data(), int(count)))
                        : PkConvexListShape::Create(children.Data(), int(count));
            break;
        }
        case uint32_t(PkShapeType::BvTree): {
            PkShape* collection = nullptr;
            const uint32_t ref = in.U32();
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
            uint64_t vertexTotal = 0, triangleTotal = 0, materialTotal = 0;
            uint32_t largest = 0;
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
                if (r.count[0] == 0 || r.count[1] == 0)
                    return Fail(PkSectionKind::MeshSubParts, "empty sub-part", first + p);
                vertexTotal += r.count[0];
                triangleTotal += r.count[1];
                materialTotal += r.count[2];
                largest = r.count[1] > largest ? r.count[1] : largest;
            }
            if (vertexTotal > kPkMaxResourceVertices)
                return Fail(PkSectionKind::MeshVertices, "count", static_cast<long long>(vertexTotal));
            if (triangleTotal > kPkMaxResourceTriangles || materialTotal > kPkMaxResourceTriangles)
                return Fail(PkSectionKind::MeshTriangles, "count", static_cast<long long>(triangleTotal));
            // A key holds the sub-part in its top bits and the triangle below
            // them: both must fit.
            int partBits = 1;
            while ((1u << partBits) < count)
                ++partBits;
            if (largest >= (1u << (31 - partBits)))
                return Fail(PkSectionKind::MeshSubParts, "sub-part index bits leave no room for triangles", largest);
            PkArray<vec3> vertices;
            PkArray<uint32_t> indices;
            PkArray<uint16_t> materials;
            if (!vertices.Resize(int(vertexTotal)) || !indices.Resize(int(triangleTotal * 3)) ||
                !materials.Resize(int(materialTotal)))
                return Fail(PkSectionKind::MeshVertices, "count", static_cast<long long>(vertexTotal));
            const Section& vs = m_sections[Index(PkSectionKind::MeshVertices)];
            const Section& ts = m_sections[Index(PkSectionKind::MeshTriangles)];
            const Section& ms = m_sections[Index(PkSectionKind::MeshMaterials)];
            int vAt = 0, tAt = 0, mAt = 0;
            for (uint32_t p = 0; p < count; ++p) {
                const Range& r = ranges[static_cast<int>(p)];
                PkMeshSubPart& part = parts[static_cast<int>(p)];
                part.vertexCount = static_cast<int>(r.count[0]);
                part.triangleCount = static_cast<int>(r.count[1]);
                part.materialCount = static_cast<int>(r.count[2]);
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
                    if (vertex >= r.count[0])
                        return Fail(PkSectionKind::MeshTriangles, "vertex index", vertex);
                    indices[tAt++] = vertex;
                }
                In min(m_bytes + ms.offset + uint64_t(r.first[2]) * 2, r.count[2] * 2);
                for (uint32_t m = 0; m < r.count[2]; ++m)
                    materials[mAt++] = min.U16();
            }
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
            if (vCount == 0 || vCount > kPkMaxResourceVertices)
                return Fail(PkSectionKind::MeshVertices, "count", vCount);
            if (tCount == 0 || tCount > kPkMaxResourceTriangles)
                return Fail(PkSectionKind::MeshTriangles, "count", tCount);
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
                if (x >= vCount)
                    return Fail(PkSectionKind::MeshTriangles, "vertex index", x);
            }
            shape = PkTriangleCollectionShape::Create(vertices.Data(), int(vCount), indices.Data(), int(tCount),
                                                      PkWeldingType(weldingType), radius);
            break;
        }
        default:
            return Fail(kShapes, "shape type", type);
    }
    if (!shape)
        return Fail(kShapes, "parameters of shape", index);
    shape->SetUserData(static_cast<uintptr_t>(userData));
    if (!Keep(shape))
        return Fail(kShapes, "shape", index);
    m_shapes.Push(shape);
    return true;
}

bool Reader::ReadBodies() {
    constexpr PkSectionKind kBodies = PkSectionKind::Bodies;
    const Section& s = m_sections[Index(kBodies)];
    const uint32_t cap =
        m_root == PkResourceKind::Ragdoll ? uint32_t(PkRagdollInstance::kMaxBodies) : kPkMaxResourceBodies;
    if (s.count > cap)
        return Fail(kBodies, "count", s.count);
    if (uint64_t(s.count) * 92 > s.size)
        return Fail(kBodies, "count", s.count);
    if (!m_bodies.Reserve(int(s.count)))
        return Fail(kBodies, "count", s.count);
    In in = Open(kBodies);
    for (uint32_t i = 0; i < s.count; ++i) {
        PkRigidBodyDesc desc;
        const uint32_t shape = in.U32();
        const uint32_t motion = in.U32();
        desc.mass = in.F32();
        desc.localInertia = in.Vec3();
        desc.centreOfMass = in.Vec3();
        desc.friction = in.F32();
        desc.restitution = in.F32();
        desc.maxLinearVelocity = in.F32();
        const uint32_t quality = in.U32();
        desc.filterInfo = in.U32();
        desc.transform = in.Place();
        const uint32_t nameOffset = in.U32();
        const uint32_t properties = in.U32();
        if (!Check(in, kBodies, i))
            return false;
        if (shape >= uint32_t(m_shapes.Size()))
            return Fail(kBodies, "shape reference", shape);
        if (motion != 1 && motion != 6 && motion != 7)
            return Fail(kBodies, "motion type", motion);
        if (!(desc.mass >= 0.0f) || !(desc.localInertia.x >= 0.0f) || !(desc.localInertia.y >= 0.0f) ||
            !(desc.localInertia.z >= 0.0f) || !(desc.friction >= 0.0f) || !(desc.restitution >= 0.0f) ||
            !(desc.maxLinearVelocity >= 0.0f))
            return Fail(kBodies, "negative mass, inertia or material in body", i);
        if (quality > 255)
            return Fail(kBodies, "quality type", quality);
        if (!PkCheckTransform(desc.transform))
            return Fail(kBodies, "rotation of body", i);
        if (!Name(nameOffset, desc.name, kBodies))
            return false;
        if (properties > kMaxProperties || !in.Has(uint64_t(properties) * 12))
            return Fail(kBodies, "property count", properties);
        desc.shape = m_shapes[int(shape)];
        desc.motionType = PkMotionType(motion);
        desc.qualityType = uint8_t(quality);
        PkRigidBody* body = Keep(PkRigidBody::Create(desc));
        if (!body)
            return Fail(kBodies, "parameters of body", i);
        uint32_t previous = 0;
        for (uint32_t p = 0; p < properties; ++p) {
            const uint32_t key = in.U32();
            const uint64_t value = in.U64();
            if (p > 0 && key <= previous)
                return Fail(kBodies, "property key out of order", key);
            previous = key;
            if (!body->SetProperty(key, value))
                return Fail(kBodies, "property", key);
        }
        m_bodies.Push(body);
    }
    if (!in.Done())
        return Fail(kBodies, "trailing bytes at", in.At());
    return true;
}

bool Reader::ReadConstraints() {
    constexpr PkSectionKind kConstraints = PkSectionKind::Constraints;
    if (!CheckArray(kConstraints, kConstraintBytes, kMaxConstraints))
        return false;
    const uint32_t count = CountOf(kConstraints);
    if (!m_constraints.Reserve(int(count)))
        return Fail(kConstraints, "count", count);
    In in = Open(kConstraints);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t type = in.U32();
        const uint32_t a = in.U32();
        const uint32_t b = in.U32();
        const uint32_t priority = in.U32();
        Transform frameA = in.Place();
        Transform frameB = in.Place();
        float s[PkConstraintData::SettingCount()];
        for (float& v : s)
            v = in.F32();
        if (!Check(in, kConstraints, i))
            return false;
        if (a >= uint32_t(m_bodies.Size()))
            return Fail(kConstraints, "body reference", a);
        if ((b != kNone && b >= uint32_t(m_bodies.Size())) || b == a)
            return Fail(kConstraints, "body reference", b);
        if (priority > 255)
            return Fail(kConstraints, "priority", priority);
        if (!PkCheckTransform(frameA) || !PkCheckTransform(frameB))
            return Fail(kConstraints, "frame rotation of constraint", i);
        PkConstraintData* data = nullptr;
        switch (PkConstraintDataType(type)) {
            case PkConstraintDataType::BallAndSocket:
                data = PkConstraintData::CreateBallAndSocket(frameA.position, frameB.position);
                break;
            case PkConstraintDataType::LimitedHinge:
                data = PkConstraintData::CreateLimitedHinge(frameA, frameB, s[0], s[1], s[2]);
                break;
            case PkConstraintDataType::Ragdoll:
                data = PkConstraintData::CreateRagdoll(frameA, frameB, s[0], s[1], s[2], s[3], s[4], s[5]);
                break;
            default:
                return Fail(kConstraints, "data type", type);
        }
        if (!data)
            return Fail(kConstraints, "settings of constraint", i);
        PkConstraintInstance* c = PkConstraintInstance::Create(
            m_bodies[int(a)], b == kNone ? nullptr : m_bodies[int(b)], data, uint8_t(priority));
        data->RemoveReference();
        if (!Keep(c))
            return Fail(kConstraints, "constraint", i);
        m_constraints.Push(c);
    }
    return true;
}

bool Reader::ReadRagdoll(PkResourceContents& out) {
    constexpr PkSectionKind kBones = PkSectionKind::Bones;
    if (!CheckArray(kBones, kBoneBytes, PkRagdollSkeleton::kMaxBones))
        return false;
    const uint32_t count = CountOf(kBones);
    if (count != uint32_t(m_bodies.Size()) || count == 0)
        return Fail(kBones, "bone count unequal to the body count", count);
    PkArray<PkRagdollBoneDesc> bones;
    if (!bones.Resize(int(count)))
        return Fail(kBones, "count", count);
    In in = Open(kBones);
    for (uint32_t i = 0; i < count; ++i) {
        PkRagdollBoneDesc& bone = bones[int(i)];
        const uint32_t name = in.U32();
        bone.parent = static_cast<int32_t>(in.U32());
        in.U32();
        bone.referenceLocal = in.Place();
        if (!Check(in, kBones, i) || !Name(name, bone.name, kBones))
            return false;
        if (bone.parent < -1 || bone.parent >= int(i))
            return Fail(kBones, "parent after its child, bone", i);
        if (!PkCheckTransform(bone.referenceLocal))
            return Fail(kBones, "rotation of bone", i);
    }
    PkRagdollSkeleton* skeleton = PkRagdollSkeleton::Create(bones.Data(), int(count));
    if (!skeleton)
        return Fail(kBones, "skeleton of bones", count);
    PkRagdollInstance* ragdoll = PkRagdollInstance::Create(skeleton, m_bodies.Data(), m_bodies.Size(),
                                                           m_constraints.Data(), m_constraints.Size());
    skeleton->RemoveReference();
    if (!Keep(ragdoll))
        return Fail(PkSectionKind::Bodies, "ragdoll of bodies", m_bodies.Size());
    out.ragdoll = ragdoll;
    return ReadMappers(out, int(count));
}

bool Reader::ReadMappers(PkResourceContents& out, int ragdollBones) {
    constexpr PkSectionKind kMappers = PkSectionKind::Mappers;
    constexpr PkSectionKind kPairs = PkSectionKind::MapperPairs;
    if (!CheckArray(kMappers, kMapperBytes, kMaxMappers) || !CheckArray(kPairs, kPairBytes, kMaxMapperPairs))
        return false;
    In in = Open(kMappers);
    for (uint32_t i = 0; i < CountOf(kMappers); ++i) {
        const uint32_t direction = in.U32();
        const uint32_t mode = in.U32();
        const uint32_t first = in.U32();
        const uint32_t count = in.U32();
        const uint32_t animationBones = in.U32();
        const uint32_t bones = in.U32();
        if (!Check(in, kMappers, i))
            return false;
        PkSkeletonMapper*& slot = direction == 0 ? out.toRagdoll : out.fromRagdoll;
        if (direction > 1 || slot)
            return Fail(kMappers, "direction", direction);
        if (bones != uint32_t(ragdollBones))
            return Fail(kMappers, "ragdoll bone count", bones);
        if (animationBones > uint32_t(PkRagdollSkeleton::kMaxBones))
            return Fail(kMappers, "animation bone count", animationBones);
        if (!CheckRange(kPairs, first, count, i))
            return false;
        PkArray<PkMapperPair> pairs;
        if (!pairs.Resize(int(count)))
            return Fail(kPairs, "count", count);
        In p(m_bytes + m_sections[Index(kPairs)].offset + uint64_t(first) * kPairBytes, count * kPairBytes);
        for (PkMapperPair& pair : pairs) {
            const uint32_t animationBone = p.U32();
            const uint32_t ragdollBone = p.U32();
            pair.offset = p.Place();
            if (!Check(p, kPairs, first))
                return false;
            if (animationBone >= animationBones || ragdollBone >= bones)
                return Fail(kPairs, "bone reference", animationBone >= animationBones ? animationBone : ragdollBone);
            if (!PkCheckTransform(pair.offset))
                return Fail(kPairs, "rotation of pair starting at", first);
            pair.animationBone = int(animationBone);
            pair.ragdollBone = int(ragdollBone);
        }
        slot = Keep(PkSkeletonMapper::Create(PkSkeletonMapper::Direction(direction), mode, pairs.Data(), int(count),
                                             int(animationBones), int(bones)));
        if (!slot)
            return Fail(kMappers, "mapper", i);
    }
    return true;
}

bool Reader::ReadAnimation(PkResourceContents& out) {
    constexpr PkSectionKind kAnimation = PkSectionKind::Animation;
    const Section& s = m_sections[Index(kAnimation)];
    if (!s.present)
        return Fail(kAnimation, "missing section of bytes", 0);
    In in = Open(kAnimation);
    const uint32_t frames = in.U32();
    const float duration = in.F32();
    const uint32_t floats = in.U32();
    in.U32();
    if (!Check(in, kAnimation, 0))
        return false;
    if (frames != s.count || frames == 0 || frames > uint32_t(PkSampledAnimation::kMaxFrames))
        return Fail(kAnimation, "frame count", frames);
    if (floats > uint32_t(PkAnimationFrame::kMaxFloats))
        return Fail(kAnimation, "float track count", floats);
    const uint64_t frameBytes = (10 + uint64_t(floats)) * 4;
    if (kAnimationHeaderBytes + frameBytes * frames != s.size)
        return Fail(kAnimation, "size", s.size);
    PkArray<PkAnimationFrame> values;
    if (!values.Resize(int(frames)))
        return Fail(kAnimation, "frame count", frames);
    for (uint32_t i = 0; i < frames; ++i) {
        PkAnimationFrame& f = values[int(i)];
        f.translation = in.Vec3();
        f.rotation = in.Quat();
        f.scale = in.Vec3();
        for (uint32_t k = 0; k < floats; ++k)
            f.floats[k] = in.F32();
        if (!Check(in, kAnimation, i))
            return false;
        Transform check{f.translation, f.rotation};
        if (!PkCheckTransform(check))
            return Fail(kAnimation, "rotation of frame", i);
        f.rotation = check.rotation;
    }
    out.animation = Keep(PkSampledAnimation::Create(values.Data(), int(frames), duration, int(floats)));
    if (!out.animation)
        return Fail(kAnimation, "duration or frames, frame count", frames);
    return true;
}

PkLoadedData* Reader::Read(PkResourceKind expected, PkResourceContents& out) {
    out = PkResourceContents();
    if (!ReadHeader())
        return nullptr;
    if (expected != PkResourceKind::Any && expected != m_root) {
        FailIn("header", "root kind", static_cast<long long>(m_root));
        return nullptr;
    }
    if (!CheckArray(PkSectionKind::Vectors, 16, kMaxVectors) ||
        !CheckArray(PkSectionKind::MeshVertices, 12, kPkMaxResourceVertices) ||
        !CheckArray(PkSectionKind::MeshTriangles, 12, kPkMaxResourceTriangles) ||
        !CheckArray(PkSectionKind::MeshMaterials, 2, kPkMaxResourceTriangles) ||
        !CheckArray(PkSectionKind::MeshSubParts, kSubPartBytes, kPkMaxResourceShapes) ||
        !CheckArray(PkSectionKind::Payloads, 1, kMaxPayloadBytes) ||
        !CheckArray(PkSectionKind::Strings, 1, kMaxStringBytes))
        return nullptr;
    m_data = PkLoadedData::Create();
    if (!m_data) {
        FailIn("header", "out of memory for bytes", static_cast<long long>(m_size));
        return nullptr;
    }
    bool ok = ReadShapes();
    out.kind = m_root;
    switch (m_root) {
        case PkResourceKind::CollisionShape:
            if (ok && m_shapes.IsEmpty())
                ok = Fail(PkSectionKind::Shapes, "count", 0);
            if (ok)
                out.shape = m_shapes[m_shapes.Size() - 1];
            break;
        case PkResourceKind::RigidBody:
            ok = ok && ReadBodies();
            if (ok && m_bodies.Size() != 1)
                ok = Fail(PkSectionKind::Bodies, "count", m_bodies.Size());
            if (ok)
                out.body = m_bodies[0];
            break;
        case PkResourceKind::Ragdoll:
            ok = ok && ReadBodies() && ReadConstraints() && ReadRagdoll(out);
            break;
        case PkResourceKind::CameraPath:
            ok = ok && ReadAnimation(out);
            break;
        default:
            ok = false;
            break;
    }
    if (!ok) {
        out = PkResourceContents();
        PkRelease(m_data);
    }
    return m_data;
}

}  // namespace

const char* PkResourceKindName(PkResourceKind kind) {
    switch (kind) {
        case PkResourceKind::CollisionShape:
            return "CollisionShape";
        case PkResourceKind::RigidBody:
            return "PhysicsRigidBody";
        case PkResourceKind::Ragdoll:
            return "Ragdoll";
        case PkResourceKind::CameraPath:
            return "CameraPath";
        default:
            return "Any";
    }
}

const char* PkSectionKindName(PkSectionKind kind) {
    static const char* const kNames[kSectionKinds] = {
        "strings", "vectors", "mesh vertices", "mesh triangles", "mesh materials", "mesh sub-parts", "payloads",
        "shapes",  "bodies",  "constraints",   "bones",          "mapper pairs",   "mappers",        "animation"};
    const uint32_t k = static_cast<uint32_t>(kind);
    return k >= 1 && k <= kSectionKinds ? kNames[k - 1] : "unknown";
}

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
                o.U32(ci->BodyB() ? uint32_t(r->BodyIndex(ci->BodyB())) : kNone);
                o.U32(ci->Priority());
                o.Place(d.FrameA());
                o.Place(d.FrameB());
                for (int s = 0; s < PkConstraintData::SettingCount(); ++s)
                    o.F32(d.Setting(s));
                w.Count(PkSectionKind::Constraints);
            }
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
            const PkSkeletonMapper* mappers[2] = {c.toRagdoll, c.fromRagdoll};
            for (const PkSkeletonMapper* m : mappers) {
                if (!m || !w.ok)
                    continue;
                Out o = w.Section(PkSectionKind::Mappers);
                o.U32(static_cast<uint32_t>(m->GetDirection()));
                o.U32(m->Mode());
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

PkLoadedData* PkReadResource(const void* bytes, size_t size, const char* fileName, PkResourceKind expected,
                             PkResourceContents& out) {
    Reader reader(static_cast<const uint8_t*>(bytes), bytes ? size : 0, fileName);
    return reader.Read(expected, out);
}

}  // namespace Yx
