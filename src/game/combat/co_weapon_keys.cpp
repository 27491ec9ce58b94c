// CoWeapon's reflection: its 144 prototype keys after CoPickup's, one line
// per key in registration order, and the accessor keys' conversions.
#include <algorithm>
#include <cmath>

#include "animation/locomotion_setup.h"
#include "core/math_util.h"
#include "core/trace.h"
#include "game/combat/co_weapon.h"
#include "game/combat/data/explosion_data.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/text/finite_attribute.h"

namespace Yx {

namespace {

// Record name given to the finite attributes built below and to ReportRefused, so a refused value
// is reported under the weapon's name together with its key.
constexpr const char* kWeaponRecord = "CoWeapon";
// Pi / 180. The two angle setters multiply a half angle by it before taking the cosine.
constexpr float kDegreesToRadians = 0.017453292f;
// 180 / pi, the inverse factor. GetFireConeAngle needs it to turn a stored cosine back into the
// degrees that data uses.
constexpr float kRadiansToDegrees = 57.29578f;

// A float key that data must keep finite. A non-finite value is refused
// where it is applied, text or compiled alike, and the member keeps what it
// held (its initial value in a new weapon), with one log line.
class WeaponFloatAttribute : public FiniteAttribute<float> {
public:
    using FiniteAttribute<float>::FiniteAttribute;

    // Reads one value of a compiled record. A bad number is not a read failure: the value has been
    // consumed and a NaN takes its place, so the refusal happens later, when the value is applied.
    // False comes from a failed stream read or from Put.
    bool ReadCompiled(TextInputDataStream& stream, CompiledAttributeData& data, Array<Any>&) const override {
        // Read at double width so that the size can be checked before narrowing. Once converted to
        // float, an oversized number could no longer be told apart reliably.
        double wide;
        if (!stream.ReadDouble(wide))
            return false;
        // Tests the size as well as finiteness, because a double can be finite and still not fit a
        // float. 1e39 passes isfinite but exceeds the bound, so it is treated like an infinity;
        // 250.0 passes both tests.
        const bool finite = std::isfinite(wide) && std::fabs(wide) <= 3.402823466e38;
        // The cast is reached only for values within the bound, since converting an out-of-range
        // double to float is undefined in C++. NaN serves as the mark for a value to refuse.
        return data.Put(finite ? float(wide) : __builtin_nanf(""));
    }
    // Hands CloneAs this object under its own class, so that a copy made with another default can
    // keep the ReadCompiled above and not the one of the base attribute.
    Attribute* CloneWithDefault(const Any& value) const override { return CloneAs(*this, value); }
};

// A float behind an accessor: a non-finite value is refused before the
// setter sees it.
bool RefuseNonFinite(float value, const char* key) {
    // True means refused, so callers leave at once on true. Infinities and NaN are both caught
    // here; the sign and size of a finite value are left to the setter.
    if (std::isfinite(value))
        return false;
    // The key is the text the setter passes in, so it has to be kept equal to the name registered
    // in Declare if a key is renamed.
    finite_detail::ReportRefused(kWeaponRecord, key);
    return true;
}

// Scales a direction to unit length unless it is shorter than 0.00001, in which case it is
// returned as given. (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8); (0, 0, 0) stays zero, which
// avoids a division by zero.
vec3 NormalisedIfLong(const vec3& direction) {
    const float length = direction.Length();
    return length - 0.00001f >= 0.0f ? direction * (1.0f / length) : direction;
}

}  // namespace

// Keeps the key list in one static function, which GetAttributeList reaches through a small
// lambda.
struct CoWeaponKeys {
    static void Declare(AttributeDeclarer<CoWeapon>& d);
};

// The holder is a function static: it is built on the first call and the same one serves later
// calls, so the returned reference stays valid after return. The template arguments name the class
// and its base, which is how the weapon's keys come to follow those of CoPickup.
const AttributeList& CoWeapon::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoWeapon, CoPickup>([](AttributeDeclarer<CoWeapon>& d) { CoWeaponKeys::Declare(d); });
}

