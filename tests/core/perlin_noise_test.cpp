#include "core/perlin_noise.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Yx {
namespace {

TEST(PerlinNoise, SameSeedSameNoiseAndSmooth) {
    PerlinNoise a, b;
    b.Init(99);
    b.Init(PerlinNoise::kDefaultSeed);
    bool anyNonZero = false;
    // Around 0, and below -4096 where the integer part must still be the floor.
    for (const float start : {-10.0f, -4120.0f}) {
        float previous = a.Noise1(start);
        for (int i = 1; i <= 2000; ++i) {
            const float x = start + i * 0.01f;
            const float v = a.Noise1(x);
            ASSERT_EQ(v, b.Noise1(x)) << x;
            ASSERT_LE(std::fabs(v), 1.0f);
            // Continuous: the slope is bounded by the gradients.
            ASSERT_LT(std::fabs(v - previous), 0.03f) << x;
            anyNonZero |= v != 0.0f;
            previous = v;
        }
    }
    EXPECT_TRUE(anyNonZero);
    // Gradient noise is zero at the lattice points.
    EXPECT_EQ(a.Noise1(3.0f), 0.0f);

    PerlinNoise other;
    other.Init(7);
    EXPECT_NE(other.Noise1(0.5f), a.Noise1(0.5f));
    // Far outside the usual range it stays defined.
    EXPECT_EQ(a.Noise1(1e30f), 0.0f);
    EXPECT_EQ(a.Noise1(-1e30f), 0.0f);
    EXPECT_EQ(a.Noise1(std::nanf("")), 0.0f);
}

}  // namespace
}  // namespace Yx
