/*
 * Turns the configured audio sizes into budgets the audio layer can hold, pulling a value outside
 * its range to the nearer bound and logging the change.
 */
#include "audio/core_settings.h"

#include <cstdint>

#include "core/trace.h"

namespace Yx {

namespace {

int32_t Clamped(const char* key, int32_t value, int32_t low, int32_t high) {
    const int32_t clamped = value < low ? low : (value > high ? high : value);
    if (clamped != value)
        Trace::Printf(TT_Sound, TL_Warning, "Audio setting %s = %d is out of %d..%d; %d is used", key, value, low, high,
                      clamped);
    return clamped;
}

}  // namespace

AudioBudgets ComputeAudioBudgets(const CoreSettings& settings) {
    AudioBudgets budgets;
    budgets.soundMemoryMB = Clamped("soundMemoryMB", settings.soundMemoryMB, kAudioMinMemoryMB, kAudioMaxMemoryMB);
    budgets.poolBytes = uint64_t(budgets.soundMemoryMB) << 20;
    budgets.virtualChannels = Clamped("virtualChannels", settings.virtualChannels, 1, kAudioMaxVirtualChannels);
    // Byte counts of the voice cache are 32-bit: below 4096 MiB.
    const int32_t maximum = Clamped("voiceLRUMaxMB", settings.voiceLRUMaxMB, 0, kAudioMaxMemoryMB);
    // Bounded by the clamped maximum so the subtraction below cannot go negative: maximum 16 with
    // buffer 20 gives buffer 16 and mark 0.
    const int32_t buffer = Clamped("voiceLRUBufferMB", settings.voiceLRUBufferMB, 0, maximum);
    // The largest case, 4095 << 20, is 4293918720 and still fits; 4096 would wrap to 0.
    budgets.voiceBudgetBytes = uint32_t(uint64_t(maximum) << 20);
    budgets.voiceEvictionMark = uint32_t(uint64_t(maximum - buffer) << 20);
    return budgets;
}

}  // namespace Yx
