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
    // Calibration stops at the first attempt that lasts longer than this.
    static constexpr double kCalibrationSeconds = 0.05;
    // Attempts run 2^0, 2^2, ... 2^28 busy iterations at most.
    static constexpr int kMaxCalibrationAttempts = 15;

    // Measures the time-stamp counter against the performance counter: for
    // n = 0, 2, ... 28 reads both, busy-loops 2^n iterations and reads both
    // again, stopping once the interval exceeds kCalibrationSeconds (about
    // 0.05-0.1 s at start-up). Stores the ticks per second and
    // SecondsPerCycle from the last attempt and returns the seconds per tick.
    static double CalibrateTsc(const TimerClock& clock = TimerClock::System());
    // What the last calibration stored (0 before any).
    static int64_t TscTicksPerSecond();
};

// Seconds per time-stamp-counter tick: set by Timer::CalibrateTsc, which the
// application's start-up calls once before it starts other threads, and kept
// up to date by FrameTimer::Measure. Any thread may read it. When nothing has
// set it (tests, tools), the first read calibrates, on the reading thread,
// taking 0.05-0.1 s.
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
