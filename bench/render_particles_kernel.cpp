// The particle update kernel: the four-lane build beside the scalar
// reference (the plain loop that is its floor) for 4 to 5,465 live
// particles, curves of 1 and 3 segments, 0 %, 50 % and 100 % deaths, one
// emitter in cache or 200 in turn; ns per particle and bytes moved per
// second. Then spawning per shape and with a smoothed path, curl noise and
// goal seeking per particle.
//
// Every kernel row first restores its records from a pristine copy (deaths
// must happen again); the Copy row times that restore alone.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "bench_smoke.h"
#include "render_particles_curves.h"
#include "core/memory.h"
#include "core/random_generator.h"
#include "render/particles/particle_kernel.h"
#include "render/particles/particle_manager.h"
#include "render/particles/particle_random.h"

namespace {

using namespace Yx;

using bench::SetConstant;
using bench::SetCurve;

// Records as the emitter allocates them.
template <class Record>
Record* AllocateRecords(uint32_t capacity) {
    const size_t count = ((capacity + 3u) & ~3u) + ParticleEmitter::kSpareRecords;
    const size_t bytes = (count * sizeof(Record) + 127u) & ~size_t(127);
    auto* records = static_cast<Record*>(Memory::Alloc(bytes, 16, kMEMTAG_Particle));
    std::memset(static_cast<void*>(records), 0, bytes);
    return records;
}

ParticleRecord& BaseOf(ParticleRecord& record) { return record; }
ParticleRecord& BaseOf(RibbonParticleRecord& record) { return record.base; }

struct KernelScene {
    ParticleSystemData system;
    ParticleKernelParams params;

    explicit KernelScene(int segments) {
        SetCurve(system.scaleX, segments, 2.0f);
        SetCurve(system.scaleY, segments, 1.0f);
        SetCurve(system.rotationSpeed, segments, 3.0f);
        params.dt = 1.0f / 30.0f;
        params.forceDt = vec3(0.0f, -9.8f, 0.0f) * params.dt;
        params.dragDt = vec3(0.1f, 0.1f, 0.1f) * params.dt;
        params.shift = vec3(0.1f, 0.0f, 0.0f);
        params.inheritScale = 0.5f;
        params.inheritBase = 1.0f;
        params.inheritFalloff = 10.0f;
        params.scaleX = &system.scaleX.Fitted();
        params.scaleY = &system.scaleY.Fitted();
        params.rotationSpeed = &system.rotationSpeed.Fitted();
        params.randoms = ParticleCurveRandoms::Table();
    }
};

// live particles of which deathPercent (0, 50: every other one, 100) die
// this step.
template <class Record>
void Fill(Record* records, uint32_t live, int deathPercent, RandomGenerator& random) {
    for (uint32_t i = 0; i < live; ++i) {
        ParticleRecord& p = BaseOf(records[i]);
        const bool dies = deathPercent == 100 || (deathPercent == 50 && i % 2 == 0);
        p.position = vec3(ParticleUnit(random.Next()) * 10.0f, ParticleUnit(random.Next()), 0.0f);
        p.velocity = vec3(1.0f, 2.0f, ParticleUnit(random.Next()));
        p.inverseLifetime = 0.5f;
        // Oldest first, as births append and compaction keeps the order.
        p.age = dies ? 2.5f : 1.9f * (1.0f - float(i) / float(live));
        p.key = random.Next();
    }
}

template <class Record>
using KernelFn = ParticleKernelResult (*)(Record*, uint32_t, const ParticleKernelParams&);

// Arguments: live particles, curve segments, deaths in percent, emitters.
template <class Record>
void RunKernel(benchmark::State& state, KernelFn<Record> kernel) {
    const uint32_t live = uint32_t(state.range(0));
    const int segments = int(state.range(1));
    const int deaths = int(state.range(2));
    const int emitters = int(state.range(3));
    KernelScene scene(segments);
    RandomGenerator random(7);
    std::vector<Record*> work, pristine;
    for (int e = 0; e < emitters; ++e) {
        work.push_back(AllocateRecords<Record>(live + 1));
        pristine.push_back(AllocateRecords<Record>(live + 1));
        Fill(pristine.back(), live, deaths, random);
    }
    const size_t bytes = size_t(live) * sizeof(Record);
    int e = 0;
    for (auto _ : state) {
        std::memcpy(static_cast<void*>(work[size_t(e)]), pristine[size_t(e)], bytes);
        if (kernel != nullptr)
            benchmark::DoNotOptimize(kernel(work[size_t(e)], live, scene.params));
        benchmark::ClobberMemory();
        e = e + 1 == emitters ? 0 : e + 1;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * live);
    // Read and written once each.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes) * 2);
    for (int i = 0; i < emitters; ++i) {
        Memory::Free(work[size_t(i)]);
        Memory::Free(pristine[size_t(i)]);
    }
}

void KernelArgs(benchmark::internal::Benchmark* b) {
    for (int live : {4, 64, 1024, 5465})
        for (int segments : {1, 3})
            for (int deaths : {0, 50, 100})
                b->Args({live, segments, deaths, 1});
    for (int deaths : {0, 50})
        b->Args({5465, 3, deaths, 200});
    b->Args({1024, 3, 0, 200});
}

void BM_PlainReference(benchmark::State& state) { RunKernel<ParticleRecord>(state, SimulateParticlesReference); }
void BM_RibbonReference(benchmark::State& state) {
    RunKernel<RibbonParticleRecord>(state, SimulateRibbonParticlesReference);
}
void BM_PlainCopy(benchmark::State& state) { RunKernel<ParticleRecord>(state, nullptr); }
BENCHMARK(BM_PlainReference)->Apply(KernelArgs);
BENCHMARK(BM_RibbonReference)->Apply(KernelArgs);
BENCHMARK(BM_PlainCopy)->Args({5465, 1, 0, 1})->Args({5465, 1, 0, 200});
#if YX_PARTICLE_LANES
void BM_PlainLanes(benchmark::State& state) { RunKernel<ParticleRecord>(state, SimulateParticlesLanes); }
void BM_RibbonLanes(benchmark::State& state) { RunKernel<RibbonParticleRecord>(state, SimulateRibbonParticlesLanes); }
BENCHMARK(BM_PlainLanes)->Apply(KernelArgs);
BENCHMARK(BM_RibbonLanes)->Apply(KernelArgs);
#endif

// Emitters of a burst system with room for every spawn of a row.
struct SpawnScene {
    RandomGenerator generator{3};
    ParticleManager manager{generator};
    std::unique_ptr<ParticleSystemData> system = std::make_unique<ParticleSystemData>();

