// Deterministic waveform recipes for sample sounds and test fixtures.
#pragma once
#include <cstdint>

#include "platform/audio/audio_types.h"

namespace Yx::audiobank {

enum class WaveKind { Tone, Noise, Chirp, Click, Voice, Silence };

struct WaveRecipe {
    WaveKind kind = WaveKind::Tone;
    uint32_t rate = 48000;
    float seconds = 1.0f;
    float frequency = 1000.0f;     // tone, chirp start, voice pitch
    float frequencyEnd = 1000.0f;  // chirp end
    float amplitude = 0.5f;        // peak, [0, 1]
    float bpm = 120.0f;            // click
    float attackMs = 0.0f;         // linear ramps at both ends
    float releaseMs = 0.0f;
    uint32_t seed = 1;  // noise, voice
};

// Mono PCM16. False for a recipe out of range (rate, length, amplitude).
bool Synthesize(const WaveRecipe& recipe, AudioVector<int16_t>& out);

}  // namespace Yx::audiobank
