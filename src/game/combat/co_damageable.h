// CoDamageableBase and CoDamageable: what gives an entity health and makes
// it take hits, react and die.
//
// CoDamageableBase is the family the entity caches (kEntityCache_DamageableBase):
// other subsystems reach any damageable through that slot. It holds the dead
// flag and the two operations of the family, Kill and CanInteract.
//
// CoDamageable keeps the health and the protections (prototype keys in the
// order of its registration), takes every hit of the game through Impact
// (co_damageable_impact.cpp), runs the death (Die) and, per tick, the
// regeneration, drowning, the health icon and the low-health line. A hit
// chooses and enters a reaction state (co_damageable_response.cpp, the
// states in co_damageable_states.h); damage states and dismemberment follow
// the health (co_damageable_gibs.cpp). A death without a death state
// destroys the entity.
//
// Lock-step: everything but the health icon's pulse (a local presentation
// value read by nothing of the Game world) is Game-world state, changed only
// inside the Game tick; every random number comes from GetRNG in a fixed
// order. The listeners are not owned. Main thread only.
#pragma once
#include <cstdint>

#include "animation/stance.h"
#include "audio/data/sound_cue.h"
#include "core/array.h"
#include "core/hash_table.h"
#include "core/name.h"
#include "core/range.h"
#include "core/transform.h"
#include "core/vec3.h"
#include "effects/effect.h"
#include "effects/effect_instance.h"
#include "game/combat/clamped_modifier.h"
#include "game/combat/damage_info.h"
#include "game/combat/data/combat_refs.h"
#include "game/combat/data/explosion_data.h"
#include "object/entity/component.h"
#include "object/entity/entity_ref.h"
#include "object/entity/state.h"
#include "object/prototype/prototype_ref.h"
#include "physics/components/impact_effects_data.h"
#include "resources/rs_ref.h"
#include "sim/game_enums.h"

namespace Yx {

class CoPhysics;
class DamageableListener;
struct GibDismembermentPart;

// Which colliders break a breakable entity just by touching it ("ContactBreakCondition").
enum BreakableContactConditions : int32_t {
    kBCC_None = 0,
    kBCC_BigUnits = 1,
    kBCC_Vehicles = 2,
    kBCC_AnyAI = 3,
    kBCC_AnyContact = 4,
    kBCC_AnyFriend = 5,
};
// Registers the values' names for text data.
void RegisterBreakableContactConditionsEnum();

// The entity's cached controller when its type is "CoControllerAgent" or
// derives from it (that class sits above combat: the type is looked up by
// name once, when registered); null otherwise.
Component* GetCoControllerAgent(const Entity* entity);

class CoDamageableBase : public Component {
    YX_RTTI_DECLARE(CoDamageableBase)
public:
    static const AttributeList& GetAttributeList();

    // The damageable of entity (its cached family), or null.
    static CoDamageableBase* Of(const Entity* entity);

    // Whether a touch by collider (null: none) breaks this entity, by
    // "ContactBreakCondition"; a collider on the AI collision layer never
    // does. Asked by the physics listeners when another body touches it.
    bool MeetsBreakableContactCondition(const CoPhysics* collider) const;

    // Kills the entity at once with a hit of type, crediting killer (null:
    // nobody).
    virtual void Kill(DamageTypes type, Entity* killer) {}
    virtual bool CanInteract() const { return !dead; }

    // Set once by the death; never cleared.
    bool dead = false;
    BreakableContactConditions contactBreakCondition = kBCC_None;
    float minBreakableSpeed = 0.0f;  // world units per second
};

// A listener told the amount of every heal.
class HealListener {
public:
    virtual ~HealListener() = default;
    virtual void OnHealed(float amount, Entity& healed) = 0;
};

// What the reaction chosen for a hit answers (the reaction states').
struct DamageReaction {
    // The chosen prototype state (owned by its table), or null.
    const State* state = nullptr;
    bool knocksDown = false;
    bool suppressesReflexes = false;
    bool endsInteractions = false;
};

class CoDamageable : public CoDamageableBase {
    YX_RTTI_DECLARE(CoDamageable)
public:
    static const AttributeList& GetAttributeList();

    // The reaction states (co_damageable_states.h): registered under their
    // full names ("CoDamageable::Flinch", ...) so that damage response
    // tables hold them by name.
    class BaseState;
    class Temp;
    class Idle;
    class AnimResponse;
    class Flinch;
    class Stagger;
    class Stun;
    class Shock;
    class LoseArmor;
    class DeathAnim;
    class Ragdoll;
    class DeathExplosion;
    class DeathIdle;

