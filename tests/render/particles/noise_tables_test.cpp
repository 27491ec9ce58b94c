/*
 * Pins down how the noise tables are built from a random generator: the number of draws, their
 * order and the treatment of extreme values. One test uses a seeded generator and checks
 * repeatability and ranges, while another feeds scripted draws so that single entries can be
 * predicted. The order matters because whatever uses the generator afterwards continues from where
 * Build stopped.
 */
#include "render/particles/noise_tables.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/random_generator.h"
#include "render/particles/particle_manager.h"

namespace Yx {
namespace {

TEST(NoiseTables, BuildsAreRepeatableAndDrawExactly1024) {
    RandomGenerator a(77), b(77), reference(77);
    NoiseTables first, second;
    NoiseTables::Build(first, a);
    NoiseTables::Build(second, b);
    EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
    // The reference generator skips exactly as many draws as Build should take, so the next number
    // agrees only if Build took neither more nor fewer.
    for (uint32_t i = 0; i < NoiseTables::kDrawCount; ++i)
        reference.Next();
    const uint32_t next = reference.Next();
    EXPECT_EQ(a.Next(), next);
    EXPECT_EQ(b.Next(), next);

    std::bitset<256> seen;
    for (int32_t entry : first.permutation) {
        ASSERT_GE(entry, 0);
        ASSERT_LT(entry, 256);
        seen.set(size_t(entry));
    }
    // With one bit per value, all 256 set means no value is missing from the shuffled table.
    EXPECT_TRUE(seen.all());
    for (uint32_t i = 0; i < NoiseTables::kSize; ++i) {
        EXPECT_GE(first.values[i], -1.0f);
        EXPECT_LE(first.values[i], 1.0f);
        EXPECT_NEAR(std::hypot(first.gradients[i][0], first.gradients[i][1]), 1.0f, 1e-5f) << i;
    }
}

// Hands out scripted draws, then zeros.
struct ScriptedGenerator {
    std::vector<uint32_t> draws;
    size_t next = 0;
    uint32_t Next() {
        // The count goes on past the end of the script, so surplus draws show up in the check
        // against kDrawCount.
        ++next;
        return next <= draws.size() ? draws[next - 1] : 0u;
    }
};

TEST(NoiseTables, DrawOrderAndItsEdges) {
    // Entry 0: value from 0 (exactly -1), gradient (0, 1) from the middle
    // and the top draw. Entry 1: the largest draw gives exactly 1 and a
    // gradient of length zero stays as drawn. The shuffle swaps entry 0 with
    // 5 and leaves every other entry in place (j = i).
    ScriptedGenerator generator;
    generator.draws = {0u, 0x80000000u, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x80000000u, 0x80000000u};
    // Each entry takes three draws, value, x and y, and all entries come before the shuffle; zeros
    // fill the rest so that the shuffle's draws start at the right place.
    generator.draws.resize(3 * NoiseTables::kSize, 0u);
    generator.draws.push_back(0x105u);  // low eight bits: 5
    // The low byte of 0x300 | i is i itself, so each entry swaps with itself; the bits above show
    // that only the low eight are used.
    for (uint32_t i = 1; i < NoiseTables::kSize; ++i)
        generator.draws.push_back(0x300u | i);
    NoiseTables tables;
    NoiseTables::Build(tables, generator);
    EXPECT_EQ(generator.next, NoiseTables::kDrawCount);
    EXPECT_EQ(tables.values[0], -1.0f);
    EXPECT_EQ(tables.gradients[0][0], 0.0f);
    EXPECT_EQ(tables.gradients[0][1], 1.0f);
    EXPECT_EQ(tables.values[1], 1.0f);
    EXPECT_EQ(tables.gradients[1][0], 0.0f);
    EXPECT_EQ(tables.gradients[1][1], 0.0f);
    EXPECT_EQ(tables.permutation[0], 5);
    EXPECT_EQ(tables.permutation[5], 0);
    EXPECT_EQ(tables.permutation[1], 1);
}

// The limit is inclusive: a length of exactly kMinGradientLength is scaled to 1, while the next
// smaller float is left alone. The pair 3e-6 and 4e-6 has length 5e-6 and also stays as drawn.
TEST(NoiseTables, GradientsFromTheLengthLimitAreNormalised) {
    const struct {
        float x, y;
        float expectedX, expectedY;
    } cases[] = {
        {NoiseTables::kMinGradientLength, 0.0f, 1.0f, 0.0f},
        {0.0f, -NoiseTables::kMinGradientLength, 0.0f, -1.0f},
        {std::nextafter(NoiseTables::kMinGradientLength, 0.0f), 0.0f,
         std::nextafter(NoiseTables::kMinGradientLength, 0.0f), 0.0f},
        {3e-6f, 4e-6f, 3e-6f, 4e-6f},
        {0.6f, -0.8f, 0.6f, -0.8f},
    };
    for (const auto& c : cases) {
        float x = c.x, y = c.y;
        NoiseTables::Normalise(x, y);
        EXPECT_FLOAT_EQ(x, c.expectedX) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(y, c.expectedY) << c.x << "," << c.y;
    }
}

// Both generators share a seed, so the tables match only if the manager draws nothing before it
// builds them.
TEST(ParticleManager, BuildsItsTablesFromTheGeneratorItIsGiven) {
    RandomGenerator generator(5), same(5);
    const ParticleManager manager(generator);
    NoiseTables expected;
    NoiseTables::Build(expected, same);
    EXPECT_EQ(std::memcmp(&manager.Noise(), &expected, sizeof expected), 0);
}

}  // namespace
}  // namespace Yx
