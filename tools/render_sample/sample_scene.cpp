#include "sample_scene.h"

#include <fstream>
#include <iterator>
#include <thread>

#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "render/device/graphics_manager.h"
#include "render/device/shader_library.h"
#include "render/device/shader_program_table.h"
#include "render/device/texture_registry.h"
#include "render/scene/co_light.h"
#include "render/scene/co_render_mesh.h"
#include "render/scene/frame_pass_support.h"
#include "resources/rs_instance_mgr.h"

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

namespace {

// A loaded texture row of side x side texels in stripes of two colours,
// listed in the registry, with one reference of its own: the resource
// system releases it at its shutdown.
TextureRef StripedTexture(uint32_t side) {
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
                const bool stripe = ((x + y) / 2) % 2 == 0;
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

}  // namespace

SampleScene::SampleScene(const SampleSceneOptions& options)
    : m_options(options), m_sprite(StripedTexture(8)), m_world(WORLD_Debug), m_domain(Name::Intern("SampleDomain")) {
    m_camera.SetPerspective(60.0f, options.width, options.height, 1.0f, 2000.0f);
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
        const float across = float(i % 10) * 4.0f - 18.0f;
        transform->SetAbsPositionAndOrientation(quat::Identity(), vec3{across, 0.0f, -10.0f - float(i / 10) * 6.0f});
        light->outerRadius = 5.0f;
        light->innerRadius = 1.0f;
        light->specularIntensity = i % 2 == 0 ? 0.0f : 0.5f;
    }
    for (uint32_t i = 0; i < options.renderMeshes; ++i) {
        Entity* entity = Entity::Create(Name::Intern("SampleBox"), &m_world, &m_domain);
        auto* transform = new CoTransform;
        entity->AddComponent(transform);
        entity->AddComponent(new CoRenderMesh);
        const float across = float(i % 32) * 2.0f - 31.0f;
        transform->SetAbsPositionAndOrientation(quat::Identity(), vec3{across, float(i / 32 % 16) - 8.0f,
                                                                       -20.0f - float(i / 512) * 4.0f});
    }
    m_scene.SetFrameDrawnObserver(&SampleScene::Drawn, this);
}

SampleScene::~SampleScene() {
    m_scene.StopRenderThread();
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
