// The tick's state checksum over 2,000 entities (a transform and one ticked
// component each) beside the passes of one tick of the same Game world (the
// lightest tick such a world has): what checking every tick costs against
// the tick it checks.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/random_generator.h"
#include "object/entity/co_transform.h"
#include "object/entity/component.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"
#include "sim/lockstep/sync_checksums.h"
#include "sim/oxil_sim_world.h"

namespace Yx {

class ChecksumBenchTicker : public Component {
    YX_RTTI_DECLARE(ChecksumBenchTicker)
public:
    uint32_t ticks = 0;
    void Tick(float) override { ++ticks; }
};
YX_RTTI_DEFINE(ChecksumBenchTicker, Component)

namespace {

constexpr int kEntities = 2000;

// A Game world with kEntities entities, while alive.
class CrowdedGame {
public:
    CrowdedGame() : m_world(WORLD_Game), m_domain(Name::Intern("ChecksumBench")) {
        m_world.Init();
        const Name name = Name::Intern("Unit");
        for (int i = 0; i < kEntities; ++i) {
            Entity* entity = Entity::Create(name, &m_world, &m_domain);
            auto* transform = new CoTransform;
            entity->AddComponent(transform);
            entity->AddComponent(new ChecksumBenchTicker);
            transform->SetRelPosition(vec3(float(i % 50), 0.5f, float(i / 50)));
        }
    }
    ~CrowdedGame() {
        m_domain.DestroyEntities();
        m_world.ProcessDestroyList();
    }
    OxilSimWorld& World() { return m_world; }

private:
    OxilSimWorld m_world;
    Domain m_domain;
};

void BM_TickStateChecksum2000Entities(benchmark::State& state) {
    CrowdedGame game;
    for (auto _ : state)
        benchmark::DoNotOptimize(TickStateChecksum(game.World(), SimRandom().Peek()));
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_TickStateChecksum2000Entities)->Unit(benchmark::kMicrosecond);

void BM_GameTickPasses2000Entities(benchmark::State& state) {
    CrowdedGame game;
    for (auto _ : state)
        game.World().StepUpdate(SimWorld::kBaseStep);
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_GameTickPasses2000Entities)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Yx
