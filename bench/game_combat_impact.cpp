// The damageable's hit: 1,000 CoDamageable::Impact calls per tick on live
// damageables of the Game world with two listeners each and no reaction
// table, one attacker for all, the world moved on one tick per round (so
// the DamageMessage gate sends one message in 15 ticks per target); beside
// the floor, the same number of plain health subtractions with one
// statistics write each. A third case gives every target a 16-pair response
// table whose last pair enters a Flinch of the target's stance: each hit
// tests all 16 pairs (one draw each) and enters a fresh reaction.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "animation/locomotion/co_locomotion_character.h"
#include "animation/stance.h"
#include "core/memory.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_damageable_states.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/damageable_listener.h"
#include "game/rules/stat_list.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/state_machine.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_system.h"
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

// Sixteen pairs for every damage type: fifteen that need more damage than a
// hit does, then a Flinch.
class SixteenPairs : public CombatGameplay {
public:
    SixteenPairs() : m_previous(SetCombatGameplay(this)) {
        for (int i = 0; i < 15; ++i) {
            DamagePairView refused;
            refused.probability = 1.0f;
            refused.minDamage = 1.0e9f;
            refused.response = &flinch;
            pairs.PushBack(refused);
        }
        DamagePairView last;
        last.probability = 1.0f;
        last.response = &flinch;
        pairs.PushBack(last);
    }
    ~SixteenPairs() override { SetCombatGameplay(m_previous); }
    void CollectDamagePairs(const DamageResponseTableRef&, DamageTypes, Array<DamagePairView>& out) const override {
        out.Append(pairs.Data(), pairs.Count());
    }
    CoDamageable::Flinch flinch;
    Array<DamagePairView> pairs;

private:
    CombatGameplay* m_previous;
};

void BM_DamageableImpactWithResponseTable(benchmark::State& s) {
    Rs_Init();
    {
        auto* clip = AnimResource::Create();
        clip->SetDuration(0.5f);
        uint32_t clipRef = kRsNullRef;
        Rs_InstanceMgr::Get()->BindRuntimeInstance(clipRef, &AnimResource::StaticRsDescriptor(), clip);
        auto* stance = new (Memory::New(sizeof(Stance), kMEMTAG_Gameplay)) Stance();
        for (RsRef<AnimResource>& flinch : stance->flinchAnims)
            flinch = RsRef<AnimResource>(clipRef);
        uint32_t stanceRef = kRsNullRef;
        Rs_InstanceMgr::Get()->BindRuntimeInstance(stanceRef, &Stance::StaticRsDescriptor(), stance);

        SixteenPairs table;
        BenchWorld world;
        Domain domain(Name::Intern("BenchCombat"));
        Entity* attacker = Entity::Create(Name::Intern("BenchAttacker"), &world, &domain);
        std::vector<CoDamageable*> targets;
        for (int i = 0; i < kTargets; ++i) {
            Entity* entity = Entity::Create(Name::Intern("BenchTarget"), &world, &domain);
            entity->AddComponent(new CoTransform());
            auto* animation = new CoLocomotionCharacter();
            entity->AddComponent(animation);
            animation->SetStance(StanceRef(stanceRef).Get(), 0.0f);
            auto* damageable = new CoDamageable();
            damageable->SetMaxHealth(1.0e30f);
            damageable->damageResponses.SetName("BenchHits");
            damageable->deathResponses.SetName("BenchDeaths");
            entity->AddComponent(damageable);
            targets.push_back(damageable);
        }
        const DamageInfo hit(nullptr, attacker, 1.0f, kDAMAGE_Ranged, vec3(), vec3(0.0f, 0.0f, 1.0f), vec3(), -1.0f,
                             -1.0f, false);
        for (auto _ : s) {
            for (CoDamageable* target : targets)
                benchmark::DoNotOptimize(target->Impact(hit).damageApplied);
            world.Advance();
        }
        s.SetItemsProcessed(s.iterations() * kTargets);
    }
    Rs_Shutdown();
}
BENCHMARK(BM_DamageableImpactWithResponseTable)->Unit(benchmark::kMicrosecond);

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
