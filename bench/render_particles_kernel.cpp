// The particle update kernel: the four-lane build beside the scalar
// reference (the plain loop that is its floor) for 4 to 5,465 live
// particles, curves of 1 and 3 segments, 0 %, 50 % and 100 % deaths, one
// emitter in cache or 200 in turn; ns per particle and bytes moved per
// second. Then spawning per shape and with a smoothed path, curl noise and
// goal seeking per particle.
//
// Every kernel row first restores its records from a pristine copy (deaths
// must happen again); the Copy row times that restore alone. Where Eigen 3.4
// is installed (libeigen3-dev), the same update written over Eigen arrays
// in structure-of-arrays form runs beside them; without it those rows are
// left out, with a message.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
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
    // The capacity is rounded up to a multiple of four before the spare records are added, so a
    // group of four that starts inside the live records stays inside the block. A capacity of 5
    // gives (5 + 3) & ~3 = 8 records plus the spares.
    const size_t count = ((capacity + 3u) & ~3u) + ParticleEmitter::kSpareRecords;
    // Rounded up to a multiple of 128 bytes: 1,000 becomes 1,127 & ~127 = 1,024.
    const size_t bytes = (count * sizeof(Record) + 127u) & ~size_t(127);
    auto* records = static_cast<Record*>(Memory::Alloc(bytes, 16, kMEMTAG_Particle));
    // Fill leaves some fields alone, such as rotation and the two sizes, so they start from the
    // zeros written here. The caller owns the block and returns it with Memory::Free.
    std::memset(static_cast<void*>(records), 0, bytes);
    return records;
}

// The two overloads let Fill be written once: a plain record is its own base, a ribbon record
// carries one inside.
ParticleRecord& BaseOf(ParticleRecord& record) { return record; }
ParticleRecord& BaseOf(RibbonParticleRecord& record) { return record.base; }

// The inputs of a kernel call. params points at the fitted curves obtained from this object's own
// system, so the scene must outlive every call that uses params, and a copy would still point at
// the curves of the original.
struct KernelScene {
    ParticleSystemData system;
    ParticleKernelParams params;

    explicit KernelScene(int segments) {
        SetCurve(system.scaleX, segments, 2.0f);
        SetCurve(system.scaleY, segments, 1.0f);
        SetCurve(system.rotationSpeed, segments, 3.0f);
        params.dt = 1.0f / 30.0f;
        // Force and drag go in already multiplied by the step, so the kernel only adds and scales.
        // Here gravity is -9.8 / 30 = -0.327 a step, and drag takes 0.1 / 30, a third of a
        // percent, of the velocity.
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
        // At 50 percent the even indices die, so deaths and survivors alternate and compaction has
        // to move every survivor: 1 goes to 0, 3 to 1.
        const bool dies = deathPercent == 100 || (deathPercent == 50 && i % 2 == 0);
        p.position = vec3(ParticleUnit(random.Next()) * 10.0f, ParticleUnit(random.Next()), 0.0f);
        p.velocity = vec3(1.0f, 2.0f, ParticleUnit(random.Next()));
        // A lifetime of 2 s. With the step of 1/30 s, an age of 2.5 gives (2.5 + 0.033) * 0.5 =
        // 1.27, past the end at 1, while the oldest survivor at 1.9 reaches 0.97 and lives on.
        p.inverseLifetime = 0.5f;
        // Oldest first, as births append and compaction keeps the order.
        p.age = dies ? 2.5f : 1.9f * (1.0f - float(i) / float(live));
        // Each particle draws four random numbers whether it dies or not, so rows that differ only
        // in their death rate differ only in the ages.
        p.key = random.Next();
    }
}

template <class Record>
using KernelFn = ParticleKernelResult (*)(Record*, uint32_t, const ParticleKernelParams&);

