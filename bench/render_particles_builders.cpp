// The particle vertex builders writing into the manager's kind of buffer (a
// dynamic vertex buffer on the validating device, locked for the range as
// the snapshot locks it): 100,000 quad instances and 50,000 ribbon vertices
// (25,000 particles), with curves of 1 and 3 segments; ns per particle and
// bytes written per second. Beside each, a plain copy of the same bytes
// into the same locked range: the bandwidth bound. Target: at least 50
// million quad particles per second on one core.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "bench_smoke.h"
#include "render/device/vertex_buffer.h"
#include "render/particles/data/particle_system_data.h"
#include "render/particles/particle_curves.h"
#include "render/particles/particle_records.h"
#include "render/particles/particle_vertices.h"
#include "render_device_bench_support.h"
#include "render_particles_curves.h"

namespace {

using namespace Yx;

// Both counts are multiples of four at full and smoke size, so the rounding in Records adds no
// padding and the reported particle count matches the records written. With a count that is not,
// the bytes would include the padding while the per-particle time would not.
const uint32_t kQuads = bench::SmokeOr(100000u, 64u);
const uint32_t kRibbonParticles = bench::SmokeOr(25000u, 64u);

// The inputs both builders share apart from the records. SetCurve makes two keys for a segments
// value of 1 and 13 keys for any other, so only 1 and 3 are meaningful arguments.
struct Scene {
    ParticleSystemData system;
    std::vector<float> randoms = std::vector<float>(136);
    std::vector<float> matrix = std::vector<float>(16, 0.0f);
    vec4 origin{10.0f, 2.0f, -5.0f, 1.0f};
    float opacity = 0.9f;

