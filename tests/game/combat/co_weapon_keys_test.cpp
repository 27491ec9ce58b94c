// CoWeapon's keys: their order after the pickup's, initial values and
// declared defaults, the accessor conversions, text and compiled round
// trips, refused values, and the sample weapons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "animation/locomotion_setup.h"
#include "game/combat/co_weapon.h"
#include "game/combat/data/explosion_data.h"
#include "game/combat/test_damageable_fixture.h"
#include "game/combat/test_prototype_text.h"
#include "game/combat/weapon_enums.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/text/compiled_attributes.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "object/text/text_output_data_stream.h"
#include "sim/game_enums.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// The expected key names in declaration order. They are compared by position, so entry i must
// match the attribute at index base + i of the weapon's list, where base is the number of keys
// inherited from the pickup. A key that is added, removed or moved in the weapon has to be changed
// at the same place here, and the literal 144 in the first test has to follow.
constexpr const char* kWeaponKeyNames[] = {"MeleeHitsWorld",
                                           "MeleeDamage",
                                           "MeleeRange",
                                           "DamageMultiplier",
                                           "AttackRateMultiplier",
                                           "MeleeDamageImpulseMag",
                                           "MeleeDamageVehicleImpulseMag",
                                           "MeleeDamageImpulseDir",
                                           "MeleeFlinchDistance",
                                           "MeleeFlinchTime",
                                           "MeleeHitBoxJoint",
                                           "ParryAnimTime",
                                           "ParryFlinchTime",
                                           "ParryFlinchDistance",
                                           "MeleeDamageType",
                                           "MeleeInterval",
                                           "UnboundMeleeRadius",
                                           "MeleeAttackAngle",
                                           "RangedAttackExplosion",
                                           "MeleeAttackExplosion",
                                           "MeleeExplosionSound",
                                           "MeleeImpactSound",
                                           "MeleeImpactEffectTable",
                                           "RangedWeaponMode",
                                           "Range",
                                           "MinRange",
                                           "AttackRangeBuffer",
                                           "RangedDamage",
                                           "RangedDamageImpulseMag",
                                           "RangedDamageImpulseDir",
                                           "RangedDamageType",
                                           "FireInterval",
                                           "FireIntervalPercentOffset",
                                           "RangedImpactSound",
                                           "RangedImpactEffectTable",
                                           "BlockedEffect",
                                           "TracerEffect",
                                           "TracerEffectIsTargeted",
                                           "NoInterruptDuringAttackAnim",
                                           "FireEffect",
                                           "FireSoundIsAggregated",
                                           "WarmupSound",
                                           "FireSound",
                                           "FireSoundKeyOffParam",
                                           "FireSoundIsLooping",
                                           "FireEffectIsLooping",
                                           "ReloadSound",
                                           "ReloadFastSound",
                                           "DryFireSound",
                                           "RicochetSound",
                                           "SimultaneousWeaponsName",
                                           "WeaponModifierName",
                                           "InitialWeaponModifierParamValue",
                                           "LowpassFilterTargetFreq",
                                           "LowpassFilterAttackDuration",
                                           "LowpassFilterSustainDuration",
                                           "LowpassFilterReleaseDuration",
                                           "FireTargetsProjectile",
                                           "WarmupEffect",
                                           "WarmupTargetsWeapon",
                                           "TrailEffect",
                                           "BulletEffect",
                                           "BulletSpeed",
                                           "BulletFrequencyRange",
                                           "BulletMinimumLength",
                                           "MeleeTrailEffectRemapTable",
                                           "CanFireAtPlayersWhenOffScreen",
                                           "RandomizeImpactEffectOrientation",
                                           "RangedAttackHitsHostileOnly",
                                           "FactorTargetVelocityIntoTrajectory",
                                           "TargetOffsetDist",
                                           "MuzzleVelocity",
                                           "MuzzleAngle",
                                           "MuzzleOffsets",
                                           "ProjectileAngularImpulse",
                                           "Projectiles",
                                           "ProjectileInheritsParentOrientation",
                                           "ShredImpactEffect",
                                           "ShredImpactEffectPercentChance",
                                           "SpawnOnGround",
                                           "MaxNumEnemyHits",
                                           "NumAdditionalShots",
                                           "AdditionalShotsRicochet",
                                           "RicochetRange",
                                           "AdditionalShotDelay",
                                           "RicochetAngleEnemy",
                                           "RicochetAngleEnvironment",
                                           "TrajectoryAffinity",
                                           "DamageModifiers",
                                           "TargetBias",
                                           "Buff",
                                           "CoreStances",
                                           "AutoHolsterTime",
                                           "StartsDrawn",
                                           "AutoFireDuration",
                                           "AutoFireCoolDown",
                                           "BasePose",
                                           "TurnToTarget",
                                           "YawOnlyTurret",
                                           "TurretForwardAxis",
                                           "TurretUpAxis",
                                           "TurningSpeed",
                                           "LookAtNodeAlwaysOn",
                                           "UseTurretJointFacingForFireCone",
                                           "UseHolderFacingForFireCone",
                                           "TurretJoint",
                                           "TurretPitchJoint",
                                           "TurretPitchJointWeaponOffset",
                                           "TurretAngleLimit",
                                           "AllowPitchOverride",
                                           "PitchOverrideRange",
                                           "BloodTrail",
                                           "BloodTrailPositionOffset",
                                           "BloodTrailRotationOffset",
                                           "Subdivide",
                                           "FireConeAngle",
                                           "ChatterType",
                                           "TurretTrackingSound",
                                           "TurretStoppedTrackingSound",
                                           "AttachImpactFXToTarget",
                                           "TargetImpactFXToHolder",
                                           "FiringAnimation",
                                           "ReloadAnim",
                                           "NumberOfRoundsInClip",
                                           "NumberOfRoundsFiredPerShot",
                                           "ShotSprayAngle",
                                           "ReloadDuration",
                                           "MeshReferences",
                                           "EquippedSound",
                                           "CameraAimMode",
                                           "ShouldUseAutoAim",
                                           "AutoAimOrientedBoxDimensions",
                                           "AutoAimOrientedBoxCenterOffset",
                                           "UseHolderFacingWhenTargetModeNone",
                                           "AutoAimAngleRange",
                                           "UseAutomaticFiring",
                                           "BurstCount",
                                           "PostBurstDelay",
                                           "AnimateOnEveryShotOfBurst",
                                           "ProjectileIsNeutralTeam",
                                           "AllowAutoReload",
                                           "ReloadDestroysProjectiles",
                                           "UseTargetHeartOffset",
                                           "TargetHeartOffset"};

