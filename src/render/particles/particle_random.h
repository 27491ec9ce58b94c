// The particle code's shared random values: the stream a task draws from
// the manager's table of uniform values, and the per-particle curve randoms.
//
// Both tables are presentation: they are filled from the render generator
// (RenderRandomLock), never from the simulation's. Threading: filled on the
// main thread at the manager's creation; read without locks by workers.
#pragma once
#include <cstdint>

namespace Yx {

class RandomGenerator;

// Draws values[cursor] and moves the cursor on, wrapping at count (a power
// of two). Owned by one task at a time.
struct ParticleRandomStream {
    const float* values = nullptr;
    uint32_t count = 0;
    uint32_t cursor = 0;

    float Next() {
        const float value = values[cursor];
        cursor = (cursor + 1) & (count - 1);
        return value;
    }
};

// A 32-bit draw as a float in [0, 1) and [-1, 1).
inline float ParticleUnit(uint32_t draw) { return float(draw) * (1.0f / 4294967296.0f); }
inline float ParticleSigned(uint32_t draw) { return 2.0f * ParticleUnit(draw) - 1.0f; }

// 136 values in [-1, 1): a particle with key k reads entry (k & 127) + j for
// its small offsets j.
struct ParticleCurveRandoms {
    static constexpr uint32_t kCount = 136;
    static constexpr uint32_t kKeyMask = 127;

    // Refills the table from generator (kCount draws).
    static void Build(RandomGenerator& generator);
    static const float* Table();
    static float At(uint32_t key, uint32_t offset) { return Table()[(key & kKeyMask) + offset]; }
};

}  // namespace Yx
