// The damageable's reaction states: what an entity does after a hit. A
// damage response table (read through CombatGameplay) holds prototype states
// by their registered names; CoDamageable::DoImpactResponse enters a Clone
// of the chosen one, which carries the hit. The machine owns its clones and
// holds Idle, Temp and at most one state of each other kind.
//
// Virtual operations after State's, in slot order: Clone, CanEnter,
// HandleRepeat, KnocksDown, SuppressesReflex, EndsInteractions; AnimResponse
// adds HasAnim. A reaction lasts as long as the actions its enter queued: the
// machine thinks only when none runs, and the base think returns a living
// entity to Idle.
//
// Lock-step: Game-world state; every draw comes from the owner's GetRNG in
// the order the kinds document. Main thread, inside the Game world's tick.
#pragma once
#include <cstdint>

#include "animation/anim_resource.h"
#include "core/range.h"
#include "game/combat/co_damageable.h"
#include "game/combat/data/explosion_data.h"
#include "object/entity/state.h"
#include "resources/rs_ref.h"

namespace Yx {

class AttributeList;
class PlayAnimAction;
struct Stance;

class CoDamageable::BaseState : public State {
    YX_RTTI_DECLARE(BaseState)
public:
    static const AttributeList& GetAttributeList();

    // Unless it suppresses reflexes, ends an override animation of the
    // locomotion character (its base animation back over 0.1 s).
    void OnEnter() override;
    // A living entity goes back to Idle.
    void OnThink(float dt) override;

    // A new state of this kind with the same keys, carrying hit (null for
    // the abstract kinds).
    virtual BaseState* Clone(const ImpactResult& hit) const { return nullptr; }
    virtual bool CanEnter(CoDamageable& damageable, const ImpactResult& hit) const { return false; }
    // True when this running reaction absorbs a new hit of its own kind.
    virtual bool HandleRepeat(const ImpactResult& hit) { return false; }
    virtual bool KnocksDown() const { return false; }
    virtual bool SuppressesReflex() const { return false; }
    virtual bool EndsInteractions() const { return false; }

    // The hit that started this reaction (empty in a table's prototype).
    ImpactResult hit;
    // Parts the death kinds try to dismember; -1: all.
    int32_t maxJointsToDismember = 0;
    // A candidate below the running reaction's priority is refused while
    // alive.
    uint32_t priority = 0;

    void CopyKeys(const BaseState& from) {
        maxJointsToDismember = from.maxJointsToDismember;
        priority = from.priority;
    }

protected:
    // The owning damageable and its entity (valid once in a machine).
    CoDamageable& Damageable() const;
    Entity& Self() const;
    // The current stance of entity's locomotion animation, or null.
    static const Stance* CurrentStance(const Entity& entity);
    template <class T>
    static T* CloneOf(const T& from, const ImpactResult& hit) {
        T* copy = new T();
        copy->CopyKeys(from);
        copy->hit = hit;
        return copy;
    }
};

// The state a reaction leaves for before the next is entered.
class CoDamageable::Temp : public BaseState {
    YX_RTTI_DECLARE(Temp)
public:
    BaseState* Clone(const ImpactResult& h) const override { return CloneOf(*this, h); }
};

// No reaction: counts the damageable's idle timer down and stamps the world
// times of entering and leaving.
class CoDamageable::Idle : public BaseState {
    YX_RTTI_DECLARE(Idle)
public:
    BaseState* Clone(const ImpactResult& h) const override { return CloneOf(*this, h); }
    void OnEnter() override;
    void OnExit() override;
    void Tick(float dt) override;
    void OnThink(float) override {}
    bool SuppressesReflex() const override { return true; }
};

// The reactions that play an animation of the current stance.
class CoDamageable::AnimResponse : public BaseState {
    YX_RTTI_DECLARE(AnimResponse)
public:
    static const AttributeList& GetAttributeList();

    // No CoRagdoll, a current stance on the locomotion animation, and
    // HasAnim for it.
    bool CanEnter(CoDamageable& damageable, const ImpactResult& hit) const override;
    bool EndsInteractions() const override { return interactionEnder; }
    virtual bool HasAnim(const Stance& stance) const = 0;

    // Seconds; [0, 1) for the speed spread (a value outside is refused).
    float blendInTime = 0.0f;
    float blendOutTime = 0.1f;
    float animSpeedRandomAmount = 0.0f;
    bool ignoreResponseTime = false;
    bool interactionEnder = false;

    // Queues a wait and then clip, facing from direction; playTime in
    // seconds (above 0: looped that long; else the clip's own length).
    // Answers the queued animation, or null when clip is empty.
    PlayAnimAction* PlayAnim(const RsRef<AnimResource>& clip, Directions direction, float playTime);

