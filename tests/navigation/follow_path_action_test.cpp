/*
 * Drives the path-following action on a hand-laid path and checks both halves of its work. The
 * think step, run by ticking a root action, finds the owner's distance along the path, picks a
 * target point ahead, sets direction and speed and hands them to the avoidance component if there
 * is one. The apply step then takes the avoidance result and turns it into a throttle on the
 * locomotion. Tests write avoidance results by hand between the two steps. Actions hold a plain
 * pointer to the path, so they are cleared before the path is replaced or destroyed.
 */
#include "navigation/follow_path_action.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/random_generator.h"
#include "navigation/co_navigation.h"
#include "navigation/co_obstacle_avoidance.h"
#include "navigation/movement_fixtures.h"
#include "navigation/nav_position_queries.h"
#include "navigation/path_request_fixtures.h"
#include "object/entity/co_transform.h"
#include "object/entity/domain.h"
#include "object/reflection/type_registry.h"

namespace Yx {
namespace {

using NavCore::FollowPathAction;
using NavCore::MovementAction;
using test::HandPath;

// The chain's root, cleared between cases.
class RootAction : public Action {
public:
    // Ends the running action at a chosen moment, so a test or teardown can drop it while the path
    // it points to still exists.
    void Clear() { DeleteChildren(); }
};

// A mover standing on a straight path along +x; the action runs under a
// root action of the mover's navigation.
class FollowPathTest : public ::testing::Test, protected test::MovementWorld {
protected:
    FollowPathTest() {
        EXPECT_TRUE(mover->AddComponent(locomotion));
        EXPECT_TRUE(mover->AddComponent(navigation));
        EXPECT_TRUE(mover->AddComponent(physics));
        EXPECT_TRUE(target->AddComponent(targetPhysics));
        Place(mover, vec3(2, 0, 0));
        Place(target, vec3(20, 0, 0));
        // The 0.3 decides when the end counts as reached, and it is taken off the remaining
        // distance when the speed for stopping is worked out.
        navigation->completionTolerance = 0.3f;
        root.SetOwner(navigation);
    }
    // The body runs before the members are destroyed, so the action is gone and the navigation has
    // let go of the path by the time the path is freed.
    ~FollowPathTest() override {
        root.Clear();
        navigation->SetPath(nullptr);
    }

    // A ready count of -1 lays a complete path; 2 means that only the first two points are ready
    // and the frontier is the second one. Calling this again frees the previous path, so the root
    // has to be cleared first.
    FollowPathAction* Start(const std::vector<vec3>& points, int32_t ready = -1, const Entity* goal = nullptr,
                            bool follow = false) {
        path = std::make_unique<HandPath>(navigation);
        path->Lay(points, ready);
        auto* action = new FollowPathAction(goal, true, path.get(), follow);
        root.AddChild(action);
        return action;
    }
    // Ticks the root, which runs the action below it. This covers the think step; the throttle
    // waits for the apply step.
    Action::Status Think() { return root.Tick(0.1f); }
    // Avoidance is optional, and tests that leave this out cover an action that steers by the path
    // alone.
    CoObstacleAvoidance* AddAvoidance() {
        auto* avoidance = new CoObstacleAvoidance();
        EXPECT_TRUE(mover->AddComponent(avoidance));
        return avoidance;
    }

