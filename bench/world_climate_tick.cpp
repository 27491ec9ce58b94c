// One climate manager tick (clock, every layer evaluated, the blend into the
// scene's records, the hooks) with 1, 4 and 16 layers, each between two
// periods so that both of its weathers blend, beside the floor: as many
// plain weighted sums over the floats a layer blends. Then the same tick
// with weather effects around a view: each layer's weather has four slot
// effects, a random effect and 8 world-space effects, run by the effect
// manager over an event kind that does nothing, so the climate's side and
// the manager's bookkeeping are what is measured. Last, the environment
// volumes' pass: 100 environment triggers, player 0 inside 3, steady ticks,
// with allocations per tick (none expected). A tick of the game is 33 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "effects/effect.h"
#include "effects/effect_manager.h"
#include "effects/event.h"
#include "net/current_session.h"
#include "net/loopback_session.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "render/scene/scene_graph.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_manager.h"
#include "resources/rs_system.h"
#include "support/fixtures/mem_rs_file.h"
#include "world/climate/climate_manager.h"
#include "world/triggers/co_environment_trigger.h"
#include "world/triggers/trigger_rules.h"

namespace Yx {

// An event kind that lives one second and does nothing else.
class BenchWeatherEvent : public Event {
    YX_RTTI_DECLARE(BenchWeatherEvent)
public:
    static const AttributeList& GetAttributeList() {
        static AttributeListHolder holder;
        return holder.Get<BenchWeatherEvent, Event>([](AttributeDeclarer<BenchWeatherEvent>&) {});
    }
    EventInstance* CreateInstance(EffectInstance& effect, int32_t index, int32_t, const Transform& parent, float,
                                  int32_t world, Entity* owner) const override;
};

class BenchWeatherEventInstance : public EventInstance {
    YX_RTTI_DECLARE(BenchWeatherEventInstance)
public:
    using EventInstance::EventInstance;
    void Start() override {}
    void Stop() override {}
    void Kill() override {}
    void UnloadResources() override {}
    void SetTransform(const Transform& parent) override { SetTransformPlain(parent); }
    int32_t Tick(float dt) override {
        m_age += dt;
        return m_age < 1.0f ? kFXS_Playing : kFXS_Finished;
    }

private:
    float m_age = 0.0f;
};

YX_RTTI_DEFINE(BenchWeatherEvent, Event)
YX_RTTI_DEFINE_ABSTRACT(BenchWeatherEventInstance, EventInstance)

EventInstance* BenchWeatherEvent::CreateInstance(EffectInstance& effect, int32_t index, int32_t,
                                                 const Transform& parent, float, int32_t world, Entity* owner) const {
    return new BenchWeatherEventInstance(parent, owner, effect, index, world);
}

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

int64_t Allocations() {
    int64_t total = 0;
    for (uint32_t tag = 0; tag < kMemTagCount; ++tag)
        total += Memory::TagStats(tag).count;
    return total;
}

Entity* g_benchView = nullptr;

// Layers of one all-day climate whose weather runs every kind of effect,
// a camera under a running session, and the effect manager.
struct EffectsLevel {
    explicit EffectsLevel(int layers) {
        Rs_Init();
        std::vector<test::MemRsFile::Entry> entries;
        const char* names[] = {"Sky", "Rain", "Sun", "Moon", "Spark", "Beacon"};
        for (const char* name : names)
            entries.push_back({name, &Effect::StaticRsDescriptor(), test::MungedText("{ Timeline = [BenchWeatherEvent {}]; }")});
        std::string spots;
        for (int i = 0; i < 8; ++i)
            spots += "WSWeatherEffect { Effect = \"Beacon\"; TriggerInterval = <0.5, 1>; Position = <" +
                     std::to_string(10 * i) + ", 0, 0>; },";
        entries.push_back({"Stormy", &Weather::StaticRsDescriptor(),
                           test::MungedText("Weather { SkyEffect = \"Sky\"; PrecipitationEffect = \"Rain\"; "
                                            "SolarEffect = \"Sun\"; SolarEffectDistance = 1000; LunarEffect = "
                                            "\"Moon\"; LunarEffectDistance = 1000; RandomEffect = \"Spark\"; "
                                            "RandomEffectDistance = <10, 50>; RandomEffectInterval = <0.5, 1>; "
                                            "WorldSpaceEffects = [" + spots + "]; }")});
        entries.push_back({"Stormy", &Climate::StaticRsDescriptor(),
                           test::MungedText("Climate { TimesOfDay = [TimePeriod { PossibleWeather = [\"Stormy\"]; "
                                            "WeatherChances = [1]; StartTime = \"0\"; EndTime = \"0\"; }]; }")});
        test::AddMemRsFile(files, "bench.pack", std::move(entries), true);
        for (const char* name : names)
            RsRef<Effect>::Resolve(name).Get();
        network = std::make_unique<LoopbackNetwork>(1, SetupData());
        network->Peer(0).SetRunsGame(true);
        previousSession = GetCurrentGameSession();
        SetCurrentGameSession(&network->Peer(0));
        g_benchView = Entity::Create(Name::Intern("BenchCamera"), &world, nullptr);
        g_benchView->AddComponent(new CoTransform);
        previousView = ClimateManager::SetViewEntitySource([] { return g_benchView; });
        scene = new SceneGraph(RenderSettings{});
        effects = new EffectManager;
        manager = new ClimateManager;
        manager->paused = true;
        handles.resize(size_t(layers));
        const ClimateRef stormy = ClimateRef::Resolve("Stormy");
        manager->SetClimate(manager->DefaultLayer(), stormy, false);
        // The same climate pushed under fresh handles makes a layer each.
        for (int i = 1; i < layers; ++i)
            manager->PushClimate(stormy, handles[size_t(i)], 1.0f / float(layers));
        manager->PushUpdateOfDefaultClimate();
    }
    ~EffectsLevel() {
        delete manager;
        delete effects;
        delete scene;
        ClimateManager::SetViewEntitySource(previousView);
        SetCurrentGameSession(previousSession);
        world.ProcessDestroyList();
        g_benchView = nullptr;
        Rs_ClearMountedFiles();
        Rs_Shutdown();
        for (RsFile* file : files)
            delete file;
    }
    void Tick() {
        manager->Tick(1.0f / 30.0f);
        effects->Tick(1.0f / 30.0f, ClimateManager::kWeatherEffectWorld);
    }

