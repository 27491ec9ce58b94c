// Loading particle-system data: the munged form read back (what every load
// does) beside the text record read through reflection with its derived
// values (what the munged form saves a load from), and the derived values
// alone at an hour's duration, the longest the sums take.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "bench_smoke.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "render/particles/data/particle_rs_manager.h"
#include "render/particles/data/particle_system_data.h"
#include "resources/files/mem_file.h"

namespace {

using Yx::ParticleSystemData;

// The sample dust: ten-key curves, an infinite box emitter.
constexpr const char* kDust = R"(ParticleSystemData {
    ShaderName = "RenderParticleAdvanced";
    Duration = 8;
    DurationType = kDURATION_Infinite;
    EmitterType = kEMITTER_Box;
    ParticleRate = [<0, 6, 1>, <0.1, 8, 1>, <0.2, 12, 2>, <0.3, 14, 2>, <0.4, 10, 1>,
        <0.5, 6, 1>, <0.6, 5, 1>, <0.7, 7, 1>, <0.8, 9, 1>, <1, 6, 1>];
    ParticleLifetime = [<0, 5, 1>, <1, 5, 1>];
    DirectionCone = <0, 180>;
    Alpha = [<0, 0, 0>, <0.1, 0.2, 0>, <0.2, 0.35, 0>, <0.3, 0.4, 0>, <0.4, 0.4, 0>,
        <0.5, 0.38, 0>, <0.6, 0.33, 0>, <0.7, 0.25, 0>, <0.8, 0.15, 0>, <1, 0, 0>];
    TechniqueProperties = ParticleTechniqueProperties { BlendMode = kBLEND_Alpha; SoftParticle = true; };
})";

// Parses a new object on each call, which the caller owns and frees with delete.
ParticleSystemData* FromText() {
    Yx::TextInputDataStream in(kDust, std::strlen(kDust));
    ParticleSystemData* read = nullptr;
    Yx::ReadObject(in, read);
    return read;
}

// For objects that came from ReadBinary: they go back through the manager in the type's
// descriptor, while those from FromText are deleted directly.
void Destroy(ParticleSystemData* data) {
    Yx::Rs_Descriptor& descriptor = ParticleSystemData::StaticRsDescriptor();
    descriptor.manager->DestroyObject(descriptor, data);
}

// The munged bytes are written once, outside the timing. The source can go before the loop because
// the reads use only header, data and refs.
void BM_ParticleReadMunged(benchmark::State& state) {
    ParticleSystemData* source = FromText();
    Yx::MemFile header, data;
    Yx::RsCacheHelper refs;
    source->WriteBinary(header, data, refs, false);
    delete source;
    for (auto _ : state) {
        // New file objects on each pass make every read start at the beginning of the same bytes.
        // Their construction is part of the measured time.
        Yx::MemFile h(const_cast<uint8_t*>(header.Data()), size_t(header.GetSize()), false, false);
        Yx::MemFile d(const_cast<uint8_t*>(data.Data()), size_t(data.GetSize()), false, false);
        ParticleSystemData* read = Yx::ParticleRsManager::ReadBinary(h, d, refs, "bench");
        benchmark::DoNotOptimize(read);
        // Freeing inside the loop keeps memory from growing with the iterations. The text
        // benchmark also frees its object in the loop, so both rows measure a load plus its
        // destruction.
        Destroy(read);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (header.GetSize() + data.GetSize()));
}
BENCHMARK(BM_ParticleReadMunged)->MinTime(Yx::bench::MinTime(0.2));

// Each pass covers the stream's construction, the parse and the delete.
void BM_ParticleReadText(benchmark::State& state) {
    for (auto _ : state) {
        ParticleSystemData* read = FromText();
        benchmark::DoNotOptimize(read);
        delete read;
    }
}
BENCHMARK(BM_ParticleReadText)->MinTime(Yx::bench::MinTime(0.2));

void BM_ParticleDerivedValuesOfAnHour(benchmark::State& state) {
    ParticleSystemData* data = FromText();
    // Replaces the 8 from the text before timing starts, so both sums below run over the longest
    // duration.
    data->duration = ParticleSystemData::kMaxDerivedDuration;
    for (auto _ : state) {
        // One pass computes both values, so the reported time is their sum. The results are
        // otherwise unused, and DoNotOptimize keeps the calls from being removed.
        benchmark::DoNotOptimize(data->ComputeSpawnCount());
        benchmark::DoNotOptimize(data->ComputeAverageLifetime());
    }
    delete data;
}
BENCHMARK(BM_ParticleDerivedValuesOfAnHour)->Unit(benchmark::kMillisecond)->MinTime(Yx::bench::MinTime(0.2));

}  // namespace
