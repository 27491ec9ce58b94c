// The projectile against a scripted sweep: the swept segment by layer, the
// hits in sweep order (skips, allies, once per entity, contact), range,
// the one report of hit or miss, ramming, armour, impulse, the trace lines
// byte for byte, the spawner's draws, the marker and the trail.
#include "game/components/co_projectile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/random_generator.h"
#include "game/buffs/co_team.h"
#include "game/combat/co_weapon.h"
#include "game/components/co_slow_projectile_ai.h"
#include "game/components/test_gameplay_probes.h"
#include "game/components/test_projectile_fixture.h"
#include "effects/effect.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "game/combat/test_prototype_text.h"
#include "render/scene/co_light.h"

namespace Yx {
namespace {

using test::ScriptedSweeper;

constexpr float kTick = SimWorld::kBaseStep;

class ProjectileTest : public test::ProjectileFixture {
protected:
    Entity* Target(const char* name, const vec3& at = vec3(0, 0, 5)) {
        return Make(name, [](CoDamageable&) {}, at);
    }
    static float Damage(const Entity* entity) { return 100.0f - test::D(entity).currentHealth; }
};

// The ghost layer sweeps from the previous tick's position to the current
// one; any other layer reaches a quarter of a tick's travel further.
TEST_F(ProjectileTest, TheSweptSegmentByLayer) {
    const vec3 velocity(0, 3, 30);
    for (const int32_t layer : {int32_t(kLAYER_Ghost), int32_t(kLAYER_Grenade)}) {
        sweeper.sweeps.clear();
        CoProjectile* projectile =
            Projectile("Shell", vec3(1, 2, 3), [&](CoProjectile& p) { p.SetCollisionLayer(layer); });
        Launch(*projectile, nullptr, nullptr, vec3(0, 0, 50), velocity);
        Fly(*projectile);
        const vec3 at = vec3(1, 2, 3) + velocity * kTick;
        ASSERT_EQ(sweeper.sweeps.size(), 1u) << layer;
        EXPECT_EQ(sweeper.sweeps[0].first, vec3(1, 2, 3)) << layer;
        const vec3 end = layer == kLAYER_Ghost ? at : at + velocity * (kTick * 1.25f);
        EXPECT_EQ(sweeper.sweeps[0].second, end) << layer;
        EXPECT_EQ(projectile->GetPreviousPosition(), at) << layer;
        projectile->GetEntity()->Destroy();
    }
}

// Without DestroyOnContact both entities of a sweep are hit in order (each
// with its impact sound) with one collision sound; with it only the first, and the projectile ends with a
// KilledMessage to itself naming its owner.
TEST_F(ProjectileTest, HitsInSweepOrderAndTheEndOnContact) {
    for (const bool destroy : {false, true}) {
        test::ServiceCalls().clear();
        test::MessageLog::Lines().clear();
        Entity* owner = Make("Gunner", nullptr);
        Entity* first = Target("First");
        Entity* second = Target("Second");
        CoProjectile* projectile = Projectile("Shell", vec3(), [&](CoProjectile& p) {
            p.destroyOnContact = destroy;
            p.damageAmount = 10;
            p.collisionSound.name = Name::Intern("Shell_Hit");
            SoundCue impact;
            impact.name = Name::Intern("Shell_Impact");
            p.GetImpactEffects().SetSound(impact);
        });
        Launch(*projectile, owner, nullptr, vec3(0, 0, 50));
        sweeper.script.push_back({{second, vec3(0, 0, 0.2f), vec3(0, 0, -1)}, {first, vec3(0, 0, 0.3f), vec3(0, 0, -1)}});
        Fly(*projectile);
        EXPECT_EQ(Damage(second), 10.0f) << destroy;
        EXPECT_EQ(Damage(first), destroy ? 0.0f : 10.0f) << destroy;
        EXPECT_EQ(Calls("AudioManager::PlaySound3D Shell_Hit"), 1) << destroy;
        // The impact sound plays for each entity hit.
        EXPECT_EQ(Calls("AudioManager::PlaySound3D Shell_Impact"), destroy ? 1 : 2) << destroy;
        EXPECT_EQ(projectile->GetEntity()->IsDestroyed(), destroy);
        EXPECT_EQ(test::MessageLog::Count("KilledMessage", "Shell"), destroy ? 1 : 0);
        world.DestroyAllEntities();
        world.ProcessDestroyList();
    }
}

// The same entity met on several ticks is damaged once, yet the projectile
// is moved to each contact (traced) and plays its sound on each tick; its
// own entity, its owner and (with IgnoreAllies) a friend are skipped.
TEST_F(ProjectileTest, OncePerEntityAndTheSkippedOnes) {
    test::TraceLines trace;
    Entity* owner = Make("Gunner", nullptr);
    Entity* rock = Target("Rock");
    Entity* friendly = Target("Friend");
    Entity* hostile = Target("Foe");
    SetTeam("Shell", 1);
    SetTeam("Friend", 1);
    SetTeam("Foe", 2);
    CoProjectile* projectile = Projectile("Shell", vec3(), [](CoProjectile& p) {
        p.destroyOnContact = false;
        p.ignoreAllies = true;
        p.damageAmount = 5;
        p.collisionSound.name = Name::Intern("Clank");
    });
    for (Entity* entity : {projectile->GetEntity(), friendly, hostile})
        entity->AddComponentOfType(CoTeam::StaticType());
    Launch(*projectile, owner, nullptr, vec3(0, 0, 50));
    const vec3 up(0, 1, 0);
    sweeper.script.push_back({{rock, vec3(0, 0, 0.1f), up}});
    sweeper.script.push_back({{rock, vec3(0, 0, 0.5f), up}});
    sweeper.script.push_back(
        {{projectile->GetEntity(), vec3(0, 0, 1), up}, {owner, vec3(0, 0, 1), up}, {friendly, vec3(0, 0, 1), up}});
    sweeper.script.push_back({{friendly, vec3(0, 0, 1.2f), up}, {hostile, vec3(0, 0, 1.3f), up}});
    for (int i = 0; i < 4; ++i)
        Fly(*projectile);
    EXPECT_EQ(Damage(rock), 5.0f);
    EXPECT_EQ(Damage(friendly), 0.0f);
    EXPECT_EQ(Damage(hostile), 5.0f);
    EXPECT_EQ(projectile->HitCount(), 2u);
    EXPECT_EQ(Calls("AudioManager::PlaySound3D Clank"), 3);
    const std::vector<std::string> hits = trace.With("Hitting entity");
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[1], "Hitting entity (entity, pos, normal) Rock " + test::HexVector(vec3(0, 0, 0.5f)) +
                           test::HexVector(up) + "\n");
    EXPECT_EQ(trace.With("Sending impact message").size(), 2u);
}

// Range -1 never ends the flight; 0 ends it in the first tick, before any
// sweep; the KilledMessage goes only with ExplodeOnRange. At 1 unit per
// tick, a range of 2.5 ends on the third tick.
TEST_F(ProjectileTest, RangeEndsTheFlight) {
    const struct {
        float range;
        bool explode;
        int ticks;  // 0: still flying after 20
    } cases[] = {{-1.0f, true, 0}, {0.0f, true, 1}, {0.0f, false, 1}, {2.5f, true, 3}};
    for (const auto& c : cases) {
        test::MessageLog::Lines().clear();
        sweeper.sweeps.clear();
        CoProjectile* projectile = Projectile("Shell", vec3(), [&](CoProjectile& p) {
            p.range = c.range;
            p.explodeOnRange = c.explode;
        });
        Launch(*projectile, nullptr, nullptr, vec3(0, 0, 50), vec3(0, 0, 30));
        int ticks = 0;
        while (ticks < 20 && !projectile->GetEntity()->IsDestroyed()) {
            Fly(*projectile);
            ++ticks;
        }
        EXPECT_EQ(projectile->GetEntity()->IsDestroyed() ? ticks : 0, c.ticks) << c.range;
        EXPECT_EQ(int(sweeper.sweeps.size()), c.ticks == 0 ? 20 : c.ticks - 1) << c.range;
        EXPECT_EQ(test::MessageLog::Count("KilledMessage", "Shell"), c.ticks != 0 && c.explode ? 1 : 0) << c.range;
        world.DestroyAllEntities();
        world.ProcessDestroyList();
    }
}

// A projectile made from a prototype is placed only after its components
// were added: its first sweep and its range start where it was placed, not
// at the origin (where a shell fired over the terrain met the ground from
// below on its first tick).
TEST_F(ProjectileTest, APrototypesProjectileFliesFromWhereItWasPlaced) {
    test::OneFilePrototypes prototypes(
        "Prototype { Name = Shell; Parent = BaseEntity; Components = [CoProjectile { Range = 10; }]; }");
    ASSERT_TRUE(prototypes.Install());
    const vec3 at(60, 50, -3);
    Entity* shell = Prototype::CreateEntity(at, FindPrototype(Name::Intern("Shell")), &domain,
                                            Prototype::kCreate_AddToWorld, quat(), &world);
    ASSERT_NE(shell, nullptr);
    CoProjectile& projectile = *CoProjectile::Of(shell);
    EXPECT_EQ(projectile.GetLaunchPosition(), at);
    EXPECT_EQ(projectile.GetPreviousPosition(), at);
    Launch(projectile, nullptr, nullptr, vec3(0, 50, -40), vec3(-30, 0, 0));
    Fly(projectile);
    ASSERT_EQ(sweeper.sweeps.size(), 1u);
    EXPECT_EQ(sweeper.sweeps[0].first, at);
    EXPECT_FALSE(shell->IsDestroyed());
    world.DestroyAllEntities();
    world.ProcessDestroyList();
    prototypes.Uninstall();
}

// Exactly one of hit or miss reaches a living owner, whatever ends the
// flight; a hit on the target without a damageable is a miss; a dead owner
// hears nothing.
TEST_F(ProjectileTest, TheOwnerHearsOneHitOrMiss) {
    enum Ending { kContact, kRange, kDestroyed, kUndamageableTarget, kOwnerDead };
    const struct {
        Ending ending;
        int hits;
        int misses;
    } cases[] = {{kContact, 1, 0}, {kRange, 0, 1}, {kDestroyed, 0, 1}, {kUndamageableTarget, 0, 1}, {kOwnerDead, 0, 0}};
    for (const auto& c : cases) {
        test::MessageLog::Lines().clear();
        Entity* owner = Make("Gunner", nullptr);
        Entity* target = c.ending == kUndamageableTarget ? Make("Target", nullptr) : Target("Target");
        CoProjectile* projectile = Projectile("Shell", vec3(), [&](CoProjectile& p) {
            p.range = c.ending == kRange ? 0.5f : -1.0f;
            p.destroyOnContact = true;
        });
        Launch(*projectile, owner, target, target->GetCoTransform()->GetAbsPosition());
        EXPECT_TRUE(projectile->ReportsTarget());
        if (c.ending == kContact || c.ending == kUndamageableTarget || c.ending == kOwnerDead)
            sweeper.script.push_back({{target, vec3(0, 0, 4.5f), vec3(0, 0, -1)}});
        if (c.ending == kOwnerDead)
            owner->Destroy();
        if (c.ending == kOwnerDead)
            world.ProcessDestroyList();
        for (int i = 0; i < 3; ++i)
            if (!projectile->GetEntity()->IsDestroyed())
                Fly(*projectile);
        if (c.ending == kDestroyed)
            projectile->GetEntity()->Destroy();
        world.ProcessDestroyList();
        EXPECT_EQ(test::MessageLog::Count("RangedShotHitTargetMessage", "Gunner"), c.hits) << c.ending;
        EXPECT_EQ(test::MessageLog::Count("RangedShotMissedTargetMessage", "Gunner"), c.misses) << c.ending;
        world.DestroyAllEntities();
        world.ProcessDestroyList();
    }
}

// Ramming adds R x f by the distance covered since the previous tick: a step
// when min equals max, linear between; characters take the character
// value. The armour type picks the multiplier (1.0 outside 0-3); the damage
// scale multiplies it all.
TEST_F(ProjectileTest, RammingArmourAndScale) {
    const struct {
        float min;
        float max;
        float covered;
        int32_t armor;
        float damage;
    } cases[] = {
        {1.0f, 1.0f, 0.99f, 0, 2.0f},  // below the step: none
        {1.0f, 1.0f, 1.0f, 0, 22.0f},  // from the step on: full
        {1.0f, 3.0f, 2.0f, 0, 12.0f},  // half way
        {1.0f, 3.0f, 5.0f, 0, 22.0f},  // clamped
        {1.0f, 3.0f, 2.0f, 2, 36.0f},  // building multiplier 3
        {1.0f, 3.0f, 2.0f, 9, 12.0f},  // unknown armour: 1.0
    };
    for (const auto& c : cases) {
        Entity* wall = Make("Wall", [&](CoDamageable& d) { d.armorType = ArmorTypes(c.armor); }, vec3(0, 0, 9));
        CoProjectile* projectile = Projectile("Ram", vec3(), [&](CoProjectile& p) {
            p.damageAmount = 2;
            p.obstructionRammingDamage = 20;
            p.characterRammingDamage = 1000;
            p.minRammingDamageSpeed = c.min;
            p.maxRammingDamageSpeed = c.max;
        });
        Launch(*projectile, nullptr, nullptr, vec3(0, 0, 9));
        projectile->armorMultipliers[2] = 3.0f;
        sweeper.script.push_back({{wall, vec3(0, 0, c.covered), vec3(0, 0, -1)}});
        projectile->Tick(kTick);
        EXPECT_FLOAT_EQ(Damage(wall), c.damage) << c.min << " " << c.covered << " " << c.armor;
        world.DestroyAllEntities();
        world.ProcessDestroyList();
    }
}

// The three trace lines, byte for byte: the attribute DamageAmount (not
// the summed amount), the type and the impulse along the normalised
// velocity.
TEST_F(ProjectileTest, TheTraceLinesByteForByte) {
    test::TraceLines trace;
    Entity* owner = Make("Gunner", nullptr);
    Entity* wall = Target("Wall");
    CoProjectile* projectile = Projectile("Shell", vec3(1, 0, 0), [](CoProjectile& p) {
        p.damageAmount = 10;
        p.damageType = kDAMAGE_Explosion;
        p.obstructionRammingDamage = 5;
        p.impulseMagnitude = 4;
    });
    Launch(*projectile, owner, nullptr, vec3(0, 0, 50), vec3(0, 3, 4));
    sweeper.script.push_back({{wall, vec3(1, 0.05f, 0.1f), vec3(0, 0, -1)}});
    Fly(*projectile);
    const vec3 end = vec3(1, 0, 0) + vec3(0, 3, 4) * kTick;
    const std::vector<std::string> cast = trace.With("Casting projectile");
    ASSERT_EQ(cast.size(), 1u);
    EXPECT_EQ(cast[0], "Casting projectile Shell Gunner " + test::HexVector(vec3(1, 0, 0)) + test::HexVector(end) + "\n");
    const std::vector<std::string> sent = trace.With("Sending impact message");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], "Sending impact message (damage amount, damage type, impulse) " + test::HexWord(0x41200000u) +
                           test::HexWord(uint32_t(kDAMAGE_Explosion)) +
                           test::HexVector(vec3(0, 3.0f / 5.0f * 4.0f, 4.0f / 5.0f * 4.0f)) + "\n");
}