// Makes the enum value names known to the text reader. Blocks such as kEveryType spell values as
// kDAMAGE_Ranged, kARMOR_Flying, kRWM_Projectile or kCAM_YawMatch, so this has to run before they
// are read. The CoWeaponKeys tests do without it because the only text they read holds plain
// numbers.
void RegisterWeaponTestEnums() {
    RegisterDamageTypesEnum();
    RegisterArmorTypesEnum();
    RegisterWeaponEnums();
    RegisterCameraAimModeEnum();
}

// Reads an attribute block into weapon; answers whether it read cleanly.
bool ReadInto(CoWeapon& weapon, const std::string& text) {
    TextInputDataStream in(text.c_str(), text.size());
    // The block begins at its opening brace, with no class name before it. Both answers count: the
    // reader's return value and the stream's error flag, so an error left on the stream fails the
    // read even when the reader returned true.
    return ReadAttributes(in, &weapon, CoWeapon::GetAttributeList()) && !in.HasError();
}

// Compiles the block and applies it to weapon.
bool ApplyCompiled(CoWeapon& weapon, const std::string& text) {
    // Unlike ReadInto, this form needs the class name in front of the block, as in "CoWeapon { }",
    // which is why callers prepend it.
    TextInputDataStream in(text.c_str(), text.size());
    CompiledAttributes record;
    // The text is first turned into a record and only then put on the weapon. The && stops after a
    // failed first stage, so Apply never runs on a record that did not read.
    return CompiledAttributes::Read(&CoWeapon::StaticType(), in, record, typeid(CoWeapon)) &&
           CompiledAttributes::Apply(&weapon, record);
}

