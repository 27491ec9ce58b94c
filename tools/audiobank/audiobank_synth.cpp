/*
 * Renders a recipe to 16-bit samples in one pass: the recipe is checked, the output sized, then
 * each frame gets a raw value by kind, scaled by amplitude and both ramps. Only the noise state
 * carries over between frames; the other kinds follow from the frame index.
 */
#include "audiobank/audiobank_synth.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/audio_file_format.h"

namespace Yx::audiobank {

namespace {
constexpr double kTwoPi = 6.283185307179586;

// A small generator of its own, so recipes give the same samples everywhere.
uint32_t NextNoise(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state;
}
}  // namespace

bool Synthesize(const WaveRecipe& r, AudioVector<int16_t>& out) {
    out.clear();
    // The negated comparisons also reject NaN, which would pass a plain "out of range" test. A
    // rejected recipe leaves out empty.
    if (r.rate < kAudioMinRate || r.rate > kAudioMaxRate || !(r.seconds > 0.0f) || r.seconds > 600.0f ||
        !(r.amplitude >= 0.0f && r.amplitude <= 1.0f) || !std::isfinite(r.frequency) ||
        !std::isfinite(r.frequencyEnd) || !(r.attackMs >= 0.0f) || !(r.releaseMs >= 0.0f) || !(r.bpm > 0.0f)) {
        return false;
    }
    const uint32_t frames = uint32_t(std::lround(double(r.seconds) * r.rate));
    if (frames > kAudioMaxFrames) {
        return false;
    }
    out.resize(frames);
    uint32_t noise = r.seed ? r.seed : 1;
    const double attack = double(r.attackMs) * r.rate / 1000.0;
    const double release = double(r.releaseMs) * r.rate / 1000.0;
    const double clickPeriod = 60.0 / double(r.bpm) * r.rate;
    for (uint32_t i = 0; i < frames; ++i) {
        const double t = double(i) / r.rate;
        double value = 0.0;
        switch (r.kind) {
            case WaveKind::Tone:
                value = std::sin(kTwoPi * r.frequency * t);
                break;
            case WaveKind::Noise:
                // The top 24 bits map to [-1, 1); the low bits of such a generator repeat soonest.
                value = double(NextNoise(noise) >> 8) / double(1u << 23) - 1.0;
                break;
            case WaveKind::Chirp: {
                const double k = (double(r.frequencyEnd) - r.frequency) / r.seconds;
                // The phase is the integral of the frequency, hence the half: the pitch reaches
                // frequencyEnd at t = seconds.
                value = std::sin(kTwoPi * (r.frequency * t + 0.5 * k * t * t));
                break;
            }
            case WaveKind::Click: {
                const double phase = std::fmod(double(i), clickPeriod);
                // A 5 ms burst opens each beat: at 48000 Hz and 120 bpm, 240 of every 24000
                // frames.
                value = phase < r.rate * 0.005 ? std::sin(kTwoPi * 2000.0 * phase / r.rate) : 0.0;
                break;
            }
            case WaveKind::Voice: {
                // A few harmonics of a gliding pitch, in syllables at four per second.
                const double pitch = r.frequency * (1.0 + 0.05 * std::sin(kTwoPi * 0.7 * t));
                for (int h = 1; h <= 5; ++h) {
                    value += std::sin(kTwoPi * pitch * h * t) / h;
                }
                value *= 0.5 * (0.6 + 0.4 * std::sin(kTwoPi * 4.0 * t));
                break;
            }
            case WaveKind::Silence:
                break;
        }
        double gain = r.amplitude;
        if (attack > 0.0 && i < attack) {
            gain *= i / attack;
        }
        // frames - i is at least 1, so a 480-frame release ends at 1/480, not zero. Overlapping
        // ramps multiply.
        if (release > 0.0 && frames - i < release) {
            gain *= (frames - i) / release;
        }
        const double sample = std::clamp(value * gain, -1.0, 1.0) * 32767.0;
        out[i] = int16_t(std::lround(sample));
    }
    return true;
}

}  // namespace Yx::audiobank
