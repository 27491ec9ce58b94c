// String::Format beside snprintf into a buffer and std::string.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "core/string.h"

namespace {

// The counter changes the text on each pass, from "PlayerStart 1: 3.25" on, and the string is
// built and destroyed inside the timing.
void BM_StringFormat(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        Yx::String s = Yx::String::Format("%s %d: %.2f", "PlayerStart", ++i, 3.25);
        benchmark::DoNotOptimize(s.CStr());
    }
}

void BM_Snprintf(benchmark::State& state) {
    int i = 0;
    // Ample for the longest result: 12 characters of text and space, at most 11 for the int and 6
    // for the rest, plus the terminator.
    char buffer[128];
    for (auto _ : state) {
        std::snprintf(buffer, sizeof buffer, "%s %d: %.2f", "PlayerStart", ++i, 3.25);
        benchmark::DoNotOptimize(buffer);
    }
}

void BM_StdStringSnprintf(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        ++i;
        // The first call only measures. For i = 1 it returns 19, which leaves out the terminator,
        // so the second call is given 20 bytes and writes its null over the one std::string
        // already keeps at the end.
        const int n = std::snprintf(nullptr, 0, "%s %d: %.2f", "PlayerStart", i, 3.25);
        std::string s(size_t(n), '\0');
        std::snprintf(s.data(), size_t(n) + 1, "%s %d: %.2f", "PlayerStart", i, 3.25);
        benchmark::DoNotOptimize(s.data());
    }
}

void BM_StdStringConcat(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        // The 3.25 is literal text here, so unlike the other variants this one formats no
        // floating-point number.
        std::string s = std::string("PlayerStart") + " " + std::to_string(++i) + ": 3.25";
        benchmark::DoNotOptimize(s.data());
    }
}

// The MSVC prefix costs a rewrite of the format on every call.
void BM_StringFormatI64(benchmark::State& state) {
    // Starting at 2^40 keeps the value beyond 32 bits, so a format that dropped the 64-bit size
    // would print a different number. The first text is "Desync_1099511627777_7.log".
    unsigned long long i = 1ull << 40;
    const char* format = "Desync_%I64u_%d.log";
    for (auto _ : state) {
        Yx::String s = Yx::String::Format(format, ++i, 7);
        benchmark::DoNotOptimize(s.CStr());
    }
}

void BM_SnprintfLlu(benchmark::State& state) {
    unsigned long long i = 1ull << 40;
    char buffer[128];
    for (auto _ : state) {
        std::snprintf(buffer, sizeof buffer, "Desync_%llu_%d.log", ++i, 7);
        benchmark::DoNotOptimize(buffer);
    }
}

// Printf into a string that already has room reuses its storage.
void BM_StringPrintfReuse(benchmark::State& state) {
    int i = 0;
    // Declared outside the loop so its storage lasts from one pass to the next; inside, each pass
    // would start with an empty string again.
    Yx::String s;
    for (auto _ : state) {
        s.Printf("%s %d: %.2f", "PlayerStart", ++i, 3.25);
        benchmark::DoNotOptimize(s.CStr());
    }
}

BENCHMARK(BM_StringFormat);
BENCHMARK(BM_Snprintf);
BENCHMARK(BM_StdStringSnprintf);
BENCHMARK(BM_StdStringConcat);
BENCHMARK(BM_StringFormatI64);
BENCHMARK(BM_SnprintfLlu);
BENCHMARK(BM_StringPrintfReuse);

}  // namespace
