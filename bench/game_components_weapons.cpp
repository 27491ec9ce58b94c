// The weapon kinds in a busy tick: 8 breath weapons each touching 40
// targets (damage per second, a push that fades with distance and the
// impact effects, against the null effect and audio stand-ins; no buff
// template is bound, so the buff step is the empty test) and 8
// charge-up weapons firing their beams (one ray each, the beam effect along
// it), ticked for 600 ticks. Beside it the plain peer: the same 320 hits
// through the weapon's own melee hit and the same 8 rays through FireRay
// alone. The difference is the kinds' own work. Counters: the mean and 99th
// percentile of a tick, microseconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bench_smoke.h"
#include "core/thread.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_weapon.h"
#include "game/combat/combat_physics.h"
#include "game/components/co_breath_weapon.h"
#include "game/components/co_charge_up_weapon.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "platform/os/os_thread.h"
#include "sim/sim_world.h"
#include "support/fixtures/bodiless_physics.h"
#include "tick_timing.h"

namespace Yx {
namespace {

constexpr int kBreaths = 8;
constexpr int kTargetsPerBreath = 40;
constexpr int kBeams = 8;
const int kTicks = bench::SmokeOr(600, 10);
constexpr float kStep = SimWorld::kBaseStep;
constexpr float kBeamRange = 10.0f;  // metres to each beam's target

// Rays end on the target straight ahead of the fire point: the nearest
// beam target on the ray's line.
class BeamPhysics : public CombatPhysics {
public:
    BeamPhysics() : m_previous(SetCombatPhysics(this)) {}
    ~BeamPhysics() override { SetCombatPhysics(m_previous); }
    BeamPhysics(const BeamPhysics&) = delete;
    BeamPhysics& operator=(const BeamPhysics&) = delete;

    int32_t CastRay(const vec3& from, const vec3& to, RayHit* hits, int32_t max, uint32_t,
                    const Entity*) const override {
        if (max < 1)
            return 0;
        for (Entity* target : targets) {
            const vec3 at = target->GetCoTransform()->GetAbsPosition();
            if (std::fabs(at.x - from.x) > 0.5f)
                continue;
            const vec3 span = to - from;
            hits[0].fraction = span.Length() > 0.0f ? (at - from).Length() / span.Length() : 0.0f;
            hits[0].position = at;
            hits[0].direction = span;
            hits[0].normal = vec3(0, 0, -1);
            hits[0].entity.Set(target);
            return 1;
        }
        return 0;
    }

    std::vector<Entity*> targets;

private:
    CombatPhysics* m_previous;
};

class KindsWorld : public SimWorld {
public:
    KindsWorld() : SimWorld(WORLD_Game, nullptr) {}
    void Advance() { AdvanceTime(kStep); }
};

struct WeaponRange {
    // variants: the breath and charge-up kinds; else plain weapons.
    explicit WeaponRange(bool variants) {
        SetMainThreadId(OsCurrentThreadId());
        world = std::make_unique<KindsWorld>();
        for (int w = 0; w < kBreaths; ++w) {
            Entity* holder = Make("BreathHolder", vec3(20.0f * float(w), 0, 0), false);
            CoWeapon* weapon = nullptr;
            if (variants) {
                auto* breath = new CoBreathWeapon();
                breath->fuelMax = 1000.0f;  // burns 1 a second: never runs dry here
                breath->breathDps = 30.0f;
                breath->breathImpulsePerSec = 40.0f;
                breath->breathImpulseFadeRange = Range<float>{2.0f, 8.0f};
                breath->allowDamageToFriendly = true;
                breath->allowBuffsToFriendly = true;
                weapon = breath;
            } else {
                weapon = new CoWeapon();
                weapon->meleeDamage = 1.0f;
            }
            Arm(*weapon, *holder, vec3(20.0f * float(w), 1, 0), kSLOT_Melee);
            if (variants)
                weapon->BeginFire(1);
            breaths.push_back(weapon);
            for (int t = 0; t < kTargetsPerBreath; ++t) {
                const vec3 at(20.0f * float(w) + 0.25f * float(t % 8 - 4), 0, 1.0f + 0.25f * float(t));
                Entity* target = Make("BreathTarget", at, true);
                RayHit hit;
                hit.fraction = -0.1f;
                hit.position = at;
                hit.direction = vec3(0, 0, 1);
                hit.normal = vec3(0, 0, -1);
                hit.entity.Set(target);
                hits.push_back(hit);
            }
        }
        for (int w = 0; w < kBeams; ++w) {
            const float x = -20.0f - 20.0f * float(w);
            Entity* holder = Make("BeamHolder", vec3(x, 0, 0), false);
            CoWeapon* weapon = nullptr;
            if (variants) {
                auto* beam = new CoChargeUpWeapon();
                beam->chargeDuration = 0.0f;
                beam->firingDuration = 1000.0f;  // the beam lasts the run
                weapon = beam;
            } else {
                weapon = new CoWeapon();
            }
            weapon->range = 80.0f;
            weapon->rangedDamage = 1.0f;
            Arm(*weapon, *holder, vec3(x, 1, 0), kSLOT_Ranged);
            weapon->SetAimTargetPosition(vec3(x, 1, 2.0f * kBeamRange));
            if (variants)
                weapon->BeginFire(1);
            beams.push_back(weapon);
            physics.targets.push_back(Make("BeamTarget", vec3(x, 1, kBeamRange), true));
        }
        // The charge needs a tick to turn into the beam.
        if (variants)
            for (CoWeapon* weapon : beams)
                weapon->Tick(kStep);
    }
    ~WeaponRange() {
        hits.clear();
        world->DestroyAllEntities();
        world->ProcessDestroyList();
        world.reset();
    }
    Entity* Make(const char* name, const vec3& at, bool target) {
        Entity* entity = Entity::Create(Name::Intern(name), world.get(), &domain);
        // A target's body is its transform.
        CoTransform* transform = target ? new test::BodilessPhysics() : new CoTransform();
        entity->AddComponent(transform);
        transform->SetAbsPosition(at);
        if (target) {
            auto* health = new CoDamageable();
            health->SetMaxHealth(1e30f);
            entity->AddComponent(health);
            health->currentHealth = 1e30f;
        }
        return entity;
    }
    void Arm(CoWeapon& weapon, Entity& holder, const vec3& at, int32_t slot) {
        Entity* entity = Entity::Create(Name::Intern("BenchWeapon"), world.get(), &domain);
        auto* transform = new CoTransform();
        entity->AddComponent(transform);
        transform->SetAbsPosition(at);
        entity->AddComponent(&weapon);
        weapon.SetHolder(&holder, false, slot);
    }

