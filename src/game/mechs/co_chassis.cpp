/*
 * Keeps a mech's turn, aim-pitch and idle sounds running, plays its downed sound and moves two
 * attached effects along with it. Starting the sounds fills a handle and a parameter index for
 * each; the setters and Tick resolve those handles again on every use, so a sound that has ended
 * is simply skipped. Tick follows the entity's position and feeds the idle parameter from
 * idleSpeed and a random wander. The sound groups are loaded in OnAdded and released in OnRemoved,
 * after the sounds and effects that may depend on them have been stopped.
 */
#include "game/mechs/co_chassis.h"

#include <cmath>

#include "audio/audio_manager.h"
#include "audio/sound_instance.h"
#include "core/random_generator.h"
#include "core/transform.h"
#include "effects/effect_manager.h"
#include "game/mechs/co_inventory.h"
#include "game/mechs/inventory_internal.h"
#include "game/rules/rules_player_seams.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(CoChassis, Component)

namespace {

// The accessory whose placement the oriented effect follows.
const Name& ChassisAccessoryName() {
    static const Name name = Name::Intern("Chassis");
    return name;
}

// Callers store the result unchecked: a default handle stands for "nothing plays", and each later
// use goes through ResolveSound.
SoundHandle PlayAt(const SoundCue& cue, const vec3& position) {
    AudioManager* audio = AudioManager::Get();
    return audio != nullptr && cue.IsValid() ? audio->PlaySound3D(position, cue) : SoundHandle();
}

// An index of -1 means no parameter, the value the index members start with. The sound and the
// index are tested separately because either can be absent without the other.
void SetParameter(const SoundHandle& handle, int32_t index, float value) {
    SoundInstance* sound = ResolveSound(handle);
    if (sound != nullptr && index != -1)
        sound->SetParameter(index, value);
}

// Starts cue at position unless handle plays; the parameter named name is
// resolved on the cue and set to 0 once it plays.
void StartLoop(SoundHandle& handle, int32_t& parameter, const SoundCue& cue, const Name& name,
               const vec3& position) {
    // A sound that still plays keeps its handle and current parameter value, so repeated
    // StartSounds calls neither restart it nor drop it back to 0.
    if (ResolveSound(handle) != nullptr)
        return;
    parameter = cue.GetParameterIndex(name.CStr());
    handle = PlayAt(cue, position);
    SetParameter(handle, parameter, 0.0f);
}

void StopLoop(SoundHandle& handle) {
    // The handle is cleared even if nothing resolved. Otherwise a stopped sound that still
    // resolves would make StartLoop return early and the loop would not come back.
    if (SoundInstance* sound = ResolveSound(handle))
        sound->Stop();
    handle = SoundHandle();
}

void StopNow(SoundHandle& handle) {
    if (SoundInstance* sound = ResolveSound(handle))
        sound->StopNow();
    handle = SoundHandle();
}

void EndEffect(EffectHandle& handle) {
    EffectManager* effects = EffectManager::Get();
    if (effects != nullptr && handle.Get() != nullptr)
        effects->DestroyEffect(handle, EffectEnd::kWindDown);
    // Clearing the handle lets a later StartPlayerChassis spawn a new effect while the old one
    // winds down on its own.
    handle = EffectHandle();
}

}  // namespace

