// CoControllerAI: the controller of every computer-driven combatant. Each
// tick it looks around (a vision pass every 31 ticks, its rays cast as a
// batch on the world's pass dispatcher), remembers what it saw or what hurt
// it, tells nearby allies, scores the remembered enemies into an attack
// target, turns its head towards nearby players and kills itself when it
// stood still too long. Its behaviour states (CoControllerAI::BaseState and
// derived) read the targets and goals kept here.
//
// Lock-step: every draw comes from Component::GetRNG (two at attach, one per
// candidate that reaches the score's sum); the memory is keyed by entity
// handle, so its slot order is the same on every peer; the rays' results are
// read on a later tick, on the main thread, in target order.
//
// Threading: main thread, inside the Game world's controller pass; the ray
// queue is left alone while busy.
//
// Ownership: the component owns its circling handler, ray queue, memory and
// lists; every entity it tracks is a counted handle.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/name.h"
#include "core/vec3.h"
#include "game/ai/ai_controller_link.h"
#include "game/rules/spawn_wave_data.h"
#include "game/player/co_controller.h"
#include "object/entity/entity_ref.h"
#include "profile/data/achievement_ids.h"
#include "resources/rs_ref.h"
#include "audio/data/sound_cue.h"

namespace Yx {

class Action;
class AnimResource;
struct ComboAnim;
class CoWeapon;
class DamageMessage;
class KilledMessage;
class RaycastQueue;
class SoundMessage;
class TargetCircling;

class CoControllerAI : public CoControllerAgent, public AIControllerLink {
    YX_RTTI_DECLARE(CoControllerAI)
public:
    static const AttributeList& GetAttributeList();

    class BaseState;
    class Reflex;
    class AIDoNothing;
    // The behaviour states (ai_combat_states.h, ai_idle_states.h,
    // ai_group_states.h).
    class Attacking;
    class CirclingTarget;
    class AttackOfOpportunity;
    class SuicideAttack;
    class Charge;
    class Idle;
    class ReflexGetBackOnPath;
    class SimpleFollowing;
    class Sleep;
    class Perch;
    class PathToTarget;
    class DefendSwarming;
    class BirthChildren;
    class Support;

    // What the unit remembers of an entity.
    struct MemoryEntry {
        EntityRef entity;
        uint32_t lastSeen = 0;  // world tick
        float attention = 0.0f;
    };
    // An entry of the failed-targets and opportunistic-failures lists.
    struct TimedEntity {
        EntityRef entity;
        int32_t ticksLeft = 0;
    };
    // A target candidate of one refresh (entity not counted: it lives for
    // the refresh only).
    struct Candidate {
        Entity* entity = nullptr;
        float distance = 0.0f;
        float facing = 0.0f;
    };

    static constexpr float kReselectInterval = 0.5f;  // seconds
    static constexpr int32_t kVisionPeriod = 30;      // reload value: a pass every 31 ticks
    static constexpr int32_t kAllyScanPeriod = 15;    // a scan every 16 ticks
    static constexpr uint32_t kInlineCandidates = 32;
    static constexpr uint32_t kInlineQueryResults = 128;
    static constexpr uint32_t kInlineRayTargets = 16;
    static constexpr float kAutoDieMoveSquared = 225.0f;  // 15 units

    CoControllerAI();
    ~CoControllerAI() override;

    // The entity's AI controller (its controller slot), or null.
    static CoControllerAI* Of(const Entity* entity);

    // ---- Component.
    void HandleMessage(Message& message) override;
    void OnAdded() override;
    void OnRemoved() override;
    void Tick(float dt) override;
    void OnSiblingAdded(Component& sibling) override;
    void HashSyncState(SyncStateHash& hash) const override;

