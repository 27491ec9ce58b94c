#include "navigation/movement_actions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "navigation/co_locomotion.h"
#include "navigation/co_navigation.h"
#include "navigation/co_obstacle_avoidance.h"
#include "object/entity/destroy_queue.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/state_machine.h"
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

// No movement action runs yet: a path move that is not already there fails
// at the navigation's first think, and the request action with it; an
// action whose owner has no navigation or whose target is gone fails at
// once.
TEST_F(MovementTest, PathActionsFailUntilPathsCanBeFound) {
    auto* navigation = new CoNavigation();
    ASSERT_TRUE(mover->AddComponent(navigation));
    MessageLog messages;
    MessageLog* log = &messages;
    ASSERT_TRUE(mover->AddMessageListener(log));

    Action root;
    root.SetOwner(navigation);
    root.AddChild(new PathToPointAction(vec3(4, 0, 4)));
    EXPECT_EQ(root.Tick(0.1f), Action::InProgress);
    EXPECT_EQ(navigation->GetMoveState(), CoNavigation::kMove_Running);
    navigation->GetStateMachine()->Tick(0.1f);
    EXPECT_EQ(navigation->GetMoveState(), CoNavigation::kMove_Failed);
    EXPECT_EQ(root.Tick(0.1f), Action::Failed);
    EXPECT_EQ(log->names, std::vector<std::string>({"OnMoveFailedMessage"}));

    EXPECT_EQ(RunUnder(*navigation, new PathToEntityAction(vec3(), false, nullptr)), Action::Failed);
    EXPECT_EQ(log->names.size(), 1u);  // never asked

    auto* stray = new CoObstacleAvoidance();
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
