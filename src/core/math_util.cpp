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
constexpr double kTwoOverPiD = 0.636619772367581343076;
// pi/2 split into three parts of 33 bits, so that k * part is exact for
// k < 2^20 (Cody-Waite reduction).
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

// Below this, k * kPio2Part1 and k * kPio2Part2 are exact (k < 2^20).
constexpr double kMediumLimit = 1.0e6;

// The bits of 2/pi after the binary point, most significant first: bit j
// (weight 2^-j, j >= 1) is bit 63 - (j - 1) % 64 of word (j - 1) / 64. Enough
// for every finite double.
constexpr uint64_t kTwoOverPi[] = {
    0xA2F9836E4E441529, 0xFC2757D1F534DDC0, 0xDB6295993C439041, 0xFE5163ABDEBBC561, 0xB7246E3A424DD2E0,
    0x06492EEA09D1921C, 0xFE1DEB1CB129A73E, 0xE88235F52EBB4484, 0xE99C7026B45F7E41, 0x3991D639835339F4,
    0x9C845F8BBDF9283B, 0x1FF897FFDE05980F, 0xEF2F118B5A0A6D1F, 0x6D367ECF27CB09B7, 0x4F463F669E5FEA2D,
    0x7527BAC7EBE5F17B, 0x3D0739F78A5292EA, 0x6BFB5FB11F8D5D08, 0x56033046FC7B6BAB, 0xF0CFBC209AF4361D,
};
constexpr int kTwoOverPiWords = int(sizeof kTwoOverPi / sizeof kTwoOverPi[0]);

uint64_t TwoOverPiWord(int index) { return index >= 0 && index < kTwoOverPiWords ? kTwoOverPi[index] : 0; }

// The 64 bits of 2/pi of weights 2^-j down to 2^-(j+63); bits of weight 1
// and above are 0.
uint64_t TwoOverPiBits(int j) {
    const int p = j - 1;
    if (p < 0)
        return -p >= 64 ? 0 : TwoOverPiWord(0) >> -p;
    const int shift = p % 64;
    const uint64_t high = TwoOverPiWord(p / 64) << shift;
    return shift == 0 ? high : high | TwoOverPiWord(p / 64 + 1) >> (64 - shift);
}

using U128 = unsigned __int128;

// Reduction of a large positive x in integers (Payne-Hanek): with x = m 2^e,
// x * 2/pi mod 4 needs only the bits of 2/pi from weight 2^(e-1) on, since
// the earlier ones contribute multiples of 4. A 192-bit window of them times
// m leaves 2 integer bits and 190 fraction bits, exact to 2^-137 (the
// closest a double comes to a multiple of pi/2 is above 2^-62 in these units).
double ReduceLarge(double x, int64_t* quadrant) {
    int exponent;
    const double fraction = std::frexp(x, &exponent);
    const auto m = static_cast<uint64_t>(std::ldexp(fraction, 53));
    const int j0 = exponent - 53 - 1;
    const uint64_t v0 = TwoOverPiBits(j0), v1 = TwoOverPiBits(j0 + 64), v2 = TwoOverPiBits(j0 + 128);
    // m times the window, modulo 2^192: p0 (high), p1, p2 (low).
    const U128 t2 = U128(m) * v2;
    const U128 t1 = U128(m) * v1 + uint64_t(t2 >> 64);
    const uint64_t p0 = m * v0 + uint64_t(t1 >> 64);
    const auto p1 = uint64_t(t1);
    const auto p2 = uint64_t(t2);
    uint64_t q = p0 >> 62;
    // The first 128 fraction bits; past one half, the next quadrant minus.
    U128 f = U128((p0 << 2) | (p1 >> 62)) << 64 | ((p1 << 2) | (p2 >> 62));
    const bool negative = (f >> 127) != 0;
    if (negative) {
        ++q;
        f = ~f + 1;
    }
    *quadrant = int64_t(q);
    if (f == 0)
        return 0.0;
    // Normalise the top set bit to bit 127 and convert its 64 leading bits.
    const auto high = uint64_t(f >> 64);
    const int shift = high ? std::countl_zero(high) : 64 + std::countl_zero(uint64_t(f));
    f <<= shift;
    const auto top = uint64_t(f >> 64);
    const double mantissa = double(top >> 11) + double(top & 0x7FF) / 2048.0;
    const double r = std::ldexp(mantissa, -53 - shift) * kHalfPiD;
    return negative ? -r : r;
}

// x = r + quadrant * pi/2 with |r| <= pi/4 (a little more after rounding),
// for every finite x.
double Reduce(double x, int64_t* quadrant) {
    const double ax = std::fabs(x);
    if (ax <= kQuarterPiD) {
        *quadrant = 0;
        return x;
    }
    if (ax >= kMediumLimit) {
        const double r = ReduceLarge(ax, quadrant);
        if (std::signbit(x)) {
            *quadrant = -*quadrant;
            return -r;
        }
        return r;
    }
    const double k = (x * kTwoOverPiD + kRoundMagic) - kRoundMagic;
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

float SqrtEstimate(float x) {
    float y = std::bit_cast<float>((std::bit_cast<uint32_t>(x) >> 1) + 0x1FC00000u);
    y = 0.5f * (y + x / y);
    y = 0.5f * (y + x / y);
    return y;
}

float SqrtEstimateQuotient(float x) {
    float y = std::bit_cast<float>((std::bit_cast<uint32_t>(x) >> 1) + 0x1FC00000u);
    y = (y * y + x) / (2.0f * y);
    y = (y * y + x) / (2.0f * y);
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