// Builds the key list from top to bottom, so moving a row changes the registration order. The
// helper lambdas choose how a key reaches its value: num, vec, range and mem bind to a member
// directly, while angle, direction and explosion go through a getter and setter. Pick the accessor
// form when a write must also check, convert or release something.
void CoWeaponKeys::Declare(AttributeDeclarer<CoWeapon>& d) {
    using C = CoWeapon;
    // For a float stored exactly as data gives it. The attribute works from the member's offset,
    // so no CoWeapon setter runs. A null help skips SetDescription, and the returned reference
    // lets a row chain SetDefault.
    const auto num = [&](const char* name, float C::*member, const char* help) -> Attribute& {
        Attribute& a = d.Add(new WeaponFloatAttribute(MemberOffset<C>(member), name, kWeaponRecord));
        return help != nullptr ? a.SetDescription(help) : a;
    };
    // Same pattern for a vec3, but with the plain FiniteAttribute: the compiled read defined above
    // belongs to single floats.
    const auto vec = [&](const char* name, vec3 C::*member, const char* help) -> Attribute& {
        Attribute& a = d.Add(new FiniteAttribute<vec3>(MemberOffset<C>(member), name, kWeaponRecord));
        return help != nullptr ? a.SetDescription(help) : a;
    };
    // Same pattern for a pair of floats held as a Range.
    const auto range = [&](const char* name, Range<float> C::*member, const char* help) -> Attribute& {
        Attribute& a = d.Add(new FiniteAttribute<Range<float>>(MemberOffset<C>(member), name, kWeaponRecord));
        return help != nullptr ? a.SetDescription(help) : a;
    };
    // For the remaining member types, such as flags, counts, names, effects and sounds. The auto
    // in the member pointer makes this lambda generic, so one helper serves them all. It adds no
    // finite check, which is why floats go through num.
    const auto mem = [&](const char* name, auto C::*member, const char* help) -> Attribute& {
        Attribute& a = d.Member(name, member);
        return help != nullptr ? a.SetDescription(help) : a;
    };
    // For floats behind an accessor, whatever their unit: the two multipliers and the holster time
    // use it as well as the angles. The parameters are plain function pointers, so the lambdas
    // passed in a row cannot capture anything. The check for non-finite input sits in the setters,
    // not here.
    const auto angle = [&](const char* name, float (*get)(const C&), void (*set)(C&, const float&),
                           const char* help) -> Attribute& {
        Attribute& a = d.Accessor<float>(name, get, set);
        return help != nullptr ? a.SetDescription(help) : a;
    };
    // Help goes to SetDescription without a null test, unlike in the helpers above, so a row using
    // this one has to supply text.
    const auto direction = [&](const char* name, vec3 (*get)(const C&), void (*set)(C&, const vec3&),
                               const char* help) -> Attribute& {
        return d.Accessor<vec3>(name, get, set).SetDescription(help);
    };
    // The setter behind this takes over the pointer it is given and deletes the one it replaces.
    // Help text is required here too.
    const auto explosion = [&](const char* name, ExplosionData* (*get)(const C&),
                               void (*set)(C&, ExplosionData* const&), const char* help) -> Attribute& {
        return d.Accessor<ExplosionData*>(name, get, set).SetDescription(help);
    };

    // clang-format off
    // ---- Melee.
    mem("MeleeHitsWorld", &C::meleeHitsWorld, "If the melee weapon hits the world as well as damageable objects").SetDefault(Any::Make(false));
    num("MeleeDamage", &C::meleeDamage, "The amount of damage the weapon deals in melee combat.");
    num("MeleeRange", &C::meleeRange, "The maximum distance (in meters) of a melee attack.");
    // Getter without a setter: the row offers the value for reading and gives data no way to write
    // it. The default of 1 leaves a product unchanged. The next row works the same way.
    angle("DamageMultiplier", [](const C& c) { return c.GetDamageMultiplier(); }, nullptr, "Multiply the damage by this amount.").SetDefault(Any::MakeFloat(1.0f));
    angle("AttackRateMultiplier", [](const C& c) { return c.GetAttackRateMultiplier(); }, nullptr, "Multiply the attack rate by this amount.").SetDefault(Any::MakeFloat(1.0f));
    num("MeleeDamageImpulseMag", &C::meleeDamageImpulseMag, "The impulse magnitude applied when this weapon deals damage in melee combat.");
    num("MeleeDamageVehicleImpulseMag", &C::meleeDamageVehicleImpulseMag, "If defined, use this for vehicle hits");
    // An accessor because the direction is normalised on the way in: (0, 0, 2) in data is stored
    // as (0, 0, 1). The strength of the push comes from MeleeDamageImpulseMag, not from this
    // vector's length.
    direction("MeleeDamageImpulseDir", [](const C& c) { return c.GetMeleeDamageImpulseDir(); }, [](C& c, const vec3& v) { c.SetMeleeDamageImpulseDir(v); }, "The impulse direction applied when this weapon deals damage in melee combat.");
    num("MeleeFlinchDistance", &C::meleeFlinchDistance, "The distance with which this weapon will translate people during a flinch/stagger.");
    num("MeleeFlinchTime", &C::meleeFlinchTime, "The amount of time of the flinch/stagger anim.");
    mem("MeleeHitBoxJoint", &C::meleeHitBoxJoint, "The joint the hit box should center on for a melee attack.");
    num("ParryAnimTime", &C::parryAnimTime, "The duration of the parry anim for this weapon.");
    num("ParryFlinchTime", &C::parryFlinchTime, "The duration for which this weapon flinches others during a parry.");
    num("ParryFlinchDistance", &C::parryFlinchDistance, "The distance with which this weapon will translate people during a parry.");
    mem("MeleeDamageType", &C::meleeDamageType, "The type of damage the weapon deals in melee combat.");
    num("MeleeInterval", &C::meleeInterval, "The minimum time, in seconds, between melee attacks. Only respected by the AI.");
    num("UnboundMeleeRadius", &C::unboundMeleeRadius, "The wielder of this weapon will not bind on targets smaller than this size.").SetDefault(Any::MakeFloat(0.0f));
    // The full width of the arc, not the angle to either side. It needs a setter because a cosine
    // is stored along with the degrees. The default of 90 means 45 degrees to each side.
    angle("MeleeAttackAngle", [](const C& c) { return c.GetMeleeAttackAngle(); }, [](C& c, const float& v) { c.SetMeleeAttackAngle(v); }, "Measure of angle in front of unit in which its melee attack can hit.  360 means omnidirectional.").SetDefault(Any::MakeFloat(90.0f));
    // The weapon owns the object set here. This key and the next have separate members and
    // setters, so each needs an object of its own.
    explosion("RangedAttackExplosion", [](const C& c) { return c.GetRangedAttackExplosion(); }, [](C& c, ExplosionData* const& e) { c.SetRangedAttackExplosion(e); }, "Explosion that gets triggered every time a ranged FireWeapon is called");
    explosion("MeleeAttackExplosion", [](const C& c) { return c.GetMeleeAttackExplosion(); }, [](C& c, ExplosionData* const& e) { c.SetMeleeAttackExplosion(e); }, "Explosion that gets triggered every time a SetActive(true) is called.");
    mem("MeleeExplosionSound", &C::meleeExplosionSound, nullptr);
    mem("MeleeImpactSound", &C::meleeImpactSound, "The non-surface specific melee impact sound to play for this weapon.");
    mem("MeleeImpactEffectTable", &C::meleeImpactEffectTable, "Determines which effect to play when the weapon hits a particular material in melee combat.");
    // ---- Ranged fire, effects and sounds.
    mem("RangedWeaponMode", &C::rangedWeaponMode, nullptr);
    num("Range", &C::range, "The maximum distance (in meters) that this weapon can fire.");
    num("MinRange", &C::minRange, "The minimum distance (in meters) that this weapon can fire.");
    num("AttackRangeBuffer", &C::attackRangeBuffer, "Units always stay within Range - AttackRangeBuffer distance when attacking to ensure they reach their target.");
    num("RangedDamage", &C::rangedDamage, "The amount of damage the weapon deals in ranged combat.");
    num("RangedDamageImpulseMag", &C::rangedDamageImpulseMag, "The impulse magnitude applied when this weapon deals damage in ranged combat.");
    // Normalised on write like the melee direction, with RangedDamageImpulseMag carrying the
    // magnitude.
    direction("RangedDamageImpulseDir", [](const C& c) { return c.GetRangedDamageImpulseDir(); }, [](C& c, const vec3& v) { c.SetRangedDamageImpulseDir(v); }, "The impulse direction applied when this weapon deals damage in ranged combat.");
    mem("RangedDamageType", &C::rangedDamageType, "The type of damage the weapon deals in ranged combat.");
    num("FireInterval", &C::fireInterval, "The minimum time, in seconds, between weapon shots.");
    num("FireIntervalPercentOffset", &C::fireIntervalPercentOffset, "Percent of fire interval +/- that we add for random non-robotness");
    mem("RangedImpactSound", &C::rangedImpactSound, "The non-surface specific sound to play when the weapon shoots something.");
    mem("RangedImpactEffectTable", &C::rangedImpactEffectTable, "Determines which effect to play when the weapon shoots a particular material.");
    mem("BlockedEffect", &C::blockedEffect, "Effect to play if this attack is blocked");
    mem("TracerEffect", &C::tracerEffect, "Effect to play in the space occupied by an instant hit weapon.");
    mem("TracerEffectIsTargeted", &C::tracerEffectIsTargeted, "Effect to play travels towards a target slowly.");
    mem("NoInterruptDuringAttackAnim", &C::noInterruptDuringAttackAnim, "Apply the No Interrupt flag during the attack animation - only used for ranged attacks.");
    mem("FireEffect", &C::fireEffect, "The effect played at the muzzle when the weapon fires.");
    mem("FireSoundIsAggregated", &C::fireSoundIsAggregated, "If true, the sound will be registered (and triggered) by the CoInventory for parameter adjustment.");
    mem("WarmupSound", &C::warmupSound, "The sound played from BeginWarmup to StopWarmup.");
    mem("FireSound", &C::fireSound, "The sound played at the muzzle when the weapon fires.");
    mem("FireSoundKeyOffParam", &C::fireSoundKeyOffParam, "The parameter to be keyed off when the gun finishes firing");
    mem("FireSoundIsLooping", &C::fireSoundIsLooping, "Is the firesound looping");
    mem("FireEffectIsLooping", &C::fireEffectIsLooping, "Is the fire effect looping");
    mem("ReloadSound", &C::reloadSound, "The sound played at the muzzle when the weapon reloads.");
    mem("ReloadFastSound", &C::reloadFastSound, "The sound played at the muzzle when the weapon reloads and the animation has been sped up.");
    mem("DryFireSound", &C::dryFireSound, "The sound played when a shot is fired during reload.");
    mem("RicochetSound", &C::ricochetSound, "The sound played when a ricochet fires.");
    mem("SimultaneousWeaponsName", &C::simultaneousWeaponsName, "The parameter that controls having multiple weapons stacked on one trigger of a mech.");
    mem("WeaponModifierName", &C::weaponModifierName, "The parameter that controls modifications for weapon versions.");
    num("InitialWeaponModifierParamValue", &C::initialWeaponModifierParamValue, "The default parameter value for the weapon modifier parameter.");
    num("LowpassFilterTargetFreq", &C::lowpassFilterTargetFreq, "Target frequency of the lowpass filter when this weapon fires.");
    num("LowpassFilterAttackDuration", &C::lowpassFilterAttackDuration, "Amount of time the low pass filter reaches its target.");
    num("LowpassFilterSustainDuration", &C::lowpassFilterSustainDuration, "Amount of time the low pass filter holds at its target.");
    num("LowpassFilterReleaseDuration", &C::lowpassFilterReleaseDuration, "Amount of time the low pass filter returns from its target.");
    mem("FireTargetsProjectile", &C::fireTargetsProjectile, "If the fire effect targets the projectile or the target");
    mem("WarmupEffect", &C::warmupEffect, "Effect played when the attack animation starts");
    mem("WarmupTargetsWeapon", &C::warmupTargetsWeapon, "If the warmup effect should initially target the weapon or target");
    mem("TrailEffect", &C::trailEffect, "Effect that trails the melee weapon");
    mem("BulletEffect", &C::bulletEffect, "Effect that is applied to the bullet.");
    num("BulletSpeed", &C::bulletSpeed, "Speed at which bullets travel");
    range("BulletFrequencyRange", &C::bulletFrequencyRange, "Percentage of shots which create bullets.  [0, 1]");
    num("BulletMinimumLength", &C::bulletMinimumLength, "The tracer effect will not be created if the ray cast is less than this distance.");
    mem("MeleeTrailEffectRemapTable", &C::meleeTrailEffectRemapTable, "Effect Resource to Effect Resource remapping for trails");
    mem("CanFireAtPlayersWhenOffScreen", &C::canFireAtPlayersWhenOffScreen, "If set to false, weapon will not fire at a player target when the holder is off screen.");
    mem("RandomizeImpactEffectOrientation", &C::randomizeImpactEffectOrientation, "Randomize the orientation of the impact effect");
    mem("RangedAttackHitsHostileOnly", &C::rangedAttackHitsHostileOnly, "Determine if you consider friends when doing the ray trace.").SetDefault(Any::Make(false));
    // ---- Projectiles, additional shots and ricochets.
    mem("FactorTargetVelocityIntoTrajectory", &C::factorTargetVelocityIntoTrajectory, "If the projectile should lead the target.");
    num("TargetOffsetDist", &C::targetOffsetDist, "Max distance away from target we might shoot at to miss sometimes");
    num("MuzzleVelocity", &C::muzzleVelocity, "The speed at which projectiles will leave the barrel.");
    num("MuzzleAngle", &C::muzzleAngle, "The angle at which projectiles will be fired.");
    mem("MuzzleOffsets", &C::muzzleOffsets, "The offset from the base of the weapon to the weapon's muzzle.");
    vec("ProjectileAngularImpulse", &C::projectileAngularImpulse, "Angular Impulse applied to projectile on launch");
    mem("Projectiles", &C::projectiles, "The projectile prototypes to iteratre through when firing the weapon.");
    mem("ProjectileInheritsParentOrientation", &C::projectileInheritsParentOrientation, "The projectile will be spawned with the parent's orientation.");
    mem("ShredImpactEffect", &C::shredImpactEffect, "The prototypes to spawn when a damage occurs.");
    num("ShredImpactEffectPercentChance", &C::shredImpactEffectPercentChance, "Chance (between 0.0 and 1.0) that the m_rShredImpactEffect will be created when damage occurs.");
    mem("SpawnOnGround", &C::spawnOnGround, "Whether or not to spawn projectiles on the ground").SetDefault(Any::Make(false));
    mem("MaxNumEnemyHits", &C::maxNumEnemyHits, "Determines how many unique enemies this weapon can hit with a ray cast.");
    mem("NumAdditionalShots", &C::numAdditionalShots, "Determines how many times a cast ray continues on.");
    mem("AdditionalShotsRicochet", &C::additionalShotsRicochet, "Set to true if additional shots should ricochet off (as opposed to continue forward).");
    num("RicochetRange", &C::ricochetRange, "Max distance a bullet will intelli-bounce to hit a dude.");
    num("AdditionalShotDelay", &C::additionalShotDelay, "Scalar for the delay between additional shots.");
    // This angle and the next are plain members: the number from data is stored as it stands, with
    // no half angle or cosine derived as for MeleeAttackAngle.
    num("RicochetAngleEnemy", &C::ricochetAngleEnemy, "Angle of forgiveness for bouncing off an enemy.");
    num("RicochetAngleEnvironment", &C::ricochetAngleEnvironment, "Angle of forgiveness for bouncing off the environment.");
    mem("TrajectoryAffinity", &C::trajectoryAffinity, "Allow the weapon to adjust its veloctiy or its angle to hit the target.");
    // ---- Armour factors, buffs, stances, holstering.
    d.FixedArray("DamageModifiers", &C::damageModifiers, &typeid(ArmorTypes)).SetDescription("Multipliers for this weapon vs. types of armor.");
    // Like the row above, this passes the ArmorTypes type along with the array, tying the entries
    // to armour types. A change to that type therefore concerns both keys.
    d.FixedArray("TargetBias", &C::targetBias, &typeid(ArmorTypes)).SetDescription("Weapon bias for various armor types.");
    mem("Buff", &C::buff, "A Buff to apply when you damage enemies with this weapon.");
    // Binds straight to the pointer that EnsureCoreStances fills on demand, so it can be null when
    // neither data nor that method has set it.
    mem("CoreStances", &C::m_coreStances, "The reference to the set of core stances used when this weapon is equipped.");
    // Uses the angle helper for its float accessor, though the unit is seconds. The setter is
    // needed because it also derives the flag that turns holstering on.
    angle("AutoHolsterTime", [](const C& c) { return c.GetAutoHolsterTime(); }, [](C& c, const float& v) { c.SetAutoHolsterTime(v); }, "Time (in seconds) after last melee attack to holster the weapon");
    mem("StartsDrawn", &C::startsDrawn, "If this weapon is drawn by default when it becomes the active weapon.");
    range("AutoFireDuration", &C::autoFireDuration, "The duration that this weapon can auto fire before cool down.");
    range("AutoFireCoolDown", &C::autoFireCoolDown, "The cool down duration before this weapon can auto fire again.");
    mem("BasePose", &C::basePose, "The reference to the base ComboPose associated with this weapon.");
    // ---- Turrets.
    mem("TurnToTarget", &C::turnToTarget, "Should the weapon turn to face the target.").SetDefault(Any::Make(true));
    mem("YawOnlyTurret", &C::yawOnlyTurret, "Should the weapon only adjust it's yaw in turret mode.");
    // This axis and the next are stored as given; unlike the impulse directions, they are not
    // normalised on write.
    vec("TurretForwardAxis", &C::turretForwardAxis, "The forward axis to use for the turret.");
    vec("TurretUpAxis", &C::turretUpAxis, "The up axis to use for the turret.");
    num("TurningSpeed", &C::turningSpeed, "How many degrees per update.");
    mem("LookAtNodeAlwaysOn", &C::lookAtNodeAlwaysOn, "Whether or not to ease the look at node in and out.");
    mem("UseTurretJointFacingForFireCone", &C::useTurretJointFacingForFireCone, "If set, use the turret joint facing instead of the weapon facing for determining if the weapon can fire.");
    mem("UseHolderFacingForFireCone", &C::useHolderFacingForFireCone, "If set, use the holder facing instead of the weapon facing for determining if the weapon can fire.");
    mem("TurretJoint", &C::turretJoint, "The joint about which a turret weapon pivots to face the target.");
    mem("TurretPitchJoint", &C::turretPitchJoint, "optional joint to handle turret pitch, if specfied, turret joint is yaw only.");
    num("TurretPitchJointWeaponOffset", &C::turretPitchJointWeaponOffset, "Vertical distance between the yaw joint and the weapon, used for aiming");
    num("TurretAngleLimit", &C::turretAngleLimit, "Max Turning angle for turret.");
    mem("AllowPitchOverride", &C::allowPitchOverride, "Set to true if a component is allowed to reset the pitch.");
    range("PitchOverrideRange", &C::pitchOverrideRange, "Min and max values of override pitch.");
    // ---- Blood trail, visuals, fire cone, chatter.
    mem("BloodTrail", &C::bloodTrail, "An effect to attach the weapon that will be displayed when you hit a fleshy object.");
    vec("BloodTrailPositionOffset", &C::bloodTrailPositionOffset, nullptr);
    // Data holds Euler angles while the weapon holds a quaternion, so the conversion has to go
    // through an accessor.
    d.Accessor<Euler>("BloodTrailRotationOffset", [](const C& c) { return c.GetBloodTrailRotationOffset(); }, [](C& c, const Euler& e) { c.SetBloodTrailRotationOffset(e); });
    num("Subdivide", &C::subdivide, "Weapon swings that rotate more than this limit will be subdivided");
    // Data speaks in degrees, but the weapon stores just the cosine of half the angle. Reading the
    // key recomputes the degrees, so small rounding differences from the authored number are
    // normal.
    angle("FireConeAngle", [](const C& c) { return c.GetFireConeAngle(); }, [](C& c, const float& v) { c.SetFireConeAngle(v); }, "Maximum Degrees the weapon can be off from facing its target when firing");
    mem("ChatterType", &C::chatterType, "Catagorized type of weapon used to define chatter events.");
    mem("TurretTrackingSound", &C::turretTrackingSound, nullptr);
    mem("TurretStoppedTrackingSound", &C::turretStoppedTrackingSound, nullptr);
    mem("AttachImpactFXToTarget", &C::attachImpactFXToTarget, nullptr);
    mem("TargetImpactFXToHolder", &C::targetImpactFXToHolder, nullptr);
    mem("FiringAnimation", &C::firingAnimation, nullptr);
    mem("ReloadAnim", &C::reloadAnim, nullptr);
    // ---- Ammunition and reload.
    mem("NumberOfRoundsInClip", &C::numberOfRoundsInClip, "Number of rounds allowed to fire before reload animation plays.");
    // An accessor rather than a plain member so that counts below 1 can be turned away.
    d.Accessor<int32_t>("NumberOfRoundsFiredPerShot", [](const C& c) { return c.GetNumberOfRoundsFiredPerShot(); }, [](C& c, const int32_t& v) { c.SetNumberOfRoundsFiredPerShot(v); }).SetDescription("Number of rounds fired per shot.");
    num("ShotSprayAngle", &C::shotSprayAngle, "Maximum random angle for each shot.");
    num("ReloadDuration", &C::reloadDuration, "Duration of time to wait before refilling a clip.");
    // Replacing this list may have to move holds from the old meshes to the new ones, which a
    // direct write to the member would skip.
    d.Accessor<Array<MeshSetRef>>("MeshReferences", [](const C& c) { return c.GetMeshReferences(); }, [](C& c, const Array<MeshSetRef>& m) { c.SetMeshReferences(m); });
    mem("EquippedSound", &C::equippedSound, "Sound to play while equipped");
    // ---- Aiming and targeting.
    mem("CameraAimMode", &C::cameraAimMode, nullptr);
    mem("ShouldUseAutoAim", &C::shouldUseAutoAim, "Whether the weapon should use some kind of auto-aiming, note that the WEAPON doesn't autoaim by itself");
    vec("AutoAimOrientedBoxDimensions", &C::autoAimOrientedBoxDimensions, "The dimension of the region listener for auto targetting");
    vec("AutoAimOrientedBoxCenterOffset", &C::autoAimOrientedBoxCenterOffset, "The offset of the region listener for auto targetting");
    mem("UseHolderFacingWhenTargetModeNone", &C::useHolderFacingWhenTargetModeNone, "If we should use the weapon holder's facing vector for the firing direction when we don't have a target").SetDefault(Any::Make(false));
    range("AutoAimAngleRange", &C::autoAimAngleRange, "Only get the targets that are within this angle of the forward vector");
    mem("UseAutomaticFiring", &C::useAutomaticFiring, "Whether to use automatic firing.").SetDefault(Any::Make(false));
    // ---- Bursts and the rest.
    mem("BurstCount", &C::burstCount, "Number of shots to fire when trigger is pulled.  Not compatible with automatic weapons.");
    num("PostBurstDelay", &C::postBurstDelay, "Time after a burst the weapon is unfirable and unreloadable");
    mem("AnimateOnEveryShotOfBurst", &C::animateOnEveryShotOfBurst, "Play Fire Animation on every shot of a burst - or not!");
    mem("ProjectileIsNeutralTeam", &C::projectileIsNeutralTeam, "If true, projectile will be neutral instead of friendly to the shooter");
    mem("AllowAutoReload", &C::allowAutoReload, "If changed to false, the gun will not auto reload when empty");
    mem("ReloadDestroysProjectiles", &C::reloadDestroysProjectiles, "If set to true, projectiles are tracked and destroyed when reload is pressed");
    mem("UseTargetHeartOffset", &C::useTargetHeartOffset, nullptr);
    vec("TargetHeartOffset", &C::targetHeartOffset, nullptr);
    // clang-format on
}

