// CoreSettings: the audio block of the application's settings, filled by
// the application's settings provider from the configuration and copied by
// the audio manager once, at start-up.
#pragma once
#include <cstdint>

#include "audio/data/sound_cue.h"

namespace Yx {

struct CoreSettings {
    uint32_t word = 0;  // the application's own; not used by audio
    int32_t soundMemoryMB = 32;
    int32_t rsxMemoryMB = 0;       // read, not used on this platform
    int32_t voiceLRUMaxMB = 0;     // 0: no streamed voices
    int32_t voiceLRUBufferMB = 0;  // eviction starts at maximum less this
    int32_t virtualChannels = 256;
    int32_t realChannels = 32;  // read, not used
    int32_t pcmCodecs = 16;     // read, not used
    int32_t adpcmCodecs = 32;
    int32_t compressedCodecs = 32;
    int32_t maxInputChannels = 6;
    bool soundEnabled = true;  // "disableSoundSystem" inverted
    bool distantLowpass = false;
    bool environmentalReverb = false;
    bool enableNear2DBlend = false;
    bool soundAuditioning = false;
    bool soundProfiling = false;
    bool soundFsCallbacks = false;
    bool forceNoSound = false;  // the engine's own defaults only
    float dopplerScale = 0.0f;
    SoundCue bleepCue;
};

// The configured sizes as the manager uses them: 64-bit bytes, each value
// clamped to what the layer and 32-bit budgets hold (every clamp logged).
struct AudioBudgets {
    uint64_t poolBytes = 0;
    int32_t soundMemoryMB = 0;
    int32_t virtualChannels = 0;
    uint32_t voiceBudgetBytes = 0;   // voiceLRUMaxMB
    uint32_t voiceEvictionMark = 0;  // voiceLRUMaxMB - voiceLRUBufferMB
};

inline constexpr int32_t kAudioMinMemoryMB = 1;
inline constexpr int32_t kAudioMaxMemoryMB = 4095;
inline constexpr int32_t kAudioMaxVirtualChannels = 4096;

AudioBudgets ComputeAudioBudgets(const CoreSettings& settings);

}  // namespace Yx
