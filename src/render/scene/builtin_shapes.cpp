/*
 * Builds small lit shapes as packed vertices and 16-bit indices, then wraps them in run-time
 * resource rows. Boxes and the ground are made of flat quads, spheres and capsules of a profile
 * spun about y. The rows build on one another in order: a texture goes into a material, the
 * material into a mesh, and both of these into a mesh set, which BuiltinShapeSets keeps for each
 * shape. A row maker whose object is refused by the instance manager destroys that object and
 * returns an empty reference.
 */
#include "render/scene/builtin_shapes.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/half_float.h"
#include "core/trace.h"
#include "object/reflection/enum_registry.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "render/device/graphics_manager.h"
#include "render/device/index_buffer.h"
#include "render/device/mesh.h"
#include "render/device/texture_registry.h"
#include "render/device/vertex_buffer.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"

namespace Yx {

namespace {

constexpr float kShapePi = 3.14159265f;

// The flag exists only so that its initialiser runs and registers the three enum names during
// static initialisation.
[[maybe_unused]] const bool s_builtinShapeNames = [] {
    YX_REGISTER_ENUM(kSHAPE_Box);
    YX_REGISTER_ENUM(kSHAPE_Sphere);
    YX_REGISTER_ENUM(kSHAPE_Capsule);
    return true;
}();

// Rows of (polar angle, height offset) from the top pole down, joined into
// a closed surface of revolution about y.
ShapeGeometry Revolve(float radius, const std::vector<std::pair<float, float>>& profile, uint32_t segments) {
    ShapeGeometry g;
    const auto rows = uint32_t(profile.size());
    for (uint32_t r = 0; r < rows; ++r) {
        const float polar = profile[r].first;
        // The last column repeats the first one's positions with u = 4 instead of 0. Sharing those
        // vertices would squeeze the whole texture backwards into the final segment.
        for (uint32_t s = 0; s <= segments; ++s) {
            const float azimuth = float(s) / float(segments) * 2.0f * kShapePi;
            // The minus on z makes the azimuth run from +x towards -z, which with the index order
            // below winds the triangles counter-clockwise seen from outside. Dropping it would
            // reverse them all.
            const vec3 n{std::sin(polar) * std::cos(azimuth), std::cos(polar), -std::sin(polar) * std::sin(azimuth)};
            const vec3 p = n * radius + vec3{0.0f, profile[r].second, 0.0f};
            g.vertices.push_back(
                MakeConsoleVertex(p, n, float(s) / float(segments) * 4.0f, float(r) / float(rows - 1) * 2.0f));
        }
    }
    for (uint32_t r = 0; r + 1 < rows; ++r)
        for (uint32_t s = 0; s < segments; ++s) {
            // b is the vertex directly below a, one row of segments + 1 further on. Indices have
            // 16 bits, so rows * (segments + 1) must not exceed 65536; the built-in sphere needs 9
            // * 13 = 117. Next to a pole, one triangle of each pair has practically no area, as
            // that row shrinks to a point.
            const auto a = uint16_t(r * (segments + 1) + s);
            const auto b = uint16_t(a + segments + 1);
            for (uint16_t i : {a, b, uint16_t(b + 1), a, uint16_t(b + 1), uint16_t(a + 1)})
                g.indices.push_back(i);
        }
    return g;
}

}  // namespace

uint32_t PackUnitVector(const vec3& v) {
    auto component = [](float f) {
        // Each component becomes a 10-bit two's complement integer: 1 gives 511 (0x1FF) and -1
        // gives -511, masked to 0x201. Without the mask, the sign bits of a negative x would spill
        // over y and z.
        return uint32_t(int32_t(std::lround(std::clamp(f, -1.0f, 1.0f) * 511.0f))) & 0x3FFu;
    };
    return component(v.x) | (component(v.y) << 10) | (component(v.z) << 20);
}

ConsoleMeshVertex MakeConsoleVertex(const vec3& position, const vec3& normal, float u, float v) {
    ConsoleMeshVertex out{};
    out.position[0] = FloatToHalf(position.x);
    out.position[1] = FloatToHalf(position.y);
    out.position[2] = FloatToHalf(position.z);
    out.position[3] = FloatToHalf(1.0f);
    out.normal = PackUnitVector(normal);
    out.tangent = PackUnitVector(vec3{1.0f, 0.0f, 0.0f});
    out.texCoord[0] = FloatToHalf(u);
    out.texCoord[1] = FloatToHalf(v);
    out.colours[0] = out.colours[1] = 0xFFFFFFFFu;
    return out;
}

// The cross product of right and up must point along normal: it alone decides which way the
// triangles face, while normal is merely stored in the vertices. v is 0 on the up edge and tiling
// on the opposite one. base is read before the pushes, so that several quads can be appended to
// one shape.
void ShapeGeometry::Quad(const vec3& centre, const vec3& right, const vec3& up, const vec3& normal, float tiling) {
    const auto base = uint16_t(vertices.size());
    vertices.push_back(MakeConsoleVertex(centre - right - up, normal, 0.0f, tiling));
    vertices.push_back(MakeConsoleVertex(centre + right - up, normal, tiling, tiling));
    vertices.push_back(MakeConsoleVertex(centre + right + up, normal, tiling, 0.0f));
    vertices.push_back(MakeConsoleVertex(centre - right + up, normal, 0.0f, 0.0f));
    for (uint16_t i : {0, 1, 2, 0, 2, 3})
        indices.push_back(uint16_t(base + i));
}

ShapeGeometry BoxGeometry(float halfSide) {
    ShapeGeometry g;
    const vec3 x{halfSide, 0, 0}, y{0, halfSide, 0}, z{0, 0, halfSide};
    const vec3 nx{1, 0, 0}, ny{0, 1, 0}, nz{0, 0, 1};
    // Faces share no vertices, because each corner needs three different normals: 24 vertices and
    // 36 indices in all. Each right and up pair is chosen to give the outward normal, for instance
    // -z cross y = +x.
    g.Quad(z, x, y, nz, 1.0f);
    g.Quad(-z, -x, y, -nz, 1.0f);
    g.Quad(x, -z, y, nx, 1.0f);
    g.Quad(-x, z, y, -nx, 1.0f);
    g.Quad(y, x, -z, ny, 1.0f);
    g.Quad(-y, x, z, -ny, 1.0f);
    return g;
}

ShapeGeometry SphereGeometry(float radius, uint32_t rings, uint32_t segments) {
    std::vector<std::pair<float, float>> profile;
    for (uint32_t r = 0; r <= rings; ++r)
        profile.emplace_back(float(r) / float(rings) * kShapePi, 0.0f);
    return Revolve(radius, profile, segments);
}

ShapeGeometry CapsuleGeometry(float radius, float cylinderHeight, uint32_t rings, uint32_t segments) {
    // The equator's row twice, once at each end of the cylinder.
    std::vector<std::pair<float, float>> profile;
    // An odd count rounds down, and a count below 2 still gives one ring per cap. With rings = 8,
    // half is 4 and the profile has 10 rows; the middle two share the polar angle pi / 2 and
    // differ only in height, which forms the straight wall.
    const uint32_t half = std::max(rings / 2, 1u);
    for (uint32_t r = 0; r <= half; ++r)
        profile.emplace_back(float(r) / float(half) * kShapePi * 0.5f, cylinderHeight * 0.5f);
    for (uint32_t r = 0; r <= half; ++r)
        profile.emplace_back(kShapePi * 0.5f + float(r) / float(half) * kShapePi * 0.5f, -cylinderHeight * 0.5f);
    return Revolve(radius, profile, segments);
}

ShapeGeometry GroundGeometry(float tiling) {
    ShapeGeometry g;
    g.Quad(vec3{0, 0, 0}, vec3{1, 0, 0}, vec3{0, 0, -1}, vec3{0, 1, 0}, tiling);
    return g;
}

TextureRef MakePatternTextureRow(uint32_t side, bool striped) {
    Texture* texture = Texture::Create(kMEMTAG_Texture);
    if (!texture->Init(GraphicsManager::Get()->Device(), 0, side, side, kTEXFMT_8888, 1, kTEXTYPE_Bitmap, true)) {
        Texture::Destroy(texture);
        return TextureRef();
    }
    uint8_t* bits = nullptr;
    size_t pitch = 0;
    if (texture->Lock(bits, pitch)) {
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                uint8_t* texel = bits + y * pitch + x * 4;
                // Diagonal bands two texels wide: x + y of 0 or 1 takes the first colour, 2 or 3
                // the second, 4 or 5 the first again.
                const bool stripe = striped && ((x + y) / 2) % 2 == 0;
                texel[0] = stripe ? 0x30 : 0xF0;  // blue, green, red, alpha
                texel[1] = stripe ? 0xA0 : 0x80;
                texel[2] = stripe ? 0xF0 : 0x20;
                texel[3] = 0xFF;
            }
        texture->Unlock();
    }
    const int32_t row = Rs_InstanceMgr::Get()->AddInstance(&Texture::StaticRsDescriptor(), texture);
    if (row < 0) {
        Texture::Destroy(texture);
        return TextureRef();
    }
    texture->ownRef = RsRefFromRow(uint32_t(row));
    GraphicsManager::Get()->Textures().Add(texture);
    // A count taken by hand, separate from the returned reference; nothing in this function gives
    // it back.
    RsRefBase(texture->ownRef).AddRef();
    return TextureRef(texture->ownRef);
}

