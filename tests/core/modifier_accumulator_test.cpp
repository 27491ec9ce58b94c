/*
 * Checks a running sum of modifiers whose effective value is that sum held between two limits. The
 * sum itself is never clamped, so modifiers can end in any order.
 */
#include "core/modifier_accumulator.h"

#include <gtest/gtest.h>

#include <limits>

namespace Yx {
namespace {

// A damageable's resistance: sum 0, limits -2 and 0.75.
TEST(ModifierAccumulator, ModifiersStackClampAndEndInAnyOrder) {
    ModifierAccumulator resistance(0.0f, -2.0f, 0.75f);
    EXPECT_EQ(resistance.effective, 0.0f);
    ASSERT_TRUE(resistance.Add(0.5f));
    ASSERT_TRUE(resistance.Add(0.5f));
    EXPECT_EQ(resistance.sum, 1.0f);
    EXPECT_EQ(resistance.effective, 0.75f);  // clamped, the sum kept
    // The sum is now 1 - 4 = -3, below the lower limit.
    ASSERT_TRUE(resistance.Add(-4.0f));
    EXPECT_EQ(resistance.effective, -2.0f);
    // Ending the first modifier recomputes from the whole sum.
    ASSERT_TRUE(resistance.Remove(0.5f));
    // The sum is -3.5 here, so the effective value stays at the limit.
    EXPECT_EQ(resistance.effective, -2.0f);
    ASSERT_TRUE(resistance.Remove(-4.0f));
    EXPECT_EQ(resistance.effective, 0.5f);
    ASSERT_TRUE(resistance.Remove(0.5f));
    EXPECT_EQ(resistance.sum, 0.0f);
    EXPECT_EQ(resistance.effective, 0.0f);
}

TEST(ModifierAccumulator, RefusesDeltasThatAreNotFinite) {
    ModifierAccumulator speed(1.0f, 0.25f, 1.25f);
    // One NaN or infinity would spoil the sum for good, since no later removal could bring it
    // back.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity()}) {
        EXPECT_FALSE(speed.Add(bad));
        EXPECT_FALSE(speed.Remove(bad));
    }
    EXPECT_EQ(speed.sum, 1.0f);
    EXPECT_EQ(speed.effective, 1.0f);
}

TEST(ModifierAccumulator, NewLimitsApplyAtOnce) {
    ModifierAccumulator damage(1.0f, 0.25f, 2.0f);
    ASSERT_TRUE(damage.Add(1.5f));
    EXPECT_EQ(damage.effective, 2.0f);
    // The sum of 2.5 was kept behind the old limit of 2, so wider limits reveal it without another
    // Add.
    damage.SetLimits(0.25f, 3.0f);
    EXPECT_EQ(damage.effective, 2.5f);
}

}  // namespace
}  // namespace Yx