const AttributeList& CoChassis::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoChassis, Component>([](AttributeDeclarer<CoChassis>& d) {
        using C = CoChassis;
        d.Member("SoundOffset", &C::soundOffset).SetDescription("Offset of the turn and idle sounds.");
        d.Member("IdleFluctuateAmountRange", &C::idleFluctuateAmountRange)
            .SetDescription("The minimum and maximum amounts the idle value will fluctuate.");
        d.Member("IdleFluctuateRateRange", &C::idleFluctuateRateRange)
            .SetDescription("The minimum and maximum rates at which the idle value will fluctuate.");
        d.Member("AimPitchSound", &C::aimPitchSound)
            .SetDescription("The sound played when the chassis aims guns up and down.");
        d.Member("TurnSound", &C::turnSound).SetDescription("The sound played when the chassis turns.");
        d.Member("TurnSoundVelocityParamName", &C::turnSoundVelocityParamName)
            .SetDescription("The parameter that controls the velocity of the turn sound.");
        d.Member("IdleSound", &C::idleSound).SetDescription("Idle sound.");
        d.Member("IdleSoundVelocityParamName", &C::idleSoundVelocityParamName)
            .SetDescription("The parameter that controls the velocity of the idle sound.");
        d.Member("DownedSound", &C::downedSound).SetDescription("Sound to play when mech has been downed.");
        d.Member("OrientedEffect", &C::orientedEffect)
            .SetDescription("Effect attached to the chassis that is oriented with it.");
        d.Member("WorldSpaceEffect", &C::worldSpaceEffect)
            .SetDescription("Effect attached to the chassis that is oriented with the world.");
        d.Member("SoundGroups", &C::soundGroups);
    });
}

CoChassis* CoChassis::Of(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoChassis>() : nullptr;
}

CoChassis::CoChassis() : soundGroups(kMEMTAG_Gameplay) {}

CoChassis::~CoChassis() = default;

vec3 CoChassis::SoundPosition() const {
    Entity* entity = GetEntity();
    // The offset is added in world axes and does not turn with the mech: at (10, 0, 3) the default
    // offset gives (10, 5, 3) whichever way it faces.
    return (entity != nullptr ? AbsTransformOf(*entity).position : vec3()) + soundOffset;
}

void CoChassis::StartSounds() {
    const vec3 position = SoundPosition();
    StartLoop(m_turnHandle, m_turnParameter, turnSound, turnSoundVelocityParamName, position);
    // The aim-pitch sound's parameter has no name of its own: the turn's.
    StartLoop(m_aimHandle, m_aimParameter, aimPitchSound, turnSoundVelocityParamName, position);
    StartLoop(m_idleHandle, m_idleParameter, idleSound, idleSoundVelocityParamName, position);
}

void CoChassis::StopSounds() {
    StopLoop(m_turnHandle);
    StopLoop(m_aimHandle);
    StopLoop(m_idleHandle);
    StopLoop(m_downedHandle);
}

void CoChassis::StartPlayerChassis() {
    StartSounds();
    Entity* entity = GetEntity();
    if (entity == nullptr || !GetRulesPlayerSeams().IsLocalPlayerMech(*entity))
        return;
    // Effects of one machine's view: the LocalGame world's list.
    const Transform placement = AbsTransformOf(*entity);
    // Spawning only when the handle no longer resolves keeps a repeated call from making a second
    // effect and losing the handle to the first.
    if (orientedEffect.IsValid() && m_orientedEffect.Get() == nullptr)
        m_orientedEffect = SpawnEffect(entity, WORLD_LocalGame, orientedEffect, placement.position, placement.rotation);
    if (worldSpaceEffect.IsValid() && m_worldEffect.Get() == nullptr)
        m_worldEffect = SpawnEffect(entity, WORLD_LocalGame, worldSpaceEffect, placement.position, placement.rotation);
}

// The sign is dropped, so turning at -0.4 and at 0.4 sound the same.
void CoChassis::SetTurnSoundParameter(float value) { SetParameter(m_turnHandle, m_turnParameter, std::fabs(value)); }

void CoChassis::SetTiltSoundParameter(float value) { SetParameter(m_aimHandle, m_aimParameter, std::fabs(value)); }

void CoChassis::SetDowned(bool downed) {
    if (downed)
        SetParameter(m_idleHandle, m_idleParameter, 0.0f);
    // The earlier downed sound is cut in both cases: a second SetDowned(true) restarts it from the
    // mech's current position, and SetDowned(false) only silences it.
    StopNow(m_downedHandle);
    if (downed)
        m_downedHandle = PlayAt(downedSound, SoundPosition());
}