    // ---- Agent.
    Name GetDefaultPostCutsceneState() const override;
    // A cutscene holds the unit in its hold state and releases it into its
    // post-cutscene state, re-selecting from there.
    bool AcceptsCutsceneControl() const override { return true; }
    Name GetCutsceneStateName() const override { return GetCutsceneHoldState(); }
    Name GetCutsceneRestoreStateName() const override { return GetPostCutsceneState(); }
    bool ReselectsAfterCutscene() const override { return true; }
    // The state a cutscene holds the unit in.
    static Name GetCutsceneHoldState();
    void BeginImpactReflex(float duration, bool releaseReservation, bool flag) override;
    void EndImpactReflex() override;

    // ---- The circler-controller interface.
    TargetCircling* GetTargetCirclingHandler() override { return targetCirclingHandler; }
    // Target validity: hostile, alive and not off limits, in the same combat
    // region, attackable by the current weapon, reachable when flying, not
    // recently failed.
    bool IsValidTarget(const Entity* target) override;

    // ---- Introduced operations, in order.
    // The current weapon of the entity's inventory, or null.
    virtual CoWeapon* GetCurrentWeapon() const;
    // The current state is Reflex or derived from it.
    virtual bool IsInReflex() const;
    // Freezes the unit in AIDoNothing (locked) or releases it; ignored
    // without such a state.
    virtual void SetDoNothing(bool on);
    virtual bool CanFlyQuery() const { return canFly; }
    virtual void OnEntitySeen(Entity& entity);
    // The per-entity notification of the listed-entity walks; nothing here.
    virtual void OnEntityNotified(Entity& entity) {}
    virtual void OnSoundHeard(SoundMessage& message) {}
    virtual void OnDamaged(DamageMessage& message);
    virtual void OnKilled(KilledMessage& message) {}
    virtual void OnCombatReservationRevoked();
    // OnEntityNotified for every record's entity (dead handles cleared).
    virtual void NotifyListedEntities(Array<TimedEntity>& records);
    virtual void NotifyListedEntities(Array<MemoryEntry>& records);
    // The memory holds entity and its last sighting + MemoryTicks is not
    // before now.
    virtual bool IsRemembered(const Entity& entity) const;
    virtual void SetAttackTarget(Entity* target, bool requireSlot, bool force);
    // A query of the derived controllers; false here.
    virtual bool IsGatherer() const { return false; }
    virtual float BaseAttackScore(Entity* target);
    virtual float ScoreAttackTarget(Entity* target);

    // ---- Non-virtual operations.
    // The target from outside (the spawner, scripts) with its starting
    // score and the goal around it; goalPoint: the target's no-reservation
    // offset.
    void SuggestAttackTarget(Entity* target, float weight, const vec3& goalPoint);
    void Remember(Entity& entity, float attention);
    void NotifyAllies(Entity& entity, float attention);
    // Ranged: Range - AttackRangeBuffer above 0; melee otherwise.
    static bool IsMeleeWeapon(const CoWeapon& weapon);
    static bool IsRangedWeapon(const CoWeapon& weapon);
    // Some child of action (depth first) is a PlayAnimAction not Destroyed.
    static bool HasLivePlayAnimAction(const Action& action);
    // Squared distance between the two entities' positions; 0 when either
    // has no transform.
    static float EntityDistanceSquared(const Entity* a, const Entity* b);
    void SetHeadTracking(bool enabled);

    // ---- The tick's steps (public for the tests and the benchmark).
    void UpdateVision();
    void UpdateAllyScan();
    void UpdateTarget();
    void UpdateHeadTracking(float dt);
    void UpdateWeaponActiveTime(float dt);
    void UpdateAutoDie();
    float ScoreTarget(const Candidate& candidate, float inverseLargest, bool relaxed);
    float ScoreOpportunisticTarget(const Candidate& candidate, float inverseLargest);
    void RecomputeQueryFilters();
    // Sets SightFOVAngle (a non-finite angle counts as 180, logged) and its
    // cosine.
    void SetSightFOVAngle(float degrees);
    float GetSightFOVAngle() const { return m_sightFOVAngle; }
    // Sets MemoryTicks (a negative count is 0, logged).
    void SetMemoryTicks(int32_t ticks);
    int32_t GetMemoryTicks() const { return m_memoryTicks; }

