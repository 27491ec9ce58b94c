// CoWeapon's projectile launch: the launch velocity by trajectory affinity
// (both solvers, their give-up and straight-above cases, straight fire, the
// range clamp, leading), the spawn with its spread and prototype draws, the
// ground spawn, the AI projectile, and what the projectile is handed (the
// slow projectile's range fraction with Range equal to MinRange included).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/euler.h"
#include "core/random_generator.h"
#include "core/solvers.h"
#include "game/combat/co_self_destruct.h"
#include "game/combat/co_weapon.h"
#include "game/combat/test_combat_physics_script.h"
#include "game/combat/test_damageable_fixture.h"
#include "game/combat/test_prototype_text.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/reflection/rtti_define.h"
#include "support/fixtures/bodiless_physics.h"

namespace Yx {

// A projectile's body (its transform too): keeps the velocity it is given.
class LaunchBody : public test::BodilessPhysics {
    YX_RTTI_DECLARE(LaunchBody)
public:
    void SetVelocity(const vec3& v) override {
        velocity = v;
        ++velocitySets;
    }
    uint32_t velocitySets = 0;
};
YX_RTTI_DEFINE(LaunchBody, CoPhysics)

namespace {

constexpr const char* kLaunchPrototypes =
    "Prototype { Name = Shell; Parent = BaseEntity; Components = [LaunchBody { }, CoSelfDestruct { }]; "
    "}\n"
    "Prototype { Name = Dart; Parent = BaseEntity; Components = [LaunchBody { }]; }\n";

class WeaponLaunch : public test::DamageableFixture {
protected:
    void SetUp() override {
        DamageableFixture::SetUp();
        ASSERT_TRUE(m_prototypes.Install());
        physics.gravity = vec3(0, -10, 0);
    }
    void TearDown() override {
        world.DestroyAllEntities();
        m_prototypes.Uninstall();
        DamageableFixture::TearDown();
    }
    // A launcher held by "Holder" (team 1) at the origin facing +Z, aiming
    // at the point target.
    CoWeapon& MakeLauncher(const vec3& target, const std::function<void(CoWeapon&)>& setup) {
        holder = Make("Holder", nullptr);
        SetTeam("Holder", 1);
        Entity* entity = Make("Launcher", nullptr);
        auto* weapon = new CoWeapon();
        weapon->rangedWeaponMode = kRWM_Projectile;
        weapon->range = 100.0f;
        weapon->muzzleVelocity = 20.0f;
        weapon->projectiles.PushBack(PrototypeRef(FindPrototype(Name::Intern("Shell"))));
        setup(*weapon);
        EXPECT_TRUE(entity->AddComponent(weapon));
        weapon->SetHolder(holder, false, kSLOT_Ranged);
        weapon->SetAimTargetPosition(target);
        return *weapon;
    }
    static vec3 VelocityOf(const Entity* projectile) {
        return static_cast<LaunchBody*>(CoWeapon::BodyOf(projectile))->velocity;
    }

