// The munged mesh format. The structure stream holds the chunks below, every
// 16- and 32-bit number in the stream's byte order (a tag is a number whose
// big-endian bytes spell its name); the data stream holds the raw vertex and
// index bytes in the order the buffers appear.
//
//   mesh:   "mesh", version 0, sphere (4 floats), box A, box B (6 floats
//           each), two floats, "mtrl", material count n, n references,
//           subset count m, m subset chunks, second short, first short
//   subset: "sbst" (not checked), material index (u32, low byte kept),
//           stream count s, s "DXVB" chunks, group count g; when g > 0: g x
//           {record count r, r x {u32, 10 x u16}}, g x u16, the group value
//           (u16), the group name (u32 length with terminator, the bytes; 0
//           when empty); the index chunk; joint count (u8), joints (u8 each);
//           sphere, box, depth-bias level (u32, low byte kept), two bytes,
//           float, five flag bytes, rigid-skinning byte
//   DXVB:   tag, vertex count c, kind (u8), vertex type t; c x stride(t)
//           bytes in the data stream
//   DXIB:   tag (not checked), 32-bit flag, index count c, primitive kind;
//           c x 4 (or 2) bytes in the data stream
//
// The reader trusts nothing: every count is checked against the bytes its
// stream has left before anything is allocated or made.
#include <algorithm>
#include <bit>
#include <cstring>

#include "core/trace.h"
#include "platform/gfx/gfx_resource.h"
#include "platform/gfx/gfx_types.h"
#include "render/device/graphics_manager.h"
#include "render/device/index_buffer.h"
#include "render/device/mesh.h"
#include "render/device/vertex_buffer.h"
#include "render/device/vertex_format.h"
#include "resources/files/binary_stream.h"
#include "resources/files/file.h"

namespace Yx {

namespace {

constexpr uint32_t kMeshTag = 0x6D657368;       // "mesh"
constexpr uint32_t kMaterialsTag = 0x6D74726C;  // "mtrl"
constexpr uint32_t kSubsetTag = 0x73627374;     // "sbst"
constexpr uint32_t kVertexTag = 0x44585642;     // "DXVB"
constexpr uint32_t kIndexTag = 0x44584942;      // "DXIB"
constexpr uint32_t kMeshVersion = 0;

// The fewest bytes of the structure stream a chunk can take.
constexpr uint64_t kVertexChunkBytes = 13;
constexpr uint64_t kSubsetChunkBytes = 4 + 4 + 4 + 4 + 16 + 1 + 16 + 24 + 4 + 2 + 4 + 6;
constexpr uint64_t kGroupBytes = 4 + 2;
// A group name keeps at most this many characters.
constexpr uint32_t kMaxGroupNameChars = 255;

// Reads the numbers of the structure stream in its byte order. Every read
// answers false once the stream has ended.
class StructReader {
public:
    explicit StructReader(BinaryStream& stream) : m_file(stream.GetFile()), m_swap(stream.Swaps()) {}

    bool Bytes(void* out, uint32_t count) { return m_file.ReadNow(out, count) == int64_t(count); }
    bool U8(uint8_t& out) { return Bytes(&out, 1); }
    bool U16(uint16_t& out) {
        if (!Bytes(&out, 2))
            return false;
        out = m_swap ? __builtin_bswap16(out) : out;
        return true;
    }
    bool U32(uint32_t& out) {
        if (!Bytes(&out, 4))
            return false;
        out = m_swap ? __builtin_bswap32(out) : out;
        return true;
    }
    bool F32(float& out) {
        uint32_t bits = 0;
        if (!U32(bits))
            return false;
        out = std::bit_cast<float>(bits);
        return true;
    }
    bool Floats(float* out, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            if (!F32(out[i]))
                return false;
        return true;
    }
    bool Sphere(Yx::Sphere& sphere) {
        return F32(sphere.centre.x) && F32(sphere.centre.y) && F32(sphere.centre.z) && F32(sphere.radius);
    }
    bool Box(Box3& box) {
        return F32(box.min.x) && F32(box.min.y) && F32(box.min.z) && F32(box.max.x) && F32(box.max.y) && F32(box.max.z);
    }
    bool Skip(uint32_t count) {
        const int64_t at = m_file.Tell();
        return at >= 0 && m_file.Seek(count, File::kSeekCurrent) == at + int64_t(count);
    }
    uint64_t Left() const {
        const int64_t size = m_file.GetSize();
        const int64_t at = m_file.Tell();
        return size > at && at >= 0 ? uint64_t(size - at) : 0;
    }

private:
    File& m_file;
    bool m_swap;
};

// Writes numbers in the stream's byte order; ok stays false after the first
// failed write.
class StructWriter {
public:
    explicit StructWriter(BinaryStream& stream) : m_file(stream.GetFile()), m_swap(stream.Swaps()) {}

