#include "object/reflection/attribute_curve.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "support/test_support.h"

namespace Yx {
namespace {

float Eval(const FittedCurve& curve, float t, float k) {
    return AttributeCurve::EvaluateFitted(curve, t, t * t, t * t * t, t * t * t * t, k);
}

// Segment s: base = (s + 1) * 10 + s * t, spread = s + 1 (exact in 16 bits).
FittedCurve ThreeSegments() {
    FittedCurve curve;
    curve.Reset();
    curve.SetBreak(0, 0.25f);
    curve.SetBreak(1, 0.5f);
    for (int s = 0; s < 3; ++s) {
        curve.SetCoefficient(0, s, float((s + 1) * 10));
        curve.SetCoefficient(1, s, float(s));
        curve.SetSpread(0, s, float(s + 1));
    }
    return curve;
}

TEST(AttributeCurve, SegmentChoiceAndVariance) {
    const FittedCurve curve = ThreeSegments();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float t;
        int segment;
    } segments[] = {{-1.0f, 0}, {0.0f, 0}, {0.25f, 0}, {0.2501f, 1}, {0.5f, 1}, {0.75f, 2}, {9.0f, 2}, {nan, 2}};
    for (const Case& c : segments)
        EXPECT_EQ(AttributeCurve::FittedSegment(curve, c.t), c.segment) << c.t;

    struct Value {
        float t;
        float k;
        float expected;
    } values[] = {
        {0.0f, 0.0f, 10.0f}, {0.25f, 1.0f, 11.0f}, {0.5f, 0.0f, 20.5f},
        {0.5f, 2.0f, 24.5f}, {1.0f, 0.0f, 32.0f},  {1.0f, -1.0f, 29.0f},
    };
    for (const Value& v : values)
        EXPECT_FLOAT_EQ(Eval(curve, v.t, v.k), v.expected) << v.t << " k " << v.k;

    // Quartic terms, and a t^4 spread stored in the fourth column.
    FittedCurve quartic;
    quartic.Reset();
    quartic.SetCoefficient(4, 0, 2.0f);
    quartic.SetSpread(4, 0, 0.5f);
    EXPECT_FLOAT_EQ(Eval(quartic, 0.5f, 4.0f), 2.0f * 0.0625f + 4.0f * 0.5f * 0.0625f);
}

// Four curves at once: the scalar form's segments (inclusive breaks, NaN to
// the last) and values bit for bit, with the u^4 spread term read from the
// base row: equal to the scalar form where the t^4 spread half holds the
// same number, and wherever the spread factor is 0.
TEST(AttributeCurve, EvaluateFitted4MatchesFourScalarCalls) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    FittedCurve quartic = ThreeSegments();
    for (int s = 0; s < 3; ++s) {
        quartic.SetCoefficient(2, s, -0.75f * float(s + 1));
        quartic.SetCoefficient(3, s, 0.3f);
        quartic.SetCoefficient(4, s, 1.5f * float(s + 1));  // exact in 16 bits
        quartic.SetSpread(1, s, 0.25f);
        quartic.SetSpread(4, s, 1.5f * float(s + 1));
    }
    FittedCurve fitted;
    AttributeCurve keyed;
    const AttributeCurve::Key keys[] = {{0.0f, 1.0f, 0.0f}, {0.3f, -2.0f, 0.5f}, {0.7f, 4.0f, 0.0f}, {1.0f, 0.5f, 1.0f}};
    keyed.SetKeys(keys, 4);
    fitted = keyed.Fitted();
    const FittedCurve three = ThreeSegments();
    const FittedCurve* const curves[4] = {&three, &quartic, &three, &quartic};
    const float times[] = {-1.0f, 0.0f, 0.25f, 0.2501f, 0.5f, 0.6f, 1.0f, 3.0f, nan};
    for (const float u : times) {
        const float t[4] = {u, u, u, u};
        const float k[4] = {1.0f, 1.0f, 0.0f, -2.0f};
        float out[4];
        AttributeCurve::EvaluateFitted4(curves, t, k, out);
        for (int i = 0; i < 4; ++i) {
            const float scalar = Eval(*curves[i], u, k[i]);
            EXPECT_EQ(std::bit_cast<uint32_t>(out[i]), std::bit_cast<uint32_t>(scalar)) << "u " << u << " curve " << i;
        }
        // A curve fitted from keys, spread factor 0.
        const FittedCurve* const same[4] = {&fitted, &fitted, &fitted, &fitted};
        const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        AttributeCurve::EvaluateFitted4(same, t, none, out);
        EXPECT_EQ(std::bit_cast<uint32_t>(out[0]), std::bit_cast<uint32_t>(Eval(fitted, u, 0.0f))) << u;
    }
    // The spread's u^4 term is the base row's, not the stored half.
    FittedCurve base;
    base.Reset();
    base.SetCoefficient(4, 0, 2.0f);
    base.SetSpread(4, 0, 0.5f);
    const FittedCurve* const one[4] = {&base, &base, &base, &base};
    float out[4];
    AttributeCurve::EvaluateFitted4(one, {0.5f, 0.5f, 0.5f, 0.5f}, {1.0f, 1.0f, 1.0f, 1.0f}, out);
    EXPECT_FLOAT_EQ(out[0], 2.0f * 0.0625f + 2.0f * 0.0625f);
}

