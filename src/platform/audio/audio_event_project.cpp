// A loaded project's groups, events by id and reverbs.
#include "platform/audio/audio_event_system.h"

namespace Yx {

// Looks up a project's contents and hands out playable event instances. Each event definition has
// a slot with one info event and a list of instances that grows on demand up to maxPlaybacks. A
// request by id takes an idle instance first, then makes a new one, then steals the one started
// longest ago if the definition allows it. Stealing only queues its callbacks; the system's Update
// delivers them.
AudioResult AudioEventProject::GetInfo(AudioProjectInfo* info) const {
    if (!info) {
        return kAudioErrInvalidArgument;
    }
    info->index = m_index;
    info->numEvents = int32_t(m_data.events.size());
    info->numGroups = int32_t(m_data.groups.size());
    return kAudioOk;
}

AudioResult AudioEventProject::GetNumGroups(int* count) const {
    if (!count) {
        return kAudioErrInvalidArgument;
    }
    *count = int(m_topGroups.size());
    return kAudioOk;
}

AudioResult AudioEventProject::GetGroupByIndex(int index, bool, AudioEventGroup** out) {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = nullptr;
    if (index < 0 || size_t(index) >= m_topGroups.size()) {
        return kAudioErrIndex;
    }
    *out = m_groups[m_topGroups[size_t(index)]];
    return kAudioOk;
}

AudioResult AudioEventProject::GetEventByProjectId(uint32_t id, AudioEventMode mode, AudioEvent** out) {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = nullptr;
    if (mode != AudioEventMode::Default && mode != AudioEventMode::NonBlocking && mode != AudioEventMode::InfoOnly) {
        return AudioArgumentError("AudioEventProject::GetEventByProjectId", "unknown mode");
    }
    // A plain search is enough: loading refuses a project in which two events share a local id, so
    // the first match is the sole one.
    size_t def = 0;
    while (def < m_data.events.size() && m_data.events[def].localId != id) {
        ++def;
    }
    if (def == m_data.events.size()) {
        return kAudioErrIndex;
    }
    EventSlot& slot = *m_events[def];
    // The info event is shared by its callers and does not count towards maxPlaybacks.
    if (mode == AudioEventMode::InfoOnly) {
        *out = &slot.info;
        return kAudioOk;
    }
    for (AudioEvent* instance : slot.instances) {
        // An instance whose Finished callback is still queued is passed over. Handing it out now
        // would let that old callback arrive during its new use.
        if (!instance->m_playing && !instance->m_finishPending) {
            *out = instance;
            return kAudioOk;
        }
    }
    const AudioEventDef& eventDef = m_data.events[def];
    if (slot.instances.size() < eventDef.maxPlaybacks) {
        AudioEvent* instance = AudioNew<AudioEvent>();
        if (!instance) {
            return kAudioErrMemory;
        }
        instance->m_system = m_system;
        instance->m_project = this;
        instance->m_def = uint32_t(def);
        instance->m_volume = 1.0f;
        // The copied parameters still point at the info event. Without the loop below, SetValue on
        // this instance would refresh the info event instead.
        instance->m_parameters = slot.info.m_parameters;
        for (AudioEventParameter& parameter : instance->m_parameters) {
            parameter.m_event = instance;
        }
        slot.instances.push_back(instance);
        *out = instance;
        return kAudioOk;
    }
    if (eventDef.stealMode == kAudioStealNone) {
        return kAudioErrMaxPlaybacks;
    }
    AudioEvent* oldest = slot.instances.front();
    // The lowest start serial is the oldest start: of 7, 4 and 9, the instance with 4 is taken. On
    // a tie the earlier one in the list stays chosen.
    for (AudioEvent* instance : slot.instances) {
        if (instance->m_startSerial < oldest->m_startSerial) {
            oldest = instance;
        }
    }
    // The oldest is cut off and handed out again; its owner hears "stolen".
    for (uint32_t channel : oldest->m_channels.m_channels) {
        // Channels are stopped and detached while their ids are still listed; the clear below
        // forgets them.
        m_system->m_system->ChannelStop(channel);
        m_system->m_system->DetachChannel(channel);
    }
    oldest->m_channels.m_channels.clear();
    oldest->m_layerOfChannel.clear();
    oldest->m_playing = false;
    oldest->m_stopping = false;
    m_system->m_pending.push_back({oldest, AudioEventCallbackType::Stolen, 0, nullptr});
    if (oldest->m_programmerSound) {
        // The queued entry carries the sound itself, so the field can be cleared at once and the
        // next start does not find the old sound.
        m_system->m_pending.push_back({oldest, AudioEventCallbackType::SoundDefRelease, 0, oldest->m_programmerSound});
        oldest->m_programmerSound = nullptr;
    }
    *out = oldest;
    return kAudioOk;
}

AudioResult AudioEventProject::GetNumReverbs(int* count) const {
    if (!count) {
        return kAudioErrInvalidArgument;
    }
    *count = int(m_data.reverbs.size());
    return kAudioOk;
}

// The caller gets a pointer into the project's own data, not a copy, so it must not be used after
// the project is released.
AudioResult AudioEventProject::GetReverbProperties(int index, const float** properties, int* count) const {
    if (!properties || !count) {
        return kAudioErrInvalidArgument;
    }
    if (index < 0 || size_t(index) >= m_data.reverbs.size()) {
        return kAudioErrIndex;
    }
    *properties = m_data.reverbs[size_t(index)].properties.data();
    *count = int(m_data.reverbs[size_t(index)].properties.size());
    return kAudioOk;
}

AudioResult AudioEventProject::Release() {
    m_system->ReleaseProject(this);
    return kAudioOk;
}

}  // namespace Yx