// The result is the bare run of attributes without the enclosing braces. A caller that wants to
// read it back through ReadInto must add "{ " and " }" around it, as the round-trip test does.
std::string Written(const CoWeapon& weapon) {
    TextOutputDataStream out;
    WriteAttributes(out, &weapon, CoWeapon::GetAttributeList());
    return std::string(out.Text().CStr(), out.Text().Length());
}

TEST(CoWeaponKeys, FollowThePickupsKeysInOrderWithTheirDeclaredDefaults) {
    const AttributeList& list = CoWeapon::GetAttributeList();
    const uint32_t base = CoPickup::GetAttributeList().Count();
    // The two counts are asserted, not just expected, because the loops below index both the list
    // and the name table up to these sizes. A shorter list would otherwise be read past its end.
    ASSERT_EQ(std::size(kWeaponKeyNames), 144u);
    ASSERT_EQ(list.Count(), base + 144u);
    // These are pointer comparisons: the weapon's list must start with the very attribute objects
    // of the pickup's list, not with equal copies of them.
    for (uint32_t i = 0; i < base; ++i)
        EXPECT_EQ(list[i], CoPickup::GetAttributeList()[i]);
    for (uint32_t i = 0; i < 144; ++i)
        EXPECT_STREQ(list[base + i]->CStr(), kWeaponKeyNames[i]) << "key " << i + 1;
    EXPECT_EQ(CheckAttributeList(list, sizeof(CoWeapon), "CoWeapon"), 0u);

    // The keys with a declared default report it; a fresh weapon holds it.
    const struct {
        const char* key;
        bool isFloat;
        // One float column serves both kinds of key. isFloat picks the type the default is fetched
        // as, and for a flag the number is turned into a bool by comparing it with 0, so
        // TurnToTarget's 1 means true.
        float value;  // a flag's as 0 or 1
    } declared[] = {{"MeleeHitsWorld", false, 0},
                    {"DamageMultiplier", true, 1},
                    {"AttackRateMultiplier", true, 1},
                    {"UnboundMeleeRadius", true, 0},
                    {"MeleeAttackAngle", true, 90},
                    {"RangedAttackHitsHostileOnly", false, 0},
                    {"SpawnOnGround", false, 0},
                    {"TurnToTarget", false, 1},
                    {"UseHolderFacingWhenTargetModeNone", false, 0},
                    {"UseAutomaticFiring", false, 0}};
    CoWeapon fresh;
    // Counting the non-empty defaults closes the check from the other side. The table proves that
    // its ten keys have a default, and the count proves that no other key does, including the
    // pickup's. A new default therefore needs a new row.
    uint32_t withDefault = 0;
    for (const Attribute* attribute : list)
        withDefault += attribute->Default().IsEmpty() ? 0 : 1;
    EXPECT_EQ(withDefault, std::size(declared));
    for (const auto& d : declared) {
        const Attribute* attribute = list.FindByName(d.key);
        ASSERT_NE(attribute, nullptr) << d.key;
        if (d.isFloat) {
            // The default is fetched by type and comes back as a pointer, so a null means it is
            // not held as a float. The assertion keeps the next line from dereferencing it.
            ASSERT_NE(attribute->Default().Get<float>(), nullptr) << d.key;
            EXPECT_EQ(*attribute->Default().Get<float>(), d.value) << d.key;
        } else {
            ASSERT_NE(attribute->Default().Get<bool>(), nullptr) << d.key;
            EXPECT_EQ(*attribute->Default().Get<bool>(), d.value != 0.0f) << d.key;
        }
        // Ties the declared default to the constructor: if one of the two is changed alone, a
        // fresh weapon no longer counts as default and this fails.
        EXPECT_TRUE(attribute->IsDefault(&fresh)) << d.key;
    }
    EXPECT_STREQ(list.FindByName("MeleeDamage")->Description().CStr(),
                 "The amount of damage the weapon deals in melee combat.");
    EXPECT_TRUE(list.FindByName("DamageMultiplier")->IsReadOnly());
    EXPECT_TRUE(list.FindByName("AttackRateMultiplier")->IsReadOnly());
}

