// The effect manager's create, tick and destroy of 10,000 instances with one
// trivial event each, beside a plain loop over a std::vector of the same
// objects (the cost floor: what a tick of bare instances costs without the
// slot table, the lists and the resource lookups), and handle resolutions
// per second.
#include <benchmark/benchmark.h>

#include <memory>
#include <new>
#include <vector>

#include "core/memory.h"
#include "effects/effect.h"
#include "effects/effect_manager.h"
#include "object/reflection/rtti_define.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_system.h"

namespace Yx {

// Plays for one tick, then finishes.
class BenchEvent : public Event {
    YX_RTTI_DECLARE(BenchEvent)
public:
    EventInstance* CreateInstance(EffectInstance& effect, int32_t index, int32_t, const Transform& parent, float,
                                  int32_t world, Entity* owner) const override;
};

// Start moves the state from not started to playing, and the next Tick finishes it whatever the
// time step. An instance ticked before Start stays not started, so it would never finish. Stop and
// Kill only record their state, which the following Tick also turns into finished.
class BenchEventInstance : public EventInstance {
    YX_RTTI_DECLARE(BenchEventInstance)
public:
    using EventInstance::EventInstance;
    void Start() override { m_state = kFXS_Playing; }
    void Stop() override { m_state = kFXS_Stopped; }
    void Kill() override { m_state = kFXS_Ending; }
    void UnloadResources() override {}
    void SetTransform(const Transform& parent) override { SetTransformPlain(parent); }
    int32_t Tick(float) override {
        if (m_state != kFXS_NotStarted)
            m_state = kFXS_Finished;
        return m_state;
    }

private:
    int32_t m_state = kFXS_NotStarted;
};

YX_RTTI_DEFINE_ABSTRACT(BenchEvent, Event)
YX_RTTI_DEFINE_ABSTRACT(BenchEventInstance, EventInstance)

EventInstance* BenchEvent::CreateInstance(EffectInstance& effect, int32_t index, int32_t, const Transform& parent,
                                          float, int32_t world, Entity* owner) const {
    // The constructor takes its arguments in a different order from CreateInstance: parent and
    // owner come first, then effect, index and world.
    return new BenchEventInstance(parent, owner, effect, index, world);
}

namespace {

constexpr int kInstances = 10000;

// Sets up what each benchmark here needs: the resource system, one effect with a single
// BenchEvent, and a manager. The resource system must be running before the effect is bound to it,
// and it is shut down last.
struct World {
    World() {
        Rs_Init();
        // Built in memory tagged for effects and then handed to the instance manager under a
        // runtime reference; World itself never deletes it.
        auto* effect = new (Memory::New(sizeof(Effect), kMEMTAG_Effect)) Effect();
        Array<Event*> events;
        events.PushBack(new BenchEvent);
        effect->SetTimeline(events);
        uint32_t ref = kRsNullRef;
        Rs_InstanceMgr::Get()->BindRuntimeInstance(ref, &Effect::StaticRsDescriptor(), effect);
        this->effect = RsRef<Effect>(ref);
        manager = std::make_unique<EffectManager>();
    }
    ~World() {
        // The manager has to go while resources are still up. Left to the member's own destruction
        // it would outlive Rs_Shutdown, since members are destroyed after this body, and
        // BM_ResolveHandle ends with 10,000 instances still in it.
        manager.reset();
        Rs_Shutdown();
    }
    EffectHandle Create() {
        return manager->CreateEffect(effect, vec3{0, 0, 0}, 1.0f, quat{0, 0, 0, 1}, 1, nullptr, -1, 1.0f, true);
    }
    RsRef<Effect> effect;
    std::unique_ptr<EffectManager> manager;
};

// One World serves all iterations. Because the tick empties the manager, each iteration starts
// from the same state and the instance count doesn't build up.
void BM_ManagerCreateTickDestroy(benchmark::State& state) {
    World world;
    for (auto _ : state) {
        for (int i = 0; i < kInstances; ++i)
            world.Create();
        world.manager->Tick(1.0f / 30.0f, 1);  // every instance finishes and goes
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstances);
}
BENCHMARK(BM_ManagerCreateTickDestroy)->Unit(benchmark::kMillisecond);

// The floor: the same instances in a vector, built, ticked and deleted.
void BM_VectorCreateTickDestroy(benchmark::State& state) {
    // Needed for the effect that Init refers to; its manager takes no part in the loop.
    World world;
    std::vector<EffectInstance*> instances;
    // Room for all the pointers is made before timing, and clear() keeps it, so push_back never
    // reallocates in the measured part.
    instances.reserve(kInstances);
    for (auto _ : state) {
        for (int i = 0; i < kInstances; ++i) {
            auto* instance = new EffectInstance;
            instance->Init(world.effect, -1, vec3{0, 0, 0}, 1.0f, 1, nullptr, quat{0, 0, 0, 1}, 1.0f);
            // Must come before the tick, as in the managed case, for the event to play and finish.
            instance->Start();
            instances.push_back(instance);
        }
        for (EffectInstance* instance : instances) {
            benchmark::DoNotOptimize(instance->Tick(1.0f / 30.0f));
            delete instance;
        }
        instances.clear();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstances);
}
BENCHMARK(BM_VectorCreateTickDestroy)->Unit(benchmark::kMillisecond);

// The instances are created once, before timing, and never ticked, so none finishes and every
// handle still refers to a live instance when it is resolved. Only Get() is measured, 10,000 calls
// per iteration.
void BM_ResolveHandle(benchmark::State& state) {
    World world;
    std::vector<EffectHandle> handles;
    for (int i = 0; i < kInstances; ++i)
        handles.push_back(world.Create());
    for (auto _ : state)
        for (const EffectHandle& handle : handles)
            benchmark::DoNotOptimize(handle.Get());
    state.SetItemsProcessed(int64_t(state.iterations()) * kInstances);
}
BENCHMARK(BM_ResolveHandle);

}  // namespace
}  // namespace Yx