// ---- Accessor conversions.

void CoWeapon::SetMeleeDamageImpulseDir(const vec3& direction) { m_meleeImpulseDir = NormalisedIfLong(direction); }

// Same rule as the melee direction: unit length when long enough, otherwise stored unchanged.
void CoWeapon::SetRangedDamageImpulseDir(const vec3& direction) { m_rangedImpulseDir = NormalisedIfLong(direction); }

// Keeps two forms of one setting, the degrees and the cosine of half of them. Write the angle
// through this method, or the two will disagree.
void CoWeapon::SetMeleeAttackAngle(float degrees) {
    // Comes before both writes, so a refused value leaves the old degrees and the old cosine as a
    // matching pair.
    if (RefuseNonFinite(degrees, "MeleeAttackAngle"))
        return;
    m_meleeAttackAngle = degrees;
    // Halved because the angle spans both sides of the facing direction. 90 gives cos 45 = 0.707,
    // 180 gives 0, and 360 gives cos 180 = -1, the lowest cosine there is, which matches
    // omnidirectional.
    m_meleeAttackCos = Cos(degrees * 0.5f * kDegreesToRadians);
}

// Inverts SetFireConeAngle: the arc cosine gives the half angle, which is doubled and turned into
// degrees. A stored 0.5 gives 60 degrees, so 120 is returned.
float CoWeapon::GetFireConeAngle() const {
    // The clamp guards against a cosine that rounding has pushed just past 1 or -1, where an arc
    // cosine is undefined.
    return 2.0f * Acos(std::clamp(m_fireConeCos, -1.0f, 1.0f)) * kRadiansToDegrees;
}

