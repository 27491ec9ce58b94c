#include "animation/ragdoll_pool.h"

#include <gtest/gtest.h>

namespace Yx {
namespace {

// Places in use survive a change of limit; the free count never drops below
// 0 or rises above the limit.
TEST(RagdollPool, ChangingTheLimitKeepsThePlacesInUse) {
    const int32_t original = SetMaxRagdolls(5);
    ASSERT_TRUE(TakeRagdollPlace());
    ASSERT_TRUE(TakeRagdollPlace());
    ASSERT_TRUE(TakeRagdollPlace());
    EXPECT_EQ(FreeRagdolls(), 2);

    EXPECT_EQ(SetMaxRagdolls(8), 5);
    EXPECT_EQ(FreeRagdolls(), 5);
    SetMaxRagdolls(2);  // three in use, two allowed
    EXPECT_EQ(FreeRagdolls(), 0);
    EXPECT_FALSE(TakeRagdollPlace());
    for (int i = 0; i < 4; ++i)
        ReturnRagdollPlace();
    EXPECT_EQ(FreeRagdolls(), 2);
    EXPECT_EQ(MaxRagdolls(), 2);

    SetMaxRagdolls(original);
    EXPECT_EQ(FreeRagdolls(), original);
}

}  // namespace
}  // namespace Yx
