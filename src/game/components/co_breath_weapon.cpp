/*
 * Turns a held trigger into a continuous stream that is paid for with fuel. BeginFire checks the
 * latches and the fuel and opens the weapon through SetWeaponActive. Tick then clears the hit
 * list, runs the base weapon, moves the effect and drains or refills fuel. ProcessWeaponHit
 * handles one touched entity at a time and scales damage and push by the world step, so the
 * per-second settings hold at any tick length. The hit list lasts one tick and limits a target to
 * one hit, while m_spunTargets lasts one activation and limits the entry spin to one per target.
 */
#include "game/components/co_breath_weapon.h"

#include <algorithm>
#include <cmath>

#include "animation/co_skeleton.h"
#include "core/math_util.h"
#include "core/random_generator.h"
#include "core/transform.h"
#include "effects/effect_manager.h"
#include "game/combat/co_damageable.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/damage_info.h"
#include "game/combat/weapon_helpers.h"
#include "game/components/weapon_variant_support.h"
#include "game/rules/mech_controller_seams.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/finite_attribute.h"
#include "physics/components/co_physics.h"
#include "physics/terrain/physical_material_type.h"

namespace Yx {

YX_RTTI_DEFINE(CoBreathWeapon, CoWeapon)

namespace {

constexpr const char* kBreathRecord = "CoBreathWeapon";
// A vertical flame stops lifting a target rising faster than this (m/s)
// and pulls one slower than kPullSpeed back toward its axis.
constexpr float kLiftSpeed = 5.0f;
constexpr float kPullSpeed = 2.0f;
// The GetTeamRelation result that the hit code below treats as friendly.
constexpr int kFriendly = 1;

}  // namespace

const AttributeList& CoBreathWeapon::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoBreathWeapon, CoWeapon>([](AttributeDeclarer<CoBreathWeapon>& d) {
        using C = CoBreathWeapon;
        // Registers one scalar key. The defaults given to these helpers match the member
        // initialisers in the header, so a changed default belongs in both places.
        const auto num = [&](const char* name, float C::*member, float value, const char* help) {
            d.Add(new FiniteAttribute<float>(MemberOffset<C>(member), name, kBreathRecord))
                .SetDefault(Any::MakeFloat(value))
                .SetDescription(help);
        };
        const auto vec = [&](const char* name, vec3 C::*member, const char* help) {
            d.Add(new FiniteAttribute<vec3>(MemberOffset<C>(member), name, kBreathRecord))
                .SetDefault(Any::Make(vec3(0.0f, 0.0f, 0.0f)))
                .SetDescription(help);
        };
        // clang-format off
        num("FuelMax", &C::fuelMax, -1.0f, "Max amount of fuel the weapon can hold.  -1 means infinite fuel.");
        // Used as a fraction, not as 0 to 100: BeginFire compares it with fuel / fuelMax. With
        // FuelMax 10 and the default 0.5, the weapon starts only above 5 units.
        num("FuelMinToFire", &C::fuelMinToFire, 0.5f, "Percentage amount of m_fFuelMax that is required to fire.");
        num("FuelDepletionRate", &C::fuelDepletionRate, 1.0f, "How much fuel is used per second when firing.");
        num("FuelRefillRate", &C::fuelRefillRate, 1.0f, "How much fuel is recovered per second when not firing.");
        d.Member("VerticalFlame", &C::verticalFlame).SetDefault(Any::Make(false)).SetDescription("If true, zeros the x/z velocity of targets each frame and tries to keep it in the middle of the flame.");
        num("BreathImpulseToMassRatio", &C::breathImpulseToMassRatio, -1.0f, "If set, tries to apply target mass time BreathImpulseToMassRatio per second but never exceeds BreathImpulsePerSec.");
        // The default has zero width, which PushTarget reads as no fading.
        d.Add(new FiniteAttribute<Range<float>>(MemberOffset<C>(&C::breathImpulseFadeRange), "BreathImpulseFadeRange", kBreathRecord)).SetDefault(Any::Make(Range<float>{-1.0f, -1.0f})).SetDescription("If set, Fade the impulse to zero between these distances.");
        num("BreathImpulseMaxTargetMass", &C::breathImpulseMaxTargetMass, -1.0f, "If defined, don't apply impulse to targets heavier than this.");
        // Heavy targets still take the full damage, only under this type; it is the push that they
        // are spared.
        d.Member("HeavyTargetDamageType", &C::heavyTargetDamageType).SetDescription("If BreathImpulseMaxTargetMass is defined and target mass exceeds it, uses this damage type instead of the melee damage type");
        num("BreathDps", &C::breathDps, 0.0f, "How much damage the breath causes over one second.");
        num("BreathImpulsePerSec", &C::breathImpulsePerSec, 0.0f, "Impulse applied to affected units away from weapon over 1 second.");
        vec("BreathInitialAngularImpulse", &C::breathInitialAngularImpulse, "Angular impulse (using rand) applied once when a new entity enters the weapon");
        d.Member("BreathEffect", &C::breathEffect).SetDescription("The effect to play when the weapon is active.");
        d.Member("BreathEffectJoint", &C::breathEffectJoint).SetDescription("The joint on the holder the breath effect should attach to. If undefined it attaches directly to the weapon.");
        vec("BreathEffectOffset", &C::breathEffectOffset, "Positional offset for the breath effect.");
        vec("BreathEffectRot", &C::breathEffectRot, "Rotational offset for the breath effect.");
        d.Member("AllowDamageToFriendly", &C::allowDamageToFriendly).SetDefault(Any::Make(false)).SetDescription("Allow friendly fire.");
        d.Member("AllowBuffsToFriendly", &C::allowBuffsToFriendly).SetDefault(Any::Make(false)).SetDescription("Allow buffs to friendly units.");
        // clang-format on
    });
}

