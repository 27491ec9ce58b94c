// One-dimensional gradient noise with its own random generator.
#pragma once

#include <cstdint>

#include "core/random_generator.h"

namespace Yx {

// 256 gradients in [-1, 1] and a permutation of 0..255, both drawn from the
// noise's own generator, so the same initialising number always gives the
// same noise. The tables are one block under the memory tag given at
// construction, owned and freed by the noise. Not thread-safe; reading
// (Noise1) from several threads is fine while nobody re-initialises.
class PerlinNoise {
public:
    static constexpr int kTableSize = 256;
    static constexpr uint32_t kDefaultSeed = 12345;

    // Starts from kDefaultSeed. Without memory for the tables (logged by the
    // allocator) the noise is 0 everywhere.
    explicit PerlinNoise(uint32_t memoryTag);
    ~PerlinNoise();
    PerlinNoise(const PerlinNoise&) = delete;
    PerlinNoise& operator=(const PerlinNoise&) = delete;

    // Refills the gradient and permutation tables from seed.
    void Init(uint32_t seed);

    // Smooth noise, about [-0.5, 0.5] here (gradients are in [-1, 1]);
    // 0 at every integer. With x' = x + 4096, i = integer part of x',
    // f = x' - i, s = (3 - 2f) f f:
    // g0 f (1 - s) + g1 (f - 1) s, g0 and g1 the gradients at permutation
    // entries i and i + 1 (modulo 256).
    float Noise1(float x) const;

private:
    RandomGenerator generator_;
    float* gradients_ = nullptr;      // kTableSize floats, then
    uint8_t* permutation_ = nullptr;  // kTableSize bytes, in one block
};

// The noise the object model reads, its tables under the "Attribute" tag.
PerlinNoise& AttributePerlinNoise();

}  // namespace Yx
