// One climate manager tick (clock, every layer evaluated, the blend into the
// scene's records, the hooks) with 1, 4 and 16 layers, each between two
// periods so that both of its weathers blend, beside the floor: as many
// plain weighted sums over the floats a layer blends. A tick of the game is
// 33 ms.
#include <benchmark/benchmark.h>

#include <vector>

#include "render/scene/scene_graph.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "resources/rs_system.h"
#include "world/climate/climate_manager.h"

namespace Yx {
namespace {

// Floats of one weather that the blend mixes: the environment, fog, post
// and performance values.
constexpr int kBlendedFloats = 128;

template <class T>
RsRef<T> Runtime(T* object) {
    uint32_t ref = kRsNullRef;
    Rs_InstanceMgr::Get()->BindRuntimeInstance(ref, &T::StaticRsDescriptor(), object);
    return RsRef<T>(ref);
}

template <class T>
T* Make() {
    Rs_Descriptor& descriptor = T::StaticRsDescriptor();
    return static_cast<T*>(descriptor.manager->CreateObject(descriptor));
}

struct Level {
    explicit Level(int layers) {
        Rs_Init();
        Weather* clear = Make<Weather>();
        Weather* rain = Make<Weather>();
        rain->sunIntensity = 0.5f;
        const WeatherRef clearRef = Runtime(clear);
        const WeatherRef rainRef = Runtime(rain);
        scene = new SceneGraph(RenderSettings{});
        manager = new ClimateManager;
        manager->SetTimeOfDay(TimeOfDay::Make(10, 30, 0));  // between the two periods
        manager->paused = true;
        handles.resize(size_t(layers));
        for (int i = 0; i < layers; ++i) {
            Climate* climate = Make<Climate>();
            climate->timesOfDay.Resize(2);
            climate->timesOfDay[0].possibleWeather[kWEATHER_Default] = clearRef;
            climate->timesOfDay[0].weatherChances[kWEATHER_Default] = 1.0f;
            climate->timesOfDay[0].startTime = TimeOfDay::Make(6, 0, 0);
            climate->timesOfDay[0].endTime = TimeOfDay::Make(10, 0, 0);
            climate->timesOfDay[1].possibleWeather[kWEATHER_Default] = rainRef;
            climate->timesOfDay[1].weatherChances[kWEATHER_Default] = 1.0f;
            climate->timesOfDay[1].startTime = TimeOfDay::Make(11, 0, 0);
            climate->timesOfDay[1].endTime = TimeOfDay::Make(18, 0, 0);
            const ClimateRef ref = Runtime(climate);
            // Small weights above the default, so that every layer blends.
            if (i == 0)
                manager->SetClimate(manager->DefaultLayer(), ref, false);
            else
                manager->PushClimate(ref, handles[size_t(i)], 1.0f / float(layers));
        }
        manager->PushUpdateOfDefaultClimate();
    }
    ~Level() {
        delete manager;
        delete scene;
        Rs_Shutdown();
    }
    SceneGraph* scene = nullptr;
    ClimateManager* manager = nullptr;
    std::vector<ClimateLayerHandle> handles;
};

void BM_ClimateTick(benchmark::State& state) {
    Level level(int(state.range(0)));
    for (auto _ : state) {
        level.manager->Tick(1.0f / 30.0f);
        benchmark::DoNotOptimize(level.scene->Environment().environment.sunDisc.intensity);
    }
    state.counters["layers"] = double(state.range(0));
}
BENCHMARK(BM_ClimateTick)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

// The floor: per layer, (u * current + v * next) * share added into the
// blended values, over the same number of floats.
void BM_PlainWeightedSums(benchmark::State& state) {
    const int layers = int(state.range(0));
    std::vector<float> current(size_t(layers) * kBlendedFloats, 1.0f);
    std::vector<float> next(size_t(layers) * kBlendedFloats, 0.5f);
    std::vector<float> out(kBlendedFloats);
    for (auto _ : state) {
        std::fill(out.begin(), out.end(), 0.0f);
        for (int k = 0; k < layers; ++k) {
            const float share = 1.0f / float(layers);
            const float* a = &current[size_t(k) * kBlendedFloats];
            const float* b = &next[size_t(k) * kBlendedFloats];
            for (int i = 0; i < kBlendedFloats; ++i)
                out[size_t(i)] += (0.5f * a[i] + 0.5f * b[i]) * share;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["layers"] = double(layers);
}
BENCHMARK(BM_PlainWeightedSums)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Yx