CoBreathWeapon::CoBreathWeapon() : m_spunTargets(kMEMTAG_Gameplay) {}

// Covers a component that is destroyed while its effect is still running, without relying on
// OnRemoved having been called.
CoBreathWeapon::~CoBreathWeapon() { DestroyBreathEffect(); }

void CoBreathWeapon::OnAdded() {
    // A weapon starts full. With infinite fuel this copies the negative marker, which is never
    // drained because Tick returns before the fuel step.
    fuel = fuelMax;
    CoWeapon::OnAdded();
}

void CoBreathWeapon::OnRemoved() {
    CoWeapon::OnRemoved();
    DestroyBreathEffect();
}

// Ends the effect at once instead of letting it fade out. SetWeaponActive starts a new one only
// when m_breathEffect is null.
void CoBreathWeapon::DestroyBreathEffect() { EndWeaponEffect(m_breathEffect, EffectEnd::kImmediately); }

void CoBreathWeapon::BeginFire(int32_t) {
    if (m_breathing || m_exhausted)
        return;
    // Written as a negated "greater than" so that a FuelMax of zero, where 0 / 0 is not a number,
    // also refuses to start. The comparison is strict: exactly half a tank does not pass a minimum
    // of 0.5.
    if (!HasInfiniteFuel() && !(fuel / fuelMax > fuelMinToFire))
        return;
    // The requested shot count is ignored. Fuel ends the stream, so the base gets a count that
    // will not run out first.
    CoWeapon::BeginFire(kUnlimitedShots);
    SetRoundsLeft(kUnlimitedShots);
    SetWeaponActive(true, false, nullptr);
}

void CoBreathWeapon::EndFire() {
    // The base already sends the end-fire operation for a local twin.
    CoWeapon::EndFire();
    // Clears both latches, also when the weapon has already stopped because it ran dry. That makes
    // the trigger release the event that lets BeginFire work again.
    SetWeaponActive(false, false, nullptr);
}