    // The name of the death reaction table a new damageable resolves.
    static constexpr const char* kDefaultDeathResponses = "Gameplay/Combat/Standard_Death";
    // Seconds between reselections of the reaction state.
    static constexpr float kReselectInterval = 0.5f;
    // Ticks per second of the simulation's durations.
    static constexpr double kTicksPerSecond = 30.0;

    CoDamageable();
    ~CoDamageable() override;

    static CoDamageable* Of(const Entity* entity);

    // ---- Component.
    void OnAdded() override;
    void OnRemoved() override;
    void Tick(float dt) override;
    void OnSiblingAdded(Component& sibling) override;
    void HashSyncState(SyncStateHash& hash) const override;

    // ---- The family's operations.
    // Ignored for a destroyed component or an entity being destroyed.
    void Kill(DamageTypes type, Entity* killer) override;
    // False when dead; true with "AllowInteractionWhenStunned"; else unless
    // the current reaction state is a stun.
    bool CanInteract() const override;

    // ---- Hits and death (co_damageable_impact.cpp).
    ImpactResult Impact(const DamageInfo& hit);
    // Nothing when already dead.
    void Die(ImpactResult& result);
    void NotifyListeners(const ImpactResult& result);
    // Kill statistics of a death credited to killer.
    void RecordKill(Entity* killer, Entity* source);
    void RecordWeaponKill(int32_t player, Entity* source);

    // ---- Healing.
    // health := min(maximum, health + amount x the healing factor); with
    // notify every heal listener hears the scaled amount.
    void Heal(float amount, bool notify);
    // False for a downed player, else health below the maximum.
    bool NeedsHealing() const;

    // ---- Queries.
    // The world point others aim at.
    vec3 GetHeartPosition() const;
    // name is listed in "ImperviousToProto", or "ExclusivelyDamagedByProto"
    // lists names and not this one.
    bool IsImperviousTo(const Name& prototypeName) const;
    // health / maximum; 0 for a maximum of 0 or less.
    float GetHealthFraction() const;
    // The share of "MaxDrowningDamageRate" drowning does at height y under
    // a water level: 0 down to the start depth, rising to 1 at the full
    // depth; 1 below the start when the full depth is not below it.
    float DrowningFactor(float y, float waterLevel) const;
    // Seconds of world time since the last hit that did damage.
    double TimeSinceLastDamage() const;

    // ---- Accessor keys.
    float GetMaxHealth() const { return m_maxHealth; }
    // Keeps the health fraction (current x new / old); with an old maximum
    // of 0 or less the health stays, capped at the new maximum. Non-finite
    // and negative values are refused (logged).
    void SetMaxHealth(float maximum);
    float GetNoFlinchDuration() const;  // seconds
    void SetNoFlinchDuration(float seconds);
    float GetDamageResistance() const { return damageResistance.factor; }
    bool IsInvulnerable() const { return invulnerableCount > 0; }
    // true adds one to the count, false takes one away unless it is 0.
    void SetInvulnerable(bool invulnerable);
    float GetRegenRatePerSec() const { return m_regenRatePerSec; }
    void SetRegenRatePerSec(float rate);
    float GetRegenDelayFromDamage() const;  // seconds
    void SetRegenDelayFromDamage(float seconds);
    float GetMaxDrowningDamageRate() const { return m_maxDrowningDamageRate; }
    void SetMaxDrowningDamageRate(float rate);

    // Seconds to whole ticks at the simulation's rate (truncated, saturating;
    // non-finite: 0) and back.
    static int32_t SecondsToTicks(float seconds);
    static float TicksToSeconds(int32_t ticks);

    // ---- Listeners (not owned; each removes itself when done).
    void AddListener(DamageableListener* listener);
    void RemoveListener(DamageableListener* listener);
    void AddHealListener(HealListener* listener);
    void RemoveHealListener(HealListener* listener);

    // ---- Reactions (co_damageable_response.cpp).
    // The reaction for result from the table in force (the death table once
    // dead): the first pair that passes, drawing one random number per pair
    // examined; none without a table or a passing pair.
    virtual DamageReaction SelectDamageResponse(const ImpactResult& result);
    // Enters a clone of the chosen state for result (or lets the current
    // reaction of its kind absorb the hit); false when none was chosen.
    virtual bool DoImpactResponse(DamageReaction& reaction, ImpactResult& result);
    // Leaves the current reaction for Temp (toTemp) or Idle; a living
    // entity leaving a reaction hears EndImpactReflexMessage.
    void ReturnToIdle(bool toTemp = false);
    // Drops the "Armor" accessory through the inventory and marks the
    // armour dropped.
    void DropArmor();
    // Starts "DeathEffect" at the entity, offset by "DeathEffectOffset".
    void PlayDeathEffect();