    // ---- What the states set (and the tests, to stage a choice).
    void SetBestTarget(const Entity* target) { m_bestTarget.Set(target); }
    void SetOpportunisticTarget(const Entity* target) { m_opportunisticTarget.Set(target); }
    void ReleaseOpportunisticTarget() { m_opportunisticTarget.Reset(); }
    void SetSwarmDefendTarget(const Entity* target) { m_swarmDefendTarget.Set(target); }
    void SetGoalEntity(const Entity* target) { m_goalEntity.Set(target); }
    void ReleaseGoalEntity() { m_goalEntity.Reset(); }
    EntityHandleArray& SupportableAlliesToChange() { return m_supportable; }

    // ---- What the states, tests and trace read.
    Entity* GetAttackTarget() { return m_attackTarget.Get(); }
    Entity* GetSuggestedTarget() { return m_suggestedTarget.Get(); }
    float GetSuggestedTargetWeight() const { return m_suggestedWeight; }
    Entity* GetBestTarget() { return m_bestTarget.Get(); }
    Entity* GetOpportunisticTarget() { return m_opportunisticTarget.Get(); }
    Entity* GetSwarmDefendTarget() { return m_swarmDefendTarget.Get(); }
    Entity* GetGoalEntity() { return m_goalEntity.Get(); }
    const vec3& GetGoalPoint() const { return m_goalPoint; }
    float GoalMinDistance() const { return m_goalMin; }
    float GoalMaxDistance() const { return m_goalMax; }
    const bool* GoalFlags() const { return m_goalFlags; }
    double LastDamagedTime() const { return m_lastDamagedTime; }
    int32_t VisionCountdown() const { return m_visionCountdown; }
    // Ticks until the next vision pass and ally scan (benchmarks put every
    // unit in one phase; the attach draws set them otherwise).
    void SetPerceptionPhase(int32_t visionTicks, int32_t allyTicks) {
        m_visionCountdown = visionTicks;
        m_allyCountdown = allyTicks;
    }
    int32_t AllyScanCountdown() const { return m_allyCountdown; }
    uint32_t VisionFilter() const { return m_visionFilter; }
    uint32_t AllyFilter() const { return m_allyFilter; }
    const HashTable<EntityHandle, MemoryEntry>& Memory() const { return m_memory; }
    const EntityHandleArray& NearbyAllies() const { return m_nearbyAllies; }
    const EntityHandleArray& SupportableAllies() const { return m_supportable; }
    Array<TimedEntity>& FailedTargets() { return m_failedTargets; }
    Array<TimedEntity>& OpportunisticFailures() { return m_opportunisticFailures; }
    float HeadTrackingLevel() const { return m_headLevel; }
    bool IsHeadTracking() const { return m_headTracking; }
    bool IsAirborne() const { return m_airborne; }
    int32_t AutoDieCounter() const { return m_autoDieCounter; }
    void ResetAutoDieCounter() { m_autoDieCounter = 0; }
    uint32_t AchievementKills() const { return m_achievementKills; }
    bool HasOpportunityState() const { return m_hasOpportunityState; }
    bool CanAttack() const { return m_canAttack; }
    void SetCanAttack(bool canAttack) { m_canAttack = canAttack; }
    bool IsRelaxedPass() const { return m_relaxed; }
    uint32_t LastRefreshTick() const { return m_lastRefresh; }
    const RaycastQueue* VisionRays() const { return m_rays; }
    const Array<vec3>& RayTargets() const { return m_rayTargets; }
    const vec3& EyePosition() const { return m_eye; }
    // The behaviour (EnemyInitialBehavior), written from outside.
    EnemyInitialBehavior behavior = kEIB_Idle;
    int32_t swarmCount = 0;