int32_t CoBreathWeapon::GetShotsLeft() const {
    return HasInfiniteFuel() ? kUnlimitedShots : FloatToInt32Saturating(fuel);
}

void CoBreathWeapon::SetWeaponActive(bool active, bool unused, Entity* spare) {
    // A local twin skips the base call but still keeps its own latches and effect.
    if (twinRole != kTwin_Local)
        CoWeapon::SetWeaponActive(active, unused, spare);
    m_breathing = active;
    // Set together with m_breathing and cleared together with it. The two differ only after Tick
    // has run the fuel dry and sets this one again.
    m_exhausted = active;
    if (!active) {
        DestroyBreathEffect();
        return;
    }
    // A new activation forgets who was already spun and hit, so a target still standing in the
    // stream gets its entry spin again.
    m_spunTargets.Clear();
    ClearHitEntities();
    // The simulated twin shows no effect, and an effect that is still held is kept, so repeated
    // activation does not stack a second one.
    if (twinRole == kTwin_Simulated || !m_breathEffect.IsNull() || !breathEffect.IsValid())
        return;
    vec3 position;
    quat rotation;
    // With no joint or fire point the weapon still breathes and hits, just without a visible
    // effect.
    if (!GetBreathTransform(position, rotation))
        return;
    Entity* holder = LiveEntity(GetHolder());
    // The effect is owned by the local player's entity when the seam returns one for this holder,
    // otherwise by the holder itself, which may be null.
    Entity* owner = holder != nullptr ? GetMechControllerSeams().LocalPlayerEntity(*holder) : nullptr;
    if (owner == nullptr)
        owner = holder;
    const EntityWorld* world = World();
    m_breathEffect =
        SpawnEffect(owner, int32_t(world != nullptr ? world->Index() : 0), breathEffect, position, rotation);
}

bool CoBreathWeapon::GetBreathTransform(vec3& position, quat& rotation) const {
    Transform frame;
    // A named joint has no fallback: if the holder, its skeleton or the joint is absent the call
    // fails and does not try the fire point.
    if (!breathEffectJoint.IsEmpty()) {
        Entity* holder = LiveEntity(GetHolder());
        CoSkeleton* skeleton = holder != nullptr ? holder->GetComponent<CoSkeleton>() : nullptr;
        if (skeleton == nullptr || !skeleton->GetJointWorldTransform(breathEffectJoint, frame))
            return false;
    } else if (!GetFireTransform(*this, frame)) {
        return false;
    }
    // The offset is given in the frame's own axes, so it is rotated into world space before it is
    // added. The extra rotation is likewise applied inside the frame, which makes it turn with the
    // joint or weapon.
    position = frame.position + quat::Rotate(breathEffectOffset, frame.rotation);
    rotation = frame.rotation * quat::FromEuler(Euler(breathEffectRot));
    return true;
}

void CoBreathWeapon::Tick(float dt) {
    // Must come before the base tick. ProcessWeaponHit skips entities in this list, so without the
    // clear a target would be struck once per activation instead of once per tick.
    ClearHitEntities();
    CoWeapon::Tick(dt);
    // The effect is moved by hand every tick to follow the joint or muzzle. If the transform can't
    // be resolved it stays at its last place.
    if (EffectInstance* effect = m_breathEffect.Get()) {
        vec3 position;
        quat rotation;
        if (GetBreathTransform(position, rotation))
            effect->SetTransform(rotation, position);
    }
    if (HasInfiniteFuel())
        return;
    if (m_breathing) {
        fuel -= fuelDepletionRate * dt;
        // Only a negative result counts as dry, so landing exactly on zero allows one more tick.
        // Example: 0.01 fuel at rate 1 and a step of 1/60 gives about -0.007, which is set to 0
        // and ends the fire.
        if (fuel < 0.0f) {
            fuel = 0.0f;
            EndFire();
            // Must follow EndFire, which clears this latch through SetWeaponActive. In the other
            // order a held trigger could restart the stream as soon as enough fuel was back.
            m_exhausted = true;
        }
    } else {
        // Refilling also runs while exhausted. The attack-rate multiplier speeds up the refill but
        // not the drain: rate 1 with multiplier 2 recovers 2 units per second, capped at fuelMax.
        fuel = std::min(fuelMax, fuel + fuelRefillRate * GetAttackRateMultiplier() * dt);
    }
}

