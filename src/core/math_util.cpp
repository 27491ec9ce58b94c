#include "core/math_util.h"

#include <bit>
#include <cstring>
#include <limits>

namespace Yx {

namespace {

constexpr double kPiD = 3.14159265358979323846;
constexpr double kHalfPiD = 1.57079632679489661923;
constexpr double kQuarterPiD = 0.785398163397448309616;
constexpr double kEighthPiD = 0.392699081698724154808;
constexpr double kTwoOverPi = 0.636619772367581343076;
// pi/2 split into three parts whose leading bits make k * part exact for the
// multiples k that float arguments reach (Cody-Waite reduction).
constexpr double kPio2Part1 = 1.57079632673412561417e+00;
constexpr double kPio2Part2 = 6.07710050630396597660e-11;
constexpr double kPio2Part3 = 2.02226624871116645580e-21;
// Adding and subtracting 1.5 * 2^52 rounds a double below 2^51 to an integer.
constexpr double kRoundMagic = 6755399441055744.0;

// Taylor polynomials on |r| <= pi/4. The first omitted terms (r^15/15! and
// r^16/16!) are below 3e-14, far below a float's resolution.
double SinPoly(double r) {
    const double r2 = r * r;
    double p = 1.0 / 6227020800.0;  // 1/13!
    p = p * r2 - 1.0 / 39916800.0;  // 1/11!
    p = p * r2 + 1.0 / 362880.0;    // 1/9!
    p = p * r2 - 1.0 / 5040.0;      // 1/7!
    p = p * r2 + 1.0 / 120.0;       // 1/5!
    p = p * r2 - 1.0 / 6.0;         // 1/3!
    return r + r * r2 * p;
}

double CosPoly(double r) {
    const double r2 = r * r;
    double p = 1.0 / 87178291200.0;  // 1/14!
    p = p * r2 - 1.0 / 479001600.0;  // 1/12!
    p = p * r2 + 1.0 / 3628800.0;    // 1/10!
    p = p * r2 - 1.0 / 40320.0;      // 1/8!
    p = p * r2 + 1.0 / 720.0;        // 1/6!
    p = p * r2 - 1.0 / 24.0;         // 1/4!
    p = p * r2 + 0.5;                // 1/2!
    return 1.0 - r2 * p;
}

// x = r + quadrant * pi/2 with |r| <= pi/4. From 1e15 on (no float argument
// has a meaningful phase there) the quadrant is taken as 0.
double Reduce(double x, int64_t* quadrant) {
    if (std::fabs(x) <= kQuarterPiD || !(std::fabs(x) < 1e15)) {
        *quadrant = 0;
        return std::fabs(x) <= kQuarterPiD ? x : 0.0;
    }
    const double k = (x * kTwoOverPi + kRoundMagic) - kRoundMagic;
    *quadrant = static_cast<int64_t>(k);
    return ((x - k * kPio2Part1) - k * kPio2Part2) - k * kPio2Part3;
}

// atan on [0, 1]: with c = tan(k pi/8) for the nearest k in 0..2,
// atan a = k pi/8 + atan t, t = (a - c) / (1 + a c), |t| <= tan(pi/16) < 0.2,
// where the series' first omitted term, t^19/19, is below 3e-15.
double AtanUnit(double a) {
    constexpr double kTanPi8 = 0.414213562373095048802;  // sqrt(2) - 1
    constexpr double kTanPi16 = 0.198912367379658006912;
    constexpr double kTan3Pi16 = 0.668178637919298919998;
    double t = a;
    double base = 0.0;
    if (a > kTan3Pi16) {
        t = (a - 1.0) / (1.0 + a);
        base = kQuarterPiD;
    } else if (a > kTanPi16) {
        t = (a - kTanPi8) / (1.0 + a * kTanPi8);
        base = kEighthPiD;
    }
    const double t2 = t * t;
    double p = 1.0 / 17.0;
    p = p * t2 - 1.0 / 15.0;
    p = p * t2 + 1.0 / 13.0;
    p = p * t2 - 1.0 / 11.0;
    p = p * t2 + 1.0 / 9.0;
    p = p * t2 - 1.0 / 7.0;
    p = p * t2 + 1.0 / 5.0;
    p = p * t2 - 1.0 / 3.0;
    return base + (t + t * t2 * p);
}

}  // namespace

double SinD(double x) {
    if (!std::isfinite(x))
        return std::numeric_limits<double>::quiet_NaN();
    int64_t q;
    const double r = Reduce(x, &q);
    switch (q & 3) {
        case 0:
            return SinPoly(r);
        case 1:
            return CosPoly(r);
        case 2:
            return -SinPoly(r);
        default:
            return -CosPoly(r);
    }
}

double CosD(double x) {
    if (!std::isfinite(x))
        return std::numeric_limits<double>::quiet_NaN();
    int64_t q;
    const double r = Reduce(x, &q);
    switch (q & 3) {
        case 0:
            return CosPoly(r);
        case 1:
            return -SinPoly(r);
        case 2:
            return -CosPoly(r);
        default:
            return SinPoly(r);
    }
}

double TanD(double x) {
    if (!std::isfinite(x))
        return std::numeric_limits<double>::quiet_NaN();
    int64_t q;
    const double r = Reduce(x, &q);
    const double s = SinPoly(r);
    const double c = CosPoly(r);
    return (q & 1) ? -c / s : s / c;
}

double AtanD(double x) {
    if (std::isnan(x))
        return x;
    const double a = std::fabs(x);
    const double t = a <= 1.0 ? AtanUnit(a) : kHalfPiD - AtanUnit(1.0 / a);
    return std::signbit(x) ? -t : t;
}

double Atan2D(double y, double x) {
    if (std::isnan(x) || std::isnan(y))
        return x + y;
    const double ax = std::fabs(x);
    const double ay = std::fabs(y);
    double t;
    if (ax == 0.0 && ay == 0.0) {
        t = 0.0;
    } else if (std::isinf(ax) && std::isinf(ay)) {
        t = kQuarterPiD;
    } else if (ay <= ax) {
        t = AtanUnit(ay / ax);
    } else {
        t = kHalfPiD - AtanUnit(ax / ay);
    }
    if (std::signbit(x))
        t = kPiD - t;
    return std::signbit(y) ? -t : t;
}

double AsinD(double x) {
    if (!(std::fabs(x) <= 1.0))
        return std::numeric_limits<double>::quiet_NaN();
    return Atan2D(x, std::sqrt((1.0 - x) * (1.0 + x)));
}

double AcosD(double x) {
    if (!(std::fabs(x) <= 1.0))
        return std::numeric_limits<double>::quiet_NaN();
    return Atan2D(std::sqrt((1.0 - x) * (1.0 + x)), x);
}

float AcosClamped(float x) { return Acos(Clamp(x, -1.0f, 1.0f)) * kRadToDeg; }

float RsqrtEstimate(float x) {
    const float half = 0.5f * x;
    float y = std::bit_cast<float>(0x5F375A86u - (std::bit_cast<uint32_t>(x) >> 1));
    y = y * (1.5f - half * y * y);
    y = y * (1.5f - half * y * y);
    return y;
}

int64_t FloatToInt64Saturating(float x) {
    if (std::isnan(x))
        return 0;
    // 2^63 is exact in float; anything at or above it saturates.
    if (x >= 9223372036854775808.0f)
        return std::numeric_limits<int64_t>::max();
    if (x < -9223372036854775808.0f)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(x);
}

int32_t FloatToInt32Saturating(float x) {
    const int64_t v = FloatToInt64Saturating(x);
    return static_cast<int32_t>(Clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace Yx
