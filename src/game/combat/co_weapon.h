// CoWeapon: the component that makes an entity a weapon (a gun, a melee
// weapon, a turret gun, an enemy attack). It is a pickup held by a holder
// it acts for; it keeps the firing cadence, the clip and the reload, the
// bursts, the pending additional and ricochet shots and the melee window,
// and ticks in its world's weapons pass.
//
// The virtual operations after Component's and CoPickup's keep one order,
// the contract of the weapon kinds that derive from it. Firing and rays,
// hit processing, aiming and projectile launch fill the operations marked
// "completed by the firing code"; until then BeginFire and EndFire set and
// clear the shots requested and the trigger flag and the others do nothing.
//
// Lock-step: an ordinary or simulated weapon ticks in the Game world on
// every peer; its cadence, clip, reload, bursts and pending shots depend
// only on Game-world state and its draws from its own world's generator. A
// local twin ticks in the LocalGame world and draws from that world's
// generator. Sounds and effects are presentation and read back by nothing.
//
// Ownership: the weapon owns its two explosion records, its stance set and
// every entity, sound and effect handle it holds; the holder is an entity
// handle. Threading: main thread only.
#pragma once
#include <cstdint>

#include "animation/anim_resource.h"
#include "animation/blend_node.h"
#include "audio/data/sound_cue.h"
#include "audio/sound_handle.h"
#include "core/array.h"
#include "core/euler.h"
#include "core/quat.h"
#include "core/range.h"
#include "core/vec3.h"
#include "effects/data/effect_table.h"
#include "effects/effect.h"
#include "effects/effect_instance.h"
#include "game/combat/clamped_modifier.h"
#include "game/combat/co_pickup.h"
#include "game/combat/data/combat_refs.h"
#include "game/combat/effect_remap_table.h"
#include "game/combat/weapon_enums.h"
#include "game/combat/weapon_helpers.h"
#include "object/entity/entity_ref.h"
#include "object/prototype/prototype_ref.h"
#include "render/scene/data/material.h"
#include "resources/rs_ref.h"
#include "sim/game_enums.h"

namespace Yx {

struct CoreStanceSet;
struct ExplosionData;
struct ImpactResult;
class CoPhysics;
class CoTransform;
class PkShape;
struct Transform;

class CoWeapon : public CoPickup, public BlendNode::DeleteListener {
    YX_RTTI_DECLARE(CoWeapon)
public:
    static const AttributeList& GetAttributeList();

    // The clip size that never counts rounds.
    static constexpr int32_t kUnlimitedClip = 2147483647;
    // Twin roles.
    enum TwinRole : int32_t { kTwin_Ordinary = 0, kTwin_Local = 1, kTwin_Simulated = 2 };
    // Aim target modes.
    enum AimMode : int32_t { kAim_None = 0, kAim_Point = 1, kAim_Direction = 2, kAim_Entity = 3 };

    CoWeapon();
    ~CoWeapon() override;

    static CoWeapon* Of(const Entity* entity);

    // ---- Component.
    void OnAdded() override;
    void OnRemoved() override;
    void Tick(float dt) override;
    // The fire cycle (rounds, reload, burst, muzzle, last shot), the
    // modifiers, the aim and the entities it hit or tracks; sound and
    // effect handles are presentation, and the LocalGame twin exists on the
    // local player's machine only, so they stay out.
    void HashSyncState(SyncStateHash& hash) const override;

    // ---- CoPickup hooks.
    // The holder's creation completed: OnPlayerCreationComplete.
    void OnHolderCreationComplete() override { OnPlayerCreationComplete(); }
    // The player's creation completed. A weapon whose holder has a
    // simulated player controller gets the unlimited clip (every peer);
    // when that controller links to this machine's local player entity, the
    // weapon also gets its local twin, made in that entity's world (only
    // the LocalGame world: never the Game world's handles, generator or
    // trace), and its own mesh is hidden and its effect made invisible.
    virtual void OnPlayerCreationComplete();
    // The activation hook (CoPickup::SetActive passes the new flag).
    void Clear(bool active) override;

