// CoWeapon's hits: the damage step and its random-damage mode, the ranged
// hit, the impact sound choice, the melee sweep's sub-steps, the once-per-
// window rule, the penetration correction, the direct melee target and the
// hit trace lines, over the scripted physics double.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "animation/locomotion/co_locomotion_character.h"
#include "core/random_generator.h"
#include "effects/data/effect_table.h"
#include "effects/effect.h"
#include "game/combat/co_weapon.h"
#include "game/combat/combat_player_mech_seams.h"
#include "game/combat/data/explosion_data.h"
#include "game/combat/test_combat_physics_script.h"
#include "game/combat/test_combat_service_doubles.h"
#include "game/combat/test_damageable_fixture.h"
#include "game/combat/test_hit_sphere.h"
#include "game/rules/player_mech_seams.h"
#include "game/rules/rules_combat_seams.h"
#include "physics/character/co_physics_character.h"
#include "physics/components/co_physics_rigid_body.h"
#include "physics/terrain/physical_material_type.h"
#include "resources/rs_instance_mgr.h"
#include "sim/sim_world.h"

namespace Yx {
namespace {

// A melee weapon with a hit sphere of its own (no rigid-body resource).
class SweepingWeapon : public CoWeapon {
public:
    const PkShape* GetHitShape() const override { return shape ? test::HitSphereKit::Current() : nullptr; }
    bool shape = true;
};

class WeaponHits : public test::DamageableFixture {
protected:
    test::HitSphereKit kit;
    void TearDown() override {
        SetRandomDamageModeOn(false);
        test::DamageableFixture::TearDown();
    }
    SweepingWeapon& MakeWeapon(const std::function<void(SweepingWeapon&)>& setup = [](SweepingWeapon&) {}) {
        Entity* entity = Entity::Create(Name::Intern("Blade"), &world, &domain);
        auto* transform = new CoTransform();
        EXPECT_TRUE(entity->AddComponent(transform));
        auto* weapon = new SweepingWeapon();
        setup(*weapon);
        EXPECT_TRUE(entity->AddComponent(weapon));
        holder = Make("Holder", nullptr);
        weapon->SetHolder(holder, false, kSLOT_Melee);
        return *weapon;
    }
    // A damageable entity whose transform is a rigid body (a physics
    // component) at position.
    Entity* MakeBody(const char* name, const vec3& position, ArmorTypes armor = kARMOR_Standard) {
        Entity* entity = Entity::Create(Name::Intern(name), &world, &domain);
        auto* body = new CoPhysicsRigidBody();
        EXPECT_TRUE(entity->AddComponent(body));
        body->SetAbsPosition(position);
        auto* damageable = new CoDamageable();
        damageable->armorType = armor;
        EXPECT_TRUE(entity->AddComponent(damageable));
        return entity;
    }
    static void Place(CoWeapon& weapon, const vec3& position, const quat& rotation = quat()) {
        weapon.GetEntity()->GetCoTransform()->SetAbsPosition(position);
        weapon.GetEntity()->GetCoTransform()->SetAbsOrientation(rotation);
    }
    void Tick(CoWeapon& weapon) {
        weapon.Tick(SimWorld::kBaseStep);
        world.Advance(1);
    }