    // ---- Prototype keys (declaration order in the attribute list).
    float sightDistance = 20.0f;
    float allyNotifyRadius = 30.0f;
    bool skipVisionRaycast = false;
    Name defaultState;
    float autoHeadTrackingDistance = 25.0f;
    float attentionSpan = 2.0f;  // seconds
    int32_t targetRefreshTicks = 6;
    float defendSwarmDistance = 0.0f;
    bool isDefenseSwarmable = false;
    bool isSupportable = true;
    float supportScanRadius = 100.0f;
    float supportClusterRadius = 40.0f;
    float timeBetweenWandersMin = 5.0f;  // seconds
    float timeBetweenWandersMax = 10.0f;
    float targetBiasCurrent = 1.0f;
    float targetBiasPlayer = 1.0f;
    float targetBiasBuildings = 1.0f;
    float targetBiasDistance = 1.0f;
    float targetBiasDamagedBy = 0.0f;
    float targetBiasRandom = 0.05f;
    float targetBiasDecoy = 25.0f;
    bool canTargetPathBlockingEntities = false;
    bool forgetOpportunisticTargetImmediately = false;
    int32_t opportunisticFailureDuration = 60;  // ticks
    float opportunisticTurretBias = 0.0f;
    float opportunisticPlayerBias = 0.0f;
    float opportunisticChance = 1.0f;  // [0, 1]
    float aggroDistance = 20.0f;
    float decoyDistance = 1000.0f;
    float targetBiasDamaged = 0.0f;
    float targetBiasEnemyDown = -5.0f;
    float targetBiasInfantry = 1.0f;
    float targetBiasVehicles = 1.0f;
    float targetBiasFacing = 0.0f;
    float targetBiasFlying = 0.0f;
    float targetBiasHierarchySupported = -0.5f;
    int32_t ticksBetweenCharges = 30;
    float minChargeDistance = 0.0f;
    float maxChargeDistance = 0.0f;
    float chargeStopRange = 0.0f;
    float chargeSpeedMod = 0.0f;
    RsRef<ComboAnim> chargeComboAnim;
    RsRef<AnimResource> chargeStartAnim;
    RsRef<AnimResource> perchAnim;
    float perchTolerance = 2.0f;
    int32_t ticksBetweenBirths = 30;
    RsRef<AnimResource> birthChildrenAnim;
    RsRef<AnimResource> suicideAnim;
    float suicideShoutRange = 0.0f;
    SoundCue suicideShoutSound;
    float frontalBiasAngle = 45.0f;  // degrees
    bool requireChaseCircling = false;
    bool outputTargetingDebug = false;
    bool noFlyingUnits = false;
    int32_t ignoreFailedTargetDuration = 60;  // ticks
    TargetCircling* targetCirclingHandler = nullptr;
    float blockRatio = -1.0f;
    bool canFly = false;
    bool dontMove = false;
    bool allowFlyingUnitTargetingWithoutWeapon = false;
    Array<Name> neverVisibleProtoNames;
    float rangedWeaponRandomness = 0.0f;  // seconds
    AchievementIDTypes achievementID = AchievementIDTypes(0);
    bool attackPlayersOffPath = true;
    float startupSleepTime = 0.0f;  // seconds
    bool dieIfOffPathWhenDoneSleeping = false;
    bool autoDieEnabled = false;
    int32_t autoDieKillDuration = 900;  // ticks

    // Runtime fields the states share.
    bool memoryEnabled = true;
    bool keepStaleMemories = false;
    float weaponActiveTime = 0.0f;  // seconds
    int32_t chargeCooldown = 0;     // ticks
    int32_t perchCounter = 0;       // ticks
    int32_t birthCooldown = 30;     // ticks
    bool shoutGiven = false;
    float idleSpeedOffset = -0.7f;
    float wanderDistanceMin = 5.0f;
    float wanderDistanceMax = 15.0f;
    EntityRef followTarget;
    EntityRef chargeTarget;

private:
    // The current state as an AI state, or null.
    BaseState* CurrentAIState() const;
    State* FindExactState(const Name& typeName) const;
    void HandleOwnMessage(Message& message);
    void OnPhysicsStateChanged();
    void OnUnitDied(Message& message);
    void OnKillingBlow();
    void RaiseDialogTrigger(const char* trigger);
    // The vision pass's steps.
    void RunVisionPass(Entity& self);
    void CollectRayResults();
    void PassSeenEntities();
    bool InFailureList(const Array<TimedEntity>& list, const Entity* entity) const;
    static void CountDown(Array<TimedEntity>& list);
    // Whether e counts as a player: a player controller, or an interaction
    // in use.
    static bool IsPlayerLike(const Entity& entity);
    float OwnPhysicsRadius() const;

