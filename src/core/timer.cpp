/*
 * Turns cycle-counter ticks into seconds by running two clocks over the same interval and dividing
 * one difference by the other. CalibrateTsc does this over a short spin, and FrameTimer::Measure
 * does it over the time between its calls; both publish the result in one atomic, which
 * SecondsPerCycle reads. A reader that finds the atomic still 0 calibrates on the spot.
 */
#include "core/timer.h"

#include <atomic>

#include "core/memory.h"
#include "core/seam_registry.h"
#include "core/trace.h"
#include "platform/os/os_time.h"

namespace Yx {

namespace {

// Seconds per tick of the fallback counter (monotonic nanoseconds), used
// when a measurement cannot give a rate.
constexpr double kFallbackSecondsPerCycle = 1e-9;

// Seconds per tick; 0 means that no rate has been stored yet. Relaxed order is enough, as no other
// data is published through it.
std::atomic<double> g_secondsPerCycle{0.0};
std::atomic<int64_t> g_ticksPerSecond{0};

void BusyLoop(uint32_t iterations) {
    volatile double sink = 1.0;
    for (uint32_t i = 0; i < iterations; ++i)
        sink = sink * 1.0000001 + 0.5;
}

}  // namespace

TimerClock TimerClock::System() {
    return {&OsPerformanceCounter, OsPerformanceFrequency(), &OsReadCycleCounter, &BusyLoop};
}

// Example: with a 10 MHz performance counter the loop waits for 40000 counts. If 12000000 cycles
// pass in those 0.004 s, the rate is 3e9 ticks per second and about 3.33e-10 s per tick.
double Timer::CalibrateTsc(const TimerClock& clock) {
    if (clock.performanceFrequency <= 0) {
        Trace::Printf(TT_Core, TL_Error, "Timer::CalibrateTsc: performance frequency %lld is not positive",
                      static_cast<long long>(clock.performanceFrequency));
        const double current = g_secondsPerCycle.load(std::memory_order_relaxed);
        return current > 0.0 ? current : kFallbackSecondsPerCycle;
    }
    const double want = kCalibrationSeconds * double(clock.performanceFrequency);
    // The performance counter is read before the cycle counter at both ends, so the delay between
    // the two reads largely cancels out.
    const int64_t counter0 = clock.performanceCounter();
    const uint64_t cycles0 = clock.cycleCounter();
    int64_t counter1 = counter0;
    for (uint32_t read = 0; read < kMaxCalibrationReads && double(counter1 - counter0) < want; ++read) {
        clock.busyLoop(kCalibrationSpin);
        counter1 = clock.performanceCounter();
    }
    const uint64_t cycles1 = clock.cycleCounter();
    const double seconds = double(counter1 - counter0) / double(clock.performanceFrequency);
    const uint64_t cycles = cycles1 - cycles0;
    double secondsPerCycle = kFallbackSecondsPerCycle;
    if (cycles > 0 && seconds > 0.0) {
        secondsPerCycle = seconds / double(cycles);
        g_ticksPerSecond.store(static_cast<int64_t>(double(cycles) / seconds), std::memory_order_relaxed);
    } else {
        Trace::Printf(TT_Core, TL_Error, "Timer::CalibrateTsc: no usable interval (%llu cycles in %g s)",
                      static_cast<unsigned long long>(cycles), seconds);
        g_ticksPerSecond.store(static_cast<int64_t>(1.0 / secondsPerCycle), std::memory_order_relaxed);
    }
    SetSecondsPerCycle(secondsPerCycle);
    return secondsPerCycle;
}

int64_t Timer::TscTicksPerSecond() { return g_ticksPerSecond.load(std::memory_order_relaxed); }

double SecondsPerCycle() {
    const double value = g_secondsPerCycle.load(std::memory_order_relaxed);
    if (value > 0.0)
        return value;
    // The static calibrates once; threads that arrive meanwhile wait for it.
    static const double calibrated = Timer::CalibrateTsc();
    return calibrated;
}

double SetSecondsPerCycle(double seconds) { return g_secondsPerCycle.exchange(seconds, std::memory_order_relaxed); }
YX_OPTIONAL_SEAM("Timer::CalibrateTsc", "core", g_secondsPerCycle.load(std::memory_order_relaxed) > 0.0);

FrameTimer::FrameTimer(const TimerClock& clock) : m_clock(clock) {}

double FrameTimer::Measure() {
    const int64_t counter = m_clock.performanceCounter();
    const uint64_t cycles = m_clock.cycleCounter();
    // The first call has no earlier reading to subtract, so it only records the start.
    if (!m_started) {
        m_started = true;
        m_counter = counter;
        m_cycles = cycles;
        return m_lastSeconds = 0.0;
    }
    const double seconds = double(counter - m_counter) / double(m_clock.performanceFrequency);
    const uint64_t elapsedCycles = cycles - m_cycles;
    // If either clock stood still, the previous rate stays in force.
    if (seconds > 0.0 && elapsedCycles > 0)
        SetSecondsPerCycle(seconds / double(elapsedCycles));
    m_counter = counter;
    m_cycles = cycles;
    return m_lastSeconds = seconds;
}

}  // namespace Yx
