// A category's volume, mute, pause, pitch, children and channel group.
#include <cmath>

#include "platform/audio/audio_event_system.h"

namespace Yx {

AudioResult AudioEventCategory::SetVolume(float volume) {
    // A NaN passes a plain below-0 test, hence the finite test. 0 is allowed and there is no upper
    // limit.
    if (!std::isfinite(volume) || volume < 0.0f) {
        return AudioArgumentError("AudioEventCategory::SetVolume", "volume not finite or below 0");
    }
    m_volume = volume;
    // Refreshes everything, not one event, since a category's level can concern many events at
    // once.
    m_system->RefreshAll();
    return kAudioOk;
}

AudioResult AudioEventCategory::GetVolume(float* volume) const {
    if (!volume) {
        return kAudioErrInvalidArgument;
    }
    *volume = m_volume;
    return kAudioOk;
}

AudioResult AudioEventCategory::SetMute(bool mute) {
    m_mute = mute;
    m_system->RefreshAll();
    return kAudioOk;
}

AudioResult AudioEventCategory::GetMute(bool* mute) const {
    if (!mute) {
        return kAudioErrInvalidArgument;
    }
    *mute = m_mute;
    return kAudioOk;
}

AudioResult AudioEventCategory::SetPaused(bool paused) {
    m_paused = paused;
    m_system->RefreshAll();
    return kAudioOk;
}

AudioResult AudioEventCategory::SetPitch(float octaves) {
    // The same limits as for a single event, a sixteenth to sixteen times the frequency.
    if (!std::isfinite(octaves) || octaves < -4.0f || octaves > 4.0f) {
        return AudioArgumentError("AudioEventCategory::SetPitch", "pitch not finite or beyond 4 octaves");
    }
    m_pitch = octaves;
    m_system->RefreshAll();
    return kAudioOk;
}

AudioResult AudioEventCategory::GetPitch(float* octaves) const {
    if (!octaves) {
        return kAudioErrInvalidArgument;
    }
    *octaves = m_pitch;
    return kAudioOk;
}

AudioResult AudioEventCategory::GetNumCategories(int* count) const {
    if (!count) {
        return kAudioErrInvalidArgument;
    }
    *count = 0;
    // Counts direct children only; a grandchild names another category as its parent and is left
    // out.
    for (const AudioEventCategory* category : m_system->m_categories) {
        *count += category->m_parent == m_index ? 1 : 0;
    }
    return kAudioOk;
}

AudioResult AudioEventCategory::GetCategoryByIndex(int index, AudioEventCategory** out) const {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = nullptr;
    int seen = 0;
    for (AudioEventCategory* category : m_system->m_categories) {
        // The counter moves only on a match, so index numbers the children in system order. With
        // parents -1, 0, 1, 0, category 0 has its children at places 1 and 3, and index 1 gives
        // place 3. A negative index matches nothing and ends in the index error.
        if (category->m_parent == m_index && seen++ == index) {
            *out = category;
            return kAudioOk;
        }
    }
    return kAudioErrIndex;
}

AudioResult AudioEventCategory::GetChannelGroup(AudioChannelGroup** out) {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = &m_group;
    return kAudioOk;
}

// Stops the events of this category and of its descendants at any depth. It scans the instances of
// each loaded project and climbs from the event's category towards the root.
AudioResult AudioEventCategory::StopAllEvents() {
    for (AudioEventProject* project : m_system->m_projects) {
        // Project entries can be null, so the pointer is tested before its event list is read.
        for (size_t e = 0; project && e < project->m_events.size(); ++e) {
            for (AudioEvent* event : project->m_events[e]->instances) {
                int category = project->m_categoryMap[project->m_data.events[e].category];
                // Ends at this category or below 0, past a root. With the parents above, an event
                // in category 2 climbs 2, 1, 0 and is stopped by category 0, but not by category
                // 3.
                while (category >= 0 && category != m_index) {
                    category = m_system->m_categories[size_t(category)]->m_parent;
                }
                if (category == m_index) {
                    m_system->StopEvent(*event, true);
                }
            }
        }
    }
    return kAudioOk;
}

}  // namespace Yx
