// The frame protocol of a world: the accumulator, the tick limits, the time
// scale, and what a tick does without input or session.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "object/entity/entity.h"
#include "sim/sim_test_support.h"
#include "sim/sim_world.h"
#include "support/test_support.h"

namespace Yx {
namespace {

// A thirtieth of a second: the tests below read 15 ticks per second at twice this step and 60 at
// half of it.
constexpr float kStep = SimWorld::kBaseStep;

// The frame as the manager runs it; answers the ticks run.
int RunFrame(SimWorld& world, float frameTime) {
    world.BeginFrame(frameTime);
    int ticks = 0;
    // Each tick lowers the accumulator and raises the frame's tick count, which is what ends the
    // loop. Without an active session neither changes, so the test of that case calls Tick
    // directly.
    while (world.ShouldTick()) {
        world.Tick();
        ++ticks;
    }
    return ticks;
}

TEST(SimWorld, FramesRunTheTicksTheAccumulatorAndLimitsAllow) {
    // A tick is due once the accumulator plus a tenth of a step reaches a full step: 0.9 is
    // enough, while 0.8 gives only 0.9. A frame of 0.3 s holds nine steps, so the 1, 2 and 8
    // expected for it are limits and not the time running out.
    const struct {
        const char* name;
        float speed;  // time-scale channel 1
        bool locked;
        // Run in order, with only the last one checked. The rows with another speed run one step
        // first, because a new time scale, and the higher limit it brings, takes effect with a
        // tick.
        std::vector<float> frames;
        int lastFrameTicks;
    } cases[] = {
        {"one step", 1.0f, false, {kStep}, 1},
        {"0.9 of a step is enough", 1.0f, false, {0.9f * kStep + 1e-6f}, 1},
        {"0.8 of a step is not", 1.0f, false, {0.8f * kStep}, 0},
        {"two ticks at most", 1.0f, false, {0.3f}, 2},
        {"a frame of 0.5 s is not long", 1.0f, false, {0.5f}, 2},
        {"a long frame runs one tick", 1.0f, false, {2.0f}, 1},
        {"locked to the frame rate", 1.0f, true, {0.3f}, 1},
        {"speed 2: up to eight", 2.0f, false, {kStep, 0.3f}, 8},
        {"speed 1.00001 keeps two", 1.00001f, false, {kStep, 0.3f}, 2},
        {"speed 1.0001 gives eight", 1.0001f, false, {kStep, 0.3f}, 8},
    };
    test::SimSeams seams;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case, so no accumulator or scale carries over.
        SimWorld world(WORLD_FX);
        world.Init();
        world.SetTimeScale(1, c.speed);
        world.SetLockedToFrameRate(c.locked);
        int ticks = -1;
        for (float frame : c.frames)
            ticks = RunFrame(world, frame);
        EXPECT_EQ(ticks, c.lastFrameTicks);
    }
}

TEST(SimWorld, AccumulatorCarriesAtMostOneAndAHalfSteps) {
    test::SimSeams seams;
    SimWorld world(WORLD_FX);
    world.Init();
    // One tick out of two seconds leaves about 1.967 s. The next frame cuts that to one and a half
    // steps, 0.05 s, before adding its own two seconds, which makes 2.05 s.
    EXPECT_EQ(RunFrame(world, 2.0f), 1);
    EXPECT_FLOAT_EQ(world.Accumulator(), 2.0f - kStep);
    EXPECT_TRUE(world.BeginFrame(2.0f));
    EXPECT_TRUE(world.IsLongFrame());
    EXPECT_FLOAT_EQ(world.Accumulator(), 1.5f * kStep + 2.0f);
}

TEST(SimWorld, TickRunsWhenTheSlackMeetsTheStepExactly) {
    test::SimSeams seams;
    SimWorld world(WORLD_FX);
    world.Init();
    // The slack that ShouldTick grants, worked out here the same way so that the sums round alike.
    const float slack = 0.1f * kStep;
    float filled = kStep - slack;
    // The largest accumulator that still falls short, and the next one up.
    while (filled + slack >= kStep)
        filled = std::nextafter(filled, 0.0f);
    // Adjacent floats on either side of the limit: filled falls short by the smallest possible
    // amount, and exact must sum to the step itself, which proves that equality is enough to tick.
    const float exact = std::nextafter(filled, 1.0f);
    ASSERT_EQ(exact + slack, kStep);

    world.BeginFrame(filled);
    EXPECT_FALSE(world.ShouldTick());
    // A second world, since the first already holds the time of its frame.
    SimWorld other(WORLD_FX);
    other.Init();
    other.BeginFrame(exact);
    EXPECT_TRUE(other.ShouldTick());
}

TEST(SimWorld, WorldWithoutInputNeverTicks) {
    test::SimSeams seams;
    SimWorld world(WORLD_Debug);
    world.Init();
    seams.ready[WORLD_Debug] = false;
    // Ten steps of time are waiting, so only the missing input can hold the tick back.
    world.BeginFrame(10 * kStep);
    EXPECT_FALSE(world.ShouldTick());

    // No input records at all: a world without a stream is not ready.
    SimWorldInput* records = SetSimWorldInput(nullptr);
    EXPECT_FALSE(world.IsInputReady());
    EXPECT_FALSE(world.ShouldTick());
    // Without records both calls have nothing to ask; returning normally is the whole check.
    world.UpdateInput();
    world.FetchInput();
    SetSimWorldInput(records);
}

TEST(SimWorld, TickWithoutSessionOnlyScalesTimeAndDestroys) {
    test::SimSeams seams;
    seams.sessionActive = false;
    SimWorld world(WORLD_Game);
    world.Init();
    // Destroy only marks the entity; it is the tick below that brings the world's count to zero.
    test::Spawn(world, nullptr, "SimProbe", "Gone")->GetEntity()->Destroy();
    world.SetTimeScale(0, 2.0f);
    world.BeginFrame(3 * kStep);
    const float accumulator = world.Accumulator();

    // Called without asking ShouldTick. The new step of two thirtieths is taken up, but the
    // counters and the accumulator stay as they were.
    world.Tick();
    EXPECT_FLOAT_EQ(world.Step(), 2.0f * kStep);
    EXPECT_FLOAT_EQ(world.TicksPerSecond(), 15.0f);
    EXPECT_EQ(world.EntityCount(), 0u);
    EXPECT_EQ(world.ElapsedTicks(), 0u);
    EXPECT_EQ(world.ElapsedTime(), 0.0);
    EXPECT_EQ(world.TicksThisFrame(), 0);
    EXPECT_EQ(world.Accumulator(), accumulator);
}

TEST(SimWorld, TickAdvancesTheCounters) {
    test::SimSeams seams;
    SimWorld world(WORLD_Game);
    world.Init();
    world.BeginFrame(2 * kStep);
    world.Tick();
    world.Tick();
    EXPECT_EQ(world.ElapsedTicks(), 2u);
    // Compared exactly because time is summed in double and doubling a value loses nothing; the
    // accumulator is a float and gets a tolerance.
    EXPECT_EQ(world.ElapsedTime(), 2.0 * double(kStep));
    EXPECT_EQ(world.TicksThisFrame(), 2);
    EXPECT_NEAR(world.Accumulator(), 0.0f, 1e-7f);
}

TEST(SimWorld, TimeScaleAppliesFromTheNextTick) {
    test::SimSeams seams;
    SimWorld world(WORLD_FX);
    world.Init();
    world.SetTimeScale(0, 0.5f);
    world.SetTimeScale(1, 3.0f);
    // Setting a scale changes neither the step nor the combined scale until a tick has run.
    EXPECT_EQ(world.Step(), kStep);
    EXPECT_EQ(world.Scale(), 1.0f);
    RunFrame(world, kStep);
    EXPECT_FLOAT_EQ(world.Step(), 0.5f * kStep);
    EXPECT_FLOAT_EQ(world.TicksPerSecond(), 60.0f);
    // The product of both channels, 0.5 * 3, whereas the step follows channel 0 alone.
    EXPECT_FLOAT_EQ(world.Scale(), 1.5f);
    EXPECT_EQ(world.MaxTicksPerFrame(), 8);
}

TEST(SimWorld, BadFrameTimesAndTimeScalesAreRefused) {
    test::SimSeams seams;
    test::TraceCapture trace;
    SimWorld world(WORLD_FX);
    world.Init();
    // Each refused time leaves the accumulator at zero and, as the count at the end shows, logs no
    // error.
    for (float frame : {-1.0f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(frame);
        world.BeginFrame(frame);
        EXPECT_EQ(world.Accumulator(), 0.0f);
        EXPECT_FALSE(world.ShouldTick());
    }
    // Only channels 0 and 1 exist, and a scale must be positive and finite. At 30.5 a tick would
    // last 30.5 / 30, about 1.017 s.
    const struct {
        int32_t channel;
        float value;
    } refused[] = {
        {0, 0.0f},
        {0, -1.0f},
        {1, std::numeric_limits<float>::quiet_NaN()},
        {1, std::numeric_limits<float>::infinity()},
        {2, 1.0f},
        {-1, 1.0f},
        // Past a tick of one second: data's 1e30 would change the outcome.
        {0, 1e30f},
        {1, 30.5f},
    };
    for (const auto& c : refused)
        world.SetTimeScale(c.channel, c.value);
    // Asked again every tick, a refusal is logged once.
    world.SetTimeScale(1, 30.5f);
    world.SetTimeScale(1, 30.5f);
    // One error for each of the eight rows; the two repeats of 30.5 add none.
    EXPECT_EQ(trace.ErrorCount(), int(std::size(refused)));
    EXPECT_EQ(world.TimeScale(0), 1.0f);
    EXPECT_EQ(world.TimeScale(1), 1.0f);
}

}  // namespace
}  // namespace Yx
