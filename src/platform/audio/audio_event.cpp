// One event: start and stop, its parameters, levels, 3D attributes and state.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/audio/audio_event_system.h"

namespace Yx {

namespace {

// The product is taken in 64 bits, since above 4,294,967 frames, about 97 seconds at 44100 Hz, it
// would overflow 32. The result rounds down, and the rate must not be 0.
uint32_t WaveMs(const AudioWaveDef& wave) { return uint32_t(uint64_t(wave.frames) * 1000 / wave.rate); }

}  // namespace

// The project index fills the upper 16 bits and the local id the lower: project 2 with local id 5
// gives 131077. A local id above 65535 would run into the project part.
uint32_t AudioEvent::SystemId() const {
    return uint32_t(m_project->m_index) << 16 | m_project->m_data.events[m_def].localId;
}

// Makes no info-only test of its own, unlike Stop; the system's result is returned as it is.
AudioResult AudioEvent::Start() { return m_system->StartEvent(*this); }

AudioResult AudioEvent::Stop(bool immediate) {
    if (m_infoOnly) {
        return kAudioErrInvalidHandle;
    }
    m_system->StopEvent(*this, immediate);
    return kAudioOk;
}

AudioResult AudioEvent::GetNumParameters(int* count) const {
    if (!count) {
        return kAudioErrInvalidArgument;
    }
    *count = int(m_parameters.size());
    return kAudioOk;
}

// The pointer leads into the event's own parameter array, so it must not be used after the event
// is gone.
AudioResult AudioEvent::GetParameterByIndex(int index, AudioEventParameter** out) {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = nullptr;
    if (index < 0 || size_t(index) >= m_parameters.size()) {
        return kAudioErrIndex;
    }
    *out = &m_parameters[size_t(index)];
    return kAudioOk;
}

AudioResult AudioEvent::SetVolume(float volume) {
    // The finite test is needed besides the range, because a NaN is not below 0. There is no upper
    // limit.
    if (!std::isfinite(volume) || volume < 0.0f) {
        return AudioArgumentError("AudioEvent::SetVolume", "volume not finite or below 0");
    }
    m_volume = volume;
    // Comes after the store, since the call passes only the event and not the new level.
    m_system->Refresh(*this);
    return kAudioOk;
}

AudioResult AudioEvent::GetVolume(float* volume) const {
    if (!volume) {
        return kAudioErrInvalidArgument;
    }
    *volume = m_volume;
    return kAudioOk;
}

AudioResult AudioEvent::SetPitch(float octaves) {
    // One octave doubles the frequency, so the range runs from a sixteenth to sixteen times the
    // original.
    if (!std::isfinite(octaves) || octaves < -4.0f || octaves > 4.0f) {
        return AudioArgumentError("AudioEvent::SetPitch", "pitch not finite or beyond 4 octaves");
    }
    m_pitch = octaves;
    m_system->Refresh(*this);
    return kAudioOk;
}

// Pausing is kept apart from playing: GetState reads m_playing and not this flag.
AudioResult AudioEvent::SetPaused(bool paused) {
    m_paused = paused;
    m_system->Refresh(*this);
    return kAudioOk;
}

AudioResult AudioEvent::GetPaused(bool* paused) const {
    if (!paused) {
        return kAudioErrInvalidArgument;
    }
    *paused = m_paused;
    return kAudioOk;
}

AudioResult AudioEvent::SetMute(bool mute) {
    m_mute = mute;
    m_system->Refresh(*this);
    return kAudioOk;
}

AudioResult AudioEvent::GetMute(bool* mute) const {
    if (!mute) {
        return kAudioErrInvalidArgument;
    }
    *mute = m_mute;
    return kAudioOk;
}

AudioResult AudioEvent::Set3DAttributes(const float* position, const float* velocity, const float* orientation) {
    // All three vectors are checked before anything is written, so a refused call leaves the event
    // unchanged.
    if (!AudioFinite3(position) || !AudioFinite3(velocity) || !AudioFinite3(orientation)) {
        return AudioArgumentError("AudioEvent::Set3DAttributes", "non-finite position, velocity or orientation");
    }
    // The stored copy is what Get3DAttributes and GetInfo report; the loop passes the new position
    // to the channels the event holds now. With a null position nothing changes and the call still
    // succeeds.
    if (position) {
        std::memcpy(m_position, position, sizeof(m_position));
        for (uint32_t channel : m_channels.m_channels) {
            m_system->m_system->ChannelSet3DAttributes(channel, position, velocity);
        }
    }
    return kAudioOk;
}

AudioResult AudioEvent::Get3DAttributes(float* position) const {
    if (!position) {
        return kAudioErrInvalidArgument;
    }
    std::memcpy(position, m_position, sizeof(m_position));
    return kAudioOk;
}

// The instance fields work in both directions: the caller supplies a buffer and its capacity in
// maxInstances, and gets back the number of entries filled.
AudioResult AudioEvent::GetInfo(AudioEventInfo* info) const {
    if (!info) {
        return kAudioErrInvalidArgument;
    }
    const AudioProjectData& data = m_project->m_data;
    const AudioEventDef& def = data.events[m_def];
    info->systemId = SystemId();
    info->projectId = def.localId;
    info->positionMs = 0;
    // The first channel speaks for the whole event; without channels the position stays 0.
    if (!m_channels.m_channels.empty()) {
        uint32_t ms = 0;
        m_system->m_system->ChannelGetPosition(m_channels.m_channels.front(), &ms);
        info->positionMs = int32_t(ms);
    }
    info->lengthMs = 0;
    // The length is that of the longest single wave, not a sum: waves of 1200 and 800 ms give
    // 1200.
    for (const AudioLayerDef& layer : def.layers) {
        for (uint32_t wave : layer.waves) {
            info->lengthMs = std::max(info->lengthMs, int32_t(WaveMs(data.waves[wave])));
        }
    }
    // A looping event has no end, so -1 replaces the length just found.
    if (def.flags & kAudioEventLooping) {
        info->lengthMs = -1;
    }
    info->channelsPlaying = int32_t(m_channels.m_channels.size());
    // The slot lists the instances of the same event definition, so the counts below cover this
    // event's siblings too.
    const AudioEventProject::EventSlot& slot = *m_project->m_events[m_def];
    int32_t active = 0;
    int32_t written = 0;
    for (AudioEvent* instance : slot.instances) {
        if (!instance->m_playing) {
            continue;
        }
        // Counted before the capacity test: five playing instances and room for three give
        // instancesActive 5 and maxInstances 3.
        ++active;
        if (info->instances && written < info->maxInstances) {
            AudioEventInstanceInfo& entry = info->instances[written++];
            entry.event = instance;
            std::memcpy(entry.position, instance->m_position, sizeof(entry.position));
        }
    }
    info->instancesActive = active;
    info->maxInstances = info->instances ? written : 0;
    return kAudioOk;
}

// The states are bits added together; the ready bit is set on every successful call.
AudioResult AudioEvent::GetState(uint32_t* state) const {
    if (!state) {
        return kAudioErrInvalidArgument;
    }
    *state =
        kAudioEventStateReady | (m_playing ? kAudioEventStatePlaying : 0) | (m_infoOnly ? kAudioEventStateInfoOnly : 0);
    return kAudioOk;
}

AudioResult AudioEvent::GetParentGroup(AudioEventGroup** out) const {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = m_project->m_groups[m_project->m_data.events[m_def].group];
    return kAudioOk;
}

AudioResult AudioEvent::GetCategory(AudioEventCategory** out) const {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    // The definition holds the project's own category number, which the map turns into an index
    // into the system's list.
    const int category = m_project->m_categoryMap[m_project->m_data.events[m_def].category];
    *out = m_system->m_categories[size_t(category)];
    return kAudioOk;
}

// Hands out a member of the event, so the pointer is valid only as long as the event.
AudioResult AudioEvent::GetChannelGroup(AudioChannelGroup** out) {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = &m_channels;
    return kAudioOk;
}

AudioResult AudioEvent::SetCallback(AudioEventCallback callback, void* user) {
    // The callback and its user pointer are replaced together; nothing is called from here.
    m_callback = callback;
    m_callbackUser = user;
    return kAudioOk;
}

}  // namespace Yx