    test::SpeedLocomotion* locomotion = new test::SpeedLocomotion();
    CoNavigation* navigation = new CoNavigation();
    test::MoverPhysics* physics = new test::MoverPhysics();
    test::MoverPhysics* targetPhysics = new test::MoverPhysics();
    std::unique_ptr<HandPath> path;
    RootAction root;
};

TEST_F(FollowPathTest, TypesAndSerpentineDrawsFollowConstructionOrder) {
    for (const char* name : {"NavCore::MovementAction", "NavCore::FollowPathAction"}) {
        RTTIObject* object = TypeRegistry::CreateDataObject(name);
        ASSERT_NE(object, nullptr) << name;
        const auto* action = static_cast<MovementAction*>(object);
        EXPECT_EQ(action->stopAtEnd, 1);
        EXPECT_EQ(action->facingRequest, -1);
        EXPECT_EQ(action->speed, 0.0f);
        delete object;
    }
    // The factory's instance draws nothing; one with a path draws twice.
    SimRandom().Seed(77);
    FollowPathAction plain;
    EXPECT_EQ(plain.serpentinePhase, 0.0f);
    RandomGenerator copy(77);
    // Equal next values show that building the plain action left the shared generator where it
    // was.
    EXPECT_EQ(SimRandom().Peek(), copy.Peek());
    // Drawn one per statement to fix the order: phase then rate for the first action, then the
    // same for the second.
    const uint32_t first = copy.Next();
    const uint32_t second = copy.Next();
    const uint32_t third = copy.Next();
    const uint32_t fourth = copy.Next();
    HandPath line(nullptr);
    FollowPathAction a(nullptr, true, &line, false);
    FollowPathAction b(nullptr, true, &line, false);
    // The factor is 2 to the power of -32 and scales a 32-bit draw to the range from 0 to 1. A
    // draw of 0x80000000 would give a phase of 0.5 and a rate of 0.9 + 0.2 x 0.5 = 1.0.
    EXPECT_EQ(a.serpentinePhase, float(first) * 0x1p-32f);
    EXPECT_EQ(a.serpentineRate, 0.9f + 0.2f * (float(second) * 0x1p-32f));
    EXPECT_EQ(b.serpentinePhase, float(third) * 0x1p-32f);
    EXPECT_EQ(b.serpentineRate, 0.9f + 0.2f * (float(fourth) * 0x1p-32f));
    EXPECT_GE(a.serpentineRate, 0.9f);
    EXPECT_LT(a.serpentinePhase, 1.0f);
}

TEST_F(FollowPathTest, AStandingOwnerAimsOneAndAHalfAheadAndNeverBack) {
    FollowPathAction* action = Start({vec3(0, 0, 0), vec3(20, 0, 0)});
    EXPECT_EQ(Think(), Action::InProgress);
    EXPECT_EQ(navigation->currentPath, path.get());
    // The fixture puts the mover at x = 2 on a path of length 20. The target is then 2 + 1.5 = 3.5
    // and the rest of the way 20 - 2 = 18.
    EXPECT_FLOAT_EQ(action->currentDistance, 2.0f);
    EXPECT_FLOAT_EQ(action->targetDistance, 3.5f);  // look-ahead 0: 0.4 x speed 0
    EXPECT_EQ(action->lookAhead, 0.0f);
    EXPECT_EQ(action->direction, vec3(1, 0, 0));
    EXPECT_FLOAT_EQ(action->remainingDistance, 18.0f);
    EXPECT_EQ(action->applyPending, 1);
    EXPECT_TRUE(navigation->taskRequested);
    EXPECT_GT(action->speed, 0.0f);

    // A larger stored distance wins.
    action->targetDistance = 10.0f;
    Think();
    EXPECT_FLOAT_EQ(action->targetDistance, 10.0f);

    // The apply step sets the throttle from speed and direction.
    MovementAction::ApplyPendingMovement(action, 0.1f);
    EXPECT_EQ(action->applyPending, 0);
    // The direction is exactly +x, so this component carries the whole ratio of speed to maximum
    // speed.
    EXPECT_FLOAT_EQ(locomotion->GetThrottle().x, action->speed / locomotion->maxSpeed);
}

TEST_F(FollowPathTest, AHairpinMovesTheTargetOneFurther) {
    // Out along x and back just beside the first leg.
    FollowPathAction* action = Start({vec3(0, 0, 0), vec3(10, 0, 0), vec3(0, 0, 0.2f)});
    // The first leg is 10 long, so 18 lies 8 along the way back, at about (2.0, 0, 0.16). That is
    // only 0.16 from the owner at x = 2, too close to give a useful direction.
    action->targetDistance = 18.0f;  // back beside the owner
    Think();
    EXPECT_FLOAT_EQ(action->targetDistance, 19.0f);
    const vec3 point = path->GetPointAtDistance(19.0f);
    // Steering is flat, so height is removed before normalising. One further on, the target is
    // near (1.0, 0, 0.18) and clearly behind the owner.
    vec3 expected = point - vec3(2, 0, 0);
    expected.y = 0.0f;
    expected.Normalize();
    EXPECT_EQ(action->direction, expected);
}

TEST_F(FollowPathTest, WithinToleranceItWaitsForAnUnfinishedPath) {
    struct Row {
        std::vector<vec3> points;
        int32_t ready;
        Action::Status status;
    };
    // Each path ends at x = 2, where the owner stands, so the frontier decides the unfinished
    // ones. At x = 1 it is 1 away and the action waits for more path; at x = 101 it is 99 away and
    // the end counts as reached.
    const Row rows[] = {
        {{vec3(0, 0, 0), vec3(1, 0, 0), vec3(2, 0, 0)}, -1, Action::Succeeded},   // complete
        {{vec3(0, 0, 0), vec3(1, 0, 0), vec3(2, 0, 0)}, 2, Action::InProgress},   // frontier at 1
        {{vec3(0, 0, 0), vec3(101, 0, 0), vec3(2, 0, 0)}, 2, Action::Succeeded},  // frontier at 101
    };
    for (const Row& row : rows) {
        // A throttle left over from before makes it visible that waiting brings the mover to a
        // halt.
        locomotion->SetThrottle(vec3(0, 0, 1));
        Start(row.points, row.ready);
        EXPECT_EQ(Think(), row.status) << row.ready;
        if (row.status == Action::InProgress) {
            EXPECT_EQ(locomotion->GetThrottle(), vec3());
        }
        // Must come before the next Start, which frees the path this action still points to.
        root.Clear();
    }
}

TEST_F(FollowPathTest, AMovingFollowedTargetPassesNoStoppingDistance) {
    physics->deceleration = -2.0f;
    // A high top speed keeps the cap from hiding the effect, so the stopping distance is what
    // separates the two results.
    locomotion->maxSpeed = 50.0f;
    FollowPathAction* action = Start({vec3(0, 0, 0), vec3(6, 0, 0)}, -1, target, true);
    targetPhysics->velocity = vec3(3, 0, 0);
    Think();
    // FLT_MAX stands for no stopping distance: while the followed target moves, the path's end is
    // not treated as a place to halt.
    const float free = navigation->GetDesiredSpeed(action->direction, vec3(0, 0, 1), FLT_MAX, 0.0f);
    EXPECT_EQ(action->speed, free);
    targetPhysics->velocity = vec3();
    Think();
    // The path is 6 long and the owner is at 2, which leaves 4, less the tolerance of 0.3. The
    // action should pass 3.7 once the target stands still.
    const float stopping = navigation->GetDesiredSpeed(action->direction, vec3(0, 0, 1), 4.0f - 0.3f, 0.0f);
    EXPECT_EQ(action->speed, stopping);
    // Makes sure the two equalities above tell the cases apart, as they could both hold if the
    // distance had no influence.
    EXPECT_LT(stopping, free);
}

TEST_F(FollowPathTest, TheApplyStepFollowsTheAvoidanceResult) {
    CoObstacleAvoidance* avoidance = AddAvoidance();
    FollowPathAction* action = Start({vec3(0, 0, 0), vec3(20, 0, 0)});
    struct Row {
        uint8_t wait;
        uint32_t count;
        uint8_t reachable;
        uint8_t blocked;
        bool stops;
    };
    // The wait holds while its count is below 90, so 89 and 90 sit on either side of the limit.
    // The blocked and unreachable rows stop through the speed and not through the wait.
    const Row rows[] = {
        {1, 89, 1, 0, true},   // waits for a friend
        {1, 90, 1, 0, false},  // waited long enough
        {0, 0, 1, 1, true},    // blocked: speed 0
        {0, 0, 0, 0, true},    // goal unreachable: speed 0
        {0, 0, 1, 0, false},
    };
    for (const Row& row : rows) {
        locomotion->SetThrottle(vec3(1, 0, 0));
        // Thinking sends a new request and, as the owner stays put, sets the direction back to +x.
        // The repulsion folded in by one row therefore does not build up in the next.
        Think();
        EXPECT_EQ(avoidance->requestPending, 1);
        EXPECT_EQ(avoidance->desiredDirection, action->direction);
        EXPECT_EQ(avoidance->goalPoint, vec3(20, 0, 0));
        // From here the test plays the part of the avoidance pass and writes its answer straight
        // into the component.
        avoidance->wait = row.wait;
        avoidance->waitCount = row.count;
        avoidance->goalReachable = row.reachable;
        avoidance->blocked = row.blocked;
        avoidance->repulsion = vec3(0, 0, 1);
        avoidance->repulsionWeight = 0.5f;
        action->ApplyMovement(0.1f);
        EXPECT_EQ(locomotion->GetThrottle() == vec3(), row.stops) << int(row.wait) << " " << row.count;
        // A facing request goes with waiting for a friend; the other ways of stopping leave it at
        // -1.
        EXPECT_EQ(action->facingRequest != -1, row.wait && row.count < 90);
    }
    // The last row folded the repulsion in: (1, 0, 0.5) normalised.
    vec3 folded(1, 0, 0.5f);
    folded.Normalize();
    EXPECT_EQ(action->direction, folded);
    EXPECT_FLOAT_EQ(action->lookAhead, 4.0f);  // 8 x 0.5
    Think();                                   // the facing request lives one tick
    EXPECT_EQ(action->facingRequest, -1);
}

TEST_F(FollowPathTest, ANewPathOnTheNavigationFailsTheAction) {
    Start({vec3(0, 0, 0), vec3(20, 0, 0)});
    EXPECT_EQ(Think(), Action::InProgress);
    HandPath other(navigation);
    other.Lay({vec3(0, 0, 0), vec3(0, 0, 5)});
    // The action compares the navigation's path with its own, so a swap made from outside ends it
    // on the next tick.
    navigation->SetPath(&other);
    EXPECT_EQ(Think(), Action::Failed);
    EXPECT_EQ(navigation->currentPath, nullptr);  // the deactivation cleared it
}

TEST_F(FollowPathTest, TheNineTraceLines) {
    CoObstacleAvoidance* avoidance = AddAvoidance();
    FollowPathAction* action = Start({vec3(0, 0, 0), vec3(10, 0, 0), vec3(0, 0, 0.2f)});
    // Sets up the hairpin again, because two of the nine lines are written only when the target is
    // moved on.
    action->targetDistance = 18.0f;
    test::NavTraceLines trace;
    Think();
    // An unreachable goal would make the apply step take speed 0, and the last lines would no
    // longer carry the speed from the think step.
    avoidance->goalReachable = 1;
    avoidance->repulsion = vec3(0, 0, 1);
    avoidance->repulsionWeight = 0.25f;
    // Kept now because the apply step overwrites the direction with the one that includes the
    // repulsion.
    const vec3 thought = action->direction;
    action->ApplyMovement(0.1f);

    // The numbers are traced in full precision, so they are recomputed with the same operations in
    // the same order. Normalize returns the length it had before scaling, which is the gap printed
    // in the direction lines.
    const vec3 P(2, 0, 0);
    const vec3 first = path->GetPointAtDistance(18.0f);
    const vec3 second = path->GetPointAtDistance(19.0f);
    const vec3 end(0, 0, 0.2f);
    vec3 d1 = first - P;
    d1.y = 0;
    const float gap1 = d1.Normalize();
    vec3 d2 = second - P;
    d2.y = 0;
    const float gap2 = d2.Normalize();
    EXPECT_EQ(thought, d2);
    // The repulsion times its weight: (0, 0, 1) x 0.25. It is added to the unit direction before
    // the sum is normalised.
    const vec3 push(0, 0, 0.25f);
    vec3 folded = d2 + push;
    folded.Normalize();
    const float speed = action->speed;
    // The first six lines come from the think step and the last three from the apply step, so the
    // order of the list checks the order of the work.
    const std::vector<std::string> expected = {
        "FollowPath: Initial entity position: " + test::TraceVec(P) + "\n",
        "FollowPath: Initial target position calculation " + test::TraceHex(18.0f) + test::TraceVec(first) + "\n",
        "FollowPath: Initial direction calculation " + test::TraceVec(first) + test::TraceVec(P) + test::TraceVec(d1) +
            test::TraceHex(gap1) + "\n",
        "FollowPath: Hairpin target position calculation " + test::TraceHex(19.0f) + test::TraceVec(end) +
            test::TraceVec(second) + "\n",
        "FollowPath: Hairpin direction calculation " + test::TraceVec(second) + test::TraceVec(P) + test::TraceVec(d2) +
            test::TraceHex(gap2) + "\n",
        "FollowPath: Setting DOA inputs in: Mover " + test::TraceVec(d2) + test::TraceHex(speed) + test::TraceVec(end) +
            "\n",
        "FollowPath: Incorporating repulsion: Mover " + test::TraceVec(push) + test::TraceVec(folded) + "\n",
        "FollowPath: Checking path: false " + test::TraceHex(speed) + test::TraceVec(folded) + "\n",
        "FollowPath: Setting throttle: Mover " + test::TraceHex(speed) + test::TraceVec(folded) + "\n",
    };
    std::vector<std::string> lines;
    // The trace also collects lines from other navigation code, which the prefix filters out.
    for (const std::string& line : trace.lines)
        if (line.rfind("FollowPath: ", 0) == 0)
            lines.push_back(line);
    EXPECT_EQ(lines, expected);
}

// On generated ground, where the graph answers clearances.
class SerpentineTest : public test::PathRequestFixture {
protected:
    void SetUp() override {
        test::PathRequestFixture::SetUp();
        MakeWorld(2, 256.0f);
        start = CellCentre(0, 0, 3, 40);
        test::MovementWorld::Place(mover, start);
        ASSERT_TRUE(mover->AddComponent(locomotion));
        ASSERT_TRUE(mover->AddComponent(navigation));
        root.SetOwner(navigation);
    }
    // Goes from user to used: the action, the navigation's pointer, the path, then the mover. The
    // base comes last because the mover was created in its world.
    void TearDown() override {
        root.Clear();
        navigation->SetPath(nullptr);
        path.reset();
        delete mover;
        test::PathRequestFixture::TearDown();
    }

