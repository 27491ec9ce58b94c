// The processor time-stamp counter's rate, and the frame timer.
#pragma once
#include <cstdint>

namespace Yx {

// The clocks the timers read. System() is the real one; tests pass their own.
struct TimerClock {
    int64_t (*performanceCounter)();
    int64_t performanceFrequency;  // ticks per second, > 0
    uint64_t (*cycleCounter)();
    // Spins for a time that grows with iterations; never optimised away.
    void (*busyLoop)(uint32_t iterations);

    static TimerClock System();
};

class Timer {
public:
    // The interval calibration measures: long enough for a rate good to a
    // few parts in a million, short enough for start-up. [Units: s]
    static constexpr double kCalibrationSeconds = 0.004;
    // Busy iterations between two reads of the performance counter.
    static constexpr uint32_t kCalibrationSpin = 64;
    // Reads at the most, so that a counter that does not move cannot hold
    // calibration for long.
    static constexpr uint32_t kMaxCalibrationReads = 1u << 20;

    // Measures the time-stamp counter against the performance counter: reads
    // both, busy-loops kCalibrationSpin iterations at a time until the
    // performance counter has moved kCalibrationSeconds (or after
    // kMaxCalibrationReads reads), and reads both again. Stores the ticks per
    // second and SecondsPerCycle and returns the seconds per tick.
    static double CalibrateTsc(const TimerClock& clock = TimerClock::System());
    // What the last calibration stored (0 before any).
    static int64_t TscTicksPerSecond();
};

// Seconds per time-stamp-counter tick: set by Timer::CalibrateTsc, which the
// application's start-up calls once before it starts other threads, and kept
// up to date by FrameTimer::Measure. Any thread may read it. When nothing has
// set it (tests, tools), the first read calibrates, on the reading thread,
// taking about kCalibrationSeconds.
double SecondsPerCycle();
// Answers the value it replaces (0 before any).
double SetSecondsPerCycle(double seconds);

// Measures frame times from the performance counter and, over the same
// interval, the time-stamp counter's rate. One thread uses a FrameTimer.
class FrameTimer {
public:
    explicit FrameTimer(const TimerClock& clock = TimerClock::System());

    // Seconds since the previous call (0 on the first), also stored as
    // LastSeconds. Updates SecondsPerCycle from the same interval.
    double Measure();
    double LastSeconds() const { return m_lastSeconds; }

private:
    TimerClock m_clock;
    bool m_started = false;
    int64_t m_counter = 0;
    uint64_t m_cycles = 0;
    double m_lastSeconds = 0.0;
};

}  // namespace Yx
