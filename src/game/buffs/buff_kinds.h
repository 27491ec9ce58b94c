// The buff kinds: each changes one value that another component of the
// target owns while the instance is active and takes back exactly that
// change when it stops (the accumulators add deltas and recompute their
// effective value from the whole sum, so instances stack and end in any
// order). Each kind registers under its class name with Buff as parent, so
// a Buff resource text naming the class reads into it; Clone copies the
// authored fields and resets the run-time ones.
//
// Lock-step: every run-time field is Game-world state; effects and sounds
// are presentation and never read back. The sentient attacker draws from
// SimRandom() only. Threading: main thread, inside the Game world's tick.
#pragma once
#include <cstdint>

#include "audio/data/sound_cue.h"
#include "core/range.h"
#include "core/vec3.h"
#include "effects/effect.h"
#include "game/buffs/buff.h"
#include "game/combat/data/explosion_data.h"
#include "object/entity/entity_partition.h"
#include "object/entity/entity_ref.h"
#include "object/prototype/prototype_ref.h"
#include "resources/rs_ref.h"
#include "sim/game_enums.h"

namespace Yx {

struct ClampedModifier;

class HealBuff : public Buff {
    YX_RTTI_DECLARE(HealBuff)
public:
    static const AttributeList& GetAttributeList();
    Buff* Clone() const override;
    bool CanApply(Entity* target, Entity* instigator) override;
    // Heals HealthAmount x Scale per second; the base sound stays put.
    void Tick(float dt) override;

    float healthAmount = 0.0f;  // per second
    bool applyToHealthyTargets = false;
};

// The delta of one accumulator of the target's current weapon, moved to
// whichever weapon is current on each tick.
class WeaponModifierBuff : public Buff {
public:
    ~WeaponModifierBuff() override = default;
    bool CanApply(Entity* target, Entity* instigator) override;
    void Tick(float dt) override;
    void OnApplied() override;
    void OnRemoved() override;

    EntityRef weapon;  // the weapon entity holding the delta
    float appliedDelta = 0.0f;

protected:
    virtual float Delta() const = 0;
    virtual ClampedModifier* AccumulatorOf(Entity& weapon) const = 0;
};

class HitDamageBuff : public WeaponModifierBuff {
    YX_RTTI_DECLARE(HitDamageBuff)
public:
    static const AttributeList& GetAttributeList();
    Buff* Clone() const override;

    float hitMultiplier = 0.0f;
    // Read and copied; changes nothing.
    bool respectDistanceFromBase = false;

protected:
    float Delta() const override { return hitMultiplier - 1.0f; }
    ClampedModifier* AccumulatorOf(Entity& weapon) const override;
};

class AttackRateBuff : public WeaponModifierBuff {
    YX_RTTI_DECLARE(AttackRateBuff)
public:
    static const AttributeList& GetAttributeList();
    Buff* Clone() const override;

    float attackRateMultiplier = 0.0f;

protected:
    float Delta() const override { return attackRateMultiplier - 1.0f; }
    ClampedModifier* AccumulatorOf(Entity& weapon) const override;
};

class SpeedBuff : public Buff {
    YX_RTTI_DECLARE(SpeedBuff)
public:
    static const AttributeList& GetAttributeList();
    Buff* Clone() const override;
    bool CanApply(Entity* target, Entity* instigator) override;
    // With DistanceScale > 0 the delta fades from full at the instigator to
    // none at DistanceScale metres.
    void Tick(float dt) override;
    void OnApplied() override;
    void OnRemoved() override;

    float speedMultiplier = 1.0f;
    float distanceScale = -1.0f;  // metres; <= 0: no fade
    float appliedDelta = 0.0f;
};

class DamageBuff : public Buff {
    YX_RTTI_DECLARE(DamageBuff)
public:
    static const AttributeList& GetAttributeList();
    Buff* Clone() const override;
    // Forced: a dead target passes and is skipped by the tick.
    bool CanApply(Entity* target, Entity* instigator) override;
    void Tick(float dt) override;