    void CopyKeys(const AnimResponse& from);

protected:
    // Base enter with the throttle stopped; the entity's current stance or
    // null.
    const Stance* EnterStopped();
    // A repeat of a timed reaction: once the queued animation runs (its
    // wait is over) it plays for seconds from now. Always true.
    bool ReplayFor(float seconds);
};

class CoDamageable::Flinch : public AnimResponse {
    YX_RTTI_DECLARE(Flinch)
public:
    BaseState* Clone(const ImpactResult& h) const override { return CloneOf(*this, h); }
    // The no-flinch countdown is over, and the AnimResponse test.
    bool CanEnter(CoDamageable& damageable, const ImpactResult& hit) const override;
    bool HasAnim(const Stance& stance) const override;
    void OnEnter() override;
};

class CoDamageable::Stagger : public AnimResponse {
    YX_RTTI_DECLARE(Stagger)
public:
    BaseState* Clone(const ImpactResult& h) const override { return CloneOf(*this, h); }
    bool HasAnim(const Stance& stance) const override;
    void OnEnter() override;
};

class CoDamageable::Stun : public AnimResponse {
    YX_RTTI_DECLARE(Stun)
public:
    static const AttributeList& GetAttributeList();
    BaseState* Clone(const ImpactResult& h) const override { return CloneOf(*this, h); }
    bool CanEnter(CoDamageable& damageable, const ImpactResult& hit) const override;
    // A running stun animation plays for the new stun time; always true.
    bool HandleRepeat(const ImpactResult& hit) override;
    bool HasAnim(const Stance& stance) const override;
    void OnEnter() override;
    // Seconds: the response time when above 0, else "DefaultStunTime", times
    // "StunTimeScale" and the mission rules' multiplier.
    float StunTime(const ImpactResult& hit) const;

    float defaultStunTime = 3.0f;
    float stunTimeScale = 1.0f;

    void CopyKeys(const Stun& from);
};

class CoDamageable::Shock : public AnimResponse {
    YX_RTTI_DECLARE(Shock)
public:
    static const AttributeList& GetAttributeList();
    BaseState* Clone(const ImpactResult& h) const override { return CloneOf(*this, h); }
    bool CanEnter(CoDamageable& damageable, const ImpactResult& hit) const override;
    bool HandleRepeat(const ImpactResult& hit) override;
    bool HasAnim(const Stance& stance) const override;
    void OnEnter() override;
    // Seconds: the response time when above 0, else "DefaultShockTime".
    // "ShockTimeScale" is kept with the state and does not scale it.
    float ShockTime(const ImpactResult& hit) const;

    float defaultShockTime = 3.0f;
    float shockTimeScale = 1.0f;

    void CopyKeys(const Shock& from);
};

// Sheds the armour accessory: the armour-dropped stance, response table,
// material and sound, and the weapons re-made.
class CoDamageable::LoseArmor : public BaseState {
    YX_RTTI_DECLARE(LoseArmor)
public:
    // Declares no attributes of its own; its list is its parent's.
    static const AttributeList& GetAttributeList();
    BaseState* Clone(const ImpactResult& h) const override { return CloneOf(*this, h); }
    // "UsingArmorAccessory", the armour not dropped and its health below 0.
    bool CanEnter(CoDamageable& damageable, const ImpactResult& hit) const override;
    void OnEnter() override;
};

// ---- The death and knock-down kinds (co_damageable_death_states.cpp).

class CoDamageable::DeathAnim : public BaseState {
    YX_RTTI_DECLARE(DeathAnim)
public:
    static const AttributeList& GetAttributeList();
    BaseState* Clone(const ImpactResult& h) const override { return CloneOf(*this, h); }
    bool CanEnter(CoDamageable& damageable, const ImpactResult& hit) const override;
    void OnEnter() override;
    void OnThink(float dt) override;

    bool loop = false;
    bool destroyWhenAnimCompletes = false;
    bool mustBeSupported = false;
    Range<float> animPlaybackRange{0.9f, 1.0f};
    // Runtime: the body was hidden and waits to be destroyed.
    bool hidden = false;

    void CopyKeys(const DeathAnim& from);
};

class CoDamageable::Ragdoll : public BaseState {
    YX_RTTI_DECLARE(Ragdoll)
public:
    static const AttributeList& GetAttributeList();
    BaseState* Clone(const ImpactResult& h) const override { return CloneOf(*this, h); }
    // Choosing frees nothing: a free place or a stopped ragdoll that could be
    // frozen counts as a ragdoll to be had.
    bool CanEnter(CoDamageable& damageable, const ImpactResult& hit) const override;
    bool HandleRepeat(const ImpactResult& hit) override;
    bool KnocksDown() const override { return true; }
    bool EndsInteractions() const override { return true; }
    void OnEnter() override;
    void OnExit() override;
    void OnThink(float dt) override;

    bool fakeRagdollOnly = false;
    // Runtime: the get-up to play once landed (Clone leaves it empty), and
    // whether it was queued.
    RsRef<AnimResource> pendingGetUp;
    bool getUpQueued = false;

    void CopyKeys(const Ragdoll& from);
    // Dismembers, moves a body to the fast-debris layer and holds a death
    // pose on the root blend stack.
    void ApplyDeathPose();
};

class CoDamageable::DeathExplosion : public BaseState {
    YX_RTTI_DECLARE(DeathExplosion)
public:
    static const AttributeList& GetAttributeList();
    BaseState* Clone(const ImpactResult& h) const override { return CloneOf(*this, h); }
    // The damageable's "ExplodeOnDeath".
    bool CanEnter(CoDamageable& damageable, const ImpactResult& hit) const override;
    void OnEnter() override;

    bool destroyOnTotalDismember = false;
    bool playDeathEffect = true;
    ExplosionData deathExplosionData;

    void CopyKeys(const DeathExplosion& from);
};

// Leaves the body lying; always possible.
class CoDamageable::DeathIdle : public BaseState {
    YX_RTTI_DECLARE(DeathIdle)
public:
    BaseState* Clone(const ImpactResult& h) const override { return CloneOf(*this, h); }
    bool CanEnter(CoDamageable&, const ImpactResult&) const override { return true; }
    void OnEnter() override;
};

}  // namespace Yx
