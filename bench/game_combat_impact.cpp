// The damageable's hit: 1,000 CoDamageable::Impact calls per tick on live
// damageables of the Game world with two listeners each and no reaction
// table, one attacker for all, the world moved on one tick per round (so
// the DamageMessage gate sends one message in 15 ticks per target); beside
// the floor, the same number of plain health subtractions with one
// statistics write each.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "game/combat/co_damageable.h"
#include "game/combat/damageable_listener.h"
#include "game/rules/stat_list.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "sim/sim_world.h"
#include "sim/world_type.h"

namespace Yx {
namespace {

constexpr int kTargets = 1000;

class BenchWorld : public EntityWorld {
public:
    BenchWorld() : EntityWorld(WORLD_Game) {}
    ~BenchWorld() override { DestroyAllEntities(); }
    void Advance() { AdvanceTime(SimWorld::kBaseStep); }
};

class CountingListener : public DamageableListener {
public:
    void OnDamaged(const ImpactResult& result, Entity&) override { total += result.damageApplied; }
    float total = 0.0f;
};

void BM_DamageableImpact(benchmark::State& s) {
    BenchWorld world;
    Domain domain(Name::Intern("BenchCombat"));
    CountingListener first;
    CountingListener second;
    Entity* attacker = Entity::Create(Name::Intern("BenchAttacker"), &world, &domain);
    std::vector<CoDamageable*> targets;
    for (int i = 0; i < kTargets; ++i) {
        Entity* entity = Entity::Create(Name::Intern("BenchTarget"), &world, &domain);
        entity->AddComponent(new CoTransform());
        auto* damageable = new CoDamageable();
        damageable->SetMaxHealth(1.0e30f);
        entity->AddComponent(damageable);
        damageable->AddListener(&first);
        damageable->AddListener(&second);
        targets.push_back(damageable);
    }
    const DamageInfo hit(nullptr, attacker, 1.0f, kDAMAGE_Ranged, vec3(), vec3(0.0f, 0.0f, 1.0f), vec3(), -1.0f, -1.0f,
                         false);
    for (auto _ : s) {
        for (CoDamageable* target : targets)
            benchmark::DoNotOptimize(target->Impact(hit).damageApplied);
        world.Advance();
    }
    s.SetItemsProcessed(s.iterations() * kTargets);
}
BENCHMARK(BM_DamageableImpact)->Unit(benchmark::kMicrosecond);

// The floor: what a hit must do at the least.
void BM_PlainHealthSubtraction(benchmark::State& s) {
    std::vector<float> health(kTargets, 1.0e30f);
    StatTable stats;
    const Name damageTaken = Name::Intern("DamageTaken");
    float taken = 0.0f;
    for (auto _ : s) {
        for (float& value : health) {
            value -= 1.0f;
            taken += 1.0f;
            stats.Set(damageTaken, taken);
        }
        benchmark::DoNotOptimize(health.data());
    }
    s.SetItemsProcessed(s.iterations() * kTargets);
}
BENCHMARK(BM_PlainHealthSubtraction)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Yx
