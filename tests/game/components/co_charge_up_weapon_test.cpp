// CoChargeUpWeapon: the charge and its strict threshold, the release during
// the charge, the beam's rays and effect, the end of firing with and
// without a reload animation; CoBullet's flight, stop and removal.
#include <gtest/gtest.h>

#include "game/combat/test_combat_physics_script.h"
#include "game/components/co_bullet.h"
#include "game/components/co_charge_up_weapon.h"
#include "game/components/components_gameplay.h"
#include "game/components/test_weapon_variant_fixture.h"
#include "effects/event.h"
#include "object/entity/co_transform.h"
#include "object/reflection/rtti_define.h"

namespace Yx::test {

// An effect event whose instances keep the last scale they were given.
class BeamScaleProbe : public Event {
    YX_RTTI_DECLARE(BeamScaleProbe)
public:
    class Instance : public EventInstance {
    public:
        using EventInstance::EventInstance;
        void Start() override {}
        void Stop() override {}
        void Kill() override {}
        void UnloadResources() override {}
        void SetTransform(const Transform& parent) override { SetTransformWithOffset(parent); }
        int32_t Tick(float) override { return kFXS_Playing; }
        void SetScale(const vec3& scale) override { lastScale = scale; }
        vec3 lastScale{0.0f, 0.0f, 0.0f};
    };
    EventInstance* CreateInstance(EffectInstance& effect, int32_t index, int32_t, const Transform& parent, float,
                                  int32_t world, Entity* owner) const override {
        return new Instance(parent, owner, effect, index, world);
    }
};

YX_RTTI_DEFINE(BeamScaleProbe, Event)

}  // namespace Yx::test

