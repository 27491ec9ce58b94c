/*
 * Drives the path-to-point and path-to-entity actions in a generated world and looks at which
 * child action they run, whether they await a route and how they end. A test spawns a unit, gives
 * it an action, then advances the world by ticks or lets the units think without moving, and reads
 * the action's state in between. The path request manager is the real one, so a route arrives some
 * ticks after it is asked for, and its queue can be filled to force a refusal. An action may be
 * deleted once it ends, so tests read the unit's outcome first and the action only while it lives.
 */
#include "navigation/path_to_actions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "navigation/follow_path_action.h"
#include "navigation/get_back_on_path_action.h"
#include "navigation/move_action_fixtures.h"
#include "navigation/move_to_entity_action.h"
#include "navigation/move_to_point_action.h"
#include "navigation/path_obstruction.h"
#include "object/reflection/type_registry.h"

namespace Yx {
namespace {

// Whether action's first live child is of type T.
template <class T>
bool Runs(const Action* action) {
    // A null action or one without a live child counts as running nothing, so callers may ask
    // before the first tick.
    const Action* child = action != nullptr ? action->FirstLiveChild() : nullptr;
    return child != nullptr && child->IsA(T::StaticType());
}

// The generated 2 x 2 world of 64-cell tiles, a solid square of cells
// 20..40 in the first tile, with the real path request manager.
class PathToTest : public test::MoveActionTest {
protected:
    void SetUp() override {
        test::MoveActionTest::SetUp();
        worldgen::LevelDescription level = test::NavTileLevel("PathTo", 2, 64.0f);
        // The square makes At(30, 30) a spot off the navigable ground, which the tests use as an
        // unreachable goal and as a lost unit's position. The rest of the first tile stays open.
        level.pathTiles.blocked.push_back({0, 0, 20, 20, 40, 40});
        MakeWorld(level);
    }
    // A chase of target by unit, as the navigation's path-to-entity state
    // starts it; wasIdle as given.
    NavCore::PathToEntityAction* Chase(test::MoveUnit& unit, Entity* target, bool wasIdle, bool follow = false) {
        // Target, idle flag and goal are set before the action is made and run, because its first
        // decision depends on them. The entity goes both to the navigation and to the action.
        unit.goalEntity = target;
        unit.navigation->targetEntity.Set(target);
        unit.navigation->wasIdle = wasIdle;
        RefreshGoal(unit);
        return unit.Run(new NavCore::PathToEntityAction(vec3(), false, follow, true, target));
    }
    // Fills the high-level queue with requests of a listener of the test's.
    void FillHighLevelQueue() {
        // The limits are lowered to the reserved sizes so that few requests fill the queue. No
        // tick runs in the loop, so nothing drains it meanwhile, and the next request is refused.
        PathRequestManager::SetQueueLimits(PathRequestManager::kReservedHLGRequests,
                                           PathRequestManager::kReservedNavRequests);
        while (PathRequestManager::HLGRequestCount() < PathRequestManager::kReservedHLGRequests)
            ASSERT_GE(RequestRoute(filler, At(5, 5), At(100, 100)), 0);
    }