// Arguments: live particles, curve segments, deaths in percent, emitters.
template <class Record>
void RunKernel(benchmark::State& state, KernelFn<Record> kernel) {
    // The shared body of the kernel rows. Each emitter has a work block and a pristine one; an
    // iteration restores one work block, runs the kernel on it and moves on to the next emitter.
    const uint32_t live = uint32_t(state.range(0));
    const int segments = int(state.range(1));
    const int deaths = int(state.range(2));
    const int emitters = int(state.range(3));
    KernelScene scene(segments);
    // The fixed seed gives every row the same sequence; BM_PlainEigen uses the same seed and the
    // same order of fills, so it works on the same particles.
    RandomGenerator random(7);
    std::vector<Record*> work, pristine;
    for (int e = 0; e < emitters; ++e) {
        work.push_back(AllocateRecords<Record>(live + 1));
        pristine.push_back(AllocateRecords<Record>(live + 1));
        Fill(pristine.back(), live, deaths, random);
    }
    // Only the live records are restored; the padding and spares behind them keep whatever the
    // previous step left there.
    const size_t bytes = size_t(live) * sizeof(Record);
    int e = 0;
    for (auto _ : state) {
        std::memcpy(static_cast<void*>(work[size_t(e)]), pristine[size_t(e)], bytes);
        // A null kernel leaves the restore alone in the loop, which is how the Copy row is made.
        if (kernel != nullptr)
            benchmark::DoNotOptimize(kernel(work[size_t(e)], live, scene.params));
        // Makes the compiler treat the written records as read, so neither the copy nor the
        // kernel's stores can be dropped.
        benchmark::ClobberMemory();
        // Goes round the emitters in turn. With one emitter e stays 0 and the same memory is used
        // again; with 200 a block is touched again only after the 199 others.
        e = e + 1 == emitters ? 0 : e + 1;
    }
    // Counts the particles that entered the step, so those that die are included in the time per
    // particle.
    state.SetItemsProcessed(int64_t(state.iterations()) * live);
    // Read and written once each.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes) * 2);
    for (int i = 0; i < emitters; ++i) {
        Memory::Free(work[size_t(i)]);
        Memory::Free(pristine[size_t(i)]);
    }
}

// The full grid gives 4 * 2 * 3 = 24 rows with one emitter; the three added below use 200.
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
// Segments and deaths do not change the cost of a copy, so its rows vary only the number of
// emitters.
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

#if __has_include(<eigen3/Eigen/Core>)
}  // namespace
#include <eigen3/Eigen/Core>
namespace {

// The kernel's update over Eigen arrays, one per field: the same formulas
// with the segment of each per-particle curve chosen by select, then the
// survivors compacted and the bounds reduced.
struct EigenParticles {
    using Floats = Eigen::ArrayXf;
    Floats px, py, pz, age, vx, vy, vz, rot, sizeX, sizeY, inverseLifetime;
    Eigen::ArrayXi keys;
    // The arrays keep the size given by Resize; only the first live elements hold particles, which
    // is why EigenStep reads them through head(n).
    uint32_t live = 0;

