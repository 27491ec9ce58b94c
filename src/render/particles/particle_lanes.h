// Four floats in one SSE2 register, with the few operations the particle
// kernel needs. Comparisons give all-ones lanes; Select keeps a where the
// mask is set. Min and Max follow the SSE rule (the second operand where
// either is NaN), which callers order to match their scalar code.
#pragma once

#include <emmintrin.h>
#include <xmmintrin.h>

namespace Yx {

struct Lanes4 {
    __m128 v;

    Lanes4() = default;
    Lanes4(__m128 value) : v(value) {}
    static Lanes4 Splat(float x) { return _mm_set1_ps(x); }
    static Lanes4 Zero() { return _mm_setzero_ps(); }

    friend Lanes4 operator+(Lanes4 a, Lanes4 b) { return _mm_add_ps(a.v, b.v); }
    friend Lanes4 operator-(Lanes4 a, Lanes4 b) { return _mm_sub_ps(a.v, b.v); }
    friend Lanes4 operator*(Lanes4 a, Lanes4 b) { return _mm_mul_ps(a.v, b.v); }
    friend Lanes4 operator&(Lanes4 a, Lanes4 b) { return _mm_and_ps(a.v, b.v); }
    friend Lanes4 operator|(Lanes4 a, Lanes4 b) { return _mm_or_ps(a.v, b.v); }

    // a < b ? a : b and a > b ? a : b, lane by lane.
    static Lanes4 Min(Lanes4 a, Lanes4 b) { return _mm_min_ps(a.v, b.v); }
    static Lanes4 Max(Lanes4 a, Lanes4 b) { return _mm_max_ps(a.v, b.v); }
    static Lanes4 Abs(Lanes4 a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a.v); }
    static Lanes4 Less(Lanes4 a, Lanes4 b) { return _mm_cmplt_ps(a.v, b.v); }
    static Lanes4 LessEqual(Lanes4 a, Lanes4 b) { return _mm_cmple_ps(a.v, b.v); }
    // Lanes that are finite (x - x is 0 only for finite x).
    static Lanes4 Finite(Lanes4 a) { return _mm_cmpeq_ps(_mm_sub_ps(a.v, a.v), _mm_setzero_ps()); }
    static Lanes4 AndNot(Lanes4 mask, Lanes4 a) { return _mm_andnot_ps(mask.v, a.v); }
    static Lanes4 Select(Lanes4 mask, Lanes4 a, Lanes4 b) {
        return _mm_or_ps(_mm_and_ps(mask.v, a.v), _mm_andnot_ps(mask.v, b.v));
    }
    // Bit i set when lane i's mask is set.
    static int Bits(Lanes4 mask) { return _mm_movemask_ps(mask.v); }
    // The smallest and largest lane.
    static float HorizontalMin(Lanes4 a) {
        const __m128 b = _mm_min_ps(a.v, _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(1, 0, 3, 2)));
        return _mm_cvtss_f32(_mm_min_ps(b, _mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 3, 0, 1))));
    }
    static float HorizontalMax(Lanes4 a) {
        const __m128 b = _mm_max_ps(a.v, _mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(1, 0, 3, 2)));
        return _mm_cvtss_f32(_mm_max_ps(b, _mm_shuffle_ps(b, b, _MM_SHUFFLE(2, 3, 0, 1))));
    }
};

}  // namespace Yx