    // A fixture member rather than a local of the helper, because the queued requests refer to it
    // after FillHighLevelQueue has returned.
    test::RecordingListener filler;
};

// Objects made by name have no goal or target yet, and just their defaults can be checked. The
// recovery differs from the other two: it doesn't stop at its end, as another move is to follow
// it.
TEST_F(PathToTest, FactoriesMakeEmptyActions) {
    for (const char* name :
         {"NavCore::PathToPointAction", "NavCore::PathToEntityAction", "NavCore::GetBackOnPathAction"}) {
        RTTIObject* object = TypeRegistry::CreateDataObject(name);
        ASSERT_NE(object, nullptr) << name;
        EXPECT_EQ(static_cast<NavCore::MovementAction*>(object)->stopAtEnd,
                  object->IsA(NavCore::GetBackOnPathAction::StaticType()) ? 0 : 1)
            << name;
        delete object;
    }
}

// Both units ask for the same kind of route; what differs is the time until it comes. The idle one
// stands still, and the moving one runs a direct move in the meantime so that it doesn't halt.
TEST_F(PathToTest, AnIdleUnitWaitsForItsRouteAMovingOneHeadsStraightOn) {
    struct Row {
        const char* name;
        bool wasIdle;
    };
    for (const Row row : {Row{"Idle", true}, Row{"Moving", false}}) {
        const vec3 start = At(10, 60);
        const vec3 goal = At(110, 100);
        test::MoveUnit& unit = Spawn(row.name, start);
        unit.goalPoint = goal;
        unit.navigation->wasIdle = row.wasIdle;
        auto* action = unit.Run(new NavCore::PathToPointAction(true, goal));
        // Thinking alone makes the decision without moving the body, so the request and the child
        // can be checked at the starting point.
        Think();
        EXPECT_EQ(action->awaitingRoute, 1) << row.name;
        EXPECT_EQ(Runs<NavCore::MoveToPointAction>(action), !row.wasIdle) << row.name;
        Apply();
        // The route comes once its ends are priced, a few ticks on.
        int searched = 1;
        // The position is compared before each step, so a waiting idle unit that creeps forward is
        // caught on the tick it does so. The limit of 30 keeps a lost route from looping forever.
        for (; action->awaitingRoute && searched < 30; ++searched) {
            EXPECT_EQ(unit.Position() == start, row.wasIdle) << row.name;
            Step();
        }
        EXPECT_GT(searched, 1) << row.name;
        // Holds on the tick the route arrives as well: the idle unit has had no time to leave its
        // start.
        EXPECT_EQ(unit.Position() == start, row.wasIdle) << row.name;
        ASSERT_NE(action->path, nullptr) << row.name;
        EXPECT_TRUE(Runs<NavCore::FollowPathAction>(action)) << row.name;
        ASSERT_TRUE(StepUntil([&] { return unit.outcome != Action::InProgress; }, 1200)) << row.name;
        EXPECT_EQ(unit.outcome, Action::Succeeded) << row.name;
        // Height is left out, as arrival is judged in the ground plane: within 0.3 of the goal,
        // plus a little for rounding.
        const vec3 gap = unit.Position() - goal;
        EXPECT_LE(std::sqrt(gap.x * gap.x + gap.z * gap.z), 0.3f + 1e-4f) << row.name;
        unit.moves = false;
    }
}

// Covers two ways for a route to fail: a search that finds no way to the goal, reported some ticks
// later, and a request the queue doesn't take.
TEST_F(PathToTest, FailedAndRefusedRoutesFailThePointVariant) {
    test::MoveUnit& walled = Spawn("Walled", At(10, 60));
    auto* action = walled.Run(new NavCore::PathToPointAction(true, At(30, 30)));  // inside the solid square
    ASSERT_TRUE(StepUntil([&] { return walled.outcome != Action::InProgress; }, 30));
    EXPECT_EQ(walled.outcome, Action::Failed);
    (void)action;

    // A full high-level queue: failed at once, never left waiting.
    FillHighLevelQueue();
    test::MoveUnit& refused = Spawn("Refused", At(10, 60));
    refused.Run(new NavCore::PathToPointAction(true, At(110, 100)));
    Think();
    EXPECT_EQ(refused.outcome, Action::Failed);
    // The outcome carries the current tick, so the refusal ended the action within the same think.
    EXPECT_EQ(refused.outcomeTick, int32_t(tick));
}

TEST_F(PathToTest, DeactivationAbortsTheRequestsAndSaysSo) {
    test::MoveUnit& pointUnit = Spawn("Pointer", At(10, 60));
    test::MoveUnit& chaseUnit = Spawn("Chaser", At(10, 70));
    Entity* quarry = SpawnTarget("Quarry", At(110, 100));
    pointUnit.Run(new NavCore::PathToPointAction(true, At(110, 100)));
    auto* chase = Chase(chaseUnit, quarry, true);
    Think();
    ASSERT_EQ(chase->awaitingRoute, 1);
    // Read before the clears; the 2 checked below shows that both requests were still queued, so
    // the aborts had something to cancel.
    const uint32_t waiting = PathRequestManager::HLGRequestCount();
    // Capturing starts after the requests were made, so the text holds what clearing the two roots
    // writes.
    test::NavTraceLines trace;
    pointUnit.root->Clear();
    chaseUnit.root->Clear();
    const std::string text = trace.Text();
    EXPECT_NE(text.find("Aborting paths from PathToPointAction::OnDeactivated \n"), std::string::npos);
    EXPECT_NE(text.find("Aborting paths from PathToEntityAction::OnDeactivated \n"), std::string::npos);
    EXPECT_EQ(waiting, 2u);
    Step(3);  // no result reaches the deleted actions
}

TEST_F(PathToTest, AnOffGroundStartRecoversAtOnce) {
    test::MoveUnit& unit = Spawn("Lost", At(30, 30));
    // The body is kept in place so that the unit can't leave the blocked square by itself.
    unit.moves = false;
    unit.goalPoint = At(110, 100);
    auto* action = unit.Run(new NavCore::PathToPointAction(true, At(110, 100)));
    Think();
    EXPECT_TRUE(Runs<NavCore::GetBackOnPathAction>(action));
    // No route is asked for from such a start; one can be requested after the recovery has put the
    // unit back on ground.
    EXPECT_EQ(action->awaitingRoute, 0);
}

TEST_F(PathToTest, TheChaseWatchesEveryFifthTickWhileAChildMoves) {
    Entity* quarry = SpawnTarget("Quarry", At(60, 60));
    test::MoveUnit& unit = Spawn("Watcher", At(55, 60));
    unit.moves = false;
    auto* chase = Chase(unit, quarry, false);  // a direct move from the start
    std::vector<int> watches;
    for (int i = 0; i < 20; ++i) {
        Step();
        // The counter is back at 0 after a tick that watched, so the list holds the watch ticks.
        // Over 20 ticks that gives 0, 5, 10 and 15, the first tick included.
        if (chase->tickCounter == 0)
            watches.push_back(i);
    }
    EXPECT_TRUE(Runs<NavCore::MoveToEntityAction>(chase));
    EXPECT_EQ(watches, (std::vector<int>{0, 5, 10, 15}));

    // Nothing running (a route awaited from an idle start): every tick.
    test::MoveUnit& idle = Spawn("IdleWatcher", At(5, 60));
    idle.moves = false;
    auto* waiting = Chase(idle, quarry, true);
    FillHighLevelQueue();  // no route ever comes
    // Set by hand, so the chase believes a route is on its way. It then has no child to rely on
    // and must look at its target on each tick.
    waiting->awaitingRoute = 1;
    for (int i = 0; i < 3; ++i) {
        Think();
        EXPECT_EQ(waiting->tickCounter, 0) << i;
    }
}

TEST_F(PathToTest, FifteenOffGroundWatchesHandOverToTheRecovery) {
    Entity* quarry = SpawnTarget("Quarry", At(110, 100));
    test::MoveUnit& unit = Spawn("Drifter", At(10, 60));
    auto* chase = Chase(unit, quarry, true);
    // The route has to be followed first, since the count is meant to build up while a child is
    // moving the unit.
    ASSERT_TRUE(StepUntil([&] { return Runs<NavCore::FollowPathAction>(chase); }, 10));
    unit.moves = false;
    unit.Place(At(30, 30));
    // With a watch each fifth tick, 14 of them take about 70 ticks, so 80 leaves some room. The
    // path is still followed at 14.
    ASSERT_TRUE(StepUntil([&] { return chase->offGroundCount == 14; }, 80));
    EXPECT_TRUE(Runs<NavCore::FollowPathAction>(chase));
    // Five ticks contain exactly one more watch, the fifteenth, and that one starts the recovery
    // and drops the path.
    ASSERT_TRUE(StepUntil([&] { return Runs<NavCore::GetBackOnPathAction>(chase); }, 5));
    EXPECT_EQ(chase->offGroundCount, 15);
    EXPECT_EQ(chase->path, nullptr);
}

TEST_F(PathToTest, DirectThresholdsRiseWithTheTargetsSpeed) {
    struct Row {
        float gap;    // goal distance beyond the tolerance
        float speed;  // of the target
        bool direct;
    };
    // Each pair of rows brackets a threshold: between 11 and 13 for a standing target, 17 and 19
    // at speed 15, 23 and 25 at speed 30. Values near 12, 18 and 24 fit, a rise of 6 for each 15
    // of speed.
    const Row rows[] = {
        {11.0f, 0.0f, true},   {13.0f, 0.0f, false}, {17.0f, 15.0f, true},
        {19.0f, 15.0f, false}, {23.0f, 30.0f, true}, {25.0f, 30.0f, false},
    };
    int n = 0;
    for (const Row& row : rows) {
        const std::string name = "Row" + std::to_string(n++);
        test::MoveUnit& unit = Spawn(name, At(60, 100));
        unit.moves = false;
        const float tolerance = unit.navigation->completionTolerance;
        // The tolerance is added to the distance because the threshold applies to what lies beyond
        // it. The velocity points along z, across the line to the target, so the gap along x stays
        // as given.
        Entity* quarry = SpawnTarget(name + "Target", At(60 + row.gap + tolerance, 100), vec3(0, 0, row.speed));
        auto* chase = Chase(unit, quarry, true);
        Think();
        EXPECT_EQ(Runs<NavCore::MoveToEntityAction>(chase), row.direct) << row.gap << " " << row.speed;
        EXPECT_EQ(chase->awaitingRoute, row.direct ? 0 : 1) << row.gap << " " << row.speed;
        unit.root->Clear();
        BodyOf(quarry)->velocity = vec3();
    }
}

TEST_F(PathToTest, AHardObstructionAcrossTheLineForcesARoute) {
    // The open case goes first because the obstruction stays in the world. At a distance of 10 the
    // chase goes straight when nothing is in the way, so the second result is down to the wall.
    for (const bool obstructed : {false, true}) {
        if (obstructed) {
            // The wall covers x 64..66 and z 90..110, right across the line from (60, 100) to (70,
            // 100).
            const vec3 wall[4] = {At(64, 90), At(66, 90), At(66, 110), At(64, 110)};
            ASSERT_FALSE(PathObstructionManager::Get()->Create(wall, 4, true).IsNull());
            EndTick();  // applied
        }
        const std::string name = obstructed ? "Blocked" : "Open";
        test::MoveUnit& unit = Spawn(name, At(60, 100));
        unit.moves = false;
        Entity* quarry = SpawnTarget(name + "Target", At(70, 100));
        auto* chase = Chase(unit, quarry, true);
        Think();
        EXPECT_EQ(Runs<NavCore::MoveToEntityAction>(chase), !obstructed);
        EXPECT_EQ(chase->awaitingRoute, obstructed ? 1 : 0);
        unit.root->Clear();
    }
}

// The first route is asked for with the target 100 away. What a later move of the target brings
// depends on how far it went and how near it is to the unit now.
TEST_F(PathToTest, AGoalThatMovedFarBringsANewDecision) {
    struct Row {
        const char* name;
        vec3 to;  // where the target goes once the route is followed
        bool direct;
        bool repath;
    };
    const Row rows[] = {
        {"Little", At(100, 100), false, false},  // a sixth of the distance
        {"Near", At(20, 100), true, false},      // next to the unit: straight at it
        {"Aside", At(60, 40), false, true},      // far and elsewhere: a new route
    };
    for (const Row& row : rows) {
        test::MoveUnit& unit = Spawn(row.name, At(10, 100));
        // With the unit held at (10, 100), the distances are fixed: 90 for the first row, 10 for
        // the second and about 78 for the third.
        unit.moves = false;
        Entity* quarry = SpawnTarget(std::string(row.name) + "Target", At(110, 100));
        auto* chase = Chase(unit, quarry, true);
        ASSERT_TRUE(StepUntil([&] { return Runs<NavCore::FollowPathAction>(chase); }, 10)) << row.name;
        test::MovementWorld::Place(quarry, row.to);
        Step(5);  // one watch
        EXPECT_EQ(Runs<NavCore::MoveToEntityAction>(chase), row.direct) << row.name;
        EXPECT_EQ(Runs<NavCore::FollowPathAction>(chase), !row.direct) << row.name;
        // requestGoal remembers where the last route was asked to, so it equals the target's new
        // place only if a new request was made. This tells the first row from the third, as both
        // run a path here.
        EXPECT_EQ(chase->requestGoal == row.to, row.repath) << row.name;
        unit.root->Clear();
    }
}

TEST_F(PathToTest, AFullQueueKeepsADirectChaseAndFailsAnIdleOne) {
    // Filled once for both rows; Think doesn't work the queue off, so the second chase is refused
    // like the first.
    FillHighLevelQueue();
    struct Row {
        const char* name;
        bool wasIdle;
        Action::Status outcome;
    };
    for (const Row row : {Row{"Running", false, Action::InProgress}, Row{"Standing", true, Action::Failed}}) {
        test::MoveUnit& unit = Spawn(row.name, At(10, 100));
        unit.moves = false;
        Entity* quarry = SpawnTarget(std::string(row.name) + "Target", At(110, 100));
        auto* chase = Chase(unit, quarry, row.wasIdle);
        // Watches fall on thinks 0, 5 and 10. A moving chase has its direct move to fall back on
        // and may ask again, while an idle one has no child and fails.
        for (int i = 0; i < 11; ++i)  // three watches, each asking in vain
            Think();
        EXPECT_EQ(unit.outcome, row.outcome) << row.name;
        if (row.outcome == Action::InProgress) {  // a failed chase is gone
            EXPECT_EQ(chase->awaitingRoute, 0) << row.name;
            EXPECT_TRUE(Runs<NavCore::MoveToEntityAction>(chase)) << row.name;
        }
        unit.root->Clear();
    }
}

// Units weaving along their routes (the default weave, a quarter turn apart
// so that some end on the weave's wide side) come to rest within the
// completion tolerance of their goals: the weave narrows to nothing at the
// end of the path.
TEST_F(PathToTest, WeavingUnitsComeToRestAtTheirGoals) {
    constexpr int kUnits = 4;
    for (int i = 0; i < kUnits; ++i) {
        // The rows lie at 50, 56, 62 and 68, all beyond the blocked square, which ends at 40, and
        // far enough apart for the units to weave.
        const float row = 50.0f + 6.0f * float(i);
        test::MoveUnit& unit = Spawn("Weaver" + std::to_string(i), At(10, row));
        unit.goalPoint = At(100, row);
        unit.navigation->wasIdle = true;
        unit.Run(new NavCore::PathToPointAction(true, unit.goalPoint));
    }
    // The weave must be clearly wider than the 0.3 tolerance, or units could arrive within it even
    // if the weave didn't narrow.
    ASSERT_GT(units[0]->navigation->GetSerpentineMagnitude(), 1.0f);
    ASSERT_TRUE(StepUntil(
        [&] {
            // All units have to be following before the phases are set; the cast below relies on
            // the child being a FollowPathAction.
            for (const auto& unit : units)
                if (!Runs<NavCore::FollowPathAction>(unit->Leading()))
                    return false;
            return true;
        },
        30));
    for (int i = 0; i < kUnits; ++i) {
        auto* follow = static_cast<NavCore::FollowPathAction*>(units[size_t(i)]->Leading()->FirstLiveChild());
        // The phases become 0.125, 0.375, 0.625 and 0.875, so the units are spread over the whole
        // cycle whatever they started with.
        follow->serpentinePhase = (float(i) + 0.5f) / float(kUnits);
        follow->serpentineRate = 1.0f;
    }
    // 90 units at 6 a second take 15 seconds; a body stands from its
    // outcome on (nothing here stops it).
    StepUntil(
        [&] {
            bool done = true;
            for (const auto& unit : units) {
                unit->moves = unit->outcome == Action::InProgress;
                // No early exit here: the loop also switches the bodies on or off, and leaving it
                // at the first unfinished unit would let finished ones drift on.
                done = done && !unit->moves;
            }
            return done;
        },
        600);
    for (const auto& unit : units) {
        const std::string name = unit->entity->GetName().CStr();
        EXPECT_EQ(unit->outcome, Action::Succeeded) << name;
        const vec3 gap = unit->Position() - unit->goalPoint;
        EXPECT_LE(std::sqrt(gap.x * gap.x + gap.z * gap.z), 0.3f + 1e-4f) << name;
    }
}

}  // namespace
}  // namespace Yx
