/*
 * A reservation replaces the pool's buffers instead of adding to them, and a refused one leaves
 * the current buffers in place.
 */
#include "world/heightfield_sample_pool.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace Yx {
namespace {

TEST(HeightfieldSamplePool, ReservesReplacesAndRefusesOversizedRequests) {
    EXPECT_TRUE(ReserveHeightfieldSamplePool(64, 3));
    EXPECT_EQ(HeightfieldSamplePoolCount(), 3u);
    EXPECT_TRUE(ReserveHeightfieldSamplePool(64, 2));
    EXPECT_EQ(HeightfieldSamplePoolCount(), 2u);
    {
        test::TraceCapture trace;
        EXPECT_FALSE(ReserveHeightfieldSamplePool(0, 1));
        EXPECT_FALSE(ReserveHeightfieldSamplePool(1u << 20, 1));
        EXPECT_FALSE(ReserveHeightfieldSamplePool(16, 1000));
        // One error is traced per refusal, and the count stays at the 2 from the last successful
        // reservation.
        EXPECT_EQ(trace.ErrorCount(), 3);
    }
    EXPECT_EQ(HeightfieldSamplePoolCount(), 2u);
    ClearHeightfieldSamplePool();
    EXPECT_EQ(HeightfieldSamplePoolCount(), 0u);
}

}  // namespace
}  // namespace Yx
