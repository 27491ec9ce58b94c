// Per-tick timing for the gameplay benchmarks that step a scene by hand.
//
// Header-only, for one benchmark program each.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace Yx::bench {

// Runs tick (one call per simulated tick) ticks times per benchmark
// iteration and reports the mean and the 99th percentile of a tick,
// microseconds ("tick_mean_us", "tick_p99_us").
template <class Tick>
void TimeTicks(benchmark::State& s, int ticks, Tick&& tick) {
    std::vector<double> micros;
    micros.reserve(size_t(ticks) * 4);
    for (auto _ : s) {
        for (int i = 0; i < ticks; ++i) {
            const auto start = std::chrono::steady_clock::now();
            tick();
            micros.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
    }
    if (micros.empty())
        return;
    double sum = 0.0;
    for (double m : micros)
        sum += m;
    std::sort(micros.begin(), micros.end());
    s.counters["tick_mean_us"] = sum / double(micros.size());
    s.counters["tick_p99_us"] = micros[micros.size() * 99 / 100];
}

}  // namespace Yx::bench
