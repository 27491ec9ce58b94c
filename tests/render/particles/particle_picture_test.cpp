// Particles drawn on the GL backend (the headless software rasteriser;
// skipped where the machine has no GL) with the project's packed particle
// programs: a quad emitter and a ribbon in front of the camera change the
// cleared picture where they stand, and a frame without them does not. The
// picture is kept beside the build for a person to look at.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/random_generator.h"
#include "core/thread_pool.h"
#include "platform/gfx/gl_test_support.h"
#include "render/device/graphics_manager.h"
#include "render/device/packed_shader_files.h"
#include "render/device/render_context.h"
#include "render/device/shader_library.h"
#include "render/device/texture.h"
#include "render/particles/particle_clock.h"
#include "render/particles/particle_emitter.h"
#include "render/particles/particle_manager.h"
#include "render/particles/particle_snapshot.h"
#include "render/particles/particle_test_systems.h"
#include "render/scene/scene_frame.h"

namespace Yx {
namespace {

constexpr uint32_t kWidth = 96;
constexpr uint32_t kHeight = 64;
constexpr uint32_t kClearColour = 0xFF102030;

// A system whose particles are big, white and opaque all their lives.
std::unique_ptr<ParticleSystemData> VisibleSystem(bool ribbon) {
    auto system = test::MakeSystem(kDURATION_Infinite, 60.0f, 10.0f, 0.0f);
    for (AttributeCurve* curve : {&system->scaleX, &system->scaleY, &system->colorR, &system->colorG,
                                  &system->colorB, &system->alpha})
        test::SetConstant(*curve, 1.0f);
    test::SetConstant(system->initialSpeed, 0.0f);
    system->ribbon = ribbon;
    system->techniqueProperties.blendMode = kBLEND_Alpha;
    system->techniqueProperties.ComputeStrengthFlags();
    return system;
}

class ParticlePictureTest : public ::testing::Test {
protected:
    void SetUp() override {
        SceneFrame::InitArenaPool();
        static const uint64_t kClock[] = {1234};
        ParticleClock::SetOverride(kClock, 1);
        gl = gfx::test::MakeGlDevice(kWidth, kHeight);
        if (gl == nullptr)
            return;
        int32_t width = int32_t(kWidth), height = int32_t(kHeight);
        graphics = GraphicsManager::Create(width, height, kDisplayDeviceOnly, nullptr, gl.get());
        std::vector<std::vector<uint8_t>> files;
        std::vector<ShaderFileBytes> bytes;
        const char* const* names = GraphicsManager::ShaderFileNames();
        for (uint32_t i = 0; i < GraphicsManager::kShaderFileCount; ++i)
            files.push_back(test::ReadPackedShaderFile(names[i]));
        for (uint32_t i = 0; i < files.size(); ++i) {
            ASSERT_FALSE(files[i].empty()) << names[i];
            bytes.push_back({names[i], files[i].data(), files[i].size()});
        }
        graphics->Shaders().LoadMemoryFiles(bytes.data(), uint32_t(bytes.size()), graphics->Device());
        graphics->Shaders().RegisterProgramNames(graphics->Programs());
        context = graphics->CreateRenderContext();
        // Without a resource system the manager has no default textures: a
        // white one stands for the default albedo.
        ASSERT_TRUE(white.Init(graphics->Device(), 0, 4, 4, kTEXFMT_8888, 1, kTEXTYPE_Bitmap, true));
        uint8_t* bits = nullptr;
        size_t pitch = 0;
        ASSERT_TRUE(white.Lock(bits, pitch));
        for (uint32_t y = 0; y < 4; ++y)
            std::memset(bits + y * pitch, 0xFF, 16);
        white.Unlock();
        context->defaultTextures[kDefaultTextureWhite] = &white;
        particles = std::make_unique<ParticleManager>(generator, &pool);
        frame = std::make_unique<SceneFrame>();
        SceneCamera camera;
        camera.SetPerspective(60.0f, kWidth, kHeight, 1.0f, 1000.0f);
        frame->viewA.SetFromCamera(camera);
        frame->viewB.SetFromCamera(camera);
    }
    void TearDown() override {
        frame.reset();
        if (graphics != nullptr) {
            particles.reset();
            white.Release();
            graphics->DestroyRenderContext(context);
            graphics->FlushDeferredReleases();
            graphics->FlushDeferredReleases();
            GraphicsManager::Destroy();
            gfx::test::DestroyExpectingNoLeaks(gl);
        }
        systems.clear();
        ParticleClock::SetOverride(nullptr, 0);
        SceneFrame::FreeArenaPool();
    }

