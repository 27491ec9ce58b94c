// CoPacificBossDeathRay: targeting with and without the warm-up effect, a
// missing joint aiming at the origin, the turn every tick while targeting
// or firing, activation without duplicates, EndFire and removal ending the
// effects and sound; the two script functions' argument tables.
#include <gtest/gtest.h>

#include <cmath>

#include "game/combat/test_combat_skeleton.h"
#include "game/components/co_pacific_boss_death_ray.h"
#include "game/components/test_weapon_variant_fixture.h"
#include "object/entity/co_transform.h"
#include "game/rules/test_game_script_fixture.h"
#include "object/entity/entity_world.h"

namespace Yx {
namespace {

const Name kEye = Name::Intern("Eye");

class DeathRayTest : public test::WeaponVariantFixture {
protected:
    void SetUp() override {
        WeaponVariantFixture::SetUp();
        probe = ProbeEffect();
        boss = Make("Boss", nullptr, vec3(0, 0, 0));
        skeleton = std::make_unique<test::CombatSkeletonDouble>(
            *boss, std::initializer_list<test::CombatJoint>{{"Root", -1, vec3()}, {"Eye", 0, vec3(0, 0, 10)}});
    }
    void TearDown() override {
        skeleton.reset();
        WeaponVariantFixture::TearDown();
    }
    CoPacificBossDeathRay& MakeRay() {
        CoPacificBossDeathRay& ray = MakeWeapon<CoPacificBossDeathRay>([&](CoPacificBossDeathRay& r) {
            r.fuelMax = 10.0f;
            r.targetingEffect = probe;
            r.splashEffect = probe;
            r.impactEffect = probe;
        });
        ray.GetEntity()->GetCoTransform()->SetAbsPosition(vec3(0, 0, -10));
        return ray;
    }
    static vec3 Forward(const CoPacificBossDeathRay& ray) {
        return quat::Rotate(vec3(0, 0, 1), ray.GetEntity()->GetCoTransform()->GetAbsOrientation());
    }

