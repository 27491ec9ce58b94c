// An event parameter's value, range and key-off.
#include <cmath>

#include "platform/audio/audio_event_system.h"

namespace Yx {

// Keeps one parameter's value within the range in its event's definition, has the event system
// refresh the event after a change, and passes a key-off to the event's channels.
AudioResult AudioEventParameter::SetValue(float value) {
    if (!std::isfinite(value)) {
        return AudioArgumentError("AudioEventParameter::SetValue", "non-finite value");
    }
    const AudioParameterDef& def = m_event->m_project->m_data.events[m_event->m_def].parameters[size_t(m_index)];
    // With a range of 0 to 10, a value of 12 is stored as 10 and -3 as 0; neither is an error.
    m_value = value < def.minimum ? def.minimum : (value > def.maximum ? def.maximum : value);
    m_event->m_system->Refresh(*m_event);
    return kAudioOk;
}

AudioResult AudioEventParameter::GetValue(float* value) const {
    if (!value) {
        return kAudioErrInvalidArgument;
    }
    *value = m_value;
    return kAudioOk;
}

// Either pointer may be null when the caller wants just one end of the range.
AudioResult AudioEventParameter::GetRange(float* minimum, float* maximum) const {
    const AudioParameterDef& def = m_event->m_project->m_data.events[m_event->m_def].parameters[size_t(m_index)];
    if (minimum) {
        *minimum = def.minimum;
    }
    if (maximum) {
        *maximum = def.maximum;
    }
    return kAudioOk;
}

AudioResult AudioEventParameter::KeyOff() {
    if (!m_event->m_playing) {
        return kAudioErrInvalidHandle;
    }
    // One event may hold several channels, one per layer, and they must leave their loops
    // together.
    for (uint32_t channel : m_event->m_channels.m_channels) {
        m_event->m_system->m_system->KeyOff(channel);
    }
    return kAudioOk;
}

}  // namespace Yx
