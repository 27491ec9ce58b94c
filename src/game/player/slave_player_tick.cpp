// CoControllerSlavePlayer's tick, aim, weapon operations and damage
// reaction: everything here runs on every peer from the Game world's state;
// what only the local player's machine has is guarded and never read back.
#include <cmath>

#include "animation/locomotion/co_locomotion_character.h"
#include "audio/audio_manager.h"
#include "core/box3.h"
#include "core/math_util.h"
#include "core/matrix44.h"
#include "core/string.h"
#include "dialogue/chatter_manager.h"
#include "dialogue/line_codes/line_code.h"
#include "dialogue/line_codes/line_code_ids.h"
#include "effects/effect_instance.h"
#include "effects/effect_manager.h"
#include "game/combat/co_damageable.h"
#include "game/combat/combat_messages.h"
#include "game/combat/combat_physics.h"
#include "game/player/camera_registry.h"
#include "game/player/camera_view.h"
#include "game/player/co_camera.h"
#include "game/player/co_controller_slave_player.h"
#include "game/rules/player_mech_seams.h"
#include "game/rules/rules_combat_seams.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/state_machine.h"
#include "object/entity/sync_trace_hooks.h"
#include "physics/world/kit_physics_world.h"
#include "sim/game_enums.h"
#include "sim/sim_world.h"
#include "ui/oxil_hud.h"
#include "world/level/tile_manager.h"