// The random-damage debug mode draws from the world's generator: (r mod 6)
// thirds of the amount, predicted by a generator seeded alike.
TEST_F(ProjectileTest, RandomDamageDrawsFromTheWorldsGenerator) {
    CoWeapon::SetRandomDamageMode(true);
    Entity* wall = Target("Wall");
    CoProjectile* projectile = Projectile("Shell", vec3(), [](CoProjectile& p) { p.damageAmount = 30; });
    Launch(*projectile, nullptr, nullptr, vec3(0, 0, 9));
    RandomGenerator predicted = projectile->GetRNG();
    sweeper.script.push_back({{wall, vec3(0, 0, 0.1f), vec3(0, 0, -1)}});
    projectile->Tick(kTick);
    CoWeapon::SetRandomDamageMode(false);
    const float expected = float(predicted.Next() % 6u) * 30.0f * 0.33333334f;
    EXPECT_FLOAT_EQ(Damage(wall), expected > 100.0f ? 100.0f : expected);
}

// "Bounce": speed over the estimate clamped to [0, 1]; an estimate of 0
// gives 1 for a moving body and 0 for a resting one.
TEST_F(ProjectileTest, TheBounceParameter) {
    EXPECT_EQ(CoProjectile::ImpactBounce(5.0f, 10.0f), 0.5f);
    EXPECT_EQ(CoProjectile::ImpactBounce(50.0f, 10.0f), 1.0f);
    EXPECT_EQ(CoProjectile::ImpactBounce(3.0f, 0.0f), 1.0f);
    EXPECT_EQ(CoProjectile::ImpactBounce(0.0f, 0.0f), 0.0f);
    EXPECT_EQ(CoProjectile::ImpactBounce(5.0f, -1.0f), 0.0f);
}

