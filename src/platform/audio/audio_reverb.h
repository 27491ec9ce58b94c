// The reverb unit after the buses and the property block that drives it.
//
// A property block is an array of floats whose first fields are those of
// AudioReverbField; fields past them are stored, not used. -10000 mB is
// silence: a block with the room level there makes no tail at all.
//
// Ownership and threading: the mixer owns the unit and runs it on the
// mixing thread; its delay lines are sized once, at construction.
#pragma once
#include <cstdint>

#include "platform/audio/audio_types.h"

namespace Yx {

enum AudioReverbField : int {
    kReverbRoom = 0,            // [mB] -10000..1000
    kReverbRoomHF = 1,          // [mB] level above 5 kHz, -10000..1000
    kReverbDecayTime = 2,       // [s] 0.1..20
    kReverbDecayHFRatio = 3,    // 0.1..2
    kReverbReflections = 4,     // [mB] -10000..1000
    kReverbReflectionsDelay = 5,  // [s] 0..0.3
    kReverbLate = 6,            // [mB] -10000..1000
    kReverbLateDelay = 7,       // [s] 0..0.3
    kReverbFieldCount = 8,
};
// The most floats a property block keeps (a project's RVRB entry too).
inline constexpr int kAudioMaxReverbProperties = 32;

// The "off" block: the room at silence, the rest at their usual values.
void AudioReverbDefaults(float out[kReverbFieldCount]);
// Fills out from count floats of block (missing fields: the defaults) and
// clamps every field into its range.
void AudioReverbFromBlock(const float* block, int count, float out[kReverbFieldCount]);

class AudioReverb {
public:
    AudioReverb();
    ~AudioReverb();
    AudioReverb(const AudioReverb&) = delete;
    AudioReverb& operator=(const AudioReverb&) = delete;
    bool Valid() const { return m_memory != nullptr; }

    // Clamped fields (AudioReverbFromBlock).
    void SetProperties(const float properties[kReverbFieldCount]);
    // False when the room is silent: Process would add nothing.
    bool Audible() const { return m_room > 0.0f; }
    // Adds the response to the mono input into channels 0 and 1 of out
    // (interleaved, channels wide).
    void Process(const float* input, float* out, uint32_t frames, int channels);

private:
    static constexpr int kCombs = 8;
    static constexpr int kAllPasses = 4;
    struct Line {
        float* samples = nullptr;
        uint32_t length = 0;
        uint32_t at = 0;
    };
    void Clear();

    float* m_memory = nullptr;
    Line m_comb[2][kCombs];
    float m_combStore[2][kCombs] = {};
    float m_combFeedback[kCombs] = {};
    Line m_allPass[2][kAllPasses];
    Line m_pre;  // the mono input, for the early tap and the late delay
    float m_room = 0.0f;
    float m_roomHF = 1.0f;
    float m_hfStore = 0.0f;
    float m_damp = 0.0f;
    float m_reflections = 0.0f;
    float m_late = 0.0f;
    uint32_t m_reflectionsDelay = 0;
    uint32_t m_lateDelay = 0;
};

}  // namespace Yx
