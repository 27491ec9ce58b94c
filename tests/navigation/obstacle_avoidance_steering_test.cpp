/*
 * Steers one mover past obstacles listed by hand and checks the results against values worked out
 * on paper. A test lists obstacles with Obstacle, calls Ask to set the inputs and run Process,
 * reads the results off the component, and then usually calls PostUpdate, which clears the
 * influences, releases dead obstacles and tests goal blockers. Process runs on the test's own
 * thread, so no world has to be ticked. State such as repulsionWeight and waitCount carries over
 * from one Ask to the next, which some tests rely on and others reset.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/math_util.h"
#include "navigation/avoidance_fixtures.h"
#include "navigation/co_obstacle_avoidance.h"
#include "navigation/path_obstruction.h"
#include "navigation/path_request_fixtures.h"

namespace Yx {
namespace {

using test::AvoidanceWorld;
using test::BodilessPhysics;
using test::LinesStartingWith;

// A mover at the origin heading +x at speed 4 towards (20, 0, 0) (radius
// 0.5, box y 0..2); obstacles are listed by hand.
class SteeringTest : public ::testing::Test, protected AvoidanceWorld {
protected:
    SteeringTest() { avoidance = SpawnMover("Mover", vec3(0, 0, 0)); }

    // Spawns the entity and appends its entry straight to the mover's list, without a search of
    // the world. Class, allegiance, radius and heights come from the entry filled in here. The
    // returned physics lets a test change the velocity or delete the entity afterwards.
    BodilessPhysics* Obstacle(const char* name, const vec3& position, float radius = 0.5f,
                              int32_t obstacleClass = ObstacleEntry::kSolid, bool allied = false) {
        BodilessPhysics* physics = Spawn(name, position, radius);
        ObstacleEntry entry;
        entry.entity.Set(physics->GetEntity());
        entry.obstacleClass = obstacleClass;
        entry.alliedAgent = allied ? 1 : 0;
        entry.radius = radius;
        entry.bottom = 0.0f;
        entry.top = 2.0f;
        avoidance->obstacles.PushBack(static_cast<ObstacleEntry&&>(entry));
        return physics;
    }
    // Runs the steering alone. PostUpdate is left to the caller, because influences and goal
    // blocker candidates can be inspected only before it.
    void Ask(const vec3& goal = vec3(20, 0, 0), const vec3& direction = vec3(1, 0, 0), float speed = 4.0f) {
        avoidance->SetInputs(goal, nullptr, direction, speed, false);
        CoObstacleAvoidance::Process(avoidance);
    }
    // The influences are pointers to obstacle entries, in the order the steering ranked them. Read
    // them before the obstacle list is cleared or added to.
    std::vector<std::string> Influences() const {
        std::vector<std::string> names;
        for (const ObstacleEntry* e : avoidance->influences)
            names.push_back(e->entity.Peek()->CStr());
        return names;
    }

    CoObstacleAvoidance* avoidance = nullptr;
};

TEST(CoObstacleAvoidance, TimeToCollisionMatchesHandValues) {
    struct Row {
        const char* what;
        float R;
        vec3 v;
        vec3 d;
        float expected;
    };
    // The result is the smaller t at which |d + v * t| equals R in the horizontal plane, or -1
    // when there is none. Head-on: 5 - 2t = 1 gives 2. Crossing: at t = 3 the offset is (0, 1),
    // exactly R away. Separating: 5 + 2t is 1 at -2 and -1 at -3, and the smaller root is returned
    // although it is negative, so callers must treat a negative time as no collision ahead.
    const Row rows[] = {
        {"head-on", 1.0f, vec3(-2, 0, 0), vec3(5, 0, 0), 2.0f},
        {"crossing", 1.0f, vec3(-1, 0, -1), vec3(3, 0, 4), 3.0f},
        {"separating", 1.0f, vec3(2, 0, 0), vec3(5, 0, 0), -3.0f},
        {"touching", 1.0f, vec3(-1, 0, 0), vec3(1, 0, 0), 0.0f},
        {"missing", 1.0f, vec3(1, 0, 0), vec3(0, 0, 5), -1.0f},
        {"no relative motion", 1.0f, vec3(), vec3(5, 0, 0), -1.0f},
        {"no motion, overlapping", 1.0f, vec3(), vec3(0.5f, 0, 0), -1.0f},
        {"vertical motion only", 1.0f, vec3(0, 9, 0), vec3(5, 7, 0), -1.0f},
    };
    for (const Row& row : rows)
        EXPECT_FLOAT_EQ(CoObstacleAvoidance::TimeToCollision(row.R, row.v, row.d), row.expected) << row.what;
}

TEST_F(SteeringTest, WithNothingListedTheWeightDecaysToZero) {
    avoidance->repulsionWeight = 0.5f;
    avoidance->repulsion = vec3(0, 0, 1);
    std::vector<float> weights;
    // From 0.5 the weight shrinks by a tenth per call: about 0.103 after 15 calls, and the
    // sixteenth would give 0.093, which is under 0.1 and becomes 0. Eighteen calls also show that
    // it then stays there.
    for (int i = 0; i < 18; ++i) {
        Ask();
        EXPECT_EQ(avoidance->repulsion, vec3());
        EXPECT_EQ(avoidance->resultReady, 1);
        EXPECT_EQ(avoidance->goalReachable, 1);
        weights.push_back(avoidance->repulsionWeight);
    }
    float expected = 0.5f;
    for (const float weight : weights) {
        expected = 0.9f * expected < 0.1f ? 0.0f : 0.9f * expected;
        EXPECT_EQ(weight, expected);
    }
    EXPECT_EQ(weights.back(), 0.0f);
}

TEST_F(SteeringTest, AHeadOnObstaclePushesSidewaysAndTheWeightStepsTowardsPointEight) {
    // Two radii of 0.5 make 1, so at a distance of 0.9 the pair already overlaps and the influence
    // is the full 1.
    Obstacle("Ahead", vec3(0.9f, 0, 0));
    Ask();
    ASSERT_EQ(Influences(), std::vector<std::string>({"Ahead"}));
    const ObstacleEntry& entry = avoidance->obstacles[0];
    EXPECT_EQ(entry.kind, kObstacle_SolidOverlap);
    EXPECT_EQ(entry.influence, 1.0f);
    EXPECT_NEAR(entry.direction.x, -1.0f, 1e-5f);
    // K = 1; strength (1 - cos 40) / (1 - cos 40) = 1; the push on the
    // side of the (zero) previous repulsion: +.
    const float strength = (-vec3::Dot(vec3(1, 0, 0), entry.direction) - 0.7660444f) * 4.2743158f;
    EXPECT_NEAR(strength, 1.0f, 1e-4f);
    // With the direction (-1, 0, 0) the sideways vector is (0, 0, 1), so the sum is (-1, 0, 0.8)
    // and the unit vector about (-0.78, 0, 0.62): mostly back, partly to the side.
    vec3 expected = entry.direction + vec3(entry.direction.z, 0, -entry.direction.x) * (strength * 0.8f);
    expected.Normalize();
    EXPECT_NEAR(avoidance->repulsion.x, expected.x, 1e-5f);
    EXPECT_NEAR(avoidance->repulsion.z, expected.z, 1e-5f);
    EXPECT_GT(avoidance->repulsion.z, 0.0f);
    // The weight moves by at most 0.05 per call, so reaching 0.8 takes 16 calls. The 21 made in
    // this test leave room to show that it does not overshoot.
    EXPECT_EQ(avoidance->repulsionWeight, 0.05f);
    CoObstacleAvoidance::PostUpdate(avoidance);
    EXPECT_EQ(avoidance->influences.Count(), 0u);
    for (int i = 0; i < 20; ++i) {
        Ask();
        CoObstacleAvoidance::PostUpdate(avoidance);
    }
    EXPECT_NEAR(avoidance->repulsionWeight, 0.8f, 1e-5f);
    EXPECT_LE(avoidance->repulsionWeight, 0.8f + 1e-6f);
}

// Two overlapping obstacles contribute 1 and then 0.5 of the budget: the
// weight steps towards 0.8 of the larger, not of the last.
TEST_F(SteeringTest, TheWeightFollowsTheStrongestContributionNotTheLast) {
    Obstacle("Ahead", vec3(0.9f, 0, 0));
    Obstacle("Beside", vec3(0, 0, 0.9f));
    Ask();
    ASSERT_EQ(Influences().size(), 2u);
    CoObstacleAvoidance::PostUpdate(avoidance);
    for (int i = 0; i < 20; ++i) {
        Ask();
        CoObstacleAvoidance::PostUpdate(avoidance);
    }
    // Following the last contribution would settle at 0.8 * 0.5 = 0.4; 21 steps of 0.05 are enough
    // to reach either target.
    EXPECT_NEAR(avoidance->repulsionWeight, 0.8f, 1e-5f);
}

TEST_F(SteeringTest, ObstaclesOnOrStraightBeyondTheGoalAreIgnored) {
    struct Row {
        const char* what;
        vec3 goal;
        vec3 obstacle;
        bool listed;
    };
    // The second and fourth rows share a goal: an obstacle half a unit straight behind it is
    // dropped, while one slightly behind but 1 to the side still counts.
    const Row rows[] = {
        {"on the goal", vec3(3, 0, 0.2f), vec3(3, 0, 0.2f), false},
        {"straight beyond", vec3(2, 0, 0), vec3(2.5f, 0, 0), false},
        {"short of the goal", vec3(5, 0, 0), vec3(2.5f, 0, 0), true},
        {"beyond, well aside", vec3(2, 0, 0), vec3(2.2f, 0, 1.0f), true},
    };
    for (const Row& row : rows) {
        avoidance->obstacles.Clear();
        Obstacle("Obstacle", row.obstacle, 1.0f);
        Ask(row.goal);
        EXPECT_EQ(avoidance->influences.Count(), row.listed ? 1u : 0u) << row.what;
        CoObstacleAvoidance::PostUpdate(avoidance);
    }
}

TEST_F(SteeringTest, NearlyEqualInfluencesPutTheLaterObstacleFirst) {
    // Met after (3 - 1) / 4 = 0.5 s, so its influence is below that of the two that overlap now.
    // The soft one overlaps as well, yet ranks last.
    Obstacle("Near", vec3(3, 0, 0), 0.5f);                              // a collision, weaker
    Obstacle("First", vec3(0.9f, 0, 0.1f));                             // overlapping
    Obstacle("Second", vec3(0.9f, 0, -0.1f));                           // overlapping, equal
    Obstacle("Soft", vec3(0.1f, 0, 0.9f), 0.5f, ObstacleEntry::kSoft);  // overlapping, soft
    Ask();
    EXPECT_EQ(Influences(), std::vector<std::string>({"Second", "First", "Near", "Soft"}));
}

TEST_F(SteeringTest, ObstaclesMoreThanTenAboveOrBelowAreIgnored) {
    struct Row {
        float y;
        bool listed;
    };
    // The limit is on the gap between the boxes, each 2 high, and includes 10 itself. At y = 12
    // the gap above the mover's top is 10 and the obstacle counts; at 12.5 it is 10.5. Below, an
    // obstacle at -12 has its top at -10, again a gap of 10.
    for (const Row& row : {Row{12.5f, false}, Row{12.0f, true}, Row{-12.5f, false}, Row{-12.0f, true}}) {
        avoidance->obstacles.Clear();
        Obstacle("Above", vec3(0.9f, row.y, 0));
        Ask();
        EXPECT_EQ(avoidance->influences.Count(), row.listed ? 1u : 0u) << row.y;
        CoObstacleAvoidance::PostUpdate(avoidance);
    }
}

TEST_F(SteeringTest, StopOnlyBlocksOnSolidContactButSoftOnesStillRepel) {
    avoidance->useStopOnlyAvoidance = true;
    struct Row {
        const char* what;
        vec3 position;
        int32_t obstacleClass;
        bool blocked;
    };
    const Row rows[] = {
        {"soft overlap", vec3(0.1f, 0, 0.9f), ObstacleEntry::kSoft, false},
        {"solid overlap", vec3(0.9f, 0, 0), ObstacleEntry::kSolid, true},
        {"solid hit within a second", vec3(4, 0, 0), ObstacleEntry::kSolid, true},  // t = 0.75
        {"solid hit later", vec3(8, 0, 0), ObstacleEntry::kSolid, false},           // beyond the horizon
    };
    for (const Row& row : rows) {
        avoidance->obstacles.Clear();
        // Reset for each row, so that no row starts with the weight an earlier one built up.
        avoidance->repulsionWeight = 0.0f;
        Obstacle("Obstacle", row.position, 0.5f, row.obstacleClass);
        Ask();
        EXPECT_EQ(avoidance->blocked, row.blocked ? 1 : 0) << row.what;
        // A blocked mover is to stop, not swerve, so no push may be left in the result.
        if (row.blocked) {
            EXPECT_EQ(avoidance->repulsion, vec3()) << row.what;
        }
        CoObstacleAvoidance::PostUpdate(avoidance);
    }
    avoidance->obstacles.Clear();
    // In this mode a soft obstacle does not stop the mover but still pushes: it stands at +z, so
    // the repulsion must point to -z.
    Obstacle("Soft", vec3(0.1f, 0, 0.9f), 0.5f, ObstacleEntry::kSoft);
    Ask();
    EXPECT_LT(avoidance->repulsion.z, 0.0f);  // away from it
    EXPECT_GT(avoidance->repulsionWeight, 0.0f);
}

TEST_F(SteeringTest, AlliedAgentsAheadInTheCorridorMakeTheMoverWait) {
    avoidance->stopForFriends = true;
    // The mover faces +z (its orientation), heading there at 4.
    struct Row {
        const char* what;
        vec3 position;
        bool allied;
        bool waits;
    };
    const Row rows[] = {
        {"ahead, touched in 0.56 s", vec3(0, 0, 3), true, true},
        {"behind the front point", vec3(0, 0, -3), true, false},
        {"ahead but later than 0.8 s", vec3(0, 0, 5), true, false},
        {"beside, outside the corridor", vec3(4, 0, 1), true, false},
        {"ahead, not allied", vec3(0, 0, 3), false, false},
    };
    for (const Row& row : rows) {
        avoidance->obstacles.Clear();
        // With the count at 0 before each row, 1 afterwards means that this very call decided to
        // wait.
        avoidance->waitCount = 0;
        Obstacle("Friend", row.position, 0.5f, ObstacleEntry::kSolid, row.allied);
        Ask(vec3(0, 0, 20), vec3(0, 0, 1));
        EXPECT_EQ(avoidance->wait, row.waits ? 1 : 0) << row.what;
        EXPECT_EQ(avoidance->waitCount, row.waits ? 1u : 0u) << row.what;
        CoObstacleAvoidance::PostUpdate(avoidance);
    }
    // Close friends keep the facing; the count goes on until 90.
    avoidance->obstacles.Clear();
    // Nearer than the friend in the table, close enough that the mover also keeps its facing while
    // it waits.
    Obstacle("Close", vec3(0, 0, 2), 0.5f, ObstacleEntry::kSolid, true);
    Ask(vec3(0, 0, 20), vec3(0, 0, 1));
    EXPECT_EQ(avoidance->keepFacing, 1);
    // Set just below the limit to avoid 89 calls: the next one makes it 90, and from there the
    // facing is no longer kept.
    avoidance->waitCount = 89;
    Ask(vec3(0, 0, 20), vec3(0, 0, 1));
    EXPECT_EQ(avoidance->waitCount, 90u);
    EXPECT_EQ(avoidance->keepFacing, 0);
    // A goal 0.5 ahead: time to goal 0.14 s bounds the wait.
    avoidance->obstacles.Clear();
    Obstacle("Friend", vec3(0, 0, 3), 0.5f, ObstacleEntry::kSolid, true);
    // The friend is as near as in the first row, but the mover would reach its goal before
    // touching it, so there is nothing to wait for.
    Ask(vec3(0, 0, 0.5f), vec3(0, 0, 1));
    EXPECT_EQ(avoidance->wait, 0);
}

TEST_F(SteeringTest, HardObstructionsWithinReachBlock) {
    // The manager is shared through static calls, so it is created here and destroyed at the end,
    // or it would stay around for later tests.
    PathObstructionManager* manager = PathObstructionManager::CreateManager();
    ASSERT_NE(manager, nullptr);
    const vec3 hard[] = {vec3(5, 0, -2), vec3(6, 0, -2), vec3(6, 0, 2), vec3(5, 0, 2)};
    const PathObstructionHandle handle = manager->Create(hard, 4, true);
    const vec3 soft[] = {vec3(2, 0, -2), vec3(3, 0, -2), vec3(3, 0, 2), vec3(2, 0, 2)};
    manager->Create(soft, 4, false);
    // New obstructions take effect when the changes are applied, so this comes before
    // RefreshObstacles collects them for the mover.
    manager->ApplyChanges();
    avoidance->RefreshObstacles();
    ASSERT_EQ(avoidance->obstructions.Count(), 2u);
    struct Row {
        float speed;
        bool blocked;
    };
    // How far ahead is checked grows with speed. The hard shape starts at x = 5, within reach at 4
    // and out of reach at 1. The soft one starts at 2 and does not block at speed 1 either. At 40
    // the reach goes far past the hard shape, which must still be found.
    for (const Row& row : {Row{4.0f, true}, Row{1.0f, false}, Row{40.0f, true}}) {
        Ask(vec3(20, 0, 0), vec3(1, 0, 0), row.speed);
        EXPECT_EQ(avoidance->blocked, row.blocked ? 1 : 0) << row.speed;
    }
    // A stale handle names nothing.
    manager->RequestRemoval(handle);
    manager->ApplyChanges();
    manager->ApplyChanges();
    Ask();
    EXPECT_EQ(avoidance->blocked, 0);
    PathObstructionManager::DestroyManager();
}

TEST_F(SteeringTest, ZeroSpeedAndCorruptObstaclesKeepTheResultFinite) {
    // No speed: the time to goal is infinite, the horizon the radius's.
    BodilessPhysics* coming = Obstacle("Coming", vec3(2.5f, 0, 0));
    // The velocity is read from the physics during Ask, not copied when the obstacle was listed,
    // so setting it now still counts.
    coming->velocity = vec3(-2, 0, 0);
    for (const vec3& goal : {vec3(0, 0, 5), vec3(0, 0, 0)}) {  // far, and where it stands (0 / 0)
        avoidance->repulsionWeight = 0.0f;
        Ask(goal, vec3(1, 0, 0), 0.0f);
        EXPECT_EQ(avoidance->resultReady, 1);
        EXPECT_TRUE(std::isfinite(avoidance->repulsion.x));
        EXPECT_TRUE(std::isfinite(avoidance->repulsionWeight));
        if (goal.z > 0.0f) {
            EXPECT_EQ(Influences(), std::vector<std::string>({"Coming"}));
            EXPECT_EQ(avoidance->obstacles[0].kind, kObstacle_SolidCollision);  // t 0.75 of 1.1
            // The gap of 2.5 - 1 closes at 2 per second, hence 0.75 s. The influence falls with
            // the square of the time left: 1 - 0.75 / 1.1 is about 0.318, squared about 0.101.
            const float left = 1.0f - 0.75f / 1.1f;
            EXPECT_FLOAT_EQ(avoidance->obstacles[0].influence, left * left);
        }
        CoObstacleAvoidance::PostUpdate(avoidance);
    }

    // "Coming" is still listed, now with a velocity that is not a number, next to an obstacle of
    // infinite radius. Both must drop out entirely, since one such value would spread into the
    // repulsion and weight.
    coming->velocity = vec3(std::numeric_limits<float>::quiet_NaN(), 0, 0);
    Obstacle("Huge", vec3(0.9f, 0, 0), std::numeric_limits<float>::infinity());
    avoidance->repulsionWeight = 0.0f;
    Ask();
    EXPECT_EQ(avoidance->influences.Count(), 0u);
    EXPECT_EQ(avoidance->repulsionWeight, 0.0f);
}

TEST_F(SteeringTest, DeadObstaclesAreSkippedAndReleasedOnlyByThePostUpdate) {
    BodilessPhysics* gone = Obstacle("Gone", vec3(0.9f, 0, 0));
    Obstacle("Kept", vec3(0.9f, 0, 0.5f));
    // The entry stays in the list with a handle to an entity that no longer exists. The gone
    // pointer must not be used from here on.
    delete gone->GetEntity();
    Ask();
    EXPECT_EQ(Influences(), std::vector<std::string>({"Kept"}));
    EXPECT_FALSE(avoidance->obstacles[0].entity.IsEmpty());  // the steering releases nothing
    CoObstacleAvoidance::PostUpdate(avoidance);
    // PostUpdate empties the handle but keeps the entry, so the count stays 2 and the indices of
    // the others do not move.
    EXPECT_TRUE(avoidance->obstacles[0].entity.IsEmpty());
    EXPECT_EQ(avoidance->obstacles.Count(), 2u);
}

TEST_F(SteeringTest, GoalBlockersAreCheckedOnlyWhileNotBlockedWithTheirTraceLines) {
    Obstacle("Parked", vec3(3.5f, 0, 0));
    test::NavTraceLines trace;
    Ask(vec3(3, 0, 0));
    // Half a unit beyond the goal, the obstacle is ignored by the steering but may occupy the
    // goal, so it is noted as a candidate and examined in PostUpdate.
    EXPECT_EQ(avoidance->goalBlockerCandidates.Count(), 1u);
    EXPECT_EQ(avoidance->influences.Count(), 0u);  // beyond the goal
    CoObstacleAvoidance::PostUpdate(avoidance);
    EXPECT_EQ(avoidance->goalReachable, 1);  // no kit body to overlap
    EXPECT_EQ(avoidance->goalTransform.GetTranslation(), vec3(3, 0, 0));
    const auto lines = LinesStartingWith(trace.lines, {"DOA", "Updating Ground", "Using cached", "Checking"});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "DOA PostUpdate: Mover false 0x00000000 0x00000001 \n");
    // rfind from position 0 tests for a prefix, which leaves the rest of the line unchecked.
    EXPECT_EQ(lines[1].rfind("Updating Ground Transform: Mover < 0x00000000 0x3F800000 0x00000000 > ", 0), 0u);
    EXPECT_EQ(lines[2], "Checking possible goal blocker: Mover Parked \n");

    // The goal moved less than the limits: the transform is reused.
    trace.lines.clear();
    // A shift of 0.2 is small enough to keep the ground transform worked out for the previous
    // goal.
    Ask(vec3(3.2f, 0, 0));
    CoObstacleAvoidance::PostUpdate(avoidance);
    EXPECT_EQ(LinesStartingWith(trace.lines, {"Using cached"}).size(), 1u);

    // Blocked: no goal-blocker test.
    avoidance->useStopOnlyAvoidance = true;
    avoidance->obstacles.Clear();
    Obstacle("Parked", vec3(3.5f, 0, 0));
    // In stop-only mode this solid overlap blocks the mover. "Parked" is listed again in the same
    // place as before, so the missing trace line can be put down to the blocking alone.
    Obstacle("Touching", vec3(0.9f, 0, 0));
    trace.lines.clear();
    Ask(vec3(3, 0, 0));
    EXPECT_EQ(avoidance->blocked, 1);
    CoObstacleAvoidance::PostUpdate(avoidance);
    EXPECT_TRUE(LinesStartingWith(trace.lines, {"Checking"}).empty());
}

}  // namespace
}  // namespace Yx