// One spawn per tick at most once the timer passes the interval, the keep
// flag cleared and the two draws (a then b) in order.
TEST_F(ProjectileTest, TheSpawnerAndItsDraws) {
    test::OneFilePrototypes prototypes(
        "Prototype { Name = Bomblet; Parent = BaseEntity; Components = [CoProjectile { }]; }");
    ASSERT_TRUE(prototypes.Install());
    const PrototypeRef bomblet(FindPrototype(Name::Intern("Bomblet")));
    ASSERT_TRUE(bomblet);
    CoProjectile* projectile = Projectile("Grenade", vec3(), [&](CoProjectile& p) {
        p.spawnProto = bomblet;
        p.spawnInterval = 0.05f;
        p.spawnLinearImpulseStrength = 4;
        p.spawnVerticalImpulseStrength = 2;
        p.spawnAngularImpulse = vec3(0, 1, 0);
    });
    Launch(*projectile, nullptr, nullptr, vec3(0, 0, 9));
    RandomGenerator predicted = projectile->GetRNG();
    projectile->Tick(kTick);
    EXPECT_EQ(world.EntityCount(), 1u);
    projectile->Tick(kTick);  // 0.0667 s: above the interval
    EXPECT_EQ(projectile->GetSpawnTimer(), 0.0f);
    ASSERT_EQ(world.EntityCount(), 2u);
    Entity* spawned = world.EntityAt(1);
    ASSERT_NE(spawned, nullptr);
    EXPECT_FALSE(spawned->keepWhenOutOfWorld);
    const float a = predicted.FloatInRange(-1.0f, 1.0f);
    const float b = predicted.FloatInRange(-1.0f, 1.0f);
    const auto* body = CoProjectile::Of(spawned);
    EXPECT_EQ(body->GetLinearImpulseSum(), vec3(a * 4.0f, 2.0f, b * 4.0f));
    EXPECT_EQ(body->GetAngularImpulseSum(), vec3(0, 1, 0));
    world.DestroyAllEntities();
    world.ProcessDestroyList();
    prototypes.Uninstall();
}

