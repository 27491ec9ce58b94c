/*
 * Compares the core's scalar math with the C library over sweeps of arguments, then pins down edge
 * cases by value. The sweeps allow an error of one float step or a small absolute bound, while
 * special inputs such as signed zeros, infinities and NaN have exact expected results. The square
 * root estimates and saturating conversions are checked at chosen points.
 */
#include "core/math_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace Yx {
namespace {

// Our own transcendentals must agree with libm to within a float rounding
// (they are computed in double and rounded once).
TEST(MathUtil, TranscendentalsMatchLibmWithinAFloatUlp) {
    // The reference is rounded to float first, and the allowance is the gap to the next float
    // above it, about 1.2e-7 at 1.0. The added 1e-30 gives some room at zero, where that gap
    // nearly vanishes.
    auto ulpNear = [](float actual, double expected) {
        const float e = static_cast<float>(expected);
        return FAbs(actual - e) <= std::nextafter(FAbs(e), INFINITY) - FAbs(e) + 1e-30f;
    };
    for (int i = -4000; i <= 4000; ++i) {
        const float x = i * 0.0123f;
        ASSERT_TRUE(ulpNear(Sin(x), std::sin(double(x)))) << x;
        ASSERT_TRUE(ulpNear(Cos(x), std::cos(double(x)))) << x;
        ASSERT_TRUE(ulpNear(Atan(x), std::atan(double(x)))) << x;
        // The second argument changes sign at x = 3.4, so angles beyond a right angle are visited
        // too.
        ASSERT_TRUE(ulpNear(Atan2(x, 1.7f - x * 0.5f), std::atan2(double(x), double(1.7f - x * 0.5f)))) << x;
        // Skips the poles of the tangent, where a tiny change in the argument changes the result
        // enormously.
        if (FAbs(std::cos(double(x))) > 1e-3) {
            ASSERT_TRUE(ulpNear(Tan(x), std::tan(double(x)))) << x;
        }
        const float u = i / 4000.0f;
        ASSERT_TRUE(ulpNear(Asin(u), std::asin(double(u)))) << u;
        ASSERT_TRUE(ulpNear(Acos(u), std::acos(double(u)))) << u;
    }
    // Large arguments still reduce accurately.
    for (int i = 1; i <= 4000; ++i) {
        const float x = i * 37.1f;
        ASSERT_TRUE(ulpNear(Sin(x), std::sin(double(x)))) << x;
        ASSERT_TRUE(ulpNear(Cos(-x), std::cos(double(-x)))) << x;
    }
}

// Every finite argument reduces exactly, so the error stays that of the
// polynomials (2e-14) however large the argument; libm reduces exactly too.
TEST(MathUtil, LargeArgumentsReduceExactly) {
    std::mt19937_64 rng(7);
    for (int exponent = 0; exponent <= 1023; ++exponent) {
        for (int i = 0; i < 64; ++i) {
            const double mantissa = 1.0 + double(rng() >> 11) * 0x1p-53;
            // Exponents 0 to 1023 reach the top of the double range, with signs alternating.
            const double x = std::ldexp(i % 2 ? -mantissa : mantissa, exponent);
            ASSERT_NEAR(SinD(x), std::sin(x), 3e-14) << x;
            ASSERT_NEAR(CosD(x), std::cos(x), 3e-14) << x;
        }
    }
    // The double closest to a multiple of pi/2 keeps its relative accuracy.
    const double hard = std::ldexp(6381956970095103.0, 797);
    // Dividing by the expected value makes this a relative check; an absolute bound of 3e-14 would
    // accept even 0 here.
    EXPECT_NEAR(CosD(hard) / -4.687165924254627611e-19, 1.0, 1e-13);
    const float floats[] = {8388609.0f, 16777216.0f, 7.0e14f, 1.0e20f, std::numeric_limits<float>::max()};
    for (float x : floats) {
        EXPECT_EQ(Sin(x), static_cast<float>(std::sin(double(x)))) << x;
        EXPECT_EQ(Cos(-x), static_cast<float>(std::cos(double(x)))) << x;
    }
}

TEST(MathUtil, TranscendentalEdgeCases) {
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(Atan2(0.0f, 0.0f), 0.0f);
    // The sign of a zero second argument chooses between 0 and pi, and the sign of the first
    // chooses the side.
    EXPECT_EQ(Atan2(0.0f, -0.0f), kPi);
    EXPECT_EQ(Atan2(-0.0f, -1.0f), -kPi);
    EXPECT_EQ(Atan2(1.0f, 0.0f), kHalfPi);
    EXPECT_EQ(Atan2(inf, inf), kPi / 4.0f);
    EXPECT_EQ(Atan(inf), kHalfPi);
    EXPECT_TRUE(std::isnan(Sin(inf)));
    EXPECT_TRUE(std::isnan(Acos(1.5f)));
    // Unlike Acos, this limits its input to [-1, 1] and answers in degrees, so 1.5 counts as 1 and
    // -2 as -1.
    EXPECT_EQ(AcosClamped(1.5f), 0.0f);
    EXPECT_NEAR(AcosClamped(-2.0f), 180.0f, 1e-4f);
    EXPECT_NEAR(AcosClamped(0.5f), 60.0f, 1e-4f);
}

TEST(MathUtil, RsqrtAndSqrtEstimatesAreCloseAfterTwoNewtonSteps) {
    for (float x : {1e-4f, 0.3f, 1.0f, 2.0f, 1234.5f, 1e8f}) {
        // The product is 1 for a perfect estimate, which makes the tolerance relative across
        // twelve orders of magnitude.
        EXPECT_NEAR(RsqrtEstimate(x) * std::sqrt(x), 1.0f, 1e-5f) << x;
        EXPECT_NEAR(SqrtEstimate(x) / std::sqrt(x), 1.0f, 1e-5f) << x;
    }
}

// A plain cast is undefined for NaN and out-of-range values. Here NaN gives 0, large values stop
// at the limits, and the rest truncate towards zero, so -2.7 becomes -2.
TEST(MathUtil, SaturatingConversionsAreDefinedEverywhere) {
    EXPECT_EQ(FloatToInt64Saturating(std::nanf("")), 0);
    EXPECT_EQ(FloatToInt64Saturating(1e30f), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(FloatToInt64Saturating(-1e30f), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(FloatToInt64Saturating(-2.7f), -2);
    EXPECT_EQ(FloatToInt32Saturating(3e9f), INT32_MAX);
    EXPECT_EQ(FloatToInt32Saturating(-3e9f), INT32_MIN);
}

}  // namespace
}  // namespace Yx