RsRef<Mesh> MakeMeshRow(const VertexDescription& vertices, const std::vector<uint16_t>& indices,
                        const MaterialRef& material, float radius) {
    GraphicsManager& graphics = *GraphicsManager::Get();
    Mesh* mesh = graphics.CreateMesh();
    if (mesh == nullptr)
        return RsRef<Mesh>();
    const Box3 box{vec3{-radius, -radius, -radius}, vec3{radius, radius, radius}};
    // The factor is sqrt(3), making the sphere pass through the box's corners: a radius of 0.5
    // gives about 0.866.
    const Sphere sphere{vec3{0, 0, 0}, radius * 1.7320508f};
    mesh->sphere = sphere;
    mesh->boxA = box;
    mesh->boxB = box;
    // Skinned meshes carry a second value of 0 or more.
    if (vertices.vertexType == kVERTTYPE_Skin_Console)
        mesh->secondShort = 0;
    if (mesh->AddSubset(graphics, box, sphere, material.Value(), vertices,
                        {indices.data(), uint32_t(indices.size()), false, kPrimitiveTriangleList}) == nullptr) {
        // The mesh leaves the graphics manager before it is destroyed, here and when the row is
        // refused, so that the manager is not left holding a dead mesh.
        graphics.RemoveMesh(mesh);
        Mesh::Destroy(graphics, mesh);
        return RsRef<Mesh>();
    }
    const int32_t row = Rs_InstanceMgr::Get()->AddInstance(&Mesh::StaticRsDescriptor(), mesh);
    if (row < 0) {
        graphics.RemoveMesh(mesh);
        Mesh::Destroy(graphics, mesh);
        return RsRef<Mesh>();
    }
    mesh->ownRef = RsRef<Mesh>(RsRefFromRow(uint32_t(row)));
    return mesh->ownRef;
}

