// The three sample particle systems, read from their records as the game
// pack holds them, run through the particle manager for 60 frames and drawn
// through the whole frame road of the sample scene (the scene graph, its
// render thread and pool, the project's packed particle programs) on the
// validating device: a burst of sparks every half second, a drifting dust
// cloud and a tracer ribbon sweeping across the view.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/quat.h"
#include "core/random_generator.h"
#include "render/device/texture.h"
#include "render/particles/data/particle_system_data.h"
#include "render/particles/particle_clock.h"
#include "render/particles/particle_manager.h"
#include "render/particles/particle_snapshot.h"
#include "render/scene/builtin_shapes.h"
#include "render/scene/end_to_end_scene.h"
#include "render/scene/scene_frame.h"
#include "support/fixtures/mem_rs_file.h"

namespace Yx {
namespace {

constexpr uint32_t kFrames = 60;
constexpr float kFrameTime = 1.0f / 30.0f;

std::string ReadSample(const char* name) {
    std::ifstream in(std::string(YX_SAMPLE_DATA_DIR) + "/Effects/Particles/" + name + ".Prtcl", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What one presented frame drew: its device counters and the particle
// snapshots in its three pass lists (a snapshot in two lists draws twice).
struct FrameRecord {
    gfx::DeviceCounters counters;
    uint32_t particleDraws = 0;
};

class ParticleScene : public test::EndToEndScene {
public:
    using EndToEndScene::EndToEndScene;
    ~ParticleScene() override { Stop(); }

    std::vector<FrameRecord> Records() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_records;
    }

protected:
    void OnFrameDrawn(const SceneFrame& frame, bool presented) override {
        EndToEndScene::OnFrameDrawn(frame, presented);
        if (!presented)
            return;
        std::lock_guard<std::mutex> lock(m_lock);
        m_records.push_back(
            {device.device->FrameCounters(),
             frame.particleOpaque.Count() + frame.particleTranslucent.Count() + frame.particleBloom.Count()});
    }

private:
    std::mutex m_lock;
    std::vector<FrameRecord> m_records;
};

struct SceneRun {
    std::vector<FrameRecord> frames;
    uint64_t errors = 0;
    uint32_t mostLive[3] = {};
};

// The sample scene for kFrames frames, with the three systems' emitters
// when particles is set.
SceneRun RunScene(bool particles) {
    static const uint64_t kClock[] = {1234};
    ParticleClock::SetOverride(kClock, 1);
    test::EndToEndOptions options;
    options.text = false;
    SceneRun run;
    // Deleted once the scene has shut the resource system down.
    std::vector<RsFile*> files;
    {
        ParticleScene scene(options);
        std::vector<test::MemRsFile::Entry> entries;
        const char* const names[3] = {"SparkBurst", "DustDrift", "TracerRibbon"};
        for (const char* name : names)
            entries.push_back({std::string("Effects/Particles/") + name, &ParticleSystemData::StaticRsDescriptor(),
                               test::MungedText(ReadSample(name))});
        EXPECT_NE(test::AddMemRsFile(files, "Game.pak", entries), nullptr);
        // The art pack is not built for the tests: a generated texture
        // stands in for the systems' albedo.
        const TextureRef albedo = MakePatternTextureRow(8, false);
        EXPECT_TRUE(albedo.IsValid());
        ParticleSystemDataRef systems[3];
        for (uint32_t i = 0; i < 3; ++i) {
            systems[i] = ParticleSystemDataRef::Resolve((std::string("Effects/Particles/") + names[i]).c_str());
            ParticleSystemData* data = ParticleSystemData::FromRef(systems[i]);
            EXPECT_NE(data, nullptr) << names[i];
            if (data != nullptr)
                data->albedo = albedo;
        }
        ParticleManager* manager = particles ? ParticleManager::Create(scene.Graph().WorkerPool()) : nullptr;
        auto create = [&](uint32_t system, const vec3& at) {
            const ParticleEmitterHandle handle = manager->CreateEmitter(systems[system], at, quat::Identity(), vec3(),
                                                                        quat::Identity(), 0, 0.0f, 1.0f, 1, kNoEntity);
            ParticleEmitter* emitter = manager->Resolve(handle);
            EXPECT_NE(emitter, nullptr) << names[system];
            if (emitter != nullptr)
                emitter->Start(quat::Identity(), at);
            return handle;
        };
        ParticleEmitterHandle ribbon;
        if (manager != nullptr) {
            create(1, vec3(0.0f, 1.0f, -14.0f));
            ribbon = create(2, vec3(-5.0f, 2.5f, -9.0f));
        }
        EXPECT_TRUE(scene.Start());
        for (uint32_t frame = 0; frame < kFrames; ++frame) {
            if (manager != nullptr) {
                if (frame % 15 == 0)
                    create(0, vec3(3.0f, 1.0f, -10.0f));
                // The tracer crosses the view, sideways and away.
                if (ParticleEmitter* tracer = manager->Resolve(ribbon))
                    tracer->SetTransform(quat::Identity(),
                                         vec3(-5.0f + 0.2f * float(frame), 2.5f, -9.0f - 0.05f * float(frame)));
                // The Game tick's early pass, then the frame's (unmoved
                // emitters of worlds 0 and 1 wait for the former).
                manager->UpdateDeferred();
                manager->UpdateFrame(kFrameTime);
                for (const ParticleEmitter* emitter : manager->Emitters())
                    for (uint32_t i = 0; i < 3; ++i)
                        if (emitter->SystemRef() == systems[i])
                            run.mostLive[i] = std::max(run.mostLive[i], emitter->LiveCount());
            }
            scene.SubmitOne();
        }
        scene.WaitForDrawn(kFrames);
        scene.Stop();
        run.frames = scene.Records();
        run.errors = scene.device.device->TotalCounters().Errors();
        if (manager != nullptr)
            ParticleManager::Destroy();
    }
    for (RsFile* file : files)
        delete file;
    ParticleClock::SetOverride(nullptr, 0);
    return run;
}

// Each particle draw's device calls past the scene's own: the binding of
// the emitter's and system's variables, the ring lock and the draw (the
// measured most with a small margin).
constexpr double kCallsPerParticleDraw = 48.0;

TEST(ParticleEndToEnd, TheSampleSystemsDrawThroughTheSceneFrame) {
    SceneFrame::InitArenaPool();
    const SceneRun plain = RunScene(false);
    const SceneRun drawn = RunScene(true);
    SceneFrame::FreeArenaPool();
    EXPECT_EQ(plain.errors, 0u);
    EXPECT_EQ(drawn.errors, 0u);
    ASSERT_EQ(plain.frames.size(), kFrames);
    ASSERT_EQ(drawn.frames.size(), kFrames);
    // Every system made particles.
    EXPECT_GT(drawn.mostLive[0], 20u);
    EXPECT_GT(drawn.mostLive[1], 10u);
    EXPECT_GE(drawn.mostLive[2], 2u);
    uint32_t framesWithParticles = 0;
    double mostCallsPerDraw = 0.0;
    for (uint32_t i = 1; i < kFrames; ++i) {
        SCOPED_TRACE(i);
        const FrameRecord& with = drawn.frames[i];
        const FrameRecord& without = plain.frames[i];
        EXPECT_EQ(without.particleDraws, 0u);
        EXPECT_EQ(with.counters.drawsWithoutProgram, 0u);
        // Each listed snapshot is one draw more than the scene without them.
        EXPECT_EQ(with.counters.draws - without.counters.draws, with.particleDraws);
        if (with.particleDraws == 0)
            continue;
        ++framesWithParticles;
        const double calls =
            double(int64_t(with.counters.calls) - int64_t(without.counters.calls)) / double(with.particleDraws);
        mostCallsPerDraw = std::max(mostCallsPerDraw, calls);
    }
    std::printf("particle draws: %u frames; most device calls per particle draw %.1f (budget %.1f)\n",
                framesWithParticles, mostCallsPerDraw, kCallsPerParticleDraw);
    // The dust and the ribbon stay in view the whole run.
    EXPECT_EQ(framesWithParticles, kFrames - 1);
    EXPECT_LE(mostCallsPerDraw, kCallsPerParticleDraw);
    EXPECT_EQ(ParticleSnapshot::OversizedReservations(), 0u);
}

}  // namespace
}  // namespace Yx