TEST(CoWeaponKeys, AccessorsConvertWhatTheyStore) {
    CoWeapon weapon;
    EXPECT_NEAR(weapon.GetFireConeAngle(), 360.0f, 1e-3f);
    // The stored cosine is that of half the attack angle. The default angle is 90 degrees, so the
    // expected value is cos(45 degrees), about 0.7071; 0.017453292 converts degrees to radians.
    EXPECT_NEAR(weapon.GetMeleeAttackCosine(), std::cos(45.0f * 0.017453292f), 1e-6f);
    const struct {
        float written;
        // Angles up to 360 come back as written, but 400 comes back as 320. That is what storing
        // the cosine of the half angle gives: half of 400 is 200, cos 200 equals cos 160, the
        // inverse cosine returns 160, and doubling gives 320. It is neither clamped to 360 nor
        // wrapped to 40.
        float read;
    } cones[] = {{90.0f, 90.0f}, {270.0f, 270.0f}, {400.0f, 320.0f}, {0.0f, 0.0f}};
    for (const auto& c : cones) {
        weapon.SetFireConeAngle(c.written);
        EXPECT_NEAR(weapon.GetFireConeAngle(), c.read, 2e-2f) << c.written;
    }
    const struct {
        vec3 written;
        // The setters store a unit vector: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). The
        // zero vector has no direction to scale and must stay zero, where a plain division by its
        // length would give NaN.
        vec3 stored;
    } directions[] = {{vec3(0, 0, 0), vec3(0, 0, 0)}, {vec3(0, 3, 4), vec3(0, 0.6f, 0.8f)}};
    for (const auto& c : directions) {
        weapon.SetMeleeDamageImpulseDir(c.written);
        weapon.SetRangedDamageImpulseDir(c.written);
        for (const vec3& v : {weapon.GetMeleeDamageImpulseDir(), weapon.GetRangedDamageImpulseDir()}) {
            EXPECT_NEAR(v.y, c.stored.y, 1e-6f);
            EXPECT_NEAR(v.z, c.stored.z, 1e-6f);
        }
    }
    // There is no separate switch for auto-holstering. Writing the time also sets the flag: 0
    // turns it off, and a positive time turns it on.
    weapon.SetAutoHolsterTime(0.0f);
    EXPECT_FALSE(weapon.IsAutoHolster());
    weapon.SetAutoHolsterTime(2.5f);
    EXPECT_TRUE(weapon.IsAutoHolster());
    EXPECT_EQ(weapon.GetAutoHolsterTime(), 2.5f);
    weapon.SetBloodTrailRotationOffset(Euler(0.0f, 90.0f, 0.0f));
    EXPECT_NEAR(weapon.GetBloodTrailRotationOffset().y, 90.0f, 1e-3f);

    // The owned explosions: writing again frees the record held (the
    // sanitizer reports a leak otherwise); a fresh weapon holds none.
    EXPECT_EQ(weapon.GetRangedAttackExplosion(), nullptr);
    weapon.SetRangedAttackExplosion(new ExplosionData());
    weapon.SetRangedAttackExplosion(new ExplosionData());
    weapon.SetMeleeAttackExplosion(new ExplosionData());
    EXPECT_NE(weapon.GetRangedAttackExplosion(), nullptr);

    // The damage multiplier follows the runtime factors and data cannot set
    // it.
    EXPECT_EQ(weapon.GetDamageMultiplier(), 1.0f);
    // Runtime factors add to a base of 1, so 0.5 gives 1.5. The same holds for the damage factor
    // in the hit tests, where adding 1 doubles the damage.
    weapon.DamageModifier().Add(0.5f);
    EXPECT_EQ(weapon.GetDamageMultiplier(), 1.5f);
    weapon.AttackRateModifier().Add(1.0f);
    // The attack rate does not follow the plain sum: adding 1 reads back as 1.25, not 2. Code that
    // stacks attack-rate factors cannot count on the total it added.
    EXPECT_EQ(weapon.GetAttackRateMultiplier(), 1.25f);
    // A read-only key in the data is no read error. The call still answers true, and both factors
    // keep the values the runtime gave them above.
    EXPECT_TRUE(ReadInto(weapon, "{ DamageMultiplier = 9; AttackRateMultiplier = 9; }"));
    EXPECT_EQ(weapon.GetDamageMultiplier(), 1.5f);
    EXPECT_EQ(weapon.GetAttackRateMultiplier(), 1.25f);
}

