// Particles in the frame road, on the validating device with the project's
// packed programs:
// - 500 visible emitters of 20 particles in a bare sample scene (no meshes,
//   lights, sprites or text) beside the same scene without them: the main
//   thread's turn (the render requests on the scene's workers, the
//   snapshots' preparation and record copies), the render thread's turn
//   (their binding, ring fill and draw) and the arena bytes of a frame.
// - The local light choice of 1,000 blended snapshots among 0, 8 and 64
//   point lights through the frame's light tree, and its peer: every light
//   tested against every snapshot without the tree, with the same reach
//   test and order (the ratio in each row).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench_smoke.h"
#include "core/random_generator.h"
#include "platform/gfx/validating_device.h"
#include "render/device/graphics_manager.h"
#include "render/particles/particle_clock.h"
#include "render/particles/particle_manager.h"
#include "render/scene/builtin_shapes.h"
#include "render/scene/data/fixed_point_key.h"
#include "render/scene/light_records.h"
#include "render/scene/local_lights.h"
#include "render/scene/render_snapshot.h"
#include "render_particles_curves.h"
#include "render_sample/sample_scene.h"
#include "resources/rs_mount.h"
#include "resources/rs_system.h"

namespace Yx {
namespace {

using bench::SetConstant;

// The device, graphics manager, resource system, shaders and a bare sample
// scene; the process's particle manager over the scene's workers.
struct ParticleFrameBench {
    ParticleFrameBench() {
        options.objects = false;
        options.pointLights = 0;
        options.sprites = 0;
        options.skinnedMesh = false;
        options.projectedLight = false;
        options.decals = false;
        options.text = false;
        gfx::PresentParams params;
        params.backBufferWidth = options.width;
        params.backBufferHeight = options.height;
        params.windowed = true;
        device = gfx::CreateValidatingDevice(gfx::AdapterDescription(), nullptr, params);
        int32_t width = int32_t(options.width);
        int32_t height = int32_t(options.height);
        GraphicsManager::Create(width, height, kDisplayDeviceOnly, nullptr, device.get());
        Rs_Init();
        ready = sample::LoadPackedShaders(YX_SHADER_DATA_ROOT);
        SceneFrame::InitArenaPool();
        scene = std::make_unique<sample::SampleScene>(options);
        particles = ParticleManager::Create(scene->Graph().WorkerPool());
        albedo = MakePatternTextureRow(4, false);
    }
    ~ParticleFrameBench() {
        ParticleManager::Destroy();
        system.reset();
        albedo = TextureRef();
        scene.reset();
        SceneFrame::FreeArenaPool();
        Rs_ClearMountedFiles();
        Rs_Shutdown();
        GraphicsManager::Destroy();
        device.reset();
    }

    // emitters emitters of 20 still particles on a wall in front of the
    // sample camera.
    void AddEmitters(uint32_t emitters) {
        system = std::make_unique<ParticleSystemData>();
        system->durationType = kDURATION_Infinite;
        SetConstant(system->particleRate, 200.0f);
        SetConstant(system->particleLifetime, 100.0f);
        SetConstant(system->scaleX, 0.3f);
        SetConstant(system->scaleY, 1.0f);
        SetConstant(system->alpha, 1.0f);
        system->avgLifetime = 100.0f;
        system->albedo = albedo;
        system->techniqueProperties.blendMode = kBLEND_Alpha;
        system->techniqueProperties.ComputeStrengthFlags();
        system->cached = true;
        for (uint32_t i = 0; i < emitters; ++i) {
            const vec3 at(float(i % 25) * 1.6f - 19.0f, float(i / 25) * 1.0f - 8.0f, -60.0f);
            const ParticleEmitterHandle handle =
                particles->CreateEmitter(system.get(), at, quat::Identity(), 1.0f, uint8_t(2));
            particles->Resolve(handle)->Start(quat::Identity(), at);
        }
        particles->UpdateFrame(0.1f);
    }

