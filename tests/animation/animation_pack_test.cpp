// The animation records as the game loads them: text data packed by rspack
// (tests/animation/packs) and read through the blocking reference get.
#include <gtest/gtest.h>

#include "animation/anim_map.h"
#include "animation/attachment_point_table.h"
#include "resources/files/file_system.h"
#include "resources/rs_pack_mount.h"
#include "resources/rs_system.h"

namespace Yx {
namespace {

class AnimationPackTest : public ::testing::Test {
protected:
    // The order is fixed: the read root must be set before the pack is opened from a path relative
    // to it, and the resource system must be running before a pack can be mounted.
    void SetUp() override {
        FileSystem::Init();
        FileSystem::SetReadRoot(YX_TEST_ANIM_PACK_ROOT);
        ASSERT_TRUE(Rs_Init());
        ASSERT_NE(Rs_MountPack("Win/Packs/Animation.~p", false), nullptr);
    }
    void TearDown() override {
        Rs_Shutdown();
        FileSystem::Init();
    }
};

TEST_F(AnimationPackTest, PackedRecordsLoadThroughTheBlockingGet) {
    const AttachmentPointTable* table = AttachmentPointTableRef::Resolve("Mech/Points").Get();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->PointCount(), 3u);
    // Points are addressed by their position in the packed list, which groups also use as their
    // indices, so packing must keep the order.
    EXPECT_EQ(table->GetPoint(2)->Get<0>(), Name::Intern("LeftHand"));
    EXPECT_EQ(table->GetPoint(1)->Get<2>(), Euler(0, 90, 0));
    ASSERT_NE(table->FindGroup(Name::Intern("Hands")), nullptr);
    EXPECT_EQ(table->FindGroup(Name::Intern("Hands"))->Count(), 2u);

    const AnimMap* map = AnimMapRef::Resolve("Mech/Ride").Get();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Count(), 1u);
    const AnimRef run = AnimRef::Resolve("Anims/Run");
    ASSERT_TRUE(run.IsValid());
    // The map leads from one clip reference to another: looking up the run gives the riding run.
    EXPECT_EQ(map->Lookup(run), AnimRef::Resolve("Anims/RideRun"));
    // A name that the pack does not hold resolves to a reference whose Get gives null.
    EXPECT_EQ(AnimMapRef::Resolve("Mech/Missing").Get(), nullptr);
}

}  // namespace
}  // namespace Yx