    // ---- The weapon's own operations, in their fixed order.
    // Opens or closes the melee window; spare is never struck in it.
    virtual void SetWeaponActive(bool active, bool unused, Entity* spare);
    // The TargetBias entry for the armour type of the entity's damageable;
    // 0 for an entity without one.
    virtual float GetTargetBias(const Entity* entity) const;
    // A point, or with direction a direction from the weapon (aimed at
    // Range along it).
    virtual void SetAimTargetPosition(const vec3& point, bool direction = false);
    // An entity (its position now kept as the point for when it is gone),
    // or none.
    virtual void SetAimTargetEntity(Entity* entity);
    // The player's camera ray (vector v, target point p) as the aim target,
    // by CameraAimMode.
    void ComputeAimTarget(const vec3& v, const vec3& p);
    // The weapon's pitch relative to its parent, clamped into
    // PitchOverrideRange (degrees, negative aiming up).
    void SetAimPitch(float pitch);
    virtual void BeginWarmup();
    // Ends the warm-up effect and sound (at once when asked).
    virtual void StopWarmup(bool immediately);
    // The clip is empty: the dry-fire sound; a local twin sends the
    // operation, others count to a reload chatter event at the third.
    virtual void DryFire();
    // shots: the number to fire, -1 until EndFire.
    virtual void BeginFire(int32_t shots);
    virtual void EndFire();
    // No reload requested or running, an aim target in range (unless the
    // mode needs none), the cadence elapsed and the target in the fire cone.
    virtual bool CanFireAtTarget();
    virtual bool IsReadyToFire() const;
    virtual bool AttemptReload();
    virtual void BeginReload();
    // A closest-hit ray from the fire point toward the aim point meets a
    // valid ranged target first.
    virtual bool HasClearShot();
    // A live damageable this weapon can hurt that is not the holder's friend.
    bool IsValidRangedTarget(const Entity* entity) const;
    // When the aim target is a player: the holder's bounding sphere lies
    // wholly in that player's Game-world camera view. True otherwise.
    bool IsHolderSeenByTargetPlayer(const Entity& holder) const;
    virtual bool QueryAnswersFalse() const { return false; }
    virtual int32_t GetShotsLeft() const;
    // Keeps the hit box as the previous one; the direct melee target, when
    // set, takes the melee damage once and is cleared.
    virtual void UpdateMelee(float dt);
    // One shot by RangedWeaponMode; a local twin only sends its begin-fire
    // operation and plays the fire effects. The shot's time and next
    // offset are recorded; the holder hears a FiredWeaponMessage.
    virtual void FireWeapon();
    // Turns the holder toward the aim point: the look-at node when there is
    // one, else the holder's look request; then the tracking sounds.
    virtual void UpdateHolderAiming(float dt);
    // One melee contact travelled length metres: each entity once per
    // window; result (may be null) receives the impact.
    virtual void ProcessWeaponHit(float length, const RayHit& hit, ImpactResult* result);
    // The melee hit box in world space: MeleeHitBoxJoint's world transform
    // on the weapon's skeleton, else the weapon's own transform; false
    // without either.
    virtual bool GetHitBoxTransform(Transform& out) const;
    virtual CoTransform* GetWeaponCoTransform() const;
    // The collision shape of the pickup's rigid-body resource, or null.
    virtual const PkShape* GetHitShape() const;
    virtual void OnSweepEndPose() {}
    virtual void OnSweepBlocked() {}
    // Whether a melee hit on physics is blocked: a physics character whose
    // locomotion has its blocking flag up, or a fixed rigid body.
    static bool IsBlockingHit(const CoPhysics& physics);
    virtual float GetMeleeDamageImpulseMag(const Entity* target) const { return meleeDamageImpulseMag; }
    virtual float GetRangedDamageImpulseMag(const Entity* target) const { return rangedDamageImpulseMag; }

    // ---- BlendNode::DeleteListener: the fire-animation node is forgotten.
    bool OnNodeDelete(BlendNode* node) override;

