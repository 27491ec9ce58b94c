// The exponential family of the core against the C library's long double
// functions over a million arguments, and the digest of every result, which
// is the same whatever the C library's dispatch (CTest runs this suite a
// second time with its fused multiply-add paths turned off).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/math_util.h"

namespace Yx {
namespace {

// A fixed generator, so that every run takes the same arguments.
struct Arguments {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    uint64_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return state;
    }
    // Uniform in [low, high].
    double Uniform(double low, double high) { return low + (high - low) * double(Next() >> 11) * 0x1p-53; }
    // A positive double of any finite exponent between the two.
    double Magnitude(int lowExponent, int highExponent) {
        const double mantissa = 1.0 + double(Next() >> 12) * 0x1p-52;
        return std::ldexp(mantissa, lowExponent + int(Next() % uint64_t(highExponent - lowExponent + 1)));
    }
};

// |value - reference| in units in the last place of the double nearest the
// reference.
double UlpError(double value, long double reference) {
    const double nearest = static_cast<double>(reference);
    if (value == nearest)
        return 0.0;
    const double a = std::fabs(nearest);
    const double ulp = std::nextafter(a, std::numeric_limits<double>::infinity()) - a;
    return double(std::fabs(static_cast<long double>(value) - reference) / ulp);
}

uint64_t Mix(uint64_t digest, double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (digest ^ bits) * 0x100000001B3ull;
}

struct UnaryCase {
    const char* name;
    double (*ours)(double);
    long double (*reference)(long double);
    double low;
    double high;
    bool magnitudes;  // arguments of every exponent in [low, high] (as powers of 2)
};

long double RefExp(long double x) { return expl(x); }
long double RefLog(long double x) { return logl(x); }
long double RefLog10(long double x) { return log10l(x); }
long double RefSinh(long double x) { return sinhl(x); }
long double RefCosh(long double x) { return coshl(x); }
long double RefTanh(long double x) { return tanhl(x); }

constexpr int kPerFunction = 140000;

TEST(MathExpLog, WithinAnUlpOfTheLongDoubleReferenceAndTheSameEverywhere) {
    const UnaryCase cases[] = {
        {"exp", ExpD, RefExp, -745.0, 709.7, false},     {"exp small", ExpD, RefExp, -1.0, 1.0, false},
        {"log", LogD, RefLog, -1074, 1023, true},        {"log near 1", LogD, RefLog, 0.5, 2.0, false},
        {"log10", Log10D, RefLog10, -1074, 1023, true},  {"sinh", SinhD, RefSinh, -710.0, 710.0, false},
        {"sinh small", SinhD, RefSinh, -2.0, 2.0, false}, {"cosh", CoshD, RefCosh, -710.0, 710.0, false},
        {"tanh", TanhD, RefTanh, -25.0, 25.0, false},
    };
    Arguments arguments;
    uint64_t digest = 0xCBF29CE484222325ull;
    for (const UnaryCase& c : cases) {
        double worst = 0.0, worstAt = 0.0;
        for (int i = 0; i < kPerFunction; ++i) {
            const double x = c.magnitudes ? arguments.Magnitude(int(c.low), int(c.high)) : arguments.Uniform(c.low, c.high);
            const double value = c.ours(x);
            digest = Mix(digest, value);
            const long double reference = c.reference(x);
            if (std::fabs(reference) > std::numeric_limits<double>::max())
                continue;
            const double error = UlpError(value, reference);
            if (error > worst) {
                worst = error;
                worstAt = x;
            }
        }
        // Measured: 0.5005 for exp, log and tanh, 0.7071 for sinh and cosh.
        EXPECT_LE(worst, 0.75) << c.name << " at " << worstAt;
    }
    // pow: any real power of a positive base, and whole powers of negative
    // ones (squaring below 64, the logarithm above).
    double worstPow = 0.0;
    for (int i = 0; i < 2 * kPerFunction; ++i) {
        const bool whole = i % 2 == 1;
        const double x = whole ? arguments.Uniform(-12.0, 12.0) : arguments.Uniform(1e-3, 1e3);
        const double y = whole ? std::floor(arguments.Uniform(-100.0, 100.0)) : arguments.Uniform(-60.0, 60.0);
        const double value = PowD(x, y);
        digest = Mix(digest, value);
        const long double reference = powl(x, y);
        if (std::fabs(reference) > std::numeric_limits<double>::max() ||
            std::fabs(reference) < std::numeric_limits<double>::min())
            continue;
        worstPow = std::fmax(worstPow, UlpError(value, reference));
    }
    EXPECT_LE(worstPow, 1.0);  // measured: 0.81
    // Every machine computes these bits; a change of the functions changes
    // this digest on purpose.
    EXPECT_EQ(digest, 0x08690916E1A15BB0ull) << std::hex << digest;
}

TEST(MathExpLog, SpecialValuesAreC99s) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* what;
        double value;
        double expected;
    } cases[] = {
        {"exp(0)", ExpD(0.0), 1.0},
        {"exp(1)", ExpD(1.0), 2.718281828459045},
        {"exp(-inf)", ExpD(-inf), 0.0},
        {"exp(inf)", ExpD(inf), inf},
        {"exp(710)", ExpD(710.0), inf},
        {"exp(-746)", ExpD(-746.0), 0.0},
        {"log(1)", LogD(1.0), 0.0},
        {"log(0)", LogD(0.0), -inf},
        {"log(inf)", LogD(inf), inf},
        {"log(min subnormal)", LogD(0x1p-1074), -744.4400719213812},
        {"log10(1000)", Log10D(1000.0), 3.0},
        {"log10(0)", Log10D(0.0), -inf},
        {"pow(2, 10)", PowD(2.0, 10.0), 1024.0},
        {"pow(-2, 3)", PowD(-2.0, 3.0), -8.0},
        {"pow(-2, -2)", PowD(-2.0, -2.0), 0.25},
        {"pow(4, 0.5)", PowD(4.0, 0.5), 2.0},
        {"pow(1, nan)", PowD(1.0, std::nan("")), 1.0},
        {"pow(nan, 0)", PowD(std::nan(""), 0.0), 1.0},
        {"pow(-1, inf)", PowD(-1.0, inf), 1.0},
        {"pow(0.5, inf)", PowD(0.5, inf), 0.0},
        {"pow(0.5, -inf)", PowD(0.5, -inf), inf},
        {"pow(0, -1)", PowD(0.0, -1.0), inf},
        {"pow(-0, -1)", PowD(-0.0, -1.0), -inf},
        {"pow(-0, 3)", PowD(-0.0, 3.0), -0.0},
        {"pow(-inf, 3)", PowD(-inf, 3.0), -inf},
        {"pow(-inf, -2)", PowD(-inf, -2.0), 0.0},
        {"pow(10, 400)", PowD(10.0, 400.0), inf},
        {"sinh(-inf)", SinhD(-inf), -inf},
        {"sinh(-0)", SinhD(-0.0), -0.0},
        {"cosh(-inf)", CoshD(-inf), inf},
        {"cosh(0)", CoshD(0.0), 1.0},
        {"tanh(inf)", TanhD(inf), 1.0},
        {"tanh(-40)", TanhD(-40.0), -1.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value, c.expected) << c.what;
        EXPECT_EQ(std::signbit(c.value), std::signbit(c.expected)) << c.what;
    }
    for (const double nan : {LogD(-1.0), Log10D(-0.5), PowD(-8.0, 1.0 / 3.0), ExpD(std::nan("")), TanhD(std::nan(""))})
        EXPECT_TRUE(std::isnan(nan));
}

}  // namespace
}  // namespace Yx
