// CoWeapon's firing: the ray's hit walk, its length and spread draws, the
// trace lines, the role rules of a local twin, pending shots (the chain,
// the cap, ricochet targets) and dry fire, over the scripted physics double.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/euler.h"
#include "core/random_generator.h"
#include "game/combat/co_weapon.h"
#include "animation/animation_priority.h"
#include "game/combat/test_combat_physics_script.h"
#include "game/combat/test_combat_session.h"
#include "game/combat/test_combat_skeleton.h"
#include "game/combat/test_damageable_fixture.h"
#include "game/rules/player_mech_seams.h"
#include "object/entity/destroy_queue.h"
#include "profile/data/achievement_ids.h"
#include "sim/sim_world.h"

namespace Yx {
namespace {

using Hit = test::ScriptedCombatPhysics::Hit;

// A ray weapon that records the operations it sends.
class FiringWeapon : public CoWeapon {
public:
    void SendWeaponOperation(WeaponOperation operation) override { operations.push_back(operation); }
    std::vector<WeaponOperation> operations;
};

class WeaponFire : public test::DamageableFixture {
protected:
    FiringWeapon& MakeWeapon(const std::function<void(FiringWeapon&)>& setup = [](FiringWeapon&) {}) {
        Entity* entity = Entity::Create(Name::Intern("Rifle"), &world, &domain);
        auto* transform = new CoTransform();
        EXPECT_TRUE(entity->AddComponent(transform));
        auto* weapon = new FiringWeapon();
        weapon->range = 50.0f;
        weapon->rangedDamage = 10.0f;
        setup(*weapon);
        EXPECT_TRUE(entity->AddComponent(weapon));
        holder = Make("Holder", [](CoDamageable&) {});
        SetTeam("Holder", 1);
        weapon->SetHolder(holder, false, kSLOT_Ranged);
        return *weapon;
    }
    // A damageable at distance along +Z; its hit scripted at that distance.
    Entity* Target(const char* name, float distance, int32_t team = 2) {
        Entity* entity = Make(name, [](CoDamageable&) {}, vec3(0, 0, distance));
        SetTeam(name, team);
        Hit hit(entity, distance);
        hit.position = vec3(0, 0, distance);
        hit.normal = vec3(0, 0, -1);
        physics.rayHits.push_back(hit);
        return entity;
    }

