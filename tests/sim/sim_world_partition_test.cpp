/*
 * Checks that a world has no entity partition until one is requested, and that a later request
 * moves that same partition instead of building another.
 */
#include <gtest/gtest.h>

#include "object/entity/entity_partition.h"
#include "sim/sim_world.h"

namespace Yx {
namespace {

TEST(SimWorldPartition, MadeOnFirstRequestAndShiftedAfter) {
    SimWorld world(WORLD_Game);
    EXPECT_EQ(world.GetEntityPartition(), nullptr);
    EntityPartition* partition = world.GetOrCreateEntityPartition(vec3(10.0f, 0.0f, 20.0f), 2, 64.0f);
    ASSERT_NE(partition, nullptr);
    // A count of 2 and a size of 64 give a side of 5 * 64 = 320, as 2 * 2 + 1 would.
    EXPECT_EQ(partition->Side(), 5.0f * 64.0f);
    EXPECT_EQ(partition->Centre(), vec3(10.0f, 0.0f, 20.0f));
    EXPECT_EQ(world.GetOrCreateEntityPartition(vec3(-5.0f, 0.0f, 0.0f), 7, 1.0f), partition);
    EXPECT_EQ(partition->Centre(), vec3(-5.0f, 0.0f, 0.0f));
    EXPECT_EQ(partition->Side(), 5.0f * 64.0f);  // the side stays
}

}  // namespace
}  // namespace Yx