void CoBreathWeapon::ProcessWeaponHit(float length, const RayHit& hit, ImpactResult*) {
    Entity* target = LiveEntity(hit.entity.Peek());
    Entity* holder = LiveEntity(GetHolder());
    // The stream passes over its holder, the weapon's own entity and whatever was already struck
    // this tick.
    if (target == nullptr || target == holder || target == GetEntity() || HitEntities().Find(target->Handle()) >= 0)
        return;
    // Recorded before the checks below, so a target without a body or a spared friend is also
    // looked at only once per tick.
    AddHitEntity(target);
    CoPhysics* physics = BodyOf(target);
    if (physics == nullptr)
        return;
    const bool friendly = holder != nullptr && target->GetTeamRelation(*holder) == kFriendly;
    if (friendly && !allowDamageToFriendly && !allowBuffsToFriendly)
        return;
    EntityWorld* world = World();
    // This call receives no time step, so the world's own is used to turn per-second values into
    // per-tick ones.
    const float step = WorldStep(world);
    vec3 contact = hit.position;
    // A negative fraction means the contact is moved from the reported position along the ray.
    // With fraction -0.25 and length 8 it shifts by 2 units.
    if (hit.fraction < 0.0f)
        contact = contact + hit.direction * (-hit.fraction * length);
    CoTransform* holderTransform = holder != nullptr ? holder->GetCoTransform() : nullptr;
    const vec3 holderPosition = holderTransform != nullptr ? holderTransform->GetAbsPosition() : vec3();
    const vec3 targetPosition = physics->GetAbsPosition();
    const quat yaw = YawRotationBetween(targetPosition, holderPosition);
    const float mass = physics->GetMass();
    // A negative limit switches the heavy class off, and a mass exactly at the limit is not heavy.
    const bool heavy = breathImpulseMaxTargetMass >= 0.0f && mass > breathImpulseMaxTargetMass;

    if (!friendly || allowDamageToFriendly) {
        // The melee impulse is turned about the vertical axis only, using the positions of target
        // and holder. It is separate from the breath push below and is not scaled by the step.
        const vec3 impulse = quat::Rotate(GetMeleeDamageImpulseDir() * meleeDamageImpulseMag, yaw);
        // At 30 damage per second and a step of 1/60, each tick deals 0.5.
        DoDamage(target, breathDps * step, heavy ? heavyTargetDamageType : meleeDamageType, contact, hit.normal,
                 impulse, meleeFlinchDistance, meleeFlinchTime, nullptr);
    }
    if (breathImpulsePerSec > 0.0f && !heavy)
        PushTarget(*target, *physics, holderPosition, heavy, step);
    if (!buff.IsEmpty())
        GetCombatGameplay().ApplyBuff(buff, *target, holder, false, GetDamageMultiplier());
    const int32_t material = HitMaterial(physics, hit.material);
    PlayImpactEffects(nullptr, target, material, contact, hit.normal, false);
    // Blocking is marked after damage, push, buff and effects, so the blocking target itself still
    // receives them.
    if (IsBlockingHit(*physics))
        MarkBlocked();
    // Only flesh that is not friendly updates the tick, and an invulnerable target does not. A
    // target without CoDamageable does count.
    if (physics->GetPhysicalMaterial() == kPMT_Flesh && (holder == nullptr || holder->GetTeamRelation(*target) != kFriendly)) {
        const CoDamageable* damageable = CoDamageable::Of(target);
        if (damageable == nullptr || !damageable->IsInvulnerable())
            lastFleshHitTick = world != nullptr ? world->ElapsedTicks() : 0;
    }
}