    explicit Scene(int segments) {
        for (AttributeCurve* curve : {&system.colorR, &system.colorG, &system.colorB, &system.alpha,
                                      &system.incandescence, &system.user})
            bench::SetCurve(*curve, segments, 1.0f);
        // 37 and 136 share no factor, so k * 37 % 136 visits each of 0 to 135 once and the values
        // spread evenly over -1 to 67/68: k = 0 gives -1, k = 1 gives -31/68. The cast to int
        // comes before the subtraction because size_t would wrap below zero.
        for (size_t k = 0; k < randoms.size(); ++k)
            randoms[k] = float(int(k * 37 % 136) - 68) / 68.0f;
        matrix[3] = 0.1f;
        matrix[11] = 0.7f;
        matrix[15] = 20.0f;
    }
};

// The fixed seed gives each run of a build the same records, so the 1 and 3 segment rows differ
// only in their curves. RecordBase reaches the part that both record types share; fields outside
// it keep their initial values.
template <class Record>
std::vector<Record> Records(uint32_t count) {
    std::mt19937 random(12);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Rounds up to a whole group of four: 5 would give 8, 64 stays 64. The padding records are
    // filled like the others.
    std::vector<Record> records((count + 3) / 4 * 4);
    for (Record& record : records) {
        ParticleRecord& r = RecordBase(record);
        r.position = vec3(unit(random) * 40.0f - 20.0f, unit(random) * 10.0f, unit(random) * 40.0f - 20.0f);
        // With inverseLifetime set to 1 below, age times inverseLifetime is the age itself, spread
        // over 0 to 1, so the curves are sampled along their whole length.
        r.age = unit(random);
        r.velocity = vec3(unit(random), unit(random), unit(random));
        r.rotation = unit(random) * 6.0f;
        r.sizeX = 0.2f + unit(random);
        r.sizeY = 1.0f;
        r.key = uint32_t(random());
        r.inverseLifetime = 1.0f;
    }
    return records;
}

// The count is in elements of the given type, not bytes, and the callers lock the same number.
// Each caller gives the buffer back to the same manager before its device goes out of scope.
VertexBufferRecord* DynamicBuffer(bench::DeviceManager& device, int32_t type, uint32_t count) {
    VertexDescription description;
    description.count = count;
    description.vertexType = type;
    return device.manager->CreateVertexBuffer(kMEMTAG_Particle, kVertexBufferDynamic, description);
}

// Call it after the timing loop, when state.iterations() is final; particles and bytes are those
// of one pass.
void Report(benchmark::State& state, uint32_t particles, size_t bytes) {
    state.SetItemsProcessed(int64_t(state.iterations()) * particles);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    // The rate flag multiplies by the iterations and divides by the time, and the invert flag
    // turns that into seconds per particle. 100,000 particles in 1 ms give 1e-8, which the console
    // prints as 10n.
    state.counters["ns_per_particle"] =
        benchmark::Counter(double(particles), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_QuadInstances(benchmark::State& state) {
    const Scene scene(int(state.range(0)));
    const std::vector<ParticleRecord> records = Records<ParticleRecord>(kQuads);
    bench::DeviceManager device;
    VertexBufferRecord* buffer = DynamicBuffer(device, kVERTTYPE_Particle, uint32_t(records.size()));
    // The lock and unlock are timed along with the build, as they are in BM_CopyPeer, so the two
    // rows compare like with like.
    for (auto _ : state) {
        void* locked = buffer->LockRange(uint32_t(records.size()));
        if (locked == nullptr) {
            // SkipWithError does not leave the loop by itself, hence the break. The code after the
            // loop still runs, so the buffer is released on this path too.
            state.SkipWithError("the instance range did not lock");
            break;
        }
        BuildQuadInstances(&scene.origin, &scene.opacity, scene.system, records.data(), scene.randoms.data(), kQuads,
                           scene.matrix.data(), static_cast<ParticleInstance*>(locked), uint32_t(records.size()));
        buffer->Device()->Buffer()->Unlock();
    }
    Report(state, kQuads, records.size() * sizeof(ParticleInstance));
    device.manager->ReleaseVertexBuffer(buffer);
}
BENCHMARK(BM_QuadInstances)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_RibbonVertices(benchmark::State& state) {
    Scene scene(int(state.range(0)));
    scene.system.techniqueProperties.ribbonOrientation = ShaderVars::RIBBONORIENTATION_View;
    const std::vector<RibbonParticleRecord> records = Records<RibbonParticleRecord>(kRibbonParticles);
    const vec3 origin = scene.origin.xyz();
    bench::DeviceManager device;
    // Two vertices per record: 25,000 particles lock 50,000 vertices.
    const uint32_t vertices = uint32_t(records.size()) * 2;
    VertexBufferRecord* buffer = DynamicBuffer(device, kVERTTYPE_Ribbon, vertices);
    vec4 total;
    for (auto _ : state) {
        void* locked = buffer->LockRange(vertices);
        if (locked == nullptr) {
            state.SkipWithError("the ribbon range did not lock");
            break;
        }
        BuildRibbonVertices(&origin, scene.system, records.data(), scene.randoms.data(), kRibbonParticles,
                            &scene.opacity, scene.matrix.data(), static_cast<RibbonVertex*>(locked), &total, vertices);
        buffer->Device()->Buffer()->Unlock();
        // Nothing else reads total, so this keeps the compiler from treating it as unused.
        benchmark::DoNotOptimize(total);
    }
    Report(state, kRibbonParticles, size_t(vertices) * sizeof(RibbonVertex));
    device.manager->ReleaseVertexBuffer(buffer);
}
BENCHMARK(BM_RibbonVertices)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);

// The bound: the same bytes copied into the same locked range.
void BM_CopyPeer(benchmark::State& state) {
    const bool ribbon = state.range(0) != 0;
    const int32_t type = ribbon ? kVERTTYPE_Ribbon : kVERTTYPE_Particle;
    const uint32_t particles = ribbon ? kRibbonParticles : kQuads;
    // Repeats the rounding in Records and the doubling in BM_RibbonVertices, so the copy moves
    // exactly the bytes the builder writes. Change them together.
    const uint32_t vertices = (particles + 3) / 4 * 4 * (ribbon ? 2 : 1);
    const size_t bytes = size_t(vertices) * (ribbon ? sizeof(RibbonVertex) : sizeof(ParticleInstance));
    const std::vector<uint8_t> from(bytes, 7);
    bench::DeviceManager device;
    VertexBufferRecord* buffer = DynamicBuffer(device, type, vertices);
    for (auto _ : state) {
        void* locked = buffer->LockRange(vertices);
        if (locked == nullptr) {
            state.SkipWithError("the range did not lock");
            break;
        }
        std::memcpy(locked, from.data(), bytes);
        buffer->Device()->Buffer()->Unlock();
        // Makes the copied bytes count as observed, so the compiler cannot drop the memcpy.
        benchmark::ClobberMemory();
    }
    Report(state, particles, bytes);
    state.SetLabel(ribbon ? "ribbon bytes" : "quad bytes");
    device.manager->ReleaseVertexBuffer(buffer);
}
BENCHMARK(BM_CopyPeer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
