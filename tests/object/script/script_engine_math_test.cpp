/*
 * Compares the numbers scripts get from Lua's math library with the core's own functions, mostly
 * by exact equality. Evaluate runs one expression over the globals x and y and returns its result.
 * The trigonometry is the core's in the default state, the exponential family only in a lock-step
 * state, and the ^ operator in both. A last test checks the texts that identify the script library
 * and the math in use.
 */
#include "object/script/script_engine_math.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/math_util.h"
#include "object/script/script_fingerprint.h"
#include "object/script/script_test_support.h"

namespace Yx::test {
namespace {

class ScriptEngineMath : public ScriptFixture {
protected:
    // The number a script expression answers for x and y.
    double Evaluate(const char* expression, double x, double y = 0.0) {
        // x and y travel as globals, not as digits in the source text, so no bits are lost in
        // printing and parsing them.
        lua_pushnumber(L, x);
        lua_setglobal(L, "x");
        lua_pushnumber(L, y);
        lua_setglobal(L, "y");
        const std::string chunk = std::string("return ") + expression;
        EXPECT_EQ(luaL_loadstring(L, chunk.c_str()), 0);
        EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0);
        const double result = lua_tonumber(L, -1);
        // The result is read before this, because clearing the stack discards it.
        lua_settop(L, 0);
        return result;
    }
};

// At single-precision-exact arguments the scripts' trigonometry is the
// core's, bit for bit, whatever the machine's C library answers.
TEST_F(ScriptEngineMath, TrigonometryIsTheCoresOwn) {
    // Held as floats, so widening to double for the script is exact and both sides start from the
    // same number.
    const float angles[] = {0.0f, 0.1f, -0.5f, 1.25f, 3.0f, -7.75f, 100.0f, 1234.5f};
    for (float x : angles) {
        SCOPED_TRACE(x);
        // The script's answer is a double and is rounded to float before it is compared with the
        // core's float function. The sine is also compared unrounded with SinD below.
        EXPECT_EQ(static_cast<float>(Evaluate("math.sin(x)", x)), Sin(x));
        EXPECT_EQ(static_cast<float>(Evaluate("math.cos(x)", x)), Cos(x));
        EXPECT_EQ(static_cast<float>(Evaluate("math.tan(x)", x)), Tan(x));
        EXPECT_EQ(static_cast<float>(Evaluate("math.atan(x)", x)), Atan(x));
        EXPECT_EQ(static_cast<float>(Evaluate("math.atan2(x, -2)", x)), Atan2(x, -2.0f));
        EXPECT_EQ(Evaluate("math.sin(x)", x), SinD(x));
    }
    // Includes both ends of the domain, -1 and 1. The argument 2.0 tested further down lies
    // outside it and must give NaN.
    const float ratios[] = {-1.0f, -0.5f, 0.0f, 0.25f, 1.0f};
    for (float x : ratios) {
        SCOPED_TRACE(x);
        EXPECT_EQ(static_cast<float>(Evaluate("math.asin(x)", x)), Asin(x));
        EXPECT_EQ(static_cast<float>(Evaluate("math.acos(x)", x)), Acos(x));
    }
    EXPECT_TRUE(std::isnan(Evaluate("math.asin(x)", 2.0)));
    EXPECT_EQ(Evaluate("math.sqrt(x)", 2.0), std::sqrt(2.0));
    EXPECT_EQ(Run("math.sin('a')"), "error: test:1: bad argument #1 to 'sin' (number expected, got string)");
}

// In a lock-step state the exponential family is the core's too; other
// states keep the C library's, and the errors of a wrong argument stay the
// library's in both.
TEST_F(ScriptEngineMath, ALockStepStateTakesTheCoresExponentials) {
    // Both columns share one signature so that pow fits with the rest; the functions of one
    // argument ignore the second. The square root has the same function in both columns, because
    // lock-step must not change its result.
    const struct {
        const char* expression;
        double (*core)(double, double);
        double (*library)(double, double);
    } cases[] = {
        {"math.exp(x)", [](double x, double) { return ExpD(x); }, [](double x, double) { return std::exp(x); }},
        {"math.log(x)", [](double x, double) { return LogD(x); }, [](double x, double) { return std::log(x); }},
        {"math.log10(x)", [](double x, double) { return Log10D(x); }, [](double x, double) { return std::log10(x); }},
        {"math.sinh(x)", [](double x, double) { return SinhD(x); }, [](double x, double) { return std::sinh(x); }},
        {"math.cosh(x)", [](double x, double) { return CoshD(x); }, [](double x, double) { return std::cosh(x); }},
        {"math.tanh(x)", [](double x, double) { return TanhD(x); }, [](double x, double) { return std::tanh(x); }},
        {"math.pow(x, y)", PowD, [](double x, double y) { return std::pow(x, y); }},
        {"math.sqrt(x)", [](double x, double) { return std::sqrt(x); }, [](double x, double) { return std::sqrt(x); }},
    };
    // The first number of each pair is positive, which keeps the logarithms and the fractional
    // powers defined.
    const double arguments[][2] = {{0.7, 2.5}, {3.25, -1.5}, {19.0, 0.3}};
    // The same state is switched from one mode to the other, so the functions must follow the flag
    // after the library has been opened.
    for (const bool lockStep : {false, true}) {
        m_state.SetLockStep(lockStep);
        for (const auto& c : cases)
            for (const auto& a : arguments)
                EXPECT_EQ(Evaluate(c.expression, a[0], a[1]), (lockStep ? c.core : c.library)(a[0], a[1]))
                    << c.expression << " " << a[0] << " lock-step " << lockStep;
        EXPECT_EQ(Run("math.exp('a')"), "error: test:1: bad argument #1 to 'exp' (number expected, got string)");
    }
}

// The interpreter's `^` calls pow itself; the program's pow is the core's,
// so `^` gives the core's bits where the C library's last bit differs.
TEST_F(ScriptEngineMath, TheCaretOperatorIsTheCoresPow) {
    using PowFunction = double (*)(double, double);
    // Looks past the program's own pow to the next definition, the C library's, under a named
    // symbol version. A plain call would reach the core's function and compare it with itself.
    auto library = reinterpret_cast<PowFunction>(dlvsym(RTLD_NEXT, "pow", "GLIBC_2.29"));
    ASSERT_NE(library, nullptr) << dlerror();
    // Arguments where the library and the core round apart, from a fixed walk.
    std::vector<std::pair<double, double>> apart;
    uint64_t state = 0x9e3779b97f4a7c15u;
    for (int i = 0; i < 200000 && apart.size() < 8; ++i) {
        // The unsigned arithmetic wraps modulo 2^64, so each run walks the same sequence from the
        // fixed start value.
        state = state * 6364136223846793005u + 1442695040888963407u;
        // The shift leaves 24 bits, below 16777216. Divided by 65536 that is less than 256, and
        // the added 0.01 keeps the base above zero for fractional exponents.
        const double x = 0.01 + static_cast<double>(state >> 40) / (1 << 16);
        // Another 24 bits divided by 1048576 give a value from 0 up to 16, so the exponent runs
        // from -8 to just under 8.
        const double y = static_cast<double>((state >> 8) & 0xffffff) / (1 << 20) - 8.0;
        if (library(x, y) != PowD(x, y))
            apart.emplace_back(x, y);
    }
    // Where the two never differ, a correct ^ could not be told from the library's, so the test is
    // skipped, not passed.
    if (apart.empty())
        GTEST_SKIP() << "the C library rounds as the core does for every argument tried";
    for (const bool lockStep : {false, true}) {
        m_state.SetLockStep(lockStep);
        for (const auto& [x, y] : apart) {
            const double caret = Evaluate("x ^ y", x, y);
            const double core = PowD(x, y);
            // Compares the bytes, which tells even zeros of opposite sign apart.
            EXPECT_EQ(std::memcmp(&caret, &core, sizeof caret), 0) << x << " ^ " << y << " lock-step " << lockStep;
        }
    }
}

TEST(ScriptFingerprint, NamesWhatScriptsComputeWith) {
    const std::string library = ScriptLibraryFingerprint().CStr();
    EXPECT_EQ(library.rfind("LuaJIT 2.", 0), 0u) << library;
    const std::string math = ScriptMathFingerprint().CStr();
    // "glibc <version> <16 hex digits>"
    const size_t digest = math.rfind(' ');
    EXPECT_EQ(math.rfind("glibc 2.", 0), 0u) << math;
    // digest is the position of the last space, so this counts the characters after it. In a text
    // of 27 characters with that space at position 10, it is 27 - 10 - 1 = 16.
    EXPECT_EQ(math.size() - digest - 1, 16u) << math;
    EXPECT_EQ(math.find_first_not_of("0123456789abcdef", digest + 1), std::string::npos) << math;
    // Asking again must give the same text.
    EXPECT_EQ(ScriptMathFingerprint().CStr(), math);
}

}  // namespace
}  // namespace Yx::test
