// The tick's state checksum over 2,000 entities (a transform and one ticked
// component each) beside the passes of one tick of the same Game world (the
// lightest tick such a world has): what checking every tick costs against
// the tick it checks.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "checksum_bench_world.h"
#include "core/random_generator.h"
#include "object/entity/component.h"
#include "object/reflection/rtti_define.h"
#include "sim/lockstep/sync_checksums.h"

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
    CrowdedGame() : m_world("ChecksumBench") {
        for (int i = 0; i < kEntities; ++i)
            m_world.AddUnit(i)->AddComponent(new ChecksumBenchTicker);
    }
    OxilSimWorld& World() { return m_world.World(); }

private:
    bench::ChecksumBenchWorld m_world;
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