    // ---- Plain operations.
    // Cadence: the attack rate is above 0, FireInterval is not -1 and the
    // world time has reached the next shot's time.
    bool IsCadenceElapsed() const;
    // The CoWeapon of the other side of the twin link (a simulated
    // weapon's twin, a twin's simulated weapon), or null.
    CoWeapon* GetLinkedWeapon() const;
    // Called on a local twin: one InputMessage_WeaponOperation for the
    // simulated weapon's slot, with its holder's player index in the
    // current session's rules (-1 when not a player), to that session's
    // lock-step gateway. Nothing without a simulated weapon or a session;
    // a slot outside 0-13 or an operation outside 0-3 is refused (logged).
    virtual void SendWeaponOperation(WeaponOperation operation);
    // ---- Hit processing.
    // The melee sweep of the hit task: the hit shape from the previous hit
    // box to the current one, every contact into the sweep hits.
    virtual void SweepMeleeHits();
    // Every sweep hit through ProcessWeaponHit, then UpdateMelee.
    void ProcessWeaponHits();
    // Sub-steps of a sweep between two hit-box poses (at most kMaxSweepSteps).
    int32_t CountSweepSubdivisions(const quat& startRotation, const quat& endRotation, const vec3& startPosition,
                                   const vec3& endPosition) const;
    static constexpr int32_t kMaxSweepSteps = 64;
    // A ray or instant shot struck position: the ranged explosion, damage,
    // buff and impact effects. frame: ShotFrameFor(the shot's direction).
    // Answers the impact flag; killed tells whether the hit killed.
    bool RangedWeaponHit(const Matrix44& frame, const vec3& position, const vec3& normal, Entity* struck,
                         int32_t material, bool& killed);
    // The common damage step; nothing on an entity without a damageable.
    void DoDamage(Entity* struck, float amount, DamageTypes type, const vec3& position, const vec3& direction,
                  const vec3& impulse, float responseDistance, float responseTime, ImpactResult* out);
    // The impact sound and effect of a hit (result and struck may be null).
    void PlayImpactEffects(const ImpactResult* result, Entity* struck, int32_t material, const vec3& position,
                           const vec3& normal, bool ranged);
    // The precise test of the segment position .. position + direction
    // against the entity's hit capsules (true when it has none to test).
    bool PassesHitCapsuleTest(const vec3& position, const vec3& direction, Entity* entity) const;
    // UnboundMeleeRadius reaches past the entity's physics size.
    bool IsTargetInRange(const Entity* entity) const;
    // Whether the current melee attack was parried (a plain weapon never
    // learns of a parry).
    virtual bool WasParried() const { return false; }
    const Array<RayHit>& SweepHits() const { return m_sweepHits; }
    const Array<float>& SweepLengths() const { return m_sweepLengths; }
    bool IsBlocked() const { return m_blocked; }
    // A weapon kind's own hit processing raises the solid-hit flag.
    void MarkBlocked() { m_blocked = true; }
    void SetMeleeTarget(Entity* target) { m_meleeTarget.Set(target); }
    void SetSweepFractions(float start, float end) {
        m_sweepStart = start;
        m_sweepEnd = end;
    }
    float SweepStartFraction() const { return m_sweepStart; }
    float SweepEndFraction() const { return m_sweepEnd; }
    // The Game world's random-damage debug mode of the current game (false
    // when a game starts; switched on only through a lock-step input).
    static bool RandomDamageMode();
    static void SetRandomDamageMode(bool on);
    // Last fire time = the world time; the next offset drawn uniform in
    // [-e, e) with e = FireIntervalPercentOffset x FireInterval.
    void RecordShotTime();
    // The FiringAnimation clip on the weapon's own skeleton at kAP_AIAnim:
    // a running node is kept (looped, or rewound when well before its end),
    // else a new one replaces it.
    virtual void BeginFireAnimation();
    // A looping fire animation with events plays on to its end.
    void EndFireAnimation();
    // ---- The melee trail (the melee combo's animation action drives it).
    // effect (remapped) on joint becomes the trail when it differs from the
    // current one; the running trail ends and a shown one restarts.
    void SetMeleeTrail(const RsRef<Effect>& effect, const Name& joint);
    void ClearMeleeTrailEffect();
    // Marks the trail shown and starts it when none runs.
    void ShowMeleeTrail();
    void SetMeleeTrailPlaying(bool playing);
    // The melee hit effect becomes effect, remapped.
    void SetMeleeTrailEffect(const RsRef<Effect>& effect);
    // The trail's transform: the trail joint, else the attach joint, on the
    // holder's root skeleton; else the weapon's own. False without any.
    bool GetMeleeTrailTransform(Transform& out) const;
    const RsRef<Effect>& MeleeTrailEffect() const { return m_meleeTrailEffect; }
    const RsRef<Effect>& MeleeHitEffect() const { return m_meleeHitEffect; }
    bool IsMeleeTrailShown() const { return m_meleeTrailShown; }
    bool IsMeleeTrailRunning() const { return !m_meleeTrailHandle.IsNull(); }
    // Fires one pending shot: a ricochet or a forward shot.
    virtual void FirePendingShot(const PendingShot& shot);
    void FireForwardShot(const PendingShot& shot);
    void FireRicochet(const PendingShot& shot);
    // One ray from from toward aim (spread, range and hit rules of the
    // weapon); ignore (may be null) is passed over. firstHit and lastHit
    // are cleared, then filled. Answers the first struck entity the shot
    // killed, or null.
    Entity* FireRay(const vec3& from, const vec3& aim, RayHit& firstHit, RayHit& lastHit, Entity* ignore);
    // The fire effect and the non-looping fire sound of one shot (not on a
    // simulated weapon).
    void PlayFireEffects(Entity* target, const vec3& point);
    // Makes one projectile from a Projectiles prototype chosen by draw, at
    // the fire point (or on the ground below it), launched and handed the
    // weapon's owner, damage, target and team; its spawn point goes to
    // spawnPoint. Null when none was made (no ground, no entity).
    virtual Entity* SpawnProjectile(vec3& spawnPoint);
    // The launch velocity toward the aim point (its miss offset drawn, the
    // target's motion led, the distance kept within Range) by
    // TrajectoryAffinity; target receives the point aimed at.
    vec3 ComputeLaunchVelocity(vec3& target, const vec3& firePoint);
    // The homing value projectiles are given (none for a plain weapon).
    virtual float ProjectileHoming() const { return 0.0f; }
    // The entity's physics component, or null (also for null).
    static CoPhysics* BodyOf(const Entity* entity);
    // The muzzle point (the fire point).
    vec3 GetFirePointPosition() const { return MuzzlePoint(); }
    // The aim point of the aim target; with offset a miss offset is drawn
    // (r, then the angle) when TargetOffsetDist is above 0.
    vec3 GetAimPoint(bool withOffset);
    // Per-tick bounds of data-given counts (bad data cannot stall a tick).
    static constexpr int32_t kMaxShotsPerTick = 64;
    static constexpr int32_t kMaxRayHits = 100;
    // The target point of the last shot (the message's TargetPosition).
    const vec3& LastTargetPoint() const { return m_targetPoint; }
    // Makes the turret look-at node on the holder's skeleton: a look-at
    // node on TurretJoint, or with TurretPitchJoint a manual node over both;
    // eased out unless LookAtNodeAlwaysOn.
    virtual void CreateTurretLookAtNode();
    // Points the node at target (the manual node's yaw and pitch joints
    // computed here).
    void SetTurretLookAtTarget(const vec3& target);
    // The velocity of the aim target entity's physics body, else zero.
    vec3 GetTargetVelocity() const;
    // Stops the turret tracking sound.
    void StopLoopSound();
    // Adds a shot to the pending list (the firing code's road; also read
    // during the tick's walk).
    int32_t AddPendingShot(const PendingShot& shot) { return PendingShotList::Add(m_pendingShots, shot); }
    uint32_t PendingShotCount() const { return m_pendingShots.Count(); }

