// Scalar math helpers, including the one place that decides how the
// transcendental functions are computed.
//
// Lock-step peers must reach bit-identical results, and libm's sin, cos,
// atan2 and friends may differ between library versions. The functions below
// are our own: argument reduction (exact for every finite argument, in
// integers above 1e6) and polynomials in double precision built only from
// IEEE basic operations (+ - * / sqrt), which every x86-64 machine rounds
// identically (the build forbids FMA contraction). Their error is below
// 3e-14; the float forms round once. Simulation code calls these, never
// std::sin (scripts/check_layers fails on a C library transcendental in
// Game-world code).
#pragma once

#include <cmath>
#include <cstdint>

#include "core/math_constants.h"

namespace Yx {

// Square root is correctly rounded by IEEE 754, so the hardware one is
// deterministic already.
inline float Sqrt(float x) { return std::sqrt(x); }
inline double Sqrt(double x) { return std::sqrt(x); }

// Angles in radians.
double SinD(double x);
double CosD(double x);
double TanD(double x);
double AtanD(double x);
double Atan2D(double y, double x);
double AsinD(double x);  // NaN outside [-1, 1]
double AcosD(double x);  // NaN outside [-1, 1]

// The exponential family (core/math_exp_log.cpp): within one unit in the
// last place, special values as C99's. PowD(x, y) of a whole y up to 64 in
// magnitude multiplies, and a negative x takes only whole powers (NaN
// otherwise).
double ExpD(double x);
double LogD(double x);    // NaN below 0, -inf at 0
double Log10D(double x);  // likewise
double PowD(double x, double y);
double SinhD(double x);
double CoshD(double x);
double TanhD(double x);

inline float Sin(float x) { return static_cast<float>(SinD(x)); }
inline float Cos(float x) { return static_cast<float>(CosD(x)); }
inline float Tan(float x) { return static_cast<float>(TanD(x)); }
inline float Atan(float x) { return static_cast<float>(AtanD(x)); }
inline float Atan2(float y, float x) { return static_cast<float>(Atan2D(y, x)); }
inline float Asin(float x) { return static_cast<float>(AsinD(x)); }
inline float Acos(float x) { return static_cast<float>(AcosD(x)); }

inline float FAbs(float x) { return std::fabs(x); }

template <class T>
constexpr T Min(T a, T b) {
    return b < a ? b : a;
}
template <class T>
constexpr T Max(T a, T b) {
    return a < b ? b : a;
}
template <class T>
constexpr T Clamp(T x, T lo, T hi) {
    return x < lo ? lo : (hi < x ? hi : x);
}
template <class T>
constexpr T Lerp(T a, T b, float t) {
    return a + (b - a) * t;
}

inline float DegToRad(float degrees) { return degrees * kDegToRad; }
inline float RadToDeg(float radians) { return radians * kRadToDeg; }

// acos(clamp(x, -1, 1)) in degrees.
float AcosClamped(float x);

// 1/sqrt(x) from the bit-trick estimate (magic 0x5F375A86) refined by two
// Newton steps; about 5e-6 relative error. Pure float arithmetic, so it is
// deterministic and cheap. x must be positive.
float RsqrtEstimate(float x);
// sqrt(x) from the bit-trick estimate (bits >> 1) + 0x1FC00000 refined by two
// Newton steps; the companion of RsqrtEstimate. x must be positive.
float SqrtEstimate(float x);
// The same estimate refined by two steps y = (y * y + x) / (2 * y), in that
// order (its bits differ from SqrtEstimate's). x must be positive.
float SqrtEstimateQuotient(float x);

// Float to integer conversions that are defined for every input: NaN gives 0,
// out-of-range values saturate. C++ leaves these undefined otherwise.
int64_t FloatToInt64Saturating(float x);
int32_t FloatToInt32Saturating(float x);

}  // namespace Yx