    explicit SpawnScene(EmitterType type, bool smooth) {
        system->durationType = kDURATION_Burst;
        system->duration = 1.0f;
        system->emitterType = type;
        system->smoothOrient = smooth;
        SetConstant(system->particleRate, 1000.0f);
        SetConstant(system->particleLifetime, 2.0f);
        SetConstant(system->initialSpeed, 3.0f);
        SetConstant(system->emitterLength, 2.0f);
        SetConstant(system->emitterHeight, 0.5f);
        SetConstant(system->emitterWidth, 1.0f);
        SetCurve(system->scaleX, 3, 1.0f);
        system->directionConeCos = vec2(1.0f, 0.5f);
        system->spawnCount = 1000.5f;
        system->avgLifetime = 2.0f;
        system->cached = true;
    }
    ParticleEmitter* Emitter() {
        ParticleEmitter* emitter =
            manager.Resolve(manager.CreateEmitter(system.get(), vec3(), quat::Identity(), 1.0f, 2));
        emitter->Start(quat::Identity(), vec3());
        return emitter;
    }
};

// Arguments: emitter type, smoothed path (0 or 1). 100 particles a row.
void BM_Spawn(benchmark::State& state) {
    SpawnScene scene(EmitterType(state.range(0)), state.range(1) != 0);
    ParticleEmitter* emitter = scene.Emitter();
    ParticleRandomStream random{scene.manager.RandomValues(), ParticleManager::kRandomCount, 0};
    float x = 0.0f;
    for (auto _ : state) {
        x += 0.1f;
        emitter->StorePreviousState();
        emitter->SetTransform(quat::Identity(), vec3(x, 0.0f, 0.0f));
        emitter->SetLiveCount(0);
        emitter->SpawnParticles(*scene.system, 100, 1.0f / 30.0f, random);
        benchmark::DoNotOptimize(emitter->Particles());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 100);
}
BENCHMARK(BM_Spawn)
    ->Args({kEMITTER_Point, 0})
    ->Args({kEMITTER_Box, 0})
    ->Args({kEMITTER_Sphere, 0})
    ->Args({kEMITTER_Cylinder, 0})
    ->Args({kEMITTER_Skydome, 0})
    ->Args({kEMITTER_Point, 1});

// Curl noise and goal seeking over 1,000 particles a row.
void BM_CurlNoise(benchmark::State& state) {
    SpawnScene scene(kEMITTER_Sphere, false);
    SetConstant(scene.system->noiseMagnitude, 1.0f);
    scene.system->noiseAccel = 1.0f;
    ParticleEmitter* emitter = scene.Emitter();
    ParticleRandomStream random{scene.manager.RandomValues(), ParticleManager::kRandomCount, 0};
    emitter->SpawnParticles(*scene.system, 1000, 0.0f, random);
    for (auto _ : state) {
        emitter->ApplyCurlNoise(*scene.system, scene.manager.Noise(), 1.0f / 30.0f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * emitter->LiveCount());
}
BENCHMARK(BM_CurlNoise);

void BM_SeekGoal(benchmark::State& state) {
    SpawnScene scene(kEMITTER_Sphere, false);
    SetConstant(scene.system->goalSeekPos, 0.01f);
    SetConstant(scene.system->goalSeekOri, 0.2f);
    scene.system->goalKillRadius = 0.1f;
    ParticleEmitter* emitter = scene.Emitter();
    emitter->SetFlag(kEMITTERFLAG_GoalSeek | kEMITTERFLAG_GoalEntity, true);
    ParticleRandomStream random{scene.manager.RandomValues(), ParticleManager::kRandomCount, 0};
    emitter->SpawnParticles(*scene.system, 1000, 0.0f, random);
    for (auto _ : state) {
        emitter->SeekGoal(*scene.system);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * emitter->LiveCount());
}
BENCHMARK(BM_SeekGoal);

}  // namespace
