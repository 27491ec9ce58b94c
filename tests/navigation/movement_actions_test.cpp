#include "navigation/movement_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "navigation/co_locomotion.h"
#include "navigation/co_navigation.h"
#include "object/entity/destroy_queue.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/rtti_type.h"
#include "object/reflection/type_registry.h"
#include "sim/world_type.h"

namespace Yx {
namespace {

class MovementTest : public ::testing::Test {
protected:
    ~MovementTest() override {
        delete mover;
        delete other;
    }
    EntityWorld world{WORLD_Game};
    Domain domain{Name::Intern("MovementDomain")};
    Entity* mover = Entity::Create(Name::Intern("Mover"), &world, &domain);
    Entity* other = Entity::Create(Name::Intern("Other"), &world, &domain);
};

// Runs action (taken) for one tick as the child of a root action of owner;
// answers the root's status (a failed child fails it).
Action::Status RunUnder(Component& owner, Action* action) {
    Action root;
    root.SetOwner(&owner);
    root.AddChild(action);
    return root.Tick(0.1f);
}

// Records the messages that reach the entity, in order.
class MessageLog : public RTTIObject {
public:
    void HandleMessage(Message& message) override { names.push_back(message.GetType().CStr()); }
    std::vector<std::string> names;
};

TEST_F(MovementTest, FacingRequestsTakeFreeSlotsAndTheHighestPriorityWinsEachChannel) {
    auto* locomotion = new CoLocomotion();
    ASSERT_TRUE(mover->AddComponent(locomotion));
    int32_t look = -1;
    int32_t face = -1;
    int32_t body = -1;
    EXPECT_EQ(locomotion->SetLookAtEntity(look, other, 1, 5, vec3(0, 2, 0)), 0);
    EXPECT_EQ(locomotion->SetLookAtEntity(face, mover, 3, 5, vec3(0, 2, 0)), 1);
    EXPECT_EQ(locomotion->SetLookAtEntity(body, nullptr, 4, 9, vec3(0, 2, 0)), 2);
    const auto& requests = locomotion->LookRequests();
    EXPECT_EQ(requests[0].mode, CoLocomotion::kFacing_Entity);
    EXPECT_EQ(requests[0].entity.Handle(), other->Handle());
    EXPECT_EQ(requests[0].point, vec3(0, 2, 0));
    EXPECT_EQ(requests[1].mode, CoLocomotion::kFacing_Owner);
    EXPECT_EQ(requests[2].mode, CoLocomotion::kFacing_None);
    EXPECT_EQ(requests[2].point, vec3());

    // Equal priorities: the earlier slot; channel 4 only the body request.
    EXPECT_EQ(locomotion->WinningRequest(1), 0);
    EXPECT_EQ(locomotion->WinningRequest(2), 1);
    EXPECT_EQ(locomotion->WinningRequest(4), 2);
    locomotion->ReleaseLookRequest(look);
    EXPECT_EQ(look, -1);
    EXPECT_EQ(locomotion->WinningRequest(1), 1);
    // The freed slot is taken again before the list grows.
    EXPECT_EQ(locomotion->AllocRequest(), 0);
    locomotion->ReleaseLookRequest(face);
    locomotion->ReleaseLookRequest(body);
    EXPECT_EQ(locomotion->WinningRequest(4), -1);
}

TEST_F(MovementTest, DestroyLocomotionTakesTheComponentOnce) {
    auto* locomotion = new CoLocomotion();
    ASSERT_TRUE(mover->AddComponent(locomotion));
    EXPECT_TRUE(DestroyLocomotion(*mover));
    EXPECT_EQ(CoLocomotion::Of(mover), nullptr);
    EXPECT_FALSE(DestroyLocomotion(*mover));
    ProcessPendingDestroys();
}

TEST_F(MovementTest, TheSpeedScalerIsTheClampedSumOfItsModifiers) {
    CoLocomotion locomotion;
    EXPECT_EQ(locomotion.GetSpeedScaler(), 1.0f);
    EXPECT_EQ(locomotion.GetTurnRate(), 750.0f);
    // Twice +1 from 1.0: the sum 3, the scaler 1.5; then -1 leaves 2 and 1.5.
    ASSERT_TRUE(locomotion.SpeedModifiers().Add(1.0f));
    ASSERT_TRUE(locomotion.SpeedModifiers().Add(1.0f));
    EXPECT_EQ(locomotion.SpeedModifiers().sum, 3.0f);
    EXPECT_EQ(locomotion.GetSpeedScaler(), 1.5f);
    ASSERT_TRUE(locomotion.SpeedModifiers().Remove(1.0f));
    EXPECT_EQ(locomotion.GetSpeedScaler(), 1.5f);
    ASSERT_TRUE(locomotion.SpeedModifiers().Add(-2.0f));
    EXPECT_EQ(locomotion.GetSpeedScaler(), 0.25f);
}

TEST_F(MovementTest, NavigationDefaultsAndIgnoringThePath) {
    auto* navigation = new CoNavigation();
    ASSERT_TRUE(mover->AddComponent(navigation));
    EXPECT_EQ(navigation->GetDefaultDistanceTolerance(), CoNavigation::kDefaultDistanceTolerance);
    // No transform: not on navigable ground, unless the path is ignored.
    EXPECT_FALSE(navigation->IsOnNavigableGround());
    navigation->SetIgnorePath(true, true);
    EXPECT_TRUE(navigation->IsOnNavigableGround());
    EXPECT_TRUE(navigation->IgnoresPathUntilNavigable());
    navigation->SetIgnorePath(false, true);
    EXPECT_FALSE(navigation->IgnoresPathUntilNavigable());

    navigation->StartGetBackOnPath();
    EXPECT_EQ(navigation->GetState(), CoNavigation::kState_GetBackOnPath);
    navigation->Stop();
    EXPECT_EQ(navigation->GetState(), CoNavigation::kState_Idle);
}

// No path can be found yet: a path action fails, its move ending with the
// failure message; an action whose owner has no navigation or whose target
// is gone fails too.
TEST_F(MovementTest, PathActionsFailUntilPathsCanBeFound) {
    auto* navigation = new CoNavigation();
    ASSERT_TRUE(mover->AddComponent(navigation));
    MessageLog messages;
    MessageLog* log = &messages;
    ASSERT_TRUE(mover->AddMessageListener(log));

    EXPECT_EQ(RunUnder(*navigation, new PathToPointAction(vec3(4, 0, 4))), Action::Failed);
    EXPECT_EQ(navigation->GetMoveState(), CoNavigation::kMove_Failed);
    EXPECT_EQ(log->names, std::vector<std::string>({"OnMoveFailedMessage"}));

    EXPECT_EQ(RunUnder(*navigation, new PathToEntityAction(vec3(), false, nullptr)), Action::Failed);
    EXPECT_EQ(log->names.size(), 1u);  // never asked

    auto* stray = new CoLocomotion();
    ASSERT_TRUE(other->AddComponent(stray));
    EXPECT_EQ(RunUnder(*stray, new PathToPointAction(vec3(1, 0, 1))), Action::Failed);
    mover->RemoveMessageListener(log);

    for (const char* name : {"OnMoveCompletedMessage", "OnMoveFailedMessage", "OnMoveAbortedMessage",
                             "PathToPointAction", "PathToEntityAction"}) {
        RTTIObject* object = TypeRegistry::CreateDataObject(name);
        EXPECT_NE(object, nullptr) << name;
        delete object;
    }
    EXPECT_EQ(TypeRegistry::CreateDataObject("MovementAction"), nullptr);  // abstract
}

}  // namespace
}  // namespace Yx