TEST(AttributeCurve, WordLayout) {
    AttributeCurve curve;
    const FittedCurve& fitted = curve.Fitted();
    EXPECT_EQ(fitted.words[3], 1.0f);
    EXPECT_EQ(fitted.words[7], 1.0f);
    EXPECT_EQ(curve.Evaluate(0.3f), 0.0f);
    // Each spread slot lands on its half: t^p of segment s in row p, t^4 of
    // segment s in the fourth column of row s.
    struct Slot {
        int power;
        int segment;
        int half;
    } slots[] = {{0, 0, 0}, {0, 2, 2}, {4, 0, 3}, {1, 1, 5}, {4, 1, 7}, {2, 2, 10}, {4, 2, 11}, {3, 0, 12}};
    for (const Slot& s : slots) {
        FittedCurve f;
        f.Reset();
        f.SetSpread(s.power, s.segment, 1.0f);
        EXPECT_EQ(f.spread[s.half], 0x3F80) << s.power << "," << s.segment;
        EXPECT_EQ(f.Spread(s.power, s.segment), 1.0f);
    }
    // A spread keeps the upper half of its bits: truncated toward zero.
    FittedCurve truncated;
    truncated.Reset();
    truncated.SetSpread(1, 2, 1.0f / 3.0f);
    EXPECT_EQ(truncated.Spread(1, 2), std::bit_cast<float>(std::bit_cast<uint32_t>(1.0f / 3.0f) & 0xFFFF0000u));
    truncated.SetSpread(1, 2, -2.75f);
    EXPECT_EQ(truncated.Spread(1, 2), -2.75f);
    FittedCurve f;
    f.Reset();
    f.SetCoefficient(3, 1, 5.0f);
    EXPECT_EQ(f.words[13], 5.0f);
}