    Domain domain{Name::Intern("BenchWeaponKinds")};
    BeamPhysics physics;
    std::unique_ptr<KindsWorld> world;
    std::vector<CoWeapon*> breaths;
    std::vector<CoWeapon*> beams;
    std::vector<RayHit> hits;  // kTargetsPerBreath per breath weapon, in order
};

// The kinds: each breath weapon's tick (fuel, the cleared hit list) and its
// 40 hits; each beam's tick (its ray and the beam effect).
void BM_WeaponKindTicks(benchmark::State& s) {
    WeaponRange range(true);
    bench::TimeTicks(s, kTicks, [&] {
        for (size_t w = 0; w < range.breaths.size(); ++w) {
            CoWeapon& weapon = *range.breaths[w];
            weapon.Tick(kStep);
            for (int t = 0; t < kTargetsPerBreath; ++t)
                weapon.ProcessWeaponHit(0.0f, range.hits[w * kTargetsPerBreath + size_t(t)], nullptr);
        }
        for (CoWeapon* weapon : range.beams)
            weapon->Tick(kStep);
        range.world->Advance();
    });
    const auto* breath = static_cast<const CoBreathWeapon*>(range.breaths[0]);
    s.counters["still_breathing"] = breath->IsBreathing() ? 1.0 : 0.0;
    s.counters["beam_firing"] = static_cast<const CoChargeUpWeapon*>(range.beams[0])->IsFiring() ? 1.0 : 0.0;
}
BENCHMARK(BM_WeaponKindTicks)->Iterations(1)->Unit(benchmark::kMillisecond);

// The peer: the same hits through the weapon's own melee hit (its hit list
// cleared each tick, as a new swing does) and the same rays through FireRay.
void BM_PlainHitsAndRays(benchmark::State& s) {
    WeaponRange range(false);
    bench::TimeTicks(s, kTicks, [&] {
        for (size_t w = 0; w < range.breaths.size(); ++w) {
            CoWeapon& weapon = *range.breaths[w];
            weapon.ClearHitEntities();
            for (int t = 0; t < kTargetsPerBreath; ++t)
                weapon.ProcessWeaponHit(0.0f, range.hits[w * kTargetsPerBreath + size_t(t)], nullptr);
        }
        for (CoWeapon* weapon : range.beams) {
            RayHit first;
            RayHit last;
            weapon->FireRay(weapon->GetFirePointPosition(), weapon->GetAimPoint(false), first, last, nullptr);
        }
        range.world->Advance();
    });
}
BENCHMARK(BM_PlainHitsAndRays)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace Yx
