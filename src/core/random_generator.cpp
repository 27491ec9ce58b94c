/*
 * Produces a repeatable stream of 32-bit values from one block of state words. Seed fills the
 * block and regenerates it at once, and Next tempers one word per call, regenerating when the last
 * is consumed. The FromDraw helpers map a value already drawn, so they advance nothing. Each
 * accessor at the end owns its own static generator, so draws from one leave the other two
 * sequences alone.
 */
#include "core/random_generator.h"

#include <algorithm>
#include <bit>

#include "core/math_constants.h"

namespace Yx {

namespace {
constexpr int kShift = 397;
constexpr uint32_t kMatrixA = 0x9908B0DFu;
constexpr uint32_t kUpperMask = 0x80000000u;
constexpr uint32_t kLowerMask = 0x7FFFFFFFu;
}  // namespace

RandomGenerator::RandomGenerator() { Seed(1); }

RandomGenerator::RandomGenerator(uint32_t seed) { Seed(seed); }

void RandomGenerator::Seed(uint32_t seed) {
    // From zero, every word would be 0, and twisting zeros gives zeros again, so Next would return
    // 0 forever.
    if (seed == 0)
        seed = 1;
    seed_ = seed;
    state_[0] = seed;
    for (int i = 1; i < kStateWords; ++i)
        state_[i] = state_[i - 1] * 69069u;
    Regenerate();
}

void RandomGenerator::Regenerate() {
    auto twist = [](uint32_t upper, uint32_t lower, uint32_t far) {
        const uint32_t y = (upper & kUpperMask) | (lower & kLowerMask);
        return far ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
    };
    int i = 0;
    for (; i < kStateWords - kShift; ++i)
        state_[i] = twist(state_[i], state_[i + 1], state_[i + kShift]);
    // From i = 227 (624 - 397) the far index wraps to words already rewritten in this pass: i =
    // 227 reads word 0.
    for (; i < kStateWords - 1; ++i) {
        state_[i] = twist(state_[i], state_[i + 1], state_[i + kShift - kStateWords]);
    }
    // The last word, 623, pairs with the new word 0.
    state_[i] = twist(state_[i], state_[0], state_[kShift - 1]);
    index_ = 0;
}

uint32_t RandomGenerator::Temper(uint32_t y) {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

uint32_t RandomGenerator::Next() {
    const uint32_t value = Temper(state_[index_]);
    if (++index_ == kStateWords)
        Regenerate();
    return value;
}

float RandomGenerator::UnitFloatFromDraw(uint32_t draw) {
    // Draws from 0xFFFFFF80 up round to 2^32 as floats; clamping them to the
    // largest float below 1 keeps UnitFloat() * n a valid index below n.
    constexpr float kBelowOne = std::bit_cast<float>(0x3F7FFFFFu);
    return std::min(static_cast<float>(draw) * kRandomUnitScale, kBelowOne);
}

float RandomGenerator::FloatInRangeFromDraw(float min, float max, uint32_t draw) {
    return min + (max - min) * UnitFloatFromDraw(draw);
}

RandomGenerator& SimRandom() {
    static RandomGenerator generator;
    return generator;
}

RandomGenerator& LocalRandom() {
    static RandomGenerator generator;
    return generator;
}

RandomGenerator& RenderRandom() {
    static RandomGenerator generator;
    return generator;
}

}  // namespace Yx
