#include "core/random_generator.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "core/math_constants.h"

namespace Yx {
namespace {

// The original Mersenne Twister reference (seeding by x -> 69069 x, twist on
// demand when the index reaches 624), written independently of the engine.
class ReferenceMt {
public:
    explicit ReferenceMt(uint32_t seed) {
        mt_[0] = seed;
        for (mti_ = 1; mti_ < 624; ++mti_)
            mt_[mti_] = 69069u * mt_[mti_ - 1];
    }
    uint32_t Next() {
        static const uint32_t mag01[2] = {0u, 0x9908B0DFu};
        if (mti_ >= 624) {
            int kk;
            uint32_t y;
            for (kk = 0; kk < 624 - 397; ++kk) {
                y = (mt_[kk] & 0x80000000u) | (mt_[kk + 1] & 0x7FFFFFFFu);
                mt_[kk] = mt_[kk + 397] ^ (y >> 1) ^ mag01[y & 1];
            }
            for (; kk < 623; ++kk) {
                y = (mt_[kk] & 0x80000000u) | (mt_[kk + 1] & 0x7FFFFFFFu);
                mt_[kk] = mt_[kk + (397 - 624)] ^ (y >> 1) ^ mag01[y & 1];
            }
            y = (mt_[623] & 0x80000000u) | (mt_[0] & 0x7FFFFFFFu);
            mt_[623] = mt_[396] ^ (y >> 1) ^ mag01[y & 1];
            mti_ = 0;
        }
        uint32_t y = mt_[mti_++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        y ^= y >> 18;
        return y;
    }

private:
    uint32_t mt_[624];
    int mti_;
};

TEST(RandomGenerator, MatchesReferenceAcrossBlockBoundaries) {
    struct Case {
        uint32_t seed;
        uint32_t referenceSeed;
    };
    // Seed 0 is taken as 1.
    for (const Case c : {Case{1, 1}, Case{4357, 4357}, Case{0, 1}, Case{0xFFFFFFFFu, 0xFFFFFFFFu}}) {
        SCOPED_TRACE(c.seed);
        RandomGenerator generator(c.seed);
        ReferenceMt reference(c.referenceSeed);
        for (int i = 0; i < 3 * 624 + 5; ++i) {
            ASSERT_EQ(generator.Peek(), generator.Peek());
            const uint32_t peeked = generator.Peek();
            const uint32_t expected = reference.Next();
            ASSERT_EQ(generator.Next(), expected) << "draw " << i;
            ASSERT_EQ(peeked, expected) << "draw " << i;
        }
    }
}

TEST(RandomGenerator, KnownFirstOutputsOfSeed4357) {
    // Published first outputs of the original generator for its default seed.
    RandomGenerator generator(4357);
    EXPECT_EQ(generator.Next(), 3510405877u);
    EXPECT_EQ(generator.Next(), 4290933890u);
    EXPECT_EQ(generator.Next(), 2191955339u);
}

TEST(RandomGenerator, RegeneratesRightAfterTheLastWordOfABlock) {
    RandomGenerator generator;
    for (int i = 0; i < 623; ++i)
        generator.Next();
    EXPECT_EQ(generator.GetIndex(), 623u);
    generator.Next();
    // The block was regenerated at once: the index is back at 0 and the state
    // already holds the next output.
    EXPECT_EQ(generator.GetIndex(), 0u);
}

TEST(RandomGenerator, SeedAndInitRestartTheSameSequence) {
    RandomGenerator a;
    RandomGenerator b(7);
    std::vector<uint32_t> first;
    for (int i = 0; i < 700; ++i)
        first.push_back(a.Next());
    b.Init(1);
    for (uint32_t v : first)
        ASSERT_EQ(b.Next(), v);
    a.Seed(1);
    EXPECT_EQ(a.Next(), first[0]);
    EXPECT_EQ(a.GetSeed(), 1u);
}

TEST(RandomGenerator, FloatConversionStaysBelowOne) {
    EXPECT_EQ(RandomGenerator::UnitFloatFromDraw(0), 0.0f);
    EXPECT_EQ(RandomGenerator::UnitFloatFromDraw(0x80000000u), 0.5f);
    // The last draw below the rounding keeps its plain product; from
    // 0xFFFFFF80 up the product rounds to 1 and is clamped to the float below.
    const float belowOne = std::bit_cast<float>(0x3F7FFFFFu);
    EXPECT_EQ(RandomGenerator::UnitFloatFromDraw(0xFFFFFF7Fu), 4294967040.0f * kRandomUnitScale);
    EXPECT_EQ(RandomGenerator::UnitFloatFromDraw(0xFFFFFF80u), belowOne);
    EXPECT_EQ(RandomGenerator::UnitFloatFromDraw(0xFFFFFFFFu), belowOne);
    for (int32_t n : {1, 3, 7, 100, 1000})
        EXPECT_LT(static_cast<int32_t>(RandomGenerator::UnitFloatFromDraw(0xFFFFFFFFu) * static_cast<float>(n)), n);
    EXPECT_EQ(RandomGenerator::FloatInRangeFromDraw(2.0f, 4.0f, 0xFFFFFFFFu), 4.0f);
    EXPECT_EQ(RandomGenerator::FloatInRangeFromDraw(-1.0f, 1.0f, 0x40000000u), -0.5f);

    RandomGenerator a(99), b(99);
    const uint32_t draw = a.Next();
    EXPECT_EQ(b.FloatInRange(3.0f, 5.0f), RandomGenerator::FloatInRangeFromDraw(3.0f, 5.0f, draw));
}

TEST(RandomGenerator, GlobalGeneratorsAreDistinctAndStartFromOne) {
    RandomGenerator fresh;
    EXPECT_NE(&SimRandom(), &LocalRandom());
    EXPECT_NE(&LocalRandom(), &RenderRandom());
    // Another test may have drawn already; reseeding must reproduce seed 1.
    RenderRandom().Seed(1);
    EXPECT_EQ(RenderRandom().Next(), fresh.Next());
}

}  // namespace
}  // namespace Yx
