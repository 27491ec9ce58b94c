/*
 * Tests what WorldPhysicsListener does by itself: joining its world's list on construction,
 * leaving it on destruction, and keeping an ordered list of event targets. Small subclasses stand
 * in for the concrete listener and its target.
 */
#include "physics/components/world_physics_listener.h"

#include <gtest/gtest.h>

#include <string>

#include "object/entity/sync_trace_hooks.h"
#include "physics/components/co_physics.h"
#include "physics/world/collision_filter_info.h"
#include "sim/sim_world.h"
#include "support/trace_text.h"

namespace Yx {
namespace {

// Adds no behaviour, so what the tests observe comes from the base class.
class TestListener : public WorldPhysicsListener {
public:
    using WorldPhysicsListener::WorldPhysicsListener;
    PkWorldObject* GetTrackedObject() const override { return nullptr; }
    void SetEnabled(bool) override {}
    void OnFilterChanged(uint32_t, uint32_t) override {}
};

struct SilentTarget : IPhysicsEventListener {};

// Joining and leaving the world's list are traced with the index and the
// list length, for the Game world only.
TEST(WorldPhysicsListener, JoinsAndLeavesTheWorldsListTracedForTheGameWorld) {
    test::TraceText trace;
    SyncTraceSink* previous = SetSyncTraceSink(&trace);
    {
        SimWorld game(WORLD_Game);
        auto* first = new TestListener(5, 1, game, 3);
        auto* second = new TestListener(5, 1, game, 3);
        EXPECT_EQ(game.PhysicsListenerCount(), 2u);
        EXPECT_EQ(first->GetCollisionFilter(), CollisionFilterInfo::Make(5, 1, 3).word);
        EXPECT_TRUE(first->IsActive());
        EXPECT_FALSE(first->IsMuted());
        // Removing index 0 moves the second listener down from 1 to 0, so both removal lines below
        // carry index 0.
        delete first;
        EXPECT_EQ(game.FindPhysicsListener(second), 0);
        delete second;
        EXPECT_EQ(game.PhysicsListenerCount(), 0u);
        // The length is the one after joining but before leaving: 1 and 2 on the way in, 2 and 1
        // on the way out.
        EXPECT_EQ(trace.lines,
                  "Adding PhysicsListener 0x00000000 0x00000001 \n"
                  "Adding PhysicsListener 0x00000001 0x00000002 \n"
                  "Removing PhysicsListener 0x00000000 0x00000002 \n"
                  "Removing PhysicsListener 0x00000000 0x00000001 \n");

        trace.lines.clear();
        SimWorld local(WORLD_LocalGame);
        {
            // The inner scope destroys the listener before the list is counted again.
            TestListener quiet(5, 0, local, 0);
            EXPECT_EQ(local.PhysicsListenerCount(), 1u);
        }
        EXPECT_EQ(local.PhysicsListenerCount(), 0u);
        EXPECT_EQ(trace.lines, "");
    }
    SetSyncTraceSink(previous);
}

TEST(WorldPhysicsListener, TargetsKeepTheirOrderAndTheFirstOccurrenceGoes) {
    SimWorld world(WORLD_LocalGame);
    TestListener listener(1, 0, world, 0);
    SilentTarget a, b;
    listener.AddEventListener(&a);
    listener.AddEventListener(&b);
    listener.AddEventListener(&a);
    listener.AddEventListener(nullptr);
    // The list is a, b, a, as the null was not taken; dropping the first a leaves b, a.
    listener.RemoveEventListener(&a);
    ASSERT_EQ(listener.GetEventListeners().Count(), 2u);
    EXPECT_EQ(listener.GetEventListeners()[0], &b);
    EXPECT_EQ(listener.GetEventListeners()[1], &a);
}

}  // namespace
}  // namespace Yx
