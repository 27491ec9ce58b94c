// The mesh set's munged mesh file, and the material and mesh-set records
// checked by reading them back through the engine.
#include "artbake/art_bake.h"

#include <algorithm>
#include <cmath>

#include "animation/anim_resource.h"
#include "animation/rig.h"
#include "artbake/art_bake_internal.h"
#include "artbake/art_text.h"
#include "munge/munge_device.h"
#include "object/reflection/attribute_list.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "render/device/graphics_manager.h"
#include "render/device/index_buffer.h"
#include "render/device/material.h"
#include "render/device/mesh.h"
#include "render/device/mesh_munger.h"
#include "render/device/mesh_set.h"
#include "render/device/texture.h"
#include "render/device/vertex_buffer.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_munged_file.h"
#include "resources/rs_munged_header.h"
#include "textnode/text_node.h"

namespace Yx::artbake {

namespace {

using art_bake_internal::Vector;

// One vertex of the "_Console" skinned layout (kVERTTYPE_Skin_Console).
struct SkinConsoleVertex {
    uint8_t joints[4];
    uint8_t weights[4];
    // Each of the first three shorts is a fraction of the mesh box's half size, so they mean
    // nothing without the box they were packed against. SkinVertices fills them.
    int16_t position[4];
    uint16_t texCoord[4];
    uint32_t normal;
    uint32_t tangent;
    uint32_t colours[2];
};
// The vertices go to the device as raw memory, so the size must match the layout: 4 + 4 + 8 + 8 +
// 4 + 4 + 8 = 40 bytes, with no padding.
static_assert(sizeof(SkinConsoleVertex) == 40);

using tools::MungeDevice;

// Material references as the resource system writes them: the name.
class NameCodec final : public MeshRefCodec {
public:
    explicit NameCodec(const std::vector<std::string>& names) : m_names(names) {}
    // The codec serves writing alone, so any attempt to read a reference is refused.
    bool ReadRef(BinaryStream&, uint32_t&) override { return false; }
    bool WriteRef(BinaryStream& out, uint32_t ref) override {
        // Rows count from 1. Row 0, a row past the list or a string that writes nothing fails the
        // whole mesh write, so no reference goes out without its name.
        const uint32_t row = RsRefRow(ref);
        return row >= 1 && row <= m_names.size() && out.WriteString(m_names[row - 1].c_str()) > 0;
    }

private:
    // Held by reference, so the list must outlive the codec and must be complete before the mesh
    // is written.
    const std::vector<std::string>& m_names;
};

// The sphere sits at the box's centre and reaches the farthest point, which need not be the
// smallest sphere possible. Points (0,0,0) and (2,0,0) give the centre (1,0,0) and the radius 1.
void Bounds(const std::vector<vec3>& positions, Box3& box, Sphere& sphere) {
    if (positions.empty()) {
        box = Box3(vec3{0, 0, 0}, vec3{0, 0, 0});
        sphere = Sphere{vec3{0, 0, 0}, 0.0f};
        return;
    }
    // Starting from the first point, not from zero, keeps the origin out of the box of a mesh that
    // lies away from it.
    box = Box3(positions[0], positions[0]);
    for (const vec3& p : positions) {
        box.min = vec3{std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
        box.max = vec3{std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
    }
    // The centre needs the finished box, so the radius takes a second pass over the points.
    sphere.centre = (box.min + box.max) * 0.5f;
    sphere.radius = 0.0f;
    for (const vec3& p : positions)
        sphere.radius = std::max(sphere.radius, (p - sphere.centre).Length());
}

// A skinned subset's vertices (none for a rigid one), positions as
// normalised shorts over box: centre + short / 32767 x half size.
std::vector<SkinConsoleVertex> SkinVertices(const Subset& s, const Box3& box) {
    std::vector<SkinConsoleVertex> out;
    if (s.joints.size() != s.vertices.size())
        return out;
    const vec3 centre = (box.min + box.max) * 0.5f;
    const vec3 half = (box.max - box.min) * 0.5f;
    auto component = [](float p, float c, float h) {
        // An axis without thickness would divide by zero. Its component becomes 0, which decodes
        // to the centre, where all the points lie on that axis.
        const float q = h > 1e-6f ? (p - c) / h : 0.0f;
        // The clamp comes before the rounding so that float error at the box's faces cannot
        // overflow a short. On an axis from -2 to 2, p = 1 gives q = 0.5, then 16383.5, stored as
        // 16384.
        return int16_t(std::lround(std::clamp(q, -1.0f, 1.0f) * 32767.0f));
    };
    for (size_t i = 0; i < s.vertices.size(); ++i) {
        const ConsoleMeshVertex& v = s.vertices[i];
        // Positions are kept apart from the packed vertices, and both are read at the same index,
        // so the two lists must have equal lengths.
        const vec3& p = s.positions[i];
        // Zeroed first, so the three joint and weight slots not set below carry no influence.
        SkinConsoleVertex k{};
        k.joints[0] = s.joints[i];
        // Each vertex follows a single joint, so the full byte weight goes to the first slot.
        k.weights[0] = 255;
        k.position[0] = component(p.x, centre.x, half.x);
        k.position[1] = component(p.y, centre.y, half.y);
        k.position[2] = component(p.z, centre.z, half.z);
        // The largest short, which is 1.0 on the scale the other three components use.
        k.position[3] = 32767;
        std::copy(v.texCoord, v.texCoord + 4, k.texCoord);
        k.normal = v.normal;
        k.tangent = v.tangent;
        k.colours[0] = v.colours[0];
        k.colours[1] = v.colours[1];
        out.push_back(k);
    }
    return out;
}

// The text's record read back through the engine's reader as T; false when
// refused.
template <class T, class Check>
bool ReadsBack(const std::string& text, Check check) {
    T* object = nullptr;
    TextInputDataStream in(text.c_str(), text.size());
    // The order matters: check sees the object only after a successful read that made one. The
    // object is deleted on every outcome, so check must copy out whatever it wants to keep.
    const bool read = ReadObject(in, object) && object != nullptr && check(*object);
    delete object;
    return read;
}

}  // namespace

std::vector<uint8_t> MungeMesh(const std::string& meshName, const std::vector<Subset>& subsets,
                               std::string& message) {
    // The device lives as long as this call, so the mesh made on it has to be given back before
    // the function returns.
    MungeDevice device;
    GraphicsManager* graphics = device.Graphics();
    // Refused before a mesh exists, so this return has nothing to release.
    if (graphics == nullptr || subsets.empty()) {
        message = meshName + ": no device to make the mesh on, or no subsets";
        return {};
    }
    Mesh* mesh = graphics->CreateMesh();
    std::vector<std::string> names;
    std::vector<vec3> all;
    for (const Subset& s : subsets)
        all.insert(all.end(), s.positions.begin(), s.positions.end());
    bool made = mesh != nullptr && !all.empty();
    if (made) {
        // The whole mesh's box must be set before the loop below, because SkinVertices packs each
        // subset's positions against boxB.
        Bounds(all, mesh->boxA, mesh->sphere);
        mesh->boxB = mesh->boxA;
    }
    // The first subset that cannot be added clears made and ends the loop. Control still falls
    // through to the release of the mesh.
    for (size_t i = 0; made && i < subsets.size(); ++i) {
        const Subset& s = subsets[i];
        // Subsets that share a material share one name and so one reference. Names keep the order
        // in which they first appear.
        auto name = std::find(names.begin(), names.end(), s.material);
        if (name == names.end())
            name = names.insert(names.end(), s.material);
        // The index from 0 becomes a row from 1, the numbering NameCodec turns back into a name:
        // the first material is row 1.
        const uint32_t ref = RsRefFromRow(uint32_t(name - names.begin()) + 1);
        Box3 box;
        Sphere sphere;
        Bounds(s.positions, box, sphere);
        // Packed against the mesh's box and not the subset's own, so every skinned subset uses the
        // same scale and positions on shared seams agree.
        const std::vector<SkinConsoleVertex> skinned = SkinVertices(s, mesh->boxB);
        // One skinned subset is enough to set this for the whole mesh. A mesh with rigid subsets
        // alone keeps the value it was created with.
        if (!skinned.empty())
            mesh->secondShort = 0;
        // The description points into s or skinned without owning the data, so both must stay
        // alive until AddSubset has returned.
        const VertexDescription vertices =
            skinned.empty() ? VertexDescription{s.vertices.data(), uint32_t(s.vertices.size()), 0, kVERTTYPE_Mesh_Console}
                            : VertexDescription{skinned.data(), uint32_t(skinned.size()), 0, kVERTTYPE_Skin_Console};
        made = mesh->AddSubset(*graphics, box, sphere, ref, vertices,
                               {s.indices.data(), uint32_t(s.indices.size()), false, kPrimitiveTriangleList}) !=
               nullptr;
    }
    std::vector<uint8_t> bytes;
    if (made) {
        MemFile structure, data, file;
        BinaryStream out(structure, false);
        BinaryStream raw(data, false);
        NameCodec codec(names);
        const Rs_Descriptor& descriptor = Mesh::StaticRsDescriptor();
        // The mesh fills both streams first. The && makes sure their sizes and addresses are taken
        // only after that write has succeeded.
        made = mesh->Write(out, raw, codec) &&
               Rs_WriteMungedParts(descriptor, structure.Data(), uint64_t(structure.GetSize()), data.Data(),
                                   uint64_t(data.GetSize()), RsMungedHeader::For(descriptor).hash, true, file);
        if (made)
            bytes = Bytes(file);
    }
    // Reached on success and on failure alike, so a half-built mesh is released too. It is
    // destroyed only once the graphics manager reports it removed.
    if (mesh != nullptr && graphics->RemoveMesh(mesh))
        Mesh::Destroy(*graphics, mesh);
    if (!made)
        message = meshName + ": the mesh cannot be written";
    return bytes;
}

// Writes the record as text, has the engine read it, and takes the render flags from the object
// the engine made. An empty string means failure, with the reason in message.
std::string MaterialRecord(const Asset& asset, uint16_t& renderFlags, std::string& message) {
    const MaterialDesc& m = asset.material;
    std::string text = "Material {\n\tShaderName = \"" + m.shader + "\";\n";
    // The slot names already end in Texture, as ReadMaterial stored them. Texture names are
    // quoted, while the constants below were formatted when read and go in bare.
    for (const auto& [slot, texture] : m.textures)
        text += "\t" + slot + " = \"" + texture + "\";\n";
    text += "\tDiffuseColor = " + Vector(m.colour) + ";\n";
    for (const auto& [name, value] : m.constants)
        text += "\t" + name + " = " + value + ";\n";
    text += "}\n";
    // Cleared first, so a record that does not read back leaves 0 and not the caller's old value.
    renderFlags = 0;
    const bool read = ReadsBack<Material>(text, [&](Material& material) {
        // The derived state is brought up to date before the flags are asked for. Both steps must
        // happen inside the check, since ReadsBack deletes the material afterwards.
        material.UpdateDerivedState();
        renderFlags = Material::GetRenderFlags(&material);
        return true;
    });
    if (!read) {
        message = asset.file + ":" + std::to_string(m.line) + ": the material's record does not read back";
        return {};
    }
    return text;
}

// Gathers materials, flags, joints and bounds over all subsets into a one-level mesh set record.
// The flags map is expected to hold what MaterialRecord gave for each material.
std::string MeshSetRecord(const Asset& asset, const std::vector<Subset>& subsets,
                          const std::map<std::string, uint16_t>& flags, std::string& message) {
    MeshMunger munger;
    std::vector<std::string> materials;
    uint16_t levelFlags = 0;
    // Stays -1 when no subset has joints, which is how the record shows a rigid mesh.
    int32_t maxJoint = -1;
    for (const Subset& s : subsets) {
        for (uint8_t joint : s.joints)
            maxJoint = std::max(maxJoint, int32_t(joint));
        // Listed once each in order of first use, the same order in which MungeMesh numbers its
        // material rows.
        if (std::find(materials.begin(), materials.end(), s.material) == materials.end())
            materials.push_back(s.material);
        const auto found = flags.find(s.material);
        // The level carries the union of its materials' flags: 1 and 4 together give 5. A material
        // missing from the map adds nothing.
        levelFlags = uint16_t(levelFlags | (found != flags.end() ? found->second : 0));
        auto* intermediate = new MeshMunger::Subset();
        for (size_t i = 0; i < s.positions.size(); ++i) {
            MeshMunger::Vertex v;
            v.position[0] = s.positions[i].x, v.position[1] = s.positions[i].y, v.position[2] = s.positions[i].z;
            // A subset has one set of texture coordinates, so it feeds both channels of the
            // munger's vertex.
            v.uv0[0] = v.uv1[0] = s.uvs[i].first;
            v.uv0[1] = v.uv1[1] = s.uvs[i].second;
            intermediate->vertices.PushBack(v);
        }
        for (uint16_t index : s.indices)
            intermediate->indices.PushBack(index);
        munger.subsets.PushBack(intermediate);
    }
    Box3 box;
    Sphere sphere;
    munger.ComputeBounds(box, sphere);
    // Starts near the largest float so that the first subset's value replaces it. The smallest
    // value over all subsets is kept.
    float mip0 = 3.4e38f, mip1 = 3.4e38f;
    for (const MeshMunger::Subset* s : munger.subsets) {
        float uv0 = 0.0f, uv1 = 0.0f;
        s->ComputeMipConstants(uv0, uv1);
        mip0 = std::min(mip0, uv0);
        mip1 = std::min(mip1, uv1);
    }
    std::string list;
    // The first name gets no comma before it, so two materials come out as "A", "B" between the
    // brackets.
    for (const std::string& name : materials)
        list += (list.empty() ? "\"" : ", \"") + name + "\"";
    const std::string text = "MeshSet {\n\t_NonMagicalLODCacheSize = 1;\n\t_NonMagicalLODCache = [{ Mesh = \"" +
                             asset.base + ".Mesh\"; Materials = [" + list + "]; Flags = " + std::to_string(levelFlags) +
                             "; MaxJoint = " + std::to_string(maxJoint) + "; }];\n\tBoundingBox = <" + Vector(box.min) + ", " + Vector(box.max) +
                             ">;\n\tBoundingSphere = <" + Vector(sphere.centre) + ", " + Number(sphere.radius) +
                             ">;\n\tMipConstantUV0 = " + Number(mip0) + ";\n}\n";
    // Reading back must yield exactly the one level written above. A record that parses but loses
    // its level is refused as well.
    if (!ReadsBack<MeshSet>(text, [](MeshSet& set) { return set.levelCount == 1; })) {
        message = asset.file + ": the mesh set's record does not read back";
        return {};
    }
    return text;
}

}  // namespace Yx::artbake
