// CoChargeUpWeapon: a weapon that charges for ChargeDuration seconds after
// the trigger is pressed (a charge effect on the weapon), then fires a
// continuous beam for FiringDuration seconds: a ray from the fire point to
// the target each tick, the beam effect stretched between them. After the
// firing time it reloads (with a reload animation) or refills its clip.
//
// Lock-step: the timers, the rays and the clip are Game-world state; the
// charge and beam effects are presentation, never read back.
//
// Ownership: the weapon owns its two effect handles. Main thread only.
#pragma once

#include "effects/effect.h"
#include "effects/effect_instance.h"
#include "game/combat/co_weapon.h"
#include "resources/rs_ref.h"

namespace Yx {

class CoChargeUpWeapon : public CoWeapon {
    YX_RTTI_DECLARE(CoChargeUpWeapon)
public:
    static const AttributeList& GetAttributeList();

    ~CoChargeUpWeapon() override;

    void Tick(float dt) override;
    // A charge starts unless one is under way (a second press does not
    // restart it); then the weapon's own BeginFire.
    void BeginFire(int32_t shots) override;
    // Back to idle from any state: effects ended, the clip full.
    void EndFire() override;
    // Only while firing, and when the weapon itself could fire.
    bool CanFireAtTarget() override;
    // Firing; twice the rounds per shot (at least 1) left for the beam.
    void FireWeapon() override;
    // The charge ends and its effect with it.
    void StopFireEffects();

    bool IsCharging() const { return m_charging; }
    bool IsFiring() const { return m_firing; }
    float ChargeTime() const { return m_chargeTime; }
    float FiringTime() const { return m_firingTime; }
    const EffectHandle& ChargeEffectHandle() const { return m_chargeEffect; }
    const EffectHandle& BeamEffectHandle() const { return m_beamEffect; }

    // ---- Prototype keys, in registration order.
    float chargeDuration = 2.0f;  // seconds
    float firingDuration = 3.0f;  // seconds
    RsRef<Effect> chargeEffect;
    RsRef<Effect> beamEffect;

private:
    // One tick of the beam: a ray and the beam effect along it.
    void FireBeam();
    void FinishFiring();

    EffectHandle m_chargeEffect;
    EffectHandle m_beamEffect;
    float m_chargeTime = 0.0f;
    bool m_charging = false;
    bool m_firing = false;
    float m_firingTime = 0.0f;
};

}  // namespace Yx