    // ---- Damage states and dismemberment (co_damageable_gibs.cpp).
    // Applies the damage state the health fraction selects.
    void UpdateDamageStates();
    // Shows damage state index (-1: none); going down in health dismembers
    // the new state's joints.
    void ApplyDamageState(int32_t index);
    // Prepares damage state index's visual mesh on the render mesh.
    void PrepareDamageStateMesh(int32_t index);
    // Where damage state index's effect sits (world space).
    Transform GetDamageStateTransform(int32_t index);
    // Moves the damage state's looping effect to the state's transform.
    void UpdateDamageStateEffect();
    // Dismembers gib part (its index in "DismembermentParts"); forced
    // ignores "LiveDismemberment". Answers the gib, or null.
    Entity* DismemberJoint(uint32_t part, const vec3& impulse, bool forced);
    // The live dismemberment of a hit: a damaged piece stays attached.
    void SpawnImpactGib(uint32_t part, const vec3& impulse);
    // What a gib's share of the hit impulse is divided by for a body of mass
    // kg: the mass, at least 1; 100 below 0.001 (no usable mass).
    static float GibImpulseDivisor(float mass);
    // Dismembers the part of joint, forced, without an impulse (none: nothing).
    void DismemberJointByName(const Name& joint);
    // count parts (-1: all) by their probabilities, for the hit.
    void DismemberRandomParts(int32_t count, const vec3& impulse, DamageTypes hitType);
    // Ends the damage state's looping effect at once.
    void EndDamageStateEffect();

    // ---- Prototype keys, in registration order (the accessor keys keep
    // their values in the private fields below).
    bool isDecoy = false;
    bool weaponsHitRagdoll = false;
    uint32_t deathScrap = 0;
    uint32_t deathXP = 0;
    float lootDropPercentage = 0.0f;  // [0, 1]
    PrototypeRef lootPrototype;
    vec3 lootProtoVelocity{0.0f, 0.0f, 0.0f};  // the dead entity's frame
    vec3 lootProtoAngularImpulse{0.0f, 0.0f, 0.0f};
    float cashDropPercentage = 0.0f;  // [0, 1]
    PrototypeRef cashPrototype;
    bool allowImpactSpawns = false;
    bool shouldBeFiredAtBlind = false;
    bool usingArmorAccessory = false;
    float armorAccessoryHealth = 10.0f;
    float armorAccessoryDamageModifier = 1.0f;
    StanceRef armorDroppedStance;
    DamageResponseTableRef armorDroppedDamageResponse;
    SoundCue armorDroppedSound;
    bool annotateEntity = false;
    bool useArrowAnnotation = false;
    vec3 annotationOffset{0.0f, 0.0f, 0.0f};
    RsRef<Effect> deathSplosionEffect;
    float currentHealth = 100.0f;
    float perPlayerHealthScale = 0.0f;  // extra maximum per additional player
    ArmorTypes armorType = kARMOR_Standard;
    float directionalDamageMultipliers[5] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f};  // by Directions
    bool infiniteHealth = false;
    bool immortal = false;
    bool offLimits = false;
    bool invalidPlayerTarget = false;
    bool alwaysValidPlayerTarget = false;
    float flinchDistanceScale = 1.0f;
    bool enableRagdoll = true;
    bool enableDerez = true;
    bool derezSinkInToGround = false;
    bool explodeOnDeath = false;
    bool debrisLayerOnDeath = true;
    bool allowImpactInteractionEnders = true;
    bool allowInteractionWhenStunned = false;
    float visibleDistance = -1.0f;
    DamageResponseTableRef damageResponses;
    DamageResponseTableRef deathResponses;
    GibDataRef gibData;
    RsRef<Effect> deathEffect;
    RsRef<Effect> deathEffectLowGore;
    SoundCue deathSound;
    vec3 deathEffectOffset{0.0f, 0.0f, 0.0f};
    ImpactEffectsData bodyFallEffects;
    vec3 deathImpulse{0.0f, 0.0f, 0.0f};
    bool lowGoreDismemberment = false;
    bool hasDamageTexture = false;
    bool accessoriesShowDamage = false;
    Range<float> damageTextureDisplayRange{0.0f, 1.0f};
    Range<float> deadBodyLifetime{10.0f, 15.0f};  // seconds
    Array<Name> imperviousToProto;
    Array<Name> exclusivelyDamagedByProto;
    bool snapToAttacker = true;
    bool snapToAttackDirection = false;
    vec3 hardHeartOverride{0.0f, 0.0f, 0.0f};
    vec3 heartOverride{0.0f, 0.0f, 0.0f};
    float maxDamageResponseTime = 3.402823466e38f;
    float autoNoInterruptDuration = 0.0f;
    // Set while an attack animation must not be interrupted by a reaction
    // (the combo action's no-interrupt window).
    bool noInterrupt = false;
    RsRef<Effect> invulnerableEffect;
    SoundCue invulnerableSound;
    UnlockableEventType unlockId = kULE_None;
    float minDrowningDamageDepth = 0.5f;  // world units below the water level
    float maxDrowningDamageDepth = 8.0f;
    float acceptGlobalEnemyHealthScale = 0.0f;
    bool ignoresPerimeterDestruct = false;
    bool globalDecoy = false;