    void Bytes(const void* data, uint32_t count) {
        if (ok && count > 0)
            ok = m_file.WriteNow(data, count) == int64_t(count);
    }
    void U8(uint8_t value) { Bytes(&value, 1); }
    void U16(uint16_t value) {
        value = m_swap ? __builtin_bswap16(value) : value;
        Bytes(&value, 2);
    }
    void U32(uint32_t value) {
        value = m_swap ? __builtin_bswap32(value) : value;
        Bytes(&value, 4);
    }
    void F32(float value) { U32(std::bit_cast<uint32_t>(value)); }
    void Sphere(const Yx::Sphere& s) {
        for (float v : {s.centre.x, s.centre.y, s.centre.z, s.radius})
            F32(v);
    }
    void Box(const Box3& b) {
        for (float v : {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z})
            F32(v);
    }

    bool ok = true;

private:
    File& m_file;
    bool m_swap;
};

bool Refuse(const char* what, uint32_t subset) {
    Trace::Printf(TT_Render, TL_Error, "Mesh::Read: %s (subset %u); the mesh is refused", what, subset);
    return false;
}

// Sixteen bytes of indices, compared a vector at a time: the check runs over
// every index of every mesh that loads, so it must cost little beside the
// copy (a plain loop is not vectorised at -O2).
typedef uint16_t IndexVector16 __attribute__((vector_size(16)));
typedef uint32_t IndexVector32 __attribute__((vector_size(16)));
template <class T>
struct IndexVector;
template <>
struct IndexVector<uint16_t> {
    using Type = IndexVector16;
};
template <>
struct IndexVector<uint32_t> {
    using Type = IndexVector32;
};

// Whether each of count indices of type T at data is below limit.
template <class T>
bool IndicesBelow(const void* data, uint32_t count, uint32_t limit) {
    if (limit == 0)
        return count == 0;
    if (uint64_t(limit) > uint64_t(T(~T(0))))
        return true;
    using V = typename IndexVector<T>::Type;
    constexpr uint32_t kLanes = sizeof(V) / sizeof(T);
    const T top = T(limit - 1);
    const V bound = V{} + top;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    V over = {};
    uint32_t i = 0;
    for (; i + 4 * kLanes <= count; i += 4 * kLanes) {
        V a, b, c, d;
        std::memcpy(&a, bytes + size_t(i) * sizeof(T), sizeof(V));
        std::memcpy(&b, bytes + size_t(i + kLanes) * sizeof(T), sizeof(V));
        std::memcpy(&c, bytes + size_t(i + 2 * kLanes) * sizeof(T), sizeof(V));
        std::memcpy(&d, bytes + size_t(i + 3 * kLanes) * sizeof(T), sizeof(V));
        over |= V((a > bound) | (b > bound) | (c > bound) | (d > bound));
    }
    bool below = true;
    for (uint32_t k = 0; k < kLanes; ++k)
        below = below && over[k] == 0;
    for (; i < count; ++i) {
        T index;
        std::memcpy(&index, bytes + size_t(i) * sizeof(T), sizeof(T));
        below = below && index <= top;
    }
    return below;
}

// Reads one subset's chunk into subset, whose streams and buffers go to the
// manager's lists as they are made.
class SubsetReader {
public:
    SubsetReader(GraphicsManager& graphics, StructReader& in, BinaryStream& data, uint32_t materialCount,
                 uint32_t number, bool checkIndices)
        : m_graphics(graphics),
          m_device(*graphics.Device()),
          m_in(in),
          m_data(data),
          m_materialCount(materialCount),
          m_number(number),
          m_checkIndices(checkIndices) {}