    std::vector<RsFile*> files;
    EntityWorld world{WORLD_LocalGame};
    std::unique_ptr<LoopbackNetwork> network;
    GameSession* previousSession = nullptr;
    ClimateManager::EntitySource previousView = nullptr;
    SceneGraph* scene = nullptr;
    EffectManager* effects = nullptr;
    ClimateManager* manager = nullptr;
    std::vector<ClimateLayerHandle> handles;
};

void BM_ClimateTickWithEffects(benchmark::State& state) {
    EffectsLevel level(int(state.range(0)));
    for (int i = 0; i < 60; ++i)  // every effect started and the lists at their steady size
        level.Tick();
    for (auto _ : state) {
        level.Tick();
        benchmark::DoNotOptimize(level.effects->LiveCount());
    }
    state.counters["layers"] = double(state.range(0));
    state.counters["live_effects"] = double(level.effects->LiveCount());
}
BENCHMARK(BM_ClimateTickWithEffects)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMicrosecond);

class BenchPlayers : public TriggerRules {
public:
    int32_t PlayerCount() const override { return player != nullptr ? 1 : 0; }
    Entity* PlayerEntity(int32_t) const override { return player; }
    int32_t LocalPlayerIndex() const override { return 0; }
    bool IsMissionCompleted(const Name&) const override { return false; }
    Entity* player = nullptr;
};

// 100 environment triggers 10 apart along x, boxes 24 wide: the player at
// x = 10 stands in the first three, each pushing a climate layer.
void BM_EnvironmentTriggerPassSteady(benchmark::State& state) {
    Level level(1);
    EntityWorld world{WORLD_Game};
    BenchPlayers players;
    TriggerRules* previous = SetTriggerRules(&players);
    players.player = Entity::Create(Name::Intern("BenchPlayer"), &world, nullptr);
    players.player->AddComponent(new CoTransform);
    players.player->GetCoTransform()->SetAbsPosition(vec3(10, 0, 0));
    std::vector<CoEnvironmentTrigger*> triggers;
    for (int t = 0; t < 100; ++t) {
        Entity* entity = Entity::Create(Name(), &world, nullptr);
        auto* trigger = new CoEnvironmentTrigger;
        trigger->SetAABB(Box3(vec3(-12, -12, -12), vec3(12, 12, 12)));
        trigger->SetAbsPosition(vec3(10.0f * float(t) - 10.0f, 0, 0));
        trigger->Overrides().climate = level.manager->DefaultLayer().climate;
        entity->AddComponent(trigger);
        triggers.push_back(trigger);
    }
    for (int i = 0; i < 2; ++i)
        for (CoEnvironmentTrigger* trigger : triggers)
            trigger->Tick(0.0f);
    const int64_t before = Allocations();
    int64_t ticks = 0;
    for (auto _ : state) {
        for (CoEnvironmentTrigger* trigger : triggers)
            trigger->Tick(1.0f / 30.0f);
        ++ticks;
    }
    state.counters["allocs_per_tick"] = double(Allocations() - before) / double(ticks);
    state.counters["layers"] = double(level.manager->LayerCount());
    SetTriggerRules(previous);
}
BENCHMARK(BM_EnvironmentTriggerPassSteady)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Yx
