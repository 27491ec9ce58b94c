/*
 * Computes biquad coefficients from a cut-off and runs them over interleaved blocks. A caller gets
 * coefficients from AudioLowPass or AudioHighPass, hands them to Set, then calls Process once per
 * block; the z1 and z2 histories carry over between blocks, one pair per channel.
 */
#include "platform/audio/audio_filters.h"

#include <cmath>

namespace Yx {

namespace {
constexpr double kFilterPi = 3.14159265358979323846;
constexpr double kQ = 0.70710678118654752;

AudioBiquadCoefficients Section(float cutoffHz, bool high) {
    // The clamp holds w between 0 and 0.9 pi, so sin(w) and alpha stay positive and a0 is above 1.
    const double w = 2.0 * kFilterPi * double(AudioClampCutoff(cutoffHz)) / kAudioOutputRate;
    const double cosw = std::cos(w);
    const double alpha = std::sin(w) / (2.0 * kQ);
    const double a0 = 1.0 + alpha;
    // The low pass sums to gain 1 at 0 Hz; in the high pass 2 * b0 + b1 is 0, which removes a
    // constant offset.
    const double b1 = high ? -(1.0 + cosw) : (1.0 - cosw);
    const double b0 = high ? (1.0 + cosw) / 2.0 : (1.0 - cosw) / 2.0;
    AudioBiquadCoefficients c;
    c.b0 = float(b0 / a0);
    c.b1 = float(b1 / a0);
    c.b2 = float(b0 / a0);
    c.a1 = float(-2.0 * cosw / a0);
    c.a2 = float((1.0 - alpha) / a0);
    return c;
}
}  // namespace

float AudioClampCutoff(float hz) {
    if (!(hz >= kAudioMinCutoff)) {
        return kAudioMinCutoff;  // NaN too
    }
    return hz > kAudioMaxCutoff ? kAudioMaxCutoff : hz;
}

AudioBiquadCoefficients AudioLowPass(float cutoffHz) { return Section(cutoffHz, false); }
AudioBiquadCoefficients AudioHighPass(float cutoffHz) { return Section(cutoffHz, true); }

void AudioBiquad::Set(const AudioBiquadCoefficients& coefficients, bool immediate) {
    target = coefficients;
    if (immediate) {
        current = coefficients;
    }
    gliding = !immediate;
}

void AudioBiquad::Process(float* samples, uint32_t frames, int channels) {
    AudioBiquadCoefficients c = current;
    AudioBiquadCoefficients step;
    if (gliding && frames > 0) {
        const float inverse = 1.0f / float(frames);
        step.b0 = (target.b0 - c.b0) * inverse;
        step.b1 = (target.b1 - c.b1) * inverse;
        step.b2 = (target.b2 - c.b2) * inverse;
        step.a1 = (target.a1 - c.a1) * inverse;
        step.a2 = (target.a2 - c.a2) * inverse;
    }
    for (int ch = 0; ch < channels; ++ch) {
        // Each channel restarts from the same coefficients, so all of them follow one glide.
        AudioBiquadCoefficients k = c;
        float s1 = z1[ch];
        float s2 = z2[ch];
        float* x = samples + ch;
        for (uint32_t f = 0; f < frames; ++f) {
            if (gliding) {
                k.b0 += step.b0;
                k.b1 += step.b1;
                k.b2 += step.b2;
                k.a1 += step.a1;
                k.a2 += step.a2;
            }
            const float in = x[size_t(f) * size_t(channels)];
            const float out = k.b0 * in + s1;
            s1 = k.b1 * in - k.a1 * out + s2;
            s2 = k.b2 * in - k.a2 * out;
            x[size_t(f) * size_t(channels)] = out;
        }
        z1[ch] = s1;
        z2[ch] = s2;
    }
    if (gliding) {
        // Stores the exact target, dropping the rounding the added steps gathered.
        current = target;
        gliding = false;
    }
}

float AudioOcclusionCoefficient(float direct) {
    // Written negated so that NaN also gives 0.
    if (!(direct > 0.0f)) {
        return 0.0f;
    }
    direct = direct > 1.0f ? 1.0f : direct;
    // At 0.5 the cut-off is 22000 * sqrt(1/22), about 4690 Hz.
    const double cutoff = 22000.0 * std::pow(1000.0 / 22000.0, double(direct));
    return float(1.0 - std::exp(-2.0 * kFilterPi * cutoff / kAudioOutputRate));
}

}  // namespace Yx