    void Resize(uint32_t n) {
        for (Floats* f : {&px, &py, &pz, &age, &vx, &vy, &vz, &rot, &sizeX, &sizeY, &inverseLifetime})
            f->resize(n);
        keys.resize(n);
        live = n;
    }
    // Copies the live prefix without resizing, so this object must already have been resized to at
    // least o.live elements.
    void CopyFrom(const EigenParticles& o) {
        // The first pair names its type so that the list's element type can be deduced; the other
        // braces convert to it.
        for (auto [to, from] : {std::pair{&px, &o.px}, {&py, &o.py}, {&pz, &o.pz}, {&age, &o.age}, {&vx, &o.vx},
                                {&vy, &o.vy}, {&vz, &o.vz}, {&rot, &o.rot}, {&sizeX, &o.sizeX}, {&sizeY, &o.sizeY},
                                {&inverseLifetime, &o.inverseLifetime}})
            std::memcpy(to->data(), from->data(), size_t(o.live) * sizeof(float));
        std::memcpy(keys.data(), o.keys.data(), size_t(o.live) * sizeof(int));
        live = o.live;
    }
};

Eigen::ArrayXf EigenCurve(const FittedCurve& curve, const Eigen::ArrayXf& t, const Eigen::ArrayXf& t2,
                          const Eigen::ArrayXf& t3, const Eigen::ArrayXf& t4, const Eigen::ArrayXf& k) {
    // The masks and the results of the lambdas below are unevaluated Eigen expressions that refer
    // to t. They are computed only when assigned to base and variance. A t equal to a break
    // belongs to the earlier segment.
    const auto m0 = t <= curve.Break(0);
    const auto m1 = t <= curve.Break(1);
    auto pick = [&](float a, float b, float c) {
        return m0.select(Eigen::ArrayXf::Constant(t.size(), a),
                         m1.select(Eigen::ArrayXf::Constant(t.size(), b), Eigen::ArrayXf::Constant(t.size(), c)));
    };
    auto coefficient = [&](int p) { return pick(curve.Coefficient(p, 0), curve.Coefficient(p, 1), curve.Coefficient(p, 2)); };
    auto spread = [&](int p) { return pick(curve.Spread(p, 0), curve.Spread(p, 1), curve.Spread(p, 2)); };
    // A fourth-degree polynomial in t, with the five coefficients picked per particle from its
    // segment.
    const Eigen::ArrayXf base = coefficient(0) + coefficient(1) * t + coefficient(2) * t2 + coefficient(3) * t3 +
                                coefficient(4) * t4;
    const Eigen::ArrayXf variance = spread(0) + spread(1) * t + spread(2) * t2 + spread(3) * t3 + spread(4) * t4;
    // k is the particle's random number for this curve: 0 gives the base curve, and other values
    // move it by that multiple of the spread.
    return base + k * variance;
}

ParticleKernelResult EigenStep(EigenParticles& q, const ParticleKernelParams& params) {
    const uint32_t n = q.live;
    const float dt = params.dt;
    // The new values are held in arrays of their own rather than as lazy expressions, because the
    // compaction at the end overwrites q while they are still being read.
    const Eigen::ArrayXf newAge = q.age.head(n) + dt;
    const Eigen::ArrayXf t = newAge * q.inverseLifetime.head(n);
    const Eigen::ArrayXf t2 = t * t, t3 = t2 * t, t4 = t2 * t2, t6 = t4 * t2;
    // A ramp that stays at 0 for most of the life. With a falloff of 10 it leaves 0 only once t^5
    // exceeds 0.9, near t = 0.98, and reaches 1 at t = 1.
    const Eigen::ArrayXf s = (t + (t6 - t) * params.inheritFalloff).min(1.0f).max(0.0f);
    // The share of the shift added to the position, one minus a blend from inheritBase to
    // inheritScale. With 1 and 0.5 it is 0 while s is 0 and 0.5 at the end of life.
    const Eigen::ArrayXf keep = 1.0f - (params.inheritBase + (params.inheritScale - params.inheritBase) * s);
    // Force is added before drag, so drag also acts on this step's force. A vertical speed of 2
    // becomes 2 - 0.327 = 1.673, then 1.668 after drag.
    const Eigen::ArrayXf ux = q.vx.head(n) + params.forceDt.x, uy = q.vy.head(n) + params.forceDt.y,
                         uz = q.vz.head(n) + params.forceDt.z;
    const Eigen::ArrayXf nvx = ux - ux * params.dragDt.x, nvy = uy - uy * params.dragDt.y,
                         nvz = uz - uz * params.dragDt.z;
    // Moves by the velocity just computed, not the one the step began with.
    const Eigen::ArrayXf npx = q.px.head(n) + nvx * dt + keep * params.shift.x;
    const Eigen::ArrayXf npy = q.py.head(n) + nvy * dt + keep * params.shift.y;
    const Eigen::ArrayXf npz = q.pz.head(n) + nvz * dt + keep * params.shift.z;
    // The masked key is a start index into the table of randoms, which must therefore hold at
    // least kKeyMask + 6 values for the offsets up to 5 below.
    const Eigen::ArrayXi r = q.keys.head(n).unaryExpr([](int key) { return key & int(ParticleCurveRandoms::kKeyMask); });
    const Eigen::Map<const Eigen::ArrayXf> table(params.randoms, ParticleCurveRandoms::kCount);
    // One random number per curve. The key stays with its particle, so each particle keeps its own
    // variation from step to step.
    const Eigen::ArrayXf k0 = table(r + 3), k1 = table(r + 4), k2 = table(r + 5);
    const Eigen::ArrayXf sizeX = EigenCurve(*params.scaleX, t, t2, t3, t4, k0);
    const Eigen::ArrayXf sizeY = EigenCurve(*params.scaleY, t, t2, t3, t4, k1);
    // The rotation curve is a speed and is integrated over the step, whereas the two size curves
    // give the sizes directly.
    const Eigen::ArrayXf newRot = q.rot.head(n) + EigenCurve(*params.rotationSpeed, t, t2, t3, t4, k2) * dt;
    // sizeY acts as a factor on sizeX, so the larger half is whichever is greater: sizes 2 and 1.5
    // give 3, sizes 2 and 0.5 give 2.
    const Eigen::ArrayXf radius = sizeX.abs().max((sizeX * sizeY).abs());
    // A particle that reaches exactly its lifetime dies, and so does one whose t is NaN, since the
    // comparison is then false. The expression reads t, which the compaction does not touch.
    const auto alive = t.abs() < 1.0f;
    ParticleKernelResult result;
    const float inf = std::numeric_limits<float>::infinity();
    // Dead particles contribute infinity and so never set a bound. The 0 keeps the origin in the
    // box, and with no survivors both corners are 0. minCoeff needs at least one element, so n
    // must not be 0.
    result.min = vec3(std::min(0.0f, alive.select(npx - radius, inf).minCoeff()),
                      std::min(0.0f, alive.select(npy - radius, inf).minCoeff()),
                      std::min(0.0f, alive.select(npz - radius, inf).minCoeff()));
    result.max = vec3(std::max(0.0f, alive.select(npx + radius, -inf).maxCoeff()),
                      std::max(0.0f, alive.select(npy + radius, -inf).maxCoeff()),
                      std::max(0.0f, alive.select(npz + radius, -inf).maxCoeff()));
    uint32_t out = 0;
    // Survivors move forward in order. out never passes i, so the keys and inverse lifetimes,
    // which are read from q itself, are not overwritten before their turn.
    for (uint32_t i = 0; i < n; ++i) {
        if (!alive(i))
            continue;
        q.px(out) = npx(i);
        q.py(out) = npy(i);
        q.pz(out) = npz(i);
        q.age(out) = newAge(i);
        q.vx(out) = nvx(i);
        q.vy(out) = nvy(i);
        q.vz(out) = nvz(i);
        q.rot(out) = newRot(i);
        q.sizeX(out) = sizeX(i);
        q.sizeY(out) = sizeY(i);
        q.keys(out) = q.keys(i);
        q.inverseLifetime(out) = q.inverseLifetime(i);
        ++out;
    }
    q.live = out;
    result.count = out;
    return result;
}

// Arguments as the kernel rows'.
void BM_PlainEigen(benchmark::State& state) {
    const uint32_t live = uint32_t(state.range(0));
    const int emitters = int(state.range(3));
    KernelScene scene(int(state.range(1)));
    RandomGenerator random(7);
    // One scratch block serves all emitters: it is refilled for each and then spread over that
    // emitter's arrays.
    ParticleRecord* records = AllocateRecords<ParticleRecord>(live + 1);
    std::vector<EigenParticles> work = std::vector<EigenParticles>(size_t(emitters));
    std::vector<EigenParticles> pristine = std::vector<EigenParticles>(size_t(emitters));
    for (int e = 0; e < emitters; ++e) {
        Fill(records, live, int(state.range(2)), random);
        EigenParticles& q = pristine[size_t(e)];
        q.Resize(live);
        // CopyFrom does not allocate, so the work arrays get their size here, outside the timed
        // loop.
        work[size_t(e)].Resize(live);
        for (uint32_t i = 0; i < live; ++i) {
            const ParticleRecord& p = records[i];
            q.px(i) = p.position.x;
            q.py(i) = p.position.y;
            q.pz(i) = p.position.z;
            q.age(i) = p.age;
            q.vx(i) = p.velocity.x;
            q.vy(i) = p.velocity.y;
            q.vz(i) = p.velocity.z;
            q.rot(i) = p.rotation;
            q.sizeX(i) = p.sizeX;
            q.sizeY(i) = p.sizeY;
            q.keys(i) = int(p.key);
            q.inverseLifetime(i) = p.inverseLifetime;
        }
    }
    Memory::Free(records);
    int e = 0;
    for (auto _ : state) {
        work[size_t(e)].CopyFrom(pristine[size_t(e)]);
        benchmark::DoNotOptimize(EigenStep(work[size_t(e)], scene.params));
        benchmark::ClobberMemory();
        e = e + 1 == emitters ? 0 : e + 1;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * live);
    // Uses the record's size rather than that of the arrays, so the rate can be set beside the
    // kernel rows.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(live) * int64_t(sizeof(ParticleRecord)) * 2);
}
BENCHMARK(BM_PlainEigen)->Apply(KernelArgs);
#else
// The initialiser runs at program start, which prints the message once; the variable itself is
// never read.
[[maybe_unused]] const bool g_noEigen = [] {
    std::printf("render_particles_kernel: no Eigen 3.4 (libeigen3-dev); its rows are left out\n");
    return true;
}();
#endif

// Emitters of a burst system with room for every spawn of a row.
struct SpawnScene {
    // Declared before the manager, which is constructed from it; members are built in order of
    // declaration.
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
    // Each call creates and starts another emitter, which stays with the manager; the pointer is
    // for use while the scene lives.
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
        // The emitter moves 0.1 between spawns, so the previous and current transforms differ and
        // the smoothed row has a path to work on.
        x += 0.1f;
        // Has to come before SetTransform, while the emitter still holds the last iteration's
        // transform.
        emitter->StorePreviousState();
        emitter->SetTransform(quat::Identity(), vec3(x, 0.0f, 0.0f));
        // Empties the emitter so that each iteration spawns its 100 into the same room; otherwise
        // the count would go on growing from one iteration to the next.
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
    // Spawned once, outside the timed loop. The noise then acts on the same particles again and
    // again, with no restore between iterations.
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
    // As with curl noise, the particles are spawned once and each iteration continues from the
    // state the last one left.
    emitter->SpawnParticles(*scene.system, 1000, 0.0f, random);
    for (auto _ : state) {
        emitter->SeekGoal(*scene.system);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * emitter->LiveCount());
}
BENCHMARK(BM_SeekGoal);

}  // namespace
