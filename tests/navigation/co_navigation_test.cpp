/*
 * Checks the navigation component's moves: a request picks a state, which starts an action or ends
 * at once, and a think judges arrival and reports the outcome as a message. Think ticks the state
 * machine alone, while CoNavigation::Tick is what notices a lost target and checks the ground.
 * Locomotion supplies the throttle and top speed, physics the velocity and braking, and the log
 * records what the mover is told. Hooks and ground queries are global, so tests that replace them
 * put the old ones back.
 */
#include "navigation/co_navigation.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "navigation/co_navigation_states.h"
#include "navigation/movement_fixtures.h"
#include "navigation/nav_movement_action.h"
#include "navigation/navigation_hooks.h"
#include "navigation/navigation_queries.h"
#include "object/entity/action.h"
#include "object/entity/destroy_queue.h"
#include "object/entity/state_machine.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/type_registry.h"

namespace Yx {
namespace {

using Strings = std::vector<std::string>;

// Navigable everywhere or nowhere, counting the questions.
class CountedGround : public NavigationQueries {
public:
    // Answers the ground questions for as long as it lives and then restores the previous object.
    // A test declares it as a local, so the global pointer does not outlast it.
    CountedGround() : m_previous(SetNavigationQueries(this)) {}
    ~CountedGround() override { SetNavigationQueries(m_previous); }
    bool IsNavigablePosition(const vec3&, float) const override {
        ++asked;
        return navigable;
    }
    // Mutable because the question is const and still has to be counted.
    mutable int asked = 0;
    bool navigable = true;

private:
    NavigationQueries* m_previous;
};

class CoNavigationTest : public ::testing::Test, protected test::MovementWorld {
protected:
    // The bodies are the entities' transforms; the mover's comes after its
    // navigation, which hears of it.
    CoNavigationTest() {
        EXPECT_TRUE(mover->AddComponent(locomotion));
        EXPECT_TRUE(mover->AddComponent(navigation));
        EXPECT_TRUE(mover->AddComponent(physics));
        EXPECT_TRUE(target->AddComponent(leader));
        Place(target, vec3(20, 0, 0));
        EXPECT_TRUE(mover->AddMessageListener(&log));
    }
    // The log is a member of this class and dies before the MovementWorld base that holds the
    // mover. Without this the mover would keep a listener that no longer exists.
    ~CoNavigationTest() override { mover->RemoveMessageListener(&log); }

    // Advances the states by a tenth of a second without the component's own Tick. After placing
    // the mover by hand, a test calls UpdateGoal first so that the think sees the new distance.
    void Think() { navigation->GetStateMachine()->Tick(0.1f); }
    const char* StateName() const { return navigation->GetCurrentState()->GetType().CStr(); }

