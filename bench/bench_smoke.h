// The smoke run's sizes (scripts/bench_smoke sets YX_BENCH_SMOKE=1): every
// row runs once to show that the program works, not to time it. The command
// line picks the smallest row of each family and one iteration; what it
// cannot reach is shrunk here: a size fixed inside the program (ticks, keys,
// bytes a fixture makes) and a row's own minimum time or iteration count.
//
// Header-only; the answer is read once, before main (rows register then).
#pragma once

#include <cstdlib>
#include <cstring>

namespace Yx::bench {

inline bool SmokeRun() {
    static const bool smoke = [] {
        const char* value = std::getenv("YX_BENCH_SMOKE");
        return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
    }();
    return smoke;
}

// full normally; smoke in a smoke run.
template <class T>
T SmokeOr(T full, T smoke) {
    return SmokeRun() ? smoke : full;
}

// A row's own minimum time, the least one in a smoke run.
inline double MinTime(double seconds) { return SmokeOr(seconds, 1e-9); }

}  // namespace Yx::bench