TEST(AttributeCurve, InitLinear) {
    AttributeCurve curve;
    curve.InitLinear(Range<float>{2.0f, 4.0f}, Range<float>{0.0f, 1.0f});
    struct Case {
        float t;
        float k;
        float expected;
    } cases[] = {{0.0f, 0.0f, 2.0f}, {0.5f, 0.0f, 3.0f}, {1.0f, 0.0f, 4.0f}, {1.5f, 0.0f, 5.0f}, {1.0f, 2.0f, 6.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(curve.Evaluate(c.t, c.k), c.expected, 1e-5f) << c.t;
    EXPECT_EQ(curve.Fitted().MinValue(), 2.0f);
    EXPECT_EQ(curve.Fitted().MaxValue(), 4.0f);
}

TEST(AttributeCurve, FittedKeysAreMet) {
    for (uint32_t count : {1u, 3u, 5u, 9u, 13u}) {
        SCOPED_TRACE(count);
        AttributeCurve::Key keys[13];
        for (uint32_t i = 0; i < count; ++i) {
            const float t = count == 1 ? 0.5f : float(i) / float(count - 1);
            keys[i] = {t, std::sin(3.0f * t) + 2.0f, 0.25f * t};
        }
        AttributeCurve curve;
        curve.SetKeys(keys, count);
        for (uint32_t i = 0; i < count; ++i) {
            EXPECT_NEAR(curve.Evaluate(keys[i].time), keys[i].value, 2e-4f) << "key " << i;
            EXPECT_NEAR(curve.Evaluate(keys[i].time, 1.0f) - curve.Evaluate(keys[i].time), keys[i].spread, 2e-3f);
        }
    }
    // More keys than the segments can meet: a close least-squares fit.
    AttributeCurve::Key many[40];
    for (int i = 0; i < 40; ++i) {
        const float t = float(i) / 39.0f;
        many[i] = {t, std::sin(3.0f * t), 0.0f};
    }
    AttributeCurve curve;
    curve.SetKeys(many, 40);
    for (const AttributeCurve::Key& key : many)
        EXPECT_NEAR(curve.Evaluate(key.time), key.value, 1e-3f);
}

TEST(AttributeCurve, KeysAreSortedCleanedAndDeduplicated) {
    test::TraceCapture trace;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const AttributeCurve::Key keys[] = {{1.0f, 3.0f, 0}, {0.0f, 1.0f, 0}, {nan, 5.0f, 0}, {1.0f, 2.0f, 0}};
    AttributeCurve curve;
    curve.SetKeys(keys, 4);
    ASSERT_EQ(curve.Keys().Count(), 2u);
    EXPECT_EQ(curve.Keys()[1].value, 2.0f);  // the later of two keys at t = 1
    EXPECT_NEAR(curve.Evaluate(1.0f), 2.0f, 1e-6f);
    EXPECT_TRUE(trace.Contains("not a finite number"));
}

TEST(AttributeCurve, WriteBinaryInBothByteOrders) {
    AttributeCurve curve;
    curve.InitLinear(Range<float>{1.0f, 1.0f}, Range<float>{0.0f, 0.0f});
    uint8_t little[AttributeCurve::kWriteBytes];
    uint8_t big[AttributeCurve::kWriteBytes];
    EXPECT_EQ(curve.WriteBinary(little, false), 116u);
    EXPECT_EQ(curve.WriteBinary(big, true), 116u);
    const uint8_t sizeLittle[4] = {112, 0, 0, 0};
    const uint8_t sizeBig[4] = {0, 0, 0, 112};
    EXPECT_EQ(0, std::memcmp(little, sizeLittle, 4));
    EXPECT_EQ(0, std::memcmp(big, sizeBig, 4));
    // Word 0 is 1.0f (0x3F800000); word 3 the break, also 1.0f.
    const uint8_t oneLittle[4] = {0x00, 0x00, 0x80, 0x3F};
    const uint8_t oneBig[4] = {0x3F, 0x80, 0x00, 0x00};
    for (int word : {0, 3}) {
        EXPECT_EQ(0, std::memcmp(little + 4 + 4 * word, oneLittle, 4)) << word;
        EXPECT_EQ(0, std::memcmp(big + 4 + 4 * word, oneBig, 4)) << word;
    }
    AttributeCurve withSpread;
    withSpread.InitLinear(Range<float>{0.0f, 0.0f}, Range<float>{1.0f, 1.0f});
    withSpread.WriteBinary(little, false);
    withSpread.WriteBinary(big, true);
    EXPECT_EQ(little[84], 0x80);  // half 0 is 0x3F80
    EXPECT_EQ(little[85], 0x3F);
    EXPECT_EQ(big[84], 0x3F);
    EXPECT_EQ(big[85], 0x80);
}

}  // namespace
}  // namespace Yx
