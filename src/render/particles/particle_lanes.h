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
    static Lanes4 Set(float a, float b, float c, float d) { return _mm_setr_ps(a, b, c, d); }
    // Four floats from memory of any alignment, and back.
    static Lanes4 Load(const float* from) { return _mm_loadu_ps(from); }
    void Store(float* to) const { _mm_storeu_ps(to, v); }
    float Lane0() const { return _mm_cvtss_f32(v); }
    float Lane3() const { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3))); }
    // Rows to columns: a holds the four first lanes afterwards, and so on.
    static void Transpose(Lanes4& a, Lanes4& b, Lanes4& c, Lanes4& d) { _MM_TRANSPOSE4_PS(a.v, b.v, c.v, d.v); }
    // (first, a0, a1, a2) and (a1, a2, a3, last): the lanes moved one place.
    static Lanes4 ShiftUp(Lanes4 a, float first) {
        return _mm_move_ss(_mm_shuffle_ps(a.v, a.v, _MM_SHUFFLE(2, 1, 0, 0)), _mm_set_ss(first));
    }
    static Lanes4 ShiftDown(Lanes4 a, float last) {
        const __m128 high = _mm_shuffle_ps(a.v, _mm_set1_ps(last), _MM_SHUFFLE(0, 0, 3, 3));
        return _mm_shuffle_ps(a.v, high, _MM_SHUFFLE(2, 0, 2, 1));
    }

    friend Lanes4 operator+(Lanes4 a, Lanes4 b) { return _mm_add_ps(a.v, b.v); }
    friend Lanes4 operator-(Lanes4 a, Lanes4 b) { return _mm_sub_ps(a.v, b.v); }
    friend Lanes4 operator*(Lanes4 a, Lanes4 b) { return _mm_mul_ps(a.v, b.v); }
    friend Lanes4 operator/(Lanes4 a, Lanes4 b) { return _mm_div_ps(a.v, b.v); }
    friend Lanes4 operator&(Lanes4 a, Lanes4 b) { return _mm_and_ps(a.v, b.v); }
    friend Lanes4 operator|(Lanes4 a, Lanes4 b) { return _mm_or_ps(a.v, b.v); }
    friend Lanes4 operator^(Lanes4 a, Lanes4 b) { return _mm_xor_ps(a.v, b.v); }

    // a < b ? a : b and a > b ? a : b, lane by lane.
    static Lanes4 Min(Lanes4 a, Lanes4 b) { return _mm_min_ps(a.v, b.v); }
    static Lanes4 Max(Lanes4 a, Lanes4 b) { return _mm_max_ps(a.v, b.v); }
    static Lanes4 Abs(Lanes4 a) { return _mm_andnot_ps(_mm_set1_ps(-0.0f), a.v); }
    static Lanes4 Less(Lanes4 a, Lanes4 b) { return _mm_cmplt_ps(a.v, b.v); }
    static Lanes4 LessEqual(Lanes4 a, Lanes4 b) { return _mm_cmple_ps(a.v, b.v); }
    static Lanes4 Greater(Lanes4 a, Lanes4 b) { return _mm_cmpgt_ps(a.v, b.v); }
    static Lanes4 GreaterEqual(Lanes4 a, Lanes4 b) { return _mm_cmpge_ps(a.v, b.v); }
    // Lanes that are not a number.
    static Lanes4 IsNan(Lanes4 a) { return _mm_cmpunord_ps(a.v, a.v); }
    static Lanes4 Sqrt(Lanes4 a) { return _mm_sqrt_ps(a.v); }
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