    test::ScriptedCombatPhysics physics;
    Entity* holder = nullptr;

private:
    test::OneFilePrototypes m_prototypes{kLaunchPrototypes};
};

void ExpectNear(const vec3& a, const vec3& b, const char* label) {
    EXPECT_NEAR((a - b).Length(), 0.0f, 1e-3f)
        << label << ": <" << a.x << " " << a.y << " " << a.z << "> vs <" << b.x << " " << b.y << " " << b.z << ">";
}

// The velocity by TrajectoryAffinity, against the solvers called directly.
TEST_F(WeaponLaunch, TheLaunchVelocityFollowsTheAffinity) {
    auto angleSolved = [](const vec3& t, float speed) {
        float angle = 25.0f * 0.017453292f;
        EXPECT_TRUE(BallisticSolveAngle(t, vec3(), &angle, &speed, 10.0f));
        vec3 d(0, std::tan(angle), 1);
        d.Normalize();
        return d * speed;
    };
    auto speedSolved = [](const vec3& t) {
        float angle = 25.0f * 0.017453292f, speed = 20.0f;
        EXPECT_TRUE(BallisticAngle(t, vec3(), &angle, &speed, 10.0f));
        vec3 d(0, std::tan(angle), 1);
        d.Normalize();
        return d * speed;
    };
    const struct {
        const char* label;
        TrajectoryAffinity affinity;
        vec3 aim;
        float muzzleVelocity;
        vec3 velocity;
        vec3 target;
    } cases[] = {
        {"none", kTA_None, vec3(0, 0, 30), 20.0f, vec3(0, 0, 20), vec3(0, 0, 31)},
        {"beyond range", kTA_None, vec3(0, 0, 500), 20.0f, vec3(0, 0, 20), vec3(0, 0, 100)},
        {"adjust angle", kTA_AdjustAngle, vec3(0, 0, 30), 20.0f, angleSolved(vec3(0, 0, 31), 20.0f), vec3(0, 0, 31)},
        // Out of reach after four growths of the speed: the straight velocity.
        {"adjust angle out of reach", kTA_AdjustAngle, vec3(0, 0, 99), 2.0f, vec3(0, 0, 2), vec3(0, 0, 100)},
        {"adjust velocity", kTA_AdjustVelocity, vec3(0, 0, 30), 20.0f, speedSolved(vec3(0, 0, 31)), vec3(0, 0, 31)},
        {"angle straight above", kTA_AdjustAngle, vec3(0, 30, 0), 20.0f, vec3(), vec3(0, 31, 0)},
        {"velocity straight above", kTA_AdjustVelocity, vec3(0, 30, 0), 20.0f, vec3(), vec3(0, 31, 0)},
        // MuzzleAngle 25 turns the line about the side axis.
        {"straight fire", kTA_StraightFire, vec3(0, 0, 30), 20.0f,
         vec3(0, -std::sin(0.43633232f), std::cos(0.43633232f)) * 20.0f, vec3(0, 0, 31)},
    };
    for (const auto& c : cases) {
        CoWeapon& weapon = MakeLauncher(c.aim, [&c](CoWeapon& w) {
            w.trajectoryAffinity = c.affinity;
            w.muzzleVelocity = c.muzzleVelocity;
        });
        vec3 target;
        ExpectNear(weapon.ComputeLaunchVelocity(target, vec3()), c.velocity, c.label);
        ExpectNear(target, c.target, c.label);
        world.DestroyAllEntities();
    }
}

// A moving target is led by its velocity times the flight time at
// MuzzleVelocity.
TEST_F(WeaponLaunch, AMovingTargetIsLed) {
    CoWeapon& weapon = MakeLauncher(vec3(), [](CoWeapon&) {});
    Entity* target = Entity::Create(Name::Intern("Runner"), &world, &domain);
    auto* body = new LaunchBody();
    body->velocity = vec3(5, 0, 0);
    ASSERT_TRUE(target->AddComponent(body));
    body->SetAbsPosition(vec3(0, 0, 40));
    weapon.SetAimTargetEntity(target);
    EXPECT_EQ(weapon.GetTargetVelocity(), vec3(5, 0, 0));
    vec3 point;
    weapon.ComputeLaunchVelocity(point, vec3());
    ExpectNear(point, vec3(10, 0, 40) + vec3(10, 0, 40) * (1.0f / std::sqrt(1700.0f)), "led");
}

// Spread draws x, y, z, then the prototype is drawn; every hand-over.
TEST_F(WeaponLaunch, TheSpawnDrawsSpreadThenPrototype) {
    CoWeapon& weapon = MakeLauncher(vec3(0, 0, 30), [](CoWeapon& w) {
        w.shotSprayAngle = 5.0f;
        w.projectiles.PushBack(PrototypeRef(FindPrototype(Name::Intern("Dart"))));
        w.reloadDestroysProjectiles = true;
        w.minRange = 10.0f;
        w.projectileAngularImpulse = vec3(0, 3, 0);
    });
    test::RecordingCombatGameplay gameplay;
    std::vector<std::string> chosen;
    for (int shot = 0; shot < 6; ++shot) {
        RandomGenerator expected = weapon.GetRNG();
        const float x = expected.FloatInRange(-5.0f, 5.0f);
        const float y = expected.FloatInRange(-5.0f, 5.0f);
        const float z = expected.FloatInRange(-5.0f, 5.0f);
        const char* name = expected.Next() % 2 == 0 ? "Shell" : "Dart";
        vec3 spawn(9, 9, 9);
        const uint32_t joined = world.componentsJoined;
        Entity* projectile = weapon.SpawnProjectile(spawn);
        ASSERT_NE(projectile, nullptr);
        EXPECT_STREQ(projectile->GetPrototypeName().CStr(), name);
        // It ticks with the world from the next pass.
        EXPECT_EQ(world.componentsJoined - joined, projectile->ComponentCount());
        chosen.push_back(name);
        EXPECT_EQ(spawn, vec3());
        ExpectNear(VelocityOf(projectile), vec3::FromEulerRotate(vec3(0, 0, 20), Euler(x, y, z)), name);
        EXPECT_NE(CoWeapon::BodyOf(projectile)->GetPendingFlags() & CoPhysics::kPending_AngularImpulse, 0u);
        if (CoSelfDestruct* destruct = CoSelfDestruct::Of(projectile)) {
            EXPECT_EQ(destruct->GetOwner(), holder);
        }
    }
    EXPECT_NE(std::count(chosen.begin(), chosen.end(), "Shell"), 0);
    EXPECT_NE(std::count(chosen.begin(), chosen.end(), "Dart"), 0);
    EXPECT_EQ(weapon.TrackedProjectileCount(), 6u);
    const std::vector<std::string> handed =
        test::CallsStartingWith(test::ServiceCalls(), {"CoProjectile::Launch", "CoSlowProjectileAI", "CoTeam"});
    ASSERT_EQ(handed.size(), 18u);
    EXPECT_EQ(handed[0], "CoProjectile::Launch " + chosen[0] + " Holder");
    EXPECT_EQ(handed[1], "CoSlowProjectileAI::SetTarget " + chosen[0] + " 0.233333");  // (31 - 10) / (100 - 10)
    EXPECT_EQ(handed[2], "CoTeam::SetTeam " + chosen[0] + " 1 0");
}

// An AI's attack of opportunity asks the projectile to tell the holder
// whether it hit or missed the aim target; an ordinary shot does not.
TEST_F(WeaponLaunch, AnOpportunisticShotAsksForTheHitOrMissReport) {
    for (const bool opportunistic : {false, true}) {
        CoWeapon& weapon = MakeLauncher(vec3(0, 0, 30), [](CoWeapon&) {});
        Entity* target = Make("Target", nullptr, vec3(0, 0, 30));
        weapon.SetAimTargetEntity(target);
        weapon.opportunisticShot = opportunistic;
        test::RecordingCombatGameplay gameplay;
        vec3 spawn;
        ASSERT_NE(weapon.SpawnProjectile(spawn), nullptr);
        EXPECT_EQ(gameplay.lastLaunch.homingTarget, target);
        EXPECT_EQ(gameplay.lastLaunch.reportTarget, opportunistic);
        world.DestroyAllEntities();
    }
}

// The slow projectile's fraction without a span between MinRange and Range.
TEST_F(WeaponLaunch, TheRangeFractionWithRangeEqualToMinRange) {
    const struct {
        float aim;
        const char* fraction;
    } cases[] = {{10.0f, "0"}, {18.0f, "0"}, {25.0f, "1"}};  // aimed 1 m further
    for (const auto& c : cases) {
        CoWeapon& weapon = MakeLauncher(vec3(0, 0, c.aim), [](CoWeapon& w) {
            w.range = 20.0f;
            w.minRange = 20.0f;
        });
        test::RecordingCombatGameplay gameplay;
        test::ServiceCalls().clear();
        vec3 spawn;
        ASSERT_NE(weapon.SpawnProjectile(spawn), nullptr);
        EXPECT_EQ(test::CallsStartingWith(test::ServiceCalls(), {"CoSlowProjectileAI"}),
                  std::vector<std::string>{std::string("CoSlowProjectileAI::SetTarget Shell ") + c.fraction})
            << c.aim;
        world.DestroyAllEntities();
    }
}

// On the ground: at the ground's height, turned to stand on its normal,
// with no velocity; without ground nothing is made and the shot still
// counts. An AI projectile gets neither spread nor a velocity.
TEST_F(WeaponLaunch, GroundSpawnsAndAIProjectiles) {
    CoWeapon& weapon = MakeLauncher(vec3(0, 0, 30), [](CoWeapon& w) {
        w.spawnOnGround = true;
        w.shotSprayAngle = 5.0f;
    });
    weapon.GetEntity()->GetCoTransform()->SetAbsPosition(vec3(1, 3, 2));
    physics.hasGround = true;
    physics.groundHeight = 0.5f;
    physics.groundNormal = vec3(0, 0.6f, 0.8f);
    vec3 spawn;
    Entity* mine = weapon.SpawnProjectile(spawn);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(spawn, vec3(1, 0.5f, 2));
    const quat turn = mine->GetCoTransform()->GetAbsOrientation();
    ExpectNear(quat::Rotate(vec3(0, 1, 0), turn), vec3(0, 0.6f, 0.8f), "up on the normal");
    ExpectNear(VelocityOf(mine), vec3(), "no velocity");

    physics.hasGround = false;
    EXPECT_EQ(weapon.SpawnProjectile(spawn), nullptr);
    weapon.FireWeapon();
    EXPECT_EQ(weapon.LastFireTime(), world.ElapsedTime());

    weapon.spawnOnGround = false;
    weapon.rangedWeaponMode = kRWM_AIProjectile;
    weapon.projectiles[0] = PrototypeRef(FindPrototype(Name::Intern("Dart")));  // a body that draws nothing
    RandomGenerator expected = weapon.GetRNG();
    expected.Next();  // the prototype draw only
    Entity* ai = weapon.SpawnProjectile(spawn);
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(static_cast<LaunchBody*>(CoWeapon::BodyOf(ai))->velocitySets, 0u);
    EXPECT_EQ(weapon.GetRNG().Next(), expected.Next());
}

}  // namespace
}  // namespace Yx
