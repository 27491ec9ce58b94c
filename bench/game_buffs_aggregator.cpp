// The aggregator's pass: one tick of 200 aggregators of the Game world,
// each holding three active instances of a plain buff (its CanApply is the
// base target test; two applied plainly with a duration that never ends,
// one held); beside the floor, one virtual call and one addition per
// instance over the same 600 instances.
#include <benchmark/benchmark.h>

#include <vector>

#include "game/buffs/buff.h"
#include "game/buffs/co_buff_aggregator.h"
#include "game/combat/co_damageable.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "sim/sim_world.h"
#include "sim/world_type.h"

namespace Yx {
namespace {

constexpr int kEntities = 200;
constexpr float kStep = 1.0f / 30.0f;

class BenchWorld : public EntityWorld {
public:
    BenchWorld() : EntityWorld(WORLD_Game) {}
    ~BenchWorld() override { DestroyAllEntities(); }
};

// Entities with a damageable and an aggregator holding three active
// instances each.
struct BuffedScene {
    BuffedScene() {
        templ.duration = 1.0e9f;
        for (int i = 0; i < kEntities; ++i) {
            Entity* entity = Entity::Create(Name::Intern("BenchBuffed"), &world, &domain);
            entity->AddComponent(new CoTransform());
            entity->AddComponent(new CoDamageable());
            CoBuffAggregator* aggregator = AddBuffAggregator(*entity);
            for (bool persistent : {false, false, true})
                Buff::ApplyToEntity(&templ, nullptr, entity, nullptr, persistent, 1.0f, nullptr);
            aggregator->Tick(kStep);
            aggregators.push_back(aggregator);
        }
    }
    ~BuffedScene() {
        for (CoBuffAggregator* aggregator : aggregators)
            aggregator->RemoveAllBuffs();
    }
    BenchWorld world;
    Domain domain{Name::Intern("BenchBuffs")};
    Buff templ;
    std::vector<CoBuffAggregator*> aggregators;
};

void BM_AggregatorPass(benchmark::State& s) {
    BuffedScene scene;
    for (auto _ : s) {
        for (CoBuffAggregator* aggregator : scene.aggregators)
            aggregator->Tick(kStep);
    }
    s.SetItemsProcessed(s.iterations() * kEntities);
}
BENCHMARK(BM_AggregatorPass)->Unit(benchmark::kMicrosecond);

// The floor: a virtual call and the aging addition per instance.
void BM_VirtualCallPerInstance(benchmark::State& s) {
    BuffedScene scene;
    std::vector<Buff*> instances;
    for (CoBuffAggregator* aggregator : scene.aggregators)
        for (Buff* buff : aggregator->ActiveBuffs())
            instances.push_back(buff);
    for (auto _ : s) {
        for (Buff* buff : instances) {
            buff->OnRefilled();
            buff->elapsed += kStep;
        }
        benchmark::DoNotOptimize(instances.data());
    }
    s.SetItemsProcessed(s.iterations() * kEntities);
}
BENCHMARK(BM_VirtualCallPerInstance)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Yx
