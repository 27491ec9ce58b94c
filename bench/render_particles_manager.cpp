// The particle manager's frame pass over 500 emitters of mixed worlds, each
// spawning 20 particles a second (preparation, batching, the pool and light
// updates), with no workers and with one and two, and with the growing
// batches beside fixed batches of eight (also in turn in one row, for their
// ratio); and emitter creation and removal.
#include "render/particles/particle_manager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "bench_smoke.h"
#include "render_particles_curves.h"
#include "core/random_generator.h"
#include "core/thread_pool.h"

namespace {

using namespace Yx;

using bench::SetConstant;

std::unique_ptr<ParticleSystemData> MakeSystem() {
    auto system = std::make_unique<ParticleSystemData>();
    system->durationType = kDURATION_Infinite;
    system->duration = 4.0f;
    SetConstant(system->particleRate, 20.0f);
    SetConstant(system->particleLifetime, 2.0f);
    system->spawnCount = 80.5f;
    system->avgLifetime = 2.0f;
    system->cached = true;
    return system;
}

// Arguments: worker count (0: tasks run on the caller); batches growing
// from 4 to 20 (0) or fixed at 8 (8).
void BM_UpdateFrame(benchmark::State& state) {
    const int emitters = Yx::bench::SmokeOr(500, 8);
    ThreadPool pool("Particles", int(state.range(0)));
    pool.Start();
    RandomGenerator generator(1);
    ParticleManager manager(generator, &pool);
    if (state.range(1) == 8)
        manager.SetBatchSizes(8, 0, 8);
    auto system = MakeSystem();
    for (int i = 0; i < emitters; ++i) {
        // Worlds 0, 1 and 2; those of 0 and 1 move every frame so that none
        // is deferred.
        const ParticleEmitterHandle handle =
            manager.CreateEmitter(system.get(), vec3(float(i), 0.0f, 0.0f), quat::Identity(), 1.0f, uint8_t(i % 3));
        manager.Resolve(handle)->Start(quat::Identity(), vec3(float(i), 0.0f, 0.0f));
        manager.Resolve(handle)->SetUpdateCost(uint32_t(i * 7919 % 1000));
    }
    float x = 0.0f;
    for (auto _ : state) {
        x += 0.01f;
        for (ParticleEmitter* emitter : manager.Emitters())
            emitter->SetTransform(quat::Identity(), vec3(x, 0.0f, 0.0f));
        manager.UpdateFrame(1.0f / 30.0f);
    }
    state.SetItemsProcessed(state.iterations() * emitters);
    manager.RemoveAllEmitters();
    pool.Shutdown();
}
BENCHMARK(BM_UpdateFrame)
    ->ArgNames({"workers", "batch"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({2, 8})
    ->UseRealTime();

// The two batchings in one run, frame by frame in turn over the same
// emitters and two workers, so that the machine's load falls on both alike:
// the time of each and fixed-of-eight over growing.
void BM_BatchingsInTurn(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const int emitters = Yx::bench::SmokeOr(500, 8);
    ThreadPool pool("Particles", 2);
    pool.Start();
    RandomGenerator generator(1);
    ParticleManager manager(generator, &pool);
    auto system = MakeSystem();
    for (int i = 0; i < emitters; ++i) {
        const ParticleEmitterHandle handle =
            manager.CreateEmitter(system.get(), vec3(float(i), 0.0f, 0.0f), quat::Identity(), 1.0f, uint8_t(i % 3));
        manager.Resolve(handle)->Start(quat::Identity(), vec3(float(i), 0.0f, 0.0f));
    }
    Clock::duration spent[2] = {};
    float x = 0.0f;
    for (auto _ : state) {
        for (int fixed = 0; fixed < 2; ++fixed) {
            if (fixed != 0)
                manager.SetBatchSizes(8, 0, 8);
            else
                manager.SetBatchSizes(ParticleManager::kFirstBatch, ParticleManager::kBatchStep,
                                      ParticleManager::kMaxBatch);
            x += 0.01f;
            for (ParticleEmitter* emitter : manager.Emitters())
                emitter->SetTransform(quat::Identity(), vec3(x, 0.0f, 0.0f));
            const Clock::time_point start = Clock::now();
            manager.UpdateFrame(1.0f / 30.0f);
            spent[fixed] += Clock::now() - start;
        }
    }
    const double n = double(state.iterations());
    const double growing = std::chrono::duration<double, std::micro>(spent[0]).count() / n;
    const double fixed = std::chrono::duration<double, std::micro>(spent[1]).count() / n;
    state.counters["growing_us"] = growing;
    state.counters["fixed8_us"] = fixed;
    state.counters["fixed8_over_growing"] = growing > 0.0 ? fixed / growing : 0.0;
    manager.RemoveAllEmitters();
    pool.Shutdown();
}
BENCHMARK(BM_BatchingsInTurn)->UseRealTime();

void BM_CreateAndRemove(benchmark::State& state) {
    const int emitters = Yx::bench::SmokeOr(1000, 8);
    RandomGenerator generator(1);
    ParticleManager manager(generator, nullptr);
    auto system = MakeSystem();
    for (auto _ : state) {
        for (int i = 0; i < emitters; ++i)
            benchmark::DoNotOptimize(manager.CreateEmitter(system.get(), vec3(), quat::Identity(), 1.0f, 0));
        manager.RemoveAllEmitters();
    }
    state.SetItemsProcessed(state.iterations() * emitters);
}
BENCHMARK(BM_CreateAndRemove);

}  // namespace