class CoWeaponText : public test::DamageableFixture {
protected:
    void SetUp() override {
        DamageableFixture::SetUp();
        // Runs before each test of this fixture, after the base fixture has been set up, so the
        // enum names are known by the time a test body reads its first block.
        RegisterWeaponTestEnums();
    }
};

// Every value type of the keys, each away from its initial value.
constexpr const char* kEveryType =
    "{ MeleeHitsWorld = true; MeleeDamage = 12.5; MeleeHitBoxJoint = Rt_Hand; MeleeDamageType = kDAMAGE_Ranged; "
    "MeleeDamageImpulseDir = <3, 0, 4>; MeleeAttackAngle = 120; RangedAttackExplosion = ExplosionData { Radius = 4; "
    "DamageAmount = 30; }; FireSound = Weapons_Rattle; RangedWeaponMode = kRWM_Projectile; "
    "BulletFrequencyRange = <0.25, 0.75>; MuzzleOffsets = [<0, 0, 1>, <0.5, 0, 1>]; MaxNumEnemyHits = 3; "
    "TrajectoryAffinity = kTA_AdjustVelocity; DamageModifiers = [0.5, 1, 1.5, 2]; "
    "TargetBias = { kARMOR_Flying = 0.9; }; CoreStances = CoreStanceSet { }; AutoHolsterTime = 3; "
    "AutoFireDuration = <1, 2>; BloodTrailRotationOffset = <0, 90, 0>; FireConeAngle = 90; "
    "ChatterType = kCWT_Sniper; NumberOfRoundsInClip = 12; NumberOfRoundsFiredPerShot = 3; CameraAimMode = "
    "kCAM_YawMatch; BurstCount = 3; }";

// The counterpart of kEveryType, run on the weapon from text, on the compiled one and on the one
// read back from written text. A value changed in that block has to be changed here too. It
// returns void because the ASSERT macros inside need that; a failed one leaves only this helper,
// and the calling test goes on.
void ExpectEveryType(const CoWeapon& w) {
    EXPECT_TRUE(w.meleeHitsWorld);
    EXPECT_EQ(w.meleeDamage, 12.5f);
    EXPECT_EQ(w.meleeHitBoxJoint, Name::Intern("Rt_Hand"));
    EXPECT_EQ(w.meleeDamageType, kDAMAGE_Ranged);
    // The block writes <3, 0, 4>, of length 5, and the setter normalises it, so x is 3 / 5 = 0.6.
    EXPECT_NEAR(w.GetMeleeDamageImpulseDir().x, 0.6f, 1e-6f);
    EXPECT_EQ(w.GetMeleeAttackAngle(), 120.0f);
    ASSERT_NE(w.GetRangedAttackExplosion(), nullptr);
    EXPECT_EQ(w.GetRangedAttackExplosion()->radius, 4.0f);
    EXPECT_EQ(w.fireSound.name, Name::Intern("Weapons_Rattle"));
    EXPECT_EQ(w.rangedWeaponMode, kRWM_Projectile);
    EXPECT_EQ(w.bulletFrequencyRange.max, 0.75f);
    ASSERT_EQ(w.muzzleOffsets.Count(), 2u);
    EXPECT_EQ(w.muzzleOffsets[1].x, 0.5f);
    EXPECT_EQ(w.maxNumEnemyHits, 3u);
    EXPECT_EQ(w.trajectoryAffinity, kTA_AdjustVelocity);
    EXPECT_EQ(w.damageModifiers[3], 2.0f);
    // The record form of TargetBias is keyed by armour name, and kARMOR_Flying lands in element 1.
    // DamageModifiers above is written as a plain list instead, so its fourth number, 2, is
    // element 3.
    EXPECT_EQ(w.targetBias[1], 0.9f);
    EXPECT_EQ(w.targetBias[0], 0.5f);  // an entry the record leaves out keeps its value
    EXPECT_NE(w.GetCoreStances(), nullptr);
    EXPECT_TRUE(w.IsAutoHolster());
    EXPECT_EQ(w.autoFireDuration.max, 2.0f);
    EXPECT_NEAR(w.GetBloodTrailRotationOffset().y, 90.0f, 1e-3f);
    EXPECT_NEAR(w.GetFireConeAngle(), 90.0f, 1e-2f);
    EXPECT_EQ(w.chatterType, kCWT_Sniper);
    EXPECT_EQ(w.numberOfRoundsInClip, 12);
    EXPECT_EQ(w.GetNumberOfRoundsFiredPerShot(), 3);
    EXPECT_EQ(w.cameraAimMode, kCAM_YawMatch);
    EXPECT_EQ(w.burstCount, 3);
}

