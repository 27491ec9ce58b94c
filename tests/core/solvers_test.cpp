#include "core/solvers.h"

#include <gtest/gtest.h>

#include "core/clock_time.h"
#include "core/spring.h"

namespace Yx {
namespace {

TEST(SolveQuadratic, RegularAndDegenerateCases) {
    struct Case {
        const char* name;
        float a, b, c;
        int count;
        float r1, r2;
    };
    const Case cases[] = {
        {"two roots", 1, -3, 2, 2, 2, 1},
        {"negative roots", 1, 3, 2, 2, -2, -1},
        {"double root", 1, -2, 1, 1, 1, 1},
        {"no real root", 1, 0, 1, 0, 0, 0},
        {"linear (a below 2^-23)", 1e-9f, 2, -4, 1, 2, 2},
        {"q zero: b = c = 0", 2, 0, 0, 1, 0, 0},
        {"nothing to solve", 0, 0, 5, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float r1 = 0, r2 = 0;
        EXPECT_EQ(SolveQuadratic(c.a, c.b, c.c, &r1, &r2), c.count);
        EXPECT_FLOAT_EQ(r1, c.r1);
        EXPECT_FLOAT_EQ(r2, c.r2);
    }
}

TEST(BallisticAngle, SolvesOrRetriesFourTimes) {
    const float g = 10.0f;
    // 45 degrees to a target 10 away on level ground: v^2 = g d.
    float angle = kPi / 4, speed = -1;
    EXPECT_TRUE(BallisticAngle({10, 0, 0}, {0, 0, 0}, &angle, &speed, g));
    EXPECT_NEAR(speed, 10.0f, 1e-4f);
    EXPECT_EQ(angle, kPi / 4);

    // Directly above: angle and speed 0.
    angle = 1;
    EXPECT_TRUE(BallisticAngle({0, 5, 0}, {0, 0, 0}, &angle, &speed, g));
    EXPECT_EQ(angle, 0.0f);
    EXPECT_EQ(speed, 0.0f);

    // A target high above the line of 0.2 rad needs the angle enlarged three
    // times (0.2 * 1.25^3 = 0.39: tan 0.39 * 10 > 4).
    angle = 0.2f;
    EXPECT_TRUE(BallisticAngle({10, 3.5f, 0}, {0, 0, 0}, &angle, &speed, g));
    EXPECT_FLOAT_EQ(angle, 0.2f * 1.25f * 1.25f * 1.25f);

    // Unreachable: four tries, the angle stays enlarged, speed unwritten.
    angle = 0.1f;
    speed = 42;
    EXPECT_FALSE(BallisticAngle({10, 100, 0}, {0, 0, 0}, &angle, &speed, g));
    EXPECT_FLOAT_EQ(angle, 0.1f * 1.25f * 1.25f * 1.25f * 1.25f);
    EXPECT_EQ(speed, 42.0f);
}

TEST(BallisticSolveAngle, LowerArcOrFasterRetries) {
    const float g = 10.0f;
    float angle = 0, speed = 10;
    EXPECT_TRUE(BallisticSolveAngle({10, 0, 0}, {0, 0, 0}, &angle, &speed, g));
    EXPECT_NEAR(angle, kPi / 4, 1e-3f);  // exactly the maximum range
    speed = 20;
    EXPECT_TRUE(BallisticSolveAngle({10, 0, 0}, {0, 0, 0}, &angle, &speed, g));
    EXPECT_NEAR(angle, 0.5f * Asin(10 * g / 400.0f), 1e-4f);  // the flat arc
    // Too slow: the speed grows by 1.25 until the target is in range.
    speed = 8;
    EXPECT_TRUE(BallisticSolveAngle({10, 0, 0}, {0, 0, 0}, &angle, &speed, g));
    EXPECT_FLOAT_EQ(speed, 10.0f);
    speed = 1;
    EXPECT_FALSE(BallisticSolveAngle({100, 0, 0}, {0, 0, 0}, &angle, &speed, g));
    // No gravity: aim straight at it.
    speed = 5;
    EXPECT_TRUE(BallisticSolveAngle({10, 10, 0}, {0, 0, 0}, &angle, &speed, 0.0f));
    EXPECT_NEAR(angle, kPi / 4, 1e-6f);
}

TEST(ClockAddSeconds, WrapsMinutesAndHours) {
    struct Case {
        uint32_t minute, hour;
        float seconds;
        uint32_t h, m;
        float s;
    };
    const Case cases[] = {
        {70, 25, 130.0f, 2, 12, 10.0f},  // 25:70 + 130 s = 02:12:10
        {0, 0, 0.0f, 0, 0, 0.0f},
        {59, 23, 61.5f, 0, 0, 1.5f},          // past midnight
        {30, 12, 86400.0f, 12, 30, 0.0f},     // a whole day
        {0xFFFFFFFFu, 0, 0.0f, 4, 15, 0.0f},  // 71582788 h 15 min; 71582788 mod 24 = 4
        {10, 5, -30.0f, 5, 9, 30.0f},         // backwards, borrowing a minute
        {0, 0, -61.0f, 23, 58, 59.0f},        // backwards past midnight
    };
    for (const Case& c : cases) {
        const ClockTime t = ClockAddSeconds(c.minute, c.hour, c.seconds);
        EXPECT_EQ(t.hours, c.h) << c.minute << " " << c.hour << " " << c.seconds;
        EXPECT_EQ(t.minutes, c.m);
        EXPECT_FLOAT_EQ(t.seconds, c.s);
    }
}

TEST(Spring, CriticallyDampedSpringSettlesWithoutOvershoot) {
    SpringFloat s;
    s.position = 10.0f;
    s.goal = 0.0f;
    s.k = 50.0f;
    s.dampingRatio = 1.0f;
    float previous = s.position;
    for (int i = 0; i < 240; ++i) {
        s.Update(1.0f / 60.0f);
        ASSERT_LE(s.position, previous + 1e-6f);
        ASSERT_GE(s.position, -1e-4f);
        previous = s.position;
    }
    EXPECT_NEAR(s.position, 0.0f, 1e-3f);

    SpringVec3 v;
    v.position = {10, 0, -10};
    v.k = 50.0f;
    for (int i = 0; i < 240; ++i)
        v.Update(1.0f / 60.0f);
    EXPECT_NEAR(v.position.x, s.position, 1e-6f);
    EXPECT_NEAR(v.position.z, -s.position, 1e-6f);
    // One RK4 step from rest at displacement d: dv = -k d h (1 - ...) < 0.
    EXPECT_LT(SpringRK4Delta(0.0f, 1.0f, 50.0f, 0.01f, 1.0f), 0.0f);
}

}  // namespace
}  // namespace Yx
