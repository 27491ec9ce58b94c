// A channel group's channels, child groups and DSP units.
#include "platform/audio/audio_event_system.h"
#include "platform/audio/audio_system.h"

namespace Yx {

AudioResult AudioChannelGroup::GetNumChannels(int* count) const {
    if (!count) {
        return kAudioErrInvalidArgument;
    }
    *count = int(m_channels.size());
    return kAudioOk;
}

AudioResult AudioChannelGroup::GetChannel(int index, uint32_t* channel) const {
    if (!channel) {
        return kAudioErrInvalidArgument;
    }
    // The output is set to 0 on a bad index, so a caller that ignores the result holds no stale
    // channel.
    if (index < 0 || size_t(index) >= m_channels.size()) {
        *channel = 0;
        return kAudioErrIndex;
    }
    *channel = m_channels[size_t(index)];
    return kAudioOk;
}

// Reports no child groups, in step with GetGroup, which refuses every index.
AudioResult AudioChannelGroup::GetNumGroups(int* count) const {
    if (!count) {
        return kAudioErrInvalidArgument;
    }
    *count = 0;
    return kAudioOk;
}

AudioResult AudioChannelGroup::GetGroup(int, AudioChannelGroup** out) const {
    if (out) {
        *out = nullptr;
    }
    return kAudioErrIndex;
}

// The units are unlinked, not deleted. Clearing their group pointer keeps a later
// AudioDsp::Release from searching the list of a destroyed group.
AudioChannelGroup::~AudioChannelGroup() {
    for (AudioDsp* dsp : m_dsps) {
        if (dsp->m_slot >= 0 && m_system) {
            m_system->DetachDsp(*dsp);
        }
        dsp->m_group = nullptr;
    }
}

AudioResult AudioChannelGroup::AddDsp(AudioDsp* dsp) {
    if (!dsp) {
        return kAudioErrInvalidArgument;
    }
    if (dsp->m_group) {
        return AudioArgumentError("AudioChannelGroup::AddDsp", "the DSP is in a group already");
    }
    // Without a system and a bus the unit is only recorded. Attaching comes before recording, so a
    // failure leaves the unit outside the group and free to be added again.
    if (m_system && m_bus >= 0) {
        if (AudioResult result = m_system->AttachDsp(m_bus, *dsp)) {
            return result;
        }
    }
    dsp->m_group = this;
    m_dsps.push_back(dsp);
    return kAudioOk;
}

}  // namespace Yx
