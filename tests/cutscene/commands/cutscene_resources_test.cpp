// The undo records of the commands library: a component added for the run
// goes at its end, one the entity had stays, and an entity gone first is
// left alone.
#include <gtest/gtest.h>

#include "cutscene/commands/cutscene_resources.h"
#include "cutscene/support/cutscene_test_world.h"
#include "game/ai/co_action_queue.h"

namespace Yx {
namespace {

using test::CutsceneTestWorld;
using test::Probe;

TEST(CutsceneResources, AnActionQueueAddedForTheRunGoesWithTheCommand) {
    CutsceneTestWorld world;
    Entity* bare = world.Make(world.game, "Bare");
    Entity* owner = world.Make(world.game, "Owner");
    Entity* doomed = world.Make(world.game, "Doomed");
    Component* own = owner->AddComponentOfType(CoActionQueue::StaticType());
    ASSERT_NE(own, nullptr);
    auto* command = new Probe(world.log, "walk", 0.0f);
    CoActionQueue* added = EnsureActionQueue(*command, *bare);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(bare->GetComponent<CoActionQueue>(), added);
    EXPECT_EQ(EnsureActionQueue(*command, *bare), added);  // found, no second record
    EXPECT_EQ(EnsureActionQueue(*command, *owner), own);
    ASSERT_NE(EnsureActionQueue(*command, *doomed), nullptr);
    EXPECT_EQ(command->UndoRecordCount(), 2u);
    doomed->Destroy();
    delete command;
    EXPECT_TRUE(added->IsDestroyed());
    EXPECT_EQ(bare->GetComponent<CoActionQueue>(), nullptr);
    EXPECT_EQ(owner->GetComponent<CoActionQueue>(), own);
    EXPECT_FALSE(own->IsDestroyed());
}

}  // namespace
}  // namespace Yx