namespace Yx {

namespace {

// The pilot's animations (MechDriverAnimationType).
constexpr int32_t kMDA_FireGun = 9;
constexpr int32_t kMDA_Reload = 12;
constexpr int32_t kMDA_StaggerBack = 15;
constexpr int32_t kMDA_StaggerForward = 16;
// The limit for AcosClamped's result, so the aim and pitch angles in this file are in degrees too.
constexpr float kStaggerAngle = 90.0f;  // degrees
// The playable box: the message zone and the put-back edge, as fractions
// of the bubble's half extents.
constexpr float kPlayableInner = 0.92f;
// With a half extent of 100, a position up to 92 from the centre is quiet, one from there to 96
// shows the message, and one past 96 is put back.
constexpr float kPlayableOuter = 0.96f;
constexpr float kTeleportTextSeconds = 0.05f;
constexpr float kMinLength = 1e-5f;

// All three axes have to pass, and the edge itself counts as inside. A NaN coordinate fails its
// comparison and so counts as outside.
bool InsideBox(const vec3& p, const vec3& centre, const vec3& half, float fraction) {
    return std::fabs(p.x - centre.x) <= half.x * fraction && std::fabs(p.y - centre.y) <= half.y * fraction &&
           std::fabs(p.z - centre.z) <= half.z * fraction;
}

CoTransform* TransformOf(const Entity* entity) { return entity != nullptr ? entity->GetCoTransform() : nullptr; }

}  // namespace

// ---- Aim.

void CoControllerSlavePlayer::CalcAimIntersectionPoint(Entity* entity, vec3& aimPoint, vec3& aimDirection,
                                                       EntityRef& hitEntity, float& pitch, float reticleX,
                                                       float reticleY) {
    // The out parameters keep the caller's values here.
    if (entity == nullptr)
        return;
    CameraRegistry* registry = CameraRegistry::Get();
    CoCamera* camera = registry != nullptr ? registry->GetActiveCoCamera(entity) : nullptr;
    if (camera != nullptr) {
        // The reference set: the same on every peer, whatever the display.
        const CameraView view = camera->GetViewInfo();
        const vec3 eye = camera->GetAbsPosition();
        // Maps the reticle from [0, 1] with y pointing down to [-1, 1] with y pointing up: (0.5,
        // 0.5) becomes (0, 0) and (1, 0) becomes (1, 1).
        const vec3 screen((reticleX - 0.5f) * 2.0f, (0.5f - reticleY) * 2.0f, -1.0f);
        // The unprojected screen point is a position in the world; subtracting the eye turns it
        // into a direction.
        aimDirection = Matrix44::TransformProject(view.inverseViewProjection, screen) - eye;
        // A length below 1e-5 leaves the vector as it is.
        aimDirection.Normalize();
        // The ray's far end has to be set before the cast: it is the end point of the cast, and it
        // stays the aim point when nothing is hit.
        aimPoint = eye + aimDirection * kAimRayLength;
        const EntityWorld* world = entity->GetWorld();
        if (IsSyncTraced(world)) {
            String text;
            AppendTraceVector(text, eye);
            text.AppendChar(' ');
            AppendTraceVector(text, aimPoint);
            WriteSyncTraceLine(world, "CalcAimIntersectionPoint", text.CStr());
        }
        RayHit hit;
        if (GetCombatPhysics().CastRay(eye, aimPoint, &hit, 1, kAimRayQuery, entity) > 0) {
            aimPoint = hit.position;
            hitEntity.Set(hit.entity.Get());
            if (IsSyncTraced(world)) {
                String text;
                AppendTraceVector(text, aimPoint);
                WriteSyncTraceLine(world, "TargetGroundHit", text.CStr());
            }
        }
    } else if (CoTransform* transform = entity->GetCoTransform()) {
        // Without an active camera the entity aims along its own facing, its local +Z axis, and no
        // ray is cast.
        aimDirection = quat::Rotate(vec3(0.0f, 0.0f, 1.0f), transform->GetAbsOrientation());
        aimPoint = transform->GetAbsPosition() + aimDirection * kAimFallbackLength;
    }
    // Pitch is the angle between the aim and its horizontal projection. (0, 0.5, 0.866) projects
    // to (0, 0, 1), the dot product 0.866 gives 30 degrees, and the upward aim makes it -30.
    // Straight up, the projection stays zero, the dot product is 0 and the pitch is -90.
    vec3 level(aimDirection.x, 0.0f, aimDirection.z);
    level.Normalize();
    pitch = AcosClamped(vec3::Dot(aimDirection, level));
    // The arc cosine has no sign, so the direction's y supplies it: up is negative, down is
    // positive.
    if (aimDirection.y > 0.0f)
        pitch = -pitch;
}

// ---- Weapon operations.

void CoControllerSlavePlayer::ExecuteWeaponOperation(int32_t slot, int32_t operation) {
    Entity* entity = GetEntity();
    // Both ends of the slot range are valid; a slot outside it is ignored before the seams see it.
    if (entity == nullptr || slot < kSLOT_LeftShoulder1 || slot > kSLOT_RightArm3)
        return;
    PlayerMechSeams& mech = GetPlayerMechSeams();
    Entity* weapon = mech.SlotEntity(*entity, slot);
    // A slot may be empty or hold something that is no weapon, and neither can take an operation.
    if (weapon == nullptr || !mech.HasWeapon(*weapon))
        return;
    // The pilot's animations need a mech; the weapon operations themselves run without one.
    const bool pilot = mech.HasMech(*entity);
    switch (operation) {
        case kWO_BeginFire:
            mech.BeginFire(*weapon, 1);
            // The side comes from the slot's order, so every left slot has to stand before the
            // right ones in the enum. A slot added out of that order would be reported for the
            // wrong side.
            NotifyAbilityUsed(0.0f, slot <= kSLOT_LeftArm3 ? kPA_WeaponsLeft : kPA_WeaponsRight);
            if (pilot)
                mech.PlayDriverAnim(*entity, kMDA_FireGun, 1, 1);
            break;
        case kWO_EndFire:
            mech.EndFire(*weapon);
            // Ending fire reports the common weapons ability, whichever side the slot is on.
            NotifyAbilityUsed(0.0f, kPA_Weapons);
            if (pilot)
                mech.DriverGoIdle(*entity, 0);
            break;
        case kWO_Reload:
            mech.AttemptReload(*weapon);
            if (pilot)
                mech.PlayDriverAnim(*entity, kMDA_Reload, 1, 0);
            break;
        // A dry fire reaches the weapon only: no ability is reported and the pilot doesn't move.
        case kWO_DryFire:
            mech.DryFire(*weapon);
            break;
        // An unknown operation does nothing.
        default:
            break;
    }
}

// ---- The damage reaction.

void CoControllerSlavePlayer::HandleMessage(Message& message) {
    // The base class handles every message first; the reaction comes on top of it and picks out
    // its own messages.
    CoControllerPlayer::HandleMessage(message);
    ReactToDamage(message);
}

// Makes the pilot stagger when an explosion damages the mech. The cast gives null for any other
// kind of message, so passing each message through here is harmless. The stagger's direction
// depends on the aimDirection member, which TickAim keeps up to date.
void CoControllerSlavePlayer::ReactToDamage(const Message& message) {
    const auto* damage = RTTICast<DamageMessage>(&message);
    Entity* entity = GetEntity();
    if (damage == nullptr || damage->damageType != kDAMAGE_Explosion || entity == nullptr)
        return;
    PlayerMechSeams& mech = GetPlayerMechSeams();
    if (!mech.HasMech(*entity))
        return;
    // A blast travelling along the aim gives 0 degrees and the forward stagger; one travelling
    // against it gives 180 and the backward one. Exactly 90 still counts as forward.
    const float angle = AcosClamped(vec3::Dot(aimDirection, damage->direction));
    mech.PlayDriverAnim(*entity, angle > kStaggerAngle ? kMDA_StaggerBack : kMDA_StaggerForward, 1, 0);
}

// ---- Tick.

void CoControllerSlavePlayer::Tick(float dt) {
    CoControllerPlayer::Tick(dt);
    CameraRegistry* registry = CameraRegistry::Get();
    // Without a registry there is no override to respect, so aiming stays on.
    aimEnabled = registry == nullptr || !registry->IsOverrideOn();
    Entity* entity = GetEntity();
    // The tick helpers below use TransformOf's result without a test of their own, so this return
    // has to stay ahead of them.
    if (entity == nullptr || TransformOf(entity) == nullptr)
        return;
    // The aim comes first because the assist search below measures its view cone from this tick's
    // aimDirection.
    if (GetPlayerMechSeams().HasInventory(*entity))
        TickAim(*entity);
    // Going down comes before the assist search, which finds no target for a downed player.
    TickGoingDown(*entity);
    TickAssistTarget(*entity);
    // The target lasts one tick: the hook has to find it again each time, and without a hook it
    // stays empty.
    upgradeTarget.Reset();
    if (GetSlavePlayerHooks().upgradeSearch != nullptr)
        GetSlavePlayerHooks().upgradeSearch(*this, dt);
    if (auto* hud = dynamic_cast<OxilHud*>(HudRecord()))
        hud->ShowReticle(throwState == kThrow_Idle || throwState == kThrow_Cancelled);
    if (throwState == kThrow_Aiming && GetSlavePlayerHooks().rangeMarkers != nullptr)
        GetSlavePlayerHooks().rangeMarkers(*this, dt);
    // Has to follow TickAssistTarget, whose choice it shows.
    TickTeammateMarker(*entity);
    TickPlayableBox(*entity);
    // Counts ticks, not seconds, and rests at 0.
    if (specialCooldownTicks > 0)
        --specialCooldownTicks;
    TickAttraction(*entity, dt);
    TickIdleAndChatter(*entity);
}

// Works out the aim in three steps: the camera's aim, then a forced look that replaces its
// direction and point, then the hand-over to the weapons. The order matters, since the weapons
// have to receive the final values.
void CoControllerSlavePlayer::TickAim(Entity& entity) {
    // While aiming is off, the members keep the last aim and the weapons go on using it.
    if (aimEnabled)
        CalcAimIntersectionPoint(&entity, aimPoint, aimDirection, aimHitEntity, aimPitch, reticleLocation.x,
                                 reticleLocation.y);
    CameraRegistry* registry = CameraRegistry::Get();
    if (forcedLook && registry != nullptr && registry->GetActiveCoCamera(&entity) != nullptr) {
        aimDirection = forcedLookDirection;
        const vec3 position = TransformOf(&entity)->GetAbsPosition();
        if (forcedLookFromScript) {
            aimPoint = position + forcedLookDirection * kForcedLookScriptDistance;
            // The chase camera of this machine's own player only.
            if (Entity* local = GetLocalPlayerEntity())
                if (GetLocalPlayerHooks().applyChaseCamera != nullptr)
                    GetLocalPlayerHooks().applyChaseCamera(*local, position, aimPoint);
        } else {
            aimPoint = position + forcedLookDirection * kAimFallbackLength;
        }
    }
    // Without weaponsFollowAim the aim members are still updated, but no weapon is told.
    if (!weaponsFollowAim)
        return;
    PlayerMechSeams& mech = GetPlayerMechSeams();
    for (int32_t slot = kSLOT_LeftShoulder1; slot <= kSLOT_RightArm3; ++slot) {
        Entity* weapon = mech.SlotEntity(entity, slot);
        if (weapon == nullptr || !mech.HasWeapon(*weapon))
            continue;
        // Every weapon gets the same direction and point; the pitch goes only to those that allow
        // an override.
        mech.ComputeAimTarget(*weapon, aimDirection, aimPoint);
        if (mech.AllowsPitchOverride(*weapon))
            mech.SetAimPitch(*weapon, aimPitch);
    }
}

// Takes the player down once health is at or below kDownedHealth. Nothing happens for a player who
// is already down, who can't be downed or who has no damageable component.
void CoControllerSlavePlayer::TickGoingDown(Entity& entity) {
    const CoDamageable* damageable = CoDamageable::Of(&entity);
    if (IsDowned() || !canBeDowned || damageable == nullptr || damageable->currentHealth > kDownedHealth)
        return;
    // Asked before GoDown, while Lockdown can still be the current state; its looping animation
    // would otherwise have nothing here to fade it out.
    if (IsInState("CoControllerSlavePlayer::Lockdown")) {
        if (auto* animation = entity.GetComponent<CoLocomotionAnimation>())
            animation->FadeOutBlendLayer(kLockdownBlendLayer);
        // The loop node itself sits on the character's layer.
        if (CoLocomotionCharacter* character = CoLocomotionCharacter::Of(&entity);
            character != nullptr && character->HasBlendLayer(kLockdownBlendLayer))
            character->FadeOutLayer(kLockdownBlendLayer, 0.0f);
    }
    GoDown();
}

// Picks the nearest downed player who is within assistTeammateDistance and inside the view cone
// around the aim. The target is rebuilt every tick, except during an assist.
void CoControllerSlavePlayer::TickAssistTarget(Entity& entity) {
    // An assist under way keeps its target, even if the aim wanders off it.
    if (IsInState("CoControllerSlavePlayer::AssistingDownedTeammate"))
        return;
    assistTarget.Reset();
    auto* world = dynamic_cast<SimWorld*>(entity.GetWorld());
    if (IsDowned() || world == nullptr)
        return;
    const int32_t list = world->FindComponentListIndex(CoControllerSlavePlayer::StaticType());
    if (list < 0)
        return;
    const vec3 self = TransformOf(&entity)->GetAbsPosition();
    // Distances are compared squared, which saves a square root for each player. With a reach of 5
    // the limit starts at 25; a player at distance 3 (9) lowers it to 9, and one at 4 (16) is then
    // passed over.
    float best = assistTeammateDistance * assistTeammateDistance;
    for (Component* component : world->TypeList(uint32_t(list))) {
        auto* other = RTTICast<CoControllerSlavePlayer>(component);
        Entity* otherEntity = other != nullptr ? other->GetEntity() : nullptr;
        if (other == this || otherEntity == nullptr || TransformOf(otherEntity) == nullptr || !other->IsDowned())
            continue;
        vec3 toOther = TransformOf(otherEntity)->GetAbsPosition() - self;
        const float d2 = toOther.LengthSquared();
        // On equal distances the earlier one in the list stays; the negated form also rejects a
        // NaN distance.
        if (!(d2 < best))
            continue;
        toOther.Normalize();
        // The limit shrinks only for a player inside the cone, so a near one outside it doesn't
        // hide a farther one inside.
        if (AcosClamped(vec3::Dot(aimDirection, toOther)) < assistTeammateViewAngle) {
            assistTarget.Set(otherEntity);
            best = d2;
        }
    }
}

// Passes the assist target to the HUD with an offset to the side of the line between the two
// players.
void CoControllerSlavePlayer::TickTeammateMarker(Entity& entity) {
    auto* hud = dynamic_cast<OxilHud*>(HudRecord());
    if (hud == nullptr)
        return;
    Entity* target = assistTarget.Get();
    if (target == nullptr || TransformOf(target) == nullptr || !IsLocalPlayerMech()) {
        // Clearing on every tick without a target keeps an old marker from staying on screen.
        hud->SetAssistTarget(nullptr, vec3(0.0f, 0.0f, 0.0f));
        return;
    }
    const vec3 delta = TransformOf(target)->GetAbsPosition() - TransformOf(&entity)->GetAbsPosition();
    float length = std::sqrt(delta.x * delta.x + delta.z * delta.z);
    // Players standing on the same spot would divide by zero; a length of 1 leaves a sideways
    // offset of almost nothing.
    if (length < kMinLength)
        length = 1.0f;
    // The horizontal direction turned by 90 degrees: a target straight along +Z gets its offset
    // along +X, one along +X gets it along -Z. The height offset is used as it is.
    hud->SetAssistTarget(target, vec3(delta.z / length * teammateHUDOffset.x, teammateHUDOffset.y,
                                      -delta.x / length * teammateHUDOffset.x));
}

// Keeps the player inside the simulated bubble: a warning near the edge, a move to
// freshStartPosition beyond it. Without bounds there is no limit.
void CoControllerSlavePlayer::TickPlayableBox(Entity& entity) {
    Box3 bubble;
    if (!GetSimBubbleBounds(bubble))
        return;
    CoTransform* transform = TransformOf(&entity);
    const vec3 position = transform->GetAbsPosition();
    const vec3 centre = bubble.Centre();
    const vec3 half = bubble.HalfExtents();
    Hud* hud = HudRecord();
    if (InsideBox(position, centre, half, kPlayableOuter)) {
        if (!InsideBox(position, centre, half, kPlayableInner) && hud != nullptr && IsLocalPlayerMech())
            hud->DisplayLineCode(LineCode("GAME002TEXT"), true, 0.0f, kLCP_High);
        return;
    }
    // The move is simulation and runs on every peer; only the text after it is for the local
    // player.
    transform->SetAbsPosition(freshStartPosition);
    if (hud != nullptr && IsLocalPlayerMech())
        hud->SetDebugTextLine("--teleport--", 2, false, kTeleportTextSeconds);
}

// Grows or shrinks the attraction radius, derives the multiplier from it and keeps the effect in
// step. The radius lives behind the seams: it is read at the start and written back at the end.
void CoControllerSlavePlayer::TickAttraction(Entity& entity, float dt) {
    PlayerMechSeams& mech = GetPlayerMechSeams();
    float radius = 0.0f;
    float multiplier = 1.0f;
    if (!mech.GetSuck(entity, radius, multiplier))
        return;
    const float span = maxSuckRadius - minSuckRadius;
    // The radius's place between its limits. With limits 2 and 10, a radius of 6 gives 0.5, and a
    // maxSuckMultiplier of 3 then gives 3 * 0.5 + 1 = 2.5. Equal limits give 0 instead of a
    // division by zero.
    const float f = span != 0.0f ? (radius - minSuckRadius) / span : 0.0f;
    multiplier = maxSuckMultiplier * f + 1.0f;
    CoTransform* transform = TransformOf(&entity);
    // The effect is presentation: its handle never feeds the simulation.
    if (EffectInstance* effect = attractEffectInstance.Get())
        effect->SetTransform(transform->GetAbsOrientation(), transform->GetAbsPosition());
    // At the smallest radius the effect winds down and its handle is dropped, so the next growth
    // spawns a new one.
    if (f <= 0.0f) {
        if (EffectManager* effects = EffectManager::Get(); effects != nullptr && !attractEffectInstance.IsNull())
            effects->DestroyEffect(attractEffectInstance, EffectEnd::kWindDown);
        attractEffectInstance = EffectHandle();
    } else if (attractEffectInstance.Get() == nullptr && entity.GetWorld() != nullptr) {
        attractEffectInstance = SpawnEffect(&entity, int32_t(entity.GetWorld()->Index()), resourceAttractEffect,
                                            transform->GetAbsPosition(), transform->GetAbsOrientation());
    }
    // The radius moves after the multiplier and the effect were worked out, so both follow it one
    // tick later. The clamps keep it within its limits whatever dt is.
    if (IsInState("CoControllerSlavePlayer::AttractingResources"))
        radius = std::min(maxSuckRadius, radius + suckRadiusIncSpeed * dt);
    else
        radius = std::max(minSuckRadius, radius - suckRadiusDecSpeed * dt);
    mech.SetSuck(entity, radius, multiplier);
}

void CoControllerSlavePlayer::QueueChatter(int32_t event, Entity& entity) {
    // Whether the queue takes it depends on the Game world's chatter state
    // only, never on a sound playing on this machine.
    if (ChatterManager* chatter = GetMissionRulesServices().Chatter())
        chatter->QueueEvent(event, &entity, 0);
}

// Drives the idle, low-health and scrap chatter and the low-health sound, each by its own tick
// count.
void CoControllerSlavePlayer::TickIdleAndChatter(Entity& entity) {
    const vec3 position = TransformOf(&entity)->GetAbsPosition();
    const uint32_t now = entity.GetWorld() != nullptr ? entity.GetWorld()->ElapsedTicks() : 0;
    const float dx = position.x - lastActivePosition.x;
    const float dz = position.z - lastActivePosition.z;
    // Only horizontal movement counts. The reference position stays until the limit is passed, so
    // slow steps add up: with a limit of 2, three steps of 1 in one direction count as activity on
    // the third.
    if (dx * dx + dz * dz > idleMoveDistance * idleMoveDistance) {
        lastActivePosition = position;
        lastActiveTick = int32_t(now);
    } else if (now - uint32_t(lastActiveTick) > kIdleTicks) {
        QueueChatter(kCET_Idle, entity);
        // Restarts the wait, so a player who stays idle is reported again after another full
        // period.
        lastActiveTick = int32_t(now);
    }
    // A downed player can still be reported idle, but the counters below stand still until the
    // player is up again.
    if (IsDowned())
        return;
    const CoDamageable* damageable = CoDamageable::Of(&entity);
    const float health = damageable != nullptr ? damageable->GetHealthFraction() : 1.0f;
    // The increment comes before the comparison, so a period of 10 fires on the 11th tick. The
    // counter restarts whether or not health is low, which means a drop in health waits for the
    // next check.
    if (++lowHealthChatterCounter > kLowHealthPeriod) {
        lowHealthChatterCounter = 0;
        if (damageable != nullptr && health < kLowHealthFraction)
            QueueChatter(kCET_LowHealth, entity);
    }
    if (++scrapChatterCounter > scrapChatterPeriod) {
        scrapChatterCounter = 0;
        if (scrap > kTooMuchScrap)
            QueueChatter(kCET_TooMuchScrap, entity);
    }
    // The counter runs the same with or without an audio manager; only the sound depends on the
    // machine.
    if (uint32_t(++healthSoundCounter) > healthNotificationDuration) {
        healthSoundCounter = 0;
        if (damageable != nullptr && health < kHealthSoundFraction)
            if (AudioManager* audio = AudioManager::Get())
                audio->PlaySound3D(position, healthNotificationSound);
    }
}

}  // namespace Yx
