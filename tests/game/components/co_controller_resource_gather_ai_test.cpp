// The resource gatherer: which pickup it chooses, when it follows its
// creator, the reselection when its pickup goes, collecting without a
// gather animation, and its end when the creator is gone.
#include "game/components/co_controller_resource_gather_ai.h"

#include <gtest/gtest.h>

#include "game/components/co_resource.h"
#include "game/components/test_pickup_world.h"
#include "navigation/co_navigation.h"
#include "object/entity/state_machine.h"
#include "support/fixtures/bodiless_physics.h"

namespace Yx::test {
namespace {

using Gatherer = CoControllerResourceGatherAI;

class ResourceGatherAITest : public PickupWorld {
protected:
    // A unit at the origin serving a creator at creatorAt, with the three
    // states.
    Gatherer* Unit(const vec3& creatorAt, bool navigation = false) {
        creator = Make("Creator", creatorAt);
        Entity* unit = Make("Unit", vec3(0.0f, 0.0f, 0.0f), new BodilessPhysics);
        if (navigation) {
            EXPECT_TRUE(unit->AddComponent(new CoNavigation));
        }
        auto* gatherer = new Gatherer;
        StateMachine& machine = gatherer->GetOrCreateStateMachine();
        for (const char* state : {"CoControllerResourceGatherAI::FollowingCreator",
                                  "CoControllerResourceGatherAI::PathingToResource",
                                  "CoControllerResourceGatherAI::GatheringResource"})
            EXPECT_NE(machine.AddState(Name::Intern(state)), nullptr) << state;
        EXPECT_TRUE(unit->AddComponent(gatherer));
        gatherer->SetCreator(creator);
        return gatherer;
    }
    CoResource* Pickup(const vec3& at, bool alive = true) {
        auto* resource = new CoResource;
        resource->alive = alive;
        Make("Pickup", at)->AddComponent(resource);
        return resource;
    }
    template <class S>
    static bool In(Gatherer* gatherer) {
        State* state = gatherer->GetStateMachine()->GetCurrentState();
        return state != nullptr && state->IsA(S::StaticType());
    }

    Entity* creator = nullptr;
};

// The search: a pickup 14 from the unit but 26 from the creator is ignored,
// one not alive too; of two at the same distance the earlier wins; none
// without a creator.
TEST_F(ResourceGatherAITest, FindNearestResource) {
    Gatherer* gatherer = Unit(vec3(-12.0f, 0.0f, 0.0f));
    Pickup(vec3(14.0f, 0.0f, 0.0f));
    Pickup(vec3(0.0f, 0.0f, 3.0f), false);
    EXPECT_EQ(gatherer->FindNearestResource(), nullptr);
    CoResource* first = Pickup(vec3(0.0f, 0.0f, 6.0f));
    Pickup(vec3(0.0f, 0.0f, -6.0f));
    EXPECT_EQ(gatherer->FindNearestResource(), first);
    CoResource* nearer = Pickup(vec3(4.0f, 0.0f, 0.0f));
    EXPECT_EQ(gatherer->FindNearestResource(), nearer);
    gatherer->SetCreator(nullptr);
    EXPECT_EQ(gatherer->FindNearestResource(), nullptr);
}

// With the defaults the unit paths to its creator beyond 8.25 units only.
TEST_F(ResourceGatherAITest, FollowsBeyondAThirdOfTheReach) {
    for (const float away : {8.2f, 8.3f}) {
        Gatherer* gatherer = Unit(vec3(away, 0.0f, 0.0f), true);
        StateMachine& machine = *gatherer->GetStateMachine();
        machine.Tick(kTick);
        ASSERT_TRUE(In<Gatherer::FollowingCreator>(gatherer)) << away;
        CoNavigation* navigation = CoNavigation::Of(gatherer->GetEntity());
        EXPECT_EQ(navigation->targetEntity.Get() == creator, away > 8.25f) << away;
        EXPECT_EQ(navigation->skipPathMoveHook != 0, away > 8.25f) << away;
    }
}

// A pickup in reach: pathing, then gathering (automatic reselection off),
// collected for the creator in the first gathering think without an
// animation; then reselection is back on.
TEST_F(ResourceGatherAITest, GathersWithoutAnAnimation) {
    Gatherer* gatherer = Unit(vec3(3.0f, 0.0f, 0.0f));
    CoResource* pickup = Pickup(vec3(0.0f, 0.0f, 8.0f));
    StateMachine& machine = *gatherer->GetStateMachine();
    machine.Tick(kTick);
    ASSERT_TRUE(In<Gatherer::PathingToResource>(gatherer));
    EXPECT_EQ(gatherer->GetResource(), pickup->GetEntity());
    pickup->GetEntity()->GetCoTransform()->SetAbsPosition(vec3(0.0f, 0.0f, 4.9f));
    machine.Tick(kTick);
    ASSERT_TRUE(In<Gatherer::GatheringResource>(gatherer));
    EXPECT_FALSE(machine.IsAutoSelect());
    machine.Tick(kTick);
    EXPECT_TRUE(pickup->IsCollected());
    EXPECT_TRUE(machine.IsAutoSelect());
    EXPECT_EQ(machine.Interval(), CoControllerAI::kReselectInterval);
}

// A pickup removed while the unit walks to it: the next tick reselects.
TEST_F(ResourceGatherAITest, ARemovedPickupReselectsAtOnce) {
    Gatherer* gatherer = Unit(vec3(3.0f, 0.0f, 0.0f));
    CoResource* pickup = Pickup(vec3(0.0f, 0.0f, 10.0f));
    StateMachine& machine = *gatherer->GetStateMachine();
    machine.Tick(kTick);
    ASSERT_TRUE(In<Gatherer::PathingToResource>(gatherer));
    Remove(pickup->GetEntity());
    machine.Tick(kTick);
    EXPECT_TRUE(In<Gatherer::FollowingCreator>(gatherer));
}

// The creator gone: following scores 1 and the unit, without a damageable,
// is destroyed.
TEST_F(ResourceGatherAITest, AnOrphanEndsItself) {
    Gatherer* gatherer = Unit(vec3(3.0f, 0.0f, 0.0f));
    gatherer->SetCreator(nullptr);
    StateMachine& machine = *gatherer->GetStateMachine();
    machine.Tick(kTick);
    ASSERT_TRUE(In<Gatherer::FollowingCreator>(gatherer));
    EXPECT_FLOAT_EQ(machine.GetCurrentState()->GetScore(), Gatherer::kOrphanScore);
    EXPECT_TRUE(gatherer->GetEntity()->IsDestroyed());
}

}  // namespace
}  // namespace Yx::test