    float m_sightFOVAngle = 180.0f;
    float m_fovCosine = -1.0f;
    int32_t m_memoryTicks = 300;
    uint32_t m_visionFilter = 27;
    uint32_t m_allyFilter = 23;
    int32_t m_visionCountdown = 0;
    int32_t m_allyCountdown = 0;
    float m_suggestedWeight = 0.0f;
    bool m_canAttack = true;
    EntityRef m_swarmDefendTarget;
    EntityHandleArray m_supportable;
    EntityRef m_attackTarget;
    EntityRef m_suggestedTarget;
    EntityRef m_opportunisticTarget;
    Array<TimedEntity> m_opportunisticFailures;
    EntityRef m_goalEntity;
    double m_lastDamagedTime = -1000.0;
    vec3 m_goalPoint;
    float m_goalMin = -1.0f;
    float m_goalMax = -1.0f;
    bool m_goalFlags[3] = {true, false, false};
    float m_headLevel = 0.0f;
    bool m_headTracking = true;
    bool m_airborne = false;
    bool m_hasOpportunityState = false;
    HashTable<EntityHandle, MemoryEntry> m_memory;
    uint32_t m_lastRefresh = 0;
    EntityRef m_bestTarget;
    bool m_relaxed = false;
    EntityHandleArray m_nearbyAllies;
    Array<TimedEntity> m_failedTargets;
    uint32_t m_achievementKills = 0;
    int32_t m_autoDieCounter = 0;
    vec3 m_autoDieAnchor;
    RaycastQueue* m_rays = nullptr;
    vec3 m_eye;
    vec3 m_rayTargetRoom[kInlineRayTargets];
    Array<vec3> m_rayTargets;
    EntityHandleArray m_waiting;
    EntityHandleArray m_newlySeen;
    EntityHandleArray m_known;
};

// The base of the controller's behaviour states.
class CoControllerAI::BaseState : public CoController::BaseState {
    YX_RTTI_DECLARE(BaseState)
public:
    CoControllerAI* GetController() const;
    // Switches to the machine's Reflex state (timer 0, automatic selection
    // off) when it has one.
    virtual void OnBeginImpactReflex(float duration);
    virtual void OnEndImpactReflex() {}
    // The controller's messages, after its own handling, reach the current
    // state here.
    virtual void HandleMessage(Message& message) {}
    virtual bool IsAIState() const { return true; }
    // Idle, following and pathing states are passive.
    virtual bool IsPassive() const { return false; }
};

// Entered through OnBeginImpactReflex; held while the reflex lasts.
class CoControllerAI::Reflex : public CoControllerAI::BaseState {
    YX_RTTI_DECLARE(Reflex)
public:
    bool CanExit() override;
    // The idle clips stop while the reflex lasts.
    void OnEnter() override;
    void OnExit() override;
    // Automatic reselection again, and a selection now.
    void OnEndImpactReflex() override;
};

// The frozen state of the do-nothing lock and of auto-die: players may not
// target the unit meanwhile.
class CoControllerAI::AIDoNothing : public CoControllerAI::BaseState {
    YX_RTTI_DECLARE(AIDoNothing)
public:
    void OnEnter() override;
    void OnExit() override;
    bool SavedInvalidTarget() const { return m_savedInvalidTarget; }

private:
    bool m_savedInvalidTarget = false;
};

}  // namespace Yx