    bool Read(MeshSubset& subset) {
        uint32_t tag = 0;
        uint32_t materialIndex = 0;
        uint32_t streamCount = 0;
        if (!m_in.U32(tag) || !m_in.U32(materialIndex) || !m_in.U32(streamCount))
            return Fail("the subset chunk is cut short");
        // The tag is not checked: stored meshes may carry any.
        subset.materialIndex = uint8_t(materialIndex);
        if (subset.materialIndex >= m_materialCount)
            return Fail("the material index is not below the material count");
        if (streamCount > kMaxMeshStreams || streamCount * kVertexChunkBytes > m_in.Left())
            return Fail("the stream count is above 16 or past the stream's end");
        for (uint32_t i = 0; i < streamCount; ++i)
            if (!ReadStream(subset))
                return false;
        subset.vertexCount = streamCount > 0 ? subset.streams[0]->VertexCount() : 0;
        if (!ReadGroups(subset))
            return false;
        if (streamCount > 0) {
            subset.declaration =
                m_graphics.GetVertexDeclarationForStreams(subset.streams.Data(), subset.streams.Count(), nullptr);
            if (subset.declaration == nullptr)
                return Fail("the streams make no vertex declaration");
        }
        if (!ReadIndices(subset))
            return false;
        uint8_t jointCount = 0;
        if (!m_in.U8(jointCount) || !subset.joints.TryResize(jointCount) ||
            !m_in.Bytes(subset.joints.Data(), jointCount))
            return Fail("the joint list is cut short");
        for (uint8_t joint : subset.joints)
            subset.maxJoint = std::max<int16_t>(subset.maxJoint, joint);
        uint32_t depthBias = 0;
        const bool tail = m_in.Sphere(subset.sphere) && m_in.Box(subset.box) && m_in.U32(depthBias) &&
                          m_in.Bytes(subset.carriedBytes, 2) && m_in.F32(subset.carriedFloat) &&
                          m_in.Bytes(subset.flags, 5) && m_in.U8(subset.rigidSkinning);
        subset.depthBiasLevel = uint8_t(depthBias);
        return tail || Fail("the subset's bounds and flags are cut short");
    }

private:
    bool Fail(const char* what) const { return Refuse(what, m_number); }

    bool ReadStream(MeshSubset& subset) {
        uint32_t tag = 0;
        uint32_t count = 0;
        uint8_t kind = 0;
        uint32_t type = 0;
        if (!m_in.U32(tag) || tag != kVertexTag)
            return Fail("a vertex-buffer chunk lacks its \"DXVB\" tag");
        if (!m_in.U32(count) || !m_in.U8(kind) || !m_in.U32(type))
            return Fail("a vertex-buffer chunk is cut short");
        if (!IsVertexFormatType(int32_t(type)))
            return Fail("a vertex type is not one of 0 to 20");
        // The kind byte is not kept: read buffers are always managed, so
        // they outlive a device reset.
        const uint64_t bytes = uint64_t(count) * GetVertexStride(int32_t(type));
        if (bytes == 0 || bytes > kMaxVertexBufferBytes || bytes > m_data.BytesLeft())
            return Fail("a vertex buffer is empty, above 2^31 bytes or past the data stream's end");
        VertexBufferRecord* record = m_graphics.CreateBufferRecord(kMEMTAG_Mesh);
        if (record == nullptr || subset.streams.PushBack(record) < 0) {
            m_graphics.ReleaseVertexBuffer(record);
            return Fail("no memory for a vertex buffer");
        }
        VertexDescription description;
        description.count = count;
        description.vertexType = int32_t(type);
        if (!record->Fill(m_device, description, kVertexBufferManaged, kMEMTAG_Mesh))
            return Fail("the device made no vertex buffer");
        void* locked = record->LockRange(count);
        if (locked == nullptr)
            return Fail("a vertex buffer cannot be locked");
        const bool read = m_data.GetFile().ReadNow(locked, uint32_t(bytes)) == int64_t(bytes);
        record->Device()->Buffer()->Unlock();
        return read || Fail("the vertex data is cut short");
    }

