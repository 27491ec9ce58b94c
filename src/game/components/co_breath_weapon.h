// CoBreathWeapon: a weapon that emits a continuous stream (a flame, a
// breath) while its trigger is held and it has fuel. While breathing its
// melee window is open and every entity the hit volume touches is struck
// once per tick: damage per second, a push away from the weapon (or, for a
// vertical flame, a lift that keeps it in the column), the buff and the
// melee impact effects. Fuel drains while breathing and refills while not;
// running dry latches until the trigger is released.
//
// A negative FuelMax is infinite fuel: the start test passes, breathing
// neither drains nor exhausts, and the shots left are the int32 maximum.
//
// Lock-step: fuel, the latches and every hit are Game-world state of the
// ordinary or simulated weapon; the spin draws come from the component's
// own generator. The breath effect is presentation, never read back.
//
// Ownership: the weapon owns its breath effect handle. Main thread only.
#pragma once
#include <cstdint>

#include "core/range.h"
#include "core/vec3.h"
#include "effects/effect.h"
#include "effects/effect_instance.h"
#include "game/combat/co_weapon.h"
#include "object/entity/entity_ref.h"
#include "resources/rs_ref.h"

namespace Yx {

class CoBreathWeapon : public CoWeapon {
    YX_RTTI_DECLARE(CoBreathWeapon)
public:
    static const AttributeList& GetAttributeList();
    static constexpr int32_t kUnlimitedShots = 2147483647;

    CoBreathWeapon();
    ~CoBreathWeapon() override;

    void OnAdded() override;
    void OnRemoved() override;
    void Tick(float dt) override;
    void SetWeaponActive(bool active, bool unused, Entity* spare) override;
    // Starts only when neither breathing nor exhausted and the fuel fraction
    // is strictly above FuelMinToFire.
    void BeginFire(int32_t shots) override;
    void EndFire() override;
    // The fuel truncated toward zero (saturated); infinite fuel: the maximum.
    int32_t GetShotsLeft() const override;
    void ProcessWeaponHit(float length, const RayHit& hit, ImpactResult* result) override;

    // Where the breath effect is: BreathEffectJoint on the holder's root
    // skeleton, else the fire point in the weapon's orientation; moved by
    // the offsets. False when neither resolves.
    bool GetBreathTransform(vec3& position, quat& rotation) const;
    bool HasInfiniteFuel() const { return fuelMax < 0.0f; }
    bool IsBreathing() const { return m_breathing; }
    bool IsExhausted() const { return m_exhausted; }
    bool IsBreathEffectRunning() const { return !m_breathEffect.IsNull(); }
    const EffectHandle& BreathEffectHandle() const { return m_breathEffect; }
    uint32_t SpunTargetCount() const { return m_spunTargets.Count(); }

    float fuel = -1.0f;
    // ---- Prototype keys, in registration order.
    float fuelMax = -1.0f;
    float fuelMinToFire = 0.5f;       // fraction of FuelMax, exceeded to start
    float fuelDepletionRate = 1.0f;   // fuel per second while breathing
    float fuelRefillRate = 1.0f;      // fuel per second while not
    bool verticalFlame = false;
    float breathImpulseToMassRatio = -1.0f;  // negative: off
    Range<float> breathImpulseFadeRange{-1.0f, -1.0f};  // metres
    float breathImpulseMaxTargetMass = -1.0f;  // negative: off
    DamageTypes heavyTargetDamageType = kDAMAGE_None;
    float breathDps = 0.0f;
    float breathImpulsePerSec = 0.0f;
    vec3 breathInitialAngularImpulse{0.0f, 0.0f, 0.0f};
    RsRef<Effect> breathEffect;
    Name breathEffectJoint;
    vec3 breathEffectOffset{0.0f, 0.0f, 0.0f};
    vec3 breathEffectRot{0.0f, 0.0f, 0.0f};  // Euler degrees
    bool allowDamageToFriendly = false;
    bool allowBuffsToFriendly = false;

protected:
    // Ends the breath effect at once (the death ray's removal reuses it).
    void DestroyBreathEffect();

private:
    // The push of one touched target (step 6 of a hit).
    void PushTarget(Entity& target, CoPhysics& physics, const vec3& holderPosition, bool heavy, float step);

    bool m_exhausted = false;
    bool m_breathing = false;
    EntityHandleArray m_spunTargets;
    EffectHandle m_breathEffect;
};

}  // namespace Yx
