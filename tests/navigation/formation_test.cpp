/*
 * Checks how a follower keeps its place beside a leader, and how the turning actions that go with
 * it behave. The follow tests call the state's OnThink and Tick by hand: OnThink starts a chase or
 * an orient action under the state machine's root action, and Tick takes it away once it no longer
 * fits the distance to the place. The turn tests put actions under a bare root action and tick
 * that instead. Without a locomotion component a turn finishes within one tick, with one it goes
 * through a facing request, and a message log counts the formation updates sent when turns end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/vec3.h"
#include "navigation/co_navigation.h"
#include "navigation/co_navigation_states.h"
#include "navigation/movement_fixtures.h"
#include "navigation/path_request_fixtures.h"
#include "navigation/path_to_actions.h"
#include "navigation/turn_to_action.h"
#include "object/entity/co_transform.h"
#include "object/entity/state_machine.h"

namespace Yx {
namespace {

// Keeps the order of the trace, so a test can compare the whole list or just its length without
// being disturbed by lines that do not start with FIF.
std::vector<std::string> FollowLines(const test::NavTraceLines& trace) {
    std::vector<std::string> lines;
    for (const std::string& line : trace.lines)
        if (line.starts_with("FIF"))
            lines.push_back(line);
    return lines;
}

// A follower placed behind a leader at (20, 0, 0): its place is 5 behind
// (-z) the leader, FollowDistance 1. The state's steps are driven one by
// one so that the actions it starts stay visible (none of them runs).
class FollowInFormationTest : public ::testing::Test, protected test::MovementWorld {
protected:
    // The components are made by the member initializers below, which run before this body, and
    // the fixture never deletes them itself. Both entities are placed before a test calls Follow,
    // so the goal can be worked out from real positions.
    FollowInFormationTest() {
        EXPECT_TRUE(mover->AddComponent(locomotion));
        EXPECT_TRUE(mover->AddComponent(navigation));
        EXPECT_TRUE(mover->AddComponent(physics));
        EXPECT_TRUE(target->AddComponent(leader));
        Place(target, vec3(20, 0, 0));
        Place(mover, vec3(0, 0, 0));
    }
    // The cast is unchecked and relies on FollowInFormation having made its state the current one
    // at once; the first test confirms this by the type name.
    CoNavigation::FollowInFormationState& Follow(bool orient) {
        navigation->FollowInFormation(target, vec3(0, 0, -5), false, -1.0f, -1.0f, orient);
        return *static_cast<CoNavigation::FollowInFormationState*>(navigation->GetCurrentState());
    }
    // The follower at distance from its place, the goal refreshed.
    void StandAt(float distance) {
        // The place is the leader's (20, 0, 0) plus the offset (0, 0, -5), so StandAt(0.9f) puts
        // the follower at z -5.9, straight behind its place.
        Place(mover, vec3(20, 0, -5 - distance));
        navigation->UpdateGoal();
    }
    // Null when no action is live, which is how the tests see that Tick has removed one.
    const Action* Leading() const { return navigation->GetStateMachine()->GetRootAction().FirstLiveChild(); }

    test::SpeedLocomotion* locomotion = new test::SpeedLocomotion();
    CoNavigation* navigation = new CoNavigation();
    test::MoverPhysics* physics = new test::MoverPhysics();
    test::MoverPhysics* leader = new test::MoverPhysics();
};

// The two limits keep a follower from flickering in and out at the edge: at 0.97 one that is
// outside stays outside, while one already in position remains so.
TEST_F(FollowInFormationTest, ThePlaceIsEnteredCloserThanItIsKept) {
    auto& state = Follow(false);
    ASSERT_STREQ(state.GetType().CStr(), "CoNavigation::FollowInFormationState");
    EXPECT_TRUE(state.IsTargetValid());
    struct Row {
        bool inPosition;
        bool leaderMoves;
        float distance;
        bool expected;
    };
    const Row rows[] = {
        {false, false, 0.95f, true},  {false, false, 0.96f, false},  // enters within 0.95 x FollowDistance
        {true, false, 1.0f, true},    {true, false, 1.01f, false},   // keeps up to FollowDistance
        {true, true, 0.99f, true},                                   // a leader that starts moving
        {true, true, 1.01f, false},   {false, true, 0.1f, false},    // never enters while it moves
    };
    for (const Row& row : rows) {
        // All three inputs are written directly, without a think, tick or goal update, so no row
        // depends on the one before it.
        state.inPosition = row.inPosition;
        leader->velocity = row.leaderMoves ? vec3(5, 0, 0) : vec3();
        navigation->goalDistance = row.distance;
        EXPECT_EQ(state.IsInPosition(), row.expected) << row.inPosition << row.leaderMoves << row.distance;
    }
}

// Order matters in this walk through the states. Tick only clears the action that no longer fits,
// leaving no live child, and the following OnThink picks the next one, so each change is checked
// in two steps.
TEST_F(FollowInFormationTest, AFollowerChasesItsPlaceThenStandsAndTurnsWithTheLeader) {
    // Has to exist before the first think, or the line written when the chase starts would be
    // missed.
    test::NavTraceLines trace;
    auto& state = Follow(true);
    EXPECT_TRUE(state.orientWithTarget);
    EXPECT_FALSE(state.inPosition);
    state.OnThink(0.1f);
    const auto* chase = RTTICast<NavCore::PathToEntityAction>(Leading());
    ASSERT_NE(chase, nullptr);
    EXPECT_EQ(chase->follow, 1);
    EXPECT_EQ(chase->stopAtEnd, 1);
    EXPECT_EQ(chase->offset, vec3(0, 0, -5));
    EXPECT_EQ(FollowLines(trace), std::vector<std::string>({"FIF: Starting DirectFollow.\n"}));
    EXPECT_TRUE(state.IsMoving());

    // Within 0.95 x FollowDistance of a standing leader: the chase goes.
    StandAt(0.9f);
    state.Tick(0.1f);
    EXPECT_EQ(Leading(), nullptr);
    state.OnThink(0.1f);
    EXPECT_TRUE(state.inPosition);
    ASSERT_NE(Leading(), nullptr);
    EXPECT_STREQ(Leading()->GetType().CStr(), "OrientWithAction");
    EXPECT_FALSE(state.IsMoving());
    // Still in position at FollowDistance: the orient action stays.
    StandAt(1.0f);
    state.Tick(0.1f);
    EXPECT_NE(Leading(), nullptr);
    // Drifted out: it is removed, and the next think chases again.
    StandAt(1.2f);
    state.Tick(0.1f);
    EXPECT_EQ(Leading(), nullptr);
    state.OnThink(0.1f);
    EXPECT_FALSE(state.inPosition);
    EXPECT_STREQ(Leading()->GetType().CStr(), "NavCore::PathToEntityAction");
    // Only one more FIF line has come since the first think, although an orient action was started
    // and removed in between.
    EXPECT_EQ(FollowLines(trace).size(), 2u);
}

// Ahead is measured along the leader's velocity. With motion along +z, an offset of (2, 0, 59) has
// 59 along and 2 aside, giving -59. At 61 along or 11 aside the follower is no longer taken to be
// ahead on the track, and the gap is the plain distance less the tolerance.
TEST_F(FollowInFormationTest, TheGapIsNegativeAheadOfThePlaceOnlyCloseToTheLeadersTrack) {
    auto& state = Follow(false);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        vec3 velocity;
        vec3 offsetFromPlace;
        float gap;  // -1 x along, or NaN for the distance gap
    };
    const Row rows[] = {
        {vec3(0, 0, 5), vec3(0, 0, 3), -3.0f},   // ahead along the motion
        {vec3(0, 0, 5), vec3(2, 0, 59), -59.0f},
        {vec3(0, 0, 5), vec3(0, 0, 61), nan},    // too far ahead
        {vec3(0, 0, 5), vec3(11, 0, 3), nan},    // too far aside
        {vec3(0, 0, 5), vec3(0, 0, -3), nan},    // behind
        {vec3(), vec3(0, 0, 3), nan},            // a standing leader
        {vec3(nan, 0, nan), vec3(0, 0, 3), nan}, // a velocity that is not a number
    };
    for (const Row& row : rows) {
        leader->velocity = row.velocity;
        Place(mover, vec3(20, 0, -5) + row.offsetFromPlace);
        // Must come before UpdateFollowGap, since the expected value below reads the goalDistance
        // that belongs to the new position.
        navigation->UpdateGoal();
        state.UpdateFollowGap();
        // NaN serves as a marker in the table and has to be found with isnan, because it compares
        // unequal even to itself.
        const float expected =
            std::isnan(row.gap) ? navigation->goalDistance - navigation->completionTolerance : row.gap;
        EXPECT_FLOAT_EQ(navigation->followGap, expected) << row.offsetFromPlace.x << " " << row.offsetFromPlace.z;
    }
}

// Turns: the owner at the origin facing +z.
class TurnToActionTest : public ::testing::Test, protected test::MovementWorld {
protected:
    TurnToActionTest() {
        EXPECT_TRUE(mover->AddComponent(owner));
        Place(mover, vec3());
        root.SetOwner(owner);
        EXPECT_TRUE(mover->AddMessageListener(&log));
    }
    // Aborting a turn can still send a message, so the children go while the log is listening. The
    // log is a member and dies before the base that holds the mover, so it must be unregistered
    // here or the mover would keep a dangling pointer.
    ~TurnToActionTest() override {
        root.AbortChildren();
        mover->RemoveMessageListener(&log);
    }
    vec3 Forward() const { return mover->GetCoTransform()->GetAbsZAxis(); }

    test::MoverPhysics* owner = new test::MoverPhysics();
    Action root;
    test::MoveMessageLog log;
};

TEST_F(TurnToActionTest, WithoutLocomotionTheTurnIsDoneInTheSameTick) {
    const vec3 headings[] = {vec3(1, 0, 0), vec3(-1, 0, 0), vec3(0, 0, -1), vec3(1, 0, 1), vec3(-3, 5, -1)};
    for (const vec3& heading : headings) {
        // Each turn starts from the facing the previous one left, so the headings are also reached
        // from directions other than +z.
        root.AddChild(new TurnToAction(quat::Identity(), heading));
        EXPECT_EQ(root.Tick(0.1f), Action::Succeeded);
        // A heading's height plays no part in the turn: (-3, 5, -1) is expected to end up facing
        // along (-3, 0, -1).
        vec3 flat(heading.x, 0.0f, heading.z);
        flat.Normalize();
        EXPECT_NEAR(AngleBetween(Forward(), flat), 0.0f, 0.05f) << heading.x << " " << heading.z;
    }
    // A point and an entity with an offset.
    Place(target, vec3(5, 0, 5));
    // The offset is added to the entity's position: (5, 0, 5) + (-5, 0, 0) is (0, 0, 5), straight
    // ahead along +z from the origin.
    root.AddChild(new TurnToAction(target, vec3(-5, 0, 0)));
    root.Tick(0.1f);
    EXPECT_NEAR(AngleBetween(Forward(), vec3(0, 0, 1)), 0.0f, 0.01f);
    // Without an entity the vector is itself the point to face, here on the -x side.
    root.AddChild(new TurnToAction(nullptr, vec3(-4, 0, 0)));
    root.Tick(0.1f);
    EXPECT_NEAR(AngleBetween(Forward(), vec3(-1, 0, 0)), 0.0f, 0.01f);
    // Every end of a turn tells the formation.
    EXPECT_EQ(log.names, std::vector<std::string>(7, "UpdateFormationMessage"));
}

TEST_F(TurnToActionTest, WithLocomotionItRequestsTheFacingUntilWithinOneDegree) {
    auto* locomotion = new test::SpeedLocomotion();
    ASSERT_TRUE(mover->AddComponent(locomotion));
    auto* turn = new TurnToAction(quat::Identity(), vec3(1, 0, 0));
    root.AddChild(turn);
    ASSERT_EQ(root.Tick(0.1f), Action::InProgress);
    // A negative value would mean no request is held, and the cast to an unsigned index below
    // would then run far out of range.
    ASSERT_GE(turn->facingRequest, 0);
    const CoLocomotion::FacingRequest& request = locomotion->LookRequests()[uint32_t(turn->facingRequest)];
    EXPECT_EQ(request.mode, CoLocomotion::kFacing_Direction);
    EXPECT_EQ(request.kindMask, 4);
    EXPECT_EQ(request.priority, 8);
    EXPECT_EQ(request.vector, vec3(1, 0, 0));

    // Up to 1 degree off counts as done (the limit is inclusive).
    for (const float off : {1.02f, 0.98f}) {
        const double half = double((90.0f - off) * TurnToAction::kRadiansPerDegree) / 2.0;
        mover->GetCoTransform()->SetAbsOrientation(quat(0.0f, float(std::sin(half)), 0.0f, float(std::cos(half))));
        log.names.clear();
        EXPECT_EQ(root.Tick(0.1f), off < 1.0f ? Action::Succeeded : Action::InProgress) << off;
        EXPECT_EQ(log.names.size(), off < 1.0f ? 1u : 0u);
    }
    root.Tick(0.1f);
    ASSERT_EQ(root.FirstChild(), nullptr);

    // Aborted, a turn still tells the formation and releases its request.
    log.names.clear();
    auto* aborted = new TurnToAction(quat::Identity(), vec3(-1, 0, 0));
    root.AddChild(aborted);
    root.Tick(0.1f);
    // Copied before the abort, so that the request can be looked up afterwards without touching
    // the action.
    const int32_t slot = aborted->facingRequest;
    ASSERT_GE(slot, 0);
    root.AbortChildren();
    EXPECT_FALSE(locomotion->LookRequests()[uint32_t(slot)].inUse);
    EXPECT_EQ(log.names, std::vector<std::string>({"UpdateFormationMessage"}));
}

// The angle counts in both directions, as the row with -90 degrees shows. The orient action itself
// stays in progress whether or not it turns, since it goes on watching the leader.
TEST_F(TurnToActionTest, OrientTurnsOnlyBeyondFifteenDegreesAndFailsWithoutATarget) {
    auto* lead = Place(target, vec3(10, 0, 0));
    struct Row {
        float leaderYaw;  // degrees
        bool turns;
    };
    const Row rows[] = {{10.0f, false}, {14.5f, false}, {15.5f, true}, {-90.0f, true}};
    for (const Row& row : rows) {
        // An earlier row may have turned the follower, which would shift the angle this row means
        // to test.
        mover->GetCoTransform()->SetAbsOrientation(quat::Identity());
        const double half = double(row.leaderYaw * TurnToAction::kRadiansPerDegree) / 2.0;
        lead->SetAbsOrientation(quat(0.0f, float(std::sin(half)), 0.0f, float(std::cos(half))));
        log.names.clear();
        root.AddChild(new OrientWithAction(target));
        EXPECT_EQ(root.Tick(0.1f), Action::InProgress) << row.leaderYaw;
        // Without locomotion a turn is done at once: the follower faces as
        // the leader does.
        EXPECT_EQ(log.names.size(), row.turns ? 1u : 0u) << row.leaderYaw;
        if (row.turns) {
            EXPECT_NEAR(AngleBetween(Forward(), lead->GetAbsZAxis()), 0.0f, 0.05f) << row.leaderYaw;
        }
        root.AbortChildren();
        root.Tick(0.1f);
    }
    // No component is added to this entity, and orienting with it fails on the first tick just as
    // with a null target.
    Entity* bare = Entity::Create(Name::Intern("Bare"), &world, &domain);
    for (const Entity* missing : {static_cast<const Entity*>(nullptr), static_cast<const Entity*>(bare)}) {
        root.AddChild(new OrientWithAction(missing));
        EXPECT_EQ(root.Tick(0.1f), Action::Failed);
    }
    delete bare;
}

}  // namespace
}  // namespace Yx
