// CoPacificBossDeathRay: a boss's breath weapon whose aim follows a joint of
// a target entity's skeleton. Script starts the warm-up (a targeting effect
// at the muzzle) and then switches the ray active (splash and impact effects
// and an impact sound at the target point). While it fires or targets, the
// weapon entity turns to the target point every tick and the effects and
// sound follow it; EndFire and removal end them.
//
// Lock-step: the turn and the breath are Game-world state; the effects and
// the sound are presentation, never read back.
//
// Ownership: the ray owns its effect and sound handles and a counted handle
// of its target entity. Main thread only.
#pragma once

#include "audio/data/sound_cue.h"
#include "audio/sound_handle.h"
#include "game/components/co_breath_weapon.h"
#include "game/rules/spawn_event.h"

namespace Yx {

class CoPacificBossDeathRay : public CoBreathWeapon {
    YX_RTTI_DECLARE(CoPacificBossDeathRay)
public:
    static const AttributeList& GetAttributeList();
    static CoPacificBossDeathRay* Of(const Entity* entity);

    ~CoPacificBossDeathRay() override;

    // The breath weapon's removal, then every effect and the sound end.
    void OnRemoved() override;
    void Tick(float dt) override;
    // The breath weapon's end; the splash and impact effects and the impact
    // sound end at once.
    void EndFire() override;

    // The target joint's world position on the target's root skeleton; the
    // origin without a target, its skeleton or the joint.
    vec3 GetTargetPoint() const;
    // Targets joint of target; with withEffect a targeting effect starts at
    // the weapon unless one lives.
    void BeginTargeting(const Name& joint, Entity* target, bool withEffect);
    // Ends the warm-up; the splash and impact effects (once each) and the
    // impact sound start at the target point.
    void Activate();

    bool IsTargeting() const { return m_targeting; }
    const Name& TargetJoint() const { return m_targetJoint; }
    Entity* TargetEntity() const { return m_targetEntity.Peek(); }
    const EffectHandle& TargetingEffectHandle() const { return m_targetingEffect; }
    const EffectHandle& SplashEffectHandle() const { return m_splashEffect; }
    const EffectHandle& ImpactEffectHandle() const { return m_impactEffect; }
    const SoundHandle& ImpactSoundHandle() const { return m_impactSound; }

    // ---- Prototype keys, in registration order.
    RsRef<Effect> targetingEffect;
    RsRef<Effect> splashEffect;
    RsRef<Effect> impactEffect;
    SoundCue impactSound;
    SpawnEventRef spawnEventClumpReference;  // kept with the boss; read by nothing

private:
    vec3 WeaponPosition() const;
    void EndImpact();

    EffectHandle m_targetingEffect;
    EffectHandle m_impactEffect;
    EffectHandle m_splashEffect;
    SoundHandle m_impactSound;
    Name m_targetJoint;
    EntityRef m_targetEntity;
    bool m_targeting = false;
};

}  // namespace Yx
