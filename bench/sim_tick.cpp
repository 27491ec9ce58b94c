// One tick of the Game world: empty, and over 10k entities with one trivial
// component each (ticked by the list pass of components without a list of
// their own), with a running session and ready input.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "object/entity/component.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"
#include "sim/oxil_sim_world.h"
#include "sim/sim_hooks.h"
#include "sim/sim_world_input.h"

namespace Yx {

class BenchTicker : public Component {
    YX_RTTI_DECLARE(BenchTicker)
public:
    uint32_t ticks = 0;
    void Tick(float) override { ++ticks; }
};
YX_RTTI_DEFINE(BenchTicker, Component)

namespace {

constexpr int kEntities = 10000;

class ReadyInput : public SimWorldInput {
public:
    bool IsInputReady(uint32_t) override { return true; }
    void UpdateInput(uint32_t) override {}
    void FetchInput(uint32_t) override {}
    void DispatchInputs(uint32_t, float) override {}
    void ClearInputRecords() override {}
};

// A session in play and input for every world, while alive.
struct PlayingSession {
    PlayingSession() {
        SessionHooks session{};
        session.isGameSessionActive = [] { return true; };
        m_previousSession = SetSessionHooks(session);
        m_previousInput = SetSimWorldInput(&m_input);
    }
    ~PlayingSession() {
        SetSessionHooks(m_previousSession);
        SetSimWorldInput(m_previousInput);
    }
    ReadyInput m_input;
    SessionHooks m_previousSession;
    SimWorldInput* m_previousInput;
};

void BM_GameTickEmpty(benchmark::State& state) {
    PlayingSession session;
    OxilSimWorld world(WORLD_Game);
    world.Init();
    for (auto _ : state)
        world.Tick();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GameTickEmpty);

void BM_GameTick10kEntities(benchmark::State& state) {
    PlayingSession session;
    OxilSimWorld world(WORLD_Game);
    world.Init();
    Domain domain(Name::Intern("Bench"));
    const Name name = Name::Intern("Unit");
    for (int i = 0; i < kEntities; ++i)
        Entity::Create(name, &world, &domain)->AddComponent(new BenchTicker);
    for (auto _ : state)
        world.Tick();
    state.SetItemsProcessed(state.iterations() * kEntities);
    domain.DestroyEntities();
    world.ProcessDestroyList();
}
BENCHMARK(BM_GameTick10kEntities)->Unit(benchmark::kMicrosecond);

// The floor: the same components ticked through a plain loop of virtual
// calls, without entities, snapshot or passes.
void BM_PlainLoop10kComponents(benchmark::State& state) {
    std::vector<std::unique_ptr<Component>> components;
    for (int i = 0; i < kEntities; ++i)
        components.push_back(std::make_unique<BenchTicker>());
    for (auto _ : state)
        for (auto& component : components)
            component->Tick(SimWorld::kBaseStep);
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_PlainLoop10kComponents)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Yx