TEST_F(CoWeaponText, EveryValueTypeRoundTripsThroughTextAndCompiledForms) {
    CoWeapon read;
    ASSERT_TRUE(ReadInto(read, kEveryType));
    ExpectEveryType(read);
    CoWeapon compiled;
    ASSERT_TRUE(ApplyCompiled(compiled, std::string("CoWeapon ") + kEveryType));
    ExpectEveryType(compiled);
    // Written and read back, the text is the same.
    const std::string text = Written(read);
    CoWeapon again;
    ASSERT_TRUE(ReadInto(again, "{ " + text + " }"));
    ExpectEveryType(again);
    // The second writing is compared with the first, not with kEveryType. The source text cannot
    // come back as it was, since the weapon holds converted values such as the normalised impulse
    // direction. Equality here shows that writing and reading have reached a stable form.
    EXPECT_EQ(Written(again), text);

    // An ArmorTypes record naming no value fails the read with the report.
    test::TraceCapture trace;
    CoWeapon wrong;
    // kARMOR_Tank is not among the registered armour names. The trace capture starts just before
    // this read, so the report it looks for cannot come from the round trips above.
    EXPECT_FALSE(ReadInto(wrong, "{ TargetBias = { kARMOR_Tank = 1; }; }"));
    EXPECT_TRUE(trace.Contains("invalid enum value")) << "no report";
}

TEST_F(CoWeaponText, RefusedValuesKeepTheInitialOnesWithOneLine) {
    // The text reader and the compiled form are separate paths into the same members, and both
    // must refuse the same values. The capture and the weapon are created inside the loop, so the
    // second pass starts with no lines and with initial values.
    for (bool compiledForm : {false, true}) {
        test::TraceCapture trace;
        CoWeapon weapon;
        // Seven keys, each with one bad value. 1e39 looks finite but lies above the largest float,
        // about 3.4e38. For the range and the axis, one bad component is enough to keep the old
        // value. The zero shot count is a valid number that is out of range for its key.
        const std::string text =
            "{ FireInterval = nan; MeleeDamage = inf; MuzzleAngle = 1e39; FireConeAngle = nan; "
            "BulletFrequencyRange = <0, inf>; TurretUpAxis = <0, nan, 0>; NumberOfRoundsFiredPerShot = 0; }";
        // The answers are dropped on purpose of scope: this test fixes what the weapon holds and
        // what is reported, not whether the call as a whole counts as a success.
        if (compiledForm)
            ApplyCompiled(weapon, "CoWeapon " + text);
        else
            ReadInto(weapon, text);
        EXPECT_EQ(weapon.fireInterval, -1.0f) << compiledForm;
        EXPECT_EQ(weapon.meleeDamage, 50.0f) << compiledForm;
        EXPECT_EQ(weapon.muzzleAngle, 25.0f) << compiledForm;
        EXPECT_NEAR(weapon.GetFireConeAngle(), 360.0f, 1e-3f) << compiledForm;
        EXPECT_EQ(weapon.bulletFrequencyRange.max, 0.5f) << compiledForm;
        EXPECT_EQ(weapon.turretUpAxis.y, 1.0f) << compiledForm;
        EXPECT_EQ(weapon.GetNumberOfRoundsFiredPerShot(), 1) << compiledForm;
        int refusals = 0;
        for (const test::TraceLine& line : trace.Lines())
            refusals += line.text.find("CoWeapon") != std::string::npos ? 1 : 0;
        // One line per refused key, seven in all. The count takes in every captured line that
        // contains the class name, so a further message naming CoWeapon would break it as well.
        EXPECT_EQ(refusals, 7) << compiledForm;
    }
}

