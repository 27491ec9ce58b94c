// The whole frame road on the validating device: a scene graph with its
// render thread, render pool and graphics manager, frames submitted and
// built on the main thread with a fixed camera and frame step, drawn and
// presented on the render thread. Each drawn frame's device counters are
// kept in order, so that tests can hold them to a budget or compare runs.
// The device draws with the project's packed shaders, which the build makes.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "platform/gfx/validating_device.h"
#include "render/device/packed_shader_files.h"
#include "render/device/render_device_test_support.h"
#include "render/device/shader_library.h"
#include "render/device/texture.h"
#include "render/device/texture_registry.h"
#include "render/scene/co_light.h"
#include "render/scene/scene_graph.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_mount.h"
#include "resources/rs_system.h"
#include "support/fixtures/shader_library_fixtures.h"

namespace Yx::test {

struct EndToEndOptions {
    uint32_t width = 256;
    uint32_t height = 144;
    uint32_t pointLights = 1;
    uint32_t sprites = 1;
};

class EndToEndScene {
public:
    explicit EndToEndScene(const EndToEndOptions& options = EndToEndOptions())
        : options(options),
          device(options.width, options.height, kDisplayDeviceOnly),
          shaders(device),
          world(WORLD_Debug),
          domain(Name::Intern("EndToEndDomain")) {
        camera.SetPerspective(60.0f, options.width, options.height, 1.0f, 2000.0f);
        // Two runs draw the same frames: the adaptive vertical sync reads the
        // wall clock, so it stays off.
        scene.RenderState().switchSets[0].leading[15] = 0;
        for (uint32_t i = 0; i < options.pointLights; ++i) {
            Entity* entity = Entity::Create(Name::Intern("EndToEndLamp"), &world, &domain);
            auto* transform = new CoTransform;
            auto* light = new CoPointLight;
            EXPECT_TRUE(entity->AddComponent(transform));
            EXPECT_TRUE(entity->AddComponent(light));
            light->OnEntityCreated();
            const float spread = float(i % 10) * 4.0f - 18.0f;
            transform->SetAbsPositionAndOrientation(quat::Identity(),
                                                    vec3{spread, 0.0f, -10.0f - float(i / 10) * 6.0f});
            light->outerRadius = 5.0f;
            light->innerRadius = 1.0f;
            light->specularIntensity = i % 2 == 0 ? 0.0f : 0.5f;
        }
        scene.SetFrameDrawnObserver(&EndToEndScene::Drawn, this);
    }
    ~EndToEndScene() {
        Stop();
        domain.DestroyEntities();
        world.ProcessDestroyList();
    }
    EndToEndScene(const EndToEndScene&) = delete;
    EndToEndScene& operator=(const EndToEndScene&) = delete;

    bool Start() { return scene.StartRenderThread(); }
    void Stop() { scene.StopRenderThread(); }

    // One presented frame on the main thread: the previous frame drawn
    // first (lock-step, so that every frame is drawn), then submission,
    // build and hand-off.
    void SubmitOne() {
        const uint32_t handed = m_handed;
        while (m_drawn.load() < handed)
            std::this_thread::yield();
        scene.BeginFrame();
        for (uint32_t i = 0; i < options.sprites; ++i) {
            const float left = 0.05f + float(i % 8) * 0.1f;
            scene.AddSprite(int32_t(i % 3), left, 0.05f, left + 0.08f, 0.2f, Color(1.0f, 0.5f, 0.25f, 1.0f),
                            shaders.sprite);
        }
        scene.BuildFrame(&camera);
        scene.SubmitFrame();
        ++m_handed;
    }
    // Runs frames frames and waits until the last is drawn.
    void Run(uint32_t frames) {
        for (uint32_t i = 0; i < frames; ++i)
            SubmitOne();
        WaitForDrawn(m_handed);
    }
    void WaitForDrawn(uint32_t frames) const {
        while (m_drawn.load() < frames)
            std::this_thread::yield();
    }
    uint32_t Drawn() const { return m_drawn.load(); }
    // The counters of each presented frame, in order (call once drawn).
    std::vector<gfx::DeviceCounters> Frames() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_frames;
    }

    // The resource system and the packed shader library, ready before the
    // scene graph makes its render context; the sprite's texture in a row.
    struct Shaders {
        explicit Shaders(DeviceManager& device) {
            EXPECT_TRUE(Rs_Init());
            test::LoadShaderFiles(device->Shaders(), ReadPackedShaderFiles(), device.device.get());
            device->Shaders().RegisterProgramNames(device->Programs());
            // A loaded texture row, listed in the registry, with one
            // reference of its own: the resource system releases it.
            Texture* texture = Texture::Create(kMEMTAG_Texture);
            EXPECT_TRUE(texture->Init(device.device.get(), 0, 8, 8, kTEXFMT_8888, 1, kTEXTYPE_Bitmap, true));
            const int32_t row = Rs_InstanceMgr::Get()->AddInstance(&Texture::StaticRsDescriptor(), texture);
            EXPECT_GE(row, 0);
            texture->ownRef = RsRefFromRow(uint32_t(row));
            device->Textures().Add(texture);
            RsRefBase(texture->ownRef).AddRef();
            sprite = TextureRef(RsRefFromRow(uint32_t(row)));
        }
        ~Shaders() {
            sprite = TextureRef();
            Rs_ClearMountedFiles();
            Rs_Shutdown();
        }
        TextureRef sprite;
    };

    EndToEndOptions options;
    DeviceManager device;
    Shaders shaders;
    SceneGraph scene{RenderSettings()};
    SceneCamera camera;
    EntityWorld world;
    Domain domain;

private:
    static void Drawn(const SceneFrame&, bool presented, void* context) {
        auto* self = static_cast<EndToEndScene*>(context);
        if (presented) {
            std::lock_guard<std::mutex> lock(self->m_lock);
            self->m_frames.push_back(self->device.device->FrameCounters());
        }
        self->m_drawn.fetch_add(1);
    }

    uint32_t m_handed = 0;
    std::atomic<uint32_t> m_drawn{0};
    std::mutex m_lock;
    std::vector<gfx::DeviceCounters> m_frames;
};

}  // namespace Yx::test
