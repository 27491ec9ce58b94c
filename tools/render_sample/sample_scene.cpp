#include "sample_scene.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

#include "animation/co_skeleton.h"
#include "animation/skeleton.h"
#include "core/half_float.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "platform/gfx/font_atlas.h"
#include "render/device/font_manager.h"
#include "render/device/graphics_manager.h"
#include "render/device/index_buffer.h"
#include "render/device/material.h"
#include "render/device/mesh.h"
#include "render/device/shader_library.h"
#include "render/device/shader_program_table.h"
#include "render/device/texture_registry.h"
#include "render/device/vertex_buffer.h"
#include "render/scene/co_light.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/frame_pass_support.h"
#include "render/scene/material_list.h"
#include "render/scene/render_residency.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"

namespace Yx::sample {

bool LoadPackedShaders(const std::string& shaderRoot) {
    GraphicsManager* graphics = GraphicsManager::Get();
    if (graphics == nullptr)
        return false;
    std::vector<std::vector<uint8_t>> files;
    std::vector<ShaderFileBytes> bytes;
    const char* const* names = GraphicsManager::ShaderFileNames();
    for (uint32_t i = 0; i < GraphicsManager::kShaderFileCount; ++i) {
        std::ifstream in(shaderRoot + "/Win/Shaders/" + names[i], std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (files.back().empty())
            return false;
    }
    for (uint32_t i = 0; i < files.size(); ++i)
        bytes.push_back({names[i], files[i].data(), files[i].size()});
    graphics->Shaders().LoadMemoryFiles(bytes.data(), uint32_t(bytes.size()), graphics->Device());
    graphics->Shaders().RegisterProgramNames(graphics->Programs());
    return true;
}

bool LoadSampleFonts(const std::string& dataRoot) {
    GraphicsManager* graphics = GraphicsManager::Get();
    if (graphics == nullptr)
        return false;
    std::ifstream in(dataRoot + "/" + kFontAtlasPath, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto atlas = std::make_unique<gfx::FontAtlas>();
    if (bytes.empty() || atlas->Read(bytes.data(), bytes.size()) != nullptr)
        return false;
    return graphics->CreateFontManager(std::move(atlas));
}

std::string SampleTextLine(uint32_t frame) { return "Sample scene, frame " + std::to_string(frame); }

namespace {

// The screen text's size on a 720-line screen (12 pixels on 144 lines), its
// gap to the screen's edges in pixels, and its layer (the topmost).
constexpr int32_t kTextSizeFor720 = 60;
constexpr int32_t kTextMargin = 4;
constexpr int32_t kTextLayer = 2;

// A loaded texture row of side x side texels in stripes of two colours (or
// of the second alone),
// listed in the registry, with one reference of its own: the resource
// system releases it at its shutdown.
TextureRef PatternTexture(uint32_t side, bool striped) {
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
    RsRefBase(texture->ownRef).AddRef();
    return TextureRef(texture->ownRef);
}

// One vertex of the "_Console" mesh layout: position and texture
// coordinates as half floats, normal and tangent packed 10-10-10, two
// colours.
struct ConsoleVertex {
    uint16_t position[4];
    uint32_t normal;
    uint32_t tangent;
    uint16_t texCoord[4];
    uint32_t colours[2];
};
static_assert(sizeof(ConsoleVertex) == 32);

uint32_t PackUnitVector(const vec3& v) {
    auto component = [](float f) {
        return uint32_t(int32_t(std::lround(std::clamp(f, -1.0f, 1.0f) * 511.0f))) & 0x3FFu;
    };
    return component(v.x) | (component(v.y) << 10) | (component(v.z) << 20);
}

ConsoleVertex Vertex(const vec3& position, const vec3& normal, float u, float v) {
    ConsoleVertex out{};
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

// Triangles wind counter-clockwise seen from outside.
struct Geometry {
    std::vector<ConsoleVertex> vertices;
    std::vector<uint16_t> indices;

    void Quad(const vec3& centre, const vec3& right, const vec3& up, const vec3& normal, float tiling) {
        const auto base = uint16_t(vertices.size());
        vertices.push_back(Vertex(centre - right - up, normal, 0.0f, tiling));
        vertices.push_back(Vertex(centre + right - up, normal, tiling, tiling));
        vertices.push_back(Vertex(centre + right + up, normal, tiling, 0.0f));
        vertices.push_back(Vertex(centre - right + up, normal, 0.0f, 0.0f));
        for (uint16_t i : {0, 1, 2, 0, 2, 3})
            indices.push_back(uint16_t(base + i));
    }
};

// A box of half-side 1.
Geometry BoxGeometry() {
    Geometry g;
    const vec3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    g.Quad(z, x, y, z, 1.0f);
    g.Quad(-z, -x, y, -z, 1.0f);
    g.Quad(x, -z, y, x, 1.0f);
    g.Quad(-x, z, y, -x, 1.0f);
    g.Quad(y, x, -z, y, 1.0f);
    g.Quad(-y, x, z, -y, 1.0f);
    return g;
}

// A sphere of radius 1 in rings and segments.
Geometry SphereGeometry(uint32_t rings, uint32_t segments) {
    Geometry g;
    for (uint32_t r = 0; r <= rings; ++r) {
        const float polar = float(r) / float(rings) * 3.14159265f;
        for (uint32_t s = 0; s <= segments; ++s) {
            const float azimuth = float(s) / float(segments) * 6.28318531f;
            const vec3 n{std::sin(polar) * std::cos(azimuth), std::cos(polar), -std::sin(polar) * std::sin(azimuth)};
            g.vertices.push_back(Vertex(n, n, float(s) / float(segments) * 4.0f, float(r) / float(rings) * 2.0f));
        }
    }
    for (uint32_t r = 0; r < rings; ++r)
        for (uint32_t s = 0; s < segments; ++s) {
            const auto a = uint16_t(r * (segments + 1) + s);
            const auto b = uint16_t(a + segments + 1);
            for (uint16_t i : {a, b, uint16_t(b + 1), a, uint16_t(b + 1), uint16_t(a + 1)})
                g.indices.push_back(i);
        }
    return g;
}

// One vertex of the "_Console" skinned layout: joint indices and weights,
// the position as normalised shorts (so within -1..1), texture
// coordinates as half floats, normal and tangent packed, two colours.
struct SkinVertex {
    uint8_t joints[4];
    uint8_t weights[4];
    int16_t position[4];
    uint16_t texCoord[4];
    uint32_t normal;
    uint32_t tangent;
    uint32_t colours[2];
};
static_assert(sizeof(SkinVertex) == 40);

// A bar of two boxes, 0.6 wide, from y = -1 to 0 on joint 0 and from 0 to
// 1 on joint 1.
struct SkinGeometry {
    std::vector<SkinVertex> vertices;
    std::vector<uint16_t> indices;
};

SkinGeometry BarGeometry() {
    SkinGeometry out;
    for (uint8_t joint = 0; joint < 2; ++joint) {
        Geometry box = BoxGeometry();
        const auto base = uint16_t(out.vertices.size());
        for (const ConsoleVertex& v : box.vertices) {
            SkinVertex s{};
            s.joints[0] = joint;
            s.weights[0] = 255;
            const float y = HalfToFloat(v.position[1]) * 0.5f + (joint == 0 ? -0.5f : 0.5f);
            s.position[0] = int16_t(std::lround(HalfToFloat(v.position[0]) * 0.3f * 32767.0f));
            s.position[1] = int16_t(std::lround(y * 32767.0f));
            s.position[2] = int16_t(std::lround(HalfToFloat(v.position[2]) * 0.3f * 32767.0f));
            s.position[3] = 32767;
            std::copy(v.texCoord, v.texCoord + 4, s.texCoord);
            s.normal = v.normal;
            s.tangent = v.tangent;
            s.colours[0] = s.colours[1] = 0xFFFFFFFFu;
            out.vertices.push_back(s);
        }
        for (uint16_t i : box.indices)
            out.indices.push_back(uint16_t(base + i));
    }
    return out;
}

// A ground square of half-side 1 facing up, its texture repeated.
Geometry GroundGeometry() {
    Geometry g;
    g.Quad(vec3{0, 0, 0}, vec3{1, 0, 0}, vec3{0, 0, -1}, vec3{0, 1, 0}, 8.0f);
    return g;
}

// A loaded mesh row of one subset of vertices drawn with material.
RsRef<Mesh> MeshRow(const VertexDescription& vertices, const std::vector<uint16_t>& indices,
                    const MaterialRef& material, float radius) {
    GraphicsManager& graphics = *GraphicsManager::Get();
    Mesh* mesh = graphics.CreateMesh();
    if (mesh == nullptr)
        return RsRef<Mesh>();
    const Box3 box{vec3{-radius, -radius, -radius}, vec3{radius, radius, radius}};
    const Sphere sphere{vec3{0, 0, 0}, radius * 1.7320508f};
    mesh->sphere = sphere;
    mesh->boxA = box;
    mesh->boxB = box;
    // Skinned meshes carry a second value of 0 or more.
    if (vertices.vertexType == kVERTTYPE_Skin_Console)
        mesh->secondShort = 0;
    if (mesh->AddSubset(graphics, box, sphere, material.Value(), vertices,
                        {indices.data(), uint32_t(indices.size()), false, kPrimitiveTriangleList}) == nullptr) {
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

RsRef<Mesh> MeshRow(const Geometry& geometry, const MaterialRef& material, float radius) {
    return MeshRow({geometry.vertices.data(), uint32_t(geometry.vertices.size()), 0, kVERTTYPE_Mesh_Console},
                   geometry.indices, material, radius);
}

// A loaded material row read from its text, drawing texture.
MaterialRef MaterialRow(const char* text, const TextureRef& texture) {
    Material* material = nullptr;
    const std::string source = std::string("Material { ") + text + " }";
    TextInputDataStream in(source.c_str(), source.size());
    if (!ReadObject(in, material) || material == nullptr) {
        delete material;
        return MaterialRef();
    }
    material->textures[Material::kSlotDiffuse] = texture;
    material->UpdateDerivedState();
    const int32_t row = Rs_InstanceMgr::Get()->AddInstance(&Material::StaticRsDescriptor(), material);
    if (row < 0) {
        delete material;
        return MaterialRef();
    }
    return MaterialRef(RsRefFromRow(uint32_t(row)));
}

// A loaded one-level mesh set of mesh drawn with material.
MeshSetRef MeshSetRow(const RsRef<Mesh>& mesh, const MaterialRef& material, float radius) {
    Rs_Descriptor& type = MeshSet::StaticRsDescriptor();
    auto* set = static_cast<MeshSet*>(type.manager->CreateObject(type));
    if (set == nullptr)
        return MeshSetRef();
    set->levelCount = 1;
    set->levels[0].mesh = mesh;
    set->levels[0].materials.PushBack(material);
    set->levels[0].flags = Material::GetRenderFlags(material.GetIfResident());
    set->residentLevels = mesh.IsLoaded() ? 1 : 0;
    set->boundingBox = Box3(vec3{-radius, -radius, -radius}, vec3{radius, radius, radius});
    set->boundingSphere = Sphere{vec3{0, 0, 0}, radius * 1.7320508f};
    const int32_t row = Rs_InstanceMgr::Get()->AddInstance(&type, set);
    if (row < 0) {
        type.manager->DestroyObject(type, set);
        return MeshSetRef();
    }
    return MeshSetRef(RsRefFromRow(uint32_t(row)));
}

}  // namespace

SampleScene::SampleScene(const SampleSceneOptions& options)
    : m_options(options),
      m_sprite(PatternTexture(8, true)),
      m_plain(PatternTexture(4, false)),
      m_world(WORLD_Debug),
      m_domain(Name::Intern("SampleDomain")) {
    m_camera.SetPerspective(60.0f, options.width, options.height, 1.0f, 2000.0f);
    // Two fixed views of the same scene: from the front, a little above and
    // looking down on the rows; and from the front left, looking across them.
    const vec3 up{0.0f, 1.0f, 0.0f};
    const vec3 side{1.0f, 0.0f, 0.0f};
    if (options.camera == 0) {
        m_camera.position = vec3{0.0f, 3.0f, 0.0f};
        m_camera.orientation = quat::FromAxisAngle(side, -0.21f);
    } else {
        m_camera.position = vec3{-13.0f, 4.0f, -3.0f};
        m_camera.orientation = quat::Multiply(quat::FromAxisAngle(up, -0.83f), quat::FromAxisAngle(side, -0.28f));
    }
    // The adaptive vertical sync reads the wall clock: off, so that two runs
    // make the same calls.
    m_scene.RenderState().switchSets[0].leading[15] = 0;
    // No sun lights the sample (its lights are point lights), so nothing
    // casts into the shadow maps.
    SetFrameSwitch(m_scene.RenderState().switchSets[0], kFrameSwitch_ShadowMaps, false);
    for (uint32_t i = 0; i < options.pointLights; ++i) {
        Entity* entity = Entity::Create(Name::Intern("SampleLamp"), &m_world, &m_domain);
        auto* transform = new CoTransform;
        auto* light = new CoPointLight;
        entity->AddComponent(transform);
        entity->AddComponent(light);
        light->OnEntityCreated();
        // The first lamp hangs over the rows; more stand on a grid.
        const float across = float(i % 10) * 4.0f - 18.0f;
        const vec3 position = i == 0 ? vec3{0.0f, 1.5f, -15.0f} : vec3{across, 0.0f, -10.0f - float(i / 10) * 6.0f};
        transform->SetAbsPositionAndOrientation(quat::Identity(), position);
        light->outerRadius = i == 0 ? 10.0f : 5.0f;
        light->innerRadius = 1.0f;
        light->specularIntensity = i % 2 == 0 ? 0.0f : 0.5f;
    }
    // Two materials, read from text, each with a generated texture.
    m_materials[0] = MaterialRow("ShaderName = \"RenderMesh\"; DiffuseColor = <1, 0.9, 0.8>;", m_sprite);
    m_materials[1] = MaterialRow("ShaderName = \"RenderMesh\"; DiffuseColor = <0.3, 0.5, 0.9>;", m_plain);
    const Geometry box = BoxGeometry();
    const Geometry sphere = SphereGeometry(8, 12);
    for (uint32_t m = 0; m < 2; ++m) {
        m_boxes[m] = MeshSetRow(MeshRow(box, m_materials[m], 1.0f), m_materials[m], 1.0f);
        m_spheres[m] = MeshSetRow(MeshRow(sphere, m_materials[m], 1.0f), m_materials[m], 1.0f);
    }
    if (options.objects) {
        m_groundMaterial =
            MaterialRow("ShaderName = \"RenderMesh\"; DiffuseColor = <0.45, 0.45, 0.4>;", m_plain);
        m_ground = MeshSetRow(MeshRow(GroundGeometry(), m_groundMaterial, 1.0f), m_groundMaterial, 1.0f);
        AddMesh("SampleGround", m_ground, vec3{0.0f, -2.0f, -20.0f}, 30.0f);
        // A dozen: boxes and spheres in two rows, alternating materials.
        for (uint32_t i = 0; i < 12; ++i) {
            const bool isBox = i % 2 == 0;
            const MeshSetRef& set = isBox ? m_boxes[i / 2 % 2] : m_spheres[i / 2 % 2];
            const float across = float(i % 6) * 3.0f - 7.5f;
            const float depth = i < 6 ? -12.0f : -18.0f;
            AddMesh(isBox ? "SampleBox" : "SampleSphere", set, vec3{across, -1.0f, depth}, 1.0f);
        }
    }
    if (options.skinnedMesh) {
        // A bar on a rig of two joints whose reference pose turns the upper
        // joint 40 degrees about z while the bind pose stands straight: the
        // fixed pose bends the bar's upper half.
        JointTransform straight;
        straight.SetIdentity();
        JointTransform turned = straight;
        turned.rotation = quat::FromAxisAngle(vec3{0.0f, 0.0f, 1.0f}, 0.7f);
        m_rig.AddJoint(Name::Intern("SampleRoot"), -1, straight);
        const int32_t bend = m_rig.AddJoint(Name::Intern("SampleBend"), 0, turned);
        if (bend >= 0)
            m_rig.SetInverseBindMatrix(bend, Matrix44());
        const SkinGeometry bar = BarGeometry();
        const RsRef<Mesh> mesh =
            MeshRow({bar.vertices.data(), uint32_t(bar.vertices.size()), 0, kVERTTYPE_Skin_Console}, bar.indices,
                    m_materials[0], 1.0f);
        m_skinned = MeshSetRow(mesh, m_materials[0], 1.0f);
        if (MeshSet* set = m_skinned.GetIfResident())
            set->levels[0].maxJoint = 1;
        CoRenderMesh* skinned = AddMesh("SampleSkinned", m_skinned, vec3{6.0f, -0.5f, -8.0f}, 1.5f);
        auto* skeleton = new CoSkeleton;
        skinned->GetEntity()->AddComponent(skeleton);
        skeleton->AdoptSkeleton(new Skeleton(&m_rig));
    }
    if (options.projectedLight) {
        // A light over the front row casting the striped texture down.
        Entity* entity = Entity::Create(Name::Intern("SampleProjector"), &m_world, &m_domain);
        auto* transform = new CoTransform;
        auto* light = new CoProjectedLight;
        entity->AddComponent(transform);
        entity->AddComponent(light);
        light->OnEntityCreated();
        transform->SetAbsPositionAndOrientation(quat::Identity(), vec3{-3.0f, 6.0f, -12.0f});
        light->SetDiameter(6.0f);
        light->fieldOfView = 40.0f;
        light->farDistance = 20.0f;
        light->brightness = 2.0f;
        light->SetTexture(m_sprite);
    }
    if (options.decals) {
        // Two decals, through the scene graph as any caller's: one on the
        // ground in front of the rows, one on the front of the first box.
        m_decalMaterial =
            MaterialRow(
            "ShaderName = \"RenderMesh\"; BlendMode = kBLEND_Alpha; DiffuseColor = <1, 0.25, 0.2>;", m_sprite);
        m_scene.AddDecal(m_decalMaterial, vec3{1.5f, -1.99f, -9.0f}, vec3{0.0f, 1.0f, 0.0f}, 1.0e6f, 0.0f, 0.0f,
                         3.0f, 2.0f, 30.0f, 1.0f);
        m_scene.AddDecal(m_decalMaterial, vec3{-7.5f, -1.0f, -10.98f}, vec3{0.0f, 0.0f, 1.0f}, 1.0e6f, 0.0f, 0.0f,
                         1.2f, 1.2f, 0.0f, 1.0f);
    }
    for (uint32_t i = 0; i < options.renderMeshes; ++i) {
        const float across = float(i % 32) * 2.0f - 31.0f;
        AddMesh("SampleGridBox", m_boxes[i % 2],
                vec3{across, float(i / 32 % 16) - 8.0f, -30.0f - float(i / 512) * 4.0f}, 0.5f);
    }
    if (options.text)
        m_font = GraphicsManager::Get()->CreateFont(kTextSizeFor720, "SampleText", 0, 0, false);
    m_scene.SetFrameDrawnObserver(&SampleScene::Drawn, this);
}

SampleScene::MaterialTable::MaterialTable()
    : madeTable(!MaterialList::TableIsUp()), madeResidency(!RenderResidency::Exists()) {
    if (madeTable)
        MaterialList::InitTable();
    if (madeResidency)
        RenderResidency::Create();
}

SampleScene::MaterialTable::~MaterialTable() {
    if (madeResidency)
        RenderResidency::Destroy();
    if (madeTable)
        MaterialList::ShutdownTable();
}

CoRenderMesh* SampleScene::AddMesh(const char* name, const MeshSetRef& set, const vec3& position, float scale) {
    Entity* entity = Entity::Create(Name::Intern(name), &m_world, &m_domain);
    auto* transform = new CoTransform;
    auto* mesh = new CoRenderMesh;
    entity->AddComponent(transform);
    entity->AddComponent(mesh);
    mesh->SetMeshSet(set);
    mesh->SetScale(scale);
    transform->SetAbsPositionAndOrientation(quat::Identity(), position);
    return mesh;
}

SampleScene::~SampleScene() {
    m_scene.StopRenderThread();
    if (m_font != nullptr)
        GraphicsManager::Get()->ReleaseFont(m_font);
    m_domain.DestroyEntities();
    m_world.ProcessDestroyList();
}

void SampleScene::SubmitOne() {
    WaitForDrawn(m_handed);
    BuildOne();
}

void SampleScene::BuildOne() {
    m_scene.BeginFrame();
    for (uint32_t i = 0; i < m_options.sprites; ++i) {
        const float left = 0.05f + float(i % 8) * 0.1f;
        const float top = 0.05f + float(i / 8 % 4) * 0.2f;
        m_scene.AddSprite(int32_t(i % 3), left, top, left + 0.08f, top + 0.15f, Color(1.0f, 1.0f, 1.0f, 1.0f),
                          m_sprite);
    }
    if (m_font != nullptr) {
        // Measured here while the render thread may be drawing the previous
        // frame's text, and set against the bottom right corner.
        GraphicsManager& graphics = *GraphicsManager::Get();
        const std::string line = SampleTextLine(m_handed + 1);
        TextRect size;
        if (graphics.MeasureText(-1, 0, size, line.c_str(), m_font, nullptr) == 1) {
            const int32_t right = int32_t(graphics.BackBufferWidth()) - kTextMargin;
            const int32_t bottom = int32_t(graphics.BackBufferHeight()) - kTextMargin;
            const TextRect rect{right - (size.right - size.left), bottom - (size.bottom - size.top), right, bottom};
            m_scene.AddText(line.c_str(), m_font, rect, Color(0.1f, 0.1f, 0.25f, 1.0f), kTextLayer);
        }
    }
    m_scene.BuildFrame(&m_camera);
    m_scene.SubmitFrame();
    ++m_handed;
}

void SampleScene::Run(uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i)
        SubmitOne();
    WaitForDrawn(m_handed);
}

void SampleScene::WaitForDrawn(uint32_t frames) const {
    while (m_drawn.load() < frames)
        std::this_thread::yield();
}

void SampleScene::Drawn(const SceneFrame& frame, bool presented, void* context) {
    auto* self = static_cast<SampleScene*>(context);
    self->OnFrameDrawn(frame, presented);
    self->m_drawn.fetch_add(1);
}

}  // namespace Yx::sample
