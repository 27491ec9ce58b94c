// Mesh: the drawable form of a mesh resource ("Mesh", "Mesh Data"): device
// vertex and index buffers split into subsets, each drawn with one material
// of the mesh's list, with bounds and skinning data; and its munged format
// (mesh_format.cpp), a structure stream of chunks beside a data stream of
// raw vertex and index bytes.
//
// Ownership: GraphicsManager::CreateMesh makes a mesh and lists it; whoever
// made it takes it out of the list (GraphicsManager::RemoveMesh) and then
// calls Mesh::Destroy, which hands its buffers to the manager's release
// lists. The manager's end destroys the meshes still listed. Threading: a
// mesh is built, written and destroyed on the device thread (it makes and
// locks device buffers) and is immutable once built.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "core/box3.h"
#include "core/name.h"
#include "core/shapes.h"
#include "resources/rs_ref.h"

namespace Yx {

class BinaryStream;
class GraphicsManager;
class IndexBufferRecord;
class VertexBufferRecord;
class VertexDeclarationRecord;
struct IndexDescription;
struct VertexDescription;

// A mesh names at most this many materials: material lists keep one bit per
// material in 64-bit masks.
inline constexpr uint32_t kMaxMeshMaterials = 64;
// A subset binds at most this many vertex streams (the device's limit).
inline constexpr uint32_t kMaxMeshStreams = 16;

// How material references cross the munged format: the resource system's
// name codec when a resource loads or munges; tests pass their own.
class MeshRefCodec {
public:
    virtual ~MeshRefCodec() = default;
    // False when the stream fails or the reference cannot be read.
    virtual bool ReadRef(BinaryStream& in, uint32_t& ref) = 0;
    virtual bool WriteRef(BinaryStream& out, uint32_t ref) = 0;
};

// One group record of a subset: a 32-bit value and ten 16-bit values, data
// carried through the format.
struct MeshGroupRecord {
    uint32_t value = 0;
    uint16_t shorts[10] = {};

    bool operator==(const MeshGroupRecord&) const = default;
};
static_assert(sizeof(MeshGroupRecord) == 24);

class MeshSubset {
public:
    MeshSubset() = default;
    ~MeshSubset() = default;
    MeshSubset(const MeshSubset&) = delete;
    MeshSubset& operator=(const MeshSubset&) = delete;
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    // Hands every stream's record to the manager's release list, releases
    // the index buffer and frees the subset.
    static void Destroy(GraphicsManager& graphics, MeshSubset* subset);

    // The shared declaration of the streams (the manager keeps it).
    VertexDeclarationRecord* declaration = nullptr;
    Array<VertexBufferRecord*> streams = Array<VertexBufferRecord*>(kMEMTAG_Mesh);
    IndexBufferRecord* indices = nullptr;
    // The first stream's vertex count, in full (indices may be 32-bit).
    uint32_t vertexCount = 0;
    // Position of the subset's material in the mesh's list (below the count).
    uint8_t materialIndex = 0;
    // -1 when there are no joints.
    int16_t maxJoint = -1;
    int16_t groupValue = -1;
    // The skeleton joints whose matrices the subset's skinning uses.
    Array<uint8_t> joints = Array<uint8_t>(kMEMTAG_Mesh);
    Sphere sphere;
    Box3 box;
    // One list of records per group, and one value per group.
    Array<Array<MeshGroupRecord>> groups = Array<Array<MeshGroupRecord>>(kMEMTAG_Mesh);
    Array<uint16_t> groupValues = Array<uint16_t>(kMEMTAG_Mesh);
    Name groupName;
    // Carried from the munged files to their readers, uninterpreted.
    uint32_t carriedWord = 0;
    float carriedFloat = 1.0f;
    // Drawing offsets the depth of subsets with a non-zero level.
    uint8_t depthBiasLevel = 0;
    uint8_t carriedBytes[2] = {1, 1};
    // Foliage, foliage detail, decal transparency, skip, shadow skip.
    uint8_t flags[5] = {0, 0, 0, 0, 0};
    uint8_t rigidSkinning = 0;
    // The skeleton channels whose blend-shape weights move the subset's
    // vertices (empty: none). The munged format does not carry them yet.
    Array<uint16_t> blendShapeWeights = Array<uint16_t>(kMEMTAG_Mesh);
};

class Mesh {
public:
    static Rs_Descriptor& StaticRsDescriptor();

    Mesh() = default;
    ~Mesh() = default;
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    // Destroys every subset, returns the render-memory block to the pool and
    // frees the mesh (already out of the manager's list). Nothing for null.
    static void Destroy(GraphicsManager& graphics, Mesh* mesh);

    // A subset of one managed stream made from the descriptions, drawn with
    // material (appended to the list when absent), with the given bounds.
    // Null (logged, nothing added) when a 65th material would be needed or a
    // buffer cannot be made.
    MeshSubset* AddSubset(GraphicsManager& graphics, const Box3& subsetBox, const Sphere& subsetSphere,
                          uint32_t material, const VertexDescription& vertices, const IndexDescription& indices);

    // Reads the munged form into this fresh mesh (structure from in, raw
    // bytes from data, material references through refs). Every count is
    // checked against the bytes its stream has before anything is made,
    // and every index against the vertex count of the subset's streams
    // (checkIndices off serves only to measure that check). Without a
    // device (a headless game) the mesh keeps its subsets, counts, bounds,
    // joints and materials, and no buffers or declarations: it is checked
    // as fully and never drawn. False, logged, on any refusal; the
    // half-built mesh is then the caller's to destroy.
    bool Read(GraphicsManager& graphics, BinaryStream& in, BinaryStream& data, MeshRefCodec& refs,
              bool checkIndices = true);
    // Writes the munged form in out's byte order; vertex and index bytes
    // are read back through read-only locks. False when a stream fails or a
    // buffer cannot be locked (a mesh read without a device has none).
    bool Write(BinaryStream& out, BinaryStream& data, MeshRefCodec& refs) const;

    // Bytes of the records, the device buffers and the tables (what the
    // mesh resource reports as its size).
    uint64_t GetMemorySize() const;

    Array<MeshSubset*> subsets = Array<MeshSubset*>(kMEMTAG_Mesh);
    // A render-memory block returned to the pool with the mesh, or null.
    void* poolBlock = nullptr;
    // Carried through the munged format; drawing takes a negative second
    // value for a mesh without skinning.
    int16_t firstShort = -1;
    int16_t secondShort = -1;
    // Material references (uncounted handles of the material type).
    Array<RsRefBase> materials = Array<RsRefBase>(kMEMTAG_Mesh);
    float firstFloat = -1.0f;
    float secondFloat = -1.0f;
    Sphere sphere;
    Box3 boxA;
    // Drawing derives the subset centre and range from it.
    Box3 boxB{vec3{-1.0f, -1.0f, -1.0f}, vec3{1.0f, 1.0f, 1.0f}};
    // The mesh resource's own handle (null without a row).
    RsRef<Mesh> ownRef;
};

// The bytes one material adds to a mesh's size estimate: the material
// record's size, which the materials' library sets at start-up (0 until
// then).
size_t MeshMaterialRecordBytes();
void SetMeshMaterialRecordBytes(size_t bytes);

}  // namespace Yx
