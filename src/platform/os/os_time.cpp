#include "platform/os/os_time.h"

#include <time.h>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace Yx {

namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;

int64_t ClockNanoseconds(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return static_cast<int64_t>(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
}

}  // namespace

int64_t OsPerformanceCounter() { return ClockNanoseconds(CLOCK_MONOTONIC); }

int64_t OsPerformanceFrequency() { return kNanosecondsPerSecond; }

uint64_t OsReadCycleCounter() {
#if defined(__x86_64__)
    return __rdtsc();
#else
    // Not slewed by NTP, so tick lengths stay constant like a time-stamp counter.
    return static_cast<uint64_t>(ClockNanoseconds(CLOCK_MONOTONIC_RAW));
#endif
}

OsDateTime OsLocalTime() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    OsDateTime result;
    result.year = local.tm_year + 1900;
    result.month = local.tm_mon + 1;
    result.dayOfWeek = local.tm_wday;
    result.day = local.tm_mday;
    result.hour = local.tm_hour;
    result.minute = local.tm_min;
    // A leap second (60) is reported as the last ordinary second.
    result.second = local.tm_sec > 59 ? 59 : local.tm_sec;
    result.millisecond = static_cast<int>(now.tv_nsec / 1000000);
    return result;
}

}  // namespace Yx
