/*
 * Runs the direct point and entity moves on a generated level and checks their aim, speed, outcome
 * and trace output. Each test spawns units, puts an action under a unit's root and then drives the
 * fixture: Think refreshes the goal and lets the action choose direction and speed, and Apply
 * turns that into throttle and body motion. Where a test needs the state between those halves, it
 * calls Think alone or calls ApplyMovement by hand. Units stay in the fixture's list until
 * teardown, so tests that loop over rows freeze or clear a finished unit before the next one is
 * spawned.
 */
#include "navigation/move_to_point_action.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/math_util.h"
#include "core/random_generator.h"
#include "navigation/co_obstacle_avoidance.h"
#include "navigation/follow_path_action.h"
#include "navigation/get_back_on_path_action.h"
#include "navigation/move_action_fixtures.h"
#include "navigation/move_to_entity_action.h"
#include "object/reflection/type_registry.h"

namespace Yx {
namespace {

using NavCore::GetBackOnPathAction;
using NavCore::MoveToEntityAction;
using NavCore::MoveToPointAction;

// Flat generated ground of 2 x 2 tiles of 256 cells with a solid square of
// cells 100..130 in the first tile; units run direct moves on it.
class DirectMoveTest : public test::MoveActionTest {
protected:
    // The base set-up has to come first. The blocked entry names tile 0, 0 and then the corner
    // cells of the solid square, which is where the recovery test puts its units.
    void SetUp() override {
        test::MoveActionTest::SetUp();
        worldgen::LevelDescription level = test::NavTileLevel("DirectMoves", 2, 256.0f);
        level.pathTiles.blocked.push_back({0, 0, 100, 100, 130, 130});
        MakeWorld(level);
    }
};

// Random draws are checked against generators seeded alike. A move built without an owner must
// leave the shared stream untouched, while one built for an entity takes its phase first and its
// rate second.
TEST_F(DirectMoveTest, FactoriesDrawNothingAndGoalsDrawFromTheOwnersWorld) {
    for (const char* name : {"NavCore::MoveToPointAction", "NavCore::MoveToEntityAction"}) {
        RTTIObject* object = TypeRegistry::CreateDataObject(name);
        ASSERT_NE(object, nullptr) << name;
        EXPECT_EQ(static_cast<NavCore::MovementAction*>(object)->stopAtEnd, 1) << name;
        delete object;
    }
    test::MoveUnit& unit = Spawn("Drawer", At(10, 10));
    SimRandom().Seed(5);
    // Serves as the reference stream: equal Peek values show that the two constructions above took
    // nothing, and the next two values are what the drawn move must receive.
    RandomGenerator copy(5);
    MoveToPointAction plain;
    MoveToEntityAction chase(vec3(), false, true, false, true, nullptr);
    EXPECT_EQ(SimRandom().Peek(), copy.Peek());
    const uint32_t phase = copy.Next();
    const uint32_t rate = copy.Next();
    MoveToPointAction drawn(unit.entity, At(20, 10));
    // The 32-bit draw is scaled by 2 to the power -32 into 0..1, and the rate into 0.9..1.1. A
    // draw of 0x80000000 would give a phase of 0.5 and a rate of 0.9 + 0.2 * 0.5 = 1.0.
    EXPECT_EQ(drawn.serpentinePhase, float(phase) * 0x1p-32f);
    EXPECT_EQ(drawn.serpentineRate, 0.9f + 0.2f * (float(rate) * 0x1p-32f));

    // A unit of the LocalGame world draws from that world alone, for direct
    // moves and path following alike.
    EntityWorld local(WORLD_LocalGame);
    Domain localDomain{Name::Intern("LocalMoveDomain")};
    Entity* twin = Entity::Create(Name::Intern("Twin"), &local, &localDomain);
    auto* twinNavigation = new CoNavigation();
    ASSERT_TRUE(twin->AddComponent(twinNavigation));
    const uint32_t shared = SimRandom().Peek();
    // The local world's generator is expected to start as one seeded with 1. Its draws are the
    // move's phase, the move's rate (skipped, as it is not compared) and then the follow action's
    // phase, so the construction order below matters.
    RandomGenerator localCopy(1);
    const uint32_t localPhase = localCopy.Next();
    localCopy.Next();
    const uint32_t followPhase = localCopy.Next();
    {
        // The inner block ends both actions and the path before twin is deleted, because they
        // refer to the entity and its navigation.
        MoveToPointAction localMove(twin, At(20, 10));
        test::HandPath path(twinNavigation);
        NavCore::FollowPathAction localFollow(nullptr, true, &path, false);
        EXPECT_EQ(SimRandom().Peek(), shared);
        EXPECT_EQ(localMove.serpentinePhase, float(localPhase) * 0x1p-32f);
        EXPECT_EQ(localFollow.serpentinePhase, float(followPhase) * 0x1p-32f);
    }
    delete twin;
}

// The way runs along x for 40 units. At 6 units a second a step covers 6 / 30 = 0.2, so about 200
// steps plus braking fit well within the limit of 600.
TEST_F(DirectMoveTest, PointMovesArriveFailOncePassedAndWeaveWhenFree) {
    struct Row {
        const char* name;
        bool failIfPassed;
        bool freeMove;
        bool jumpPast;  // the owner is put beyond the goal after the first tick
        Action::Status outcome;
    };
    const Row rows[] = {
        {"Plain", false, false, false, Action::Succeeded},
        {"Passer", true, false, true, Action::Failed},
        {"Returner", false, false, true, Action::Succeeded},
        {"Weaver", false, true, false, Action::Succeeded},
    };
    for (const Row& row : rows) {
        test::MoveUnit& unit = Spawn(row.name, At(20, 60));
        const vec3 goal = At(60, 60);
        unit.Run(new MoveToPointAction(unit.entity, goal, true, row.failIfPassed, row.freeMove));
        Step();
        // Puts the unit 4 units beyond the goal. With failIfPassed the move must fail there;
        // without it the unit has to turn round and still arrive.
        if (row.jumpPast)
            unit.Place(At(64, 60));
        float widest = 0.0f;
        ASSERT_TRUE(StepUntil(
            [&] {
                // Start, goal and jump all share the same z, so the z difference is purely the
                // sideways departure from the straight line.
                widest = std::fmax(widest, std::fabs(unit.Position().z - goal.z));
                return unit.outcome != Action::InProgress;
            },
            600))
            << row.name;
        EXPECT_EQ(unit.outcome, row.outcome) << row.name;
        if (row.outcome == Action::Succeeded) {
            // Arrival is measured on the ground plane against the completion tolerance of 0.3 set
            // by Spawn, with a little room for rounding.
            const vec3 gap = unit.Position() - goal;
            EXPECT_LE(std::sqrt(gap.x * gap.x + gap.z * gap.z), 0.3f + 1e-4f) << row.name;
        }
        // Only the free move leaves the straight line.
        EXPECT_EQ(widest > 0.5f, row.freeMove) << row.name << " " << widest;
        // The unit is still stepped during the later rows; with this off, its body no longer
        // follows any throttle left over.
        unit.moves = false;
    }
}

// The weave is a function of the distance left, not of the way there: a
// move that started farther off aims exactly as one that starts here.
TEST_F(DirectMoveTest, TheWeaveDependsOnTheDistanceLeftOnly) {
    const vec3 goal = At(80, 60);
    test::MoveUnit& near = Spawn("Near", At(50, 60));
    test::MoveUnit& far = Spawn("Far", At(20, 60));
    // Both bodies are held still, so the distances left stay at exactly 30 and 60 until far is
    // placed by hand.
    near.moves = far.moves = false;
    auto* a = near.Run(new MoveToPointAction(near.entity, goal, true, false, true));
    auto* b = far.Run(new MoveToPointAction(far.entity, goal, true, false, true));
    // Each constructor draws its own phase and rate, so both are overwritten with equal values to
    // leave distance as the sole difference.
    b->serpentinePhase = a->serpentinePhase = 0.3f;
    b->serpentineRate = a->serpentineRate = 1.05f;
    Step();
    EXPECT_NE(a->direction, b->direction);
    far.Place(At(50, 60));
    Step();
    EXPECT_EQ(a->direction, b->direction);
    // d x M + side x M x sin(angle), normalised, with d = +x here.
    const float magnitude = near.navigation->GetSerpentineMagnitude();
    // The angle is in degrees: turns per unit of distance, times the rate, times the 30 units
    // left, plus the phase as part of a full turn (0.3 gives 108). With a period of 10, for
    // example, it would be 36 * 1.05 * 30 + 108 = 1242, the same as 162.
    const float angle = (360.0f / near.navigation->GetSerpentinePeriod()) * 1.05f * 30.0f + 0.3f * 360.0f;
    // The same magnitude scales the forward and the side term, so after normalising the aim swings
    // at most 45 degrees to either side.
    vec3 expected = vec3(1, 0, 0) * magnitude + vec3(0, 0, -1) * (magnitude * Sin(DegToRad(angle)));
    expected.Normalize();
    EXPECT_EQ(a->direction, expected);
}

// Covers both kinds of move, each bound to the ground and free. The recovery shows up as a live
// child of the move itself, not as a new child of the root.
TEST_F(DirectMoveTest, FifteenThinksOffTheGroundStartTheRecoveryUnlessFree) {
    struct Row {
        const char* name;
        bool entity;
        bool freeMove;
    };
    const Row rows[] = {
        {"PointStuck", false, false},
        {"PointFree", false, true},
        {"ChaseStuck", true, false},
        {"ChaseFree", true, true},
    };
    Entity* quarry = SpawnTarget("Quarry", At(200, 200), vec3());
    for (const Row& row : rows) {
        test::MoveUnit& unit = Spawn(row.name, At(115, 115));
        // The unit must stay in the middle of the solid square; if it walked out, the count of
        // thinks off the ground would no longer be the thing tested.
        unit.moves = false;
        ASSERT_FALSE(unit.navigation->IsOnNavigableGround());
        // Run is given Action explicitly so that both branches yield the same pointer type; the
        // two derived pointers could not be joined by the conditional operator.
        Action* move =
            row.entity ? unit.Run<Action>(new MoveToEntityAction(vec3(), false, false, row.freeMove, true, quarry))
                       : unit.Run<Action>(new MoveToPointAction(unit.entity, At(200, 200), true, false, row.freeMove));
        const auto recovering = [&] {
            const Action* child = move->FirstLiveChild();
            return child != nullptr && child->IsA(GetBackOnPathAction::StaticType());
        };
        // Each step thinks once, so 14 steps stop one short of the threshold and the single step
        // after them reaches it.
        Step(14);
        EXPECT_FALSE(recovering()) << row.name;
        Step();
        EXPECT_EQ(recovering(), !row.freeMove) << row.name;
        // Deletes the move, after which Think skips this unit while the other rows run.
        unit.root->Clear();
    }
}

TEST_F(DirectMoveTest, AChaseLeadsAMovingTargetAndNeverArrivesWhileItMoves) {
    // The target runs along the follower's forward axis (+z).
    const vec3 velocity(0, 0, 3);
    Entity* quarry = SpawnTarget("Quarry", At(60, 40), velocity);
    test::MoveUnit& unit = Spawn("Chaser", At(60, 20));
    auto* chase = unit.Run(new MoveToEntityAction(vec3(), false, true, false, true, quarry));
    // Only the think half runs, so the aim can be compared with the starting positions before any
    // body moves.
    Think();
    // The lead is half a second of the target's motion: 3 * 0.5 = 1.5 units, which puts the aim at
    // z = 41.5.
    const vec3 lead = At(60, 40) + velocity * 0.5f;
    vec3 expected = lead - At(60, 20);
    expected.y = 0.0f;
    expected.Normalize();
    EXPECT_EQ(chase->direction, expected);
    EXPECT_EQ(chase->targetMoving, 1);
    Apply();
    for (int i = 0; i < 300; ++i) {
        // The fixture moves units but not targets, so the quarry is carried along by hand, 0.1
        // units a tick and ahead of the think. The chaser gains 3 units a second on a gap of 20,
        // so 300 ticks (10 seconds) are enough to catch up.
        test::MovementWorld::Place(quarry, quarry->GetCoTransform()->GetAbsPosition() + velocity * kStep);
        Step();
    }
    EXPECT_EQ(unit.outcome, Action::InProgress);
    const vec3 gap = quarry->GetCoTransform()->GetAbsPosition() - unit.Position();
    EXPECT_LT(std::sqrt(gap.x * gap.x + gap.z * gap.z), 3.0f);
}

TEST_F(DirectMoveTest, AFollowerAtTheGoalTakesTheTargetsHeadingOrWaits) {
    struct Row {
        const char* name;
        vec3 velocity;
        bool stands;
    };
    // A comparison with NAN is false, so the Broken row makes sure that an invalid velocity ends
    // in standing still and never reaches the throttle.
    const Row rows[] = {
        {"Slow", vec3(0.5f, 0, 0), true},
        {"Broken", vec3(NAN, 0, 0), true},
        {"Walking", vec3(2, 0, 0), false},
    };
    // A leader whose navigation runs a move, so it counts as moving.
    test::MoveUnit& leader = Spawn("Leader", At(60, 60));
    leader.moves = false;
    leader.navigation->PathToPoint(At(200, 60), -1.0f, -1.0f, true);
    for (const Row& row : rows) {
        // This is 0.2 short of the leader, inside the tolerance of 0.3, so the follower counts as
        // being at the goal from its first think.
        test::MoveUnit& unit = Spawn(row.name, At(60, 59.8f));
        unit.moves = false;
        leader.physics->velocity = row.velocity;
        // Starts with a throttle that is not zero, so a zero afterwards proves that the action
        // cleared it.
        unit.locomotion->SetThrottle(vec3(0, 0, 1));
        auto* chase = unit.Run(new MoveToEntityAction(vec3(), false, true, false, true, leader.entity));
        Step();
        EXPECT_EQ(unit.outcome, Action::InProgress) << row.name;
        EXPECT_EQ(chase->speed == 0.0f, row.stands) << row.name;
        EXPECT_EQ(unit.locomotion->GetThrottle() == vec3(), row.stands) << row.name;
        if (!row.stands) {
            EXPECT_EQ(chase->direction, vec3(2, 0, 0));  // not normalised
            EXPECT_GT(unit.locomotion->GetThrottle().x, 0.0f);
        }
        unit.root->Clear();
    }
}

// Both moves get an avoidance component whose answers the test writes itself, first to make them
// stand and then to trace one tick in exact order.
TEST_F(DirectMoveTest, AvoidanceThatCannotReachStopsBothAndTheEightLinesAreTraced) {
    Entity* quarry = SpawnTarget("Quarry", At(60, 80), vec3());
    test::MoveUnit& pointUnit = Spawn("Pointer", At(60, 60));
    test::MoveUnit& chaseUnit = Spawn("Chaser", At(40, 80));
    pointUnit.moves = chaseUnit.moves = false;
    CoObstacleAvoidance* avoid[2] = {new CoObstacleAvoidance(), new CoObstacleAvoidance()};
    ASSERT_TRUE(pointUnit.entity->AddComponent(avoid[0]));
    ASSERT_TRUE(chaseUnit.entity->AddComponent(avoid[1]));
    auto* point = pointUnit.Run(new MoveToPointAction(pointUnit.entity, At(70, 60)));
    auto* chase = chaseUnit.Run(new MoveToEntityAction(vec3(0, 0, -2), false, false, false, true, quarry));

    // Not reachable, or blocked: both stand.
    struct Row {
        uint8_t reachable;
        uint8_t blocked;
    };
    for (const Row row : {Row{0, 0}, Row{1, 1}}) {
        for (test::MoveUnit* unit : {&pointUnit, &chaseUnit})
            unit->locomotion->SetThrottle(vec3(1, 0, 0));
        // Think comes first and the answers are written after it, so that ApplyMovement reads the
        // values of this row.
        Think();
        for (CoObstacleAvoidance* avoidance : avoid) {
            avoidance->goalReachable = row.reachable;
            avoidance->blocked = row.blocked;
        }
        point->ApplyMovement(kStep);
        chase->ApplyMovement(kStep);
        EXPECT_EQ(point->speed, 0.0f);
        EXPECT_EQ(pointUnit.locomotion->GetThrottle(), vec3());
        EXPECT_EQ(chaseUnit.locomotion->GetThrottle(), vec3());
        EXPECT_GT(chase->speed, 0.0f);  // the entity variant keeps its speed
    }

    // One more tick traced, the point unit's avoidance pushing it aside.
    test::NavTraceLines trace;
    Think();
    // Copied before the applies, because the expected lines must show what Think decided.
    const vec3 pointDirection = point->direction;
    const float pointSpeed = point->speed;
    const vec3 chaseDirection = chase->direction;
    const float chaseSpeed = chase->speed;
    avoid[0]->goalReachable = 1;
    avoid[0]->blocked = 0;
    // The push is repulsion times weight, (0, 0, 0.5). Added to an aim along +x it gives (1, 0,
    // 0.5), which normalises to about (0.894, 0, 0.447).
    avoid[0]->repulsion = vec3(0, 0, 1);
    avoid[0]->repulsionWeight = 0.5f;
    point->ApplyMovement(kStep);
    // The chaser's avoidance still holds the loop's last row, reachable and blocked, so this call
    // yields the failure line. The second call, with the block lifted and no repulsion, leaves the
    // direction as it was.
    chase->ApplyMovement(kStep);
    avoid[1]->goalReachable = 1;
    avoid[1]->blocked = 0;
    avoid[1]->repulsion = vec3();
    chase->ApplyMovement(kStep);
    const vec3 push(0, 0, 0.5f);
    vec3 pushed = pointDirection + push;
    pushed.Normalize();

    const vec3 offset(0, 0, -2);
    const vec3 chaseGoal = At(60, 78);
    const std::vector<std::string> expected = {
        "MoveToPoint: Setting DOA inputs in: Pointer " + test::TraceVec(pointDirection) + test::TraceHex(pointSpeed) +
            test::TraceVec(At(70, 60)) + "\n",
        "MoveToEnt: Calculating entity position: Chaser Quarry " + test::TraceVec(offset) + "false \n",
        "MoveToEnt: Setting DOA inputs in: Chaser " + test::TraceVec(chaseDirection) + test::TraceHex(chaseSpeed) +
            test::TraceVec(chaseGoal) + "\n",
        "MoveToPoint: Incorporating repulsion: Pointer " + test::TraceVec(push) + test::TraceVec(pushed) + "\n",
        "MoveToPoint: Setting throttle: Pointer " + test::TraceHex(pointSpeed) + test::TraceVec(pushed) + "\n",
        "MoveToEnt: Failed repulsion. Chaser true true \n",
        "MoveToEnt: Incorporating repulsion: Chaser " + test::TraceVec(vec3()) + test::TraceVec(chaseDirection) + "\n",
        "MoveToEnt: Setting throttle: Chaser " + test::TraceHex(chaseSpeed) + test::TraceVec(chaseDirection) + "\n",
    };
    std::vector<std::string> lines;
    // Searching backwards from position 0 can match only at the start, so this keeps the lines
    // beginning with MoveTo and drops other navigation traces.
    for (const std::string& line : trace.lines)
        if (line.rfind("MoveTo", 0) == 0)
            lines.push_back(line);
    EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace Yx
