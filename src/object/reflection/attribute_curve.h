// AttributeCurve: a keyframed curve over time, and the fitted form the
// particle code and the attribute modifiers evaluate.
//
// The fitted form covers up to three quartic segments, each a base
// polynomial in t plus a spread (variance) polynomial scaled by a caller's
// random multiplier k:
//
//   value(t) = sum c[p][s] t^p  +  k * sum h[p][s] t^p,   p = 0..4
//
// with segment s = 0 for t <= break 0, 1 for t <= break 1, else 2 (a NaN t
// falls to segment 2). The spread coefficients are kept as the upper 16 bits
// of floats.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/range.h"

namespace Yx {

// The 28-word fitted form, in the word order readers expect:
//   words 0-2   t^0 coefficients of segments 0, 1, 2;  word 3  break 0 (1.0)
//   words 4-6   t^1 coefficients;                      word 7  break 1 (1.0)
//   words 8-10  t^2 coefficients;                      word 11 minimum value
//   words 12-14 t^3 coefficients;                      word 15 maximum value
//   words 16-18 t^4 coefficients;                      word 19 unused
//   words 20-27 sixteen spread halves: t^0 of segments 0-2, t^4 of segment 0,
//               t^1 of 0-2, t^4 of 1, t^2 of 0-2, t^4 of 2, t^3 of 0-2, unused.
// Seen as matrices: words 0-19 are F[5][4] (row p: the t^p coefficients of
// the three segments, then the column of breaks and range values), the
// halves H[4][4] (row p: t^p spread of the three segments, then t^4 spread
// of segment p).
struct FittedCurve {
    float words[20];
    uint16_t spread[16];

    static constexpr int kSegments = 3;
    static constexpr int kDegree = 4;
    // Bytes of the binary form after its size word.
    static constexpr uint32_t kBinarySize = 112;

    float Coefficient(int power, int segment) const { return words[power * 4 + segment]; }
    void SetCoefficient(int power, int segment, float value) { words[power * 4 + segment] = value; }
    float Break(int index) const { return words[index * 4 + 3]; }
    void SetBreak(int index, float t) { words[index * 4 + 3] = t; }
    float MinValue() const { return words[11]; }
    float MaxValue() const { return words[15]; }
    void SetRange(float minValue, float maxValue) {
        words[11] = minValue;
        words[15] = maxValue;
    }
    // Spread coefficient as a float (the half widened over 16 zero bits).
    float Spread(int power, int segment) const;
    // Stores the upper half of value's bits (truncated toward zero).
    void SetSpread(int power, int segment, float value);

    // All coefficients 0, both breaks 1: the constant 0.
    void Reset();
    bool operator==(const FittedCurve& other) const;
};
static_assert(sizeof(FittedCurve) == FittedCurve::kBinarySize);

class AttributeCurve {
public:
    struct Key {
        float time;
        float value;
        float spread;
        bool operator==(const Key&) const = default;
    };

    // The constant 0.
    AttributeCurve();

    // The segment t falls in: 0 up to break 0, 1 up to break 1, else 2 (NaN
    // included).
    static int FittedSegment(const FittedCurve& curve, float t) {
        return t <= curve.Break(0) ? 0 : (t <= curve.Break(1) ? 1 : 2);
    }
    // Evaluates the fitted form at t with the powers supplied, so callers that
    // evaluate several curves at one t compute them once.
    static float EvaluateFitted(const FittedCurve& curve, float t, float t2, float t3, float t4, float k);
    // Four curves at once, curve i at normalised time t[i] with spread factor
    // k[i], into out[i]: the segment rule of FittedSegment and the same base
    // polynomial as EvaluateFitted; the spread polynomial's t^4 term takes
    // the base row's t^4 coefficient (the form mesh effects were authored
    // against), so it answers EvaluateFitted's value exactly where that
    // coefficient equals the curve's t^4 spread, and wherever k is 0.
    static void EvaluateFitted4(const FittedCurve* const (&curves)[4], const float (&t)[4], const float (&k)[4],
                                float (&out)[4]);
    float Evaluate(float t, float k = 0.0f) const {
        const float t2 = t * t;
        return EvaluateFitted(m_fitted, t, t2, t2 * t, t2 * t2, k);
    }

    // One segment rising linearly from the first to the second value of each
    // range over t in [0, 1] (both breaks at 1; beyond them the line goes on).
    void InitLinear(const Range<float>& values, const Range<float>& spreads);
    // Replaces the keys and fits them (see the source for the fitting rule).
    void SetKeys(const Key* keys, uint32_t count);
    const Array<Key>& Keys() const { return m_keys; }

    const FittedCurve& Fitted() const { return m_fitted; }
    // Takes a fitted form as it stands (one read from munged data, which
    // carries no keys): the keys are dropped.
    void SetFitted(const FittedCurve& fitted) {
        m_keys.Clear();
        m_fitted = fitted;
    }

    // The binary form: the size word 112, then the twenty words and the
    // sixteen halves, each byte-swapped when swap is set. Answers the bytes
    // written (always kWriteBytes).
    static constexpr uint32_t kWriteBytes = 4 + FittedCurve::kBinarySize;
    uint32_t WriteBinary(uint8_t (&out)[kWriteBytes], bool swap) const;

    bool operator==(const AttributeCurve& other) const { return m_fitted == other.m_fitted && KeysEqual(other); }

private:
    bool KeysEqual(const AttributeCurve& other) const;

    Array<Key> m_keys;
    FittedCurve m_fitted;
};

}  // namespace Yx