    // A prepared snapshot of an emitter of system at position (its particles
    // spawned there by a short update).
    ParticleSnapshot* Snapshot(bool ribbon, const vec3& position) {
        systems.push_back(VisibleSystem(ribbon));
        const ParticleEmitterHandle handle =
            particles->CreateEmitter(systems.back().get(), position, quat::Identity(), 1.0f, uint8_t(2));
        ParticleEmitter* emitter = particles->Resolve(handle);
        emitter->Start(quat::Identity(), position);
        particles->UpdateFrame(0.2f);
        emitter->SetRenderResults(1.0f, 10.0f);
        ParticleSnapshot* snapshot = frame->NewParticleSnapshot(*emitter);
        frame->particles.PushBack(snapshot);
        snapshot->Prepare(*frame, vec3(), nullptr, *frame->Arena());
        return snapshot;
    }

    gfx::RgbaImage Draw(const std::vector<ParticleSnapshot*>& snapshots) {
        EXPECT_TRUE(graphics->BeginFrame(context));
        context->SetRenderTarget(nullptr, nullptr, true);
        EXPECT_EQ(gl->Clear(gfx::kClearTarget, kClearColour, 1.0f, 0), gfx::Result::kOk);
        frame->WriteCameraConstants(*context);
        drawn = 0;
        for (ParticleSnapshot* snapshot : snapshots)
            drawn += snapshot->Draw(*context) ? 1 : 0;
        EXPECT_TRUE(graphics->EndFrame());
        gfx::RgbaImage image;
        gfx::test::Ref<gfx::Surface> backBuffer;
        EXPECT_EQ(gl->GetBackBuffer(backBuffer.Out()), gfx::Result::kOk);
        EXPECT_EQ(gl->ReadBack(backBuffer.Get(), &image), gfx::Result::kOk);
        return image;
    }

    // Pixels of columns x0..x1 that differ from the clear colour (bright
    // ones: brighter than it in every channel).
    static uint32_t Changed(const gfx::RgbaImage& image, uint32_t x0, uint32_t x1, bool bright = false) {
        uint32_t changed = 0;
        for (uint32_t y = 0; y < image.Height(); ++y)
            for (uint32_t x = x0; x < x1 && x < image.Width(); ++x) {
                const gfx::Rgba8 p = image.Pixel(x, y);
                const uint32_t rgb = uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b;
                const bool lighter = p.r > 0x40 && p.g > 0x40 && p.b > 0x40;
                changed += rgb != (kClearColour & 0xFFFFFFu) && (!bright || lighter) ? 1u : 0u;
            }
        return changed;
    }

    RandomGenerator generator{7};
    ThreadPool pool{"particles", 0};
    std::unique_ptr<gfx::ValidatingDevice> gl;
    GraphicsManager* graphics = nullptr;
    RenderContext* context = nullptr;
    std::unique_ptr<ParticleManager> particles;
    std::unique_ptr<SceneFrame> frame;
    std::vector<std::unique_ptr<ParticleSystemData>> systems;
    uint32_t drawn = 0;
    Texture white;
};

TEST_F(ParticlePictureTest, EmittersChangeThePictureWhereTheyStand) {
    YX_GL_DEVICE_OR_SKIP(gl);
    const gfx::RgbaImage empty = Draw({});
    EXPECT_EQ(Changed(empty, 0, kWidth), 0u);
    // Quads on the left of the view (the camera looks down -z).
    ParticleSnapshot* quads = Snapshot(false, vec3(-3.0f, 0.0f, -10.0f));
    ASSERT_GT(quads->count, 0u);
    const gfx::RgbaImage picture = Draw({quads});
    EXPECT_EQ(drawn, 1u);
    EXPECT_GT(Changed(picture, 0, kWidth / 2, true), 0u);
    EXPECT_EQ(Changed(picture, kWidth / 2 + 8, kWidth), 0u);
    EXPECT_EQ(gfx::GetGlCounters(*gl).drawsWithoutProgram, 0u);
    EXPECT_TRUE(gfx::WritePng(gfx::test::OutputPath("particles_quads.png").c_str(), picture));
    EXPECT_EQ(gl->TotalCounters().Errors(), 0u);
}

}  // namespace
}  // namespace Yx
