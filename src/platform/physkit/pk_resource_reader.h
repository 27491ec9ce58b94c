// The resource reader the reading files share (not for other files): a
// bounded cursor over a section and the reader that checks every size and
// count against the bytes it has. One resource, one thread.
#pragma once
#include <cmath>
#include <cstring>

#include "platform/physkit/pk_error.h"
#include "platform/physkit/pk_loaded_data.h"
#include "platform/physkit/pk_resource_format_internal.h"
#include "platform/physkit/pk_rigid_body.h"

namespace Yx {

namespace pk_resource_internal {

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

}  // namespace pk_resource_internal

}  // namespace Yx
