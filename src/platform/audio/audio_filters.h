// The filters of the mixer: second-order low- and high-pass sections (Q
// 0.7071, bilinear transform) for buses and a one-pole low-pass for
// occluded voices. Plain state over buffers the caller owns; the mixing
// thread runs them.
#pragma once
#include <cstdint>

#include "platform/audio/audio_types.h"

namespace Yx {

// Cut-offs are clamped to [10 Hz, 0.45 × the output rate].
inline constexpr float kAudioMinCutoff = 10.0f;
inline constexpr float kAudioMaxCutoff = 0.45f * float(kAudioOutputRate);
float AudioClampCutoff(float hz);

struct AudioBiquadCoefficients {
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
};
AudioBiquadCoefficients AudioLowPass(float cutoffHz);
AudioBiquadCoefficients AudioHighPass(float cutoffHz);

// One section over interleaved channels. A new cut-off glides from the old
// coefficients to the new ones over the next block, so it does not click.
struct AudioBiquad {
    AudioBiquadCoefficients current;
    AudioBiquadCoefficients target;
    bool gliding = false;
    float z1[kAudioMaxOutputChannels] = {};
    float z2[kAudioMaxOutputChannels] = {};

    void Set(const AudioBiquadCoefficients& coefficients, bool immediate);
    // Transposed direct form II, in place.
    void Process(float* samples, uint32_t frames, int channels);
};

// The one-pole coefficient of an occlusion (0…1): its cut-off falls
// exponentially from 22000 Hz at 0 to 1000 Hz at 1. 0 at no occlusion.
float AudioOcclusionCoefficient(float direct);

}  // namespace Yx
