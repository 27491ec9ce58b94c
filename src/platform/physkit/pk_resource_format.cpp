// Reading a resource: its header and section table, then its sections in
// order; the names of kinds and sections.
#include "platform/physkit/pk_resource_format.h"

#include "platform/physkit/pk_resource_reader.h"

namespace Yx {

namespace pk_resource_internal {

// Checks the header and the section table and fills m_sections, from which the later readers take
// offsets, sizes and counts. It must therefore succeed before any of them runs.
bool Reader::ReadHeader() {
    if (m_size < kHeaderBytes)
        return FailIn("header", "file of bytes", static_cast<long long>(m_size));
    // Offsets and sizes in the format are 32-bit, so a larger file could not be addressed.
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
    // An exact match refuses both a file cut short and one with bytes added at the end.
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
        // Kinds must rise strictly, so a section appears at most once and the table has one valid
        // order.
        if (kind < 1 || kind > kSectionKinds || kind <= previousKind)
            return FailIn("table", "section kind", kind);
        const char* name = PkSectionKindName(static_cast<PkSectionKind>(kind));
        // previousEnd starts at the end of the table, so sections overlap neither the table nor
        // each other, though gaps are allowed. After a section ending at 100 the next may start at
        // 112, but not at 96 or 104.
        if (offset % 16 != 0 || offset < previousEnd)
            return FailIn(name, "offset", offset);
        // Added in 64 bits: offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 bits and
        // pass.
        if (uint64_t(offset) + size > m_size)
            return FailIn(name, "size", size);
        // Kinds count from 1 and the array from 0. A section missing from the table keeps its
        // initial entry.
        m_sections[kind - 1] = Section{true, offset, size, count};
        previousKind = kind;
        previousEnd = uint64_t(offset) + size;
    }
    return true;
}

// Walks the records in sequence, each ReadShape call starting where the last one stopped. The
// count is bounded by the section size before any memory is reserved for it.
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

// Clears out first, so a failed read leaves nothing from an earlier one. Header and shared arrays
// are checked before PkLoadedData is created, which is why those failures can return without
// releasing anything.
PkLoadedData* Reader::Read(PkResourceKind expected, PkResourceContents& out) {
    out = PkResourceContents();
    if (!ReadHeader())
        return nullptr;
    if (expected != PkResourceKind::Any && expected != m_root) {
        FailIn("header", "root kind", static_cast<long long>(m_root));
        return nullptr;
    }
    // These plain arrays are checked whatever the root kind is. The second argument is the element
    // size in bytes, so payloads and strings are counted byte by byte.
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
            // The last shape in the section is the one answered, and with an empty list the index
            // below would be -1.
            if (ok && m_shapes.IsEmpty())
                ok = Fail(PkSectionKind::Shapes, "count", 0);
            if (ok)
                out.shape = m_shapes[m_shapes.Size() - 1];
            break;
        case PkResourceKind::RigidBody:
            ok = ok && ReadBodies();
            // A rigid body resource holds exactly one body, though ReadBodies itself accepts other
            // counts.
            if (ok && m_bodies.Size() != 1)
                ok = Fail(PkSectionKind::Bodies, "count", m_bodies.Size());
            if (ok)
                out.body = m_bodies[0];
            break;
        case PkResourceKind::Ragdoll:
            // The order matters: constraints refer to bodies by index, and the ragdoll is built
            // from both. The first failure skips the rest.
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
        // Pointers in out are cleared before the data is released, so the caller gets none to
        // objects that may go with it. PkRelease also sets m_data to null, which becomes the
        // answer.
        out = PkResourceContents();
        PkRelease(m_data);
    }
    return m_data;
}

}  // namespace pk_resource_internal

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

// The names must stay in the order of the enum, since kind k is found at k - 1. Kind 0 and kinds
// past the end give "unknown".
const char* PkSectionKindName(PkSectionKind kind) {
    static const char* const kNames[kSectionKinds] = {
        "strings", "vectors", "mesh vertices", "mesh triangles", "mesh materials", "mesh sub-parts", "payloads",
        "shapes",  "bodies",  "constraints",   "bones",          "mapper pairs",   "mappers",        "animation"};
    const uint32_t k = static_cast<uint32_t>(kind);
    return k >= 1 && k <= kSectionKinds ? kNames[k - 1] : "unknown";
}

PkLoadedData* PkReadResource(const void* bytes, size_t size, const char* fileName, PkResourceKind expected,
                             PkResourceContents& out) {
    // Null bytes count as size 0, so ReadHeader refuses them before it reads anything.
    Reader reader(static_cast<const uint8_t*>(bytes), bytes ? size : 0, fileName);
    return reader.Read(expected, out);
}

}  // namespace Yx