    // ---- Accessor keys.
    float GetDamageMultiplier() const { return m_damage.factor * m_secondDamageFactor; }
    float GetAttackRateMultiplier() const { return m_attackRate.factor; }
    // The factor GetDamageMultiplier applies to the damage modifier.
    float GetDamageFactor() const { return m_secondDamageFactor; }
    const vec3& GetMeleeDamageImpulseDir() const { return m_meleeImpulseDir; }
    void SetMeleeDamageImpulseDir(const vec3& direction);
    const vec3& GetRangedDamageImpulseDir() const { return m_rangedImpulseDir; }
    void SetRangedDamageImpulseDir(const vec3& direction);
    float GetMeleeAttackAngle() const { return m_meleeAttackAngle; }
    float GetMeleeAttackCosine() const { return m_meleeAttackCos; }
    void SetMeleeAttackAngle(float degrees);
    float GetFireConeAngle() const;
    float GetFireConeCosine() const { return m_fireConeCos; }
    void SetFireConeAngle(float degrees);
    float GetAutoHolsterTime() const { return m_autoHolsterTime; }
    bool IsAutoHolster() const { return m_autoHolster; }
    void SetAutoHolsterTime(float seconds);
    ExplosionData* GetRangedAttackExplosion() const { return m_rangedExplosion; }
    void SetRangedAttackExplosion(ExplosionData* explosion);
    ExplosionData* GetMeleeAttackExplosion() const { return m_meleeExplosion; }
    void SetMeleeAttackExplosion(ExplosionData* explosion);
    Euler GetBloodTrailRotationOffset() const { return quat::ToEuler(m_bloodTrailRotation); }
    const quat& GetBloodTrailRotation() const { return m_bloodTrailRotation; }
    void SetBloodTrailRotationOffset(const Euler& angles);
    const Array<MeshSetRef>& GetMeshReferences() const { return m_meshReferences; }
    void SetMeshReferences(const Array<MeshSetRef>& meshes);
    int32_t GetNumberOfRoundsFiredPerShot() const { return m_roundsPerShot; }
    // Below 1 is refused (one log line).
    void SetNumberOfRoundsFiredPerShot(int32_t rounds);
    // The stance set, made when first asked for.
    CoreStanceSet* GetCoreStances() const { return m_coreStances; }
    CoreStanceSet& EnsureCoreStances();

