/*
 * Plays a cue for an effect and decides when that event is over. Start applies the gore filter,
 * works out the Game world's playing time and starts the sound; Tick moves the sound and then
 * advances the state. Stop leaves an instance that Start can play again, while Kill finishes it.
 * The sound is looked up through its handle at each use, since it can vanish between ticks.
 */
#include "effects/events/sound_event.h"

#include "audio/audio_manager.h"
#include "audio/sound_instance.h"
#include "effects/effect_instance.h"
#include "effects/spline.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "sim/world_type.h"

namespace Yx {

YX_RTTI_DEFINE(SoundEvent, Event)
YX_RTTI_DEFINE_ABSTRACT(SoundEventInstance, EventInstance)

const AttributeList& SoundEvent::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<SoundEvent, Event>(
        [](AttributeDeclarer<SoundEvent>& d) { d.Member("SoundCue", &SoundEvent::soundCue); });
}

EventInstance* SoundEvent::CreateInstance(EffectInstance& effect, int32_t index, int32_t kindMask,
                                          const Transform& parent, float, int32_t world, Entity* owner) const {
    if ((kindMask & int32_t(kEVK_Sound)) == 0)
        return nullptr;
    return new SoundEventInstance(soundCue, parent, owner, effect, index, world);
}

SoundEventInstance::SoundEventInstance(const SoundCue& cue, const Transform& parent, Entity* owner,
                                       const EffectInstance& effect, int32_t index, int32_t world)
    : EventInstance(parent, owner, effect, index, world), m_cue(cue), m_path(kMEMTAG_Effect) {
    // A virtual call in a constructor runs this class's own override, here SetTransformWithOffset,
    // so the position is set before Start reads it.
    SetTransform(parent);
}

SoundEventInstance::~SoundEventInstance() { StopSound(); }

void SoundEventInstance::ComputeSimulationLength() {
    // The cue table is the same on every peer (the null output loads it too).
    const AudioManager* audio = AudioManager::Get();
    const SoundProperties* properties = audio != nullptr ? audio->FindCue(m_cue) : nullptr;
    // A delay of 0.5 and a duration of 2 give 2.5. Looping is tested first, so a looping cue's
    // duration is ignored.
    if (properties == nullptr)
        m_length = 0.0f;
    else if (properties->loops)
        m_length = -1.0f;
    else
        m_length = properties->soundDelayTime + properties->duration;
}

void SoundEventInstance::Start() {
    const Event* event = GetEvent();
    const GoreVerdict verdict = event != nullptr ? FilterGore(*event, m_world) : GoreVerdict::kShow;
    if (verdict == GoreVerdict::kFinish) {
        m_state = kFXS_Finished;
        return;
    }
    StopSound();  // a restart after Stop plays the cue anew
    m_elapsed = 0.0f;
    if (m_world == int32_t(WORLD_Game))
        ComputeSimulationLength();
    // A verdict that hides the event skips only the sound. In the Game world the clock still runs
    // in full, so the event ends when it does on peers that hear it; elsewhere the missing sound
    // ends it on the first Tick.
    if (verdict == GoreVerdict::kShow)
        if (AudioManager* audio = AudioManager::Get())
            m_sound = audio->PlaySound3D(m_transform.position, m_cue);
    m_state = kFXS_Playing;
}

void SoundEventInstance::StopSound() {
    if (SoundInstance* sound = ResolveSound(m_sound))
        sound->Stop();
    m_sound = SoundHandle();
}

void SoundEventInstance::Stop() {
    StopSound();
    m_state = kFXS_Stopped;
}

void SoundEventInstance::Kill() {
    if (m_state == kFXS_Ending || m_state == kFXS_Finished)
        return;
    m_spline = nullptr;
    Stop();
    // Stop leaves the state Stopped, in which Tick would go on waiting for a restart, so Finished
    // has to be written last.
    m_state = kFXS_Finished;
}

// Looks at the cue and not at the state, so it does not tell whether a sound is playing.
bool SoundEventInstance::IsLive() const { return m_cue.IsValid(); }

int32_t SoundEventInstance::Tick(float dt) {
    SoundInstance* sound = ResolveSound(m_sound);
    if (m_spline != nullptr && sound != nullptr) {
        uint32_t count = 0;
        const Spline::Segment* segments = m_spline->SplineSegments(count);
        // Rebuilt on each tick to follow the spline's current segments. The nearest point found
        // then replaces m_transform.position, which is handed to the sound below.
        m_path.Clear();
        for (uint32_t i = 0; i < count; ++i)
            m_path.PushBack(SoundPathSegment{segments[i].start, segments[i].end, segments[i].startTangent,
                                             segments[i].endTangent});
        if (const AudioManager* audio = AudioManager::Get())
            AudioManager::NearestPointOnSoundPath(audio->ListenerPosition(), m_path, m_transform.position);
    }
    if (sound != nullptr)
        sound->Set3DPosition(m_transform.position);
    switch (m_state) {
    case kFXS_Playing:
        if (m_world == int32_t(WORLD_Game)) {
            m_elapsed += dt;
            // With a length of 2.5 and ticks of 0.5 the fifth tick finishes. A negative length
            // fails the first test and so never ends here.
            if (m_length >= 0.0f && m_elapsed >= m_length)
                m_state = kFXS_Finished;
        } else if (sound == nullptr) {
            m_state = kFXS_Finished;
        }
        break;
    case kFXS_Stopped:
    case kFXS_NotStarted:
        // With a valid cue the instance waits for Start without a time limit.
        if (!m_cue.IsValid())
            m_state = kFXS_Finished;
        break;
    default:
        break;
    }
    return m_state;
}

}  // namespace Yx
