// An explosion: MakeExplosion over 8, 64 and 256 victims that a query
// double answers (no buff, no effect, no shake), against the floor: the
// bare loop of CoDamageable::Impact calls on the same victims with the
// same hits. The difference is the queries, the victim lists, the hit
// positions, directions and impulses.
#include <benchmark/benchmark.h>

#include <vector>

#include "game/combat/co_damageable.h"
#include "game/combat/combat_physics.h"
#include "game/combat/data/explosion_data.h"
#include "game/combat/explosion.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "sim/sim_world.h"
#include "sim/world_type.h"

namespace Yx {
namespace {

class BenchWorld : public EntityWorld {
public:
    BenchWorld() : EntityWorld(WORLD_Game) {}
    ~BenchWorld() override { DestroyAllEntities(); }
    void Advance() { AdvanceTime(SimWorld::kBaseStep); }
};

// Every sphere meets the same victims, in order.
class FixedQueries : public CombatPhysics {
public:
    FixedQueries() : m_previous(SetCombatPhysics(this)) {}
    ~FixedQueries() override { SetCombatPhysics(m_previous); }
    int32_t GetEntitiesInRadius(const vec3&, float, uint32_t, Array<TrackedEntry>& out) const override {
        for (Entity* entity : victims) {
            TrackedEntry entry;
            entry.entity.Set(entity);
            out.PushBack(entry);
        }
        return int32_t(out.Count());
    }
    std::vector<Entity*> victims;

private:
    CombatPhysics* m_previous;
};

// Victims on a ring about the epicentre that no hit can kill.
struct Field {
    explicit Field(int count) {
        source = Entity::Create(Name::Intern("BenchBomb"), &world, &domain);
        for (int i = 0; i < count; ++i) {
            Entity* entity = Entity::Create(Name::Intern("BenchVictim"), &world, &domain);
            auto* transform = new CoTransform();
            entity->AddComponent(transform);
            transform->SetAbsPosition(vec3(float(i % 16) - 8.0f, 0.5f, float(i / 16) + 1.0f));
            auto* damageable = new CoDamageable();
            damageable->SetMaxHealth(1.0e30f);
            entity->AddComponent(damageable);
            queries.victims.push_back(entity);
        }
        explosion.radius = 30.0f;
        explosion.innerRadius = 4.0f;
        explosion.damageAmount = 1.0f;
        explosion.additionalInnerDamageAmount = 1.0f;
        explosion.impulseMag = 2.0f;
    }
    BenchWorld world;
    Domain domain{Name::Intern("BenchExplosion")};
    FixedQueries queries;
    Entity* source = nullptr;
    ExplosionData explosion;
};

void BM_MakeExplosion(benchmark::State& s) {
    Field field(int(s.range(0)));
    for (auto _ : s) {
        benchmark::DoNotOptimize(
            MakeExplosion(*field.source, field.source, vec3(), field.explosion, nullptr, 1.0f, nullptr));
        field.world.Advance();
    }
    s.SetItemsProcessed(s.iterations() * s.range(0));
}
BENCHMARK(BM_MakeExplosion)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

// The floor: the same hits handed to the same damageables directly.
void BM_BareImpacts(benchmark::State& s) {
    Field field(int(s.range(0)));
    std::vector<DamageInfo> hits;
    for (Entity* victim : field.queries.victims) {
        const vec3 at = victim->GetCoTransform()->GetAbsPosition();
        const vec3 direction = at.SafeNormalize();
        hits.emplace_back(field.source, field.source, 1.0f, kDAMAGE_Explosion, at, direction, direction * 2.0f, -1.0f,
                          -1.0f, false);
    }
    for (auto _ : s) {
        for (size_t i = 0; i < hits.size(); ++i)
            benchmark::DoNotOptimize(CoDamageable::Of(field.queries.victims[i])->Impact(hits[i]).damageApplied);
        field.world.Advance();
    }
    s.SetItemsProcessed(s.iterations() * s.range(0));
}
BENCHMARK(BM_BareImpacts)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Yx