    bool ReadGroups(MeshSubset& subset) {
        uint32_t groupCount = 0;
        if (!m_in.U32(groupCount))
            return Fail("the group count is cut short");
        if (groupCount == 0)
            return true;
        if (groupCount * kGroupBytes > m_in.Left() || !subset.groups.TryResize(groupCount) ||
            !subset.groupValues.TryResize(groupCount))
            return Fail("the group count is past the stream's end");
        for (Array<MeshGroupRecord>& group : subset.groups) {
            uint32_t records = 0;
            if (!m_in.U32(records) || records * uint64_t(sizeof(MeshGroupRecord)) > m_in.Left() ||
                !group.TryResize(records))
                return Fail("a group's record count is past the stream's end");
            group.SetTag(kMEMTAG_Mesh);
            for (MeshGroupRecord& record : group) {
                if (!m_in.U32(record.value))
                    return Fail("a group record is cut short");
                for (uint16_t& value : record.shorts)
                    if (!m_in.U16(value))
                        return Fail("a group record is cut short");
            }
        }
        for (uint16_t& value : subset.groupValues)
            if (!m_in.U16(value))
                return Fail("the group values are cut short");
        uint16_t groupValue = 0;
        uint32_t nameBytes = 0;
        if (!m_in.U16(groupValue) || !m_in.U32(nameBytes) || nameBytes > m_in.Left())
            return Fail("the group name is cut short or past the stream's end");
        subset.groupValue = int16_t(groupValue);
        if (nameBytes == 0)
            return true;
        char name[kMaxGroupNameChars + 1] = {};
        const uint32_t kept = std::min(nameBytes, kMaxGroupNameChars);
        if (!m_in.Bytes(name, kept) || !m_in.Skip(nameBytes - kept))
            return Fail("the group name is cut short");
        subset.groupName = Name::Intern(name, int32_t(strnlen(name, kept)));
        return true;
    }

    bool ReadIndices(MeshSubset& subset) {
        uint32_t tag = 0;
        uint32_t is32 = 0;
        uint32_t count = 0;
        uint32_t primitive = 0;
        // The tag is not checked: stored meshes may carry any.
        if (!m_in.U32(tag) || !m_in.U32(is32) || !m_in.U32(count) || !m_in.U32(primitive))
            return Fail("the index-buffer chunk is cut short");
        const uint32_t width = is32 != 0 ? 4 : 2;
        const uint64_t bytes = uint64_t(count) * width;
        if (bytes == 0 || bytes > kMaxIndexBufferBytes || bytes > m_data.BytesLeft())
            return Fail("the index buffer is empty, above 2^31 bytes or past the data stream's end");
        subset.indices = m_graphics.CreateIndexBufferRecord();
        if (subset.indices == nullptr)
            return Fail("no memory for an index buffer");
        IndexDescription description;
        description.count = count;
        description.is32Bit = is32 != 0;
        description.primitive = int32_t(primitive);
        if (!subset.indices->SetData(m_device, description))
            return Fail("the device made no index buffer");
        gfx::IndexBuffer* buffer = subset.indices->Buffer();
        void* locked = nullptr;
        if (buffer == nullptr || buffer->Lock(0, uint32_t(bytes), 0, &locked) != gfx::Result::kOk)
            return Fail("the index buffer cannot be locked");
        bool ok = m_data.GetFile().ReadNow(locked, uint32_t(bytes)) == int64_t(bytes);
        // Every stream is drawn over the same vertex range: the shortest
        // bounds the indices.
        uint32_t limit = subset.streams.IsEmpty() ? 0 : UINT32_MAX;
        for (const VertexBufferRecord* stream : subset.streams)
            limit = std::min(limit, stream->VertexCount());
        const bool inRange =
            !ok || !m_checkIndices ||
            (is32 != 0 ? IndicesBelow<uint32_t>(locked, count, limit) : IndicesBelow<uint16_t>(locked, count, limit));
        buffer->Unlock();
        if (!ok)
            return Fail("the index data is cut short");
        return inRange || Fail("an index is not below the vertex count");
    }

