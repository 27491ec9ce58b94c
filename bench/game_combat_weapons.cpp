// The weapon's tick: 500 weapons idle, firing at their cadence (the shot
// itself records only its time), and reloading, against the floor: a plain
// loop over 500 structs doing the same cadence and clip arithmetic. The
// difference is the component's work around it (the pending-shot walk, the
// presentation checks, the branches of the tick, the layer test of the
// reload).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/random_generator.h"
#include "game/combat/co_weapon.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "sim/sim_world.h"

namespace Yx {
namespace {

// Measures what ticking 500 weapon components costs beside the bare arithmetic. Armoury fills a
// world with weapons put into one mode; BM_WeaponTicks ticks them by hand and then moves the
// world's clock one step, so the weapons of one pass see the same time. BM_PlainWeaponLoop runs
// over PlainWeapon structs with a local clock of the same step. Both take the mode as the
// benchmark argument, so their results pair up case by case.
constexpr int kWeapons = 500;
constexpr float kStep = SimWorld::kBaseStep;

class WeaponBenchWorld : public EntityWorld {
public:
    WeaponBenchWorld() : EntityWorld(WORLD_Game) {}
    ~WeaponBenchWorld() override { DestroyAllEntities(); }
    void Advance() { AdvanceTime(kStep); }
};

enum Mode { kIdle = 0, kFiring = 1, kReloading = 2 };

struct Armoury {
    explicit Armoury(Mode mode) {
        for (int i = 0; i < kWeapons; ++i) {
            Entity* entity = Entity::Create(Name::Intern("BenchGun"), &world, &domain);
            entity->AddComponent(new CoTransform());
            auto* weapon = new CoWeapon();
            // Seven intervals from 0.10 to 0.16 keep the weapons from coming due together: i = 9
            // gives 9 % 7 = 2, so 0.12. The plain loop uses the same formula.
            weapon->fireInterval = 0.1f + 0.01f * float(i % 7);
            weapon->fireIntervalPercentOffset = 0.1f;
            weapon->numberOfRoundsInClip = 30;
            weapon->reloadDuration = 1000.0f;  // the reloading mode stays reloading
            entity->AddComponent(weapon);
            weapons.push_back(weapon);
            if (mode == kFiring) {
                weapon->useAutomaticFiring = true;
                // Clip and rounds are both unlimited, so that a long run does not empty the
                // weapons under measure.
                weapon->numberOfRoundsInClip = CoWeapon::kUnlimitedClip;
                weapon->SetRoundsLeft(CoWeapon::kUnlimitedClip);
                weapon->BeginFire(-1);
            } else if (mode == kReloading) {
                weapon->SetRoundsLeft(0);
                weapon->AttemptReload();
            }
        }
    }
    WeaponBenchWorld world;
    Domain domain{Name::Intern("BenchWeapons")};
    std::vector<CoWeapon*> weapons;
};

void BM_WeaponTicks(benchmark::State& s) {
    Armoury armoury(Mode(s.range(0)));
    for (auto _ : s) {
        for (CoWeapon* weapon : armoury.weapons)
            weapon->Tick(kStep);
        armoury.world.Advance();
    }
    s.SetItemsProcessed(s.iterations() * kWeapons);
}
BENCHMARK(BM_WeaponTicks)->Arg(kIdle)->Arg(kFiring)->Arg(kReloading)->Unit(benchmark::kMicrosecond);

// The floor: the cadence and clip arithmetic alone.
struct PlainWeapon {
    float interval;
    float rate = 1.0f;
    float offset = 0.0f;
    // So far in the past that the first cadence test passes at now = 0, whatever the interval.
    double lastFire = -3.4028234663852886e38;
    int32_t shotsRequested = 0;
    int32_t roundsLeft = 30;
    int32_t clip = 30;
    int32_t reloadTicks = 0;
    bool reloading = false;
    bool reloadRequested = false;
};

void BM_PlainWeaponLoop(benchmark::State& s) {
    const Mode mode = Mode(s.range(0));
    std::vector<PlainWeapon> weapons(kWeapons);
    for (int i = 0; i < kWeapons; ++i) {
        weapons[size_t(i)].interval = 0.1f + 0.01f * float(i % 7);
        weapons[size_t(i)].shotsRequested = mode == kFiring ? -1 : 0;
        weapons[size_t(i)].reloading = mode == kReloading;
        weapons[size_t(i)].reloadTicks = mode == kReloading ? 30000 : 0;
    }
    RandomGenerator rng(1);
    double now = 0.0;
    for (auto _ : s) {
        for (PlainWeapon& w : weapons) {
            if (w.reloading) {
                // The count drops before the test, so a count of n ends the reload on pass n + 1:
                // from 1, the first pass leaves 0 and the second gives -1 and refills the clip.
                if (--w.reloadTicks < 0) {
                    w.reloading = false;
                    w.roundsLeft = w.clip;
                }
            } else if (w.shotsRequested != 0 && now >= double(w.interval / w.rate + w.offset) + w.lastFire) {
                w.lastFire = now;
                // The offset is redrawn at a shot and shifts the next one: with an interval of
                // 0.12 the next gap lies between 0.108 and 0.132.
                w.offset = rng.FloatInRange(-0.1f * w.interval, 0.1f * w.interval);
                // A request of -1 is left as it is and so keeps firing; only a positive count runs
                // down.
                if (w.shotsRequested > 0)
                    --w.shotsRequested;
                if (w.roundsLeft < 1)
                    w.reloadRequested = true;
            }
        }
        benchmark::DoNotOptimize(weapons.data());
        now += double(kStep);
    }
    s.SetItemsProcessed(s.iterations() * kWeapons);
}
BENCHMARK(BM_PlainWeaponLoop)->Arg(kIdle)->Arg(kFiring)->Arg(kReloading)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace Yx
