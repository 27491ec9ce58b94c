// The art baker: small text descriptions of our own (one file per asset,
// <path>.<Txtr|Mtrl|MshSt|Rig|Anim>.art) turned into the engine's files:
// textures as munged payloads with their mips, materials and mesh sets as
// text records, meshes as munged files with one subset per material (skinned
// when the model names a rig), rigs and compressed clips as munged resource
// files, and the manifest that packs them. Descriptions are read whole and checked, references
// between them included, before anything is written; every file is written
// beside its place and renamed into it, so a refusal or a crash leaves no
// half file.
//
// Threading: one baker on one thread (it owns a graphics manager on a
// validating device without a backend, on which meshes and textures are
// made to be written).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/box3.h"
#include "core/quat.h"
#include "core/vec3.h"
#include "render/scene/builtin_shapes.h"

namespace Yx {
class AnimResource;
class Rig;
}  // namespace Yx

namespace Yx::textnode {
struct Node;
class Reader;
}  // namespace Yx::textnode

namespace Yx::artbake {

// Largest texture side the baker makes.
inline constexpr uint32_t kMaxTextureSide = 4096;
// A subset's vertices are numbered in 16 bits.
inline constexpr uint32_t kMaxSubsetVertices = 65535;
// The skinned mesh shader holds 48 joint matrices, so a rig has at most 48
// joints.
inline constexpr uint32_t kMaxRigJoints = 48;
// A clip's frames per second, and the frames any clip may have.
inline constexpr float kMaxFrameRate = 120.0f;
inline constexpr uint32_t kMaxClipFrames = 7200;

struct Colour {
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
};

struct TextureDesc {
    // Blades: upright tapering blades (a grass tuft seen from the side),
    // their feet on the bottom row, the first colour at the foot and the
    // second at the tip, transparent between them.
    enum Pattern { kFlat, kStripes, kChecks, kNoise, kBlades };
    Pattern pattern = kFlat;
    uint32_t size = 1;
    // 0: the whole chain down to 1 x 1.
    uint32_t mips = 0;
    Colour colours[2];
    // Stripes across, checks per side, noise cells per side (of the first
    // octave), blades across.
    uint32_t cells = 4;
    uint32_t seed = 1;
    // Noise: octaves summed, each of twice the cells of the one before and
    // persistence times its amplitude; with more than one, the sum is
    // stretched from its lowest to its highest texel over the colours.
    uint32_t octaves = 1;
    float persistence = 0.5f;
};

struct MaterialDesc {
    std::string shader = "RenderMesh";
    // Slot attribute name ("DiffuseTexture") to texture resource name.
    std::vector<std::pair<std::string, std::string>> textures;
    vec3 colour{1.0f, 1.0f, 1.0f};
    // Material attribute name to its value's text ("0.5", "<1, 0, 0>").
    std::vector<std::pair<std::string, std::string>> constants;
    uint32_t line = 0;
};

struct PartDesc {
    // kFile: the meshes of a glTF 2.0 or OBJ file made elsewhere.
    enum Shape { kBox, kCylinder, kSphere, kCapsule, kLathe, kExtrude, kFile };
    enum Uv { kNatural, kBoxProjection };
    Shape shape = kBox;
    vec3 size{1.0f, 1.0f, 1.0f};
    float radius = 0.5f;
    float height = 1.0f;
    uint32_t segments = 12;
    uint32_t rings = 8;
    // Lathe: (radius, height) from top to bottom; extrude: (x, y) counter-
    // clockwise, convex, extruded along z by height.
    std::vector<std::pair<float, float>> points;
    // A file shape's model, relative to the description's folder.
    std::string file;
    vec3 at{0.0f, 0.0f, 0.0f};
    // Degrees about x, then y, then z.
    vec3 rotate{0.0f, 0.0f, 0.0f};
    std::string material;
    // The rig joint the part moves with (a model that names a rig).
    std::string joint;
    Colour colour;
    Uv uv = kNatural;
    float uvScale = 1.0f;
    uint32_t line = 0;
};

struct ModelDesc {
    std::vector<PartDesc> parts;
    // The rig that skins it (empty: a rigid model).
    std::string rig;
    uint32_t rigLine = 0;
};

// A rig's joints, parents before children (the description may list them
// in any order; the reader sorts them and refuses cycles).
struct JointDesc {
    std::string name;
    // Index into the sorted joints, -1 for the root.
    int32_t parent = -1;
    // The rest pose in the parent's frame: translation, then degrees about x,
    // y, z.
    vec3 at{0.0f, 0.0f, 0.0f};
    vec3 rotate{0.0f, 0.0f, 0.0f};
    uint32_t line = 0;
};

struct RigDesc {
    std::vector<JointDesc> joints;
    // The longest clip the rig plays, in seconds.
    float maxClipSeconds = 10.0f;
    // The index of name among the joints, or -1.
    int32_t Find(const std::string& name) const;
};

// One key of a joint track: its frame and a value (degrees about x, y, z on
// top of the rest rotation, or an offset from the rest translation).
struct KeyDesc {
    uint32_t frame = 0;
    vec3 value{0.0f, 0.0f, 0.0f};
    uint32_t line = 0;
};

struct TrackDesc {
    std::string joint;
    std::vector<KeyDesc> rotate;
    std::vector<KeyDesc> move;
    uint32_t line = 0;
};

// An animation event: the class the engine makes (derived from AnimEvent)
// at the frame, on a joint (empty: the entity) at an offset in its frame.
struct EventDesc {
    uint32_t frame = 0;
    std::string className;
    std::string joint;
    vec3 at{0.0f, 0.0f, 0.0f};
    // The class's own attributes (a sound, an effect, a flag), each one
    // value, handed to the engine's reader as written.
    std::vector<std::pair<std::string, std::string>> attributes;
    uint32_t line = 0;
};

struct ClipDesc {
    std::string rig;
    float frameRate = 30.0f;
    // Frames 0 .. frames - 1; the duration is (frames - 1) / frameRate.
    uint32_t frames = 2;
    bool loop = false;
    // The root's displacement and its turn about up (degrees) over one
    // pass, as root tracks from nothing to them at an even pace.
    vec3 move{0.0f, 0.0f, 0.0f};
    float turn = 0.0f;
    std::vector<TrackDesc> tracks;
    std::vector<EventDesc> events;
    uint32_t line = 0;
    uint32_t framesLine = 0;
    uint32_t rigLine = 0;
    float Duration() const { return float(frames - 1) / frameRate; }
};

struct Asset {
    enum Kind { kTexture, kMaterial, kModel, kRig, kClip };
    Kind kind = kTexture;
    // The resource name without its extension ("Art/Mechs/Warden").
    std::string base;
    // The description's own name carries an extension ("White.dds.Txtr.art"):
    // the resource is named base alone, as the engine asks for it.
    bool ownExtension = false;
    // The description's path, for messages.
    std::string file;
    // The art folder the description lies in (its path less the folders of
    // its name): the files a model reads may not leave it.
    std::string artFolder;
    TextureDesc texture;
    MaterialDesc material;
    ModelDesc model;
    RigDesc rig;
    ClipDesc clip;
};

// The extension each kind's resource is named with.
const char* ResourceExtension(Asset::Kind kind);
// The name the asset's resource is packed under: base and the kind's
// extension ("Art/Mechs/Warden.MshSt"), or base alone with its own one.
std::string ResourceName(const Asset& asset);

// The resource names' first folder when none is given.
inline constexpr const char* kDefaultPrefix = "Art";

// Reads one description. file names it in messages; name is its path below
// the art folder without ".art" ("Mechs/Warden.Txtr"), named below prefix.
// False with "<file>:<line>: <problem>".
bool ParseAsset(const std::string& file, const std::string& name, const std::string& text, Asset& out,
                std::string& message, const std::string& prefix = kDefaultPrefix);

// Every level of a texture, the largest first: BGRA bytes, row by row.
std::vector<std::vector<uint8_t>> BakeTexels(const TextureDesc& texture);

// One subset of a model: the vertices and triangles drawn with material.
struct Subset {
    std::string material;
    std::vector<ConsoleMeshVertex> vertices;
    // Full-precision positions and first UVs, for bounds and mip constants.
    std::vector<vec3> positions;
    std::vector<std::pair<float, float>> uvs;
    std::vector<uint16_t> indices;
    // A skinned subset's rig joint per vertex (empty: rigid).
    std::vector<uint8_t> joints;
};

// The model's geometry, one subset per material in the order parts first
// name them; with rig (the description the model names) every vertex is
// bound whole to its part's joint. False with "<file>:<line>: <problem>"
// when a subset would pass the 16-bit vertex numbers, a part names no
// joint of the rig or a part's model file is missing or cannot be read.
bool BuildModel(const Asset& asset, std::vector<Subset>& out, std::string& message, const RigDesc* rig = nullptr);

// The whole bake: every "*.art" below artFolder into outFolder (the
// resources under "<prefix>/...", with "<prefix>.manifest" for rspack).
// False with the first problem; nothing is written unless every description
// is good.
bool BakeFolder(const std::string& artFolder, const std::string& outFolder, std::string& message,
                const std::string& prefix = kDefaultPrefix);

// The munged bytes of what a model or texture writes (a ".~c" file), for
// the tool and its tests; empty with message when refused. Skinned subsets
// are written in the "_Console" skinned layout: joint indices, weights, the
// position as normalised shorts over the mesh's box (the shader scales them
// back by the box's centre and half size), the rest as the rigid layout.
std::vector<uint8_t> MungeMesh(const std::string& meshName, const std::vector<Subset>& subsets,
                               std::string& message);
std::vector<uint8_t> MungeTexture(const TextureDesc& texture, std::string& message);

// The text records of a material and a model's mesh set; empty with message
// when the engine's reader refuses what would be written.
// renderFlags: the material's render flags, which mesh sets carry.
std::string MaterialRecord(const Asset& asset, uint16_t& renderFlags, std::string& message);
// flags: each material's render flags by resource name.
std::string MeshSetRecord(const Asset& asset, const std::vector<Subset>& subsets,
                          const std::map<std::string, uint16_t>& flags, std::string& message);

// ---- Rigs and clips (art_rig.cpp).

// The readers of the two descriptions, called by ParseAsset.
bool ReadRig(textnode::Reader& reader, const textnode::Node& root, RigDesc& out);
bool ReadClip(textnode::Reader& reader, const textnode::Node& root, ClipDesc& out);

// The engine's rig of a rig description.
void BuildRig(const RigDesc& desc, Rig& out);
// The engine's clip of a clip description played on rig (the description it
// names): every joint of the rig a track, the keys interpolated frame by
// frame and kept at the keyed frames, encoded by the clip encoder. Null with
// "<file>:<line>: <problem>" for a key of a joint the rig lacks or a clip
// longer than the rig allows; the caller destroys the clip
// (AnimResource::Destroy).
AnimResource* BuildClip(const Asset& clip, const Asset& rig, std::string& message);

// The munged files of a rig and a clip, each read back through the engine's
// reader first; empty with message when refused.
std::vector<uint8_t> MungeRig(const Rig& rig, std::string& message);
std::vector<uint8_t> MungeClip(const AnimResource& clip, std::string& message);

}  // namespace Yx::artbake
