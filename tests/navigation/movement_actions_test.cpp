#include "navigation/movement_actions.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

#include "navigation/co_locomotion.h"
#include "navigation/co_navigation.h"
#include "navigation/co_obstacle_avoidance.h"
#include "navigation/path_request_manager.h"
#include "navigation/recording_navigation.h"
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

// A root that remembers how its last finished child ended.
class OutcomeRoot : public Action {
public:
    bool OnChildFailed(Action&) override {
        last = Failed;
        return false;
    }
    void OnChildSucceeded(Action&) override { last = Succeeded; }
    // Ticks action (taken) as the last child; answers its status (a
    // finished child is gone by then).
    Status Start(Action* action) {
        last = InProgress;
        AddChild(action);
        Tick(0.1f);
        return last != InProgress ? last : action->GetStatus();
    }
    Status last = InProgress;
};

class RequestActionTest : public MovementTest {
protected:
    RequestActionTest() {
        EXPECT_TRUE(mover->AddComponent(navigation));
        root.SetOwner(navigation);
    }
    Action::Status Start(Action* action) { return root.Start(action); }
    ~RequestActionTest() override { root.AbortChildren(); }
    test::RecordingNavigation* navigation = new test::RecordingNavigation();
    OutcomeRoot root;
};

// Each form asks for its move with its defaults, after a stop; the AI's and
// the cutscene's argument orders give the same requests.
TEST_F(RequestActionTest, EachFormMakesItsRequestAfterAStop) {
    struct Row {
        const char* form;
        Action* action;
        const char* request;
    };
    const vec3 at(1, 2, 3);
    const Row rows[] = {
        {"direct point", new ::Yx::MoveToPointAction(at), "MoveToPoint <1 2 3> -1 -1 1 0 0"},
        {"direct point, all", new ::Yx::MoveToPointAction(at, 2.0f, 1.0f, false, true, true),
         "MoveToPoint <1 2 3> 2 1 0 1 1"},
        {"direct entity", new ::Yx::MoveToEntityAction(at, 0.5f, other, 3.0f), "MoveToEntity Other <1 2 3> 3 0.5 1 0 1"},
        {"direct entity, AI", new ::Yx::MoveToEntityAction(other, 4.0f, 6.0f), "MoveToEntity Other <0 0 0> 4 6 1 0 1"},
        {"path point", new ::Yx::PathToPointAction(at), "PathToPoint <1 2 3> -1 -1 1"},
        {"path point, cutscene", new ::Yx::PathToPointAction(at, 0.02f, 0.0f, true), "PathToPoint <1 2 3> 0.02 0 1"},
        {"path entity", new ::Yx::PathToEntityAction(at, true, other), "PathToEntity Other <1 2 3> -1 -1 1 1"},
        {"path entity, AI", new ::Yx::PathToEntityAction(at, false, 5.0f, 2.0f, other, false),
         "PathToEntity Other <1 2 3> 5 2 0 0"},
        {"follow", new ::Yx::FollowEntityAction(at, other), "Follow Other <1 2 3> -1 -1 1 1 0"},
    };
    for (const Row& row : rows) {
        navigation->calls.clear();
        EXPECT_EQ(Start(row.action), Action::InProgress) << row.form;
        EXPECT_EQ(navigation->calls, std::vector<std::string>({"Stop", row.request})) << row.form;
        root.AbortChildren();
    }
    for (const char* name : {"MoveToPointAction", "MoveToEntityAction", "PathToPointAction", "PathToEntityAction",
                             "FollowEntityAction"}) {
        RTTIObject* object = TypeRegistry::CreateDataObject(name);
        EXPECT_NE(object, nullptr) << name;
        EXPECT_TRUE(object != nullptr && object->IsA(MovementAction::StaticType())) << name;
        delete object;
    }
    EXPECT_EQ(TypeRegistry::CreateDataObject("MovementAction"), nullptr);  // abstract
}