    Domain domain{Name::Intern("SerpentineDomain")};
    Entity* mover = Entity::Create(Name::Intern("Weaver"), &game.world, &domain);
    test::SpeedLocomotion* locomotion = new test::SpeedLocomotion();
    CoNavigation* navigation = new CoNavigation();
    std::unique_ptr<HandPath> path;
    RootAction root;
    vec3 start;
};

TEST_F(SerpentineTest, TheWeaveTakesThePositiveHalfOnlyWithinTheFreeWidth) {
    path = std::make_unique<HandPath>(navigation);
    path->Lay({start, start + vec3(60, 0, 0)});
    int32_t clearance = 0;
    // Measured 1.5 ahead of the start, the point a standing owner aims at. The free width is the
    // clearance there less the mover's own radius.
    ASSERT_TRUE(GetClearanceAt(start + vec3(1.5f, 0, 0), clearance));
    const float width = float(clearance) - navigation->GetRadius();
    // With no free width the offset would be clamped to 0 and the first row would look like the
    // other two.
    ASSERT_GT(width, 0.0f);
    const float magnitude = navigation->GetSerpentineMagnitude();
    struct Row {
        float phase;
        float offset;  // towards -z (the path's right along +x)
    };
    // The phase counts whole turns of the sine: 0.25 gives 1, 0.75 gives -1, which is cut to 0,
    // and 0 gives 0.
    const Row rows[] = {
        {0.25f, magnitude < width ? magnitude : width},  // sine 1, clamped by the free width
        {0.75f, 0.0f},                                   // the negative half: on the path
        {0.0f, 0.0f},
    };
    for (const Row& row : rows) {
        auto* action = new FollowPathAction(nullptr, true, path.get(), false);
        // Replaces the random draws from the constructor before the first tick, so the sine is
        // known.
        action->serpentinePhase = row.phase;
        action->serpentineRate = 1.0f;
        root.AddChild(action);
        EXPECT_EQ(root.Tick(0.1f), Action::InProgress);
        // The aim is 1.5 along the path and the offset to its right. An offset of 1.5, for
        // example, would turn the direction by 45 degrees, to about (0.707, 0, -0.707).
        vec3 expected(1.5f, 0.0f, -row.offset);
        expected.Normalize();
        EXPECT_NEAR(action->direction.x, expected.x, 1e-4f) << row.phase;
        EXPECT_NEAR(action->direction.z, expected.z, 1e-4f) << row.phase;
        // The path is shared by all rows, so just the action is dropped and the next row starts
        // with a fresh one.
        root.Clear();
    }
}

}  // namespace
}  // namespace Yx
