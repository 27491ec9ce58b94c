// A DSP unit's parameters, bypass and release.
#include <cmath>

#include "platform/audio/audio_event_system.h"
#include "platform/audio/audio_system.h"

namespace Yx {

AudioResult AudioDsp::SetParameter(int index, float value) {
    if (index < 0 || index >= kMaxParameters) {
        return kAudioErrIndex;
    }
    if (!std::isfinite(value)) {
        return AudioArgumentError("AudioDsp::SetParameter", "non-finite value");
    }
    // A cut-off at or below 0 Hz would make the section unstable.
    const bool filter = m_type == AudioDspType::LowPass || m_type == AudioDspType::HighPass;
    if (filter && index == 0 && !(value > 0.0f)) {
        return AudioArgumentError("AudioDsp::SetParameter", "cut-off at or below 0 Hz");
    }
    m_parameters[index] = value;
    // A negative slot means the unit is not attached; the value is then just stored. An attached
    // unit is sent at once.
    if (m_slot >= 0) {
        m_system->SendDsp(*this);
    }
    return kAudioOk;
}

AudioResult AudioDsp::GetParameter(int index, float* value) const {
    if (index < 0 || index >= kMaxParameters) {
        return kAudioErrIndex;
    }
    // Checked after the index, so a bad index is reported even when the pointer is null too.
    if (!value) {
        return kAudioErrInvalidArgument;
    }
    *value = m_parameters[index];
    return kAudioOk;
}

// Leaves the parameters untouched, so ending the bypass brings back the same settings.
AudioResult AudioDsp::SetBypass(bool bypass) {
    m_bypass = bypass;
    if (m_slot >= 0) {
        m_system->SendDsp(*this);
    }
    return kAudioOk;
}

AudioResult AudioDsp::GetBypass(bool* bypass) const {
    if (!bypass) {
        return kAudioErrInvalidArgument;
    }
    *bypass = m_bypass;
    return kAudioOk;
}

// Detaches from the system, leaves the group and then deletes the object, in that order, so that
// neither keeps a pointer to freed memory. The caller's pointer is dead afterwards.
AudioResult AudioDsp::Release() {
    if (m_slot >= 0) {
        m_system->DetachDsp(*this);
    }
    if (m_group) {
        AudioVector<AudioDsp*>& dsps = m_group->m_dsps;
        // One match is enough, because AddDsp refuses a unit that already has a group.
        for (size_t i = 0; i < dsps.size(); ++i) {
            if (dsps[i] == this) {
                dsps.erase(dsps.begin() + ptrdiff_t(i));
                break;
            }
        }
        m_group = nullptr;
    }
    AudioDelete(this);
    return kAudioOk;
}

}  // namespace Yx