// The three messages end the action; after that, and after deactivation,
// messages are ignored; deactivating an active action stops the move.
TEST_F(RequestActionTest, TheMoveMessagesDecideAndLateOnesAreIgnored) {
    const struct {
        CoNavigation::MoveState outcome;
        Action::Status status;
    } rows[] = {{CoNavigation::kMove_Completed, Action::Succeeded},
                {CoNavigation::kMove_Failed, Action::Failed},
                {CoNavigation::kMove_Aborted, Action::Failed}};
    for (const auto& row : rows) {
        auto* action = new ::Yx::PathToPointAction(vec3(4, 0, 4));
        ASSERT_EQ(Start(action), Action::InProgress);
        navigation->SendMoveMessage(row.outcome);
        EXPECT_EQ(action->GetStatus(), row.status);
        EXPECT_EQ(action->active, 0);
        navigation->SendMoveMessage(CoNavigation::kMove_Completed);  // ignored
        EXPECT_EQ(action->GetStatus(), row.status);
        root.Tick(0.1f);
        EXPECT_EQ(root.FirstChild(), nullptr);
    }
    EXPECT_EQ(mover->MessageListenerCount(), 0u);

    auto* action = new ::Yx::PathToPointAction(vec3(4, 0, 4));
    ASSERT_EQ(Start(action), Action::InProgress);
    navigation->calls.clear();
    root.AbortChildren();
    EXPECT_EQ(navigation->calls, std::vector<std::string>({"Stop"}));
    EXPECT_EQ(action->GetStatus(), Action::Destroyed);
    navigation->SendMoveMessage(CoNavigation::kMove_Completed);
    EXPECT_EQ(action->GetStatus(), Action::Destroyed);
    EXPECT_EQ(mover->MessageListenerCount(), 0u);
}

// A gone target, a missing navigation, or (for the path forms) path finding
// disabled for the level fails at activation without a request; the direct
// moves then go as free moves.
TEST_F(RequestActionTest, RequestsThatCannotBeMadeFailAtActivation) {
    Entity* gone = Entity::Create(Name::Intern("Gone"), &world, &domain);
    auto* chase = new ::Yx::PathToEntityAction(vec3(), false, gone);
    delete gone;
    ProcessPendingDestroys();
    EXPECT_EQ(Start(chase), Action::Failed);
    EXPECT_TRUE(navigation->calls.empty());

    auto* stray = new CoObstacleAvoidance();
    ASSERT_TRUE(other->AddComponent(stray));
    EXPECT_EQ(RunUnder(*stray, new ::Yx::PathToPointAction(vec3(1, 0, 1))), Action::Failed);

    PathRequestManager::PrepareLevel(true);
    EXPECT_EQ(Start(new ::Yx::PathToPointAction(vec3(1, 0, 1))), Action::Failed);
    EXPECT_EQ(Start(new ::Yx::PathToEntityAction(vec3(), false, other)), Action::Failed);
    EXPECT_EQ(Start(new ::Yx::FollowEntityAction(vec3(), other)), Action::Failed);
    EXPECT_TRUE(navigation->calls.empty());
    auto* direct = new ::Yx::MoveToPointAction(vec3(1, 0, 1));
    EXPECT_EQ(Start(direct), Action::InProgress);
    EXPECT_EQ(direct->freeMove, 1);
    root.AbortChildren();
    EXPECT_EQ(Start(new ::Yx::MoveToEntityAction(vec3(), 0.5f, other, 1.0f)), Action::InProgress);
    PathRequestManager::ReleaseLevel();
    EXPECT_EQ(navigation->calls,
              std::vector<std::string>({"Stop", "MoveToPoint <1 0 1> -1 -1 1 0 1", "Stop", "Stop",
                                        "MoveToEntity Other <0 0 0> 1 0.5 1 0 1"}));
}

// Two request actions on one real navigation: the second's request aborts
// the first's move before its own begins, so the abort reaches the first
// only and the second ends with its own move.
TEST_F(MovementTest, ALaterRequestNeverHearsTheMessageOfAnEarlierMove) {
    auto* navigation = new CoNavigation();
    ASSERT_TRUE(mover->AddComponent(navigation));
    mover->AddTransform();
    OutcomeRoot first;
    OutcomeRoot second;
    first.SetOwner(navigation);
    second.SetOwner(navigation);
    auto* earlier = new ::Yx::MoveToPointAction(vec3(9, 0, 9));
    auto* later = new ::Yx::MoveToPointAction(vec3(0.1f, 0, 0.1f));
    ASSERT_EQ(first.Start(earlier), Action::InProgress);
    // Already within tolerance: completed during the request.
    EXPECT_EQ(second.Start(later), Action::Succeeded);
    EXPECT_EQ(earlier->GetStatus(), Action::Failed);  // its move was aborted
    first.Tick(0.1f);
    EXPECT_EQ(first.last, Action::Failed);
}

}  // namespace
}  // namespace Yx