// The marker grows with the square of the covered fraction (a quarter of
// the way at half the distance); a target at the launch point shows it at
// full size at once; removal destroys it.
TEST_F(ProjectileTest, TheMarkerGrowsAndGoes) {
    const struct {
        vec3 target;
        float covered;
        float diameter;
    } cases[] = {{vec3(0, 0, 2), 1.0f, 1.75f}, {vec3(0, 0, 0), 0.0f, 4.0f}};
    for (const auto& c : cases) {
        CoProjectile* projectile = Projectile("Mortar", vec3(), [](CoProjectile& p) {
            p.summonTexture = TextureRef((7u << 4) | 1u);
            p.summonIndicatorSize = Range<float>{1.0f, 4.0f};
            p.summonIndicatorBrightness = Range<float>{0.0f, 2.0f};
        });
        Launch(*projectile, nullptr, nullptr, c.target);
        Entity* marker = projectile->GetSummonIndicator();
        ASSERT_NE(marker, nullptr);
        EXPECT_STREQ(marker->CStr(), "SummonIndicator");
        EXPECT_EQ(marker->GetCoTransform()->GetAbsPosition(), c.target);
        projectile->SetAbsPosition(vec3(0, 0, c.covered));
        projectile->Tick(kTick);
        const auto* light = marker->GetComponent<CoProjectedLight>();
        EXPECT_EQ(light->Diameter(), c.diameter) << c.target.z;
        EXPECT_EQ(light->brightness, (c.diameter - 1.0f) / 3.0f * 2.0f) << c.target.z;
        EXPECT_EQ(light->position, vec3(0, 2, 0));
        EntityRef kept(marker);
        projectile->GetEntity()->Destroy();
        world.ProcessDestroyList();
        world.ProcessDestroyList();
        EXPECT_EQ(kept.Get(), nullptr);
        world.DestroyAllEntities();
        world.ProcessDestroyList();
    }
}

