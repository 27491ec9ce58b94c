// The tick's state checksum over 2,000 Game-world units that carry the
// components whose own state it hashes (a weapon, a navigation, a turret
// brain, a tracer and a pickup beside the transform), against the same
// entities with as many components that add no words: what hashing the
// components' lock-step fields costs a checked tick.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "checksum_bench_world.h"
#include "core/random_generator.h"
#include "game/combat/co_pickup.h"
#include "game/combat/co_weapon.h"
#include "game/components/co_bullet.h"
#include "game/components/co_turret_ai.h"
#include "navigation/co_navigation.h"
#include "object/entity/component.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"
#include "sim/lockstep/sync_checksums.h"

namespace Yx {

// Five families of components that hash nothing of their own.
#define YX_PLAIN_BENCH_COMPONENT(Name)  \
    class Name : public Component {     \
        YX_RTTI_DECLARE(Name)           \
    };                                  \
    YX_RTTI_DEFINE(Name, Component)
YX_PLAIN_BENCH_COMPONENT(ChecksumPlainA)
YX_PLAIN_BENCH_COMPONENT(ChecksumPlainB)
YX_PLAIN_BENCH_COMPONENT(ChecksumPlainC)
YX_PLAIN_BENCH_COMPONENT(ChecksumPlainD)
YX_PLAIN_BENCH_COMPONENT(ChecksumPlainE)
#undef YX_PLAIN_BENCH_COMPONENT

namespace {

constexpr int kEntities = 2000;

class Units {
public:
    explicit Units(bool hashed) : m_world("ChecksumUnits") {
        for (int i = 0; i < kEntities; ++i) {
            Entity* entity = m_world.AddUnit(i);
            if (hashed) {
                entity->AddComponent(new CoWeapon);
                entity->AddComponent(new CoNavigation);
                entity->AddComponent(new CoTurretAI);
                entity->AddComponent(new CoBullet);
                entity->AddComponent(new CoPickup);
            } else {
                entity->AddComponent(new ChecksumPlainA);
                entity->AddComponent(new ChecksumPlainB);
                entity->AddComponent(new ChecksumPlainC);
                entity->AddComponent(new ChecksumPlainD);
                entity->AddComponent(new ChecksumPlainE);
            }
        }
    }
    OxilSimWorld& World() { return m_world.World(); }

private:
    bench::ChecksumBenchWorld m_world;
};

void BM_StateChecksumOfUnits(benchmark::State& state) {
    Units units(state.range(0) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(TickStateChecksum(units.World(), SimRandom().Peek()));
    state.SetItemsProcessed(state.iterations() * kEntities);
}
// 0: components without words of their own; 1: the hashed components.
BENCHMARK(BM_StateChecksumOfUnits)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Yx