    // ---- Runtime state.
    ClampedModifier& DamageModifier() { return m_damage; }
    ClampedModifier& AttackRateModifier() { return m_attackRate; }
    ClampedModifier& ReloadSpeedModifier() { return m_reloadSpeed; }
    int32_t ShotsRequested() const { return m_shotsRequested; }
    // A weapon kind that counts its own presses keeps them here.
    void SetShotsRequested(int32_t shots) { m_shotsRequested = shots; }
    bool IsTriggerReleased() const { return m_triggerReleased; }
    bool forcedFire = false;
    bool aimingEnabled = false;
    // An AI's attack of opportunity: the projectiles launched report to the
    // holder whether they hit or missed the aim target (the AI gives up on
    // a target it missed).
    bool opportunisticShot = false;
    // A turret's brain fires the weapon: the tick aims the holder (look-at
    // node, tracking sounds) as for a holder that enabled aiming.
    bool turretDriven = false;
    // Fire without the ammunition check: BeginFire has none to skip (the
    // local player's controller checks the clip before it fires), so this
    // is a mark only.
    bool turretIgnoresAmmo = false;
    // An expiring weapon is deactivated by its AI holder once it has been
    // active for activeDuration seconds while the holder idles.
    bool expiring = false;
    float activeDuration = 0.0f;
    int32_t RoundsLeft() const { return m_roundsLeft; }
    void SetRoundsLeft(int32_t rounds) { m_roundsLeft = rounds; }
    bool IsReloadRequested() const { return m_reloadRequested; }
    bool IsReloading() const { return m_reloading; }
    // A weapon kind whose reload an animation drives raises the flag itself.
    void SetReloading(bool reloading) { m_reloading = reloading; }
    int32_t ReloadTicksLeft() const { return m_reloadTicksLeft; }
    // The length of a reload at the current speed (ticks).
    int32_t ReloadTicksTotal() const { return ReloadTicks(); }
    int32_t dryFireCount = 0;
    // Every dry fire, never lowered: the HUD compares it with the count it
    // saw last, so showing a dry fire changes nothing here.
    uint32_t dryFireTotal = 0;
    bool dryFired = false;
    bool IsPostBurstWait() const { return m_postBurstWait; }
    bool IsBurstFinished() const { return m_burstFinished; }
    double LastFireTime() const { return m_lastFireTime; }
    float FireTimeOffset() const { return m_fireTimeOffset; }
    int32_t CurrentMuzzle() const { return m_currentMuzzle; }
    // The muzzle point in world space: the current MuzzleOffsets entry
    // turned and moved by the weapon's transform, the weapon's position
    // without offsets.
    vec3 MuzzlePoint() const;
    bool IsWeaponActive() const { return m_weaponActive; }
    const EntityHandleArray& HitEntities() const { return m_hitEntities; }
    // Forgets what the melee window struck (each may be struck again).
    void ClearHitEntities() { m_hitEntities.Clear(); }
    void AddHitEntity(const Entity* entity) { m_hitEntities.PushBack(entity); }
    int32_t BulletCountdown() const { return m_bulletCountdown; }
    void SetBulletCountdown(int32_t shots) { m_bulletCountdown = shots; }
    int32_t AimMode() const { return m_aimMode; }
    BlendNode* FireAnimationNode() const { return m_fireAnimNode; }
    // Registers node as the fire animation (the weapon listens for its
    // deletion).
    void SetFireAnimationNode(BlendNode* node);
    BlendNode* TurretLookAtNode() const { return m_lookAtNode; }
    // Registers node as the turret look-at node (the weapon listens for its
    // deletion).
    void SetTurretLookAtNode(BlendNode* node);
    bool IsTurretTracking() const { return m_turretTracking; }
    bool AreMeshesHeld() const { return m_meshesHeld; }
    float weaponModifierValue = 1.0f;
    float simultaneousWeaponsValue = 1.0f;
    bool aggregatedSoundRegistered = false;
    bool startsOwnFireSound = true;
    bool playsReloadSound = true;
    uint32_t lastFleshHitTick = 0;
    // An attach joint used for one re-attachment after the next shot.
    Name attachJointAfterShot;
    int32_t twinRole = kTwin_Ordinary;
    void SetTwinEntity(Entity* twin) { m_twin.Set(twin); }
    void SetSimulatedEntity(Entity* simulated) { m_simulated.Set(simulated); }
    Entity* TwinEntity() const { return m_twin.Peek(); }
    Entity* SimulatedEntity() const { return m_simulated.Peek(); }
    // Projectiles blown up or destroyed at the next reload.
    void TrackProjectile(Entity* projectile) { m_trackedProjectiles.PushBack(projectile); }
    uint32_t TrackedProjectileCount() const { return m_trackedProjectiles.Count(); }
    // Indexes of the cue parameters, resolved when added (-1: none).
    int32_t fireKeyOffParameter = -1;
    int32_t fireSimultaneousParameter = -1;
    int32_t fireModifierParameter = -1;
    int32_t firePlayerParameter = -1;
    int32_t reloadSimultaneousParameter = -1;
    int32_t reloadFastSimultaneousParameter = -1;
    int32_t equippedActivityParameter = -1;

