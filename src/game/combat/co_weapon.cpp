// CoWeapon: construction, attach and detach, activation, the melee window,
// the clip and reload rules and the tick.
#include "game/combat/co_weapon.h"

#include <cfloat>
#include <cmath>

#include "animation/animation_priority.h"
#include "animation/blend_node_control.h"
#include "animation/blend_stack.h"
#include "animation/co_skeleton.h"
#include "animation/locomotion/co_locomotion_character.h"
#include "animation/locomotion_setup.h"
#include "audio/audio_manager.h"
#include "audio/sound_instance.h"
#include "core/math_util.h"
#include "core/random_generator.h"
#include "core/trace.h"
#include "core/transform.h"
#include "effects/effect_manager.h"
#include "game/combat/buffed_component_seams.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_self_destruct.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/combat_inventory_link.h"
#include "game/combat/data/explosion_data.h"
#include "game/combat/explosion.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/sync_state.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/rtti_define.h"
#include "physics/components/co_physics.h"
#include "render/scene/render_residency.h"

namespace Yx {

// Runs a weapon from attach to destruction: its firing state, clip, reload, melee window, and the
// sounds and effects that follow it. m_shotsRequested drives the fire: a positive count is used up
// shot by shot, and -1 goes on until it is changed. FireStep spends rounds and may request a
// reload, StartReload turns the request into a countdown, and Tick refills the clip when that runs
// out. A weapon may be one half of a local and simulated pair, and twinRole decides which half
// sounds, sends or walks the pending shots. State that must agree between machines goes into
// HashSyncState, and random draws come from GetRNG in a fixed order.
YX_RTTI_DEFINE(CoWeapon, CoPickup)

namespace {

constexpr float kStanceBlend = 0.1f;   // seconds
constexpr float kHeadLookFade = 0.1f;  // seconds
constexpr uint32_t kBloodTrailTicks = 3;
constexpr float kTicksPerSecond = 30.0f;

// OnRemoved uses this to see whether the character still carries stances that need clearing.
bool HasAnyStance(const CoreStanceSet& set) {
    return set.groundStance.IsValid() || set.boostStance.IsValid() || set.fallingStance.IsValid() ||
           set.slidingStance.IsValid() || set.flyingStance.IsValid() || set.underGroundStance.IsValid() ||
           set.blockStance.IsValid();
}

// A stance added to CoreStanceSet must be added here too, or ApplyStances misses a change in that
// stance alone.
bool SameStances(const CoreStanceSet& a, const CoreStanceSet& b) {
    return a.groundStance == b.groundStance && a.boostStance == b.boostStance && a.fallingStance == b.fallingStance &&
           a.slidingStance == b.slidingStance && a.flyingStance == b.flyingStance &&
           a.underGroundStance == b.underGroundStance && a.blockStance == b.blockStance;
}

// The buffs' hit-damage and attack-rate kinds change these two.
WeaponModifiers ModifiersOf(Entity& entity) {
    // The pointers lead into the weapon itself and are good only while it lives. Without a weapon
    // the result stays as WeaponModifiers initialises it.
    WeaponModifiers out;
    if (CoWeapon* weapon = CoWeapon::Of(&entity)) {
        out.damage = &weapon->DamageModifier();
        out.attackRate = &weapon->AttackRateModifier();
    }
    return out;
}

// The variable exists for its initialiser, which installs the query during static initialisation.
[[maybe_unused]] const bool g_weaponModifiersInstalled = [] {
    SetWeaponModifiersQuery(&ModifiersOf);
    return true;
}();

}  // namespace

CoWeapon::CoWeapon() : m_hitEntities(kMEMTAG_Gameplay), m_trackedProjectiles(kMEMTAG_Gameplay) {}

CoWeapon::~CoWeapon() {
    // The simulated half takes its local twin down with it, while the local half just unlinks
    // itself. The link is cut before Destroy so that the twin's own destructor does not reach back
    // into this weapon.
    if (twinRole == kTwin_Simulated) {
        if (Entity* twin = m_twin.Get()) {
            if (CoWeapon* local = Of(twin))
                local->SetSimulatedEntity(nullptr);
            twin->Destroy();
        }
    } else if (twinRole == kTwin_Local) {
        if (CoWeapon* simulated = Of(m_simulated.Get()))
            simulated->SetTwinEntity(nullptr);
    }
    // Reached with the melee window still open; without this the mesh references would stay
    // counted.
    if (m_meshesHeld)
        HoldMeshes(m_meshReferences, false);
    BlowUpTrackedProjectiles();
    // The node may outlive the weapon and holds a plain pointer to its listener. The listener is
    // cleared only if it is still this weapon, so that another one's is left in place.
    if (m_fireAnimNode != nullptr && m_fireAnimNode->GetDeleteListener() == this)
        m_fireAnimNode->SetDeleteListener(nullptr);
    SetTurretLookAtNode(nullptr);
    StopEffects();
    // StopEffects leaves the tracer alone, so it is ended here.
    EndWeaponEffect(m_tracerHandle, EffectEnd::kImmediately);
    for (SoundHandle* handle : {&m_fireSoundHandle, &m_trackingSoundHandle, &m_stoppedTrackingSoundHandle,
                                &m_reloadSoundHandle, &m_warmupSoundHandle, &m_equippedSoundHandle})
        StopWeaponSound(*handle);
    delete m_rangedExplosion;
    delete m_meleeExplosion;
    delete m_coreStances;
}

CoWeapon* CoWeapon::Of(const Entity* entity) { return entity != nullptr ? entity->GetComponent<CoWeapon>() : nullptr; }

CoPhysics* CoWeapon::BodyOf(const Entity* entity) {
    return entity != nullptr ? static_cast<CoPhysics*>(entity->GetCachedComponent(kEntityCache_Physics)) : nullptr;
}

EntityWorld* CoWeapon::World() const { return GetEntity() != nullptr ? GetEntity()->GetWorld() : nullptr; }

// ---- Attach and detach.

void CoWeapon::OnAdded() {
    m_roundsLeft = numberOfRoundsInClip;
    // Two draws, whatever the range holds, so that every weapon draws alike.
    RandomGenerator& rng = GetRNG();
    const int32_t period = BulletPeriod(rng.FloatInRange(bulletFrequencyRange.min, bulletFrequencyRange.max));
    // Taken before the period is looked at, which keeps the number of draws the same for every
    // weapon. The remainder gives a random starting phase: draw 17 with period 5 starts the
    // countdown at 2.
    const uint32_t draw = rng.Next();
    if (period == INT32_MAX)
        m_bulletCountdown = INT32_MAX;  // no visible bullets
    else
        m_bulletCountdown = period > 0 ? int32_t(draw % uint32_t(period)) : 0;
    // The trail is started at once on attach; UpdatePresentation winds it down on the first tick
    // it finds no recent flesh hit.
    CoTransform* transform = GetWeaponCoTransform();
    if (bloodTrail.IsValid() && transform != nullptr && EffectManager::Get() != nullptr) {
        const Transform& t = transform->GetAbsTransform();
        m_bloodTrailHandle = SpawnEffect(GetEntity(), int32_t(World() != nullptr ? World()->Index() : 0), bloodTrail,
                                         t.position + quat::Rotate(bloodTrailPositionOffset, t.rotation),
                                         t.rotation * m_bloodTrailRotation);
        m_bloodTrailRunning = true;
    }
    m_pendingShots.Reserve(uint32_t(m_roundsPerShot));
    // The indexes are looked up by name once and belong to the cues held now; replacing a cue
    // later calls for a new lookup.
    fireKeyOffParameter = fireSound.GetParameterIndex(fireSoundKeyOffParam.CStr());
    fireSimultaneousParameter = fireSound.GetParameterIndex(simultaneousWeaponsName.CStr());
    fireModifierParameter = fireSound.GetParameterIndex(weaponModifierName.CStr());
    firePlayerParameter = fireSound.GetParameterIndex("player");
    reloadSimultaneousParameter = reloadSound.GetParameterIndex(simultaneousWeaponsName.CStr());
    reloadFastSimultaneousParameter = reloadFastSound.GetParameterIndex(simultaneousWeaponsName.CStr());
    weaponModifierValue = initialWeaponModifierParamValue;
}

void CoWeapon::OnRemoved() {
    Entity* holder = GetHolder();
    CoLocomotionCharacter* character = CoLocomotionCharacter::Of(holder);
    // Stances are cleared only by an active weapon that brings its own, and only if the character
    // still has some, so an unrelated removal starts no blend.
    if (IsActive() && character != nullptr && m_coreStances != nullptr && HasAnyStance(character->GetStanceSet()))
        character->SetStanceSet(CoreStanceSet(), kStanceBlend);
    m_hitEntities.Clear();
    StopEffects();
    if (m_fireAnimNode != nullptr && m_fireAnimNode->GetDeleteListener() == this)
        m_fireAnimNode->SetDeleteListener(nullptr);
    m_fireAnimNode = nullptr;
    // An aggregated fire sound is run through the holder's inventory link, so it is refreshed at
    // the muzzle here, not stopped.
    if (aggregatedSoundRegistered && holder != nullptr)
        GetCombatInventoryLink().RefreshWeaponSound(*holder, fireSound, MuzzlePoint());
    else
        StopWeaponSound(m_fireSoundHandle);
}

// The flags are reset with the handles; a running flag left set would keep UpdatePresentation from
// starting the blood trail again.
void CoWeapon::StopEffects() {
    EndWeaponEffect(m_meleeTrailHandle, EffectEnd::kImmediately);
    EndWeaponEffect(m_bloodTrailHandle, EffectEnd::kImmediately);
    EndWeaponEffect(m_warmupEffectHandle, EffectEnd::kImmediately);
    EndWeaponEffect(m_fireEffectHandle, EffectEnd::kImmediately);
    m_bloodTrailRunning = false;
    m_meleeTrailShown = false;
}

// ---- Activation.

void CoWeapon::Clear(bool active) {
    Entity* self = GetEntity();
    Entity* holder = GetHolder();
    CombatGameplay& gameplay = GetCombatGameplay();
    BuffGeneratorState generator;
    // A generator is switched only if its startActive differs from the wanted state. Switching on
    // also needs life left when life is limited: 0 still passes, -1 does not. Switching off
    // ignores life.
    if (self != nullptr && gameplay.GetBuffGenerator(*self, generator) && generator.startActive != active &&
        (!active || !generator.limitedLife || generator.remainingLife >= 0)) {
        gameplay.SetBuffGeneratorActive(*self, active);
        if (!active)
            gameplay.ReleaseAffectedEntities(*self);
    }
    if (active) {
        CoTransform* transform = GetWeaponCoTransform();
        if (transform != nullptr && equippedSound.IsValid()) {
            m_equippedSoundHandle = PlayWeaponSoundAt(equippedSound, transform->GetAbsPosition());
            equippedActivityParameter = equippedSound.GetParameterIndex("Activity");
        }
    } else {
        EndFire();
        StopWeaponSound(m_trackingSoundHandle);
        StopWeaponSound(m_equippedSoundHandle);
    }
    ApplyStances(active);
    if (active && m_lookAtNode == nullptr && holder != nullptr) {
        CreateTurretLookAtNode();
    } else if (!active && m_lookAtNode != nullptr) {
        WriteSyncTraceLine(World(), "CoWeapon::Clear Headlook on weapon");
        CoSkeleton* skeleton = CoSkeleton::Of(holder);
        BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr;
        // The layer fades over time, so the node can outlive this call. Dropping the listener
        // below frees m_lookAtNode for the next activation and keeps the node's later deletion
        // from calling this weapon.
        if (stack != nullptr)
            stack->FadeOutLayer(kAP_HeadLook, kHeadLookFade);
        SetTurretLookAtNode(nullptr);
    }
}

void CoWeapon::ApplyStances(bool active) {
    CoLocomotionCharacter* character = CoLocomotionCharacter::Of(GetHolder());
    // A weapon without stances of its own leaves the character's alone, on activation and
    // deactivation alike.
    if (m_coreStances == nullptr || character == nullptr)
        return;
    const CoreStanceSet target = active ? *m_coreStances : CoreStanceSet();
    // Setting equal stances again would ask for another blend, so they are compared first.
    if (!SameStances(character->GetStanceSet(), target))
        character->SetStanceSet(target, kStanceBlend);
}

void CoWeapon::SetWeaponActive(bool active, bool, Entity* spare) {
    // Repeated calls with the same state end here; otherwise a second opening would set off the
    // melee explosion again.
    if (active == m_weaponActive)
        return;
    m_weaponActive = active;
    if (GetHitShape() != nullptr) {
        // A new window: what blocked the last one no longer does.
        m_blocked = false;
        // The list is rebuilt on closing as well as on opening. The weapon, its holder and spare
        // are entered as if already hit.
        m_hitEntities.Clear();
        m_hitEntities.PushBack(GetEntity());
        m_hitEntities.PushBack(GetHolder());
        m_hitEntities.PushBack(spare);
        SetAimTargetEntity(nullptr);
    }
    if (!active) {
        // m_meshesHeld pairs each hold with one release, so the reference counts stay balanced
        // over windows and the destructor.
        if (m_meshesHeld)
            HoldMeshes(m_meshReferences, false);
        m_meshesHeld = false;
        return;
    }
    MeleeAttackExplosion();
    m_sweepStart = 0.0f;
    m_sweepEnd = 1.0f;
    if (!m_meshesHeld)
        HoldMeshes(m_meshReferences, true);
    m_meshesHeld = true;
}

void CoWeapon::MeleeAttackExplosion() {
    Transform hitBox;
    Entity* holder = GetHolder();
    if (m_meleeExplosion == nullptr || holder == nullptr || !GetHitBoxTransform(hitBox))
        return;
    // The multiplier is applied to a copy: 10 damage at 1.5 gives 15 on each attack. Scaling the
    // record itself would give 15, then 22.5, and so on.
    ExplosionData copy = *m_meleeExplosion;
    copy.damageAmount *= GetDamageMultiplier();
    MakeExplosion(*holder, holder, hitBox.position, copy, nullptr, 1.0f, nullptr);
    PlayWeaponSoundAt(meleeExplosionSound, hitBox.position);
}

// A release must get the same meshes as the hold before it, so the list may not change while a
// hold is open.
void CoWeapon::HoldMeshes(const Array<MeshSetRef>& meshes, bool hold) const {
    for (const MeshSetRef& mesh : meshes) {
        if (!mesh.IsValid())
            continue;
        if (hold)
            RenderResidency::AddLODRefs(RenderResidency::kAllLevels, mesh.Value());
        else
            RenderResidency::ReleaseLODRefs(RenderResidency::kAllLevels, mesh.Value());
    }
}

// ---- Queries.

float CoWeapon::GetTargetBias(const Entity* entity) const {
    const CoDamageable* damageable = CoDamageable::Of(entity);
    if (damageable == nullptr)
        return 0.0f;
    const int32_t armor = int32_t(damageable->armorType);
    // The range test keeps an armour value outside the table from reading past its four entries.
    return armor >= 0 && armor < 4 ? targetBias[armor] : 0.0f;
}

// Whole shots only: 7 rounds at 2 per shot leave 3. The test also keeps 0 rounds per shot from
// dividing.
int32_t CoWeapon::GetShotsLeft() const { return m_roundsPerShot >= 1 ? m_roundsLeft / m_roundsPerShot : 0; }

bool CoWeapon::IsCadenceElapsed() const {
    const float rate = m_attackRate.factor;
    // A rate that is not above 0, NaN included, or an interval of -1 gives false however much time
    // has passed.
    if (!(rate > 0.0f) || fireInterval == -1.0f)
        return false;
    const EntityWorld* world = World();
    const double now = world != nullptr ? world->ElapsedTime() : 0.0;
    // The interval and offset in float as data gives them; the times whole.
    const float wait = fireInterval / rate + m_fireTimeOffset;
    // An interval of 0.5 s at rate 2 with an offset of 0.05 waits 0.3 s, so a shot at 10 s allows
    // the next at 10.3 s.
    return now >= double(wait) + m_lastFireTime;
}

bool CoWeapon::IsReadyToFire() const {
    // Neither a counted burst nor continuous fire (-1) may be pending, besides the cadence and
    // reload conditions.
    return m_shotsRequested <= 0 && m_shotsRequested != -1 && IsCadenceElapsed() && !m_reloadRequested && !m_reloading;
}

CoTransform* CoWeapon::GetWeaponCoTransform() const {
    return GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr;
}

vec3 CoWeapon::MuzzlePoint() const {
    CoTransform* transform = GetWeaponCoTransform();
    if (transform == nullptr)
        return vec3();
    const Transform& t = transform->GetAbsTransform();
    if (muzzleOffsets.IsEmpty())
        return t.position;
    // A negative index becomes a huge unsigned value, fails the test and falls back to muzzle 0,
    // like one past the end.
    const uint32_t index = uint32_t(m_currentMuzzle) < muzzleOffsets.Count() ? uint32_t(m_currentMuzzle) : 0;
    return t.position + quat::Rotate(muzzleOffsets[index], t.rotation);
}

// The two tests are independent, so a node held in both slots is cleared from both and no dangling
// pointer stays.
bool CoWeapon::OnNodeDelete(BlendNode* node) {
    if (node == m_fireAnimNode)
        m_fireAnimNode = nullptr;
    if (node == m_lookAtNode)
        m_lookAtNode = nullptr;
    return true;
}

// The old node is let go before the slot is overwritten. Passing the same node again works, since
// it is released and then listened to anew.
void CoWeapon::ListenToNode(BlendNode*& slot, BlendNode* node) {
    if (slot != nullptr && slot->GetDeleteListener() == this)
        slot->SetDeleteListener(nullptr);
    slot = node;
    if (node != nullptr)
        node->SetDeleteListener(this);
}

void CoWeapon::SetFireAnimationNode(BlendNode* node) { ListenToNode(m_fireAnimNode, node); }

void CoWeapon::SetTurretLookAtNode(BlendNode* node) { ListenToNode(m_lookAtNode, node); }

// ---- Firing.

void CoWeapon::RecordShotTime() {
    const EntityWorld* world = World();
    m_lastFireTime = world != nullptr ? world->ElapsedTime() : 0.0;
    // The offset is a fraction of the interval: 0.1 of 0.5 s gives -0.05 to 0.05 s, which
    // IsCadenceElapsed adds to the wait. The draw is made whatever the spread, so the random
    // sequence does not depend on it.
    const float spread = fireIntervalPercentOffset * fireInterval;
    m_fireTimeOffset = GetRNG().FloatInRange(-spread, spread);
}

void CoWeapon::StopFireSound() {
    // The simulated half is not responsible for the sound, and a sound that does not loop is left
    // to play out.
    if (twinRole == kTwin_Simulated || !fireSoundIsLooping)
        return;
    Entity* holder = GetHolder();
    if (fireSoundIsAggregated) {
        if (aggregatedSoundRegistered && holder != nullptr)
            GetCombatInventoryLink().StopWeaponSound(*holder, fireSound, fireKeyOffParameter, fireModifierParameter,
                                                     weaponModifierValue, fireSimultaneousParameter);
        aggregatedSoundRegistered = false;
    } else {
        StopWeaponSound(m_fireSoundHandle);
    }
}

// ---- Clip and reload.

bool CoWeapon::AttemptReload() {
    if (m_shotsRequested > 0 || m_shotsRequested == -1 || m_reloadRequested || m_reloading)
        return false;
    // A full clip is refused: 30 of 30 fails, 29 of 30 passes. An unlimited clip skips this test.
    if (m_roundsLeft == numberOfRoundsInClip && numberOfRoundsInClip != kUnlimitedClip)
        return false;
    WriteSyncTraceLine(World(), "CoWeapon::AttemptReload");
    // This only files the request; Tick starts the reload once the animation layer is free.
    m_reloadRequested = true;
    return true;
}

void CoWeapon::BeginReload() {
    if (twinRole == kTwin_Simulated)
        return;
    StopFireSound();
    CoTransform* transform = GetWeaponCoTransform();
    if (transform == nullptr || !playsReloadSound)
        return;
    StopWeaponSound(m_reloadSoundHandle);
    // A factor of exactly 1 uses the normal sound.
    const bool fast = m_reloadSpeed.factor > 1.0f;
    m_reloadSoundHandle = PlayWeaponSoundAt(fast ? reloadFastSound : reloadSound, MuzzlePoint());
}

int32_t CoWeapon::ReloadTicks() const {
    float factor = m_reloadSpeed.factor;
    if (!(factor > 0.0f)) {
        Trace::Printf(TT_Gameplay, TL_Warning, "CoWeapon: reload-speed factor %g is not above 0; normal speed used",
                      double(factor));
        factor = 1.0f;
    }
    // For example, 2 s at factor 1.5 gives 2 * 30 / 1.5 = 40 ticks. The fallback to 1 above rules
    // out a division by zero.
    return FloatToInt32Saturating(reloadDuration * kTicksPerSecond / factor);
}

// A weapon without a skeleton, blend stack or layer counts as free, so its reload is not held up.
bool CoWeapon::ReloadLayerBusy() const {
    CoSkeleton* skeleton = CoSkeleton::Of(GetEntity());
    BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr;
    const BlendLayer* layer = stack != nullptr ? stack->GetLayer(kAP_AIAnim) : nullptr;
    return layer != nullptr && layer->HoldsNode();
}

void CoWeapon::BlowUpTrackedProjectiles() {
    for (uint32_t i = 0; i < m_trackedProjectiles.Count(); ++i) {
        Entity* projectile = m_trackedProjectiles.Resolve(i);
        if (projectile == nullptr || projectile->IsDestroyed())
            continue;
        // A projectile with an unlit fuse only has it lit by this first call and blows up later,
        // by which time it has left the list.
        if (CoSelfDestruct* destruct = CoSelfDestruct::Of(projectile))
            destruct->Explode();
        else
            projectile->Destroy();
    }
    m_trackedProjectiles.Clear();
}

// Moves the request into a running reload. The flags and the countdown are set first and do not
// depend on whether an animation can be played.
void CoWeapon::StartReload() {
    WriteSyncTraceLine(World(), "CoWeapon::OnTick reload");
    m_reloading = true;
    m_reloadRequested = false;
    m_reloadTicksLeft = ReloadTicks();
    if (reloadAnim.IsValid() && reloadDuration > 0.0f) {
        CoSkeleton* skeleton = CoSkeleton::Of(GetEntity());
        BlendStack* stack = skeleton != nullptr ? skeleton->GetRootBlendLayers() : nullptr;
        if (stack != nullptr) {
            auto* node = new BlendNode_Control(reloadAnim, false);
            const float factor = m_reloadSpeed.factor > 0.0f ? m_reloadSpeed.factor : 1.0f;
            // The clip is sped up or slowed down to fill the reload: a 3 s clip for a 2 s reload
            // at factor 1.5 runs at 3 / (2 / 1.5) = 2.25. The reloadDuration test above keeps the
            // divisor from being 0.
            node->SetSpeed(node->Duration() / (reloadDuration / factor));
            // The stack keeps the node when it accepts it; a refused node still belongs to this
            // function and is deleted.
            if (stack->AddNode(node, kAP_AIAnim, 0.0f, 0.0f))
                skeleton->ForcePoseUpdate(false);
            else
                delete node;
        }
    }
    if (twinRole == kTwin_Local)
        SendWeaponOperation(kWO_Reload);
    BlowUpTrackedProjectiles();
    BeginReload();
}

// ---- The tick.

void CoWeapon::WalkPendingShots(float dt) {
    // Shots that firing adds meanwhile are reached in this walk.
    for (uint32_t i = 0; i < m_pendingShots.Count();) {
        m_pendingShots[i].delay -= dt;
        // A shot leaves once its delay is below 0, not at 0. A delay of 0.05 s at 1/30 s per tick
        // goes off on the second tick.
        if (!(m_pendingShots[i].delay < 0.0f)) {
            ++i;
            continue;
        }
        // The shot is copied and removed before it is fired, because firing can add to the same
        // array. The index stays put after a removal, as the slot now holds a shot not yet
        // visited.
        const PendingShot shot = m_pendingShots[i];
        PendingShotList::RemoveAt(m_pendingShots, i);
        WriteSyncTraceLine(World(), "CoWeapon::OnTick ricochet");
        FirePendingShot(shot);
    }
}

void CoWeapon::FireStep() {
    WriteSyncTraceLine(World(), "CoWeapon::OnTick firing");
    // The muzzle advances before the shot: with three muzzles, index 0 fires next from 1, then 2,
    // then 0.
    if (muzzleOffsets.Count() >= 2)
        m_currentMuzzle = int32_t((uint32_t(m_currentMuzzle) + 1) % muzzleOffsets.Count());
    // Compared before the count goes down below, so equality marks the first shot of the burst.
    if (burstCount >= 1 && (animateOnEveryShotOfBurst || m_shotsRequested == burstCount))
        BeginFireAnimation();
    FireWeapon();
    // A request of -1 is not counted down, which is what makes the fire continuous.
    if (m_shotsRequested > 0) {
        --m_shotsRequested;
        if (m_shotsRequested == 0 && twinRole == kTwin_Local && burstCount >= 1) {
            m_postBurstWait = true;
            m_postBurstTimeLeft = postBurstDelay;
        }
    }
    if (numberOfRoundsInClip != kUnlimitedClip)
        m_roundsLeft -= m_roundsPerShot;
    // The count can drop below 0, as 1 round left at 2 per shot gives -1, hence the test for less
    // than 1. The simulated half does not request a reload by itself here.
    if (twinRole != kTwin_Simulated && m_roundsLeft < 1 && allowAutoReload)
        m_reloadRequested = true;
    if (GetHolder() != nullptr && !attachJointAfterShot.IsEmpty()) {
        // Reattach runs while the new joint is stored, and the earlier joint is then put back as
        // the setting. Emptying attachJointAfterShot makes the switch happen once.
        const Name kept = GetAttachJoint();
        StoreAttachJoint(attachJointAfterShot);
        Reattach();
        StoreAttachJoint(kept);
        attachJointAfterShot = Name();
    }
}

void CoWeapon::UpdatePresentation() {
    // Skips the transform work for a weapon with nothing to move or stop.
    const bool live = m_bloodTrailRunning || !m_bloodTrailHandle.IsNull() || !m_warmupEffectHandle.IsNull() ||
                      !m_meleeTrailHandle.IsNull() || !m_fireEffectHandle.IsNull() || !m_tracerHandle.IsNull() ||
                      !m_reloadSoundHandle.IsNull() || !m_fireSoundHandle.IsNull() || aggregatedSoundRegistered;
    CoTransform* transform = GetWeaponCoTransform();
    if (!live || transform == nullptr)
        return;
    const vec3 muzzle = MuzzlePoint();
    Entity* holder = GetHolder();
    if (fireSoundIsLooping && aggregatedSoundRegistered && holder != nullptr)
        GetCombatInventoryLink().RefreshWeaponSound(*holder, fireSound, muzzle);
    // The weapon's own looping fire sound follows the muzzle.
    if (SoundInstance* sound = ResolveSound(m_fireSoundHandle))
        sound->Set3DPosition(muzzle);
    EffectManager* effects = EffectManager::Get();
    if (effects == nullptr)
        return;
    const Transform& t = transform->GetAbsTransform();
    const EntityWorld* world = World();
    const uint32_t tick = world != nullptr ? world->ElapsedTicks() : 0;
    // A flesh hit on tick 100 keeps the trail going through tick 103.
    const bool bleeding = tick <= lastFleshHitTick + kBloodTrailTicks;
    if (bleeding && !m_bloodTrailRunning && bloodTrail.IsValid()) {
        m_bloodTrailHandle = SpawnEffect(GetEntity(), int32_t(world != nullptr ? world->Index() : 0), bloodTrail,
                                         t.position + quat::Rotate(bloodTrailPositionOffset, t.rotation),
                                         t.rotation * m_bloodTrailRotation);
        m_bloodTrailRunning = true;
    } else if (!bleeding && m_bloodTrailRunning) {
        EndWeaponEffect(m_bloodTrailHandle, EffectEnd::kWindDown);
        m_bloodTrailRunning = false;
    }
    if (EffectInstance* blood = effects->Resolve(m_bloodTrailHandle))
        blood->SetTransform(t.rotation * m_bloodTrailRotation,
                            t.position + quat::Rotate(bloodTrailPositionOffset, t.rotation));
    if (EffectInstance* warmup = effects->Resolve(m_warmupEffectHandle))
        warmup->SetTransform(t.rotation, muzzle);
    if (EffectInstance* fire = effects->Resolve(m_fireEffectHandle))
        fire->SetTransform(t.rotation, muzzle);
    // Clearing m_meleeTrailShown elsewhere is enough to end the trail; the effect itself is ended
    // here.
    if (!m_meleeTrailShown && !m_meleeTrailHandle.IsNull()) {
        EndWeaponEffect(m_meleeTrailHandle, EffectEnd::kImmediately);
    } else if (EffectInstance* trail = effects->Resolve(m_meleeTrailHandle)) {
        Transform at;
        if (GetMeleeTrailTransform(at))
            trail->SetTransform(at.rotation, at.position);
    }
    EffectInstance* tracer = effects->Resolve(m_tracerHandle);
    if (tracer != nullptr && !tracerEffectIsTargeted) {
        // The tracer is centred halfway and stretched along its z axis by half the length: from z
        // 0 to z 8 it sits at 4 with scale 4. At length 0 a fixed direction avoids the division.
        const vec3 toEnd = m_tracerEnd - muzzle;
        const float length = toEnd.Length();
        tracer->SetTransform(quat::FromToZ(length > 0.0f ? toEnd * (1.0f / length) : vec3(0.0f, 0.0f, 1.0f)),
                             (muzzle + m_tracerEnd) * 0.5f);
        tracer->SetScale(vec3(0.5f, 0.5f, length * 0.5f));
    }
}

namespace {

void HashModifier(SyncStateHash& hash, const ClampedModifier& modifier) {
    hash.Float(modifier.minimum);
    hash.Float(modifier.maximum);
    hash.Float(modifier.value);
}

void HashHandles(SyncStateHash& hash, const EntityHandleArray& handles) {
    // The count goes in first, so that two lists following each other cannot hash alike when an
    // entry moves from one to the other.
    hash.Word(handles.Count());
    for (uint32_t i = 0; i < handles.Count(); ++i)
        hash.Int(handles[i]);
}

}  // namespace

void CoWeapon::HashSyncState(SyncStateHash& hash) const {
    HashModifier(hash, m_damage);
    HashModifier(hash, m_attackRate);
    HashModifier(hash, m_reloadSpeed);
    hash.Float(m_secondDamageFactor);
    // Each flag has its own bit: an active window (1) during a reload (16) gives 17. A new flag
    // needs an unused bit, or it would hide behind another.
    hash.Word(uint32_t(m_weaponActive) | uint32_t(m_blocked) << 1 | uint32_t(m_triggerReleased) << 2 |
              uint32_t(m_reloadRequested) << 3 | uint32_t(m_reloading) << 4 | uint32_t(m_postBurstWait) << 5 |
              uint32_t(m_burstFinished) << 6 | uint32_t(m_turretTracking) << 7 | uint32_t(m_autoHolster) << 8 |
              uint32_t(aimingEnabled) << 9 | uint32_t(turretDriven) << 10 | uint32_t(opportunisticShot) << 11);
    hash.Float(m_sweepStart);
    hash.Float(m_sweepEnd);
    hash.Vec3(m_previousHitBoxPosition);
    hash.Quat(m_previousHitBoxRotation);
    HashHandles(hash, m_hitEntities);
    hash.Int(m_meleeTarget.Handle());
    hash.Int(m_shotsRequested);
    hash.Double(m_lastFireTime);
    hash.Float(m_fireTimeOffset);
    hash.Int(m_currentMuzzle);
    hash.Int(m_roundsLeft);
    hash.Int(m_reloadTicksLeft);
    hash.Float(m_postBurstTimeLeft);
    hash.Int(m_aimMode);
    hash.Vec3(m_aimPoint);
    hash.Int(m_aimEntity.Handle());
    hash.Int(m_lookRequest);
    hash.Quat(m_lastTurretRotation);
    hash.Word(m_pendingShots.Count());
    for (const PendingShot& shot : m_pendingShots) {
        hash.Float(shot.delay);
        hash.Int(shot.shotsLeft);
        hash.Vec3(shot.origin);
        hash.Bool(shot.ricochet);
        hash.Int(shot.chainLength);
    }
    hash.Int(m_bulletCountdown);
    HashHandles(hash, m_trackedProjectiles);
}

void CoWeapon::Tick(float dt) {
    if (turnToTarget && (aimingEnabled || turretDriven) && IsActive())
        UpdateHolderAiming(dt);
    // When the aimed entity is gone, aiming falls back to the stored point, unless its x is
    // FLT_MAX, which marks that no point is set.
    if (m_aimMode == kAim_Entity && m_aimEntity.Get() == nullptr && m_aimPoint.x != FLT_MAX)
        m_aimMode = kAim_Point;
    // Pending shots are left to the other roles; a local twin does not fire them.
    if (twinRole != kTwin_Local)
        WalkPendingShots(dt);
    UpdatePresentation();

    // One branch runs per tick, in this order of rank: the wait after a burst, a running reload,
    // firing, the start of a reload. A weapon therefore does not fire while it waits or reloads.
    if (m_postBurstWait) {
        m_postBurstTimeLeft -= dt;
        if (m_postBurstTimeLeft <= 0.0f) {
            m_burstFinished = true;
            EndFire();
        }
    } else if (m_reloading) {
        // Counted down before the test, so a reload of 40 ticks ends on the 41st tick after the
        // one that started it.
        if (--m_reloadTicksLeft < 0) {
            m_reloading = false;
            dryFireCount = 0;
            // The clip is set to full, not added to, so leftover rounds or a negative count do not
            // carry over.
            m_roundsLeft = numberOfRoundsInClip;
        }
    } else if (!m_reloadRequested || ReloadLayerBusy()) {
        // Also reached while a requested reload waits for its animation layer, so shots already
        // requested can still go out until the layer is free.
        if ((m_shotsRequested > 0 || m_shotsRequested == -1) && CanFireAtTarget())
            FireStep();
    } else {
        StartReload();
    }

    if (!m_weaponActive) {
        UpdateMelee(dt);
    } else {
        // The hit task, inline on the main thread: the sweep, then the hits.
        SweepMeleeHits();
        ProcessWeaponHits();
    }
}

}  // namespace Yx