// Numbers past the float range (or not numbers) in the flight's keys keep
// their defaults; finite values of any sign are taken.
TEST_F(ProjectileTest, NonFiniteKeysKeepTheirDefaults) {
    test::OneFilePrototypes prototypes(
        "Prototype { Name = Wild; Parent = BaseEntity; Components = [CoProjectile { Range = 1e39; SpawnInterval = "
        "-1e39; MaxEstimatedImpactVelocity = 1e39; MinRammingDamageSpeed = -2; }, "
        "CoSlowProjectileAI { TotalTimeOfTravel = 1e39; PinballMaxLifespan = 1e39; Tan1XZScale = -3; }]; }");
    ASSERT_TRUE(prototypes.Install());
    Entity* wild = Prototype::CreateEntity(vec3(), FindPrototype(Name::Intern("Wild")), &domain, 0, quat(), &world);
    ASSERT_NE(wild, nullptr);
    const CoProjectile* projectile = CoProjectile::Of(wild);
    EXPECT_EQ(projectile->range, -1.0f);
    EXPECT_EQ(projectile->spawnInterval, 1.0f);
    EXPECT_EQ(projectile->maxEstimatedImpactVelocity, 1.0f);
    EXPECT_EQ(projectile->minRammingDamageSpeed, -2.0f);
    const CoSlowProjectileAI* ai = CoSlowProjectileAI::Of(wild);
    EXPECT_EQ(ai->totalTimeOfTravel, -1.0f);
    EXPECT_EQ(ai->pinballMaxLifespan, 5.0f);
    EXPECT_EQ(ai->tan1XZScale, -3.0f);
    world.DestroyAllEntities();
    world.ProcessDestroyList();
    prototypes.Uninstall();
}