    // ---- Prototype keys, in registration order (accessor keys above).
    bool meleeHitsWorld = false;
    float meleeDamage = 50.0f;
    float meleeRange = 0.0f;  // metres
    float meleeDamageImpulseMag = 2.0f;
    float meleeDamageVehicleImpulseMag = 0.0f;
    float meleeFlinchDistance = -1.0f;
    float meleeFlinchTime = -1.0f;  // seconds
    Name meleeHitBoxJoint;
    float parryAnimTime = -1.0f;
    float parryFlinchTime = -1.0f;
    float parryFlinchDistance = -1.0f;
    DamageTypes meleeDamageType = kDAMAGE_Normal;
    float meleeInterval = 1.0f;  // seconds
    float unboundMeleeRadius = 0.0f;
    SoundCue meleeExplosionSound;
    SoundCue meleeImpactSound;
    RsRef<EffectTable> meleeImpactEffectTable;
    RangedWeaponMode rangedWeaponMode = kRWM_Ray;
    float range = 0.0f;     // metres
    float minRange = 0.0f;  // metres
    float attackRangeBuffer = 2.0f;
    float rangedDamage = 0.0f;
    float rangedDamageImpulseMag = 0.0f;
    DamageTypes rangedDamageType = kDAMAGE_Ranged;
    float fireInterval = -1.0f;  // seconds; -1: no cadence of its own
    float fireIntervalPercentOffset = 0.0f;
    SoundCue rangedImpactSound;
    RsRef<EffectTable> rangedImpactEffectTable;
    RsRef<Effect> blockedEffect;
    RsRef<Effect> tracerEffect;
    bool tracerEffectIsTargeted = false;
    bool noInterruptDuringAttackAnim = false;
    RsRef<Effect> fireEffect;
    bool fireSoundIsAggregated = false;
    SoundCue warmupSound;
    SoundCue fireSound;
    Name fireSoundKeyOffParam;
    bool fireSoundIsLooping = false;
    bool fireEffectIsLooping = false;
    SoundCue reloadSound;
    SoundCue reloadFastSound;
    SoundCue dryFireSound;
    SoundCue ricochetSound;
    Name simultaneousWeaponsName;
    Name weaponModifierName;
    float initialWeaponModifierParamValue = 1.0f;
    float lowpassFilterTargetFreq = 6000.0f;   // Hz
    float lowpassFilterAttackDuration = 0.1f;  // seconds
    float lowpassFilterSustainDuration = 0.1f;
    float lowpassFilterReleaseDuration = 0.1f;
    bool fireTargetsProjectile = false;
    RsRef<Effect> warmupEffect;
    bool warmupTargetsWeapon = true;
    RsRef<Effect> trailEffect;
    RsRef<Effect> bulletEffect;
    float bulletSpeed = 100.0f;
    Range<float> bulletFrequencyRange{0.5f, 0.5f};  // fraction of shots, [0, 1]
    float bulletMinimumLength = 5.0f;
    EffectRemapTable meleeTrailEffectRemapTable;
    bool canFireAtPlayersWhenOffScreen = true;
    bool randomizeImpactEffectOrientation = false;
    bool rangedAttackHitsHostileOnly = false;
    bool factorTargetVelocityIntoTrajectory = true;
    float targetOffsetDist = 0.0f;
    float muzzleVelocity = 0.0f;
    float muzzleAngle = 25.0f;  // degrees
    Array<vec3> muzzleOffsets;
    vec3 projectileAngularImpulse{0.0f, 0.0f, 0.0f};
    Array<PrototypeRef> projectiles;
    bool projectileInheritsParentOrientation = false;
    RsRef<Effect> shredImpactEffect;
    float shredImpactEffectPercentChance = 0.01f;
    bool spawnOnGround = false;
    uint32_t maxNumEnemyHits = 1;
    uint32_t numAdditionalShots = 0;
    bool additionalShotsRicochet = false;
    float ricochetRange = 20.0f;
    float additionalShotDelay = 0.1f;
    float ricochetAngleEnemy = 50.0f;        // degrees
    float ricochetAngleEnvironment = 20.0f;  // degrees
    TrajectoryAffinity trajectoryAffinity = kTA_None;
    float damageModifiers[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // by ArmorTypes
    float targetBias[4] = {0.5f, 0.5f, 0.5f, 0.5f};       // by ArmorTypes
    BuffRef buff;
    bool startsDrawn = true;
    Range<float> autoFireDuration{0.0f, 0.0f};
    Range<float> autoFireCoolDown{0.0f, 0.0f};
    ComboPoseRef basePose;
    bool turnToTarget = true;
    bool yawOnlyTurret = false;
    vec3 turretForwardAxis{0.0f, 0.0f, 1.0f};
    vec3 turretUpAxis{0.0f, 1.0f, 0.0f};
    float turningSpeed = 50.0f;  // degrees per update
    bool lookAtNodeAlwaysOn = false;
    bool useTurretJointFacingForFireCone = false;
    bool useHolderFacingForFireCone = false;
    Name turretJoint;
    Name turretPitchJoint;
    float turretPitchJointWeaponOffset = 0.0f;
    float turretAngleLimit = -1.0f;
    bool allowPitchOverride = false;
    Range<float> pitchOverrideRange{-30.0f, 30.0f};
    RsRef<Effect> bloodTrail;
    vec3 bloodTrailPositionOffset{0.0f, 0.0f, 0.0f};
    float subdivide = 0.0f;
    ChatterWeaponType chatterType = kCWT_None;
    SoundCue turretTrackingSound;
    SoundCue turretStoppedTrackingSound;
    bool attachImpactFXToTarget = false;
    bool targetImpactFXToHolder = false;
    RsRef<AnimResource> firingAnimation;
    RsRef<AnimResource> reloadAnim;
    int32_t numberOfRoundsInClip = 8;
    float shotSprayAngle = 0.0f;  // degrees
    float reloadDuration = 0.0f;  // seconds
    SoundCue equippedSound;
    CameraAimMode cameraAimMode = kCAM_Ray;
    bool shouldUseAutoAim = false;
    vec3 autoAimOrientedBoxDimensions{0.0f, 0.0f, 0.0f};
    vec3 autoAimOrientedBoxCenterOffset{0.0f, 0.0f, 0.0f};
    bool useHolderFacingWhenTargetModeNone = false;
    Range<float> autoAimAngleRange{0.0f, 0.0f};
    bool useAutomaticFiring = false;
    int32_t burstCount = 0;
    float postBurstDelay = 0.0f;  // seconds
    bool animateOnEveryShotOfBurst = true;
    bool projectileIsNeutralTeam = false;
    bool allowAutoReload = true;
    bool reloadDestroysProjectiles = false;
    bool useTargetHeartOffset = false;
    vec3 targetHeartOffset{0.0f, 0.0f, 0.0f};

protected:
    // The weapon's world, or null.
    EntityWorld* World() const;
    // Sets off the melee attack explosion at the hit box (for SetWeaponActive).
    void MeleeAttackExplosion();

private:
    friend struct CoWeaponKeys;

    void WalkPendingShots(float dt);
    void FireStep();
    void StartReload();
    void HoldMeshes(const Array<MeshSetRef>& meshes, bool hold) const;
    void BlowUpTrackedProjectiles();
    void StopFireSound();
    void ApplyStances(bool active);
    void StopEffects();
    void UpdatePresentation();
    void UpdateTrackingSounds();
    // The weapon entity's own world transform; false without a transform.
    bool GetOwnTransform(Transform& out) const;
    // slot becomes node, the weapon listening for its deletion (and no
    // longer for the node slot held).
    void ListenToNode(BlendNode*& slot, BlendNode* node);
    // The holder's layer kAP_AIAnim holds a node.
    bool ReloadLayerBusy() const;
    // Reload ticks for the current speed factor, saturated.
    int32_t ReloadTicks() const;

    // Scaling.
    ClampedModifier m_damage{0.25f, 2.0f, 1.0f};
    float m_secondDamageFactor = 1.0f;
    ClampedModifier m_attackRate{0.25f, 1.25f, 1.0f};
    ClampedModifier m_reloadSpeed{0.0f, 2.0f, 1.0f};
    // Accessor-backed keys.
    vec3 m_meleeImpulseDir{0.0f, 0.0f, 1.0f};
    vec3 m_rangedImpulseDir{0.0f, 0.0f, 1.0f};
    float m_meleeAttackAngle = 90.0f;
    float m_meleeAttackCos = 0.70710677f;
    float m_fireConeCos = -1.0f;
    float m_autoHolsterTime = -1.0f;
    bool m_autoHolster = false;
    ExplosionData* m_rangedExplosion = nullptr;
    ExplosionData* m_meleeExplosion = nullptr;
    quat m_bloodTrailRotation{0.0f, 0.0f, 0.0f, 1.0f};
    Array<MeshSetRef> m_meshReferences;
    int32_t m_roundsPerShot = 1;
    CoreStanceSet* m_coreStances = nullptr;
    // Melee activation.
    bool m_weaponActive = false;
    float m_sweepStart = 0.0f;
    float m_sweepEnd = 1.0f;
    vec3 m_previousHitBoxPosition{0.0f, 0.0f, 0.0f};
    quat m_previousHitBoxRotation{0.0f, 0.0f, 0.0f, 1.0f};
    EntityHandleArray m_hitEntities;
    Array<RayHit> m_sweepHits;
    Array<float> m_sweepLengths;
    EntityRef m_meleeTarget;
    bool m_blocked = false;
    bool m_meshesHeld = false;
    // Firing.
    int32_t m_shotsRequested = 0;
    bool m_triggerReleased = true;
    // The world's time, kept whole (a float loses ticks after hours).
    double m_lastFireTime = -3.4028234663852886e38;
    float m_fireTimeOffset = 0.0f;
    int32_t m_currentMuzzle = 0;
    // Clip.
    int32_t m_roundsLeft = 8;
    bool m_reloadRequested = false;
    bool m_reloading = false;
    int32_t m_reloadTicksLeft = 0;
    // Burst.
    bool m_postBurstWait = false;
    float m_postBurstTimeLeft = 0.0f;
    bool m_burstFinished = false;
    // Aim.
    int32_t m_aimMode = kAim_None;
    vec3 m_aimPoint{0.0f, 0.0f, 0.0f};
    EntityRef m_aimEntity;
    BlendNode* m_lookAtNode = nullptr;
    int32_t m_lookRequest = -1;
    quat m_lastTurretRotation{0.0f, 0.0f, 0.0f, 1.0f};
    bool m_turretTracking = false;
    // Pending shots.
    Array<PendingShot> m_pendingShots;
    // Presentation.
    SoundHandle m_fireSoundHandle;
    SoundHandle m_trackingSoundHandle;
    SoundHandle m_stoppedTrackingSoundHandle;
    SoundHandle m_reloadSoundHandle;
    SoundHandle m_warmupSoundHandle;
    SoundHandle m_equippedSoundHandle;
    EffectHandle m_fireEffectHandle;
    EffectHandle m_warmupEffectHandle;
    EffectHandle m_tracerHandle;
    EffectHandle m_meleeTrailHandle;
    EffectHandle m_bloodTrailHandle;
    vec3 m_targetPoint{0.0f, 0.0f, 0.0f};
    bool m_bloodTrailRunning = false;
    vec3 m_tracerEnd{0.0f, 0.0f, 0.0f};
    int32_t m_bulletCountdown = 0;
    BlendNode* m_fireAnimNode = nullptr;
    RsRef<Effect> m_meleeTrailEffect;
    Name m_meleeTrailJoint;
    bool m_meleeTrailShown = false;
    RsRef<Effect> m_meleeHitEffect;
    // Twin.
    EntityRef m_twin;
    EntityRef m_simulated;
    // Projectiles.
    EntityHandleArray m_trackedProjectiles;
};

}  // namespace Yx
