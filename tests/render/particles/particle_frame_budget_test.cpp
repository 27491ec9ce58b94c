// 500 visible emitters in one frame: their render requests, snapshots and
// record copies live in the frame's arena (4 MiB, sizes as this 64-bit build
// has them). At a typical count every emitter is drawn well inside the
// arena; when their records cannot all fit, the arena stops at its end, the
// snapshots that got no room draw nothing and the others keep theirs.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "core/random_generator.h"
#include "core/thread_pool.h"
#include "render/device/render_device_test_support.h"
#include "render/particles/particle_clock.h"
#include "render/particles/particle_manager.h"
#include "render/particles/particle_records.h"
#include "render/particles/particle_render_requests.h"
#include "render/particles/particle_snapshot.h"
#include "render/particles/particle_test_systems.h"
#include "render/scene/builtin_shapes.h"
#include "render/scene/reserved_arena.h"
#include "render/scene/scene_frame.h"
#include "resources/rs_system.h"

namespace Yx {
namespace {

constexpr uint32_t kEmitters = 500;

class ParticleFrameBudget : public ::testing::Test {
protected:
    void SetUp() override {
        SceneFrame::InitArenaPool();
        static const uint64_t kClock[] = {1234};
        ParticleClock::SetOverride(kClock, 1);
        ASSERT_TRUE(Rs_Init());
        graphics = std::make_unique<test::DeviceManager>();
        albedo = MakePatternTextureRow(4, false);
        ASSERT_NE(albedo.GetIfResident(), nullptr);
        manager = std::make_unique<ParticleManager>(generator, &pool);
    }
    void TearDown() override {
        frame.reset();
        manager.reset();
        system.reset();
        albedo = TextureRef();
        graphics->manager->FlushDeferredReleases();
        graphics.reset();
        Rs_Shutdown();
        ParticleClock::SetOverride(nullptr, 0);
        SceneFrame::FreeArenaPool();
    }

    // kEmitters emitters of count still particles each, spread over a wall
    // in front of the camera, then one frame's requests and preparation.
    void BuildFrame(uint32_t count) {
        // count particles spawned by one 0.1 s update, none dying.
        system = test::MakeSystem(kDURATION_Infinite, float(count) * 10.0f, 100.0f, 0.0f);
        test::SetConstant(system->initialSpeed, 0.0f);
        system->albedo = albedo;
        system->techniqueProperties.ComputeStrengthFlags();
        for (uint32_t i = 0; i < kEmitters; ++i) {
            const vec3 at(float(i % 25) * 2.0f - 24.0f, float(i / 25) * 2.0f - 19.0f, -80.0f);
            const ParticleEmitterHandle handle =
                manager->CreateEmitter(system.get(), at, quat::Identity(), 1.0f, uint8_t(2));
            manager->Resolve(handle)->Start(quat::Identity(), at);
        }
        manager->UpdateFrame(0.1f);
        frame = std::make_unique<SceneFrame>();
        SceneCamera camera;
        camera.SetPerspective(60.0f, 640, 480, 1.0f, 1000.0f);
        frame->viewA.SetFromCamera(camera);
        frame->viewB.SetFromCamera(camera);
        EXPECT_EQ(manager->RequestRender(*frame), (kEmitters + 15) / 16);
        ASSERT_EQ(frame->particles.Count(), kEmitters);
        for (RenderSnapshot* snapshot : frame->particles)
            snapshot->Prepare(*frame, vec3(), nullptr, *frame->Arena());
    }

    RandomGenerator generator{7};
    ThreadPool pool{"particles", 0};
    std::unique_ptr<test::DeviceManager> graphics;
    TextureRef albedo;
    std::unique_ptr<ParticleManager> manager;
    std::unique_ptr<ParticleSystemData> system;
    std::unique_ptr<SceneFrame> frame;
};

TEST_F(ParticleFrameBudget, FiveHundredVisibleEmittersFitTheArena) {
    constexpr uint32_t kCount = 20;
    ASSERT_NO_FATAL_FAILURE(BuildFrame(kCount));
    for (RenderSnapshot* listed : frame->particles) {
        const auto* snapshot = static_cast<const ParticleSnapshot*>(listed);
        ASSERT_EQ(snapshot->count, kCount);
        ASSERT_NE(snapshot->quadRecords, nullptr);
    }
    EXPECT_EQ(frame->particleTranslucent.Count(), kEmitters);
    // The requests, the snapshots and the padded records, each at least its
    // own size on this build.
    const size_t used = frame->Arena()->Offset();
    const size_t least = kEmitters * (sizeof(ParticleSnapshot) + PaddedParticleCount(kCount) * sizeof(ParticleRecord)) +
                         (kEmitters + 15) / 16 * sizeof(ParticleRequestRenderTask);
    std::printf("500 emitters of %u particles: %zu arena bytes (%zu an emitter) of %zu\n", kCount, used,
                used / kEmitters, SceneFrame::kArenaBytes);
    EXPECT_GE(used, least);
    // A quarter of the arena at most: the rest of the frame needs it too.
    EXPECT_LE(used, SceneFrame::kArenaBytes / 4);
}

TEST_F(ParticleFrameBudget, RecordsPastTheArenaAreNotDrawnAndTheRestAre) {
    // 500 x 400 records of 48 bytes: 9.6 MB, more than the arena holds.
    constexpr uint32_t kCount = 400;
    ASSERT_NO_FATAL_FAILURE(BuildFrame(kCount));
    EXPECT_LE(frame->Arena()->Offset(), SceneFrame::kArenaBytes);
    uint32_t withRecords = 0;
    bool gap = false;
    for (RenderSnapshot* listed : frame->particles) {
        const auto* snapshot = static_cast<const ParticleSnapshot*>(listed);
        if (snapshot->quadRecords != nullptr) {
            // Snapshots fill the arena in list order: none after a refused one.
            EXPECT_FALSE(gap);
            ++withRecords;
        } else {
            gap = true;
        }
    }
    EXPECT_GT(withRecords, 0u);
    EXPECT_LT(withRecords, kEmitters);
    EXPECT_LE(uint64_t(withRecords) * kCount * sizeof(ParticleRecord), uint64_t(SceneFrame::kArenaBytes));
    // Only snapshots holding records are listed for a pass, and one without
    // them draws nothing.
    EXPECT_EQ(frame->particleTranslucent.Count(), withRecords);
    RenderContext* context = graphics->manager->CreateRenderContext();
    ASSERT_NE(context, nullptr);
    EXPECT_FALSE(frame->particles.Back()->Draw(*context));
    graphics->manager->DestroyRenderContext(context);
}

}  // namespace
}  // namespace Yx