// Degrees outside 0 to 360 are accepted but do not read back as written, because only the cosine
// is kept. 400 becomes cos 200 = -0.94, which the getter returns as 320; -90 comes back as 90.
void CoWeapon::SetFireConeAngle(float degrees) {
    if (RefuseNonFinite(degrees, "FireConeAngle"))
        return;
    m_fireConeCos = Cos(degrees * 0.5f * kDegreesToRadians);
}

// Stores the delay and derives from it whether automatic holstering is on. Both stay as they were
// when the value is refused.
void CoWeapon::SetAutoHolsterTime(float seconds) {
    if (RefuseNonFinite(seconds, "AutoHolsterTime"))
        return;
    m_autoHolsterTime = seconds;
    // Zero or a negative time switches holstering off, while 2.5 switches it on. The time itself
    // is stored either way.
    m_autoHolster = seconds > 0.0f;
}

// Takes ownership of the argument, which must come from new because it is later deleted here.
// Passing null drops the current explosion. Pointers obtained earlier from the getter dangle once
// a different object is set.
void CoWeapon::SetRangedAttackExplosion(ExplosionData* explosion) {
    // Setting the pointer already held must not delete it, or the member would be left pointing at
    // freed memory. Deleting a null old pointer does nothing, so the first assignment needs no
    // special case.
    if (explosion != m_rangedExplosion)
        delete m_rangedExplosion;
    m_rangedExplosion = explosion;
}

