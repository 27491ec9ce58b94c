/*
 * Now reads the processor's cycle counter, or steps through an array that SetOverride leaves in
 * file-level variables.
 */
#include "render/particles/particle_clock.h"

#include <atomic>

#include "platform/os/os_time.h"

namespace Yx {

namespace {
const uint64_t* g_clockValues = nullptr;
uint32_t g_clockCount = 0;
std::atomic<uint32_t> g_clockNext{0};
}  // namespace

uint64_t ParticleClock::Now() {
    if (g_clockCount == 0)
        return OsReadCycleCounter();
    // Concurrent callers each take a different index; with three values, the fifth call gets
    // values[2].
    const uint32_t at = g_clockNext.fetch_add(1, std::memory_order_relaxed);
    return g_clockValues[at < g_clockCount ? at : g_clockCount - 1];
}

void ParticleClock::SetOverride(const uint64_t* values, uint32_t count) {
    g_clockValues = values;
    g_clockCount = values != nullptr ? count : 0;
    g_clockNext.store(0, std::memory_order_relaxed);
}

}  // namespace Yx