    Entity* holder = nullptr;
};

TEST_F(WeaponHits, SweepSubStepsAreBoundedAndSkipSmallMoves) {
    SweepingWeapon& weapon = MakeWeapon();
    const quat level;
    const quat quarter = quat::FromAxisAngle(vec3(0, 1, 0), 1.5707964f);
    const quat half = quat::FromAxisAngle(vec3(0, 1, 0), 3.1415927f);
    const struct {
        const char* label;
        float subdivide;
        quat end;
        vec3 move;
        int32_t steps;
    } cases[] = {
        {"no subdivision", 0.0f, half, vec3(0, 0, 2), 0},
        {"a move of 0.4 m", 10.0f, half, vec3(0, 0, 0.4f), 0},
        {"90 degrees at 10", 10.0f, quarter, vec3(0, 0, 1), 9},
        {"180 degrees at 0.0001: the cap", 0.0001f, half, vec3(0, 0, 1), CoWeapon::kMaxSweepSteps},
        {"just above the floor", 0.0000101f, half, vec3(0, 0, 1), CoWeapon::kMaxSweepSteps},
    };
    for (const auto& c : cases) {
        weapon.subdivide = c.subdivide;
        EXPECT_EQ(weapon.CountSweepSubdivisions(level, c.end, vec3(), c.move), c.steps) << c.label;
    }
}

// Every sub-step's contacts join the sweep hits with the length from the
// previous sub-step; the entity they name is struck once in the window.
TEST_F(WeaponHits, AnEntityIsStruckOncePerWindowHoweverManyContactsTouchIt) {
    test::ScriptedCombatPhysics physics;
    test::TraceLines trace;
    SweepingWeapon& weapon = MakeWeapon([](SweepingWeapon& w) {
        w.subdivide = 30.0f;
        w.meleeDamage = 10.0f;
    });
    Entity* victim = MakeBody("Victim", vec3(0, 0, 3));
    physics.contacts = {test::ScriptedCombatPhysics::Hit(victim, 0.0f), test::ScriptedCombatPhysics::Hit(victim, 0.0f)};
    Tick(weapon);  // inactive: the hit box is kept as the previous one
    Place(weapon, vec3(0, 0, 2), quat::FromAxisAngle(vec3(0, 1, 0), 1.5707964f));
    weapon.SetWeaponActive(true, false, nullptr);
    weapon.SweepMeleeHits();
    // 90 degrees at 30: 3 sub-steps, 4 poses, 2 contacts each.
    ASSERT_EQ(weapon.SweepHits().Count(), 8u);
    EXPECT_FLOAT_EQ(weapon.SweepLengths()[0], 0.5f);
    weapon.ProcessWeaponHits();
    Tick(weapon);
    EXPECT_EQ(test::D(victim).currentHealth, 90.0f);
    EXPECT_EQ(trace.With("CoWeapon::DoDamage").size(), 1u);
    weapon.SetWeaponActive(false, false, nullptr);
    weapon.SetWeaponActive(true, false, nullptr);
    Tick(weapon);
    EXPECT_EQ(test::D(victim).currentHealth, 80.0f) << "a new window strikes again";
}

TEST_F(WeaponHits, WithoutSubdivisionOnlyTheEndPoseIsQueried) {
    test::ScriptedCombatPhysics physics;
    SweepingWeapon& weapon = MakeWeapon();
    Tick(weapon);
    Place(weapon, vec3(0, 0, 5), quat::FromAxisAngle(vec3(0, 1, 0), 3.1415927f));
    weapon.SetWeaponActive(true, false, nullptr);
    test::ServiceCalls().clear();
    physics.contacts = {test::ScriptedCombatPhysics::Hit(nullptr, 0.0f)};
    weapon.SweepMeleeHits();
    EXPECT_EQ(test::ServiceCalls(), (std::vector<std::string>{"CombatPhysics::GetShapeContacts 27"}));
    ASSERT_EQ(weapon.SweepLengths().Count(), 1u);
    EXPECT_FLOAT_EQ(weapon.SweepLengths()[0], 5.0f);
    weapon.meleeHitsWorld = true;
    test::ServiceCalls().clear();
    weapon.SweepMeleeHits();
    EXPECT_EQ(test::ServiceCalls(), (std::vector<std::string>{"CombatPhysics::GetShapeContacts 29"}));
}

// A penetrating contact (negative distance) is moved back along its third
// vector by the distance times the travelled length.
TEST_F(WeaponHits, APenetratingContactIsMovedBackAlongItsDirection) {
    SweepingWeapon& weapon = MakeWeapon();
    Entity* victim = MakeBody("Victim", vec3(0, 0, 3));
    RayHit hit;
    hit.fraction = -0.5f;
    hit.position = vec3(1, 2, 3);
    hit.direction = vec3(1, 0, 0);
    hit.normal = vec3(0, 0, -1);
    hit.entity.Set(victim);
    ImpactResult result;
    weapon.ProcessWeaponHit(2.0f, hit, &result);
    EXPECT_EQ(result.position, vec3(2, 2, 3));
    EXPECT_EQ(result.direction, vec3(0, 0, -1));
    ImpactResult again;
    weapon.ProcessWeaponHit(2.0f, hit, &again);
    EXPECT_EQ(again.amount, 0.0f) << "struck once";
}

// The amount is DamageModifiers[armour] x the damage multiplier x the given
// amount, for each of the four armours; the weapon's own entity and its
// holder are never damaged.
TEST_F(WeaponHits, RangedDamageFollowsArmourAndMultiplierAndSparesTheWeaponsOwn) {
    test::RecordingAudioManager audio;
    SweepingWeapon& weapon = MakeWeapon([](SweepingWeapon& w) {
        w.rangedDamage = 10.0f;
        w.damageModifiers[kARMOR_Standard] = 0.75f;
        w.damageModifiers[kARMOR_Flying] = 1.5f;
        w.damageModifiers[kARMOR_Building] = 0.5f;
        w.damageModifiers[kARMOR_Player] = 0.25f;
        w.rangedImpactSound.name = Name::Intern("Ping");
    });
    weapon.DamageModifier().Add(1.0f);  // factor 2
    const Matrix44 frame = ShotFrameFor(vec3(0, 0, 1));
    const struct {
        ArmorTypes armor;
        float health;
    } cases[] = {{kARMOR_Standard, 85.0f}, {kARMOR_Flying, 70.0f}, {kARMOR_Building, 90.0f}, {kARMOR_Player, 95.0f}};
    for (const auto& c : cases) {
        const float z = 3.0f + float(c.armor);
        Entity* body = MakeBody(("Body" + std::to_string(int(c.armor))).c_str(), vec3(0, 0, z), c.armor);
        bool killed = true;
        EXPECT_TRUE(weapon.RangedWeaponHit(frame, vec3(0, 0, z), vec3(0, 0, -1), body, 0, killed)) << c.armor;
        EXPECT_FALSE(killed);
        EXPECT_EQ(test::D(body).currentHealth, c.health) << c.armor;
    }
    bool killed = true;
    test::ServiceCalls().clear();
    Entity* own[] = {weapon.GetEntity(), holder};
    for (Entity* entity : own)
        EXPECT_FALSE(weapon.RangedWeaponHit(frame, vec3(), vec3(0, 1, 0), entity, 0, killed));
    // No damage, but the hit still sounds.
    EXPECT_EQ(test::ServiceCalls(),
              (std::vector<std::string>{"AudioManager::PlaySound3D Ping", "AudioManager::PlaySound3D Ping"}));
}

// The ranged hit's explosion deals its amount times the damage multiplier
// (and the armour's modifier) to all but the struck entity, and the hit's
// buff goes on with the damage multiplier as its scale.
TEST_F(WeaponHits, TheRangedExplosionAndBuffTakeTheDamageMultiplier) {
    test::ScriptedCombatPhysics physics;
    test::RecordingCombatGameplay gameplay;
    SweepingWeapon& weapon = MakeWeapon([](SweepingWeapon& w) {
        w.rangedDamage = 10.0f;
        w.damageModifiers[kARMOR_Standard] = 0.75f;
        w.buff.SetName("Burn");
    });
    auto* blast = new ExplosionData();
    blast->radius = 4.0f;
    blast->damageAmount = 8.0f;
    weapon.SetRangedAttackExplosion(blast);
    weapon.DamageModifier().Add(1.0f);  // factor 2
    Entity* struck = MakeBody("Struck", vec3(0, 0, 3));
    Entity* bystander = MakeBody("Bystander", vec3(1, 0, 3));
    physics.bodies = {struck, bystander};
    test::ServiceCalls().clear();
    bool killed = true;
    weapon.RangedWeaponHit(ShotFrameFor(vec3(0, 0, 1)), vec3(0, 0, 3), vec3(0, 0, -1), struck, 0, killed);
    EXPECT_EQ(test::D(bystander).currentHealth, 88.0f);  // 8 x 2 x 0.75
    EXPECT_EQ(test::D(struck).currentHealth, 85.0f);     // the shot's 10 x 2 x 0.75 alone
    EXPECT_EQ(test::CallsStartingWith(test::ServiceCalls(), {"Buff::"}),
              std::vector<std::string>{"Buff::ApplyToEntity Burn Struck 0 2"});
}

// The impact sound and effect are chosen when there is no result, the
// impact flag is clear, or the last flag is set with damage applied.
TEST_F(WeaponHits, TheImpactChoiceFollowsTheResultFlags) {
    test::RecordingAudioManager audio;
    SweepingWeapon& weapon = MakeWeapon([](SweepingWeapon& w) {
        w.rangedImpactSound.name = Name::Intern("Ranged");
        w.meleeImpactSound.name = Name::Intern("Melee");
    });
    const struct {
        const char* label;
        bool result;
        bool impact;
        bool last;
        float damage;
        bool ranged;
        bool plays;
    } cases[] = {
        {"no result", false, true, true, 0.0f, true, true},
        {"impact flag clear", true, false, false, 0.0f, true, true},
        {"last with damage", true, true, true, 5.0f, false, true},
        {"last without damage", true, true, true, 0.0f, true, false},
        {"not last", true, true, false, 5.0f, true, false},
    };
    for (const auto& c : cases) {
        ImpactResult result;
        result.impactFlag = c.impact;
        result.lastFlag = c.last;
        result.damageApplied = c.damage;
        test::ServiceCalls().clear();
        weapon.PlayImpactEffects(c.result ? &result : nullptr, nullptr, 0, vec3(), vec3(0, 1, 0), c.ranged);
        const std::vector<std::string> expected =
            c.plays ? std::vector<std::string>{c.ranged ? "AudioManager::PlaySound3D Ranged"
                                                        : "AudioManager::PlaySound3D Melee"}
                    : std::vector<std::string>{};
        EXPECT_EQ(test::ServiceCalls(), expected) << c.label;
    }
}

// The impact effect is the table's entry for the surface material, else its
// first entry; an empty table plays none.
TEST_F(WeaponHits, TheImpactEffectIsTheTablesEntryForTheSurfaceMaterial) {
    test::RecordingEffectManager effects;
    effects.nullHandles = true;
    std::vector<test::MemRsFile::Entry> files;
    for (const char* name : {"Fx/Dust", "Fx/Blood"})
        files.emplace_back(name, &Effect::StaticRsDescriptor(), test::MungedText("Effect { }"));
    ASSERT_NE(AddFile("impacts.pack", files), nullptr);
    Rs_Descriptor& type = EffectTable::StaticRsDescriptor();
    auto* table = static_cast<EffectTable*>(type.manager->CreateObject(type));
    table->materialMap[kPMT_None].SetName("Fx/Dust");
    table->materialMap[kPMT_Flesh].SetName("Fx/Blood");
    const RsRef<EffectTable> filled(RsRefFromRow(uint32_t(Rs_InstanceMgr::Get()->AddInstance(&type, table))));
    const RsRef<EffectTable> empty(
        RsRefFromRow(uint32_t(Rs_InstanceMgr::Get()->AddInstance(&type, type.manager->CreateObject(type)))));
    SweepingWeapon& weapon = MakeWeapon([&](SweepingWeapon& w) { w.rangedImpactEffectTable = filled; });
    const std::string in = " " + std::to_string(world.Index());
    const struct {
        const char* label;
        int32_t material;
        const RsRef<EffectTable>* table;
        std::vector<std::string> spawned;
    } cases[] = {
        {"flesh has its own", kPMT_Flesh, &filled, {"EffectManager::CreateEffect Fx/Blood" + in}},
        {"sweat falls back to the first", kPMT_Sweat, &filled, {"EffectManager::CreateEffect Fx/Dust" + in}},
        {"outside the table", 99, &filled, {"EffectManager::CreateEffect Fx/Dust" + in}},
        {"an empty table", kPMT_Flesh, &empty, {}},
    };
    for (const auto& c : cases) {
        weapon.rangedImpactEffectTable = *c.table;
        test::ServiceCalls().clear();
        weapon.PlayImpactEffects(nullptr, nullptr, c.material, vec3(1, 2, 3), vec3(0, 1, 0), true);
        EXPECT_EQ(test::CallsStartingWith(test::ServiceCalls(), {"EffectManager::CreateEffect"}), c.spawned) << c.label;
    }
}

// A melee hit on a fixed body or on a character whose blocking flag is up
// blocks the window; a new window starts unblocked.
TEST_F(WeaponHits, AFixedBodyOrABlockingCharacterBlocksTheWindow) {
    const auto character = [&](const char* name, bool blocking) {
        Entity* entity = Entity::Create(Name::Intern(name), &world, &domain);
        EXPECT_TRUE(entity->AddComponent(new CoPhysicsCharacter()));
        auto* locomotion = new CoLocomotionCharacter();
        EXPECT_TRUE(entity->AddComponent(locomotion));
        locomotion->SetBlocking(blocking);
        EXPECT_TRUE(entity->AddComponent(new CoDamageable()));
        return entity;
    };
    const auto body = [&](const char* name, bool fixed) {
        Entity* entity = MakeBody(name, vec3(0, 0, 3));
        entity->GetComponent<CoPhysicsRigidBody>()->SetFixed(fixed);
        return entity;
    };
    const struct {
        const char* label;
        Entity* struck;
        bool blocked;
    } cases[] = {
        {"fixed body", body("Wall", true), true},
        {"moving body", body("Crate", false), false},
        {"blocking character", character("Guard", true), true},
        {"open character", character("Runner", false), false},
    };
    for (const auto& c : cases) {
        SweepingWeapon& weapon = MakeWeapon();
        weapon.SetWeaponActive(true, false, nullptr);
        RayHit hit;
        hit.position = vec3(0, 0, 3);
        hit.normal = vec3(0, 0, -1);
        hit.entity.Set(c.struck);
        weapon.ProcessWeaponHit(0.0f, hit, nullptr);
        EXPECT_EQ(weapon.IsBlocked(), c.blocked) << c.label;
        weapon.SetWeaponActive(false, false, nullptr);
        weapon.SetWeaponActive(true, false, nullptr);
        EXPECT_FALSE(weapon.IsBlocked()) << c.label;
    }
}

TEST_F(WeaponHits, AnInvulnerableTargetTakesNoDamageAndShowsNoImpact) {
    test::RecordingAudioManager audio;
    SweepingWeapon& weapon = MakeWeapon([](SweepingWeapon& w) {
        w.rangedDamage = 10.0f;
        w.rangedImpactSound.name = Name::Intern("Ping");
    });
    Entity* shielded = MakeBody("Shielded", vec3(0, 0, 3));
    test::D(shielded).SetInvulnerable(true);
    test::ServiceCalls().clear();
    bool killed = false;
    weapon.RangedWeaponHit(ShotFrameFor(vec3(0, 0, 1)), vec3(0, 0, 3), vec3(0, 0, -1), shielded, 0, killed);
    EXPECT_EQ(test::D(shielded).currentHealth, 100.0f);
    EXPECT_TRUE(test::ServiceCalls().empty()) << test::ServiceCalls().front();
}

// The random-damage mode draws from the weapon's own generator: the amount
// x (c mod 3) / 3. It is switched on through the mech seam the simulated
// controller uses, and off again when a game starts.
TEST_F(WeaponHits, RandomDamageDrawsFromTheWorldsGenerator) {
    SweepingWeapon& weapon = MakeWeapon([](SweepingWeapon& w) { w.rangedDamage = 30.0f; });
    Entity* victim = MakeBody("Victim", vec3(0, 0, 3));
    EXPECT_FALSE(CoWeapon::RandomDamageMode());
    GetPlayerMechSeams().SetRandomDamageMode(true);
    ASSERT_TRUE(CoWeapon::RandomDamageMode());
    RandomGenerator expected = weapon.GetRNG();
    const float amount = 30.0f * float(expected.Next() % 3u) / 3.0f;
    bool killed = false;
    weapon.RangedWeaponHit(ShotFrameFor(vec3(0, 0, 1)), vec3(0, 0, 3), vec3(0, 0, -1), victim, 0, killed);
    EXPECT_EQ(test::D(victim).currentHealth, 100.0f - amount);
    EXPECT_EQ(weapon.GetRNG().Peek(), expected.Peek()) << "one draw";
}

// The direct melee target takes the melee damage once, then is cleared.
TEST_F(WeaponHits, TheDirectMeleeTargetIsStruckOnce) {
    SweepingWeapon& weapon = MakeWeapon([](SweepingWeapon& w) {
        w.meleeDamage = 25.0f;
        w.shape = false;
    });
    Entity* victim = MakeBody("Victim", vec3(0, 0, 3));
    weapon.SetWeaponActive(true, false, nullptr);
    weapon.SetMeleeTarget(victim);
    weapon.UpdateMelee(SimWorld::kBaseStep);
    weapon.UpdateMelee(SimWorld::kBaseStep);
    EXPECT_EQ(test::D(victim).currentHealth, 75.0f);
}

TEST_F(WeaponHits, UnboundMeleeRadiusReachesPastTheTargetsSize) {
    SweepingWeapon& weapon = MakeWeapon();
    Entity* body = MakeBody("Body", vec3(0, 0, 3));
    Entity* bare = Make("Bare", nullptr);
    EXPECT_FALSE(weapon.IsTargetInRange(body)) << "radius 0";
    weapon.unboundMeleeRadius = 1000.0f;
    EXPECT_TRUE(weapon.IsTargetInRange(body));
    EXPECT_FALSE(weapon.IsTargetInRange(bare)) << "no physics component";
}

// The hit lines carry names through the escaping rule: a blank or a line
// feed in a name can neither split nor forge a line.
TEST_F(WeaponHits, TheHitLinesEscapeNames) {
    test::ScriptedCombatPhysics physics;
    test::TraceLines trace;
    SweepingWeapon& weapon = MakeWeapon();
    Entity* victim = MakeBody("Big Bad\nBoss", vec3(0, 0, 3));
    physics.contacts = {test::ScriptedCombatPhysics::Hit(victim, 0.0f)};
    Tick(weapon);
    weapon.SetWeaponActive(true, false, nullptr);
    Tick(weapon);
    EXPECT_EQ(trace.With("Processing weapon hits: "),
              (std::vector<std::string>{"Processing weapon hits: Blade 0x00000001 \n"}));
    EXPECT_EQ(trace.With("Processing weapon hit: "),
              (std::vector<std::string>{"Processing weapon hit: Blade Big\\x20Bad\\x0ABoss Holder \n"}));
}

TEST(ShotFrame, RowsAreSideUpAndTheLevelledShot) {
    const Matrix44 frame = ShotFrameFor(vec3(1, 0, 0));
    EXPECT_EQ(frame.GetRow3(0), vec3(0, 0, -1));
    EXPECT_EQ(frame.GetRow3(1), vec3(0, 1, 0));
    EXPECT_EQ(frame.GetRow3(2), vec3(1, 0, 0));
    EXPECT_EQ(ApplyShotFrame(frame, vec3(0, 2, 3)), vec3(3, 2, 0));
}

// A melee hit that hurts flesh shakes the holder's chase camera (through
// the player seam); a hit on another material does not.
class ShakenPlayers : public test::NamedPlayerSeams {
public:
    void AddMeleeHitShake(const Entity& player) override { shaken.push_back(player.CStr()); }
    std::vector<std::string> shaken;
};

TEST_F(WeaponHits, AFleshHitShakesTheHoldersCamera) {
    ShakenPlayers players;
    SweepingWeapon& weapon = MakeWeapon([](SweepingWeapon& w) { w.meleeDamage = 10.0f; });
    for (const int32_t material : {0, 3}) {
        weapon.SetWeaponActive(false, false, nullptr);
        weapon.SetWeaponActive(true, false, nullptr);
        Entity* victim = MakeBody("Victim", vec3(0, 0, 3));
        RayHit hit;
        hit.position = vec3(0, 0, 3);
        hit.normal = vec3(0, 0, -1);
        hit.material = material;
        hit.entity.Set(victim);
        weapon.ProcessWeaponHit(1.0f, hit, nullptr);
        EXPECT_EQ(players.shaken, material == 3 ? std::vector<std::string>{"Holder"} : std::vector<std::string>{})
            << material;
    }
}

}  // namespace
}  // namespace Yx
