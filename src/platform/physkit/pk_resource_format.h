// The physics resource format: the pointer-free binary form of collision
// shapes, rigid bodies, ragdolls and camera paths.
//
// Little-endian, read and written field by field. A 32-byte header (magic
// "YXPK", format version, root kind, total byte count, section count, two
// zero words) is followed by a table of sections {kind, offset, size,
// count}, kinds ascending and each at most once, every section 16-byte
// aligned, in table order and inside the file. Objects lie in arrays by
// kind and refer to each other by index; a reference may only point to an
// earlier object of the right kind, so the graph builds in one pass. Names
// live in a pool of terminated strings.
//
// The reader checks every offset, size, count, reference, float and name
// before it reads or allocates, and refuses the whole resource with one
// report (kPkReportBadResource) naming the file, the section and the value.
// Nothing read takes an id: ids come when objects enter a world.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "platform/physkit/pk_referenced.h"

namespace Yx {

class PkLoadedData;
class PkRagdollInstance;
class PkRigidBody;
class PkSampledAnimation;
class PkShape;
class PkSkeletonMapper;

inline constexpr uint32_t kPkReportBadResource = 0x504B0009u;

inline constexpr uint32_t kPkResourceMagic = 0x4B505859u;  // "YXPK"
inline constexpr uint32_t kPkResourceVersion = 2;

enum class PkResourceKind : uint32_t { Any = 0, CollisionShape = 1, RigidBody = 2, Ragdoll = 3, CameraPath = 4 };

enum class PkSectionKind : uint32_t {
    Strings = 1,
    Vectors = 2,        // vec4: convex vertices and planes
    MeshVertices = 3,   // vec3
    MeshTriangles = 4,  // three u32 indices
    MeshMaterials = 5,  // u16
    MeshSubParts = 6,   // six u32: first and count of vertices, triangles, materials
    Payloads = 7,       // bytes of registered shape classes
    Shapes = 8,
    Bodies = 9,
    Constraints = 10,
    Bones = 11,
    MapperPairs = 12,
    Mappers = 13,
    Animation = 14,
};

// Caps the reader holds counts to.
inline constexpr uint32_t kPkMaxResourceShapes = 65536;
inline constexpr uint32_t kPkMaxResourceBodies = 65536;
inline constexpr uint32_t kPkMaxResourceTriangles = 1000000;
inline constexpr uint32_t kPkMaxResourceVertices = 3000000;

const char* PkResourceKindName(PkResourceKind kind);
const char* PkSectionKindName(PkSectionKind kind);

// What a resource holds. Read contents belong to the loaded data; contents
// handed to the writer are only read.
struct PkResourceContents {
    PkResourceKind kind = PkResourceKind::Any;
    PkShape* shape = nullptr;                 // CollisionShape
    PkRigidBody* body = nullptr;              // RigidBody
    PkRagdollInstance* ragdoll = nullptr;     // Ragdoll
    PkSkeletonMapper* toRagdoll = nullptr;    // Ragdoll, may be null
    PkSkeletonMapper* fromRagdoll = nullptr;  // Ragdoll, may be null
    PkSampledAnimation* animation = nullptr;  // CameraPath
};

// Where the kit writes a resource: the engine adapts its own files to this.
// Allocated from the kit's memory; reference-counted.
class PkStreamWriter : public PkReferenced {
public:
    virtual bool IsOk() const = 0;
    // The count written, or a negative count on failure.
    virtual int64_t Write(const void* bytes, uint32_t count) = 0;
    virtual void Flush() = 0;
    virtual bool SeekTellSupported() const = 0;
    // whence: 0 from the start, 1 from the current position, 2 from the end.
    virtual bool Seek(int64_t offset, int whence) = 0;
    virtual int64_t Tell() const = 0;

protected:
    ~PkStreamWriter() override = default;
};

// Appends the resource to out; false, with a report, when an object of it
// cannot be written (a shape of an unregistered class, a missing root).
bool PkWriteResource(const PkResourceContents& contents, Array<uint8_t>& out);
// The same through a stream writer; false as well when the writer fails.
bool PkWriteResource(const PkResourceContents& contents, PkStreamWriter& out);

// Builds the objects of the resource in bytes[0, size). expected other than
// Any refuses a root of another kind. Answers the loaded data (one reference
// for the caller) holding every object built, with out pointing at them;
// null, with one report naming fileName (may be null), when refused.
PkLoadedData* PkReadResource(const void* bytes, size_t size, const char* fileName, PkResourceKind expected,
                             PkResourceContents& out);

}  // namespace Yx
