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
#include "render/device/buffer_chunks.h"
#include "render/device/graphics_manager.h"
#include "render/device/index_buffer.h"
#include "render/device/mesh.h"
#include "render/device/munged_stream.h"
#include "render/device/vertex_buffer.h"
#include "render/device/vertex_format.h"
#include "resources/files/binary_stream.h"
#include "resources/files/file.h"

namespace Yx {

namespace {

constexpr uint32_t kMeshTag = 0x6D657368;       // "mesh"
constexpr uint32_t kMaterialsTag = 0x6D74726C;  // "mtrl"
constexpr uint32_t kSubsetTag = 0x73627374;     // "sbst"
constexpr uint32_t kMeshVersion = 0;

// The fewest bytes of the structure stream a chunk can take.
constexpr uint64_t kSubsetChunkBytes = 4 + 4 + 4 + 4 + 16 + 1 + 16 + 24 + 4 + 2 + 4 + 6;
constexpr uint64_t kGroupBytes = 4 + 2;
// A group name keeps at most this many characters.
constexpr uint32_t kMaxGroupNameChars = 255;

using StructReader = MungedReader;
using StructWriter = MungedWriter;

bool Refuse(const char* what, uint32_t subset) {
    Trace::Printf(TT_Render, TL_Error, "Mesh::Read: %s (subset %u); the mesh is refused", what, subset);
    return false;
}

// Reads one subset's chunk into subset, whose streams and buffers go to the
// manager's lists as they are made.
class SubsetReader {
public:
    SubsetReader(GraphicsManager& graphics, BinaryStream& structure, StructReader& in, BinaryStream& data,
                 uint32_t materialCount, uint32_t number, bool checkIndices)
        : m_graphics(graphics),
          m_structure(structure),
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
        // Without a device there is no declaration and nothing draws the
        // subset.
        if (streamCount > 0 && m_graphics.Device() != nullptr) {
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
        const char* why = nullptr;
        VertexBufferRecord* record = ReadVertexChunk(m_graphics, m_structure, m_data, kMEMTAG_Mesh, why);
        if (record == nullptr)
            return Fail(why);
        if (subset.streams.PushBack(record) < 0) {
            m_graphics.ReleaseVertexBuffer(record);
            return Fail("no memory for a vertex buffer");
        }
        return true;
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
        // Every stream is drawn over the same vertex range: the shortest
        // bounds the indices.
        uint32_t limit = subset.streams.IsEmpty() ? 0 : UINT32_MAX;
        for (const VertexBufferRecord* stream : subset.streams)
            limit = std::min(limit, stream->VertexCount());
        const char* why = nullptr;
        // The tag is not checked: stored meshes may carry any.
        subset.indices = ReadIndexChunk(m_graphics, m_structure, m_data, limit, false, m_checkIndices, why);
        return subset.indices != nullptr || Fail(why);
    }

    GraphicsManager& m_graphics;
    BinaryStream& m_structure;
    StructReader& m_in;
    BinaryStream& m_data;
    uint32_t m_materialCount;
    uint32_t m_number;
    bool m_checkIndices;
};

bool WriteSubset(const MeshSubset& subset, BinaryStream& structure, StructWriter& out, BinaryStream& data) {
    out.U32(kSubsetTag);
    out.U32(subset.materialIndex);
    out.U32(subset.streams.Count());
    for (const VertexBufferRecord* stream : subset.streams)
        if (!out.ok || !WriteVertexChunk(structure, data, *stream))
            return false;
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
    if (!out.ok || !WriteIndexChunk(structure, data, *indices))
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
        SubsetReader subsetReader(graphics, in, reader, data, materialCount, i, checkIndices);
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
        if (!WriteSubset(*subset, out, writer, data)) {
            Trace::Printf(TT_Render, TL_Error, "Mesh::Write: a subset's buffers cannot be read or the stream failed");
            return false;
        }
    writer.U16(uint16_t(secondShort));
    writer.U16(uint16_t(firstShort));
    return writer.ok;
}

}  // namespace Yx