RsRef<Mesh> MakeMeshRow(const ShapeGeometry& geometry, const MaterialRef& material, float radius) {
    return MakeMeshRow({geometry.vertices.data(), uint32_t(geometry.vertices.size()), 0, kVERTTYPE_Mesh_Console},
                       geometry.indices, material, radius);
}

MaterialRef MakeMaterialRow(const char* text, const TextureRef& texture) {
    Material* material = nullptr;
    const std::string source = std::string("Material { ") + text + " }";
    TextInputDataStream in(source.c_str(), source.size());
    if (!ReadObject(in, material) || material == nullptr) {
        delete material;
        return MaterialRef();
    }
    material->textures[Material::kSlotDiffuse] = texture;
    // Comes after the text fields and the texture are both in place, so that the derived state
    // reflects the finished material.
    material->UpdateDerivedState();
    const int32_t row = Rs_InstanceMgr::Get()->AddInstance(&Material::StaticRsDescriptor(), material);
    if (row < 0) {
        delete material;
        return MaterialRef();
    }
    return MaterialRef(RsRefFromRow(uint32_t(row)));
}

MeshSetRef MakeMeshSetRow(const RsRef<Mesh>& mesh, const MaterialRef& material, float radius) {
    Rs_Descriptor& type = MeshSet::StaticRsDescriptor();
    auto* set = static_cast<MeshSet*>(type.manager->CreateObject(type));
    if (set == nullptr)
        return MeshSetRef();
    set->levelCount = 1;
    set->levels[0].mesh = mesh;
    set->levels[0].materials.PushBack(material);
    // The flags are taken from the material once, here, so it should be resident before its set is
    // made.
    set->levels[0].flags = Material::GetRenderFlags(material.GetIfResident());
    set->residentLevels = mesh.IsLoaded() ? 1 : 0;
    set->boundingBox = Box3(vec3{-radius, -radius, -radius}, vec3{radius, radius, radius});
    set->boundingSphere = Sphere{vec3{0, 0, 0}, radius * 1.7320508f};
    const int32_t row = Rs_InstanceMgr::Get()->AddInstance(&type, set);
    if (row < 0) {
        // The set was created by its type's manager, so it goes back there rather than to delete.
        type.manager->DestroyObject(type, set);
        return MeshSetRef();
    }
    return MeshSetRef(RsRefFromRow(uint32_t(row)));
}