    GraphicsManager& m_graphics;
    gfx::Device& m_device;
    StructReader& m_in;
    BinaryStream& m_data;
    uint32_t m_materialCount;
    uint32_t m_number;
    bool m_checkIndices;
};

bool WriteBytes(BinaryStream& data, gfx::Buffer* buffer, uint32_t bytes, uint32_t flags) {
    void* locked = nullptr;
    if (buffer == nullptr || buffer->Lock(0, bytes, flags, &locked) != gfx::Result::kOk)
        return false;
    const bool ok = data.GetFile().WriteNow(locked, bytes) == int64_t(bytes);
    buffer->Unlock();
    return ok;
}

bool WriteSubset(const MeshSubset& subset, StructWriter& out, BinaryStream& data) {
    out.U32(kSubsetTag);
    out.U32(subset.materialIndex);
    out.U32(subset.streams.Count());
    for (const VertexBufferRecord* stream : subset.streams) {
        out.U32(kVertexTag);
        out.U32(stream->VertexCount());
        out.U8(uint8_t(stream->Kind()));
        out.U32(uint32_t(stream->VertexType()));
        const DeviceVertexBuffer* device = stream->Device();
        if (device == nullptr)
            return false;
        uint32_t flags = gfx::kLockReadOnly;
        if ((stream->Kind() == kVertexBufferDynamic || stream->Kind() == kVertexBufferManagedNoOverwrite) &&
            stream->VertexCount() != device->Count())
            flags |= gfx::kLockNoOverwrite;
        if (!WriteBytes(data, device->Buffer(), stream->VertexCount() * stream->Stride(), flags))
            return false;
    }
    out.U32(subset.groups.Count());
    if (!subset.groups.IsEmpty()) {
        for (const Array<MeshGroupRecord>& group : subset.groups) {
            out.U32(group.Count());
            for (const MeshGroupRecord& record : group) {
                out.U32(record.value);
                for (uint16_t value : record.shorts)
                    out.U16(value);
            }
        }
        for (uint32_t i = 0; i < subset.groups.Count(); ++i)
            out.U16(i < subset.groupValues.Count() ? subset.groupValues[i] : 0);
        out.U16(uint16_t(subset.groupValue));
        const uint32_t nameBytes = subset.groupName.IsEmpty() ? 0 : subset.groupName.Length() + 1;
        out.U32(nameBytes);
        out.Bytes(subset.groupName.CStr(), nameBytes);
    }
    const IndexBufferRecord* indices = subset.indices;
    if (indices == nullptr)
        return false;
    out.U32(kIndexTag);
    out.U32(indices->Is32Bit() ? 1 : 0);
    out.U32(indices->Count());
    out.U32(uint32_t(indices->Primitive()));
    const uint32_t indexFlags = indices->Kind() == kIndexBufferDefaultPool ? gfx::kLockDiscard : 0;
    if (!WriteBytes(data, indices->Buffer(), indices->Count() * indices->IndexBytes(), indexFlags))
        return false;
    out.U8(uint8_t(subset.joints.Count()));
    out.Bytes(subset.joints.Data(), subset.joints.Count());
    out.Sphere(subset.sphere);
    out.Box(subset.box);
    out.U32(uint32_t(int32_t(int8_t(subset.depthBiasLevel))));
    out.Bytes(subset.carriedBytes, 2);
    out.F32(subset.carriedFloat);
    out.Bytes(subset.flags, 5);
    out.U8(subset.rigidSkinning);
    return out.ok;
}

}  // namespace

bool Mesh::Read(GraphicsManager& graphics, BinaryStream& in, BinaryStream& data, MeshRefCodec& refs,
                bool checkIndices) {
    if (graphics.Device() == nullptr)
        return Refuse("no device to make the buffers on", 0);
    StructReader reader(in);
    uint32_t tag = 0;
    uint32_t version = 0;
    if (!reader.U32(tag) || tag != kMeshTag || !reader.U32(version) || version != kMeshVersion)
        return Refuse("the \"mesh\" tag or version 0 is missing", 0);
    if (!reader.Sphere(sphere) || !reader.Box(boxA) || !reader.Box(boxB) || !reader.F32(firstFloat) ||
        !reader.F32(secondFloat))
        return Refuse("the mesh chunk is cut short", 0);
    uint32_t materialCount = 0;
    if (!reader.U32(tag) || tag != kMaterialsTag || !reader.U32(materialCount))
        return Refuse("the \"mtrl\" tag is missing", 0);
    if (materialCount > kMaxMeshMaterials)
        return Refuse("more than 64 materials", 0);
    for (uint32_t i = 0; i < materialCount; ++i) {
        uint32_t ref = kRsNullRef;
        if (!refs.ReadRef(in, ref))
            return Refuse("a material reference cannot be read", 0);
        materials.PushBack(RsRefBase(ref));
    }
    uint32_t subsetCount = 0;
    if (!reader.U32(subsetCount) || subsetCount * kSubsetChunkBytes + 4 > reader.Left())
        return Refuse("the subset count is past the stream's end", 0);
    if (!subsets.Reserve(subsetCount))
        return Refuse("no memory for the subsets", 0);
    for (uint32_t i = 0; i < subsetCount; ++i) {
        MeshSubset* subset = new MeshSubset();
        if (subset == nullptr)
            return Refuse("no memory for a subset", i);
        subsets.PushBack(subset);
        SubsetReader subsetReader(graphics, reader, data, materialCount, i, checkIndices);
        if (!subsetReader.Read(*subset))
            return false;
    }
    uint16_t second = 0;
    uint16_t first = 0;
    if (!reader.U16(second) || !reader.U16(first))
        return Refuse("the mesh chunk's last values are cut short", subsetCount);
    secondShort = int16_t(second);
    firstShort = int16_t(first);
    return true;
}

bool Mesh::Write(BinaryStream& out, BinaryStream& data, MeshRefCodec& refs) const {
    StructWriter writer(out);
    writer.U32(kMeshTag);
    writer.U32(kMeshVersion);
    writer.Sphere(sphere);
    writer.Box(boxA);
    writer.Box(boxB);
    writer.F32(firstFloat);
    writer.F32(secondFloat);
    writer.U32(kMaterialsTag);
    writer.U32(materials.Count());
    for (const RsRefBase& material : materials)
        if (!writer.ok || !refs.WriteRef(out, material.Value()))
            return false;
    writer.U32(subsets.Count());
    for (const MeshSubset* subset : subsets)
        if (!WriteSubset(*subset, writer, data)) {
            Trace::Printf(TT_Render, TL_Error, "Mesh::Write: a subset's buffers cannot be read or the stream failed");
            return false;
        }
    writer.U16(uint16_t(secondShort));
    writer.U16(uint16_t(firstShort));
    return writer.ok;
}

}  // namespace Yx