void CoBreathWeapon::PushTarget(Entity& target, CoPhysics& physics, const vec3& holderPosition, bool, float step) {
    // Points from the holder to the target. Its length drives the distance fade, and its x and z
    // parts drive the pull toward the axis of a vertical flame.
    const vec3 d = physics.GetAbsPosition() - holderPosition;
    vec3 direction = verticalFlame ? vec3(0.0f, 1.0f, 0.0f) : d;
    if (!verticalFlame)
        direction.Normalize();
    const float mass = physics.GetMass();
    float strength = breathImpulsePerSec;
    // The mass ratio can only weaken the push. With mass 50, ratio 4 and BreathImpulsePerSec 300
    // the strength is min(300, 200) = 200, so light targets are not thrown harder than heavier
    // ones.
    if (breathImpulseToMassRatio >= 0.0f)
        strength = std::min(breathImpulsePerSec, mass * breathImpulseToMassRatio);
    const Range<float>& fade = breathImpulseFadeRange;
    if (fade.max - fade.min > 0.0f && fade.max > 0.0f) {
        // A vertical flame fades with height above the holder, not with distance. A target below
        // the holder has a negative height and, when the range starts at zero or more, gets the
        // full strength.
        const float distance = verticalFlame ? d.y : d.Length();
        if (distance >= fade.max) {
            strength = 0.0f;
        } else if (distance > fade.min) {
            // Linear fade. With a range of 5 to 10 and strength 20, a target at 7 has s = 0.4 and
            // gets 12.
            const float s = (distance - fade.min) / (fade.max - fade.min);
            strength = Clamp((1.0f - s) * strength, 0.0f, breathImpulsePerSec);
        }
    }
    if (verticalFlame) {
        if (physics.GetVelocity().y > kLiftSpeed)
            strength = 0.0f;
        // First contact in this activation: a random spin is added and sideways speed is removed,
        // while vertical speed is kept. Later ticks skip this block and rely on the pull below.
        if (m_spunTargets.Find(target.Handle()) < 0) {
            const vec3& spin = breathInitialAngularImpulse;
            // A spin setting of practically zero makes no random draws, so it does not advance the
            // generator.
            if (std::fabs(spin.x) >= 1e-5f || std::fabs(spin.y) >= 1e-5f || std::fabs(spin.z) >= 1e-5f) {
                RandomGenerator& rng = GetRNG();
                const float x = rng.FloatInRange(-1.0f, 1.0f);
                const float y = rng.FloatInRange(-1.0f, 1.0f);
                const float z = rng.FloatInRange(-1.0f, 1.0f);
                physics.AddAngularImpulse(vec3(spin.x * x, spin.y * y, spin.z * z));
            }
            // Read again and written back with only x and z cleared, so a falling or rising target
            // keeps its vertical motion.
            vec3 velocity = physics.GetVelocity();
            velocity.x = 0.0f;
            velocity.z = 0.0f;
            physics.SetVelocity(velocity);
            m_spunTargets.PushBack(&target);
        }
    }
    if (strength != 0.0f)
        physics.AddLinearImpulse(direction * (strength * step));
    if (verticalFlame) {
        const vec3 velocity = physics.GetVelocity();
        // The dot product is negative when the target drifts away from the axis. Targets already
        // moving inward or rising at kPullSpeed or more are left alone, which avoids pushing them
        // through the centre.
        if (velocity.y < kPullSpeed && -d.x * velocity.x + -d.z * velocity.z < 0.0f)
            physics.AddLinearImpulse(vec3(-d.x, 0.0f, -d.z) * (mass * step));
    }
}

}  // namespace Yx
