// NoiseTables: the particle manager's noise tables, one block it owns: a
// shuffled permutation of 0..255, 256 values in [-1, 1] and 256 unit 2D
// gradients.
//
// Particles are presentation: the manager builds its tables from a
// presentation generator (RenderRandom() or one of its own), never from the
// simulation's.
#pragma once
#include <cmath>
#include <cstdint>
#include <utility>

namespace Yx {

struct NoiseTables {
    static constexpr uint32_t kSize = 256;
    // Gradients shorter than this keep their drawn components.
    static constexpr float kMinGradientLength = 1e-5f;
    // Every build draws exactly this many values.
    static constexpr uint32_t kDrawCount = 4 * kSize;

    int32_t permutation[kSize];
    float values[kSize];
    float gradients[kSize][2];  // (x, y)

    // Fills all three tables from generator (anything with a uint32_t
    // Next(), such as RandomGenerator), advancing it by kDrawCount: for each
    // entry a value, then a gradient's x and y; then one draw per swap of
    // the permutation's shuffle.
    template <class Generator>
    static void Build(NoiseTables& tables, Generator& generator);

    // A draw as a float in [-1, 1]: 0 gives exactly -1.
    static float Signed(uint32_t draw) {
        constexpr float kInv32 = 1.0f / 4294967296.0f;
        return 2.0f * (float(draw) * kInv32) - 1.0f;
    }
    // Scales (x, y) to unit length unless it is shorter than
    // kMinGradientLength.
    static void Normalise(float& x, float& y) {
        const float length = std::sqrt(x * x + y * y);
        const float scale = length - kMinGradientLength >= 0.0f ? 1.0f / length : 1.0f;
        x *= scale;
        y *= scale;
    }
};

template <class Generator>
void NoiseTables::Build(NoiseTables& tables, Generator& generator) {
    for (uint32_t i = 0; i < kSize; ++i) {
        tables.permutation[i] = int32_t(i);
        tables.values[i] = Signed(generator.Next());
        float x = Signed(generator.Next());
        float y = Signed(generator.Next());
        Normalise(x, y);
        tables.gradients[i][0] = x;
        tables.gradients[i][1] = y;
    }
    for (uint32_t i = 0; i < kSize; ++i) {
        const uint32_t j = generator.Next() & (kSize - 1);
        std::swap(tables.permutation[i], tables.permutation[j]);
    }
}

}  // namespace Yx
