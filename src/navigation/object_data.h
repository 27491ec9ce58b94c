// ObjectData: the things placed on a world tile or in a level (resource
// "ObjectData", extension "ObjDt"): entity prototypes with their text,
// static meshes and trees in 15 groups with a bounding box each, occluders,
// effects, lights, sounds and navigation meshes, plus a collision shape.
// Tiles, path tiles and the waypoint graph refer to it.
//
// Every record starts with a placement of ten words (eight floats, two
// words) whose meaning belongs to the users outside navigation; they and
// the per-record values are read, kept and written unchanged.
//
// Binary form (tagged; every 32-bit value in the writer's byte order): the
// version (1; 0 also read), "objd", the origin, "prot" and the prototypes,
// 15 groups of "mesh" and meshes, "tree" and trees and the group bounds,
// "occl", "efct", "ligt", "soud" and "navm" with their records, the
// collision shape's reference and the end tag "djbo" ("objd" reversed). Strings are a u32
// length counting the terminator, then the bytes (0 for none); references
// are their resource names. Version 0 has two more bytes after a mesh's or
// a tree's mesh-set reference.
//
// Reading data from files checks every count against the bytes left at its
// entry's smallest size before anything is sized, keeps the string bounds
// (prototype names and texts 2047 characters, sound names 255, mesh names
// 260) and compiles prototype texts through the prototype compiler; a
// failed check fails the read (logged) and the object is destroyed. What
// the writer swaps for the other byte order the reader swaps back, so a
// file written for either order reads back as written.
//
// Ownership: the resource system owns loaded objects; an object owns its
// records, their Names and prototypes. Threading: built on the loading
// thread, read-only afterwards.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "core/vec3.h"
#include "object/prototype/prototype_ref.h"
#include "physics/terrain/effect_ref.h"
#include "physics/world/collision_shape.h"
#include "render/device/mesh_set.h"
#include "render/scene/data/render_settings_data.h"
#include "resources/rs_manager.h"
#include "resources/rs_ref.h"

namespace Yx {

class AttributeList;
class BinaryStream;

// The navigation mesh resource ("NvMsh") that object data names: a record
// without attributes, so a placed mesh's name loads an empty record. Its
// text form is the bare block "NavMeshData { }". Owned by the resource
// system (RsObjectManager).
struct NavMeshData {
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();
};

struct ObjectPlacement {
    float values[8] = {0, 0, 0, 0, 0, 0, 1.0f, 1.0f};
    uint32_t words[2] = {0, 0};
    bool operator==(const ObjectPlacement&) const = default;
};

struct ObjectPrototypeRecord {
    ObjectPlacement placement{{0, 0, 0, 0, 0, 0, 1.0f, 1.0f}, {0, 2}};
    Name name;
    PrototypeRef prototype;
};

struct ObjectMeshRecord {
    ObjectPlacement placement;
    MeshSetRef meshSet;
    uint32_t value = 0x3F800000u;  // the bits of 1.0
};

struct ObjectTreeRecord {
    static constexpr uint32_t kValueCount = 18;
    ObjectPlacement placement;
    MeshSetRef meshSet;
    float values[kValueCount] = {1.0f, 1.0f, 0,    0,     1.0f, 0.3f,  0.4f, 0.9f, 1.0f,
                                 1.5f, 0.5f, 1.0f, -1.0f, 1.0f, -0.2f, 0,    0.1f, 1.0f};
};

struct ObjectOccluderRecord {
    ObjectPlacement placement;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    uint32_t words[3] = {0, 0, 0};
};

struct ObjectEffectRecord {
    ObjectPlacement placement;
    EffectRef effect;
    uint32_t value = 0xFFFFFFFFu;
};

// Fields in storage order; those marked "not stored" keep their defaults
// through a write and a read.
struct ObjectLightRecord {
    ObjectPlacement placement;
    vec3 vector0{0, 0, 0};
    vec3 vector1{1, 1, 1};
    float notStored0[3] = {1.0f, 1.0f, 1.0f};
    uint32_t words0[3] = {0x3F800000u, 0, 0};  // 1.0, 0, 0
    uint8_t bytes[2] = {0, 0};
    vec3 vector2{1, 1, 1};
    uint32_t words1[3] = {0x3F800000u, 0, 0x3F800000u};  // 1.0, 0, 1.0
    uint32_t notStored1 = 0;
    TextureRef texture;
    vec3 vector3{0, -1, 0};
    vec3 vector4{0, 0, -1};
    uint32_t words2[3] = {0x3F800000u, 0x447A0000u, 0x447A0000u};  // 1.0, 1000.0, 1000.0
    float notStored2 = 1.0f;
    uint32_t word3 = 0;
    uint32_t notStored3 = 0;
};

struct ObjectSoundRecord {
    ObjectPlacement placement;
    Name name;
    int32_t notStored0 = -1;
    uint8_t notStored1 = 0;
};

struct ObjectNavMeshRecord {
    ObjectPlacement placement;
    Name name;  // the mesh resource's name as read (empty: none)
    RsRef<NavMeshData> mesh;
};

struct ObjectData {
    static constexpr uint32_t kGroupCount = 15;
    static constexpr uint32_t kVersion = 1;
    // The reported size of an empty object, and of each record.
    static constexpr uint32_t kBaseSize = 928;
    static constexpr uint32_t kPrototypeSize = 48;
    static constexpr uint32_t kMeshSize = 48;
    static constexpr uint32_t kTreeSize = 116;
    static constexpr uint32_t kOccluderSize = 128;
    static constexpr uint32_t kEffectSize = 48;
    static constexpr uint32_t kLightSize = 176;
    static constexpr uint32_t kSoundSize = 52;
    static constexpr uint32_t kNavMeshSize = 48;

    static Rs_Descriptor& StaticRsDescriptor();

    // The size in bytes the object reports (a 32-bit layout's figure, not
    // sizeof).
    uint64_t ReportedSize() const;

    vec3 origin{0, 0, 0};
    Array<ObjectPrototypeRecord> prototypes{kMEMTAG_Navigation};
    Array<ObjectMeshRecord> meshes[kGroupCount];
    Array<ObjectTreeRecord> trees[kGroupCount];
    vec3 boundsMin[kGroupCount];
    vec3 boundsMax[kGroupCount];
    Array<ObjectEffectRecord> effects{kMEMTAG_Navigation};
    Array<ObjectLightRecord> lights{kMEMTAG_Navigation};
    Array<ObjectSoundRecord> sounds{kMEMTAG_Navigation};
    Array<ObjectOccluderRecord> occluders{kMEMTAG_Navigation};
    Array<ObjectNavMeshRecord> navMeshes{kMEMTAG_Navigation};
    RsRef<CollisionShape> collisionShape;
};

class ObjectDataRsManager final : public RsManager {
public:
    void* CreateObject(const Rs_Descriptor& descriptor) override;
    void DestroyObject(const Rs_Descriptor& descriptor, void* instance) override;
    // Reads the binary form in this machine's byte order.
    void* ConstructFromData(RsCacheHelper& helper, const Rs_Descriptor& descriptor, const RsHashRecord* hash,
                            File* extra, File* data, RsFile* file) override;
    void WriteMunged(void* instance, const Rs_Descriptor& descriptor, File& out) override;

    // The version word and the object, in the stream's byte order. Null
    // (logged) for data that fails a check.
    static ObjectData* Read(BinaryStream& stream);
    // Version 1 and the object; false when a write failed.
    static bool Write(BinaryStream& stream, const ObjectData& object);
};

}  // namespace Yx