    test::SpeedLocomotion* locomotion = new test::SpeedLocomotion();
    CoNavigation* navigation = new CoNavigation();
    test::MoverPhysics* physics = new test::MoverPhysics();
    test::MoverPhysics* leader = new test::MoverPhysics();
    test::MoveMessageLog log;
};

TEST_F(CoNavigationTest, AddingMakesTheStatesInOrderAndReplacesTheUnsetDefaults) {
    const StateMachine& machine = *navigation->GetStateMachine();
    Strings states;
    for (uint32_t i = 0; i < machine.StateCount(); ++i)
        states.push_back(machine.StateAt(i)->GetType().CStr());
    EXPECT_EQ(states, Strings({"CoNavigation::Idle", "CoNavigation::MoveToPointState",
                               "CoNavigation::MoveToEntityState", "CoNavigation::PathToPointState",
                               "CoNavigation::PathToEntityState", "CoNavigation::FollowInFormationState",
                               "CoNavigation::GetBackOnPath", "CoNavigation::FollowSpecificPathState"}));
    EXPECT_STREQ(StateName(), "CoNavigation::Idle");
    EXPECT_EQ(navigation->GetDefaultDistanceTolerance(), 0.4f);
    EXPECT_EQ(navigation->GetFollowDistance(), 1.0f);

    // The physics sibling came: the invalid distance from the radius (0).
    EXPECT_EQ(navigation->GetDesiredInvalidDistance(), 6.0f);
    EXPECT_EQ(navigation->GetRadius(), 0.0f);
    // The override takes the place of the body's radius.
    navigation->SetMovementWidthOverride(1.5f);
    EXPECT_EQ(navigation->GetRadius(), 1.5f);

    Strings attributes;
    const AttributeList& list = CoNavigation::GetAttributeList();
    for (uint32_t i = 0; i < list.Count(); ++i)
        attributes.push_back(list[i]->CStr());
    // The component's own 13 attributes close the list; whatever stands before them is not
    // compared.
    const Strings own(attributes.end() - 13, attributes.end());
    EXPECT_EQ(own, Strings({"DefaultDistanceTolerance", "FollowDistance", "FollowerCohesionTime",
                            "SerpentineMagnitude", "SerpentinePeriod", "DesiredInvalidDistance",
                            "MovementWidthOverride", "StopTime", "LeaderSpeedCap", "AllowTeleportBackToPath",
                            "TimeTilForceTeleportBackToPath", "IgnorePathObstructions", "IgnorePath"}));
    for (const char* name : {"CoNavigation::Idle", "CoNavigation::GetBackOnPath", "OnMoveCompletedMessage",
                             "StuckEntityMessage", "UpdateFormationMessage"}) {
        // The registry makes each object from its name alone, and the caller owns the result.
        // Deleting null does nothing, so a name that fails does not stop the others from being
        // tried.
        RTTIObject* object = TypeRegistry::CreateDataObject(name);
        EXPECT_NE(object, nullptr) << name;
        delete object;
    }
}

TEST_F(CoNavigationTest, BeginMoveRaisesTolerancesToTheDefault) {
    struct Row {
        float tolerance;
        float completion;
        float distanceTolerance;
        float completionTolerance;
    };
    // In the first row -1 is below the default, so the distance tolerance becomes 0.4 and the
    // completion tolerance 0.75 × 0.4 = 0.3. In the fourth, a completion of 2 is not below 2 and
    // becomes 1.5. The completion tolerance therefore ends up below the distance tolerance in each
    // row.
    const Row rows[] = {
        {-1.0f, -1.0f, 0.4f, 0.3f},  // the defaults
        {0.1f, -1.0f, 0.4f, 0.3f},   // raised to the default
        {2.0f, 1.0f, 2.0f, 1.0f},    // below the tolerance: kept
        {2.0f, 2.0f, 2.0f, 1.5f},    // not below: 0.75 of it
        {2.0f, 5.0f, 2.0f, 1.5f},
    };
    for (const Row& row : rows) {
        // A leftover gap, so that the zero checked below shows that BeginMove resets it.
        navigation->followGap = 3.0f;
        navigation->BeginMove(row.tolerance, row.completion, false);
        EXPECT_FLOAT_EQ(navigation->distanceTolerance, row.distanceTolerance) << row.tolerance;
        EXPECT_FLOAT_EQ(navigation->completionTolerance, row.completionTolerance) << row.completion;
        EXPECT_FALSE(navigation->stopAtGoal);
        EXPECT_EQ(navigation->followGap, 0.0f);
    }
}

// Arrival is judged when a move starts and in its think: direct moves
// against the completion tolerance, path moves against the distance
// tolerance. The unit stands at the origin.
TEST_F(CoNavigationTest, MovesEndWithTheirJudgementAndOneMessage) {
    struct Row {
        const char* request;
        vec3 goal;
        Strings atRequest;
        const char* action;  // the movement action the state starts
    };
    const vec3 between(0.0f, 0.0f, 1.8f);  // within 2, beyond 1.5
    // At the request a direct move is held against its distance tolerance: 1.8 is within 2, so it
    // completes although it is beyond 1.5, while 3.6 starts an action. The first path goal is
    // about 0.28 away, within the default 0.4. The entity rows head for the target 20 away and
    // start an action too.
    const Row rows[] = {
        {"path", vec3(0.2f, 0, 0.2f), {"OnMoveCompletedMessage"}, nullptr},
        {"path", vec3(9, 0, 0), {}, "NavCore::PathToPointAction"},
        {"direct", between, {"OnMoveCompletedMessage"}, nullptr},
        {"direct", between * 2.0f, {}, "NavCore::MoveToPointAction"},
        {"entity path", vec3(), {}, "NavCore::PathToEntityAction"},
        {"entity direct", vec3(), {}, "NavCore::MoveToEntityAction"},
    };
    for (const Row& row : rows) {
        // Ends the previous row's move before the log is emptied, so that its aborted message is
        // not counted for this row.
        navigation->AbortMove();
        log.names.clear();
        const std::string request = row.request;
        if (request == "path")
            navigation->PathToPoint(row.goal, -1.0f, -1.0f, true);
        else if (request == "direct")
            navigation->MoveToPoint(row.goal, 2.0f, 1.5f, true, false, false);
        else if (request == "entity path")
            navigation->PathToEntity(target, row.goal, false, -1.0f, -1.0f, true);
        else
            navigation->MoveToEntity(target, row.goal, false, -1.0f, -1.0f, true, false);
        EXPECT_EQ(log.names, row.atRequest) << row.request;
        const Action* leading = navigation->GetStateMachine()->GetRootAction().FirstLiveChild();
        if (row.action == nullptr) {
            EXPECT_EQ(navigation->GetState(), CoNavigation::kState_Idle) << row.request;
            EXPECT_EQ(leading, nullptr) << row.request;
        } else {
            EXPECT_EQ(navigation->GetState(), CoNavigation::kState_Moving) << row.request;
            ASSERT_NE(leading, nullptr) << row.request;
            EXPECT_STREQ(leading->GetType().CStr(), row.action);
            EXPECT_EQ(leading->NextSibling(), nullptr);  // exactly one
        }
    }
    navigation->AbortMove();

    // Between the two tolerances after the move: a direct move failed, a
    // path move arrived.
    auto* pathState = static_cast<CoNavigation::BaseState*>(
        navigation->GetStateMachine()->FindState(CoNavigation::PathToPointState::StaticType()));
    auto* directState = static_cast<CoNavigation::BaseState*>(
        navigation->GetStateMachine()->FindState(CoNavigation::MoveToPointState::StaticType()));
    // Both states get the same tolerances and the same remaining distance, so the differing
    // message comes from the state alone.
    for (CoNavigation::BaseState* state : {pathState, directState}) {
        navigation->MoveToPoint(vec3(0, 0, 9), 2.0f, 1.5f, true, false, false);
        // Stands at (0, 0, 7.2), which is 1.8 short of the goal.
        Place(mover, vec3(0, 0, 9) - between);
        // Enters the state without a request, so the tolerances 2 and 1.5 set by MoveToPoint stay
        // in force for the path state as well.
        navigation->GetStateMachine()->SwitchTo(state);
        navigation->GetStateMachine()->GetRootAction().AbortChildren();  // the move's actions are done
        // The mover was moved by hand, so the goal distance has to be worked out again before the
        // think. The log is emptied after that, which drops the messages of the request and the
        // switch.
        navigation->UpdateGoal();
        log.names.clear();
        Think();
        EXPECT_EQ(log.names, Strings({state == pathState ? "OnMoveCompletedMessage" : "OnMoveFailedMessage"}));
        Place(mover, vec3());
    }
}

TEST_F(CoNavigationTest, ANewRequestAbortsTheRunningMoveFirst) {
    navigation->PathToPoint(vec3(9, 0, 0), -1.0f, -1.0f, true);
    EXPECT_EQ(navigation->GetState(), CoNavigation::kState_Moving);
    EXPECT_EQ(navigation->GetMoveState(), CoNavigation::kMove_Running);
    // The navigation faces its own movement while it moves.
    const int32_t slot = navigation->facingRequest;
    // The slot is used as an unsigned index below, where -1 would read far outside the array, so
    // the test must stop here if no request was made.
    ASSERT_GE(slot, 0);
    EXPECT_EQ(locomotion->LookRequests()[uint32_t(slot)].mode, CoLocomotion::kFacing_Owner);
    EXPECT_EQ(locomotion->LookRequests()[uint32_t(slot)].kindMask, 4);
    EXPECT_EQ(locomotion->LookRequests()[uint32_t(slot)].priority, 1);
    EXPECT_FLOAT_EQ(navigation->goalDistance, 9.0f);

    navigation->PathToPoint(vec3(0.1f, 0, 0), -1.0f, -1.0f, true);
    // The old move's abort is reported before the new one's outcome. The new goal is 0.1 away,
    // within the default tolerance, and so completes at once.
    EXPECT_EQ(log.names, Strings({"OnMoveAbortedMessage", "OnMoveCompletedMessage"}));
    // Aborting while idle is silent.
    navigation->AbortMove();
    navigation->Stop();
    EXPECT_EQ(log.names.size(), 2u);

    // Requests with values that are not finite fail (after the abort).
    const float nan = std::numeric_limits<float>::quiet_NaN();
    navigation->PathToPoint(vec3(9, 0, 0), -1.0f, -1.0f, true);
    log.names.clear();
    navigation->PathToPoint(vec3(nan, 0, 0), -1.0f, -1.0f, true);
    navigation->MoveToPoint(vec3(1, 0, 1), nan, -1.0f, true, false, false);
    navigation->PathToEntity(target, vec3(0, nan, 0), false, -1.0f, -1.0f, true);
    // The first of the three bad requests finds a move running, the other two do not: one abort,
    // three failures. The NaN sits in a goal, a tolerance and an offset in turn.
    EXPECT_EQ(log.names, Strings({"OnMoveAbortedMessage", "OnMoveFailedMessage", "OnMoveFailedMessage",
                                  "OnMoveFailedMessage"}));
    EXPECT_EQ(navigation->GetState(), CoNavigation::kState_Idle);
}

TEST_F(CoNavigationTest, IgnoringThePathMakesPathRequestsFreeDirectMoves) {
    navigation->SetIgnorePath(true);
    EXPECT_TRUE(navigation->IsOnNavigableGround());
    navigation->PathToPoint(vec3(9, 0, 0), -1.0f, -1.0f, true);
    ASSERT_STREQ(StateName(), "CoNavigation::MoveToPointState");
    // The cast checks nothing itself, so the assertion on the state's type name has to come first.
    const auto* point = static_cast<const CoNavigation::MoveToPointState*>(navigation->GetCurrentState());
    EXPECT_TRUE(point->freeMove);
    EXPECT_FALSE(point->failIfPassed);
    navigation->PathToEntity(target, vec3(), false, -1.0f, -1.0f, true);
    ASSERT_STREQ(StateName(), "CoNavigation::MoveToEntityState");
    EXPECT_TRUE(static_cast<const CoNavigation::MoveToEntityState*>(navigation->GetCurrentState())->freeMove);
}

TEST_F(CoNavigationTest, TheGroundIsCheckedOnTheFirstTickAndThenEveryThirty) {
    CountedGround ground;
    Place(mover, vec3(5, 0, 5));
    // The second argument makes the ignoring last until the mover is found on navigable ground.
    navigation->SetIgnorePath(true, true);
    ground.navigable = false;
    navigation->Tick(0.1f);
    EXPECT_EQ(ground.asked, 1);
    EXPECT_TRUE(navigation->GetIgnorePath());  // not on navigable ground yet
    ground.navigable = true;
    // Ticks 2 to 30 ask nothing although the ground is navigable by now, so the change goes
    // unnoticed until tick 31.
    for (int tick = 2; tick <= 30; ++tick)
        navigation->Tick(0.1f);
    EXPECT_EQ(ground.asked, 1);
    navigation->Tick(0.1f);  // tick 31
    EXPECT_EQ(ground.asked, 2);
    // One positive answer stores the position, ends the ignoring and clears the until-navigable
    // flag.
    EXPECT_EQ(navigation->lastNavigablePosition, vec3(5, 0, 5));
    EXPECT_FALSE(navigation->GetIgnorePath());
    EXPECT_FALSE(navigation->IgnoresPathUntilNavigable());
    // The next question after tick 31 falls on tick 61, the last of this loop.
    for (int tick = 32; tick <= 61; ++tick)
        navigation->Tick(0.1f);
    EXPECT_EQ(ground.asked, 3);
}

TEST_F(CoNavigationTest, GettingBackOnThePathStartsOnceAndEndsSilentlyOnGround) {
    CountedGround ground;
    ground.navigable = false;
    navigation->PathToPoint(vec3(9, 0, 0), -1.0f, -1.0f, true);
    navigation->StartGetBackOnPath();
    navigation->StartGetBackOnPath();
    // The one message belongs to the path move that the first start aborted. The second start
    // finds the state already entered and adds nothing.
    EXPECT_EQ(log.names, Strings({"OnMoveAbortedMessage"}));
    EXPECT_EQ(navigation->GetState(), CoNavigation::kState_GetBackOnPath);
    // Off the ground: a recovery, then a 3-second pause, before the next
    // look at the ground.
    Think();
    // The pause is queued behind the recovery, so it is the last child of the root.
    const Action* last = navigation->GetStateMachine()->GetRootAction().LastChild();
    ASSERT_NE(last, nullptr);
    EXPECT_STREQ(last->GetType().CStr(), "SleepAction");
    EXPECT_FLOAT_EQ(static_cast<const SleepAction*>(last)->Duration(), 3.0f);
    const Action* recovery = last->PreviousSibling();
    // The recovery may already have ended and been taken out or marked destroyed, so its type is
    // checked just when it is still there.
    if (recovery != nullptr && recovery->GetStatus() != Action::Destroyed) {
        EXPECT_STREQ(recovery->GetType().CStr(), "NavCore::GetBackOnPathAction");
    }
    ground.navigable = true;
    // 25 thinks make 2.5 seconds, still inside the pause, so the navigable ground is not noticed
    // yet. The 10 below bring it to 3.5 seconds and the state goes to Idle.
    for (int tick = 0; tick < 25; ++tick)
        Think();
    EXPECT_EQ(navigation->GetState(), CoNavigation::kState_GetBackOnPath);
    for (int tick = 0; tick < 10; ++tick)
        Think();
    EXPECT_EQ(navigation->GetState(), CoNavigation::kState_Idle);
    // Leaving the state sends no message: the count still holds just the earlier abort.
    EXPECT_EQ(log.names.size(), 1u);

    // Entered on navigable ground: Idle at the first think, silently.
    navigation->StartGetBackOnPath();
    Think();
    EXPECT_EQ(navigation->GetState(), CoNavigation::kState_Idle);
    EXPECT_EQ(log.names.size(), 1u);
}

// With no live path action leading and the target beyond the completion
// tolerance, the chase starts a new one; within it, the think decides.
TEST_F(CoNavigationTest, APathToAnEntityRestartsItsActionWhenNoneLeads) {
    navigation->PathToEntity(target, vec3(), false, -1.0f, -1.0f, true);
    StateMachine& machine = *navigation->GetStateMachine();
    Action& root = machine.GetRootAction();
    // Kept for comparing addresses; it is not read through once the children are aborted.
    const Action* first = root.FirstLiveChild();
    root.AbortChildren();
    // Ticks the state directly and not through the machine as Think does, which keeps the restart
    // apart from the think's judgement of arrival.
    machine.GetCurrentState()->Tick(0.1f);
    const Action* restarted = root.FirstLiveChild();
    ASSERT_NE(restarted, nullptr);
    EXPECT_NE(restarted, first);
    EXPECT_STREQ(restarted->GetType().CStr(), "NavCore::PathToEntityAction");
    machine.GetCurrentState()->Tick(0.1f);  // one leads: kept
    EXPECT_EQ(root.FirstLiveChild(), restarted);

    root.AbortChildren();
    // 0.1 from the target, within the completion tolerance of 0.3. UpdateGoal has to follow, or
    // the state would go by the old distance of 20 and start another action.
    Place(mover, vec3(19.9f, 0, 0));
    navigation->UpdateGoal();
    machine.GetCurrentState()->Tick(0.1f);
    EXPECT_EQ(root.FirstLiveChild(), nullptr);
    Think();
    EXPECT_EQ(log.names, Strings({"OnMoveCompletedMessage"}));
    EXPECT_EQ(navigation->GetState(), CoNavigation::kState_Idle);
}

// No request enters the given-path state: its caller switches to it and
// hands it a path, which it owns until it is left.
TEST_F(CoNavigationTest, AGivenPathIsFollowedAndOwnedUntilTheStateIsLeft) {
    StateMachine& machine = *navigation->GetStateMachine();
    auto* state = static_cast<CoNavigation::FollowSpecificPathState*>(
        machine.FindState(CoNavigation::FollowSpecificPathState::StaticType()));
    machine.SwitchTo(state);
    // The state takes the path over and frees it when left. The test does not delete it, and must
    // not read through this pointer after the PathToPoint below.
    auto* path = new test::HandPath(navigation);
    path->Lay({vec3(0, 0, 0), vec3(0, 0, 10), vec3(10, 0, 10)});
    state->FollowPath(path, true);
    EXPECT_EQ(navigation->GetPath(), path);
    // The last point laid becomes the move's target.
    EXPECT_EQ(navigation->targetPoint, vec3(10, 0, 10));
    const Action* leading = machine.GetRootAction().FirstLiveChild();
    ASSERT_NE(leading, nullptr);
    EXPECT_STREQ(leading->GetType().CStr(), "NavCore::FollowPathAction");
    // A request leaves it: the move is aborted, the path let go and freed.
    navigation->PathToPoint(vec3(0.1f, 0, 0), -1.0f, -1.0f, true);
    EXPECT_EQ(navigation->GetPath(), nullptr);
    EXPECT_EQ(state->path, nullptr);
    EXPECT_EQ(log.names, Strings({"OnMoveAbortedMessage", "OnMoveCompletedMessage"}));

    // No path: the move fails.
    machine.SwitchTo(state);
    state->FollowPath(nullptr, true);
    EXPECT_EQ(log.names.back(), "OnMoveFailedMessage");
    EXPECT_EQ(navigation->GetState(), CoNavigation::kState_Idle);
}

TEST_F(CoNavigationTest, ALostTargetOrARemovedNavigationAbortsTheMove) {
    navigation->PathToEntity(target, vec3(1, 0, 0), false, -1.0f, -1.0f, true);
    ASSERT_STREQ(StateName(), "CoNavigation::PathToEntityState");
    // The target stands at 20 and the offset adds 1 along x.
    EXPECT_FLOAT_EQ(navigation->goalDistance, 21.0f);
    delete target;
    target = nullptr;
    ProcessPendingDestroys();
    navigation->Tick(0.1f);
    // A lost target ends the move as aborted, not as failed.
    EXPECT_EQ(log.names, Strings({"OnMoveAbortedMessage"}));
    EXPECT_EQ(navigation->GetState(), CoNavigation::kState_Idle);

    navigation->PathToPoint(vec3(9, 0, 0), -1.0f, -1.0f, true);
    // Removing the component aborts its running move, and the mover's listener still hears of it.
    // Ownership comes back to the caller, which is why the test deletes it.
    mover->RemoveComponent(navigation);
    EXPECT_EQ(log.names, Strings({"OnMoveAbortedMessage", "OnMoveAbortedMessage"}));
    delete navigation;
}

// The hook is a plain function and can capture nothing, so it reaches the log through this
// pointer. Aimed at log.names, it puts hook calls and messages into one sequence.
Strings* g_hookLog = nullptr;

TEST_F(CoNavigationTest, PathMovesTellTheHookFirstUnlessSkipped) {
    g_hookLog = &log.names;
    const PathMoveHook previous = SetPathMoveHook([](Entity& owner) { g_hookLog->push_back(owner.GetName().CStr()); });
    navigation->PathToPoint(vec3(9, 0, 0), -1.0f, -1.0f, true);
    navigation->PathToEntity(target, vec3(), false, -1.0f, -1.0f, true);
    navigation->MoveToPoint(vec3(9, 0, 0), -1.0f, -1.0f, true, false, false);  // not a path move
    navigation->skipPathMoveHook = 1;
    navigation->PathToPoint(vec3(9, 0, 0), -1.0f, -1.0f, true);
    // The first path move calls the hook with nothing to abort. The second calls it and then
    // aborts the first, which gives the two names in a row. The direct move and the one that skips
    // the hook add just their aborts.
    EXPECT_EQ(log.names, Strings({"Mover", "Mover", "OnMoveAbortedMessage", "OnMoveAbortedMessage",
                                  "OnMoveAbortedMessage"}));
    // The hook outlives the test and g_hookLog points into the fixture, so both are reset before
    // the fixture goes.
    SetPathMoveHook(previous);
    EXPECT_EQ(GetPathMoveHook(), previous);
    g_hookLog = nullptr;
}

TEST_F(CoNavigationTest, DesiredSpeedsTakeTheLeastOfTheTurnCurveStopAndFollowLimits) {
    const vec3 ahead(0, 0, 1);
    // No limits: the full speed.
    EXPECT_EQ(navigation->GetDesiredSpeed(ahead, ahead, FLT_MAX, 0.0f), 10.0f);

    // Turning: 2 + 8 × (cos + 1) / 2 for a quarter turn is 6.
    locomotion->turnSpeed = 2.0f;
    EXPECT_FLOAT_EQ(navigation->GetDesiredSpeed(ahead, vec3(1, 0, 0), FLT_MAX, 0.0f), 6.0f);

    // A corner 20 ahead: slow enough to make the quarter turn at 6 there.
    physics->deceleration = -1.0f;
    test::HandPath path(navigation);
    path.Lay({vec3(0, 0, 0), vec3(0, 0, 20), vec3(20, 0, 20)});
    navigation->SetPath(&path);
    // Braking at 1 over 20 units adds 2 × 1 × 20 = 40 to the 36 of the corner speed. The result,
    // about 8.7, is below the full speed of 10 and so decides.
    EXPECT_FLOAT_EQ(navigation->GetDesiredSpeed(ahead, ahead, FLT_MAX, 0.0f), std::sqrt(36.0f + 40.0f));
    // A corner whose distance is not final yet is not looked at.
    path.At(1)->distanceValid = 0;
    EXPECT_FLOAT_EQ(navigation->GetDesiredSpeed(ahead, ahead, FLT_MAX, 0.0f), 10.0f);
    // The path is a local of this test, so the navigation must let go of it before it dies. This
    // also takes the corner limit out of the cases below.
    navigation->SetPath(nullptr);
    locomotion->turnSpeed = -1.0f;

    // Stopping: the braking speed, never below min(0.25 × max, 5).
    struct Row {
        float maxSpeed;
        float deceleration;
        float stopDistance;
        float expected;
    };
    // With no deceleration the braking speed is 0 and the floor decides: 0.25 × 10 = 2.5, and for
    // 40 the lesser of 10 and 5. With -8 over 4 units the braking speed sqrt(64) = 8 lies above
    // the floor and is used.
    const Row rows[] = {{10.0f, 0.0f, 4.0f, 2.5f}, {40.0f, 0.0f, 4.0f, 5.0f}, {10.0f, -8.0f, 4.0f, 8.0f}};
    for (const Row& row : rows) {
        locomotion->maxSpeed = row.maxSpeed;
        physics->deceleration = row.deceleration;
        EXPECT_FLOAT_EQ(navigation->GetDesiredSpeed(ahead, ahead, row.stopDistance, 0.0f), row.expected);
    }

    // Following at the leader's horizontal speed (5), slower behind a gap.
    locomotion->maxSpeed = 10.0f;
    physics->deceleration = 0.0f;
    // Horizontally sqrt(3² + 4²) = 5; the vertical 7 does not count.
    leader->velocity = vec3(3, 7, 4);
    navigation->FollowInFormation(target, vec3(), false, -1.0f, -1.0f, false);
    // The further the gap goes below zero, the slower the follower, from 5 to 2 to 1; even at -10
    // it does not stop.
    for (const auto& [gap, expected] : {std::pair{0.0f, 5.0f}, {-2.5f, 2.0f}, {-10.0f, 1.0f}}) {
        navigation->followGap = gap;
        EXPECT_FLOAT_EQ(navigation->GetDesiredSpeed(ahead, ahead, FLT_MAX, 0.0f), expected) << gap;
    }
}

TEST_F(CoNavigationTest, EntitiesMoveByTheirNavigationInControlElseByTheirVelocity) {
    EXPECT_FALSE(CoNavigation::IsEntityMoving(mover));  // idle
    navigation->PathToPoint(vec3(9, 0, 0), -1.0f, -1.0f, true);
    EXPECT_TRUE(CoNavigation::IsEntityMoving(mover));

    // Out of control, the path move still under way no longer counts and the body's velocity
    // decides.
    navigation->inControl = false;
    Entity* bare = Entity::Create(Name::Intern("Bare"), &world, &domain);
    EXPECT_FALSE(CoNavigation::IsEntityMoving(bare));  // no physics
    delete bare;
    physics->velocity = vec3(0.6f, 5, 0.6f);  // 0.72 horizontally squared
    // The body has not been judged moving yet, and 0.72 is too little to start being so.
    EXPECT_FALSE(CoNavigation::IsEntityMoving(mover));
    physics->velocity = vec3(1, 0, 1);
    // IsMovingHorizontally remembers its answer. The same 0.72 that was too little before now
    // counts as moving, because starting takes more speed than going on.
    EXPECT_TRUE(physics->IsMovingHorizontally());  // judged moving
    physics->velocity = vec3(0.6f, 0, 0.6f);
    EXPECT_TRUE(CoNavigation::IsEntityMoving(mover));
    physics->velocity = vec3(0.05f, 0, 0.05f);
    EXPECT_FALSE(CoNavigation::IsEntityMoving(mover));
    // IsEntityMoving has just answered false for the slow velocity without storing that, so asking
    // does not change later judgements.
    EXPECT_TRUE(physics->WasMovingHorizontally());  // the query left it
}

// Records the steps it is given.
class RecordingMoveAction : public NavCore::MovementAction {
public:
    // Notes the time step and moves nothing, so the test can count the calls and read what each
    // was given.
    void ApplyMovement(float dt) override { steps.push_back(dt); }
    // Staying in progress keeps the action alive as the root's leading child through the thinks
    // and updates below.
    Status OnTick(float) override { return InProgress; }
    Status OnThink(float) override { return InProgress; }
    std::vector<float> steps;
};

TEST_F(CoNavigationTest, TheMovementStepRunsTheLeadingMovementActionWhenAskedFor) {
    const NavigationHooks before = InstallNavigationHooks();
    const NavigationHooks& hooks = GetNavigationHooks();
    auto* action = new RecordingMoveAction();
    // Put under the root by hand, so a movement action leads while the state is still Idle.
    navigation->GetStateMachine()->GetRootAction().AddChild(action);

    // Idle's tick: idle since the last step, no throttle while in control.
    locomotion->SetThrottle(vec3(0, 0, 1));
    Think();
    EXPECT_TRUE(navigation->wasIdle);
    EXPECT_EQ(locomotion->GetThrottle(), vec3());

    // The step is stored now and used by a later update: this 0.25 is what ApplyMovement receives.
    hooks.setStep(*navigation, 0.25f);
    EXPECT_FALSE(hooks.isActive(*navigation));
    navigation->taskRequested = true;
    ASSERT_TRUE(hooks.isActive(*navigation));
    hooks.update(*navigation);
    EXPECT_TRUE(action->steps.empty());  // its think asked for nothing
    // Stands in for the action's think asking for movement. The update runs the action when this
    // is set and clears it again, so one request gives one step.
    action->applyPending = 1;
    hooks.update(*navigation);
    EXPECT_EQ(action->steps, std::vector<float>({0.25f}));
    EXPECT_EQ(action->applyPending, 0);
    EXPECT_FALSE(navigation->wasIdle);
    // The component's Tick withdraws the task request, so the movement step has to be asked for
    // anew.
    navigation->Tick(0.1f);
    EXPECT_FALSE(navigation->taskRequested);
    // The hooks are global; without this, later tests would run with the ones installed here.
    SetNavigationHooks(before);
}

}  // namespace
}  // namespace Yx
