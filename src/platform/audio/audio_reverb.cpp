/*
 * Adds a stereo room response of a mono signal onto the caller's mix. A raw property block is
 * clamped into fields, SetProperties converts those into linear gains, frame delays and comb
 * feedbacks, and Process applies them sample by sample. The input passes a high-frequency shelf
 * into one shared pre-delay line; an early tap goes straight out, while a later tap feeds, per
 * side, eight combs in parallel and then four all-passes in series. The lines are slices of one
 * allocation and keep their contents between Process calls.
 */
#include "platform/audio/audio_reverb.h"

#include <cmath>
#include <cstring>

namespace Yx {

namespace {
// Delay lengths of the late reverberator in frames at 44100 Hz, scaled to
// the output rate; the right channel's are longer by a spread.
constexpr uint32_t kCombLengths[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr uint32_t kAllPassLengths[4] = {556, 441, 341, 225};
constexpr uint32_t kSpread = 23;
constexpr float kAllPassFeedback = 0.5f;
constexpr float kCombInput = 0.03f;
// The extra frame keeps the longest delay at length - 1; a delay equal to the length would wrap
// round to the sample just written.
constexpr uint32_t kPreFrames = uint32_t(0.6 * kAudioOutputRate) + 1;  // two delays of 0.3 s
constexpr double kReverbPi = 3.14159265358979323846;

uint32_t Scaled(uint32_t frames) { return uint32_t(uint64_t(frames) * kAudioOutputRate / 44100); }

float ReverbClamp(float value, float lo, float hi) { return value < lo ? lo : (value > hi ? hi : value); }

// 2000 mB is a factor of ten, so -2000 gives 0.1. The bottom of the range gives exactly 0 instead
// of 0.00001, because Audible tests for a level above 0.
float MillibelLevel(float millibels) { return millibels <= -10000.0f ? 0.0f : float(std::pow(10.0, millibels / 2000.0)); }
}  // namespace

void AudioReverbDefaults(float out[kReverbFieldCount]) {
    static const float kDefaults[kReverbFieldCount] = {-10000.0f, 0.0f, 1.49f, 0.83f, -2602.0f, 0.007f, 200.0f, 0.011f};
    std::memcpy(out, kDefaults, sizeof(kDefaults));
}

// A NaN or infinite float leaves the default in place. The clamps alone would let a NaN through,
// as both of their comparisons are false for it.
void AudioReverbFromBlock(const float* block, int count, float out[kReverbFieldCount]) {
    AudioReverbDefaults(out);
    for (int i = 0; i < count && i < kReverbFieldCount; ++i) {
        if (std::isfinite(block[i])) {
            out[i] = block[i];
        }
    }
    out[kReverbRoom] = ReverbClamp(out[kReverbRoom], -10000.0f, 1000.0f);
    out[kReverbRoomHF] = ReverbClamp(out[kReverbRoomHF], -10000.0f, 1000.0f);
    out[kReverbDecayTime] = ReverbClamp(out[kReverbDecayTime], 0.1f, 20.0f);
    out[kReverbDecayHFRatio] = ReverbClamp(out[kReverbDecayHFRatio], 0.1f, 2.0f);
    out[kReverbReflections] = ReverbClamp(out[kReverbReflections], -10000.0f, 1000.0f);
    out[kReverbReflectionsDelay] = ReverbClamp(out[kReverbReflectionsDelay], 0.0f, 0.3f);
    out[kReverbLate] = ReverbClamp(out[kReverbLate], -10000.0f, 1000.0f);
    out[kReverbLateDelay] = ReverbClamp(out[kReverbLateDelay], 0.0f, 0.3f);
}

// Sums the line lengths, then hands out slices of one block in the same sizes; the two passes must
// stay in step or the last lines would run past its end. If the allocation fails, SetProperties
// and Process return at once.
AudioReverb::AudioReverb() {
    size_t total = kPreFrames;
    for (int side = 0; side < 2; ++side) {
        for (uint32_t length : kCombLengths) {
            total += Scaled(length + side * kSpread);
        }
        for (uint32_t length : kAllPassLengths) {
            total += Scaled(length + side * kSpread);
        }
    }
    m_memory = static_cast<float*>(Memory::New(total * sizeof(float), kMEMTAG_Sound));
    if (!m_memory) {
        return;
    }
    std::memset(m_memory, 0, total * sizeof(float));
    float* at = m_memory;
    auto take = [&at](Line& line, uint32_t length) {
        line.samples = at;
        line.length = length;
        at += length;
    };
    take(m_pre, kPreFrames);
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < kCombs; ++i) {
            take(m_comb[side][i], Scaled(kCombLengths[i] + uint32_t(side) * kSpread));
        }
        for (int i = 0; i < kAllPasses; ++i) {
            take(m_allPass[side][i], Scaled(kAllPassLengths[i] + uint32_t(side) * kSpread));
        }
    }
    // Comes after the slices are handed out, since the feedbacks are worked out from the comb
    // lengths.
    float off[kReverbFieldCount];
    AudioReverbDefaults(off);
    SetProperties(off);
}

