/*
 * Works out where a voice sounds from and how loud and how high it is heard. AudioLayoutFor turns
 * a speaker mode into azimuths and a set of speakers that may be panned to, and AudioPan spreads a
 * direction over that layout. AudioDistanceGain and AudioDopplerFactor stand apart from the layout
 * and give a level and a pitch factor. Nothing is kept between calls.
 */
#include "platform/audio/audio_spatial.h"

#include <cmath>

namespace Yx {

namespace {
constexpr float kSpatialPi = 3.14159265358979f;
constexpr float kSpeedOfSound = 340.0f;  // units per second at distance factor 1
}  // namespace

int AudioSpeakerChannels(AudioSpeakerMode mode) {
    return mode == kAudioSpeaker5Point1 ? 6 : (mode == kAudioSpeaker7Point1 ? 8 : 2);
}

AudioSpeakerLayout AudioLayoutFor(AudioSpeakerMode mode, const bool active[kAudioMaxOutputChannels]) {
    AudioSpeakerLayout layout;
    layout.channels = AudioSpeakerChannels(mode);
    static const float kFive[6] = {-30.0f, 30.0f, 0.0f, 0.0f, -110.0f, 110.0f};
    static const float kSeven[8] = {-30.0f, 30.0f, 0.0f, 0.0f, -150.0f, 150.0f, -110.0f, 110.0f};
    for (int c = 0; c < layout.channels; ++c) {
        layout.azimuth[c] = layout.channels == 2 ? (c == 0 ? -90.0f : 90.0f) : (layout.channels == 6 ? kFive[c] : kSeven[c]);
        // Stereo ignores the active flags, so its two channels take part in the pan whatever was
        // switched off.
        layout.panned[c] = c != kAudioSpeakerLowFrequency && (layout.channels == 2 || active[c]);
    }
    return layout;
}

void AudioPan(const AudioSpeakerLayout& layout, float x, float z, float gains[kAudioMaxOutputChannels]) {
    for (int c = 0; c < kAudioMaxOutputChannels; ++c) {
        gains[c] = 0.0f;
    }
    const float length = std::sqrt(x * x + z * z);
    const float azimuth = length > 1e-6f ? std::atan2(x, z) * (180.0f / kSpatialPi) : 0.0f;
    if (layout.channels == 2) {
        const float pan = length > 1e-6f ? x / length : 0.0f;  // sin(azimuth)
        const float angle = (pan + 1.0f) * (kSpatialPi / 4.0f);
        gains[0] = std::cos(angle);
        // Hard right is pinned to exactly 0 and 1, because the cosine of a rounded pi/2 is not
        // quite 0. Straight ahead gives an angle of pi/4 and about 0.707 on both sides.
        gains[1] = pan >= 1.0f ? 1.0f : std::sin(angle);
        gains[0] = pan >= 1.0f ? 0.0f : gains[0];
        return;
    }
    // The two panned speakers either side of the azimuth, going round.
    int below = -1;
    int above = -1;
    float belowGap = 1e9f;
    float aboveGap = 1e9f;
    for (int c = 0; c < layout.channels; ++c) {
        if (!layout.panned[c]) {
            continue;
        }
        // Gaps are measured round the circle, so the pair behind the listener works too. In 5.1 at
        // azimuth 170, the speaker at -110 is 80 degrees ahead and the one at 110 is 60 behind; t
        // is 60/140, giving gains of about 0.62 and 0.78.
        float ahead = layout.azimuth[c] - azimuth;  // (-360, 360)
        ahead = ahead < 0.0f ? ahead + 360.0f : ahead;
        float behind = 360.0f - ahead;
        if (ahead == 0.0f) {
            gains[c] = 1.0f;  // exactly on a speaker
            return;
        }
        if (ahead < aboveGap) {
            aboveGap = ahead;
            above = c;
        }
        if (behind < belowGap) {
            belowGap = behind;
            below = c;
        }
    }
    if (above < 0) {
        return;  // no speaker takes part: silent
    }
    // A single panned speaker is the nearest in both directions and takes the whole signal.
    if (above == below) {
        gains[above] = 1.0f;
        return;
    }
    const float t = belowGap / (belowGap + aboveGap);
    gains[below] = std::cos(t * (kSpatialPi / 2.0f));
    gains[above] = std::sin(t * (kSpatialPi / 2.0f));
}

// With min 1, max 10 and roll-off 1, a distance of 4 gives 1 / (1 + 3) = 0.25, and anything past
// 10 stays at 0.1. A negative roll-off counts as 0 and gives 1 at every distance.
float AudioDistanceGain(float distance, float minDistance, float maxDistance, float rollOff) {
    const float lo = minDistance > 1e-3f ? minDistance : 1e-3f;
    const float hi = maxDistance > lo ? maxDistance : lo;
    const float d = distance < lo ? lo : (distance > hi ? hi : distance);
    const float r = rollOff > 0.0f ? rollOff : 0.0f;
    return lo / (lo + r * (d - lo));
}

float AudioDopplerFactor(const float listener[3], const float listenerVelocity[3], const float source[3],
                         const float sourceVelocity[3], float dopplerScale, float distanceFactor) {
    if (dopplerScale == 0.0f) {
        return 1.0f;
    }
    float u[3] = {listener[0] - source[0], listener[1] - source[1], listener[2] - source[2]};
    const float length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    if (!(length > 1e-6f)) {
        return 1.0f;
    }
    for (float& axis : u) {
        axis /= length;
    }
    const float c = kSpeedOfSound * (distanceFactor > 0.0f ? distanceFactor : 1.0f);
    const float vl = listenerVelocity[0] * u[0] + listenerVelocity[1] * u[1] + listenerVelocity[2] * u[2];
    const float vs = sourceVelocity[0] * u[0] + sourceVelocity[1] * u[1] + sourceVelocity[2] * u[2];
    const float denominator = c - vs;
    // A source closing in at 34 units per second gives 340 / 306, about 1.11. At or near the speed
    // of sound the division would blow up or change sign, so the factor is set to the upper limit.
    float factor = denominator > 1e-3f ? (c - vl) / denominator : 2.0f;
    factor = 1.0f + dopplerScale * (factor - 1.0f);
    return factor < 0.5f ? 0.5f : (factor > 2.0f ? 2.0f : factor);
}

}  // namespace Yx
