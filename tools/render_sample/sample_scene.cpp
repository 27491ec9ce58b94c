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
#include "render/scene/builtin_shapes.h"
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
        const ShapeGeometry box = BoxGeometry(1.0f);
        const auto base = uint16_t(out.vertices.size());
        for (const ConsoleMeshVertex& v : box.vertices) {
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

// The sea of the ocean option: four slow waves, ripples, a Fresnel sky and
// water shallow over the ground and deep beyond it.
constexpr const char* kSampleOcean =
    "Height = -0.5; WaveHeight = 0.12; WaveNormalIntensity = 1;"
    "WaveData0 = <0.9, 0.4, 1.0, 1.0>; WaveData1 = <-0.5, 1.1, 1.3, 0.6>;"
    "WaveData2 = <1.7, -0.6, 2.0, 0.3>; WaveData3 = <0.3, 2.3, 2.5, 0.2>;"
    "EnvironmentMapIntensity = 1; Fresnel = 0.05; SpecularIntensity = 1;"
    "NormalMapIntensity = <0.15, 0.1>; NormalMapTile = <0.8, 1.3>; NormalMapScroll = <0.3, -0.2>;"
    "AttenuationDistance = <4, 12>; ShoreFoamSoftMult = 3; ShoreFoamIntensity = 0.6;"
    "DeepColor = <0.03, 0.16, 0.26>; ShallowColor = <0.15, 0.5, 0.48>;";

// An ocean record read from text, entered as a run-time instance.
OceanDataRef MakeOceanRow(const char* text) {
    OceanData* ocean = nullptr;
    const std::string source = std::string("OceanData { ") + text + " }";
    TextInputDataStream in(source.c_str(), source.size());
    if (!ReadObject(in, ocean) || ocean == nullptr) {
        delete ocean;
        return OceanDataRef();
    }
    const int32_t row = Rs_InstanceMgr::Get()->AddInstance(&OceanData::StaticRsDescriptor(), ocean);
    if (row < 0) {
        delete ocean;
        return OceanDataRef();
    }
    return OceanDataRef(RsRefFromRow(uint32_t(row)));
}

}  // namespace

SampleScene::SampleScene(const SampleSceneOptions& options)
    : m_options(options),
      m_sprite(MakePatternTextureRow(8, true)),
      m_plain(MakePatternTextureRow(4, false)),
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
    m_materials[0] = MakeMaterialRow("ShaderName = \"RenderMesh\"; DiffuseColor = <1, 0.9, 0.8>;", m_sprite);
    m_materials[1] = MakeMaterialRow("ShaderName = \"RenderMesh\"; DiffuseColor = <0.3, 0.5, 0.9>;", m_plain);
    const ShapeGeometry box = BoxGeometry(1.0f);
    const ShapeGeometry sphere = SphereGeometry(1.0f, 8, 12);
    for (uint32_t m = 0; m < 2; ++m) {
        m_boxes[m] = MakeMeshSetRow(MakeMeshRow(box, m_materials[m], 1.0f), m_materials[m], 1.0f);
        m_spheres[m] = MakeMeshSetRow(MakeMeshRow(sphere, m_materials[m], 1.0f), m_materials[m], 1.0f);
    }
    if (options.objects) {
        m_groundMaterial =
            MakeMaterialRow("ShaderName = \"RenderMesh\"; DiffuseColor = <0.45, 0.45, 0.4>;", m_plain);
        m_ground = MakeMeshSetRow(MakeMeshRow(GroundGeometry(8.0f), m_groundMaterial, 1.0f), m_groundMaterial, 1.0f);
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
            MakeMeshRow({bar.vertices.data(), uint32_t(bar.vertices.size()), 0, kVERTTYPE_Skin_Console}, bar.indices,
                    m_materials[0], 1.0f);
        m_skinned = MakeMeshSetRow(mesh, m_materials[0], 1.0f);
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
            MakeMaterialRow(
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
    if (options.screenMaterial.IsValid()) {
        m_screen = MakeMeshSetRow(MakeMeshRow(box, options.screenMaterial, 1.0f), options.screenMaterial, 1.0f);
        AddMesh("SampleScreen", m_screen, vec3{4.5f, 3.2f, -12.0f}, 1.5f);
    }
    if (options.ocean) {
        m_ocean = MakeOceanRow(kSampleOcean);
        m_scene.SetOceanData(m_ocean);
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
    // The build clock (the fade-ins') steps with the frames: no wall clock
    // enters a frame.
    if (GraphicsManager* graphics = GraphicsManager::Get())
        graphics->SetElapsedSeconds(float(m_handed) / 30.0f);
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