namespace {

// Written on the main thread at start-up and shut-down, read by components
// on the main thread.
struct BuiltinShapeRows {
    TextureRef texture;
    MaterialRef material;
    MeshSetRef sets[kBuiltinShapeCount];
};
BuiltinShapeRows g_builtinShapes;

}  // namespace

bool BuiltinShapeSets::Create() {
    GraphicsManager* graphics = GraphicsManager::Get();
    if (graphics == nullptr || graphics->Device() == nullptr || Rs_InstanceMgr::Get() == nullptr)
        return false;
    // Plain light wood in a check of two tones, so that turning shows.
    g_builtinShapes.texture = MakePatternTextureRow(4, false);
    g_builtinShapes.material =
        MakeMaterialRow("ShaderName = \"RenderMesh\"; DiffuseColor = <0.95, 0.75, 0.5>;", g_builtinShapes.texture);
    if (!g_builtinShapes.material.IsValid()) {
        Trace::Printf(TT_Render, TL_Error, "Built-in shapes: their material could not be made");
        return false;
    }
    // Both arrays are indexed by BuiltinShape value, so their order must follow the enum. The
    // capsule's bound is 1: half its cylinder (0.5) plus the radius of a cap (0.5).
    const ShapeGeometry geometry[kBuiltinShapeCount] = {BoxGeometry(0.5f), SphereGeometry(0.5f, 8, 12),
                                                        CapsuleGeometry(0.5f, 1.0f, 8, 12)};
    const float radius[kBuiltinShapeCount] = {0.5f, 0.5f, 1.0f};
    bool made = true;
    for (uint32_t i = 0; i < kBuiltinShapeCount; ++i) {
        g_builtinShapes.sets[i] = MakeMeshSetRow(MakeMeshRow(geometry[i], g_builtinShapes.material, radius[i]), g_builtinShapes.material,
                                          radius[i]);
        made = made && g_builtinShapes.sets[i].IsValid();
    }
    if (!made)
        Trace::Printf(TT_Render, TL_Error, "Built-in shapes: not every shape could be made");
    return made;
}

void BuiltinShapeSets::Destroy() { g_builtinShapes = BuiltinShapeRows(); }

MeshSetRef BuiltinShapeSets::Get(int32_t shape) {
    return shape >= 0 && uint32_t(shape) < kBuiltinShapeCount ? g_builtinShapes.sets[shape] : MeshSetRef();
}

}  // namespace Yx