    sample::SampleSceneOptions options;
    std::unique_ptr<gfx::ValidatingDevice> device;
    bool ready = false;
    std::unique_ptr<sample::SampleScene> scene;
    ParticleManager* particles = nullptr;
    TextureRef albedo;
    std::unique_ptr<ParticleSystemData> system;
};

using Clock = std::chrono::steady_clock;

double Microseconds(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Argument: the emitters (0: the bare scene alone).
void BM_ParticleFrame(benchmark::State& state) {
    static const uint64_t kClock[] = {1234};
    ParticleClock::SetOverride(kClock, 1);
    ParticleFrameBench bench;
    if (!bench.ready || bench.particles == nullptr) {
        state.SkipWithError("the packed shaders are missing");
        ParticleClock::SetOverride(nullptr, 0);
        return;
    }
    bench.AddEmitters(uint32_t(state.range(0)));
    SceneGraph& graph = bench.scene->Graph();
    // The arena bytes of one frame, built and put aside.
    uint64_t arenaBytes = 0;
    bench.scene->BuildOne();
    if (std::unique_ptr<SceneFrame> frame = graph.TakePendingFrame()) {
        if (frame->Arena() != nullptr)
            arenaBytes = frame->Arena()->Offset();
        frame->Reset();
    }
    double mainThread = 0.0;
    double renderThread = 0.0;
    uint64_t draws = 0;
    for (auto _ : state) {
        // The main thread's turn: BuildFrame with the render requests, then
        // SubmitFrame with the snapshots' preparation; then the render
        // thread's, run here (this thread owns the device).
        const Clock::time_point start = Clock::now();
        bench.scene->BuildOne();
        const Clock::time_point built = Clock::now();
        graph.RunRenderLoopOnce();
        const Clock::time_point drawn = Clock::now();
        mainThread += Microseconds(built - start);
        renderThread += Microseconds(drawn - built);
        draws += bench.device->FrameCounters().draws;
    }
    const double n = double(state.iterations());
    state.counters["main_us"] = mainThread / n;
    state.counters["render_us"] = renderThread / n;
    state.counters["arena_bytes"] = double(arenaBytes);
    state.counters["draws_per_frame"] = double(draws) / n;
    ParticleClock::SetOverride(nullptr, 0);
}
BENCHMARK(BM_ParticleFrame)->Arg(0)->Arg(500)->ArgName("emitters")->UseRealTime()->Unit(benchmark::kMicrosecond);

class BoxSnapshot final : public RenderSnapshot {
public:
    explicit BoxSnapshot(const Box3& box) { bounds = box; }
    bool Draw(RenderContext&) override { return true; }
    bool DrawDepth(RenderContext&) override { return true; }
};

constexpr uint32_t kLitFlags = RenderSnapshot::kFlag_Colour | RenderSnapshot::kFlag_Blended;

// The peer's reach test and ordered insertion: the routine's rules without
// the tree.
bool Reaches(const PointLightRecord& light, const Box3& box) {
    float sum = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float c = (&light.position.x)[axis];
        const float below = (&box.min.x)[axis] - c;
        const float above = c - (&box.max.x)[axis];
        const float d = (below > 0.0f ? below : 0.0f) + (above > 0.0f ? above : 0.0f);
        sum += d * d;
    }
    return sum <= light.radius * light.radius;
}

uint32_t BruteForceChoice(const std::vector<PointLightRecord>& lights, RenderSnapshot& snapshot) {
    const PointLightRecord* slots[4] = {};
    uint32_t count = 0;
    for (const PointLightRecord& light : lights) {
        if (light.staticOnly != 0 || !Reaches(light, snapshot.bounds))
            continue;
        uint32_t at = 0;
        while (at < count && (slots[at]->priority < light.priority ||
                              (slots[at]->priority == light.priority && slots[at]->distanceKey < light.distanceKey)))
            ++at;
        if (at == 4)
            continue;
        for (uint32_t i = count < 4 ? count : 3; i > at; --i)
            slots[i] = slots[i - 1];
        slots[at] = &light;
        count += count < 4 ? 1 : 0;
    }
    for (uint32_t i = 0; i < 4; ++i)
        snapshot.localPointLights[i] = slots[i];
    return count > 0 ? 1 : 0;
}

// Argument: the point lights among 1,000 snapshots over 400 x 400 units.
void BM_LightChoice(benchmark::State& state) {
    const uint32_t snapshotCount = Yx::bench::SmokeOr(1000u, 16u);
    SceneFrame frame(false);
    RandomGenerator random(5);
    auto coordinate = [&] { return random.UnitFloat() * 400.0f - 200.0f; };
    for (int64_t i = 0; i < state.range(0); ++i) {
        const int32_t index = frame.pointLights.PushBack(PointLightRecord());
        PointLightRecord& light = frame.pointLights[uint32_t(index)];
        light.position = vec3(coordinate(), random.UnitFloat() * 10.0f, coordinate());
        light.radius = 10.0f + random.UnitFloat() * 30.0f;
        light.intensity = 1.0f;
        light.distanceKey = FixedPointKey(light.position.Length());
    }
    frame.BuildLocalLightGrid();
    std::vector<BoxSnapshot> snapshots;
    snapshots.reserve(snapshotCount);
    for (uint32_t i = 0; i < snapshotCount; ++i) {
        const vec3 centre(coordinate(), 1.0f, coordinate());
        snapshots.emplace_back(Box3(centre - vec3(1.0f, 1.0f, 1.0f), centre + vec3(1.0f, 1.0f, 1.0f)));
    }
    const std::vector<PointLightRecord> lights(frame.pointLights.begin(), frame.pointLights.end());
    uint64_t lit = 0;
    for (auto _ : state) {
        for (BoxSnapshot& snapshot : snapshots) {
            snapshot.flags = kLitFlags;
            lit += SelectObjectLights(frame.localLightGrid, frame.pointLights.Data(), 0, snapshot, nullptr);
        }
    }
    // The peer, timed here for the ratio: as many passes as the tree's.
    const uint64_t passes = state.iterations();
    const Clock::time_point start = Clock::now();
    uint64_t bruteLit = 0;
    for (uint64_t pass = 0; pass < passes; ++pass)
        for (BoxSnapshot& snapshot : snapshots)
            bruteLit += BruteForceChoice(lights, snapshot);
    const double bruteUs = Microseconds(Clock::now() - start) / double(passes);
    benchmark::DoNotOptimize(bruteLit);
    state.counters["lit_share"] = double(lit) / double(passes * snapshots.size());
    state.counters["brute_force_us"] = bruteUs;
    state.SetItemsProcessed(state.iterations() * int64_t(snapshots.size()));
}
BENCHMARK(BM_LightChoice)->Arg(0)->Arg(8)->Arg(64)->ArgName("lights")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Yx