    // ---- Runtime state shared with the reaction, damage-state and death
    // packages.
    int32_t invulnerableCount = 0;
    bool respondsToDamage = true;
    DamageResponseTableRef responseTableOverride;
    bool blocking = false;
    double idleEntered = 0.0;  // world seconds
    double idleLeft = 0.0;
    int32_t noFlinchCountdown = -1;  // ticks
    bool idleTimerActive = false;
    float idleTimer = 0.0f;
    bool armorDropped = false;
    uint32_t lastDamageTick = 0;  // world tick
    uint32_t lastDamageMessageTick = 0;
    EntityRef lastSource;
    EntityRef lastAttacker;
    float damageFromLastAttacker = 0.0f;
    DamageTypes lastDamageType = kDAMAGE_None;
    bool regenerating = false;
    float regenerationMultiplier = 1.0f;
    bool drowningEnabled = true;
    bool hasCharacterPhysics = false;
    int32_t damageState = -1;
    int32_t nextDamageStateMesh = -1;
    EffectHandle damageStateEffect;
    Name damageStateEffectAccessory;
    // Stump caps, destroyed with the damageable.
    EntityHandleArray gibEntities;
    // Damaged pieces still attached, by joint: slot order from the names'
    // text hashes, the same on every peer.
    HashTable<Name, EntityRef> attachedGibs{kMEMTAG_Gameplay};
    // The joints cut off, in order; Game-world code reads these, never the
    // skeleton's hidden-joint mask.
    Array<Name> dismemberedJoints;
    // Whether the body has the rigid-body listener, and the gibs it tells of.
    bool hasRigidBodyListener = false;
    EntityHandleArray listenerGibs;
    // The facing request the current reaction holds on the locomotion (-1:
    // none).
    int32_t reactionFacingSlot = -1;
    // The dismemberment meshes held resident: (mesh-set reference word,
    // level).
    struct ResidentMesh {
        uint32_t meshSet = 0;
        int32_t level = 0;
    };
    Array<ResidentMesh> residentGibMeshes;
    bool countedByRules = false;
    bool deathExplosionArmed = false;
    ExplosionData deathExplosion;
    float deathExplosionScale = 1.0f;
    bool downed = false;
    // {0, largest float, 1}: the armour's factor (a locked-down mech adds
    // to it).
    ClampedModifier armorModifier{0.0f, 3.402823466e38f, 1.0f};
    // {0, largest float, 1}: what heals are multiplied by.
    ClampedModifier healingModifier{0.0f, 3.402823466e38f, 1.0f};
    // {-2, 0.75, 0}: its factor is "DamageResistance".
    ClampedModifier damageResistance{-2.0f, 0.75f, 0.0f};

    // Presentation only (the health icon's animation): local, in no
    // checksum or trace.
    bool pulseFlag = false;
    int32_t pulseCountdown = 0;

private:
    Entity* LaunchGib(Entity& gib, const GibDismembermentPart& part, const vec3& impulse,
                      const Transform& jointTransform, const Transform& gibTransform);
    // Holds the dismemberment parts' meshes resident (released by OnRemoved).
    void HoldGibMeshes();
    void TickRegeneration(float dt);
    void TickDrowning(float dt);
    void TickHealthIcon();
    // The death's share-out of "DeathScrap" among the players.
    void ShareScrap() const;
    void SpawnDeathDrops();
    void StartDerez();

    float m_maxHealth = 100.0f;
    float m_regenRatePerSec = 0.0f;
    int32_t m_noFlinchTicks = -1;
    int32_t m_regenDelayTicks = 0;
    float m_maxDrowningDamageRate = 300.0f;
    Array<DamageableListener*> m_listeners;
    Array<HealListener*> m_healListeners;
};

}  // namespace Yx
