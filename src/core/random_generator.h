// MT19937 Mersenne Twister and the process-wide generators.
#pragma once

#include <cstdint>

namespace Yx {

// One generator's state: 624 words and the index of the next word to hand
// out. The block is regenerated right after its last word is handed out, so
// the state always holds the next output and Peek can show it without
// advancing (the sync trace relies on this).
//
// Not thread-safe: each generator belongs to one thread at a time.
class RandomGenerator {
public:
    static constexpr int kStateWords = 624;

    // Seeded with 1.
    RandomGenerator();
    explicit RandomGenerator(uint32_t seed);

    // Restarts the sequence: 0 is taken as 1, then word[i] = word[i-1] * 69069
    // (the original Mersenne Twister seeding, not the 1812433253 one).
    void Seed(uint32_t seed);
    void Init(uint32_t seed) { Seed(seed); }

    // The next 32-bit value.
    uint32_t Next();
    // The value Next would return, without advancing.
    uint32_t Peek() const { return Temper(state_[index_]); }

    // Next() * 2^-32 in float, in [0, 1): the draws whose product rounds to
    // 1.0 give the largest float below 1 instead.
    float UnitFloat() { return UnitFloatFromDraw(Next()); }
    // min + (max - min) * UnitFloat(), one draw.
    float FloatInRange(float min, float max) { return FloatInRangeFromDraw(min, max, Next()); }

    static float UnitFloatFromDraw(uint32_t draw);
    static float FloatInRangeFromDraw(float min, float max, uint32_t draw);

    uint32_t GetSeed() const { return seed_; }
    uint32_t GetIndex() const { return index_; }

private:
    static uint32_t Temper(uint32_t y);
    void Regenerate();

    uint32_t state_[kStateWords];
    uint32_t index_ = 0;
    uint32_t seed_ = 1;
};

// The three process-wide generators, each started from 1 on first use.
// SimRandom is part of the lock-step state: every peer draws the same numbers
// in the same order, and only simulation code may draw from it. LocalRandom
// serves draws that need not agree between peers (sound, effects, camera
// shake, the fallback of components without a world generator).
// RenderRandom is the renderer's alone, particles included.
RandomGenerator& SimRandom();
RandomGenerator& LocalRandom();
RandomGenerator& RenderRandom();

}  // namespace Yx