    test::ScriptedCombatPhysics physics;
    Entity* holder = nullptr;
};

float Health(const Entity* entity) { return test::D(entity).currentHealth; }

// The hit walk: hostile-only skipping, the hit cap, a wall that stops the
// ray, the first- and last-hit records.
TEST_F(WeaponFire, TheRayWalksItsHitsNearestFirst) {
    const struct {
        const char* label;
        uint32_t maxHits;
        bool hostileOnly;
        bool wallAt3;
        std::vector<float> health;  // Friend at 2, A at 4, B at 6, C at 8
        float lastHitAt;
    } cases[] = {
        // The friend's damageable refuses friendly fire, but it stops the ray.
        {"one hit: the friend takes it", 1, false, false, {100, 100, 100, 100}, 2},
        {"hostile only skips the friend", 1, true, false, {100, 90, 100, 100}, 4},
        {"three hits", 3, true, false, {100, 90, 90, 90}, 8},
        {"the friend, then a wall that ends the ray", 3, false, true, {100, 100, 100, 100}, 2},
    };
    for (const auto& c : cases) {
        FiringWeapon& weapon = MakeWeapon([&](FiringWeapon& w) {
            w.maxNumEnemyHits = c.maxHits;
            w.rangedAttackHitsHostileOnly = c.hostileOnly;
        });
        Entity* targets[] = {Target("Friend", 2, 1), Target("A", 4), Target("B", 6), Target("C", 8)};
        if (c.wallAt3) {
            Hit wall(Make("Wall", nullptr), 3);
            wall.position = vec3(0, 0, 3);
            physics.rayHits.push_back(wall);
        }
        RayHit first;
        RayHit last;
        weapon.FireRay(vec3(), vec3(0, 0, 20), first, last, nullptr);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(Health(targets[i]), c.health[i]) << c.label << " target " << i;
        EXPECT_EQ(first.entity.Peek(), c.hostileOnly ? targets[1] : targets[0]) << c.label;
        EXPECT_EQ(last.position.z, c.lastHitAt) << c.label;
        physics.rayHits.clear();
        world.DestroyAllEntities();
    }
}

// After a ray that hit nothing the shot aims at its end: F + L u, L the
// distance plus 1 within Range; the records start cleared.
TEST_F(WeaponFire, ARayThatHitsNothingEndsAtItsLength) {
    FiringWeapon& weapon = MakeWeapon([](FiringWeapon& w) { w.range = 10.0f; });
    RayHit first;
    RayHit last;
    first.entity.Set(holder);
    weapon.FireRay(vec3(), vec3(0, 0, 4), first, last, nullptr);
    EXPECT_EQ(first.position, vec3(0, 0, 5));
    EXPECT_TRUE(first.entity.IsEmpty());
    EXPECT_TRUE(last.entity.IsEmpty());
    weapon.FireRay(vec3(), vec3(0, 0, 40), first, last, nullptr);
    EXPECT_EQ(first.position, vec3(0, 0, 10)) << "Range caps the length";

    weapon.SetAimTargetPosition(vec3(0, 0, 4));
    weapon.FireWeapon();
    EXPECT_EQ(weapon.LastTargetPoint(), vec3(0, 0, 5));
}

// The spread draws z, then y, then x from the weapon's generator.
TEST_F(WeaponFire, SpreadDrawsZThenYThenX) {
    FiringWeapon& weapon = MakeWeapon([](FiringWeapon& w) { w.shotSprayAngle = 4.0f; });
    RandomGenerator expected = weapon.GetRNG();
    const float z = expected.FloatInRange(-4.0f, 4.0f);
    const float y = expected.FloatInRange(-4.0f, 4.0f);
    const float x = expected.FloatInRange(-4.0f, 4.0f);
    const vec3 u = vec3::FromEulerRotate(vec3(0, 0, 1), Euler(x, y, z));
    RayHit first;
    RayHit last;
    weapon.FireRay(vec3(), vec3(0, 0, 9), first, last, nullptr);
    EXPECT_EQ(first.position, u * 10.0f);
    EXPECT_EQ(weapon.GetRNG().Peek(), expected.Peek());
}

TEST_F(WeaponFire, TheRayLineCarriesNormalAndPositionInHex) {
    test::TraceLines trace;
    FiringWeapon& weapon = MakeWeapon();
    Target("A", 4);
    RayHit first;
    RayHit last;
    weapon.FireRay(vec3(), vec3(0, 0, 9), first, last, nullptr);
    EXPECT_EQ(trace.With("CoWeapon::FireRay"),
              (std::vector<std::string>{"CoWeapon::FireRay 0x00000000 0x00000000 0xBF800000 0x00000000 0x00000000 "
                                        "0x40800000 \n"}));
}

// A local twin sends its operations and shoots nothing.
TEST_F(WeaponFire, ALocalTwinSendsOperationsAndDealsNoDamage) {
    FiringWeapon& weapon = MakeWeapon([](FiringWeapon& w) {
        w.numAdditionalShots = 2;
        w.useAutomaticFiring = true;
    });
    weapon.twinRole = CoWeapon::kTwin_Local;
    Entity* target = Target("A", 4);
    weapon.SetAimTargetEntity(target);
    for (int i = 0; i < 3; ++i)
        weapon.FireWeapon();
    weapon.DryFire();
    EXPECT_EQ(weapon.operations, (std::vector<WeaponOperation>{kWO_BeginFire, kWO_BeginFire, kWO_BeginFire,
                                                               kWO_DryFire}));
    EXPECT_TRUE(weapon.dryFired);
    EXPECT_EQ(Health(target), 100.0f);
    EXPECT_EQ(weapon.PendingShotCount(), 0u);
}

TEST_F(WeaponFire, TheThirdDryFireQueuesReloadChatter) {
    test::RecordingMissionRules mission;
    FiringWeapon& weapon = MakeWeapon();
    test::ServiceCalls().clear();
    weapon.DryFire();
    weapon.DryFire();
    EXPECT_TRUE(test::ServiceCalls().empty());
    weapon.DryFire();
    EXPECT_EQ(weapon.dryFireCount, 0);
    ASSERT_EQ(test::ServiceCalls().size(), 1u);
    EXPECT_EQ(test::ServiceCalls()[0].rfind("ChatterManager::QueueEvent 5 ", 0), 0u) << test::ServiceCalls()[0];
}

// A forward chain: each hop starts at the previous first hit, ignores the
// entity there, and waits AdditionalShotDelay x its distance.
TEST_F(WeaponFire, AForwardChainHopsThroughItsTargets) {
    FiringWeapon& weapon = MakeWeapon([](FiringWeapon& w) {
        w.numAdditionalShots = 3;
        w.additionalShotDelay = 0.5f;
    });
    Entity* a = Target("A", 4);
    weapon.SetAimTargetEntity(a);
    weapon.FireWeapon();
    ASSERT_EQ(weapon.PendingShotCount(), 1u);
    EXPECT_EQ(Health(a), 90.0f);
    // The double answers the same hits to every ray, less the ignored
    // entity: the hops alternate between B and A. Each new hop is due at
    // once within the walk (its delay is below the tick), three in all.
    Entity* b = Target("B", 6);
    weapon.Tick(2.5f);  // the first hop waits 0.5 x 4 = 2 s
    EXPECT_EQ(Health(b), 80.0f);
    EXPECT_EQ(Health(a), 80.0f);
    EXPECT_EQ(weapon.PendingShotCount(), 0u);
}

// Data asking for a million additional shots with no delay finishes its
// tick: the chain is bounded.
TEST_F(WeaponFire, AHugeChainWithoutDelayIsBounded) {
    FiringWeapon& weapon = MakeWeapon([](FiringWeapon& w) {
        w.numAdditionalShots = 1000000;
        w.additionalShotDelay = 0.0f;
        w.maxNumEnemyHits = 1000000;
    });
    Entity* a = Target("A", 4);
    Target("B", 6);
    a->GetComponent<CoDamageable>()->SetInvulnerable(true);
    weapon.SetAimTargetEntity(a);
    weapon.FireWeapon();
    weapon.Tick(SimWorld::kBaseStep);
    EXPECT_EQ(weapon.PendingShotCount(), 0u);
}

// The ricochet seeks the first body in the overlap's order within the
// forgiveness angle of the reflection; without one it flies along it.
TEST_F(WeaponFire, RicochetTargetChoice) {
    const struct {
        const char* label;
        vec3 position;
        int32_t team;
        bool damageable;
        bool lastHit;
        bool struck;  // chosen as the ricochet's target
    } cases[] = {
        {"inside the angle", vec3(0, 0, -5), 2, true, false, true},
        {"outside the angle", vec3(5, 0, 0), 2, true, false, false},
        {"a friend of the holder", vec3(0, 0, -5), 1, true, false, false},
        {"no damageable", vec3(0, 0, -5), 2, false, false, false},
        {"the last-hit entity", vec3(0, 0, -5), 2, true, true, false},
    };
    for (const auto& c : cases) {
        FiringWeapon& weapon = MakeWeapon([](FiringWeapon& w) {
            w.ricochetAngleEnvironment = 20.0f;
            w.ricochetAngleEnemy = 20.0f;
        });
        Entity* candidate = c.damageable ? Make("Candidate", [](CoDamageable&) {}, c.position)
                                         : Make("Candidate", nullptr, c.position);
        SetTeam("Candidate", c.team);
        physics.bodies = {candidate};
        Hit onCandidate(candidate, 5);
        onCandidate.position = c.position;
        physics.rayHits = {onCandidate};
        PendingShot shot;
        shot.shotsLeft = 1;
        shot.chainLength = 1;
        shot.ricochet = true;
        shot.origin = vec3(0, 0, -10);
        shot.firstHit.position = vec3(0, 0, 0);
        shot.firstHit.normal = vec3(0, 0, -1);
        if (c.lastHit) {
            shot.lastHit.entity.Set(candidate);
            shot.lastHit.position = vec3(0, 0, 0);
            shot.lastHit.normal = vec3(0, 0, -1);
        }
        weapon.FirePendingShot(shot);
        // A chosen target is shot at its heart (6 m: 5 and the extra metre);
        // otherwise the ray follows the reflection (0, 0, -1) over Range.
        EXPECT_EQ(physics.lastRayTo, c.struck ? vec3(0, 0, -6) : vec3(0, 0, -50)) << c.label;
        physics.rayHits.clear();
        physics.bodies.clear();
        world.DestroyAllEntities();
    }
}

// The camera ray becomes the aim target by CameraAimMode; the pitch is
// clamped into PitchOverrideRange. Both reach the weapon through the mech
// seam the simulated controller uses.
TEST_F(WeaponFire, TheCameraRayAndPitchReachTheAimThroughTheMechSeam) {
    FiringWeapon& weapon = MakeWeapon([](FiringWeapon& w) { w.range = 20.0f; });
    PlayerMechSeams& seams = GetPlayerMechSeams();
    const struct {
        CameraAimMode mode;
        vec3 aimPoint;
    } cases[] = {
        {kCAM_Ray, vec3(0, 0, 15)},          // 10 m past the camera's point along the muzzle line
        {kCAM_AngleOffset, vec3(0, 20, 0)},  // the vector as a direction, at Range
        {kCAM_YawMatch, vec3(0, 0, 20)},     // the vector flattened
    };
    for (const auto& c : cases) {
        weapon.cameraAimMode = c.mode;
        seams.ComputeAimTarget(*weapon.GetEntity(), vec3(0, 1, 1e-3f), vec3(0, 0, 5));
        const vec3 aim = weapon.GetAimPoint(false);
        EXPECT_NEAR((aim - c.aimPoint).Length(), 0.0f, 0.05f) << int(c.mode);
    }
    seams.SetAimPitch(*weapon.GetEntity(), -80.0f);
    const Euler pitched = quat::ToEuler(weapon.GetEntity()->GetCoTransform()->GetAbsOrientation());
    EXPECT_NEAR(pitched.x, -30.0f, 1e-3f);
}

// An entity target aims at its heart; once gone, at where it was when set.
// The miss offset draws r, then the angle.
TEST_F(WeaponFire, TheAimPointFollowsTheTargetAndItsMissOffset) {
    FiringWeapon& weapon = MakeWeapon([](FiringWeapon& w) { w.targetOffsetDist = 2.0f; });
    Entity* target = Make("Target", nullptr, vec3(3, 0, 7));
    weapon.SetAimTargetEntity(target);
    EXPECT_EQ(weapon.GetAimPoint(false), vec3(3, 0, 7));
    RandomGenerator expected = weapon.GetRNG();
    const float r = expected.FloatInRange(0.0f, 2.0f);
    const float a = expected.FloatInRange(0.0f, 360.0f) * (3.14159265f / 180.0f);
    const vec3 offset = weapon.GetAimPoint(true) - vec3(3, 0, 7);
    EXPECT_NEAR(offset.x, r * std::sin(a), 1e-5f);
    EXPECT_NEAR(offset.z, r * std::cos(a), 1e-5f);
    target->Destroy();
    ProcessPendingDestroys();
    EXPECT_EQ(weapon.GetAimPoint(false), vec3(3, 0, 7));
}

// A ricochet's kill unlocks the achievement when the local player holds the
// weapon, the chain has used three shots and the victim is its enemy.
TEST_F(WeaponFire, ARicochetKillOfTheThirdBounceUnlocksTheAchievement) {
    const struct {
        const char* label;
        bool localHolder;
        int32_t chainLength;  // one shot left: chainLength - 1 used
        int32_t victimTeam;
        bool unlocked;
    } cases[] = {
        {"third bounce", true, 4, 2, true},
        {"second bounce", true, 3, 2, false},
        {"another player's weapon", false, 4, 2, false},
        {"a team-0 victim", true, 4, 0, false},
    };
    for (const auto& c : cases) {
        test::RecordingGameProfile profile;
        FiringWeapon& weapon = MakeWeapon([](FiringWeapon& w) { w.rangedDamage = 1000.0f; });
        Entity* other = Make("Other", nullptr);
        test::CombatSession session;
        session.Start(1, [&](int32_t) { return c.localHolder ? holder : other; });
        Entity* victim = Target("Victim", 5, c.victimTeam);
        physics.bodies = {victim};
        PendingShot shot;
        shot.shotsLeft = 1;
        shot.chainLength = c.chainLength;
        shot.ricochet = true;
        shot.origin = vec3(0, 0, 10);
        shot.firstHit.position = vec3(0, 0, 0);
        shot.firstHit.normal = vec3(0, 0, 1);
        test::ServiceCalls().clear();
        weapon.FirePendingShot(shot);
        EXPECT_TRUE(test::D(victim).dead) << c.label;
        EXPECT_EQ(test::CallsStartingWith(test::ServiceCalls(), {"GameProfile::UnlockAchievement"}),
                  c.unlocked ? std::vector<std::string>{"GameProfile::UnlockAchievement " +
                                                        std::to_string(int(kACHV_CRAZY_RICOCHET))}
                             : std::vector<std::string>{})
            << c.label;
        session.End();
        physics.rayHits.clear();
        physics.bodies.clear();
        world.DestroyAllEntities();
        ProcessPendingDestroys();
    }
}

// The fire animation plays on the weapon's own skeleton at the AI layer; a
// node near its end is replaced (the old one stopped); EndFire ends it.
TEST_F(WeaponFire, TheFireAnimationPlaysOnTheWeaponsSkeleton) {
    test::TraceLines trace;
    FiringWeapon& weapon = MakeWeapon([](FiringWeapon& w) { w.firingAnimation = RsRef<AnimResource>((9u << 4) | 1u); });
    test::CombatSkeletonDouble skeleton(*weapon.GetEntity(), {{"Root", -1, vec3()}});
    weapon.BeginFire(1);
    BlendNode* first = weapon.FireAnimationNode();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetDeleteListener(), &weapon);
    weapon.BeginFireAnimation();  // a clip of no length is always at its end
    EXPECT_NE(weapon.FireAnimationNode(), first);
    const BlendLayer* layer = skeleton.stack->GetLayer(kAP_AIAnim);
    ASSERT_EQ(layer->Entries().Count(), 1u);  // the old node, without a blend-out, went at once
    EXPECT_EQ(layer->Entries()[0].node, weapon.FireAnimationNode());
    weapon.EndFire();
    EXPECT_EQ(trace.With("CoWeapon::BeginFireAnimation skel").size(), 2u);
    EXPECT_EQ(trace.With("CoWeapon::EndFireAnimation").size(), 1u);
    weapon.GetEntity()->Destroy();
    ProcessPendingDestroys();
}

// The trail effect goes through the remap table; the same effect again
// changes nothing; clearing falls back to TrailEffect when shown again.
TEST_F(WeaponFire, TheMeleeTrailRemapsAndFallsBack) {
    const RsRef<Effect> slash((3u << 4) | 1u), glow((4u << 4) | 1u), plain((5u << 4) | 1u);
    FiringWeapon& weapon = MakeWeapon([&](FiringWeapon& w) {
        w.meleeTrailEffectRemapTable.Insert(slash, glow);
        w.trailEffect = plain;
    });
    test::RecordingEffectManager effects;
    weapon.SetMeleeTrail(slash, Name::Intern("Blade"));
    EXPECT_EQ(weapon.MeleeTrailEffect(), glow);
    weapon.ShowMeleeTrail();
    EXPECT_TRUE(weapon.IsMeleeTrailShown());
    Transform at;
    EXPECT_TRUE(weapon.GetMeleeTrailTransform(at));  // no joint: the weapon's own
    test::ServiceCalls().clear();
    weapon.SetMeleeTrail(slash, Name::Intern("Blade"));
    EXPECT_TRUE(test::ServiceCalls().empty());
    weapon.ClearMeleeTrailEffect();
    EXPECT_FALSE(weapon.MeleeTrailEffect().IsValid());
    weapon.SetMeleeTrailEffect(slash);
    EXPECT_EQ(weapon.MeleeHitEffect(), glow);
    test::ServiceCalls().clear();
    weapon.ShowMeleeTrail();
    EXPECT_EQ(test::CallsStartingWith(test::ServiceCalls(), {"EffectManager::CreateEffect"}).size(), 1u);
}

// A player seen through its Game-world camera: an enemy's weapon that may
// not fire at off-screen players waits until the holder is in view. The
// attacking chatter falls back to the holder controller's target.
class CameraPlayers : public test::NamedPlayerSeams {
public:
    bool IsInSlaveCameraView(const Entity& player, const vec3& centre, float radius) const override {
        return inView;
    }
    Entity* GetControllerTarget(const Entity& player) const override { return target; }
    bool inView = false;
    Entity* target = nullptr;
};

TEST_F(WeaponFire, OffScreenPlayersAndTheControllersTarget) {
    CameraPlayers players;
    FiringWeapon& weapon = MakeWeapon([](FiringWeapon& w) {
        w.canFireAtPlayersWhenOffScreen = false;
        w.fireInterval = 0.0f;
    });
    Entity* player = Target("Pilot", 10);
    weapon.SetAimTargetEntity(player);
    EXPECT_TRUE(weapon.CanFireAtTarget());  // not a player yet
    players.AddPlayer("Pilot");
    EXPECT_FALSE(weapon.CanFireAtTarget());
    players.inView = true;
    EXPECT_TRUE(weapon.CanFireAtTarget());

    test::RecordingMissionRules rules;
    weapon.chatterType = kCWT_MachineGun;
    weapon.SetAimTargetPosition(vec3(0, 0, 10));
    test::ServiceCalls().clear();
    weapon.BeginFire(1);
    weapon.EndFire();
    EXPECT_TRUE(test::CallsStartingWith(test::ServiceCalls(), {"ChatterManager::QueueEvent"}).empty());
    players.target = player;
    weapon.BeginFire(1);
    ASSERT_EQ(test::CallsStartingWith(test::ServiceCalls(), {"ChatterManager::QueueEvent"}).size(), 1u);
    EXPECT_EQ(rules.chatter.lastSecond, player);
}

// A twin's fire effect goes to its own world's list (the LocalGame world),
// never the Game world's; a simulated weapon plays none.
class TwinEffectsWorld : public EntityWorld {
public:
    TwinEffectsWorld() : EntityWorld(WORLD_LocalGame) {}
    ~TwinEffectsWorld() override { DestroyAllEntities(); }
};

TEST_F(WeaponFire, EffectsGoToTheWeaponsOwnWorld) {
    test::RecordingEffectManager effects;
    TwinEffectsWorld local;
    const struct {
        const char* label;
        EntityWorld* world;
        int32_t role;
        std::vector<std::string> created;
    } cases[] = {
        {"local twin", &local, CoWeapon::kTwin_Local,
         {"EffectManager::CreateEffect  " + std::to_string(int(WORLD_LocalGame))}},
        {"ordinary", &world, CoWeapon::kTwin_Ordinary,
         {"EffectManager::CreateEffect  " + std::to_string(int(WORLD_Game))}},
        {"simulated", &world, CoWeapon::kTwin_Simulated, {}},
    };
    for (const auto& c : cases) {
        Entity* entity = Entity::Create(Name::Intern("Muzzle"), c.world, &domain);
        ASSERT_TRUE(entity->AddComponent(new CoTransform()));
        auto* weapon = new FiringWeapon();
        weapon->twinRole = c.role;
        weapon->fireEffect = RsRef<Effect>((6u << 4) | 1u);
        ASSERT_TRUE(entity->AddComponent(weapon));
        test::ServiceCalls().clear();
        weapon->FireWeapon();
        EXPECT_EQ(test::CallsStartingWith(test::ServiceCalls(), {"EffectManager::CreateEffect"}), c.created)
            << c.label;
        entity->Destroy();
        ProcessPendingDestroys();
    }
}

// A forward shot looks from the player's Game-world camera through its
// previous hit; a holder without one looks from the shot's origin.
class SlaveCameraPlayers : public test::NamedPlayerSeams {
public:
    bool GetSlaveCameraPosition(const Entity& player, vec3& out) const override {
        if (!hasCamera)
            return false;
        out = vec3(0, 10, -10);
        return true;
    }
    bool hasCamera = false;
};

TEST_F(WeaponFire, AForwardShotLooksFromTheSlaveCamera) {
    SlaveCameraPlayers players;
    FiringWeapon& weapon = MakeWeapon();
    Entity* first = Target("First", 4);
    Target("Second", 8);
    for (const bool camera : {false, true}) {
        players.hasCamera = camera;
        PendingShot shot;
        shot.shotsLeft = 1;
        shot.chainLength = 1;
        shot.origin = vec3();
        shot.firstHit.position = vec3(0, 0, 4);
        shot.firstHit.entity.Set(first);
        weapon.FirePendingShot(shot);
        vec3 direction = camera ? vec3(0, -10, 14) : vec3(0, 0, 1);
        direction.Normalize();
        const vec3 end = vec3(0, 0, 4) + direction * 50.0f;
        EXPECT_NEAR((physics.lastRayTo - end).Length(), 0.0f, 1e-4f) << camera;
    }
}

}  // namespace
}  // namespace Yx
