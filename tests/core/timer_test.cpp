#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/timer.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// A clock driven by the busy loop: each iteration moves the performance
// counter and the cycle counter by fixed amounts.
struct FakeClock {
    static inline uint64_t work = 0;
    static inline int64_t counterPerIteration = 0;
    static inline uint64_t cyclesPerIteration = 0;
    static inline std::vector<uint32_t> loops;

    static int64_t Counter() { return int64_t(work) * counterPerIteration; }
    static uint64_t Cycles() { return work * cyclesPerIteration; }
    static void Busy(uint32_t iterations) {
        loops.push_back(iterations);
        work += iterations;
    }
    static TimerClock Make(int64_t frequency, int64_t counterStep, uint64_t cycleStep) {
        work = 0;
        counterPerIteration = counterStep;
        cyclesPerIteration = cycleStep;
        loops.clear();
        return {&Counter, frequency, &Cycles, &Busy};
    }
};

TEST(Timer, CalibrationSpinsUntilTheIntervalHasPassed) {
    struct Case {
        int64_t frequency;
        int64_t counterStep;
        uint64_t cycleStep;
        size_t spins;
    };
    const Case cases[] = {
        {1000000, 1, 3, 63},                                 // 63 x 64 us reach the 4 ms
        {1000000, 100000, 2, 1},                             // the first spin already lasts 6.4 s
        {1000000000000, 1, 5, Timer::kMaxCalibrationReads},  // never long enough: the last read counts
    };
    for (const Case& c : cases) {
        const double secondsPerCycle = Timer::CalibrateTsc(FakeClock::Make(c.frequency, c.counterStep, c.cycleStep));
        ASSERT_EQ(FakeClock::loops.size(), c.spins);
        EXPECT_EQ(FakeClock::loops.back(), Timer::kCalibrationSpin);
        const double expected = double(c.counterStep) / double(c.frequency) / double(c.cycleStep);
        EXPECT_DOUBLE_EQ(secondsPerCycle, expected);
        EXPECT_DOUBLE_EQ(SecondsPerCycle(), expected);
        EXPECT_NEAR(double(Timer::TscTicksPerSecond()) * expected, 1.0, 1e-9);
    }
}

TEST(Timer, CalibrationWithoutUsableFiguresFallsBack) {
    test::TraceCapture trace;
    // The cycle counter never moves: no division by zero, a nanosecond rate.
    EXPECT_DOUBLE_EQ(Timer::CalibrateTsc(FakeClock::Make(1000000, 1000000, 0)), 1e-9);
    SetSecondsPerCycle(2e-9);
    EXPECT_DOUBLE_EQ(Timer::CalibrateTsc(FakeClock::Make(0, 1, 1)), 2e-9);
    EXPECT_EQ(trace.ErrorCount(), 2);
}

TEST(Timer, FrameTimerMeasuresFrameTimeAndCycleRate) {
    FrameTimer timer(FakeClock::Make(1000000, 1, 3000));
    const double previous = SetSecondsPerCycle(1.0);
    EXPECT_EQ(SetSecondsPerCycle(1.0), 1.0);
    EXPECT_EQ(timer.Measure(), 0.0);  // the first call only starts the clock
    EXPECT_EQ(SecondsPerCycle(), 1.0);
    FakeClock::Busy(16667);
    EXPECT_DOUBLE_EQ(timer.Measure(), 0.016667);
    EXPECT_DOUBLE_EQ(timer.LastSeconds(), 0.016667);
    EXPECT_DOUBLE_EQ(SecondsPerCycle(), 0.016667 / (16667.0 * 3000.0));
    EXPECT_EQ(timer.Measure(), 0.0);  // no time passed: the rate stays
    EXPECT_DOUBLE_EQ(SecondsPerCycle(), 0.016667 / (16667.0 * 3000.0));
    SetSecondsPerCycle(previous);
}

// The one real calibration of the test program; how long it takes is not
// checked.
TEST(TimerSystem, CalibratesTheRealCounters) {
    const double secondsPerCycle = Timer::CalibrateTsc();
    EXPECT_GT(secondsPerCycle, 0.0);
    EXPECT_LT(secondsPerCycle, 1e-6);  // any counter of at least a megahertz
    EXPECT_NEAR(double(Timer::TscTicksPerSecond()) * secondsPerCycle, 1.0, 1e-6);
}

}  // namespace
}  // namespace Yx
