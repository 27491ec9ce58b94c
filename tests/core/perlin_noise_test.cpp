#include "core/perlin_noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "core/memory.h"
#include "support/test_support.h"

namespace Yx {
namespace {

TEST(PerlinNoise, SameSeedSameNoiseAndSmooth) {
    PerlinNoise a(kMEMTAG_Attribute), b(kMEMTAG_Attribute);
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

    PerlinNoise other(kMEMTAG_Attribute);
    other.Init(7);
    EXPECT_NE(other.Noise1(0.5f), a.Noise1(0.5f));
    // Far outside the usual range it stays defined.
    EXPECT_EQ(a.Noise1(1e30f), 0.0f);
    EXPECT_EQ(a.Noise1(-1e30f), 0.0f);
    EXPECT_EQ(a.Noise1(std::nanf("")), 0.0f);
}

TEST(PerlinNoise, TablesLiveUnderTheGivenTag) {
    const int64_t before = Memory::TagStats(kMEMTAG_Spare62).bytes;
    {
        PerlinNoise noise(kMEMTAG_Spare62);
        EXPECT_EQ(Memory::TagStats(kMEMTAG_Spare62).bytes - before, 256 * 5);
    }
    EXPECT_EQ(Memory::TagStats(kMEMTAG_Spare62).bytes, before);
    // The object model's instance starts from the default seed.
    PerlinNoise reference(kMEMTAG_Spare62);
    EXPECT_EQ(AttributePerlinNoise().Noise1(0.37f), reference.Noise1(0.37f));
}

TEST(PerlinNoise, WithoutMemoryTheNoiseIsZero) {
    static constexpr SystemHeap kFailingHeap{[](size_t) -> void* { return nullptr; },
                                             [](void* block) { std::free(block); }};
    test::TraceCapture trace;
    const SystemHeap* previous = Memory::SetSystemHeap(&kFailingHeap);
    const OutOfMemoryFn previousCallback = Memory::OutOfMemoryCallback();
    Memory::SetOutOfMemoryCallback([] {});
    {
        PerlinNoise noise(kMEMTAG_Spare62);
        noise.Init(5);
        EXPECT_EQ(noise.Noise1(0.5f), 0.0f);
    }
    Memory::SetSystemHeap(previous);
    Memory::SetOutOfMemoryCallback(previousCallback);
    EXPECT_GT(trace.ErrorCount(), 0);
}

}  // namespace
}  // namespace Yx