void CoChassis::OnAdded() {
    AudioManager* audio = AudioManager::Get();
    if (audio == nullptr)
        return;
    // Set only once there is an audio manager to count with, so OnRemoved never releases groups
    // that were not loaded here.
    m_soundGroupsHeld = true;
    for (const Name& group : soundGroups)
        if (!group.IsEmpty())
            audio->LoadSoundGroup(group);
}

void CoChassis::OnRemoved() {
    StopSounds();
    EndEffect(m_orientedEffect);
    EndEffect(m_worldEffect);
    // Only the users this chassis counted are given back.
    AudioManager* audio = AudioManager::Get();
    if (audio == nullptr || !m_soundGroupsHeld)
        return;
    m_soundGroupsHeld = false;
    // This walks the same list as OnAdded, so soundGroups must not change in between, or the loads
    // and releases no longer match.
    for (const Name& group : soundGroups)
        if (!group.IsEmpty())
            audio->ReleaseSoundGroup(group, kSoundGroupUnloadDelay);
}

// The value moves in a straight line towards a target, lands on it exactly, then turns round with
// a new random rate and target. Rising from 0.10 to a target of 0.14 with a step of 0.05, it stops
// at 0.14 rather than 0.15 and next falls to somewhere between the range minimum and 0.14.
void CoChassis::Wander(float dt) {
    RandomGenerator& random = LocalRandom();
    const float step = m_idleRate * dt;
    if (m_rising) {
        if (m_idleTarget <= m_idleValue + step) {
            m_idleValue = m_idleTarget;
            m_rising = false;
            m_idleRate = random.FloatInRange(idleFluctuateRateRange.min, idleFluctuateRateRange.max);
            m_idleTarget = random.FloatInRange(idleFluctuateAmountRange.min, m_idleValue);
        } else {
            m_idleValue += step;
        }
    } else if (m_idleTarget >= m_idleValue - step) {
        m_idleValue = m_idleTarget;
        m_rising = true;
        m_idleRate = random.FloatInRange(idleFluctuateRateRange.min, idleFluctuateRateRange.max);
        m_idleTarget = random.FloatInRange(m_idleValue, idleFluctuateAmountRange.max);
    } else {
        m_idleValue -= step;
    }
}

void CoChassis::Tick(float dt) {
    Entity* entity = GetEntity();
    if (entity == nullptr)
        return;
    const vec3 position = SoundPosition();
    if (EffectInstance* effect = m_orientedEffect.Get()) {
        const CoInventory* inventory = CoInventory::Of(entity);
        // Without the accessory the effect keeps its last transform.
        if (Entity* chassis =
                inventory != nullptr ? inventory->GetAccessoryByName(ChassisAccessoryName()) : nullptr) {
            const Transform placement = AbsTransformOf(*chassis);
            effect->SetTransform(placement.rotation, placement.position);
        }
    }
    // Only the position follows the mech; the identity rotation keeps the effect aligned with the
    // world. SetTransform takes the rotation first, SpawnEffect the position first.
    if (EffectInstance* effect = m_worldEffect.Get())
        effect->SetTransform(quat::Identity(), AbsTransformOf(*entity).position);
    // The downed sound is left out and stays where it started.
    for (const SoundHandle* handle : {&m_turnHandle, &m_aimHandle})
        if (SoundInstance* sound = ResolveSound(*handle))
            sound->Set3DPosition(position);
    SoundInstance* idle = ResolveSound(m_idleHandle);
    // The wander advances only while the idle sound plays and resumes from the same value
    // afterwards.
    if (idle == nullptr)
        return;
    Wander(dt);
    idle->Set3DPosition(position);
    // The result is idleSpeed * (1 + value - max), so the wander only pulls the parameter down
    // from the speed. With idleSpeed 10 and the default range, a value of 0.2 gives 10 and 0.02
    // gives 8.2.
    if (m_idleParameter != -1)
        idle->SetParameter(m_idleParameter,
                           idleSpeed * (m_idleValue - idleFluctuateAmountRange.max) + idleSpeed);
}

}  // namespace Yx