TEST_F(CoWeaponText, APrototypeThatSetsNothingAndTheSampleWeaponsLoadWithoutAReport) {
    // Has to come before the library is loaded, because weapon prototypes can name BaseEntity as
    // their parent, as the forged one further down does.
    RegisterBaseEntityPrototype();
    test::TraceCapture trace;
    test::SamplePrototypeFile source{"Weapons.proto"};
    PrototypeLibraryStats stats;
    ASSERT_TRUE(LoadPrototypeLibrary(source, &stats));
    EXPECT_EQ(stats.errors, 0u);
    // Counts all prototypes in the sample file, while the table below looks at four of them. A
    // prototype added to the file changes this number even if no row is added.
    EXPECT_EQ(stats.prototypes, 6u);
    for (const test::TraceLine& line : trace.Lines())
        EXPECT_EQ(line.text.find("Weapon"), std::string::npos) << line.text;
    EXPECT_EQ(trace.ErrorCount(), 0);

    const struct {
        const char* name;
        float interval;
        int32_t clip;
        int32_t perShot;
        uint32_t additional;
        bool automatic;  // fires again without a release (a turret's gun)
    } samples[] = {{"Weapon_Rattler", 0.1f, 30, 1, 0, false},
                   {"Weapon_Scatter", 0.8f, 48, 6, 0, false},
                   {"Weapon_Longbow", 1.6f, 5, 1, 3, false},
                   {"Weapon_PicketGun", 0.1f, 30, 1, 0, true}};
    for (const auto& s : samples) {
        // Each entity joins the world as it is created, so the order of the rows decides the index
        // it gets there. The lookup after the loop depends on that.
        Entity* entity = Prototype::CreateEntity(vec3(), FindPrototype(Name::Intern(s.name)), &domain,
                                                 Prototype::kCreate_AddToWorld, quat(), &world);
        const CoWeapon* weapon = CoWeapon::Of(entity);
        ASSERT_NE(weapon, nullptr) << s.name;
        EXPECT_EQ(weapon->rangedWeaponMode, kRWM_Ray) << s.name;
        EXPECT_EQ(weapon->fireInterval, s.interval) << s.name;
        EXPECT_EQ(weapon->numberOfRoundsInClip, s.clip) << s.name;
        // A weapon created from a prototype starts with a full clip: the rounds left follow the
        // clip size from the data, 48 for Weapon_Scatter, and not the initial 8.
        EXPECT_EQ(weapon->RoundsLeft(), s.clip) << s.name;
        EXPECT_EQ(weapon->GetNumberOfRoundsFiredPerShot(), s.perShot) << s.name;
        EXPECT_EQ(weapon->numAdditionalShots, s.additional) << s.name;
        EXPECT_EQ(weapon->useAutomaticFiring, s.automatic) << s.name;
    }
    // Index 1 is Weapon_Scatter only because it is the second row of the table and nothing was
    // added to the world before the loop. Reordering the rows would make the next two checks look
    // at another weapon.
    const CoWeapon* scatter = CoWeapon::Of(world.EntityAt(1));
    EXPECT_GT(scatter->shotSprayAngle, 0.0f);
    EXPECT_EQ(scatter->burstCount, 0);

    // A weapon that sets nothing has the initial values.
    CoWeapon plain;
    // An empty block must leave the constructor's values alone. These are also the values the
    // refusal test falls back to, such as 50 for the melee damage, 25 for the muzzle angle and -1
    // for the fire interval, so a changed initial value touches both tests.
    ASSERT_TRUE(ApplyCompiled(plain, "CoWeapon { }"));
    EXPECT_EQ(plain.meleeDamage, 50.0f);
    EXPECT_EQ(plain.rangedWeaponMode, kRWM_Ray);
    EXPECT_EQ(plain.bulletFrequencyRange.min, 0.5f);
    EXPECT_EQ(plain.bulletFrequencyRange.max, 0.5f);
    EXPECT_EQ(plain.ricochetRange, 20.0f);
    EXPECT_EQ(plain.muzzleAngle, 25.0f);
    EXPECT_EQ(plain.fireInterval, -1.0f);
    EXPECT_EQ(plain.numberOfRoundsInClip, 8);
    EXPECT_EQ(plain.RoundsLeft(), 8);
    EXPECT_EQ(plain.pitchOverrideRange.min, -30.0f);
    EXPECT_EQ(plain.rangedDamageType, kDAMAGE_Ranged);
    EXPECT_EQ(plain.meleeDamageType, kDAMAGE_Normal);
    EXPECT_EQ(plain.GetCoreStances(), nullptr);
    EXPECT_EQ(plain.targetBias[3], 0.5f);

    // Projectiles: one name per element, null for an empty one.
    CoWeapon launcher;
    launcher.projectiles.PushBack(PrototypeRef(FindPrototype(Name::Intern("Weapon_Rattler"))));
    launcher.projectiles.PushBack(PrototypeRef());
    const std::string text = Written(launcher);
    // The null reference is written as @ and not dropped, so the list keeps its length and the
    // elements after an empty one would keep their positions.
    EXPECT_NE(text.find("Projectiles = [Weapon_Rattler, @]"), std::string::npos) << text;
    // The entities go first and the prototypes they were made from after them. FindPrototype takes
    // only a name, so the table is shared between tests, and clearing it keeps these samples out
    // of the next one.
    world.DestroyAllEntities();
    ClearPrototypeTable();
}

