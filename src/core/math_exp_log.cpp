// The exponential family of core/math_util.h: exp, log, log10, pow and the
// hyperbolic functions, from IEEE basic operations only.
//
// Each works in extended precision (long double: the x87 format on x86-64,
// whose + - * / round the same on every machine, and which has no fused
// forms) on a reduced argument, and rounds to double once at the end, so
// the result is within one unit in the last place of the true value and
// almost always the correctly rounded one.
#include <cmath>
#include <limits>

#include "core/math_util.h"

namespace Yx {
namespace {

using Ext = long double;

constexpr Ext kLn2 = 0.693147180559945309417232121458176568L;
// ln 2 split so that k * kLn2High is exact for |k| < 2^16 (its low 48 bits of
// mantissa are zero).
constexpr Ext kLn2High = 0.693145751953125L;
constexpr Ext kLn2Low = 1.42860682030941723212145817656807550e-6L;
constexpr Ext kInvLn2 = 1.44269504088896340735992468100189214L;
constexpr Ext kInvLn10 = 0.434294481903251827651128918916605082L;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Beyond these exp overflows to infinity or underflows to 0 in double.
constexpr double kExpOverflow = 709.782712893384;
constexpr double kExpUnderflow = -745.1332191019412;

// e^x for |x| below about 750: x = k ln2 + r, |r| <= ln2 / 2 (a little
// more after rounding), and e^r by Taylor to r^20, whose first omitted term
// is below 2^-80 of the result.
Ext ExpExt(Ext x) {
    const Ext k = std::nearbyint(static_cast<double>(x * kInvLn2));
    const Ext r = (x - k * kLn2High) - k * kLn2Low;
    // The series evaluated as 1 + r(1 + r/2(1 + r/3(...))).
    Ext p = 1.0L;
    for (int n = 20; n >= 1; --n)
        p = 1.0L + p * r / Ext(n);
    return std::ldexp(p, static_cast<int>(k));
}

// ln x for finite x > 0: x = m 2^e with m in [sqrt(1/2), sqrt(2)); with
// s = (m - 1) / (m + 1), ln m = 2 (s + s^3/3 + s^5/5 + ...), |s| < 0.172,
// summed to s^29.
Ext LogExt(Ext x) {
    int e = 0;
    Ext m = std::frexp(x, &e);
    if (m < 0.70710678118654752440L) {
        m *= 2.0L;
        --e;
    }
    const Ext s = (m - 1.0L) / (m + 1.0L);
    const Ext z = s * s;
    Ext p = 1.0L / 29.0L;
    for (int n = 27; n >= 1; n -= 2)
        p = p * z + 1.0L / Ext(n);
    return Ext(e) * kLn2 + 2.0L * s * p;
}

// sinh for |x| < 1 by its series to x^27 (no cancellation).
Ext SinhSmall(Ext x) {
    const Ext z = x * x;
    Ext p = 1.0L;
    for (int n = 27; n >= 3; n -= 2)
        p = 1.0L + p * z / (Ext(n) * Ext(n - 1));
    return x * p;
}

bool IsOddInteger(double y) { return std::fabs(y) < 9007199254740992.0 && std::fmod(y, 2.0) != 0.0 && std::floor(y) == y; }

}  // namespace

double ExpD(double x) {
    if (std::isnan(x))
        return x;
    if (x > kExpOverflow)
        return kInf;
    if (x < kExpUnderflow)
        return 0.0;
    return static_cast<double>(ExpExt(x));
}

double LogD(double x) {
    if (std::isnan(x) || x < 0.0)
        return kNaN;
    if (x == 0.0)
        return -kInf;
    if (std::isinf(x))
        return x;
    return static_cast<double>(LogExt(x));
}

double Log10D(double x) {
    if (!(x > 0.0) || std::isinf(x))
        return LogD(x);
    return static_cast<double>(LogExt(x) * kInvLn10);
}

double PowD(double x, double y) {
    // The special cases of C99 (F.9.4.4).
    if (y == 0.0 || x == 1.0)
        return 1.0;
    if (std::isnan(x) || std::isnan(y))
        return kNaN;
    const double ax = std::fabs(x);
    const bool yInteger = std::floor(y) == y;
    const bool negate = std::signbit(x) && IsOddInteger(y);
    if (std::isinf(y)) {
        if (ax == 1.0)
            return 1.0;
        return (ax > 1.0) == (y > 0.0) ? kInf : 0.0;
    }
    if (ax == 0.0 || std::isinf(ax)) {
        const bool large = (ax == 0.0) == (y < 0.0);
        const double magnitude = large ? kInf : 0.0;
        return negate ? -magnitude : magnitude;
    }
    if (std::signbit(x) && !yInteger)
        return kNaN;
    Ext result;
    if (yInteger && std::fabs(y) <= 64.0) {
        // Small whole powers by squaring, in extended precision.
        auto n = static_cast<unsigned>(std::fabs(y));
        Ext base = ax;
        result = 1.0L;
        while (n != 0) {
            if ((n & 1) != 0)
                result *= base;
            base *= base;
            n >>= 1;
        }
        if (y < 0.0)
            result = 1.0L / result;
    } else {
        const Ext t = Ext(y) * LogExt(ax);
        if (t > kExpOverflow + 1.0)
            result = kInf;
        else if (t < kExpUnderflow - 1.0)
            result = 0.0L;
        else
            result = ExpExt(t);
    }
    const auto magnitude = static_cast<double>(result);
    return negate ? -magnitude : magnitude;
}

double SinhD(double x) {
    if (std::isnan(x) || std::isinf(x) || x == 0.0)
        return x;
    const double ax = std::fabs(x);
    Ext r;
    if (ax < 1.0) {
        r = SinhSmall(ax);
    } else if (ax > 712.0) {
        r = kInf;
    } else {
        const Ext e = ExpExt(Ext(ax) - kLn2);  // e^|x| / 2, finite for |x| <= 712
        r = e - 0.25L / e;
    }
    const auto magnitude = static_cast<double>(r);
    return std::signbit(x) ? -magnitude : magnitude;
}

double CoshD(double x) {
    if (std::isnan(x))
        return x;
    const double ax = std::fabs(x);
    if (ax > 712.0)
        return kInf;
    const Ext e = ExpExt(Ext(ax) - kLn2);
    return static_cast<double>(e + 0.25L / e);
}

double TanhD(double x) {
    if (std::isnan(x) || x == 0.0)
        return x;
    const double ax = std::fabs(x);
    Ext r;
    if (ax > 23.0) {
        r = 1.0L;  // 1 - tanh is below half an ulp of 1
    } else if (ax < 1.0) {
        const Ext s = SinhSmall(ax);
        r = s / std::sqrt(1.0L + s * s);
    } else {
        const Ext e = ExpExt(2.0L * Ext(ax));
        r = 1.0L - 2.0L / (e + 1.0L);
    }
    const auto magnitude = static_cast<double>(r);
    return std::signbit(x) ? -magnitude : magnitude;
}

}  // namespace Yx

// The script interpreter computes `^` by calling the C library's pow, with
// no way for a state to replace it. Defined here, pow binds to the core's
// function in the scripting library too (an executable's definition comes
// before a shared library's), so `^` gives the same bits on every peer. The
// program's other callers of pow get the core's as well, within an ulp of
// the library's.
extern "C" double pow(double x, double y) noexcept { return Yx::PowD(x, y); }