    RsRef<Effect> probe;
    Entity* boss = nullptr;
    std::unique_ptr<test::CombatSkeletonDouble> skeleton;
};

// Without the effect only the target and flag are kept; the weapon then
// turns to the joint every tick. A second call with the effect alive starts
// no second one. A joint the skeleton lacks aims at the origin.
TEST_F(DeathRayTest, TargetingTurnsTheWeaponWithOrWithoutTheWarmUp) {
    CoPacificBossDeathRay& ray = MakeRay();
    ray.BeginTargeting(kEye, boss, false);
    EXPECT_TRUE(ray.IsTargeting());
    EXPECT_TRUE(ray.TargetingEffectHandle().IsNull());
    EXPECT_NEAR((ray.GetTargetPoint() - vec3(0, 0, 10)).Length(), 0.0f, 1e-4f);
    ray.GetEntity()->GetCoTransform()->SetAbsPosition(vec3(20, 0, 10));
    ray.Tick(kStep);
    EXPECT_NEAR((Forward(ray) - vec3(-1, 0, 0)).Length(), 0.0f, 1e-4f);

    ray.BeginTargeting(kEye, boss, true);
    ASSERT_NE(effects.Resolve(ray.TargetingEffectHandle()), nullptr);
    test::ServiceCalls().clear();
    ray.BeginTargeting(Name::Intern("NoSuchJoint"), boss, true);
    EXPECT_EQ(Calls("EffectManager::CreateEffect"), 0u);
    EXPECT_EQ(ray.GetTargetPoint(), vec3());
    ray.Tick(kStep);
    EXPECT_NEAR((Forward(ray) - vec3(-2, 0, -1) * (1.0f / std::sqrt(5.0f))).Length(), 0.0f, 1e-4f);
}

// Activation ends the warm-up and starts splash, impact and the sound once;
// EndFire ends them; removal ends whatever still runs.
TEST_F(DeathRayTest, ActivationEndFireAndRemoval) {
    test::RecordingAudioManager audio;
    CoPacificBossDeathRay& ray = MakeRay();
    ray.impactSound.name = Name::Intern("Hum");
    ray.BeginTargeting(kEye, boss, true);
    const EffectHandle warmUp = ray.TargetingEffectHandle();
    ray.Activate();
    EXPECT_FALSE(ray.IsTargeting());
    EXPECT_EQ(effects.Resolve(warmUp), nullptr);
    ASSERT_NE(effects.Resolve(ray.SplashEffectHandle()), nullptr);
    ASSERT_NE(effects.Resolve(ray.ImpactEffectHandle()), nullptr);
    test::ServiceCalls().clear();
    ray.Activate();
    EXPECT_EQ(Calls("EffectManager::CreateEffect"), 0u) << "no duplicates";
    // Firing: the impact effects follow the target point.
    ray.BeginFire(1);
    ASSERT_TRUE(ray.IsBreathing());
    ray.Tick(kStep);
    EXPECT_NEAR((effects.Resolve(ray.SplashEffectHandle())->GetTransform().position - vec3(0, 0, 10)).Length(), 0.0f,
                1e-4f);
    ray.EndFire();
    EXPECT_TRUE(ray.SplashEffectHandle().IsNull());
    EXPECT_TRUE(ray.ImpactEffectHandle().IsNull());
    EXPECT_TRUE(ray.ImpactSoundHandle().IsNull());

    ray.BeginTargeting(kEye, boss, true);
    ray.Activate();
    ray.BeginTargeting(kEye, boss, true);
    ray.OnRemoved();
    EXPECT_TRUE(ray.TargetingEffectHandle().IsNull());
    EXPECT_TRUE(ray.SplashEffectHandle().IsNull());
    EXPECT_TRUE(ray.ImpactEffectHandle().IsNull());
}

// The accessory's ray (or its current weapon's): four and two arguments
// exactly, anything else or a missing accessory does nothing.
class AccessoryLink : public CombatInventoryLink {
public:
    AccessoryLink() : m_previous(SetCombatInventoryLink(this)) {}
    ~AccessoryLink() override { SetCombatInventoryLink(m_previous); }
    AccessoryLink(const AccessoryLink&) = delete;
    AccessoryLink& operator=(const AccessoryLink&) = delete;
    Entity* GetAccessoryEntity(const Entity&, const Name& name) const override {
        return name == Name::Intern("Boss_RayMount") ? mount : nullptr;
    }
    Entity* GetCurrentWeapon(const Entity&) const override { return weapon; }
    Entity* mount = nullptr;
    Entity* weapon = nullptr;

private:
    CombatInventoryLink* m_previous;
};

class DeathRayScripts : public test::GameScriptFixtureOn<DeathRayTest> {
protected:
    void SetUp() override {
        GameScriptFixtureOn::SetUp();
        EntityWorld::Register(&world);
        boss->SetName(Name::Intern("Boss"));
    }
    void TearDown() override {
        EntityWorld::Unregister(&world);
        GameScriptFixtureOn::TearDown();
    }
};

TEST_F(DeathRayScripts, ScriptFunctionsTakeExactArgumentsAndFindTheRay) {
    AccessoryLink link;
    CoPacificBossDeathRay& ray = MakeRay();
    link.mount = Make("Mount", nullptr);
    link.weapon = ray.GetEntity();  // the mount's current weapon
    const struct {
        const char* call;
        bool targeting;
    } cases[] = {
        {"game.BeginTargetingDeathRay('Boss', 'Boss_RayMount', 'Eye')", false},
        {"game.BeginTargetingDeathRay('Boss', 'Boss_RayMount', 'Eye', false, 1)", false},
        {"game.BeginTargetingDeathRay('Boss', 'NoMount', 'Eye', false)", false},
        {"game.BeginTargetingDeathRay(nil, 'Boss_RayMount', 'Eye', false)", false},
        {"game.BeginTargetingDeathRay('Boss', 7, 'Eye', false)", false},
        {"game.BeginTargetingDeathRay('Boss', 'Boss_RayMount', 'Eye', false)", true},
        {"game.InitDeathRayActive('Boss')", true},
        {"game.InitDeathRayActive('Boss', 'Boss_RayMount', 3)", true},
        {"game.InitDeathRayActive('Boss', 'Boss_RayMount')", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.call), "") << c.call;
        EXPECT_EQ(ray.IsTargeting(), c.targeting) << c.call;
    }
    EXPECT_EQ(ray.TargetEntity(), boss);
    EXPECT_EQ(ray.TargetJoint(), kEye);
    EXPECT_TRUE(ray.TargetingEffectHandle().IsNull()) << "false: no warm-up";
}

}  // namespace
}  // namespace Yx
