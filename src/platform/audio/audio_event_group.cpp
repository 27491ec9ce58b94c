// An event group's children and events, and loading its event data.
#include "platform/audio/audio_event_system.h"

namespace Yx {

// Answers questions about one group by reading the project's definition tables through m_index,
// and moves the group's load state. Children are stored as indices into the project's m_groups,
// and events as a range in its event table, so nothing here owns another object. LoadEventData and
// FreeEventData drive m_state; m_job tells whether a background load is already queued. Both are
// atomics because the loader's job works on the same group.
AudioResult AudioEventGroup::GetNumGroups(int* count) const {
    if (!count) {
        return kAudioErrInvalidArgument;
    }
    *count = int(m_children.size());
    return kAudioOk;
}

// The children were sorted by indexInParent during loading, so index follows that order and not
// the order in the file.
AudioResult AudioEventGroup::GetGroupByIndex(int index, bool, AudioEventGroup** out) {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = nullptr;
    if (index < 0 || size_t(index) >= m_children.size()) {
        return kAudioErrIndex;
    }
    *out = m_project->m_groups[m_children[size_t(index)]];
    return kAudioOk;
}

AudioResult AudioEventGroup::GetNumEvents(int* count) const {
    if (!count) {
        return kAudioErrInvalidArgument;
    }
    *count = int(m_project->m_data.groups[m_index].eventCount);
    return kAudioOk;
}

AudioResult AudioEventGroup::GetEventByIndex(int index, AudioEventMode mode, AudioEvent** out) {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = nullptr;
    const AudioGroupDef& def = m_project->m_data.groups[m_index];
    if (index < 0 || uint32_t(index) >= def.eventCount) {
        return kAudioErrIndex;
    }
    // A group's events lie side by side in the table: with firstEvent 10, index 2 reads
    // events[12]. The lookup then goes through the local id, so reuse, creation and stealing of
    // instances follow one path.
    const AudioEventDef& event = m_project->m_data.events[def.firstEvent + uint32_t(index)];
    return m_project->GetEventByProjectId(event.localId, mode, out);
}

// A top-level group has a negative parent; it gives null together with kAudioErrIndex.
AudioResult AudioEventGroup::GetParentGroup(AudioEventGroup** out) const {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    const int32_t parent = m_project->m_data.groups[m_index].parent;
    *out = parent < 0 ? nullptr : m_project->m_groups[size_t(parent)];
    return parent < 0 ? kAudioErrIndex : kAudioOk;
}

AudioResult AudioEventGroup::LoadEventData(AudioEventMode mode) {
    if (m_state.load(std::memory_order_acquire) == int32_t(AudioGroupState::Ready)) {
        return kAudioOk;
    }
    AudioEventSystem* system = m_project->m_system;
    AudioLoader* loader = system->m_system->m_loader;
    if (mode == AudioEventMode::NonBlocking && loader) {
        const int32_t job = m_job.load(std::memory_order_acquire);
        if (job == kAudioJobPending || job == kAudioJobRunning) {
            return kAudioOk;  // already on its way
        }
        // Both stores come before Submit, since the job may start at once and a later store could
        // overwrite the state it sets.
        m_state.store(int32_t(AudioGroupState::Loading), std::memory_order_release);
        m_job.store(kAudioJobPending, std::memory_order_release);
        loader->Submit(&AudioEventSystem::LoadGroupJob, this);
        return kAudioOk;
    }
    system->LoadGroup(*this);
    return kAudioOk;
}

AudioResult AudioEventGroup::FreeEventData(AudioEvent* event, bool) {
    // A given event must belong to this very group; the same definition index in another project
    // does not count.
    if (event && (event->m_project != m_project || m_project->m_data.events[event->m_def].group != m_index)) {
        return kAudioErrInvalidArgument;
    }
    if (m_project->m_system->GroupPlaying(*m_project, m_index, event)) {
        return kAudioErrBusy;
    }
    if (!event) {
        m_state.store(int32_t(AudioGroupState::Unloaded), std::memory_order_release);
    }
    return kAudioOk;
}

AudioResult AudioEventGroup::GetState(AudioGroupState* state) const {
    if (!state) {
        return kAudioErrInvalidArgument;
    }
    *state = AudioGroupState(m_state.load(std::memory_order_acquire));
    return kAudioOk;
}

}  // namespace Yx
