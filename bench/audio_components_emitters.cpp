// 1,000 static CoSoundEmitters ticked (a live sound each, on the null
// output; a static emitter compares its transform chain's version and does
// nothing more) beside a loop that compares the same versions held in a
// std::vector, the least such a pass can cost.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "audio/audio_manager.h"
#include "audio/components/co_sound_emitter.h"
#include "audio/data/wavebank_records.h"
#include "audiobank/audiobank_builder.h"
#include "bench_smoke.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"

namespace Yx {
namespace {

// Plays looping sounds from a project built in memory and times the ticks of their unmoving
// emitters, then times a plain loop over two equal vectors. The reader hands the manager the bytes
// that the builder wrote into its map, so the write has to come before the load, and the events
// are registered before the emitters first tick. Both benchmarks take their size from EmitterCount
// and count one item per element, which makes their rates comparable.
class EmitterReader final : public AudioFileReader {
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

int EmitterCount() { return bench::SmokeOr(1000, 10); }

// stem followed by n ("Hum3").
std::string Numbered(const char* stem, int n) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%d", stem, n);
    return name;
}

void BM_StaticEmittersTicked(benchmark::State& state) {
    EmitterReader reader;
    audiobank::ProjectBuilder builder;
    builder.AddCategory("FX");
    std::vector<int16_t> samples(4800, 100);
    // An event plays at most kAudioEventVoices sounds at once (the reader
    // refuses more), so the emitters share several events.
    constexpr int kAudioEventVoices = 256;
    // Rounds up, so 1000 emitters need (1000 + 255) / 256 = 4 events, and the 10 of a smoke run
    // need 1.
    const int events = (EmitterCount() + kAudioEventVoices - 1) / kAudioEventVoices;
    // Added once; the layer of each event reuses the returned index.
    const uint32_t wave = builder.AddWave(samples.data(), uint32_t(samples.size()), 1, 48000, 0, 4800);
    for (int e = 0; e < events; ++e) {
        audiobank::EventDesc desc;
        desc.name = Numbered("Hum", e);
        desc.group = "Main";
        desc.category = "FX";
        desc.flags = kAudioEvent3D | kAudioEventLooping;
        desc.maxPlaybacks = kAudioEventVoices;
        audiobank::LayerDesc layer;
        layer.waves.push_back(wave);
        desc.layers.push_back(layer);
        builder.AddEvent(desc);
    }
    // ReadFile matches paths exactly, so this key has to equal the path the manager asks for when
    // it loads "Bench".
    builder.Write(reader.files["Win/Audio/Bench/Bench.fev"]);
    // Declared after reader, which the settings point to, so the manager is destroyed first.
    AudioManager audio;
    AudioStartSettings settings;
    settings.output = AudioOutputKind::Null;
    settings.reader = &reader;
    settings.core.virtualChannels = 1024;
    audio.Init(settings);
    if (!audio.LoadSoundProject("Bench")) {
        state.SkipWithError("the benchmark's sound project does not load");
        return;
    }
    AudioProgrammerReport report;
    for (int e = 0; e < events; ++e) {
        SoundProperties hum;
        hum.id = e;
        hum.name = Name::Intern(Numbered("Hum", e).c_str());
        hum.is3D = true;
        hum.loops = true;
        report.events.PushBack(hum);
    }
    audio.RegisterProjectReport(report, audio.ProjectIndex("Bench"));

    EntityWorld world{3};
    Domain domain{Name::Intern("Emitters")};
    std::vector<CoSoundEmitter*> emitters;
    for (int i = 0; i < EmitterCount(); ++i) {
        Entity* entity = Entity::Create(Name::Intern(Numbered("E", i).c_str()), &world, &domain);
        auto* transform = new CoTransform;
        // Fills rows of 32 along x: i = 33 lands at (1, 0, 1).
        transform->SetRelPosition(vec3(float(i % 32), 0.0f, float(i / 32)));
        entity->AddComponent(transform);
        auto* emitter = new CoSoundEmitter;
        // Deals the events out in turn; with 4 events each serves 250 of the 1000 emitters, below
        // the limit of 256.
        emitter->sound = SoundCue{Name::Intern(Numbered("Hum", i % events).c_str())};
        entity->AddComponent(emitter);
        emitters.push_back(emitter);
    }
    for (CoSoundEmitter* emitter : emitters)
        emitter->Tick(0.0f);  // the first tick places each sound once
    // Without this check a silent emitter would go unnoticed, and the row would time something
    // other than emitters with live sounds.
    if (audio.ActiveInstanceCount() != emitters.size()) {
        state.SkipWithError("not every emitter plays its sound");
        domain.DestroyEntities();
        world.ProcessDestroyList();
        return;
    }
    // The manager's Update is not called here, so only the emitters' own ticks are timed.
    for (auto _ : state)
        for (CoSoundEmitter* emitter : emitters)
            emitter->Tick(1.0f / 30.0f);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(emitters.size()));
    domain.DestroyEntities();
    world.ProcessDestroyList();
}
BENCHMARK(BM_StaticEmittersTicked);

void BM_VersionsComparedInAVector(benchmark::State& state) {
    // stored starts as a copy, so each comparison finds equal values, the branch is not taken and
    // moved stays 0.
    std::vector<uint64_t> versions(size_t(EmitterCount()), 3);
    std::vector<uint64_t> stored(versions);
    for (auto _ : state) {
        int moved = 0;
        for (size_t i = 0; i < versions.size(); ++i)
            if (versions[i] != stored[i]) {
                stored[i] = versions[i];
                ++moved;
            }
        // Nothing else reads moved, so without this the compiler could drop the comparisons.
        benchmark::DoNotOptimize(moved);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(versions.size()));
}
BENCHMARK(BM_VersionsComparedInAVector);

}  // namespace
}  // namespace Yx