// A prototype that sets a read-only key: the reader skips it with one line
// and the weapon keeps its factor.
class ForgedWeaponSource : public PrototypeFileSource {
public:
    // Only the one path yields text. Any other path answers true with an empty text, so the loader
    // sees an empty file there and not a failed read. MeleeDamage is set after the two read-only
    // keys on purpose: it shows whether reading goes on past them.
    bool ReadFile(const char* path, String& text) override {
        text = std::string(path) == "Data/All.proto"
                   ? "Prototype { Name = Weapon_Forged; Parent = BaseEntity; Components = [CoWeapon { "
                     "DamageMultiplier = 9; AttackRateMultiplier = 9; MeleeDamage = 7; }]; }"
                   : "";
        return true;
    }
    // Adds no names to the array, so a folder listing leads the loader to no further files.
    void ListFolder(const char*, Array<String>&) override {}
};

TEST_F(CoWeaponText, APrototypeCannotSetTheReadOnlyFactors) {
    RegisterBaseEntityPrototype();
    test::TraceCapture trace;
    ForgedWeaponSource source;
    LoadPrototypeLibrary(source);
    int skipped = 0;
    for (const test::TraceLine& line : trace.Lines())
        skipped += line.text.find("Multiplier") != std::string::npos ? 1 : 0;
    // Both key names contain "Multiplier", so one line for each skipped key gives 2. The search is
    // on that word and not on the class name, which leaves other messages about the weapon out of
    // the count.
    EXPECT_EQ(skipped, 2);
    Entity* entity = Prototype::CreateEntity(vec3(), FindPrototype(Name::Intern("Weapon_Forged")), &domain,
                                             Prototype::kCreate_AddToWorld, quat(), &world);
    const CoWeapon* weapon = CoWeapon::Of(entity);
    ASSERT_NE(weapon, nullptr);
    // The 7 proves that the component was created from this prototype and read to its end. Without
    // it, the two factors of 1 below would also hold for a weapon whose whole block had been
    // thrown away.
    EXPECT_EQ(weapon->meleeDamage, 7.0f);
    EXPECT_EQ(weapon->GetDamageMultiplier(), 1.0f);
    EXPECT_EQ(weapon->GetAttackRateMultiplier(), 1.0f);
    world.DestroyAllEntities();
    ClearPrototypeTable();
}

}  // namespace
}  // namespace Yx