AudioReverb::~AudioReverb() { Memory::Free(m_memory); }

void AudioReverb::Clear() {
    auto zero = [](Line& line) {
        std::memset(line.samples, 0, line.length * sizeof(float));
        line.at = 0;
    };
    zero(m_pre);
    for (int side = 0; side < 2; ++side) {
        for (int i = 0; i < kCombs; ++i) {
            zero(m_comb[side][i]);
            m_combStore[side][i] = 0.0f;
        }
        for (int i = 0; i < kAllPasses; ++i) {
            zero(m_allPass[side][i]);
        }
    }
    m_hfStore = 0.0f;
}

void AudioReverb::SetProperties(const float p[kReverbFieldCount]) {
    if (!m_memory) {
        return;
    }
    // Taken before m_room changes, so a move between two audible levels keeps the running tail and
    // only silent to audible clears it.
    const bool wasAudible = Audible();
    m_room = MillibelLevel(p[kReverbRoom]);
    if (!wasAudible && Audible()) {
        Clear();  // a tail left when the room went silent does not come back
    }
    m_roomHF = MillibelLevel(p[kReverbRoomHF]);
    m_reflections = MillibelLevel(p[kReverbReflections]);
    m_late = MillibelLevel(p[kReverbLate]);
    m_reflectionsDelay = uint32_t(p[kReverbReflectionsDelay] * kAudioOutputRate);
    // Counted from the input, not from the early tap: 0.1 s and 0.2 s at 48000 Hz give 4800 + 9600
    // = 14400 frames.
    m_lateDelay = m_reflectionsDelay + uint32_t(p[kReverbLateDelay] * kAudioOutputRate);
    // Each comb loses 60 dB over the decay time; a high-frequency ratio
    // below 1 damps the loop, so the highs die sooner.
    const double decay = p[kReverbDecayTime];
    for (int i = 0; i < kCombs; ++i) {
        const double frames = double(m_comb[0][i].length);
        // A longer line goes round less often, so it loses more per pass: at 48000 Hz, 1214 frames
        // and 1.49 s give 10^(-3642/71520), about 0.89. The left lengths serve both sides.
        m_combFeedback[i] = float(std::pow(10.0, -3.0 * frames / (decay * kAudioOutputRate)));
    }
    const float ratio = p[kReverbDecayHFRatio];
    m_damp = ratio >= 1.0f ? 0.0f : 0.8f * (1.0f - ratio);
}

void AudioReverb::Process(const float* input, float* out, uint32_t frames, int channels) {
    if (!m_memory || !Audible()) {
        return;
    }
    // The room's level above 5 kHz: a one-pole split of the input.
    static const float kSplit = float(1.0 - std::exp(-2.0 * kReverbPi * 5000.0 / kAudioOutputRate));
    for (uint32_t f = 0; f < frames; ++f) {
        const float dry = input[f];
        m_hfStore += kSplit * (dry - m_hfStore);
        // m_hfStore is the low part and dry - m_hfStore the rest, so m_roomHF at 1 gives back the
        // input unchanged.
        const float shaped = m_hfStore + m_roomHF * (dry - m_hfStore);
        m_pre.samples[m_pre.at] = shaped;
        auto tap = [this](uint32_t delay) {
            // Adding the length first keeps the unsigned subtraction from wrapping: position 10,
            // length 28801 and delay 336 read index 28475.
            return m_pre.samples[(m_pre.at + m_pre.length - delay) % m_pre.length];
        };
        const float early = tap(m_reflectionsDelay) * m_reflections;
        const float late = tap(m_lateDelay) * m_late * kCombInput;
        m_pre.at = m_pre.at + 1 == m_pre.length ? 0 : m_pre.at + 1;
        for (int side = 0; side < 2; ++side) {
            float sum = 0.0f;
            for (int i = 0; i < kCombs; ++i) {
                Line& line = m_comb[side][i];
                const float delayed = line.samples[line.at];
                float& store = m_combStore[side][i];
                store = delayed * (1.0f - m_damp) + store * m_damp;
                line.samples[line.at] = late + store * m_combFeedback[i];
                line.at = line.at + 1 == line.length ? 0 : line.at + 1;
                sum += delayed;
            }
            for (int i = 0; i < kAllPasses; ++i) {
                Line& line = m_allPass[side][i];
                const float delayed = line.samples[line.at];
                line.samples[line.at] = sum + delayed * kAllPassFeedback;
                line.at = line.at + 1 == line.length ? 0 : line.at + 1;
                sum = delayed - sum;
            }
            out[size_t(f) * size_t(channels) + size_t(side)] += m_room * (early + sum);
        }
    }
}

}  // namespace Yx
