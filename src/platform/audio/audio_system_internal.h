// What the audio system's source files share (not for other files).
#pragma once
#include <cstdint>

namespace Yx {

namespace audio_system_internal {

inline uint32_t MsToFrames(uint32_t ms, uint32_t rate) { return uint32_t(uint64_t(ms) * rate / 1000); }

}  // namespace audio_system_internal

// The audio system's files alone include this header.
using namespace audio_system_internal;

}  // namespace Yx
