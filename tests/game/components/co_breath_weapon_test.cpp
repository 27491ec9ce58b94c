// CoBreathWeapon: the fuel rules and their latch, the per-tick hits (damage,
// friendliness, heavy targets, the push and its fade, the vertical flame's
// spin, stop and pull), the flesh tick, and the breath effect by link role.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/components/co_breath_weapon.h"
#include "game/components/test_weapon_variant_fixture.h"
#include "physics/terrain/physical_material_type.h"

namespace Yx {
namespace {

class BreathWeaponTest : public test::WeaponVariantFixture {
protected:
    CoBreathWeapon& MakeWeapon(const std::function<void(CoBreathWeapon&)>& setup = [](CoBreathWeapon&) {}) {
        return WeaponVariantFixture::MakeWeapon<CoBreathWeapon>(setup, "Breath");
    }
    static CoPhysics& Body(Entity* entity) { return *entity->GetComponent<CoPhysics>(); }
    static RayHit Touch(Entity* target) {
        RayHit hit;
        hit.fraction = 0.0f;
        hit.position = Body(target).GetAbsPosition();
        hit.normal = vec3(0, 1, 0);
        hit.entity.Set(target);
        return hit;
    }
    // One tick with target touched.
    void Breathe(CoBreathWeapon& weapon, Entity* target) {
        weapon.Tick(kStep);
        weapon.ProcessWeaponHit(0.0f, Touch(target), nullptr);
        world.Advance(1);
    }
};

TEST_F(BreathWeaponTest, StartsOnlyAboveTheFuelThresholdAndShotsAreTheTruncatedFuel) {
    CoBreathWeapon& weapon = MakeWeapon([](CoBreathWeapon& w) { w.fuelMax = 10.0f; });
    EXPECT_EQ(weapon.fuel, 10.0f) << "filled when added";
    const struct {
        float fuel;
        bool starts;
        int32_t shots;
    } cases[] = {{5.0f, false, 5}, {5.1f, true, 5}, {9.99f, true, 9}, {0.0f, false, 0}};
    for (const auto& c : cases) {
        weapon.fuel = c.fuel;
        EXPECT_EQ(weapon.GetShotsLeft(), c.shots) << c.fuel;
        weapon.BeginFire(1);
        EXPECT_EQ(weapon.IsBreathing(), c.starts) << c.fuel;
        if (c.starts) {
            EXPECT_EQ(weapon.RoundsLeft(), CoBreathWeapon::kUnlimitedShots);
            EXPECT_EQ(weapon.ShotsRequested(), CoBreathWeapon::kUnlimitedShots);
            EXPECT_TRUE(weapon.IsWeaponActive());
        }
        weapon.EndFire();
        EXPECT_FALSE(weapon.IsBreathing());
        EXPECT_FALSE(weapon.IsWeaponActive());
    }
    // A huge fuel saturates instead of overflowing the conversion.
    weapon.fuel = 1e20f;
    EXPECT_EQ(weapon.GetShotsLeft(), CoBreathWeapon::kUnlimitedShots);
}

// Running dry ends the breath and latches until the release; refilling
// runs at the rate times the attack-rate factor and stops at FuelMax.
TEST_F(BreathWeaponTest, ExhaustionLatchesUntilTheReleaseAndFuelRefills) {
    CoBreathWeapon& weapon = MakeWeapon([](CoBreathWeapon& w) {
        w.fuelMax = 1.0f;
        w.fuelMinToFire = 0.1f;
        w.fuelDepletionRate = 15.0f;  // 0.5 per tick
        w.fuelRefillRate = 3.0f;      // 0.1 per tick at factor 1
    });
    weapon.BeginFire(1);
    weapon.Tick(kStep);
    EXPECT_NEAR(weapon.fuel, 0.5f, 1e-5f);
    weapon.Tick(kStep);
    weapon.Tick(kStep);
    EXPECT_EQ(weapon.fuel, 0.0f);
    EXPECT_FALSE(weapon.IsBreathing());
    EXPECT_TRUE(weapon.IsExhausted());
    weapon.Tick(kStep);
    weapon.Tick(kStep);
    EXPECT_NEAR(weapon.fuel, 0.2f, 1e-5f) << "refills while exhausted";
    weapon.BeginFire(1);
    EXPECT_FALSE(weapon.IsBreathing()) << "the latch holds until the release";
    weapon.EndFire();
    EXPECT_FALSE(weapon.IsExhausted());
    weapon.AttackRateModifier().Add(-0.5f);  // factor 0.5
    weapon.Tick(kStep);
    EXPECT_NEAR(weapon.fuel, 0.25f, 1e-5f);
    weapon.BeginFire(1);
    EXPECT_TRUE(weapon.IsBreathing());
    weapon.EndFire();
    for (int i = 0; i < 30; ++i)
        weapon.Tick(kStep);
    EXPECT_EQ(weapon.fuel, 1.0f) << "never above FuelMax";
}

TEST_F(BreathWeaponTest, NegativeFuelMaxIsInfiniteFuel) {
    CoBreathWeapon& weapon = MakeWeapon([](CoBreathWeapon& w) { w.fuelMax = -1.0f; });
    EXPECT_EQ(weapon.GetShotsLeft(), CoBreathWeapon::kUnlimitedShots);
    weapon.BeginFire(1);
    ASSERT_TRUE(weapon.IsBreathing());
    for (int i = 0; i < 90; ++i)
        weapon.Tick(kStep);
    EXPECT_TRUE(weapon.IsBreathing());
    EXPECT_EQ(weapon.fuel, -1.0f);
    weapon.EndFire();
    EXPECT_FALSE(weapon.IsExhausted());
}

// Each tick empties the hit list, so a target touched on consecutive ticks
// takes BreathDps x step each time; a second contact in a tick does not.
TEST_F(BreathWeaponTest, ATouchedTargetTakesDamagePerSecondTimesTheStepEachTick) {
    CoBreathWeapon& weapon = MakeWeapon([](CoBreathWeapon& w) {
        w.fuelMax = 10.0f;
        w.breathDps = 30.0f;
    });
    Entity* target = MakeTarget("Target", vec3(0, 0, 3));
    weapon.BeginFire(1);
    Breathe(weapon, target);
    weapon.ProcessWeaponHit(0.0f, Touch(target), nullptr);
    EXPECT_NEAR(test::D(target).currentHealth, 99.0f, 1e-4f);
    Breathe(weapon, target);
    Breathe(weapon, target);
    EXPECT_NEAR(test::D(target).currentHealth, 97.0f, 1e-4f);
    // Never the holder or the weapon itself.
    weapon.ProcessWeaponHit(0.0f, Touch(target), nullptr);
    EXPECT_EQ(weapon.HitEntities().Count(), 1u);
}

// Friends of the holder: with neither flag nothing; with only the buff flag
// pushed and buffed, not damaged; with the damage flag damaged too.
TEST_F(BreathWeaponTest, FriendlyTargetsFollowTheTwoFlags) {
    const struct {
        bool damage, buffs;
        bool damaged, pushed;
    } cases[] = {{false, false, false, false}, {false, true, false, true}, {true, false, true, true}};
    SetTeam("Holder", 1);
    SetTeam("Friend", 1);
    for (const auto& c : cases) {
        CoBreathWeapon& weapon = MakeWeapon([&](CoBreathWeapon& w) {
            w.breathDps = 30.0f;
            w.breathImpulsePerSec = 30.0f;
            w.allowDamageToFriendly = c.damage;
            w.allowBuffsToFriendly = c.buffs;
            w.buff.SetName("Burn");
        });
        Entity* friendTarget = MakeTarget("Friend", vec3(0, 0, 3));
        test::ServiceCalls().clear();
        test::TraceLines trace;
        weapon.ProcessWeaponHit(0.0f, Touch(friendTarget), nullptr);
        EXPECT_EQ(trace.With("CoWeapon::DoDamage").size(), c.damaged ? 1u : 0u) << c.damage << c.buffs;
        EXPECT_EQ(Body(friendTarget).GetLinearImpulseSum().z > 0.0f, c.pushed) << c.damage << c.buffs;
        EXPECT_EQ(test::CallsStartingWith(test::ServiceCalls(), {"Buff::ApplyToEntity Burn"}).size(),
                  c.pushed ? 1u : 0u);
        world.DestroyAllEntities();
    }
}

// Heavy: damage of HeavyTargetDamageType, no push. Any negative max mass or
// ratio is off, as -1 is.
TEST_F(BreathWeaponTest, HeavyTargetsAndTheMassRatio) {
    CoBreathWeapon& weapon = MakeWeapon([](CoBreathWeapon& w) {
        w.breathDps = 30.0f;
        w.breathImpulsePerSec = 30.0f;
        w.breathImpulseMaxTargetMass = 50.0f;
        w.heavyTargetDamageType = kDAMAGE_Pyro;
        w.breathImpulseToMassRatio = 3.0f;
    });
    Entity* heavy = MakeTarget("Heavy", vec3(0, 0, 3), 60.0f);
    Entity* light = MakeTarget("Light", vec3(0, 0, 3), 2.0f);
    weapon.ProcessWeaponHit(0.0f, Touch(heavy), nullptr);
    weapon.ProcessWeaponHit(0.0f, Touch(light), nullptr);
    EXPECT_EQ(Body(heavy).GetLinearImpulseSum(), vec3());
    EXPECT_LT(test::D(heavy).currentHealth, 100.0f);
    EXPECT_EQ(test::D(heavy).lastDamageType, kDAMAGE_Pyro);
    // min(30, 2 x 3) = 6 per second.
    EXPECT_NEAR(Body(light).GetLinearImpulseSum().z, 6.0f * kStep, 1e-5f);
    for (float off : {-1.0f, -7.0f}) {
        weapon.ClearHitEntities();
        weapon.breathImpulseMaxTargetMass = off;
        weapon.breathImpulseToMassRatio = off;
        Entity* big = MakeTarget("Big", vec3(0, 0, 3), 1000.0f);
        weapon.ProcessWeaponHit(0.0f, Touch(big), nullptr);
        EXPECT_NEAR(Body(big).GetLinearImpulseSum().z, 30.0f * kStep, 1e-4f) << off;
        EXPECT_NE(test::D(big).lastDamageType, kDAMAGE_Pyro) << off;
    }
}

TEST_F(BreathWeaponTest, ThePushFadesAcrossTheBand) {
    CoBreathWeapon& weapon = MakeWeapon([](CoBreathWeapon& w) {
        w.breathImpulsePerSec = 30.0f;
        w.breathImpulseFadeRange = Range<float>{5.0f, 10.0f};
    });
    const struct {
        float distance;
        float fraction;
    } cases[] = {{3.0f, 1.0f}, {5.0f, 1.0f}, {7.5f, 0.5f}, {10.0f, 0.0f}, {12.0f, 0.0f}};
    for (const auto& c : cases) {
        weapon.ClearHitEntities();
        Entity* target = MakeTarget("Target", vec3(0, 0, c.distance));
        weapon.ProcessWeaponHit(0.0f, Touch(target), nullptr);
        EXPECT_NEAR(Body(target).GetLinearImpulseSum().z, 30.0f * kStep * c.fraction, 1e-5f) << c.distance;
        target->Destroy();
    }
    // A bad band (maximum not above minimum) is ignored.
    weapon.breathImpulseFadeRange = Range<float>{10.0f, 5.0f};
    weapon.ClearHitEntities();
    Entity* far = MakeTarget("Far", vec3(0, 0, 12));
    weapon.ProcessWeaponHit(0.0f, Touch(far), nullptr);
    EXPECT_NEAR(Body(far).GetLinearImpulseSum().z, 30.0f * kStep, 1e-5f);
}

// The vertical flame lifts, spins a target once per breath (three draws)
// and stops its horizontal motion once; a slow target drifting outward is
// pulled back toward the axis.
TEST_F(BreathWeaponTest, TheVerticalFlameSpinsAndStopsOncePerBreathAndPullsBack) {
    CoBreathWeapon& weapon = MakeWeapon([](CoBreathWeapon& w) {
        w.fuelMax = 10.0f;
        w.verticalFlame = true;
        w.breathImpulsePerSec = 30.0f;
        w.breathInitialAngularImpulse = vec3(1, 2, 3);
    });
    Entity* target = MakeTarget("Target", vec3(1, 2, 0), 2.0f);
    Body(target).SetVelocity(vec3(4, 1, 0));
    weapon.BeginFire(1);
    Breathe(weapon, target);
    const vec3 spin = Body(target).GetAngularImpulseSum();
    EXPECT_NE(spin, vec3());
    EXPECT_LE(std::fabs(spin.z), 3.0f);
    EXPECT_EQ(Body(target).GetVelocity().x, 0.0f) << "stopped";
    EXPECT_NEAR(Body(target).GetLinearImpulseSum().y, 30.0f * kStep, 1e-5f);
    EXPECT_EQ(weapon.SpunTargetCount(), 1u);
    // Moving outward again: no second stop, but a pull of mass x step x (-d.x, 0, -d.z).
    Body(target).SetVelocity(vec3(4, 1, 0));
    const vec3 before = Body(target).GetLinearImpulseSum();
    Breathe(weapon, target);
    EXPECT_EQ(Body(target).GetAngularImpulseSum(), spin) << "spun once";
    EXPECT_EQ(Body(target).GetVelocity().x, 4.0f);
    EXPECT_NEAR(Body(target).GetLinearImpulseSum().x - before.x, -2.0f * kStep, 1e-5f);
    // Rising fast: no lift.
    Body(target).SetVelocity(vec3(0, 6, 0));
    const vec3 rising = Body(target).GetLinearImpulseSum();
    Breathe(weapon, target);
    EXPECT_EQ(Body(target).GetLinearImpulseSum(), rising);
    weapon.EndFire();
    weapon.BeginFire(1);
    EXPECT_EQ(weapon.SpunTargetCount(), 0u) << "a new breath, a fresh list";
}

TEST_F(BreathWeaponTest, AFleshHitOnAnEnemyMarksTheTick) {
    CoBreathWeapon& weapon = MakeWeapon();
    SetTeam("Holder", 1);
    SetTeam("Enemy", 2);
    SetTeam("Friend", 1);
    world.Advance(7);
    Entity* friendTarget = MakeTarget("Friend", vec3(0, 0, 3));
    Body(friendTarget).SetPhysicalMaterial(kPMT_Flesh);
    weapon.allowBuffsToFriendly = true;
    weapon.ProcessWeaponHit(0.0f, Touch(friendTarget), nullptr);
    EXPECT_EQ(weapon.lastFleshHitTick, 0u) << "a friend";
    Entity* enemy = MakeTarget("Enemy", vec3(0, 0, 3));
    weapon.ProcessWeaponHit(0.0f, Touch(enemy), nullptr);
    EXPECT_EQ(weapon.lastFleshHitTick, 0u) << "not flesh";
    weapon.ClearHitEntities();
    Body(enemy).SetPhysicalMaterial(kPMT_Flesh);
    weapon.ProcessWeaponHit(0.0f, Touch(enemy), nullptr);
    EXPECT_EQ(weapon.lastFleshHitTick, 7u);
}

// The breath effect starts with the breath (roles 0 and 1), once, and ends
// with it; a simulated weapon (role 2) never starts one.
TEST_F(BreathWeaponTest, TheBreathEffectLivesWhileBreathingExceptOnTheSimulatedWeapon) {
    const RsRef<Effect> probe = ProbeEffect();
    for (int32_t role : {CoWeapon::kTwin_Ordinary, CoWeapon::kTwin_Local, CoWeapon::kTwin_Simulated}) {
        CoBreathWeapon& weapon = MakeWeapon([&](CoBreathWeapon& w) {
            w.fuelMax = 10.0f;
            w.breathEffect = probe;
            w.twinRole = role;
        });
        test::ServiceCalls().clear();
        weapon.BeginFire(1);
        weapon.SetWeaponActive(true, false, nullptr);
        EXPECT_EQ(Calls("EffectManager::CreateEffect"), role == CoWeapon::kTwin_Simulated ? 0u : 1u) << role;
        EXPECT_EQ(weapon.IsBreathEffectRunning(), role != CoWeapon::kTwin_Simulated) << role;
        const EffectHandle running = weapon.BreathEffectHandle();
        weapon.Tick(kStep);
        EXPECT_TRUE(weapon.IsBreathing());
        EXPECT_EQ(weapon.IsWeaponActive(), role != CoWeapon::kTwin_Local) << "the copy keeps its window shut";
        weapon.EndFire();
        EXPECT_FALSE(weapon.IsBreathEffectRunning());
        EXPECT_EQ(effects.Resolve(running), nullptr);
        world.DestroyAllEntities();
    }
}

}  // namespace
}  // namespace Yx
