// CoWeapon's firing: the trigger, dry fire and warm-up, the fire conditions,
// the shot by mode, rays with spread, and the pending forward and ricochet
// shots.
//
// Lock-step: shots run in the Game world's tick on every peer; every draw is
// the weapon's own generator, in the order given here (spread z, y, x; the
// miss offset r, then the angle; the bullet period). A local twin never
// shoots: it sends its operations and plays the presentation. Hit lists
// come in the physics layer's order.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "audio/audio_manager.h"
#include "core/euler.h"
#include "core/math_util.h"
#include "core/matrix44.h"
#include "core/random_generator.h"
#include "core/string.h"
#include "core/trace.h"
#include "core/transform.h"
#include "dialogue/chatter_manager.h"
#include "effects/effect_manager.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_weapon.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/combat_inventory_link.h"
#include "game/combat/combat_messages.h"
#include "game/combat/combat_physics.h"
#include "game/combat/data/explosion_data.h"
#include "game/combat/explosion.h"
#include "animation/co_skeleton.h"
#include "game/rules/game_rules.h"
#include "game/rules/rules_combat_seams.h"
#include "game/rules/rules_player_seams.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/message.h"
#include "object/entity/sync_trace_hooks.h"
#include "audio/sound_instance.h"
#include "physics/components/co_physics.h"
#include "profile/data/achievement_ids.h"
#include "profile/game_profile.h"

