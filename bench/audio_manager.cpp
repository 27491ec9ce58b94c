// The fixed-rate part of AudioManager::Update (ducking, the bleep, the
// instance update with its distance checks, the cool-downs, the layer's
// update and the occlusion pass) with 1, 32 and 256 active 3-D instances
// on the null output, distant lowpass and near-2-D blend on: the pass runs
// at most 30 times a second. No packaged peer does this work; the rows
// compare against each other. Measured 2026-12-16 in the sanitized Ci build
// (-O0) on the shared machine: 0.06 ms (1), 2.6 ms (32), 20 ms (256) per
// pass; the cost grows linearly with the instances, most of it the layer's
// own update of its voices on the null output's clock.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "audio/audio_manager.h"
#include "audio/data/wavebank_records.h"
#include "audiobank/audiobank_builder.h"

namespace Yx {
namespace {

class BenchReader final : public AudioFileReader {
public:
    bool ReadFile(const char* path, AudioBytes& out) override {
        auto found = files.find(path);
        if (found == files.end())
            return false;
        out = found->second;
        return true;
    }
    std::map<std::string, AudioBytes> files;
};

void BM_AudioFixedRatePass(benchmark::State& state) {
    const int instances = int(state.range(0));
    BenchReader reader;
    audiobank::ProjectBuilder builder;
    builder.AddCategory("FX");
    std::vector<int16_t> samples(4800);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t((i * 37) % 2000);
    audiobank::EventDesc desc;
    desc.name = "Loop";
    desc.group = "Main";
    desc.category = "FX";
    desc.flags = kAudioEvent3D | kAudioEventLooping;
    desc.maxPlaybacks = 256;
    audiobank::LayerDesc layer;
    layer.waves.push_back(builder.AddWave(samples.data(), uint32_t(samples.size()), 1, 48000, 0, 4800));
    desc.layers.push_back(layer);
    builder.AddEvent(desc);
    builder.Write(reader.files["Win/Audio/Bench/Bench.fev"]);

    AudioManager audio;
    AudioStartSettings settings;
    settings.output = AudioOutputKind::Null;
    settings.reader = &reader;
    settings.core.distantLowpass = true;
    settings.core.enableNear2DBlend = true;
    settings.core.virtualChannels = 256;
    if (!audio.Init(settings) || !audio.LoadSoundProject("Bench")) {
        state.SkipWithError("no audio");
        return;
    }
    AudioProgrammerReport report;
    SoundProperties loop;
    loop.name = Name::Intern("Loop");
    loop.id = 0;
    loop.is3D = true;
    loop.loops = true;
    loop.cutoffRadius = 500.0f;
    loop.retriggerRadius = 1.0f;
    loop.maxRetriggerInstances = 256;
    report.events.PushBack(loop);
    audio.RegisterProjectReport(report, audio.ProjectIndex("Bench"));
    AudioDistanceSettings distances;
    distances.distantLowpassStart = 10.0f;
    distances.distantLowpassEnd = 100.0f;
    distances.near2DBlendStart = 20.0f;
    distances.near2DBlendEnd = 5.0f;
    distances.near2DBlendLevel = 0.5f;
    audio.SetDistanceSettings(distances);
    const SoundCue cue{Name::Intern("Loop")};
    for (int i = 0; i < instances; ++i)
        audio.PlaySound3D(vec3(float(i % 16) * 8.0f, 0.0f, float(i / 16) * 8.0f), cue);
    for (auto _ : state)
        audio.Update(AudioManager::kFixedStep);
    state.counters["active"] = double(audio.ActiveInstanceCount());
    state.SetItemsProcessed(int64_t(state.iterations()) * instances);
}
BENCHMARK(BM_AudioFixedRatePass)->Arg(1)->Arg(32)->Arg(256);

}  // namespace
}  // namespace Yx
