// Clocks: the performance counter, the processor cycle counter, local time.
#pragma once
#include <cstdint>

namespace Yx {

// A monotonic counter and its ticks per second.
int64_t OsPerformanceCounter();
int64_t OsPerformanceFrequency();

// The processor's time-stamp counter (rdtsc on x86-64; elsewhere the raw
// monotonic clock in nanoseconds). Monotonic per thread.
uint64_t OsReadCycleCounter();

struct OsDateTime {
    int year;
    int month;      // 1..12
    int dayOfWeek;  // 0 = Sunday
    int day;        // 1..31
    int hour;
    int minute;
    int second;
    int millisecond;
};

// The local wall-clock time. Never for the simulation.
OsDateTime OsLocalTime();

}  // namespace Yx