namespace Yx {

namespace {

// Collision layer and query of weapon rays and ricochet seeking.
constexpr uint32_t kShotLayer = 29;
constexpr uint32_t kRicochetQuery = 23;
constexpr int32_t kDryFiresPerChatter = 3;
constexpr int32_t kRelationFriend = 1;
constexpr int32_t kRicochetsForAchievement = 3;

// A null entity and a negative team index both give 0, which callers treat as having no team.
int32_t TeamOrNone(const Entity* entity) { return entity != nullptr ? Max(entity->GetTeamIndex(), 0) : 0; }

// The local profile's award for a kill by a ricochet of the local player's
// weapon (this machine's player: the profile is local, the simulation does
// not read it).
void UnlockRicochetAchievement(const Entity& holder, const Entity& killed) {
    // Awards only when the holder is this machine's player and the victim has a team other than
    // the player's, so kills of teamless entities don't count.
    const Entity* local = GetLocalPlayerEntity();
    const int32_t team = TeamOrNone(&killed);
    if (local == nullptr || local != &holder || team == 0 || team == TeamOrNone(local))
        return;
    if (GameProfile* profile = GameProfile::GetLocal())
        profile->UnlockAchievement(kACHV_CRAZY_RICOCHET);
}

void AppendTraceFloats(String& line, const vec3& v) {
    // Writes the raw bits rather than decimals, so two traces differ even when a float differs in
    // its last bit. memcpy reads them without breaking the aliasing rules.
    for (float f : {v.x, v.y, v.z}) {
        uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        AppendSyncTraceHex(line, bits);
    }
}

// "label " then the vectors' floats in the trace's hex form.
void WriteVectorsLine(const EntityWorld* world, const char* label, const vec3& a, const vec3& b) {
    // Leaves before any string is built when tracing is off, since this runs for each hit of each
    // ray.
    SyncTraceSink* sink = GetSyncTraceSink();
    if (sink == nullptr || !IsSyncTraced(world))
        return;
    String line(label);
    // Labels come with or without a trailing space; both forms end up with exactly one before the
    // first number.
    if (line.Length() == 0 || line.CStr()[line.Length() - 1] != ' ')
        line.AppendChar(' ');
    AppendTraceFloats(line, a);
    AppendTraceFloats(line, b);
    line.AppendChar('\n');
    sink->Append(line.CStr(), line.Length());
}

// An empty entity is what marks a ray that struck nothing; FireRay and QueueNextShot both test for
// it, so a reused record has to be cleared first.
void ClearHit(RayHit& hit) {
    hit.fraction = 1.0f;
    hit.position = vec3();
    hit.direction = vec3();
    hit.normal = vec3();
    hit.material = 0;
    hit.entity.Reset();
}

vec3 PositionOf(const Entity* entity) {
    // Falls back to vec3() when there is no entity or no transform, so callers can't tell a
    // missing position from a default one.
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    return transform != nullptr ? transform->GetAbsPosition() : vec3();
}

// The heart of an entity with a damageable, else its position.
vec3 HeartOf(const Entity* entity) {
    const CoDamageable* damageable = CoDamageable::Of(entity);
    return damageable != nullptr ? damageable->GetHeartPosition() : PositionOf(entity);
}

// Counts from data used within one tick, bounded (logged once per
// prototype).
int32_t BoundedCount(const Entity* self, uint32_t value, int32_t cap, const char* key) {
    // The comparison is unsigned, so a negative count cast by a caller would look huge and be cut
    // to the cap instead of to zero. Callers holding signed counts raise them to 0 first.
    if (value <= uint32_t(cap))
        return int32_t(value);
    const Name prototype = self != nullptr ? self->GetPrototypeName() : Name();
    if (FirstWarningForPrototype(prototype, key))
        Trace::Printf(TT_Gameplay, TL_Warning, "CoWeapon %s: %s %u is above %d; %d used", prototype.CStr(), key, value,
                      cap, cap);
    return cap;
}

// Queues the chain's next shot from p when the last ray struck an entity:
// one shot fewer, due after AdditionalShotDelay x the distance to its hit.
void QueueNextShot(CoWeapon& weapon, const PendingShot& shot, PendingShot& next, const vec3& p, bool ricochet) {
    // A ray that struck no entity ends the chain here.
    if (next.firstHit.entity.IsEmpty())
        return;
    // The delay grows with distance, like travel time: 0.02 per unit over 15 units waits 0.3.
    // shotsLeft drops by one per link while chainLength stays fixed, so their difference is the
    // number of follow-up shots already made.
    next.delay = weapon.additionalShotDelay * (next.firstHit.position - p).Length();
    next.shotsLeft = shot.shotsLeft - 1;
    next.origin = p;
    next.ricochet = ricochet;
    next.chainLength = shot.chainLength;
    weapon.AddPendingShot(next);
}

}  // namespace

// ---- The trigger.

void CoWeapon::BeginFire(int32_t shots) {
    // Only records the request and starts the looping sound, animation and chatter; the shot
    // itself is made by FireWeapon. A refused call returns before m_shotsRequested changes.
    WriteSyncTraceHexLine(World(), "CoWeapon::BeginFire", GetEntity() != nullptr ? GetEntity()->Handle() : 0);
    // On a local twin a burst weapon needs the trigger released between bursts, and a request for
    // a single shot becomes a whole burst: with burstCount 3, shots goes from 1 to 3.
    if (burstCount >= 1 && twinRole == kTwin_Local) {
        if (!m_triggerReleased)
            return;
        if (shots == 1)
            shots = burstCount;
    }
    // A trigger still held from the last call is refused unless firing is forced or automatic, or
    // this is a burst weapon outside the local twin.
    if (!forcedFire && !useAutomaticFiring && !m_triggerReleased && !(burstCount >= 1 && twinRole != kTwin_Local))
        return;
    Entity* holder = GetHolder();
    // A looping fire sound belongs to the trigger, not to the shot, so it starts here and
    // PlayFireEffects skips it.
    if (twinRole != kTwin_Simulated && fireSoundIsLooping) {
        const vec3 firePoint = GetFirePointPosition();
        if (fireSoundIsAggregated) {
            // The flag keeps repeated calls from registering the same weapon again with the
            // aggregated sound; the own sound below is guarded in the same way by its handle being
            // null.
            if (!aggregatedSoundRegistered && holder != nullptr) {
                aggregatedSoundRegistered = true;
                GetCombatInventoryLink().StartWeaponSound(*holder, fireSound, firePoint, fireModifierParameter,
                                                          weaponModifierValue, fireSimultaneousParameter,
                                                          firePlayerParameter);
            }
        } else if (m_fireSoundHandle.IsNull() && startsOwnFireSound) {
            m_fireSoundHandle = PlayWeaponSoundAt(fireSound, firePoint);
            if (SoundInstance* sound = ResolveSound(m_fireSoundHandle)) {
                sound->SetParameter(fireSimultaneousParameter, simultaneousWeaponsValue);
                sound->SetParameter(fireModifierParameter, weaponModifierValue);
                sound->SetParameter(firePlayerParameter, twinRole == kTwin_Local ? 0.0f : 1.0f);
            }
        }
    }
    if (burstCount < 1)
        BeginFireAnimation();
    if (twinRole != kTwin_Local && chatterType != kCWT_None && holder != nullptr) {
        // An entity the weapon aims at comes first; otherwise the target is asked of the holder's
        // controller. With neither, no attack chatter is queued.
        Entity* target = m_aimMode == kAim_Entity ? m_aimEntity.Get() : nullptr;
        if (target == nullptr)
            target = GetRulesPlayerSeams().GetControllerTarget(*holder);
        ChatterManager* chatter = GetMissionRulesServices().Chatter();
        if (chatter != nullptr && target != nullptr)
            chatter->QueuePairEvent(kCET_Attacking, holder, target, int32_t(chatterType));
    }
    m_burstFinished = false;
    m_shotsRequested = shots;
    m_triggerReleased = false;
}

void CoWeapon::EndFire() {
    WriteSyncTraceHexLine(World(), "CoWeapon::EndFire", GetEntity() != nullptr ? GetEntity()->Handle() : 0);
    // Letting go in the middle of a burst is ignored on the local twin, so the burst runs to its
    // end. The state below is then left as it was, and a later call has to do the release.
    if (twinRole == kTwin_Local && burstCount > 0 && !m_burstFinished && m_shotsRequested != 0)
        return;
    StopFireSound();
    if (twinRole != kTwin_Simulated && fireEffectIsLooping)
        EndWeaponEffect(m_fireEffectHandle, EffectEnd::kWindDown);
    EndFireAnimation();
    StopWarmup(false);
    if (twinRole == kTwin_Local)
        SendWeaponOperation(kWO_EndFire);
    // Puts the trigger back to rest. m_triggerReleased is what lets BeginFire accept the next
    // press of a weapon that isn't automatic.
    m_shotsRequested = 0;
    m_triggerReleased = true;
    m_postBurstWait = false;
    m_burstFinished = false;
    m_postBurstTimeLeft = 0.0f;
}

void CoWeapon::DryFire() {
    ++dryFireTotal;
    if (twinRole != kTwin_Simulated)
        PlayWeaponSoundAt(dryFireSound, PositionOf(GetEntity()));
    // The local twin plays the sound and reports the dry fire, but leaves the chatter count to the
    // receiving side.
    if (twinRole == kTwin_Local) {
        dryFired = true;
        SendWeaponOperation(kWO_DryFire);
        return;
    }
    // Two dry fires pass silently; the third resets the count and queues the reload line, so the
    // line comes on each third one.
    if (++dryFireCount < kDryFiresPerChatter)
        return;
    dryFireCount = 0;
    if (ChatterManager* chatter = GetMissionRulesServices().Chatter())
        chatter->QueueEvent(kCET_Reload, GetHolder(), 0);
}

void CoWeapon::BeginWarmup() {
    if (twinRole == kTwin_Simulated)
        return;
    if (warmupEffect.IsValid()) {
        WriteSyncTraceLine(World(), "CoWeapon::BeginWarmup");
        // The old effect is ended before its handle is overwritten; otherwise nothing could stop
        // it any more. The sound below is handled in the same order.
        EndWeaponEffect(m_warmupEffectHandle, EffectEnd::kImmediately);
        CoTransform* transform = GetWeaponCoTransform();
        const quat rotation = transform != nullptr ? transform->GetAbsOrientation() : quat();
        const EntityWorld* world = World();
        m_warmupEffectHandle = SpawnEffect(GetHolder(), int32_t(world != nullptr ? world->Index() : 0), warmupEffect,
                                           GetFirePointPosition(), rotation);
    }
    if (GetWeaponCoTransform() != nullptr && warmupSound.IsValid()) {
        StopWeaponSound(m_warmupSoundHandle);
        m_warmupSoundHandle = PlayWeaponSoundAt(warmupSound, PositionOf(GetEntity()));
    }
}

// The flag affects only the effect, which either vanishes at once or winds down; the sound is
// stopped the same way in both cases.
void CoWeapon::StopWarmup(bool immediately) {
    if (twinRole == kTwin_Simulated)
        return;
    EndWeaponEffect(m_warmupEffectHandle, immediately ? EffectEnd::kImmediately : EffectEnd::kWindDown);
    StopWeaponSound(m_warmupSoundHandle);
}

// ---- Conditions.

vec3 CoWeapon::GetAimPoint(bool withOffset) {
    // Each aim mode yields a world point here, so the firing and turning code needn't know which
    // mode is set. Calling with withOffset true can advance the weapon's generator, so tests such
    // as CanFireAtTarget pass false.
    vec3 point;
    switch (m_aimMode) {
        case kAim_Point:
            point = m_aimPoint;
            break;
        case kAim_Direction:
            // In this mode m_aimPoint is a direction: (0, 0, 1) with range 50 gives a point 50
            // units along z from the weapon.
            point = PositionOf(GetEntity()) + m_aimPoint * range;
            break;
        case kAim_Entity: {
            Entity* target = m_aimEntity.Get();
            // The target no longer exists, so the aim stays at the position saved by
            // SetAimTargetEntity.
            if (target == nullptr) {
                point = m_aimPoint;
            } else if (CoDamageable::Of(target) != nullptr) {
                point = HeartOf(target) + (useTargetHeartOffset ? targetHeartOffset : vec3());
            } else {
                point = PositionOf(target);
            }
            break;
        }
        default: {
            Entity* holder = GetHolder();
            // With no target the point lies range units straight ahead of the holder or of the
            // weapon itself, depending on the setting.
            const Entity* facing = useHolderFacingWhenTargetModeNone && holder != nullptr ? holder : GetEntity();
            CoTransform* transform = facing != nullptr ? facing->GetCoTransform() : nullptr;
            if (transform != nullptr)
                point = transform->GetAbsPosition() + QuatForwardAxis(transform->GetAbsOrientation()) * range;
            break;
        }
    }
    // Moves the point on the ground plane only: r = 2 and an angle of 90 degrees add (2, 0, 0). As
    // r is drawn evenly, points gather toward the centre rather than filling the disc evenly. With
    // targetOffsetDist at 0 nothing is drawn, which keeps the generator where it was.
    if (withOffset && targetOffsetDist > 0.0f) {
        RandomGenerator& rng = GetRNG();
        const float r = rng.FloatInRange(0.0f, targetOffsetDist);
        const float a = rng.FloatInRange(0.0f, 360.0f) * (3.14159265f / 180.0f);
        point += vec3(r * Sin(a), 0.0f, r * Cos(a));
    }
    return point;
}

bool CoWeapon::CanFireAtTarget() {
    if (m_reloadRequested || m_reloading)
        return false;
    const vec3 firePoint = GetFirePointPosition();
    // Other modes only need a positive range, while projectiles need the aim point to be farther
    // than minRange. Lengths are compared squared: with minRange 5, an aim point 4 away gives 16 >
    // 25 and is refused.
    bool inRange = range > 0.0f;
    const bool projectile = rangedWeaponMode == kRWM_Projectile || rangedWeaponMode == kRWM_AIProjectile;
    if (projectile)
        inRange = (GetAimPoint(false) - firePoint).LengthSquared() > minRange * minRange;
    const bool needsTarget = !(rangedWeaponMode == kRWM_Explosion || rangedWeaponMode == kRWM_None ||
                               (rangedWeaponMode == kRWM_Projectile && spawnOnGround));
    // An entity target that no longer resolves counts as no target, although GetAimPoint would
    // still return its last saved position.
    const bool hasTarget = m_aimMode != kAim_None && !(m_aimMode == kAim_Entity && m_aimEntity.Get() == nullptr);
    if (needsTarget && (!hasTarget || !inRange))
        return false;
    if (!IsCadenceElapsed())
        return false;
    Entity* holder = GetHolder();
    if (!canFireAtPlayersWhenOffScreen && holder != nullptr && !IsHolderSeenByTargetPlayer(*holder))
        return false;
    // A cosine of -1 covers the full circle, so the test is skipped. At 0.5 the target may be up
    // to 60 degrees to either side of the facing.
    if (m_fireConeCos > -1.0f && holder != nullptr) {
        CoTransform* own = GetWeaponCoTransform();
        // The facing is taken from the turret joint if asked for and found, else from the holder
        // if asked for, else from the weapon.
        vec3 facing = own != nullptr ? QuatForwardAxis(own->GetAbsOrientation()) : vec3(0.0f, 0.0f, 1.0f);
        CoTransform* holderTransform = holder->GetCoTransform();
        CoSkeleton* skeleton = useTurretJointFacingForFireCone ? CoSkeleton::Of(holder) : nullptr;
        Transform joint;
        if (skeleton != nullptr && skeleton->GetJointWorldTransform(turretJoint, joint))
            facing = QuatForwardAxis(joint.rotation);
        else if (useHolderFacingForFireCone && holderTransform != nullptr)
            facing = QuatForwardAxis(holderTransform->GetAbsOrientation());
        vec3 toAim = GetAimPoint(false) - PositionOf(GetEntity());
        // Height is removed from both vectors, so a target far above or below can still be inside
        // the cone.
        facing.y = 0.0f;
        toAim.y = 0.0f;
        facing.Normalize();
        toAim.Normalize();
        if (vec3::Dot(facing, toAim) < m_fireConeCos)
            return false;
    }
    return true;
}

bool CoWeapon::IsHolderSeenByTargetPlayer(const Entity& holder) const {
    Entity* target = m_aimMode == kAim_Entity ? m_aimEntity.Peek() : nullptr;
    RulesPlayerSeams& players = GetRulesPlayerSeams();
    // The camera test applies only to targets run by a player controller; anything else, or no
    // entity target, counts as seen.
    if (target == nullptr || players.GetPlayerController(*target) == nullptr)
        return true;
    // The player's Game-world camera, alike on every peer: never this
    // machine's display.
    vec3 centre = PositionOf(&holder);
    // Without a physics body the holder is tested as a single point at its position. With one, the
    // centre of the local box is rotated into the world, so the sphere follows the body rather
    // than the entity's origin.
    float radius = 0.0f;
    if (const CoPhysics* physics = BodyOf(&holder)) {
        Box3 box;
        physics->GetLocalAabb(box);
        CoTransform* transform = holder.GetCoTransform();
        const quat rotation = transform != nullptr ? transform->GetAbsOrientation() : quat::Identity();
        centre += quat::Rotate((box.min + box.max) * 0.5f, rotation);
        radius = physics->ComputeBoundingRadius(box);
    }
    return players.IsInSlaveCameraView(*target, centre, radius);
}

bool CoWeapon::IsValidRangedTarget(const Entity* entity) const {
    const CoDamageable* damageable = CoDamageable::Of(entity);
    if (damageable == nullptr || damageable->dead)
        return false;
    // The armor type indexes the four damage modifiers, so its range is checked first. A modifier
    // of zero makes the target invalid, because the weapon couldn't hurt it.
    const int32_t armor = int32_t(damageable->armorType);
    if (!(armor >= 0 && armor < 4 && damageModifiers[armor] > 0.0f))
        return false;
    const Entity* holder = GetHolder();
    // A weapon without a holder has no side, so any target that passed the tests above is valid.
    return holder == nullptr || holder->GetTeamRelation(*entity) != kRelationFriend;
}

bool CoWeapon::HasClearShot() {
    const vec3 from = GetFirePointPosition();
    const vec3 aim = GetAimPoint(false);
    vec3 direction = aim - from;
    const float distance = direction.Length();
    direction.Normalize();
    // Reaches one unit past the aim point so the ray isn't cut off right at the target, but not
    // past range. With range 30, a target 12 away gives 13 and one 50 away gives 30.
    const float length = Min(distance, range - 1.0f) + 1.0f;
    RayHit hit;
    // Room for a single hit is passed, so whatever the query reports decides the answer: a friend
    // or an undamageable object there means no clear shot.
    if (GetCombatPhysics().CastRay(from, from + direction * length, &hit, 1, kShotLayer, GetHolder()) < 1)
        return false;
    return IsValidRangedTarget(hit.entity.Peek());
}

// ---- Shots.

void CoWeapon::FireWeapon() {
    Entity* holder = GetHolder();
    Entity* target = nullptr;
    Entity* projectile = nullptr;
    m_targetPoint = vec3();
    const vec3 firePoint = GetFirePointPosition();
    // The local twin only sends the operation; no ray, explosion or projectile is made on its
    // side. It still falls through to the effects and the shot time below.
    if (twinRole == kTwin_Local) {
        SendWeaponOperation(kWO_BeginFire);
    } else {
        WriteSyncTraceLine(World(), "CoWeapon::FireWeapon");
        switch (rangedWeaponMode) {
            case kRWM_Ray: {
                const int32_t rounds = BoundedCount(GetEntity(), uint32_t(Max(m_roundsPerShot, 0)),
                                                    kMaxShotsPerTick, "NumberOfRoundsFiredPerShot");
                const int32_t additional =
                    BoundedCount(GetEntity(), numAdditionalShots, kMaxShotsPerTick, "NumAdditionalShots");
                for (int32_t i = 0; i < rounds; ++i) {
                    // The fire point and the aim are taken anew for each round, so each round
                    // draws its own miss offset.
                    const vec3 from = GetFirePointPosition();
                    const vec3 aim = GetAimPoint(true);
                    PendingShot shot;
                    FireRay(from, aim, shot.firstHit, shot.lastHit, nullptr);
                    m_targetPoint = shot.firstHit.position;
                    target = shot.firstHit.entity.Peek();
                    // Follow-up shots need a struck entity. The chain starts with shotsLeft equal
                    // to chainLength, which FireRicochet relies on to count the bounces made.
                    if (additional > 0 && target != nullptr) {
                        shot.delay = additionalShotDelay * (shot.firstHit.position - from).Length();
                        shot.shotsLeft = additional;
                        shot.chainLength = additional;
                        shot.origin = from;
                        shot.ricochet = additionalShotsRicochet;
                        AddPendingShot(shot);
                    }
                }
                break;
            }
            case kRWM_Explosion:
                if (m_rangedExplosion == nullptr) {
                    const Name prototype = GetEntity() != nullptr ? GetEntity()->GetPrototypeName() : Name();
                    if (FirstWarningForPrototype(prototype, "RangedAttackExplosion"))
                        Trace::Printf(TT_Gameplay, TL_Warning,
                                      "CoWeapon %s: explosion mode without RangedAttackExplosion; nothing fired",
                                      prototype.CStr());
                } else if (GetEntity() != nullptr) {
                    // The multiplier is applied to a copy. Scaling m_rangedExplosion itself would
                    // compound: at 1.5, a damage of 100 would be 150 on the first shot and 225 on
                    // the second.
                    ExplosionData copy = *m_rangedExplosion;
                    copy.damageAmount *= GetDamageMultiplier();
                    MakeExplosion(*GetEntity(), holder, PositionOf(GetEntity()), copy, holder, 1.0f, damageModifiers);
                }
                break;
            case kRWM_Instant: {
                Entity* aimed = m_aimMode == kAim_Entity ? m_aimEntity.Get() : nullptr;
                if (aimed == nullptr || (holder != nullptr && holder->GetTeamRelation(*aimed) == kRelationFriend))
                    break;
                vec3 d = GetAimPoint(true) - firePoint;
                d.Normalize();
                WriteVectorsLine(World(), " CoWeapon::FireWeapon ", firePoint, d);
                bool killed = false;
                // No ray is cast in this mode. The aimed entity is hit directly, with the fire
                // point as the hit position and a normal that points back against the shot.
                RangedWeaponHit(ShotFrameFor(d), firePoint, -d, aimed, 0, killed);
                m_targetPoint = firePoint;
                target = aimed;
                break;
            }
            case kRWM_Projectile:
            case kRWM_AIProjectile: {
                if (projectiles.IsEmpty())
                    break;
                const int32_t rounds = BoundedCount(GetEntity(), uint32_t(Max(m_roundsPerShot, 0)),
                                                    kMaxShotsPerTick, "NumberOfRoundsFiredPerShot");
                Entity* aimed = m_aimMode == kAim_Entity ? m_aimEntity.Get() : nullptr;
                for (int32_t i = 0; i < rounds; ++i) {
                    vec3 spawnPoint;
                    Entity* made = SpawnProjectile(spawnPoint);
                    // A failed spawn skips only this round; projectile and m_targetPoint keep the
                    // values of the last one that worked.
                    if (made == nullptr)
                        continue;
                    projectile = made;
                    m_targetPoint = spawnPoint;
                    if (fireTargetsProjectile || aimed == nullptr) {
                        target = made;
                    } else {
                        target = aimed;
                        if (CoDamageable::Of(aimed) != nullptr)
                            m_targetPoint = HeartOf(aimed);
                    }
                }
                break;
            }
            default:
                break;
        }
    }
    PlayFireEffects(target, m_targetPoint);
    RecordShotTime();
    // One message goes out per call, after the shot has filled in the target point. When several
    // projectiles were made, it carries the last of them.
    if (twinRole != kTwin_Local && holder != nullptr)
        SendMessage(new FiredWeaponMessage(GetEntity(), GetEntity(), m_aimMode == kAim_Entity ? m_aimEntity.Get()
                                                                                               : nullptr,
                                           projectile, GetFirePointPosition(), m_targetPoint),
                    holder);
}

// Returns the entity killed by the first eligible hit, or null, even if the ray went on to kill
// others. firstHit and lastHit serve the follow-up shots: firstHit has no entity when nothing
// eligible was struck, and lastHit is the last hit the ray passed through.
Entity* CoWeapon::FireRay(const vec3& from, const vec3& aim, RayHit& firstHit, RayHit& lastHit, Entity* ignore) {
    ClearHit(firstHit);
    ClearHit(lastHit);
    vec3 u = aim - from;
    const float distance = u.Length();
    u.Normalize();
    const float length = Min(range - 1.0f, distance) + 1.0f;
    if (shotSprayAngle > 0.00001f) {
        RandomGenerator& rng = GetRNG();
        // The draws are separate statements because C++ leaves the evaluation order of function
        // arguments open. Inside the Euler call, peers could assign the same three numbers to
        // different axes.
        const float z = rng.FloatInRange(-shotSprayAngle, shotSprayAngle);
        const float y = rng.FloatInRange(-shotSprayAngle, shotSprayAngle);
        const float x = rng.FloatInRange(-shotSprayAngle, shotSprayAngle);
        u = vec3::FromEulerRotate(u, Euler(x, y, z));
    }
    vec3 end = from + u * length;
    // The hit list lives for this ray only; its records release their
    // handles with it.
    Array<RayHit> hits(kMEMTAG_Gameplay);
    ResizeRayHits(hits, uint32_t(kMaxRayHits));
    // The cast begins 4 units behind the given start, so something already overlapping the muzzle
    // is still found. The end stays length units ahead of the start.
    const int32_t count =
        GetCombatPhysics().CastRay(from - u * 4.0f, end, hits.Data(), kMaxRayHits, kShotLayer, GetHolder());
    const Matrix44 frame = ShotFrameFor(u);
    Entity* holder = GetHolder();
    Entity* killedFirst = nullptr;
    const int32_t maxHits = BoundedCount(GetEntity(), maxNumEnemyHits, kMaxRayHits, "MaxNumEnemyHits");
    int32_t struck = 0;
    bool first = true;
    for (int32_t i = 0; i < count; ++i) {
        const RayHit& hit = hits[uint32_t(i)];
        Entity* entity = hit.entity.Peek();
        if (entity == nullptr || entity == ignore)
            continue;
        // Friends are passed over only when both sides have a team; a teamless holder or target
        // can still be hit.
        if (rangedAttackHitsHostileOnly && holder != nullptr && entity->GetTeamIndex() >= 0 &&
            holder->GetTeamIndex() >= 0 && holder->GetTeamRelation(*entity) == kRelationFriend)
            continue;
        const bool isFirst = first;
        if (first) {
            firstHit = hit;
            first = false;
        }
        if (!PassesHitCapsuleTest(hit.position, u, entity))
            continue;
        WriteVectorsLine(World(), "CoWeapon::FireRay", hit.normal, hit.position);
        bool killed = false;
        // A false result stops the ray at this hit and leaves lastHit at the one before it; true
        // lets the ray carry on to the next entry.
        if (!RangedWeaponHit(frame, hit.position, hit.normal, entity, hit.material, killed)) {
            end = hit.position;
            break;
        }
        if (killed && isFirst)
            killedFirst = entity;
        end = hit.position;
        lastHit = hit;
        // The count goes up before the comparison, so a maxNumEnemyHits of 0 still allows one hit,
        // the same as 1.
        if (++struck >= maxHits)
            break;
    }
    if (firstHit.entity.IsEmpty())
        firstHit.position = end;  // a ray that struck nothing aims at its end
    const EntityWorld* world = World();
    const int32_t worldIndex = int32_t(world != nullptr ? world->Index() : 0);
    // The tracer is placed halfway between start and end with its z axis along the ray. The
    // previous one is ended first, as only one handle is kept.
    if (tracerEffect.IsValid() && !tracerEffectIsTargeted) {
        m_tracerEnd = end;
        EndWeaponEffect(m_tracerHandle, EffectEnd::kImmediately);
        vec3 toEnd = end - from;
        m_tracerHandle = SpawnEffect(GetEntity(), worldIndex, tracerEffect, (from + end) * 0.5f,
                                     quat::FromToZ(toEnd.SafeNormalize()));
    }
    // Counts down once per ray, so a bullet appears only every so many rays. If the ray is too
    // short when one is due, the count stays below 1 and the next long enough ray gets it.
    --m_bulletCountdown;
    if (bulletEffect.IsValid() && m_bulletCountdown < 1 && (end - from).Length() > bulletMinimumLength) {
        // The new period comes from the weapon's shared generator and only when a bullet is due,
        // so the conditions above must come out alike on every peer.
        m_bulletCountdown =
            BulletPeriod(GetRNG().FloatInRange(bulletFrequencyRange.min, bulletFrequencyRange.max));
        if (Entity* bullet = CreateBullet(0, GetEntity() != nullptr ? GetEntity()->GetDomain() : nullptr, from)) {
            BulletFlight flight;
            flight.start = from;
            flight.end = end;
            flight.speed = bulletSpeed;
            flight.minLength = bulletMinimumLength;
            flight.active = true;
            GetCombatGameplay().SetBulletFlight(*bullet, flight);
        }
    }
    return killedFirst;
}

void CoWeapon::FirePendingShot(const PendingShot& shot) {
    if (twinRole == kTwin_Local)
        return;
    if (shot.ricochet)
        FireRicochet(shot);
    else
        FireForwardShot(shot);
}

void CoWeapon::FireForwardShot(const PendingShot& shot) {
    Entity* holder = GetHolder();
    if (shot.shotsLeft <= 0 || holder == nullptr)
        return;
    const vec3 p = shot.firstHit.position;
    // The eye of a player holder is its Game-world slave camera, alike on
    // every peer; other holders look from the shot's origin.
    vec3 eye = shot.origin;
    GetRulesPlayerSeams().GetSlaveCameraPosition(*holder, eye);
    // Carries on along the line from the eye through the struck point, not along the previous ray.
    vec3 direction = p - eye;
    direction.Normalize();
    PendingShot next;
    // The new ray starts on the entity just struck, so that entity is passed as the one to ignore;
    // otherwise it could be hit again at once.
    FireRay(p, p + direction * range, next.firstHit, next.lastHit, shot.firstHit.entity.Peek());
    // QueueNextShot takes one off, so a shot with 1 left would queue a record that does nothing.
    if (shot.shotsLeft > 1)
        QueueNextShot(*this, shot, next, p, false);
}

void CoWeapon::FireRicochet(const PendingShot& shot) {
    Entity* holder = GetHolder();
    if (shot.shotsLeft <= 0 || holder == nullptr)
        return;
    // A ricochet takes the shot's arrival direction, bounces it off the surface and prefers a
    // damageable entity close to that bounce. If none qualifies, the ray simply follows the
    // reflection.
    vec3 incoming = shot.firstHit.position - shot.origin;
    vec3 p = shot.firstHit.position;
    vec3 normal = shot.firstHit.normal;
    float forgiveness = ricochetAngleEnvironment;
    Entity* lastEntity = shot.lastHit.entity.Peek();
    // Bounces off the last entity the ray passed through if it still exists, with the enemy angle.
    // Otherwise it uses the first hit's position and normal with the environment angle.
    if (lastEntity != nullptr && !lastEntity->IsDestroyed()) {
        p = shot.lastHit.position;
        normal = shot.lastHit.normal;
        forgiveness = ricochetAngleEnemy;
    }
    PlayWeaponSoundAt(ricochetSound, shot.firstHit.position);
    incoming.Normalize();
    // Mirrors the direction about the normal: incoming (0.6, -0.8, 0) on normal (0, 1, 0) has a
    // dot product of -0.8 and leaves as (0.6, 0.8, 0). The normal must have unit length for this
    // to hold.
    const vec3 r = incoming - normal * (2.0f * vec3::Dot(incoming, normal));
    Array<TrackedEntry> found(kMEMTAG_Gameplay);
    GetCombatPhysics().GetEntitiesInRadius(p, ricochetRange, kRicochetQuery, found);
    Entity* ignore = shot.firstHit.entity.Peek();
    PendingShot next;
    Entity* killed = nullptr;
    bool fired = false;
    // The first entry that passes all tests is taken, not the nearest or best aligned, so the
    // choice depends on the order of the list.
    for (const TrackedEntry& entry : found) {
        Entity* candidate = entry.entity.Peek();
        if (candidate == nullptr || candidate == lastEntity || CoDamageable::Of(candidate) == nullptr)
            continue;
        // Relation is tested only when both have a team; values other than 0 and 2 rule the
        // candidate out.
        if (holder->GetTeamIndex() >= 0 && candidate->GetTeamIndex() >= 0) {
            const int relation = holder->GetTeamRelation(*candidate);
            if (relation != 0 && relation != 2)
                continue;
        }
        const vec3 heart = HeartOf(candidate);
        vec3 toHeart = heart - p;
        toHeart.Normalize();
        // Written as a negated less-than so that an angle that is not a number is rejected as
        // well.
        if (!(AcosClamped(vec3::Dot(r, toHeart)) < forgiveness))
            continue;
        killed = FireRay(p, heart, next.firstHit, next.lastHit, ignore);
        fired = true;
        break;
    }
    if (!fired)
        killed = FireRay(p, p + r * range, next.firstHit, next.lastHit, ignore);
    // Counts the bounces made before this one. In a chain of 5, shotsLeft runs 5, 4, 3, 2, 1 and
    // the difference 0, 1, 2, 3, 4, so the fourth bounce is the first that can earn the award.
    if (killed != nullptr && shot.chainLength - shot.shotsLeft >= kRicochetsForAchievement)
        UnlockRicochetAchievement(*holder, *killed);
    // A record queued with no shots left does nothing when it fires.
    if (shot.shotsLeft > 0)
        QueueNextShot(*this, shot, next, p, true);
}

void CoWeapon::PlayFireEffects(Entity* target, const vec3& point) {
    if (twinRole == kTwin_Simulated)
        return;
    const vec3 firePoint = GetFirePointPosition();
    if (fireEffect.IsValid()) {
        CoTransform* transform = GetWeaponCoTransform();
        const EntityWorld* world = World();
        // The previous effect winds down on its own while the new one starts, so rapid shots
        // overlap instead of cutting each other off.
        EndWeaponEffect(m_fireEffectHandle, EffectEnd::kWindDown);
        m_fireEffectHandle = SpawnEffect(GetEntity(), int32_t(world != nullptr ? world->Index() : 0), fireEffect,
                                         firePoint, transform != nullptr ? transform->GetAbsOrientation() : quat());
    }
    // Looping sounds were already started by BeginFire; starting them here too would add another
    // with each shot.
    if (fireSoundIsLooping || !startsOwnFireSound)
        return;
    Entity* holder = GetHolder();
    if (fireSoundIsAggregated) {
        if (holder != nullptr) {
            // Unlike in BeginFire, the flag isn't tested first: a sound that doesn't loop has to
            // be reported for each shot.
            aggregatedSoundRegistered = true;
            GetCombatInventoryLink().StartWeaponSound(*holder, fireSound, firePoint, fireModifierParameter,
                                                      weaponModifierValue, fireSimultaneousParameter,
                                                      firePlayerParameter);
        }
        return;
    }
    // The handle is local and isn't stored, so this sound plays out by itself and
    // m_fireSoundHandle stays free for the looping one.
    SoundHandle handle = PlayWeaponSoundAt(fireSound, firePoint);
    if (SoundInstance* sound = ResolveSound(handle)) {
        sound->SetParameter(fireSimultaneousParameter, simultaneousWeaponsValue);
        sound->SetParameter(fireModifierParameter, weaponModifierValue);
        sound->SetParameter(firePlayerParameter, twinRole == kTwin_Local ? 0.0f : 1.0f);
    }
}

}  // namespace Yx
