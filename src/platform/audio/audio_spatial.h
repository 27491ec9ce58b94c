// The 3D placement of a voice: speaker layouts, the equal-power pan, the
// inverse-distance roll-off and the Doppler factor. Pure functions of
// their arguments, called on the main thread; the mixer only applies the
// gains they give.
#pragma once
#include <cstdint>

#include "platform/audio/audio_types.h"

namespace Yx {

// Speakers in SDL's channel order: 0 front left, 1 front right, 2 centre,
// 3 low-frequency (never panned to), 4/5 back left/right, 6/7 side
// left/right (7.1 only).
inline constexpr int kAudioSpeakerCentre = 2;
inline constexpr int kAudioSpeakerLowFrequency = 3;

// 6 for 5.1, 8 for 7.1, otherwise 2 (every narrower mode mixes stereo).
int AudioSpeakerChannels(AudioSpeakerMode mode);

// Azimuths in degrees, 0 ahead, positive to the listener's right: front
// ±30, centre 0, surrounds ±110 (5.1: channels 4/5; 7.1: 6/7), rears ±150
// (7.1: channels 4/5).
struct AudioSpeakerLayout {
    int channels = 2;
    float azimuth[kAudioMaxOutputChannels] = {};
    bool panned[kAudioMaxOutputChannels] = {};  // takes part in the 3D pan
};
// active: the speakers Set3DSpeakerPosition left active (index = speaker).
AudioSpeakerLayout AudioLayoutFor(AudioSpeakerMode mode, const bool active[kAudioMaxOutputChannels]);

// Gains per output channel of a direction in the listener's frame (x right,
// z ahead; y is ignored). Stereo: the sine law between left and right;
// wider layouts: equal power between the two panned speakers around the
// direction. A zero direction sounds ahead. The gains' squares sum to 1.
void AudioPan(const AudioSpeakerLayout& layout, float x, float z, float gains[kAudioMaxOutputChannels]);

// Inverse distance: min / (min + rollOff × (clamp(d, min, max) − min)).
// [Units: world units] min > 0 (smaller is taken as 1e-3); max >= min.
float AudioDistanceGain(float distance, float minDistance, float maxDistance, float rollOff);

// The Doppler pitch factor of a source heard by the listener: (c − v_l·u) /
// (c − v_s·u), u the unit vector from the source to the listener, c = 340
// units per second × distanceFactor; blended as 1 + scale × (factor − 1)
// and clamped to [0.5, 2]. Exactly 1 when scale is 0 or the two coincide.
float AudioDopplerFactor(const float listener[3], const float listenerVelocity[3], const float source[3],
                         const float sourceVelocity[3], float dopplerScale, float distanceFactor);

}  // namespace Yx
