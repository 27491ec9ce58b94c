// 1,000 static CoSoundEmitters ticked (a live sound each, on the null
// output; a static emitter compares its transform chain's version and does
// nothing more) beside a loop that compares the same versions held in a
// std::vector, the least such a pass can cost.
#include <benchmark/benchmark.h>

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

void BM_StaticEmittersTicked(benchmark::State& state) {
    EmitterReader reader;
    audiobank::ProjectBuilder builder;
    builder.AddCategory("FX");
    std::vector<int16_t> samples(4800, 100);
    audiobank::EventDesc desc;
    desc.name = "Hum";
    desc.group = "Main";
    desc.category = "FX";
    desc.flags = kAudioEvent3D | kAudioEventLooping;
    desc.maxPlaybacks = 1024;
    audiobank::LayerDesc layer;
    layer.waves.push_back(builder.AddWave(samples.data(), uint32_t(samples.size()), 1, 48000, 0, 4800));
    desc.layers.push_back(layer);
    builder.AddEvent(desc);
    builder.Write(reader.files["Win/Audio/Bench/Bench.fev"]);
    AudioManager audio;
    AudioStartSettings settings;
    settings.output = AudioOutputKind::Null;
    settings.reader = &reader;
    settings.core.virtualChannels = 1024;
    audio.Init(settings);
    audio.LoadSoundProject("Bench");
    AudioProgrammerReport report;
    SoundProperties hum;
    hum.id = 0;
    hum.name = Name::Intern("Hum");
    hum.is3D = true;
    hum.loops = true;
    report.events.PushBack(hum);
    audio.RegisterProjectReport(report, audio.ProjectIndex("Bench"));

    EntityWorld world{3};
    Domain domain{Name::Intern("Emitters")};
    std::vector<CoSoundEmitter*> emitters;
    for (int i = 0; i < EmitterCount(); ++i) {
        Entity* entity = Entity::Create(Name::Intern(("E" + std::to_string(i)).c_str()), &world, &domain);
        auto* transform = new CoTransform;
        transform->SetRelPosition(vec3(float(i % 32), 0.0f, float(i / 32)));
        entity->AddComponent(transform);
        auto* emitter = new CoSoundEmitter;
        emitter->sound = SoundCue{Name::Intern("Hum")};
        entity->AddComponent(emitter);
        emitters.push_back(emitter);
    }
    for (CoSoundEmitter* emitter : emitters)
        emitter->Tick(0.0f);  // the first tick places each sound once
    for (auto _ : state)
        for (CoSoundEmitter* emitter : emitters)
            emitter->Tick(1.0f / 30.0f);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(emitters.size()));
    domain.DestroyEntities();
    world.ProcessDestroyList();
}
BENCHMARK(BM_StaticEmittersTicked);

void BM_VersionsComparedInAVector(benchmark::State& state) {
    std::vector<uint64_t> versions(size_t(EmitterCount()), 3);
    std::vector<uint64_t> stored(versions);
    for (auto _ : state) {
        int moved = 0;
        for (size_t i = 0; i < versions.size(); ++i)
            if (versions[i] != stored[i]) {
                stored[i] = versions[i];
                ++moved;
            }
        benchmark::DoNotOptimize(moved);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(versions.size()));
}
BENCHMARK(BM_VersionsComparedInAVector);

}  // namespace
}  // namespace Yx