// The trail starts with the projectile, follows it each tick (its change
// counter up by one) and is killed at once on removal.
TEST_F(ProjectileTest, TheTrailFollowsAndIsKilled) {
    ASSERT_NE(AddFile("probe.pak", {{test::kProbeEffect, &Effect::StaticRsDescriptor(),
                                     test::MungedText("{ Timeline = [ProbeEvent { }]; }")}}),
              nullptr);
    CoProjectile* projectile = Projectile("Shell", vec3(), [](CoProjectile& p) {
        p.trailEffect = RsRef<Effect>::Resolve(test::kProbeEffect);
    });
    Launch(*projectile, nullptr, nullptr, vec3(0, 0, 50));
    EffectInstance* trail = effects.Resolve(projectile->GetTrail());
    ASSERT_NE(trail, nullptr);
    const uint64_t changes = trail->TransformChangeCount();
    Fly(*projectile);
    EXPECT_EQ(trail->GetTransform().position, projectile->GetAbsPosition());
    EXPECT_EQ(trail->TransformChangeCount(), changes + 1);
    const EffectHandle handle = projectile->GetTrail();
    test::ServiceCalls().clear();
    projectile->GetEntity()->Destroy();
    world.ProcessDestroyList();
    EXPECT_EQ(Calls("EffectManager::DestroyEffect 1"), 1);
    EXPECT_EQ(effects.Resolve(handle), nullptr);
}

// Dismemberment's flung part: a projectile that flies through, ignores
// allies and rams characters, owned by the dismembered entity.
TEST_F(ProjectileTest, TheRammingPartOfADismemberment) {
    Entity* body = Make("Grunt", nullptr);
    Entity* gib = Entity::Create(Name::Intern("Grunt_Arm"), &world, &domain);
    CoPhysics* physics = GetCombatGameplay().AddRammingProjectile(*gib, RsRef<PhysicsRigidBody>(),
                                                                  kLAYER_Debris, 25.0f, *body);
    ASSERT_NE(physics, nullptr);
    auto* projectile = CoProjectile::Of(gib);
    ASSERT_EQ(projectile, physics);
    EXPECT_EQ(projectile->characterRammingDamage, 25.0f);
    EXPECT_TRUE(projectile->ignoreAllies);
    EXPECT_FALSE(projectile->destroyOnContact);
    EXPECT_EQ(projectile->GetOwner(), body);
    EXPECT_EQ(projectile->GetCollisionLayer(), kLAYER_Debris);
}

}  // namespace
}  // namespace Yx
