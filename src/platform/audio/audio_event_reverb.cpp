// A reverb zone's place, properties and activity.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/audio/audio_event_system.h"
#include "platform/audio/audio_reverb.h"

namespace Yx {

// Changes a zone's settings and has the event system work out the reverb again after each accepted
// change. Bad numbers are refused before anything is stored, so a failed call leaves the zone as
// it was.
AudioResult AudioEventReverb::Set3DAttributes(const float* position, float minDistance, float maxDistance) {
    if (!AudioFinite3(position) || !std::isfinite(minDistance) || !std::isfinite(maxDistance)) {
        return AudioArgumentError("AudioEventReverb::Set3DAttributes", "non-finite position or distance");
    }
    // A null position keeps the old place and changes just the distances.
    if (position) {
        std::memcpy(m_position, position, sizeof(m_position));
    }
    // Distances given as 50 and 10 are stored as 10 and 50.
    m_min = minDistance < maxDistance ? minDistance : maxDistance;
    m_max = minDistance < maxDistance ? maxDistance : minDistance;
    m_system->UpdateReverb();
    return kAudioOk;
}

AudioResult AudioEventReverb::SetProperties(const float* properties, int count) {
    // Null is accepted with a count of 0, which empties the block.
    if ((!properties && count) || count < 0 || count > kAudioMaxReverbProperties) {
        return AudioArgumentError("AudioEventReverb::SetProperties", "no block or more than 32 floats");
    }
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(properties[i])) {
            return AudioArgumentError("AudioEventReverb::SetProperties", "non-finite property");
        }
    }
    m_properties.assign(properties, properties + count);
    m_system->UpdateReverb();
    return kAudioOk;
}

AudioResult AudioEventReverb::SetActive(bool active) {
    m_active = active;
    m_system->UpdateReverb();
    return kAudioOk;
}

AudioResult AudioEventReverb::Release() {
    // The system pointer is copied first because the zone is gone after AudioDelete. The zone
    // leaves the list before UpdateReverb runs, so the blend cannot read freed memory.
    AudioEventSystem* system = m_system;
    AudioVector<AudioEventReverb*>& reverbs = system->m_reverbs;
    reverbs.erase(std::remove(reverbs.begin(), reverbs.end(), this), reverbs.end());
    AudioDelete(this);
    system->UpdateReverb();
    return kAudioOk;
}

}  // namespace Yx
