// ParticleClock: the one source of cycle-counter values for the particle
// code (task cursors, emitter seeds, update costs), so that tests can fix
// it. Particle state is presentation; these values never reach a world.
//
// Threading: Now may be called from any thread. SetOverride belongs to a
// test's main thread while no particle task runs.
#pragma once
#include <cstdint>

namespace Yx {

class ParticleClock {
public:
    // The processor's cycle counter, or the override's next value.
    static uint64_t Now();
    // Makes Now answer values[0], values[1], ... and then the last one for
    // ever; count 0 (or null) goes back to the counter. The array must
    // outlive the override.
    static void SetOverride(const uint64_t* values, uint32_t count);
};

}  // namespace Yx
