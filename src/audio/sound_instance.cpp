// Sound instances: how a cue becomes a playing instance, the refusals,
// delays, culling and virtual instances, the per-update maintenance, the
// layer's callbacks that end objects, bleeping of streamed lines, and the
// operations callers perform through a handle.
#include "audio/sound_instance.h"

#include <cmath>

#include "audio/audio_manager.h"
#include "audio/music_player.h"
#include "core/memory.h"
#include "core/trace.h"
#include "platform/audio/audio_event_system.h"

namespace Yx {

namespace {

// The distance checks of playing 3-D sounds spread over frames.
constexpr uint32_t kCheckBaseMs = 896;
// CheckTimerMs adds a random number masked with this to kCheckBaseMs, so the mask must stay one
// less than a power of two for the spread to be even.
constexpr uint32_t kCheckSpreadMask = 255;
// Sizes the stack array RetriggerCheck hands to the layer; playing instances beyond this many are
// not looked at.
constexpr int32_t kRetriggerQueryInstances = 100;
// Lengths, spans and radii below this count as zero, which keeps the divisions below from blowing
// up.
constexpr float kRadiusEpsilon = 0.00001f;
constexpr float kInstanceMsPerSecond = 1000.0f;
// Loop points past this many seconds would not fit the layer's milliseconds.
constexpr float kMaxLoopSeconds = 4.0e6f;

bool Finite(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// ---- Operations through a handle

int32_t SoundInstance::Stop(bool immediate) {
    // Both flags go first, even without a manager: with either still set the update would count
    // the instance as alive and start it again after the stop.
    m_flags &= ~(kSoundKeep | kSoundDelayed);
    if (m_manager == nullptr)
        return kAudioOk;
    // Ducking ends when the stop is requested, not when the sound falls silent, so a fading event
    // no longer holds the other categories down. Resetting the id keeps EndObject from ending the
    // same ducking again later.
    m_manager->StopDucking(m_duckingId);
    m_duckingId = -1;
    // m_event stays set: the event may still be fading, and EventCallback clears it through
    // EndObject when the layer reports the end.
    if (m_event != nullptr)
        return m_event->Stop(immediate);
    // A plain sample has no fade, so immediate makes no difference here.
    if (m_hasChannel && m_manager->LowLevelSystem() != nullptr)
        return m_manager->LowLevelSystem()->ChannelStop(m_channel);
    return kAudioOk;
}

// The value goes straight to the event and is not stored. A negative index or an instance without
// an event ignores it, and an event the update starts later does not receive it.
void SoundInstance::SetParameter(int32_t index, float value) {
    AudioEventParameter* parameter = nullptr;
    if (index >= 0 && m_event != nullptr && m_event->GetParameterByIndex(index, &parameter) == kAudioOk)
        parameter->SetValue(value);
}

// Keying off lets the event run on to its own end, so only the keep flag is dropped, which stops
// the update from restarting it afterwards. If the parameter cannot be keyed off, the sound stops
// with its fade instead.
void SoundInstance::KeyOffOrStop(int32_t index) {
    AudioEventParameter* parameter = nullptr;
    if (index >= 0 && m_event != nullptr && m_event->GetParameterByIndex(index, &parameter) == kAudioOk &&
        parameter->KeyOff() == kAudioOk) {
        m_flags &= ~kSoundKeep;
        return;
    }
    Stop(false);
}

// The position is stored even while no object plays, because the update starts a culled or delayed
// instance at m_position. A non-finite position is dropped and the last good one stays.
void SoundInstance::Set3DPosition(const vec3& position) {
    if ((m_flags & kSound3D) == 0 || !Finite(position))
        return;
    m_position = position;
    const float at[3] = {position.x, position.y, position.z};
    if (m_event != nullptr)
        m_event->Set3DAttributes(at, nullptr, nullptr);
    else if (m_hasChannel && m_manager != nullptr && m_manager->LowLevelSystem() != nullptr)
        m_manager->LowLevelSystem()->ChannelSet3DAttributes(m_channel, at, nullptr);
}

// Also true without any audible object: a kept instance that is culled and a delayed one count as
// playing until they are stopped.
bool SoundInstance::IsPlaying() const { return HasObject() || (m_flags & (kSoundKeep | kSoundDelayed)) != 0; }

// The volume is not remembered: an instance without object ignores the call, and
// CreateSoundInstance starts each event at volume 1.
void SoundInstance::SetVolume(float volume) {
    // The layer refuses non-finite values itself, with a report.
    if (m_event != nullptr)
        m_event->SetVolume(volume);
    else if (m_hasChannel && m_manager != nullptr && m_manager->LowLevelSystem() != nullptr)
        m_manager->LowLevelSystem()->ChannelSetVolume(m_channel, volume);
}

// Like the volume, the pause lives only in the object; an event started later for this instance
// begins unpaused.
void SoundInstance::SetPaused(bool paused) {
    if (m_event != nullptr)
        m_event->SetPaused(paused);
    else if (m_hasChannel && m_manager != nullptr && m_manager->LowLevelSystem() != nullptr)
        m_manager->LowLevelSystem()->ChannelSetPaused(m_channel, paused);
}

// Changes only the object and leaves kSoundMuted as it is; SetMuteFlag is the call that also
// remembers the state.
void SoundInstance::SetMuted(bool muted) {
    if (m_event != nullptr)
        m_event->SetMute(muted);
    else if (m_hasChannel && m_manager != nullptr && m_manager->LowLevelSystem() != nullptr)
        m_manager->LowLevelSystem()->ChannelSetMute(m_channel, muted);
}

// The flag outlives the object, so CreateSoundInstance can mute a restarted event again. The early
// return makes it cheap to call for each voice in every UpdateBleep pass.
void SoundInstance::SetMuteFlag(bool muted) {
    if (((m_flags & kSoundMuted) != 0) == muted)
        return;
    m_flags = muted ? (m_flags | kSoundMuted) : (m_flags & ~kSoundMuted);
    SetMuted(muted);
}

// Answers seconds, so 2500 ms gives 2.5. A plain sample asks its channel; an event asks the first
// channel of its group and falls back on the event's own position when that fails. 0 also stands
// for no object or a failed query, so it does not prove that the sound is at its start.
float SoundInstance::GetPosition() const {
    AudioSystem* system = m_manager != nullptr ? m_manager->LowLevelSystem() : nullptr;
    if (system == nullptr)
        return 0.0f;
    uint32_t ms = 0;
    if (m_hasChannel)
        return system->ChannelGetPosition(m_channel, &ms) == kAudioOk ? float(ms) * 0.001f : 0.0f;
    if (m_event == nullptr)
        return 0.0f;
    AudioChannelGroup* group = nullptr;
    uint32_t channel = 0;
    if (m_event->GetChannelGroup(&group) == kAudioOk && group != nullptr && group->GetChannel(0, &channel) == kAudioOk &&
        system->ChannelGetPosition(channel, &ms) == kAudioOk)
        return float(ms) * 0.001f;
    AudioEventInfo info;
    return m_event->GetInfo(&info) == kAudioOk ? float(info.positionMs) * 0.001f : 0.0f;
}

void SoundInstance::SetLoopPoints(float start, float end) {
    AudioSystem* system = m_manager != nullptr ? m_manager->LowLevelSystem() : nullptr;
    // The limit matters because converting an out-of-range float to uint32_t is undefined: 4.0e6 s
    // times 1000 is 4.0e9, still under the type's maximum of 4294967295.
    if (system == nullptr || !std::isfinite(start) || !std::isfinite(end) || start < 0.0f ||
        start >= kMaxLoopSeconds)
        return;
    // The layer clamps the end to the sound; this keeps milliseconds in range.
    end = end > kMaxLoopSeconds ? kMaxLoopSeconds : end;
    // A negative end means the last millisecond of the sound: start 1.5, end -1 and a length of
    // 10000 ms loop 1500 to 9999. With an unknown length (0) the end becomes 0, and the test below
    // drops the request, as it does an empty or reversed range.
    const auto apply = [&](uint32_t channel, uint32_t lengthMs) {
        const uint32_t startMs = uint32_t(start * kInstanceMsPerSecond);
        uint32_t endMs = end < 0.0f ? (lengthMs > 0 ? lengthMs - 1 : 0) : uint32_t(end * kInstanceMsPerSecond);
        if (endMs > startMs)
            system->ChannelSetLoopPoints(channel, startMs, endMs);
    };
    AudioEventInfo info;
    // A zero or negative length is taken as unknown; cast to unsigned, a negative one would turn
    // into a huge end point.
    const uint32_t eventLength =
        m_event != nullptr && m_event->GetInfo(&info) == kAudioOk && info.lengthMs > 0 ? uint32_t(info.lengthMs) : 0;
    if (m_hasChannel) {
        AudioSound* sound = nullptr;
        uint32_t length = 0;
        // For a plain sample m_cueId is the sound's own index in the low-level system, so the
        // length comes from there.
        if (m_plainSample && system->GetSound(uint32_t(m_cueId), &sound) == kAudioOk && sound != nullptr)
            sound->GetLength(&length);
        apply(m_channel, length);
        return;
    }
    AudioChannelGroup* group = nullptr;
    int count = 0;
    if (m_event == nullptr || m_event->GetChannelGroup(&group) != kAudioOk || group == nullptr ||
        group->GetNumChannels(&count) != kAudioOk)
        return;
    // An event may play several channels at once; each gets the same points, with a negative end
    // measured by the event's length, not the channel's.
    for (int i = 0; i < count; ++i) {
        uint32_t channel = 0;
        if (group->GetChannel(i, &channel) == kAudioOk)
            apply(channel, eventLength);
    }
}

// True only while the line's recording is still loading. A line without a cache entry and a
// recording that failed to open both answer false, so the update stops waiting and lets
// CreateSoundInstance deal with the failure.
bool SoundInstance::IsBusy() const {
    if (m_manager == nullptr || m_lineCode < 0)
        return false;
    const StreamedSampleEntry* entry = m_manager->_FindStreamedSample(m_lineCode, m_manager->VoiceCache());
    AudioOpenState state = AudioOpenState::Ready;
    return entry != nullptr && entry->sample != nullptr && entry->sample->GetOpenState(&state) == kAudioOk &&
           state == AudioOpenState::Loading;
}

// ---- The manager's side

int32_t AudioManager::CheckTimerMs() { return int32_t(kCheckBaseMs + (m_random.Next() & kCheckSpreadMask)); }

// The caller owns the result until Play puts it in m_active. It is built by placement new, so it
// has to be ended by an explicit destructor call and Memory::Free, not delete.
SoundInstance* AudioManager::NewInstance() {
    void* memory = Memory::New(sizeof(SoundInstance), kMEMTAG_Sound);
    if (memory == nullptr)
        return nullptr;
    auto* instance = new (memory) SoundInstance;
    instance->m_manager = this;
    return instance;
}

// Counts whatever is in the active list, including delayed and culled instances that have no
// object.
uint32_t AudioManager::ActiveInstanceCount() const {
    OsLock lock(m_lock);
    return m_active.Count();
}

// The id is tested before the cast, since a negative one would become a large valid-looking
// number. Starts use the NonBlocking mode; RetriggerCheck uses InfoOnly to query without playing.
AudioEvent* AudioManager::CueEvent(const SoundCue& cue, AudioEventMode mode) {
    AudioEvent* event = nullptr;
    if (!m_up || cue.id < 0 || m_events->GetEventBySystemId(uint32_t(cue.id), mode, &event) != kAudioOk)
        return nullptr;
    return event;
}

SoundHandle AudioManager::PlaySound(const SoundCue& cue, bool keep, int32_t lineCode) {
    return Play(cue, nullptr, keep, lineCode);
}

SoundHandle AudioManager::PlaySound3D(const vec3& position, const SoundCue& cue, bool keep, int32_t lineCode) {
    return Play(cue, &position, keep, lineCode);
}

SoundHandle AudioManager::Play(const SoundCue& cue, const vec3* position, bool keep, int32_t lineCode) {
    // CreateSoundInstance and RetriggerCheck take m_lock again on the same thread, so the lock
    // must be re-entrant.
    OsLock lock(m_lock);
    if (!m_up || !cue.IsValid())
        return SoundHandle{};
    SoundInstance* instance = CreateSoundInstance(nullptr, cue, keep, position, lineCode);
    // A refusal is an ordinary result here: a running cool-down, culling of a sound that is not
    // kept, or too many streamed lines all end in the null handle.
    if (instance == nullptr)
        return SoundHandle{};
    // An event was already placed before its start; for a plain sample this is the first time its
    // channel gets a position.
    if (position != nullptr)
        instance->Set3DPosition(*position);
    const PoolHandle<SoundInstance> slot = m_handles.Add(instance);
    if (slot.IsNull() || m_active.PushBack(instance) < 0) {
        m_handles.Free(slot);
        instance->Stop(true);
        EndObject(*instance);
        instance->~SoundInstance();
        Memory::Free(instance);
        return SoundHandle{};
    }
    // The instance keeps its own handle because FreeInstance needs it to give the slot back.
    instance->m_handle = MakeSoundHandle(slot);
    return instance->m_handle;
}

// existing: restart it; null: make one. position: a 3-D request; lineCode:
// a streamed line or -1.
SoundInstance* AudioManager::CreateSoundInstance(SoundInstance* existing, const SoundCue& cue, bool keep,
                                                 const vec3* position, int32_t lineCode) {
    // A cool-down or culling refusal returns existing untouched, while a failed start returns null
    // but leaves existing allocated and in the caller's hands. So a non-null answer does not prove
    // that a sound started; the update checks HasObject as well.
    OsLock lock(m_lock);
    // 1. Down, or a fourth streamed line.
    if (!m_up)
        return nullptr;
    const bool streamed = lineCode >= 0;
    // The count includes lines still waiting for their recording, not just audible ones. The
    // update gives a waiting line's voice back before calling here, so the line does not count
    // against itself.
    if (streamed && m_streamedVoices >= kMaxStreamedVoices)
        return nullptr;
    // A non-finite position cannot be placed: treated as culled.
    const bool culledPosition = position != nullptr && !Finite(*position);

    // 2. A plain sample plays its sound on a free channel.
    if (cue.plainSample) {
        // This branch reads no SoundProperties, so plain samples have no cool-down, delay,
        // distance culling or ducking, and keep is taken as the caller gave it.
        AudioSound* sound = nullptr;
        uint32_t channel = 0;
        if (culledPosition || cue.id < 0 || m_system->GetSound(uint32_t(cue.id), &sound) != kAudioOk ||
            m_system->PlaySound(sound, false, &channel) != kAudioOk)
            return nullptr;
        SoundInstance* instance = existing != nullptr ? existing : NewInstance();
        if (instance == nullptr) {
            // The channel is already playing at this point; with no instance to track it, nothing
            // could stop it later.
            m_system->ChannelStop(channel);
            return nullptr;
        }
        instance->m_channel = channel;
        instance->m_hasChannel = true;
        instance->m_cueName = cue.name;
        instance->m_cueId = cue.id;
        instance->m_plainSample = true;
        instance->m_flags |= kSoundPlainSample;
        instance->m_flags &= ~kSoundNoObject;
        // The callback receives the manager, not the instance, and finds the instance by channel
        // number; events pass the instance itself.
        m_system->ChannelSetCallback(channel, &AudioManager::ChannelCallback, this);
        instance->m_flags = position != nullptr ? (instance->m_flags | kSound3D) : (instance->m_flags & ~kSound3D);
        instance->m_flags = keep ? (instance->m_flags | kSoundKeep) : (instance->m_flags & ~kSoundKeep);
        return instance;
    }

    // 3. The cue's properties; a streamed line never keeps, a loop always.
    const SoundProperties* properties = m_cues.Find(cue);
    // A cue without properties plays nothing.
    if (properties == nullptr)
        return nullptr;
    // Being streamed wins over looping: a streamed line whose cue loops is still not kept, so the
    // update does not start it over.
    keep = streamed ? false : (properties->loops ? true : keep);

    // 4. The cool-down.
    if (properties->minRetriggerTime > 0.0f) {
        // The cool-down belongs to the cue's name, so it is shared by all instances of that cue. A
        // kept instance refused here comes back unchanged and tries again in a later update.
        if (m_cooldowns.Find(cue.name) != nullptr)
            return existing;
        m_cooldowns.Insert(cue.name, properties->minRetriggerTime);
    }

    AudioEvent* event = nullptr;
    bool delayed = false;
    bool culled = false;
    // 5. A delayed start: an instance without object.
    if (properties->soundDelayTime > 0.0f && existing == nullptr) {
        // Only a new instance is delayed. When the time is up the update calls again with that
        // instance as existing; without the null test it would be delayed over and over.
        delayed = true;
    } else {
        // 6. Culling by the cut-off radius and the retrigger limit.
        if (properties->is3D && position != nullptr) {
            if (culledPosition) {
                culled = true;
            } else {
                const vec3 p = ToListenerSpace(*position, properties->headRelative);
                // A cut-off radius of 0 or less means no limit: 0 - 0.00001 is below zero.
                const bool unlimited = properties->cutoffRadius - kRadiusEpsilon < 0.0f;
                const float cutoff = properties->cutoffRadius;
                // Distances are compared squared to avoid the root: with a cut-off of 20, a sound
                // 25 away gives 625 > 400 and is culled.
                culled = (!unlimited && (p - m_listenerPosition).LengthSquared() > cutoff * cutoff) ||
                         !RetriggerCheck(cue, p, *properties, nullptr);
            }
            // A new request that is culled but kept falls through and becomes a virtual instance:
            // no event, only flags, position and a timer, until the update finds it in range. An
            // existing instance already is one, so it is returned as it stands.
            if (culled && (!keep || existing != nullptr))
                return existing;
        }
        // 7. Start the event.
        AudioOpenState opening = AudioOpenState::Ready;
        if (!culled) {
            AudioSound* sample = nullptr;
            if (streamed) {
                // The line code must index a voice bank slot, and a voice cache size of 0 turns
                // streamed lines off altogether.
                if (uint32_t(lineCode) >= m_voiceBanks.slots.Count() || m_settings.voiceLRUMaxMB <= 0 ||
                    (sample = OpenStreamedSample(m_voiceCache, lineCode, NowMs(), *properties)) == nullptr)
                    return nullptr;
                sample->GetOpenState(&opening);
                if (opening == AudioOpenState::Error) {
                    // A recording that cannot open plays nothing; the next
                    // request opens it afresh.
                    Trace::Printf(TT_Sound, TL_Warning, "voice line %d (%s): its recording does not open", lineCode,
                                  cue.name.CStr());
                    ReleaseStreamedSample(m_voiceCache, lineCode);
                    return nullptr;
                }
            }
        }
        if (!culled && opening == AudioOpenState::Loading) {
            // The recording opens on the loader's thread: the event would
            // find no sound to play, so the line waits (counted among the
            // streamed voices) and the update starts it once it is open.
            SoundInstance* target = existing != nullptr ? existing : NewInstance();
            if (target == nullptr)
                return nullptr;
            target->m_lineCode = lineCode;
            target->m_flags |= kSoundStreamed | kSoundAwaitingData;
            // Passing the target on as existing lets the common code below fill it in, and the
            // delayed flag set there keeps it alive in the update although it has no event.
            existing = target;
            delayed = true;
            ++m_streamedVoices;
        } else if (!culled) {
            event = CueEvent(cue, AudioEventMode::NonBlocking);
            SoundInstance* target = existing;
            if (event != nullptr) {
                if (target == nullptr && (target = NewInstance()) == nullptr)
                    return nullptr;
                // The create callback asks the instance for its line's sound.
                target->m_lineCode = streamed ? lineCode : -1;
                target->m_flags = streamed ? (target->m_flags | kSoundStreamed) : (target->m_flags & ~kSoundStreamed);
                event->SetCallback(&AudioManager::EventCallback, target);
                // The layer hands out pooled event objects: a volume or pause
                // an earlier sound set on this one must not carry over.
                event->SetVolume(1.0f);
                event->SetPaused(false);
                // The position is set before Start, so the first audible moment is already in the
                // right place.
                if (position != nullptr && properties->is3D) {
                    const float at[3] = {position->x, position->y, position->z};
                    event->Set3DAttributes(at, nullptr, nullptr);
                }
            }
            if (event == nullptr || event->Start() != kAudioOk) {
                // The callback is detached before the target is destroyed, or the layer would
                // later call back with a dangling pointer. Only an instance made in this call is
                // freed; a given one just loses its line.
                if (event != nullptr)
                    event->SetCallback(nullptr, nullptr);
                if (target != nullptr && target != existing) {
                    target->~SoundInstance();
                    Memory::Free(target);
                } else if (existing != nullptr) {
                    existing->m_lineCode = -1;
                    existing->m_flags &= ~kSoundStreamed;
                }
                return nullptr;
            }
            existing = target;
            // The voice is counted only after Start has succeeded. EndObject or the
            // SoundDefRelease callback gives it back, whichever comes first.
            if (streamed) {
                existing->m_flags &= ~kSoundAwaitingData;
                ++m_streamedVoices;
            }
        }
    }
    SoundInstance* instance = existing;
    if (instance == nullptr && (instance = NewInstance()) == nullptr)
        return nullptr;
    // The event is null for delayed, waiting and culled instances. The cue's name and id are
    // stored with it because the update rebuilds the cue from them for a restart.
    instance->m_event = event;
    instance->m_cueName = cue.name;
    instance->m_cueId = cue.id;
    instance->m_plainSample = false;

    // 8. Flags from the properties, the timer and the ducking.
    uint32_t flags =
        instance->m_flags & (kSoundMuted | kSoundInBleep | kSoundStreamed | kSoundUnloadOnSilence | kSoundAwaitingData);
    // Only the flags masked above survive a restart; the others are worked out afresh, so a stale
    // delayed or no-object mark cannot carry over to an instance that now plays.
    if (properties->is3D)
        flags |= kSound3D;
    if (properties->headRelative)
        flags |= kSoundHeadRelative;
    if (keep)
        flags |= kSoundKeep;
    if (properties->unloadOnSilence)
        flags |= kSoundUnloadOnSilence;
    if (properties->retriggerRadius > 0.0f)
        flags |= kSoundRetriggerRadius;
    if (properties->cutoffRadius > 0.0f)
        flags |= kSoundCutoffRadius;
    if (delayed)
        flags |= kSoundDelayed;
    // Without an event there is no event data to wait for, so kSoundNoObject also lets the update
    // free the instance even if its cue unloads on silence.
    if (event == nullptr)
        flags |= kSoundNoObject;
    instance->m_flags = flags;
    if (position != nullptr && Finite(*position))
        instance->m_position = *position;
    // Applied even when false: the event comes from a pool, and a restarted line that is inside a
    // bleep must be muted again.
    if (event != nullptr)
        instance->SetMuted((flags & kSoundMuted) != 0);
    // A line waiting for its recording looks again at the next update.
    instance->m_timer = (flags & kSoundAwaitingData) != 0 ? 0
                        : delayed                        ? int32_t(properties->soundDelayTime * kInstanceMsPerSecond)
                                                         : CheckTimerMs();
    if (event != nullptr && !properties->categoriesToDuck.IsEmpty()) {
        // A restarted instance may still hold a ducking; it ends first, because m_duckingId can
        // hold only one id. Categories and volumes are used in pairs up to the shorter array:
        // three categories with two volumes duck two. Delayed and culled instances duck nothing
        // until their event starts.
        StopDucking(instance->m_duckingId);
        DuckCategories(properties->categoriesToDuck.Data(), properties->duckingVolumes.Data(),
                       properties->categoriesToDuck.Count() < properties->duckingVolumes.Count()
                           ? properties->categoriesToDuck.Count()
                           : properties->duckingVolumes.Count(),
                       properties->duckingSustainTime, properties->duckingReleaseTime, instance->m_duckingId);
    }
    return instance;
}

bool AudioManager::RetriggerCheck(const SoundCue& cue, const vec3& position, const SoundProperties& properties,
                                  const SoundInstance* ignore) {
    // Answers whether the sound may play. Where the question does not apply or the layer cannot
    // answer, the result is true, so a failed query does not silence a sound.
    OsLock lock(m_lock);
    if (properties.headRelative || !cue.IsValid() || !(properties.retriggerRadius > 0.0f))
        return true;
    AudioEvent* info = CueEvent(cue, AudioEventMode::InfoOnly);
    if (info == nullptr)
        return true;
    AudioEventInstanceInfo instances[kRetriggerQueryInstances];
    AudioEventInfo eventInfo;
    eventInfo.maxInstances = kRetriggerQueryInstances;
    eventInfo.instances = instances;
    if (info->GetInfo(&eventInfo) != kAudioOk)
        return true;
    const float radius2 = properties.retriggerRadius * properties.retriggerRadius;
    // When a playing sound is checked again its own event is skipped, or it would count itself as
    // a neighbour.
    const AudioEvent* ignored = ignore != nullptr ? ignore->m_event : nullptr;
    // The check fails when more than maxRetriggerInstances lie within the radius. With a maximum
    // of 2, two neighbours still let the sound play and the third refuses it; with 0, a single
    // neighbour is enough.
    int32_t near = 0;
    for (int32_t i = 0; i < eventInfo.maxInstances && i < kRetriggerQueryInstances; ++i) {
        if (instances[i].event == nullptr || instances[i].event == ignored)
            continue;
        const vec3 at(instances[i].position[0], instances[i].position[1], instances[i].position[2]);
        if ((at - position).LengthSquared() <= radius2 && ++near > properties.maxRetriggerInstances)
            return false;
    }
    return true;
}

SoundInstance* AudioManager::FindInstance(const SoundHandle& handle) {
    OsLock lock(m_lock);
    // Handles of another table are turned away before they are resolved, so the answer is null or
    // an instance of this manager.
    return handle.table == &m_handles ? ResolveSound(handle) : nullptr;
}

// The top half carries the generation (31 bits) with bit 63 set, so no
// token of a real handle is 0.
uint64_t AudioManager::HandleToken(const SoundHandle& handle) {
    if (handle.table == nullptr || handle.index < 0 || handle.generation < 0)
        return 0;
    // Index 5 with generation 3 gives 0x8000000300000005. HandleFromToken undoes this by masking
    // bit 63 off again.
    return (uint64_t(uint32_t(handle.generation) | 0x80000000u) << 32) | uint32_t(handle.index);
}

SoundHandle AudioManager::HandleFromToken(uint64_t token) {
    // Only tokens with the marker bit name a handle; 0 and other values without it give the null
    // handle. Whether the instance still lives is not checked here but when the handle is
    // resolved.
    if ((token >> 63) == 0)
        return SoundHandle{};
    return SoundHandle{&m_handles, int32_t(uint32_t(token)), int32_t(uint32_t(token >> 32) & 0x7FFFFFFFu)};
}

// ---- Ending objects and freeing instances

void AudioManager::EndObject(SoundInstance& instance) {
    // Ends what the instance was playing but not the instance, which stays in m_active; the next
    // updates restart it if it is kept, or free it. The object fields are cleared first, so the
    // unmute that ToggleBleep may trigger reaches no finished event or channel.
    instance.m_event = nullptr;
    instance.m_hasChannel = false;
    StopDucking(instance.m_duckingId);
    instance.m_duckingId = -1;
    if ((instance.m_flags & kSoundInBleep) != 0)
        ToggleBleep(instance);
    // The line code doubles as the mark that a cache reference and a voice are held. Setting it to
    // -1 makes the release happen once, even though the SoundDefRelease callback does the same
    // work.
    if ((instance.m_flags & kSoundStreamed) != 0 && instance.m_lineCode >= 0) {
        ReleaseStreamedSample(m_voiceCache, instance.m_lineCode);
        instance.m_lineCode = -1;
        m_streamedVoices = m_streamedVoices > 0 ? m_streamedVoices - 1 : 0;
    }
}

void AudioManager::FreeInstance(uint32_t activeIndex) {
    SoundInstance* instance = m_active[activeIndex];
    // A line stopped while its recording still opened never started: its
    // voice and its cache entry go with it.
    if ((instance->m_flags & kSoundAwaitingData) != 0) {
        ReleaseStreamedSample(m_voiceCache, instance->m_lineCode);
        m_streamedVoices = m_streamedVoices > 0 ? m_streamedVoices - 1 : 0;
    }
    // This is a reference into the instance, so the slot must be freed before the destructor runs.
    // It also means outside handles resolve to null before the memory goes. An instance that never
    // got a slot has no table here and skips the step.
    const SoundHandle& handle = instance->m_handle;
    if (handle.table == &m_handles)
        m_handles.Free(PoolHandle<SoundInstance>{&m_handles, uint32_t(handle.index), uint32_t(handle.generation)});
    // The last instance moves into this index, so a caller walking the list must visit the same
    // index again.
    m_active.RemoveAtSwap(activeIndex);
    instance->~SoundInstance();
    Memory::Free(instance);
}

void AudioManager::FreeAllInstances() {
    for (SoundInstance* instance : m_active) {
        // Callbacks are detached for the whole list before anything is freed, because a late one
        // would reach an instance that no longer exists.
        if (instance->m_event != nullptr)
            instance->m_event->SetCallback(nullptr, nullptr);
        if (instance->m_hasChannel && m_system != nullptr)
            m_system->ChannelSetCallback(instance->m_channel, nullptr, nullptr);
    }
    // Freeing from the back means no other instance has to be moved into the gap.
    while (!m_active.IsEmpty())
        FreeInstance(m_active.Count() - 1);
    m_streamedVoices = 0;
    m_bleepCount = 0;
    m_bleepSound = SoundHandle{};
}

SoundInstance* AudioManager::FindByChannel(uint32_t channel) {
    // m_hasChannel is part of the test because m_channel keeps its old number after the sound
    // ends, and the layer may give that number to another sound.
    for (SoundInstance* instance : m_active)
        if (instance->m_hasChannel && instance->m_channel == channel)
            return instance;
    return nullptr;
}

AudioResult AudioManager::EventCallback(AudioEvent* event, AudioEventCallbackType type, void* param1, void* param2,
                                        void* user) {
    // The user pointer is the instance given to SetCallback; it is null once the callback has been
    // detached.
    auto* instance = static_cast<SoundInstance*>(user);
    AudioManager* manager = instance != nullptr ? instance->m_manager : nullptr;
    if (manager == nullptr)
        return kAudioOk;
    const bool streamed = (instance->m_flags & kSoundStreamed) != 0;
    switch (type) {
    // Each sync point in a streamed line flips the bleep: the first starts it, the second ends it.
    case AudioEventCallbackType::SyncPoint:
        if (streamed)
            manager->ToggleBleep(*instance);
        break;
    // An event stolen by the layer is treated like one that finished. The callback comes off
    // because the pooled event may next serve another sound; a kept instance is then started again
    // by the update.
    case AudioEventCallbackType::Stolen:
    case AudioEventCallbackType::Finished:
        if (event != nullptr)
            event->SetCallback(nullptr, nullptr);
        manager->EndObject(*instance);
        break;
    // The layer asks which sound to play for the line, and the answer is written through param2:
    // the first sub-sound of the cached recording. If there is none, param2 is left as the layer
    // set it.
    case AudioEventCallbackType::SoundDefCreate:
        if (streamed && instance->m_lineCode >= 0 && param2 != nullptr) {
            const StreamedSampleEntry* entry = manager->_FindStreamedSample(instance->m_lineCode, manager->m_voiceCache);
            AudioSound* sub = nullptr;
            if (entry != nullptr && entry->sample != nullptr && entry->sample->GetSubSound(0, &sub) == kAudioOk)
                *static_cast<AudioSound**>(param2) = sub;
        }
        break;
    case AudioEventCallbackType::SoundDefRelease:
        if (streamed && instance->m_lineCode >= 0) {
            manager->ReleaseStreamedSample(manager->m_voiceCache, instance->m_lineCode);
            instance->m_lineCode = -1;
            manager->m_streamedVoices = manager->m_streamedVoices > 0 ? manager->m_streamedVoices - 1 : 0;
        }
        break;
    }
    return kAudioOk;
}

AudioResult AudioManager::ChannelCallback(uint32_t channel, AudioChannelCallbackType type, uint32_t, void* user) {
    auto* manager = static_cast<AudioManager*>(user);
    if (manager == nullptr || type != AudioChannelCallbackType::End)
        return kAudioOk;
    // No match means the instance was already ended or freed, and there is nothing to do.
    if (SoundInstance* instance = manager->FindByChannel(channel)) {
        if (manager->m_system != nullptr)
            manager->m_system->ChannelSetCallback(channel, nullptr, nullptr);
        manager->EndObject(*instance);
    }
    return kAudioOk;
}

// ---- Bleeping

void AudioManager::ToggleBleep(SoundInstance& instance) {
    // m_bleepCount is the number of lines currently inside a bleep. With two overlapping lines it
    // is 2, and the bleep sound goes on until both have left.
    instance.m_flags ^= kSoundInBleep;
    if ((instance.m_flags & kSoundInBleep) != 0)
        ++m_bleepCount;
    else
        m_bleepCount = m_bleepCount > 0 ? m_bleepCount - 1 : 0;
    ApplyInstanceMute(instance);
}

// kSoundInBleep is tracked even while bleeping is switched off, so turning the switch on in the
// middle of a bleep mutes the line at the next UpdateBleep.
void AudioManager::ApplyInstanceMute(SoundInstance& instance) {
    instance.SetMuteFlag((instance.m_flags & kSoundInBleep) != 0 && m_bleepEnabled);
}

void AudioManager::UpdateBleep() {
    OsLock lock(m_lock);
    SoundInstance* bleep = ResolveSound(m_bleepSound);
    // The bleep is played as a kept sound, so it lasts as long as some line needs it, however
    // short its cue is.
    if (m_bleepCount > 0 && m_bleepEnabled) {
        // A kept bleep without object is restarted by the instance update.
        if (bleep == nullptr) {
            const SoundCue& cue = m_settings.bleepCue;
            if (m_up && cue.IsValid())
                m_bleepSound = PlaySound(cue, true, -1);
        }
    } else if (bleep != nullptr) {
        // Clearing the handle makes the next bleep start a new instance instead of finding the one
        // that is fading out.
        bleep->Stop(false);
        m_bleepSound = SoundHandle{};
    }
    // The voices follow the switch.
    for (SoundInstance* instance : m_active)
        if ((instance->m_flags & kSoundStreamed) != 0)
            ApplyInstanceMute(*instance);
}

void AudioManager::PrimeBleepSound() {
    OsLock lock(m_lock);
    if (!m_up || !m_settings.bleepCue.IsValid())
        return;
    // Starts the bleep cue and then sets its volume to 0. With no line in a bleep, the next
    // UpdateBleep finds this instance and stops it again.
    m_bleepSound = PlaySound(m_settings.bleepCue, true, -1);
    if (SoundInstance* bleep = ResolveSound(m_bleepSound))
        bleep->SetVolume(0.0f);
}

// ---- The update

void AudioManager::UpdateInstances(float step) {
    OsLock lock(m_lock);
    const int32_t stepMs = int32_t(step * kInstanceMsPerSecond);
    // The index advances inside the body, because freeing an instance puts another one at the same
    // index.
    for (uint32_t i = 0; i < m_active.Count();) {
        SoundInstance& instance = *m_active[i];
        const SoundCue cue{instance.m_cueName, instance.m_cueId, instance.m_plainSample};
        // 1. Unload on silence, once the event has no instance left.
        if (!instance.HasObject() && (instance.m_flags & kSoundUnloadOnSilence) != 0 &&
            (instance.m_flags & kSoundNoObject) == 0) {
            // The data is freed only when no instance of the cue is active anywhere. Until that
            // succeeds kSoundNoObject stays clear and step 3 keeps the instance for another try in
            // the next update.
            if (!m_up || (cue.GetActiveInstanceCount() == 0 && cue.FreeEventData()))
                instance.m_flags |= kSoundNoObject;
        }
        // 2. Alive: the timer, then the checks.
        const bool alive = instance.HasObject() || (instance.m_flags & (kSoundKeep | kSoundDelayed)) != 0;
        if (alive) {
            // The timer serves both as the start delay and as the interval between distance
            // checks. A start delay of 0.5 s is 500 ms, which steps of 16 ms use up in the 32nd
            // update.
            instance.m_timer -= stepMs;
            if (instance.m_timer > 0) {
                ++i;
                continue;
            }
            // A line waiting for its recording starts once it has opened
            // (or fails as a fresh request would); until then it waits.
            int32_t line = -1;
            if ((instance.m_flags & kSoundAwaitingData) != 0) {
                // The timer is already spent, so a line still loading is looked at again in each
                // update.
                if (instance.IsBusy()) {
                    ++i;
                    continue;
                }
                // The line and its voice are taken off the instance before the restart, since
                // CreateSoundInstance opens the recording and counts the voice anew. With the
                // waiting flag gone, FreeInstance will not release them a second time.
                line = instance.m_lineCode;
                instance.m_lineCode = -1;
                instance.m_flags &= ~(kSoundAwaitingData | kSoundStreamed);
                m_streamedVoices = m_streamedVoices > 0 ? m_streamedVoices - 1 : 0;
            }
            instance.m_flags &= ~kSoundDelayed;
            const bool is3D = (instance.m_flags & kSound3D) != 0;
            // A 3-D instance without object is one whose delay or loading is over, or a kept one
            // that was culled or has ended. It is tried at its stored position; if it is still out
            // of range it comes back unchanged, which is why HasObject is tested too.
            if (is3D && !instance.HasObject()) {
                const vec3 position = instance.m_position;
                if (CreateSoundInstance(&instance, cue, (instance.m_flags & kSoundKeep) != 0, &position, line) !=
                        nullptr &&
                    instance.HasObject())
                    instance.Set3DPosition(position);
            } else if (is3D && (instance.m_flags & (kSoundRetriggerRadius | kSoundCutoffRadius)) != 0) {
                const SoundProperties* properties = m_cues.Find(cue);
                const vec3 p = ToListenerSpace(instance.m_position, (instance.m_flags & kSoundHeadRelative) != 0);
                const float cutoff = properties != nullptr ? properties->cutoffRadius : -1.0f;
                const bool beyond = (instance.m_flags & kSoundCutoffRadius) != 0 &&
                                    (p - m_listenerPosition).LengthSquared() > cutoff * cutoff;
                // The instance passes itself as the one to ignore, so only its neighbours count.
                const bool crowded = (instance.m_flags & kSoundRetriggerRadius) != 0 && m_up &&
                                     properties != nullptr && !RetriggerCheck(cue, p, *properties, &instance);
                if (beyond || crowded) {
                    // Culled: the object goes, the keep flag stays.
                    const uint32_t keep = instance.m_flags & kSoundKeep;
                    // Stop clears the keep flag, hence the saved copy. A kept sound fades out,
                    // loses its event through the callback and is tried again at later checks, so
                    // it returns when the listener does; one that is not kept is freed once it has
                    // ended.
                    instance.Stop(false);
                    instance.m_flags |= keep;
                }
            }
            // 3-D sounds wait for the next check, about a second away, whether or not they
            // started; a line waiting for its recording keeps its timer at 0. A 2-D sound has no
            // distance to check, so once its timer has run out it is restarted in the first update
            // that finds it without object.
            if (is3D && (instance.m_flags & kSoundAwaitingData) == 0)
                instance.m_timer = CheckTimerMs();
            else if (!is3D && !instance.HasObject())
                CreateSoundInstance(&instance, cue, (instance.m_flags & kSoundKeep) != 0, nullptr, line);
            ++i;
            continue;
        }
        // 3. Not alive: freed, unless it waits to unload its data.
        if ((instance.m_flags & kSoundUnloadOnSilence) == 0 || (instance.m_flags & kSoundNoObject) != 0) {
            FreeInstance(i);  // the last takes its place and is visited next
            continue;
        }
        ++i;
    }
}

void AudioManager::UpdateCooldowns(float step) {
    OsLock lock(m_lock);
    // Names are collected first and removed afterwards, because removing entries while walking the
    // table could upset the walk.
    Array<Name> expired;
    for (auto& entry : m_cooldowns) {
        // A cool-down of 0.5 s with steps of 0.2 s goes 0.3, 0.1, -0.1 and ends in the third
        // update.
        entry.value -= step;
        if (entry.value <= 0.0f)
            expired.PushBack(entry.key);
    }
    for (const Name& name : expired)
        m_cooldowns.Remove(name);
}

void AudioManager::StopAllSounds(bool) {
    OsLock lock(m_lock);
    // The music is left alone because MusicPlayer starts and stops it by its own rules. With no
    // music sound this is null and matches no instance.
    const SoundInstance* music = FindInstance(MusicPlayer::Get().MusicSound());
    for (SoundInstance* instance : m_active) {
        if (instance == music)
            continue;
        // Clearing the flags makes the stop final: the update frees these instances once their
        // objects have ended.
        instance->m_flags &= ~(kSoundKeep | kSoundDelayed);
        StopDucking(instance->m_duckingId);
        instance->m_duckingId = -1;
        if (instance->m_event != nullptr)
            instance->m_event->Stop(true);
        else if (instance->m_hasChannel && m_system != nullptr)
            m_system->ChannelStop(instance->m_channel);
    }
    m_streamedVoices = 0;
}

void AudioManager::StopSoundNow(SoundHandle& handle) {
    OsLock lock(m_lock);
    if (SoundInstance* instance = ResolveSound(handle))
        instance->StopNow();
    // The caller's handle is cleared even when its instance was already gone, so it cannot be used
    // again by mistake.
    handle = SoundHandle{};
}

// ---- Distance occlusion and the near-2-D blend

void AudioManager::UpdateOcclusion(float) {
    if (!m_up || (!m_settings.distantLowpass && !m_settings.enableNear2DBlend))
        return;
    const AudioDistanceSettings& d = m_distances;
    const float lowpassSpan = d.distantLowpassEnd - d.distantLowpassStart;
    // An empty or reversed span gives a factor of 0 instead of a division by zero, so the effect
    // keeps its near value at every distance: no occlusion here, and near2DBlendLevel for the pan
    // below.
    const float lowpassK = lowpassSpan >= kRadiusEpsilon ? 1.0f / lowpassSpan : 0.0f;
    const float blendSpan = d.near2DBlendStart - d.near2DBlendEnd;
    const float blendK = blendSpan >= kRadiusEpsilon ? 1.0f / blendSpan : 0.0f;
    // Non-finite values become 0, so a bad distance or setting does not reach the layer.
    const auto clamp01 = [](float v) { return std::isfinite(v) ? (v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v)) : 0.0f; };
    // Walks the layer's channels, not m_active, because one event may play several channels, each
    // with a position of its own.
    const int channels = m_system->VirtualChannels();
    for (int i = 0; i < channels; ++i) {
        uint32_t channel = 0;
        uint32_t mode = 0;
        if (m_system->GetChannel(i, &channel) != kAudioOk || m_system->ChannelGetMode(channel, &mode) != kAudioOk)
            continue;
        // 2-D channels have no distance, and a head-relative position is already measured from the
        // listener, so subtracting the listener's position would give a wrong one.
        if ((mode & kAudioOpen3D) == 0 || (mode & kAudioOpenHeadRelative) != 0)
            continue;
        float at[3] = {};
        if (m_system->ChannelGet3DAttributes(channel, at) != kAudioOk)
            continue;
        const float distance = (vec3(at[0], at[1], at[2]) - m_listenerPosition).Length();
        if (m_settings.distantLowpass) {
            // Rises in a straight line between start and end: with 20, 60 and a maximum of 0.8, a
            // sound 40 away has u = 0.5 and occlusion 0.4. The clamps hold it at 0 before the
            // start and at the maximum past the end.
            const float u = (distance - d.distantLowpassStart) * lowpassK;
            float occlusion = d.distantLowpassMaxOcclusion * u;
            occlusion = occlusion < 0.0f ? 0.0f : occlusion;
            occlusion = occlusion > d.distantLowpassMaxOcclusion ? d.distantLowpassMaxOcclusion : occlusion;
            m_system->ChannelSet3DOcclusion(channel, clamp01(occlusion), 0.0f);
        }
        if (m_settings.enableNear2DBlend) {
            // Blends from near2DBlendLevel at the end distance and closer up to 1 at the start
            // distance and beyond, so the start is the farther of the two. With end 2, start 10
            // and level 0.3, a sound 6 away has u = 0.5 and pan 0.65.
            const float u = (distance - d.near2DBlendEnd) * blendK;
            float pan = (1.0f - u) * d.near2DBlendLevel + u;
            pan = pan < d.near2DBlendLevel ? d.near2DBlendLevel : pan;
            pan = pan > 1.0f ? 1.0f : pan;
            m_system->ChannelSet3DPanLevel(channel, clamp01(pan));
        }
    }
}

// ---- Sound paths

int32_t AudioManager::NearestPointOnSoundPath(const vec3& query, const Array<SoundPathSegment>& path, vec3& out) {
    // An empty path answers -1 and leaves out unwritten, so callers must check the result before
    // using the point.
    int32_t best = -1;
    float bestDistance = 0.0f;
    for (uint32_t s = 0; s < path.Count(); ++s) {
        const SoundPathSegment& segment = path[s];
        const vec3 chord = segment.p1 - segment.p0;
        const float length = chord.Length();
        const float k = length - kRadiusEpsilon < 0.0f ? 1.0f : 1.0f / length;
        // The query is projected onto the straight chord, and t is the distance along it. From
        // (0,0,0) to (10,0,0), a query at (4,3,0) gives 40 * 0.1 = 4. A chord of zero length gives
        // 0 and so picks p0.
        const float t = vec3::Dot(query - segment.p0, chord) * k;
        vec3 point;
        if (t <= 0.0f) {
            point = segment.p0;
        } else if (t >= length) {
            point = segment.p1;
        } else {
            const float u = t / length;
            const float u2 = u * u;
            const float u3 = u2 * u;
            // Cubic Hermite curve with end points p0, p1 and tangents t0, t1. For u = 0.4 the end
            // points weigh 0.648 and 0.352. Since u comes from the chord, the result is a close
            // point on a curved segment rather than the exact nearest one.
            point = segment.p0 * (2.0f * u3 - 3.0f * u2 + 1.0f) + segment.t0 * (u3 - 2.0f * u2 + u) +
                    segment.t1 * (u3 - u2) + segment.p1 * (-2.0f * u3 + 3.0f * u2);
        }
        const float distance = (point - query).LengthSquared();
        // The first segment is taken whatever its distance; after that only a strictly smaller
        // squared distance wins, so on a tie the earlier segment stays.
        if (best < 0 || distance < bestDistance) {
            best = int32_t(s);
            bestDistance = distance;
            out = point;
        }
    }
    return best;
}

}  // namespace Yx