    float damageAmount = 0.0f;  // per second
    DamageTypes damageType = kDAMAGE_None;
};

// A shield entity made at the target on activation, kept at the target and
// killed (or destroyed) on removal.
class ShieldedBuff : public Buff {
public:
    ~ShieldedBuff() override = default;
    // The shield follows the target; the base sound is not used.
    void Tick(float dt) override;

    PrototypeRef shieldProto;
    EntityRef shield;

protected:
    void CreateShield();
    void EndShield();
};

class DamageResistanceBuff : public ShieldedBuff {
    YX_RTTI_DECLARE(DamageResistanceBuff)
public:
    static const AttributeList& GetAttributeList();
    Buff* Clone() const override;
    bool CanApply(Entity* target, Entity* instigator) override;
    void OnApplied() override;
    void OnRemoved() override;

    float resistanceAmount = 0.5f;
};

class InvulnerabilityBuff : public ShieldedBuff {
    YX_RTTI_DECLARE(InvulnerabilityBuff)
public:
    static const AttributeList& GetAttributeList();
    Buff* Clone() const override;
    // Refused without an instigator: the test compares the two types.
    bool CanApply(Entity* target, Entity* instigator) override;
    void OnApplied() override;
    void OnRemoved() override;

    RsRef<Effect> hitReactEffect;
    SoundCue hitReactSoundCue;
};

class TeamChangeBuff : public Buff {
    YX_RTTI_DECLARE(TeamChangeBuff)
public:
    static const AttributeList& GetAttributeList();
    Buff* Clone() const override;
    bool CanApply(Entity* target, Entity* instigator) override;
    void Tick(float dt) override;
    void OnApplied() override;
    // Flips back; the kill counter's flag stays as it is.
    void OnRemoved() override;

    float timeToTrigger = -1.0f;    // seconds, counted down in the instance
    float teamFlipDuration = 1.0f;  // seconds
    float timeFlipped = 0.0f;
    bool flipped = false;

private:
    void Flip();
};

class TimeBombBuff : public Buff {
    YX_RTTI_DECLARE(TimeBombBuff)
public:
    static const AttributeList& GetAttributeList();
    Buff* Clone() const override;
    bool CanApply(Entity* target, Entity* instigator) override;
    void OnApplied() override;
    void OnRemoved() override;

    ExplosionData explosion;
};

class SentientAttackerBuff : public Buff, public IEntityPartitionEventListener {
    YX_RTTI_DECLARE(SentientAttackerBuff)
public:
    static const AttributeList& GetAttributeList();
    // Releases the query.
    ~SentientAttackerBuff() override;
    Buff* Clone() const override;
    // One SimRandom() draw per tick that tries to pick a victim, one more
    // for the cooldown after an attack.
    void Tick(float dt) override;
    void OnApplied() override;
    void OnRemoved() override;
    void SetSourceEntity(Entity* source) override { this->source.Set(source); }
    void OnPartitionEvent(const Array<Entity*>& entered, const Array<Entity*>& left) override {}

    DamageTypes damageType = kDAMAGE_Normal;
    float damageAmount = 10.0f;
    Range<float> damageInterval{0.5f, 2.0f};  // seconds
    float damageRadius = 10.0f;               // metres
    vec3 attackOffset{0.0f, 0.0f, 0.0f};      // world axes
    RsRef<Effect> fireEffect;
    SoundCue fireSound;
    bool useInstigator = false;
    bool playerFriendly = false;

    int32_t cooldown = 0;  // ticks
    PartitionQuery* query = nullptr;
    EntityRef source;

private:
    void ReleaseQuery();
    // Whether victim may be attacked by this buff's target.
    bool IsValidVictim(Entity* victim);
    void Attack(Entity& victim);
};

class TurretDisableBuff : public Buff {
    YX_RTTI_DECLARE(TurretDisableBuff)
public:
    static const AttributeList& GetAttributeList();
    Buff* Clone() const override;
    bool CanApply(Entity* target, Entity* instigator) override;
    void OnApplied() override;
    void OnRemoved() override;
};

}  // namespace Yx
