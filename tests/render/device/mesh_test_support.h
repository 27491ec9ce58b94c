// Meshes for tests: a reference codec that writes bare reference words, the
// two streams of a munged mesh, building subsets from patterned bytes,
// reading a mesh back and comparing two meshes field by field and byte by
// byte.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gfx/gfx_resource.h"
#include "platform/gfx/gfx_types.h"
#include "render/device/graphics_manager.h"
#include "render/device/index_buffer.h"
#include "render/device/mesh.h"
#include "render/device/render_device_test_support.h"
#include "render/device/vertex_buffer.h"
#include "render/device/vertex_format.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"

namespace Yx::test {

using Bytes = std::vector<uint8_t>;

// Material references as bare words in the stream's byte order.
class WordRefCodec final : public MeshRefCodec {
public:
    // One word must have been read for this to succeed; any other result is passed on to the mesh
    // reader as a failure.
    bool ReadRef(BinaryStream& in, uint32_t& ref) override { return in.ReadU32(ref) == 1; }
    bool WriteRef(BinaryStream& out, uint32_t ref) override { return out.WriteU32(ref) == 1; }
};

// The structure holds the records and counts, the data holds vertex and index bytes. Neither
// stores which byte order was used, so a reader must be told.
struct MungedMesh {
    Bytes structure;
    Bytes data;
};

// Copies the bytes out, so the result outlives the file.
inline Bytes FileBytes(MemFile& file) { return Bytes(file.Data(), file.Data() + file.GetSize()); }

inline MungedMesh WriteMesh(const Mesh& mesh, bool bigEndian = false) {
    MemFile structure;
    MemFile data;
    BinaryStream out(structure, bigEndian);
    BinaryStream bytes(data, bigEndian);
    WordRefCodec refs;
    // An EXPECT and not an ASSERT, because a function that returns a value cannot use the latter.
    // After a failure the caller still gets the bytes written so far.
    EXPECT_TRUE(mesh.Write(out, bytes, refs));
    return {FileBytes(structure), FileBytes(data)};
}

// The mesh read from the bytes, listed; null (nothing left listed) when
// the reader refuses them.
inline Mesh* ReadMesh(GraphicsManager& graphics, const uint8_t* structure, size_t structureBytes, const uint8_t* data,
                      size_t dataBytes, bool bigEndian = false, bool checkIndices = true) {
    // The file's constructor takes a pointer to non-const bytes, hence the casts. The caller's
    // arrays must stay alive until this function returns.
    MemFile structureFile(const_cast<uint8_t*>(structure), structureBytes, false, false);
    MemFile dataFile(const_cast<uint8_t*>(data), dataBytes, false, false);
    BinaryStream in(structureFile, bigEndian);
    BinaryStream bytes(dataFile, bigEndian);
    WordRefCodec refs;
    Mesh* mesh = graphics.CreateMesh();
    if (mesh->Read(graphics, in, bytes, refs, checkIndices))
        return mesh;
    // CreateMesh has already listed the mesh, so a refused one is taken off the list before it is
    // destroyed. Otherwise the manager would keep a pointer to a dead mesh and its count would
    // stay one too high.
    graphics.RemoveMesh(mesh);
    Mesh::Destroy(graphics, mesh);
    return nullptr;
}

inline Mesh* ReadMesh(GraphicsManager& graphics, const MungedMesh& munged, bool bigEndian = false) {
    return ReadMesh(graphics, munged.structure.data(), munged.structure.size(), munged.data.data(), munged.data.size(),
                    bigEndian);
}

inline void DestroyMesh(GraphicsManager& graphics, Mesh* mesh) {
    // Null is ignored, and a mesh is destroyed only if the manager agrees to remove it from its
    // list.
    if (mesh != nullptr && graphics.RemoveMesh(mesh))
        Mesh::Destroy(graphics, mesh);
}

// count bytes counting up from seed.
inline Bytes Pattern(size_t count, uint8_t seed) {
    // Neighbouring bytes differ by 7 and wrap at 256: seed 1 gives 1, 8, 15 and so on, up to 253
    // and then 4. The values repeat only after 256 bytes, so shifted data shows up in a
    // comparison.
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = uint8_t(seed + i * 7);
    return bytes;
}

// Indices 0, 1, 2, ... wrapping below vertexCount, 16- or 32-bit.
inline Bytes Indices(uint32_t count, uint32_t vertexCount, bool is32) {
    Bytes bytes(size_t(count) * (is32 ? 4 : 2));
    for (uint32_t i = 0; i < count; ++i) {
        // Steps by five, so with 8 vertices the indices are 0, 5, 2, 7, 4 and so on. The vertex
        // count must not be zero, and for 16-bit indices it must be at most 65,536 or the
        // narrowing below would change values.
        const uint32_t index = (i * 5) % vertexCount;
        if (is32)
            std::memcpy(&bytes[i * 4], &index, 4);
        else {
            const uint16_t narrow = uint16_t(index);
            std::memcpy(&bytes[i * 2], &narrow, 2);
        }
    }
    return bytes;
}

// A subset of one stream per type (patterned vertices) and count indices.
inline MeshSubset* AddStreamsSubset(GraphicsManager& graphics, Mesh& mesh, std::vector<int32_t> types,
                                    uint32_t vertices, uint32_t indices, bool is32, uint8_t seed) {
    // The mesh takes the subset over at the push below. Fields not set here, such as the material
    // index, keep their values from creation, so a caller that reads the mesh back must also give
    // it a material.
    auto* subset = new MeshSubset();
    for (size_t i = 0; i < types.size(); ++i) {
        // Each stream starts from its own seed, so two streams exchanged would not compare equal.
        // The bytes live for one turn of the loop, and the buffer has to take its contents during
        // the create call.
        const Bytes bytes = Pattern(size_t(vertices) * GetVertexStride(types[i]), uint8_t(seed + i));
        VertexDescription description;
        description.data = bytes.data();
        description.count = vertices;
        description.vertexType = types[i];
        subset->streams.PushBack(graphics.CreateVertexBuffer(kMEMTAG_Mesh, kVertexBufferManaged, description));
    }
    const Bytes indexBytes = Indices(indices, vertices, is32);
    IndexDescription description;
    description.data = indexBytes.data();
    description.count = indices;
    description.is32Bit = is32;
    subset->indices = graphics.CreateIndexBuffer(description);
    subset->vertexCount = vertices;
    // Looked up after the loop because it depends on all the streams and on their order.
    subset->declaration =
        graphics.GetVertexDeclarationForStreams(subset->streams.Data(), subset->streams.Count(), nullptr);
    mesh.subsets.PushBack(subset);
    return subset;
}

// Every byte of a device buffer, read through a read-only lock.
inline Bytes BufferBytes(gfx::Buffer* buffer) {
    // A missing buffer and a failed lock both give an empty result, which differs from the bytes
    // of any filled buffer.
    if (buffer == nullptr)
        return {};
    const uint32_t size = buffer->GetDesc().size;
    void* data = nullptr;
    if (buffer->Lock(0, size, gfx::kLockReadOnly, &data) != gfx::Result::kOk)
        return {};
    // The pointer is valid only while the lock is held, so the bytes are copied before the unlock.
    Bytes bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    buffer->Unlock();
    return bytes;
}

inline void ExpectSameFloats(const float* a, const float* b, int n) {
    // Compares exactly, with no tolerance, because the values are stored and not recomputed. The
    // number in the message is the place in the list: in a box, float 4 is max.y.
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(a[i], b[i]) << "float " << i;
}

inline void ExpectSameSphere(const Sphere& a, const Sphere& b) {
    const float fa[] = {a.centre.x, a.centre.y, a.centre.z, a.radius};
    const float fb[] = {b.centre.x, b.centre.y, b.centre.z, b.radius};
    ExpectSameFloats(fa, fb, 4);
}

inline void ExpectSameBox(const Box3& a, const Box3& b) {
    const float fa[] = {a.min.x, a.min.y, a.min.z, a.max.x, a.max.y, a.max.z};
    const float fb[] = {b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z};
    ExpectSameFloats(fa, fb, 6);
}

// Every field, every buffer byte and the declarations (shared records).
inline void ExpectSameMesh(const Mesh& a, const Mesh& b) {
    EXPECT_EQ(a.firstShort, b.firstShort);
    EXPECT_EQ(a.secondShort, b.secondShort);
    EXPECT_EQ(a.firstFloat, b.firstFloat);
    EXPECT_EQ(a.secondFloat, b.secondFloat);
    ExpectSameSphere(a.sphere, b.sphere);
    ExpectSameBox(a.boxA, b.boxA);
    ExpectSameBox(a.boxB, b.boxB);
    // A failed ASSERT leaves this helper but not the test that called it. Here and below it keeps
    // the loops from indexing past the end of the shorter list.
    ASSERT_EQ(a.materials.Count(), b.materials.Count());
    for (uint32_t i = 0; i < a.materials.Count(); ++i)
        EXPECT_EQ(a.materials[i].Value(), b.materials[i].Value());
    ASSERT_EQ(a.subsets.Count(), b.subsets.Count());
    for (uint32_t s = 0; s < a.subsets.Count(); ++s) {
        SCOPED_TRACE(testing::Message() << "subset " << s);
        const MeshSubset& x = *a.subsets[s];
        const MeshSubset& y = *b.subsets[s];
        // Compares addresses, not contents, so both meshes must come from the same manager.
        EXPECT_EQ(x.declaration, y.declaration);
        ASSERT_EQ(x.streams.Count(), y.streams.Count());
        for (uint32_t i = 0; i < x.streams.Count(); ++i) {
            EXPECT_EQ(x.streams[i]->VertexType(), y.streams[i]->VertexType());
            EXPECT_EQ(x.streams[i]->VertexCount(), y.streams[i]->VertexCount());
            // Goes through the device side of each stream, so both meshes need a device; one read
            // without it has a null pointer here.
            EXPECT_EQ(BufferBytes(x.streams[i]->Device()->Buffer()), BufferBytes(y.streams[i]->Device()->Buffer()));
        }
        ASSERT_NE(x.indices, nullptr);
        ASSERT_NE(y.indices, nullptr);
        EXPECT_EQ(x.indices->Is32Bit(), y.indices->Is32Bit());
        EXPECT_EQ(x.indices->Count(), y.indices->Count());
        EXPECT_EQ(x.indices->Primitive(), y.indices->Primitive());
        EXPECT_EQ(BufferBytes(x.indices->Buffer()), BufferBytes(y.indices->Buffer()));
        EXPECT_EQ(x.vertexCount, y.vertexCount);
        EXPECT_EQ(x.materialIndex, y.materialIndex);
        EXPECT_EQ(x.maxJoint, y.maxJoint);
        EXPECT_EQ(x.groupValue, y.groupValue);
        EXPECT_EQ(Bytes(x.joints.begin(), x.joints.end()), Bytes(y.joints.begin(), y.joints.end()));
        ExpectSameSphere(x.sphere, y.sphere);
        ExpectSameBox(x.box, y.box);
        ASSERT_EQ(x.groups.Count(), y.groups.Count());
        for (uint32_t g = 0; g < x.groups.Count(); ++g) {
            ASSERT_EQ(x.groups[g].Count(), y.groups[g].Count());
            for (uint32_t r = 0; r < x.groups[g].Count(); ++r)
                EXPECT_EQ(x.groups[g][r], y.groups[g][r]);
        }
        EXPECT_EQ(std::vector<uint16_t>(x.groupValues.begin(), x.groupValues.end()),
                  std::vector<uint16_t>(y.groupValues.begin(), y.groupValues.end()));
        // Compares the text of the names, so a difference is printed as readable strings.
        EXPECT_STREQ(x.groupName.CStr(), y.groupName.CStr());
        EXPECT_EQ(x.carriedWord, y.carriedWord);
        EXPECT_EQ(x.carriedFloat, y.carriedFloat);
        EXPECT_EQ(x.depthBiasLevel, y.depthBiasLevel);
        EXPECT_EQ(0, std::memcmp(x.carriedBytes, y.carriedBytes, 2));
        EXPECT_EQ(0, std::memcmp(x.flags, y.flags, 5));
        EXPECT_EQ(x.rigidSkinning, y.rigidSkinning);
    }
}

}  // namespace Yx::test