namespace Yx {
namespace {

class ChargeUpWeaponTest : public test::WeaponVariantFixture {
protected:
    CoChargeUpWeapon& MakeWeapon(const std::function<void(CoChargeUpWeapon&)>& setup = [](CoChargeUpWeapon&) {}) {
        CoChargeUpWeapon& weapon = WeaponVariantFixture::MakeWeapon<CoChargeUpWeapon>([&](CoChargeUpWeapon& w) {
            w.chargeDuration = 3.0f * kStep;  // three ticks' worth (not exactly: float sums)
            w.firingDuration = 2.0f * kStep;
            w.range = 10.0f;
            w.fireInterval = 0.0f;
            w.numberOfRoundsInClip = 4;
            setup(w);
        });
        weapon.SetActive(true);
        weapon.SetAimTargetPosition(weapon.GetFirePointPosition() + vec3(0, 0, 10));
        return weapon;
    }
    test::ScriptedCombatPhysics physics;
};

// The charge time must exceed ChargeDuration: equal keeps charging. A
// second press while charging does not restart the charge.
TEST_F(ChargeUpWeaponTest, FiringStartsOnlyAfterTheChargeTimeExceedsTheDuration) {
    CoChargeUpWeapon& weapon = MakeWeapon([](CoChargeUpWeapon& w) { w.chargeDuration = 0.5f; });
    weapon.BeginFire(1);
    EXPECT_TRUE(weapon.IsCharging());
    weapon.Tick(0.25f);
    weapon.BeginFire(1);
    EXPECT_EQ(weapon.ChargeTime(), 0.25f) << "not restarted";
    weapon.Tick(0.25f);
    EXPECT_EQ(weapon.ChargeTime(), 0.5f);
    EXPECT_FALSE(weapon.IsFiring()) << "equal is still charging";
    weapon.Tick(0.25f);
    EXPECT_TRUE(weapon.IsFiring());
}

TEST_F(ChargeUpWeaponTest, ReleaseDuringTheChargeEndsTheEffectAndKeepsAFullClip) {
    const RsRef<Effect> probe = ProbeEffect();
    CoChargeUpWeapon& weapon = MakeWeapon([&](CoChargeUpWeapon& w) { w.chargeEffect = probe; });
    weapon.BeginFire(1);
    const EffectHandle charge = weapon.ChargeEffectHandle();
    ASSERT_NE(effects.Resolve(charge), nullptr);
    weapon.Tick(kStep);
    weapon.EndFire();
    EXPECT_FALSE(weapon.IsCharging());
    EXPECT_EQ(weapon.ChargeTime(), 0.0f);
    EXPECT_TRUE(weapon.ChargeEffectHandle().IsNull());
    EXPECT_EQ(weapon.RoundsLeft(), 4);
}

// FireWeapon leaves twice the rounds per shot for the beam (the weapon
// refuses fewer than one round per shot, so there is always one).
TEST_F(ChargeUpWeaponTest, FiringLeavesTwiceTheRoundsPerShot) {
    CoChargeUpWeapon& weapon = MakeWeapon();
    for (int32_t perShot : {1, 3}) {
        weapon.SetNumberOfRoundsFiredPerShot(perShot);
        weapon.FireWeapon();
        EXPECT_EQ(weapon.RoundsLeft(), 2 * perShot) << perShot;
        EXPECT_TRUE(weapon.IsFiring());
    }
}

// While firing each tick casts one ray and stretches the beam from the fire
// point to the ray's end: centre, rotation onto the ray, scale (1, 1, L/2).
TEST_F(ChargeUpWeaponTest, TheBeamFollowsEachTicksRay) {
    ASSERT_NE(AddFile("beam.pak", {{"Fx/Beam", &Effect::StaticRsDescriptor(),
                                    test::MungedText("{ Timeline = [BeamScaleProbe { }]; }")}}),
              nullptr);
    const RsRef<Effect> probe = RsRef<Effect>::Resolve("Fx/Beam");
    CoChargeUpWeapon& weapon = MakeWeapon([&](CoChargeUpWeapon& w) {
        w.beamEffect = probe;
        w.firingDuration = 1.0f;
    });
    weapon.BeginFire(1);
    for (int i = 0; i < 4 && !weapon.IsFiring(); ++i)
        weapon.Tick(kStep);
    ASSERT_TRUE(weapon.IsFiring());
    test::ServiceCalls().clear();
    weapon.Tick(kStep);
    weapon.Tick(kStep);
    EXPECT_EQ(Calls("CombatPhysics::CastRay"), 2u);
    EXPECT_EQ(Calls("EffectManager::CreateEffect"), 1u) << "one beam, moved";
    EffectInstance* beam = effects.Resolve(weapon.BeamEffectHandle());
    ASSERT_NE(beam, nullptr);
    const vec3 centre = weapon.GetFirePointPosition() + vec3(0, 0, 5);
    EXPECT_NEAR((beam->GetTransform().position - centre).Length(), 0.0f, 1e-5f);
    EXPECT_EQ(beam->GetTransform().rotation, quat::FromToZ(vec3(0, 0, 1)));
    ASSERT_EQ(beam->EventCount(), 1u);
    EXPECT_EQ(static_cast<test::BeamScaleProbe::Instance*>(beam->EventAt(0))->lastScale, vec3(1, 1, 5));
}

// After the firing time: without ReloadAnim the clip refills and the charge
// ends; the beam ends either way.
TEST_F(ChargeUpWeaponTest, FiringEndsAfterItsDurationAndRefillsTheClip) {
    const RsRef<Effect> probe = ProbeEffect();
    CoChargeUpWeapon& weapon = MakeWeapon([&](CoChargeUpWeapon& w) { w.beamEffect = probe; });
    weapon.BeginFire(1);
    int ticks = 0;
    while (!weapon.IsFiring() && ticks++ < 10)
        weapon.Tick(kStep);
    ASSERT_TRUE(weapon.IsFiring());
    while (weapon.IsFiring() && ticks++ < 20)
        weapon.Tick(kStep);
    EXPECT_FALSE(weapon.IsFiring());
    EXPECT_FALSE(weapon.IsCharging());
    EXPECT_TRUE(weapon.BeamEffectHandle().IsNull());
    EXPECT_EQ(weapon.RoundsLeft(), 4);
    EXPECT_FALSE(weapon.IsReloading()) << "no reload animation";
}

class BulletTest : public test::WeaponVariantFixture {
protected:
    Entity* Launch(const vec3& from, const vec3& to, bool fresh) {
        Entity* entity = Entity::Create(Name::Intern("Bullet"), &world, &domain);
        EXPECT_TRUE(entity->AddComponent(new CoTransform()));
        BulletFlight flight;
        flight.start = from;
        flight.end = to;
        flight.speed = 300.0f;
        flight.minLength = 2.0f;
        flight.active = fresh;
        EXPECT_TRUE(components.SetBulletFlight(*entity, flight));
        return entity;
    }
    ComponentsCombatGameplay components;  // the seam the shot calls
    static float Z(Entity* entity) { return entity->GetCoTransform()->GetAbsPosition().z; }
};

// 300 units per second at 30 ticks: 10 a tick; a tick that starts under 12
// from the target places it 2 short and removes it, unless it is fresh.
TEST_F(BulletTest, FliesTenPerTickAndStopsShortOfTheTarget) {
    Entity* far = Launch(vec3(), vec3(0, 0, 25), false);
    CoBullet* bullet = CoBullet::Of(far);
    ASSERT_NE(bullet, nullptr);
    EXPECT_EQ(bullet->speed, 300.0f);
    EXPECT_EQ(bullet->stopDistance, 2.0f);
    const struct {
        float z;
        bool alive;
    } ticks[] = {{10.0f, true}, {20.0f, true}, {23.0f, false}};
    for (const auto& t : ticks) {
        bullet->Tick(kStep);
        EXPECT_NEAR(Z(far), t.z, 1e-4f);
        EXPECT_EQ(!far->IsDestroyed(), t.alive) << t.z;
    }
    Entity* near = Launch(vec3(), vec3(0, 0, 5), true);
    CoBullet::Of(near)->Tick(kStep);
    EXPECT_NEAR(Z(near), 3.0f, 1e-5f);
    EXPECT_FALSE(near->IsDestroyed()) << "fresh: only placed";
    CoBullet::Of(near)->Tick(kStep);
    EXPECT_TRUE(near->IsDestroyed());
}

}  // namespace
}  // namespace Yx