// Same ownership rule as the ranged setter, on its own member. One object must not be given to
// both, since each setter would delete it.
void CoWeapon::SetMeleeAttackExplosion(ExplosionData* explosion) {
    if (explosion != m_meleeExplosion)
        delete m_meleeExplosion;
    m_meleeExplosion = explosion;
}

// Converts once on write, so users of the stored rotation need not repeat the conversion.
void CoWeapon::SetBloodTrailRotationOffset(const Euler& angles) { m_bloodTrailRotation = quat::FromEuler(angles); }

// Swaps the mesh list. When the weapon currently holds its meshes, the holds move with the list;
// otherwise the list is simply replaced.
void CoWeapon::SetMeshReferences(const Array<MeshSetRef>& meshes) {
    if (m_meshesHeld) {
        // The new meshes are held before the old ones are let go, so a mesh in both lists does not
        // go through a moment without a hold. Going from A, B to B, C, B stays held throughout.
        HoldMeshes(meshes, true);
        // Has to run before the assignment below, while the member still lists the old meshes.
        HoldMeshes(m_meshReferences, false);
    }
    // The held flag is left alone: the new list now stands in the same state, held or not, as the
    // old one did.
    m_meshReferences = meshes;
}

// Accepts 1 and above. There is no clamping: 0 or -3 does not become 1 but leaves the earlier
// count in place.
void CoWeapon::SetNumberOfRoundsFiredPerShot(int32_t rounds) {
    if (rounds < 1) {
        // Logs both the rejected number and the count that remains in force, so the data error can
        // be traced from the warning.
        Trace::Printf(TT_Gameplay, TL_Warning, "CoWeapon: NumberOfRoundsFiredPerShot %d is below 1; %d kept", rounds,
                      m_roundsPerShot);
        return;
    }
    m_roundsPerShot = rounds;
}

// Gives callers a stance set they can use without a null test, creating an empty one on first
// need. A set already supplied through the CoreStances key is returned as it is.
CoreStanceSet& CoWeapon::EnsureCoreStances() {
    // Creates the set only when there is none, so repeated calls return the same object and keep
    // what was put into it.
    if (m_coreStances == nullptr)
        m_coreStances = new CoreStanceSet();
    return *m_coreStances;
}

}  // namespace Yx
