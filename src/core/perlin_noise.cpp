#include "core/perlin_noise.h"

#include "core/math_util.h"
#include "core/memory.h"
#include "core/memory_tag.h"

namespace Yx {

PerlinNoise::PerlinNoise(uint32_t memoryTag) {
    void* block = Memory::Alloc(kTableSize * (sizeof(float) + 1), alignof(float), memoryTag);
    if (block != nullptr) {
        gradients_ = static_cast<float*>(block);
        permutation_ = reinterpret_cast<uint8_t*>(gradients_ + kTableSize);
    }
    Init(kDefaultSeed);
}

PerlinNoise::~PerlinNoise() { Memory::Free(gradients_); }

void PerlinNoise::Init(uint32_t seed) {
    // How the tables come from the generator is our own choice: the 256
    // gradients first, in order, one draw each; then a Fisher-Yates shuffle of
    // the identity permutation from the top down, one draw per swap.
    generator_.Seed(seed);
    if (gradients_ == nullptr)
        return;
    for (int i = 0; i < kTableSize; ++i)
        gradients_[i] = generator_.FloatInRange(-1.0f, 1.0f);
    for (int i = 0; i < kTableSize; ++i)
        permutation_[i] = static_cast<uint8_t>(i);
    for (int i = kTableSize - 1; i > 0; --i) {
        const uint32_t j = generator_.Next() % static_cast<uint32_t>(i + 1);
        const uint8_t t = permutation_[i];
        permutation_[i] = permutation_[j];
        permutation_[j] = t;
    }
}

float PerlinNoise::Noise1(float x) const {
    const float shifted = x + 4096.0f;
    // Every float from 2^23 up is an integer, where the noise is 0; this also
    // keeps the integer part below in range (and NaN out).
    if (!(FAbs(shifted) < 8388608.0f) || gradients_ == nullptr)
        return 0.0f;
    // The integer part; only its low 8 bits are used. The 4096 offset keeps
    // the usual inputs positive, where truncation is the floor; below -4096
    // truncation would make f negative and the noise jump at every integer,
    // so we take the floor there too.
    int32_t i = static_cast<int32_t>(shifted);
    float f = shifted - static_cast<float>(i);
    if (f < 0.0f) {
        i -= 1;
        f += 1.0f;
    }
    const float s = (3.0f - 2.0f * f) * f * f;
    const float g0 = gradients_[permutation_[static_cast<uint32_t>(i) & 0xFF]];
    const float g1 = gradients_[permutation_[(static_cast<uint32_t>(i) + 1) & 0xFF]];
    return g0 * f * (1.0f - s) + g1 * (f - 1.0f) * s;
}

PerlinNoise& AttributePerlinNoise() {
    static PerlinNoise noise(kMEMTAG_Attribute);
    return noise;
}

}  // namespace Yx
