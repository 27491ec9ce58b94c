/*
 * Strands units inside a blocked square and checks how GetBackOnPathAction brings them back to
 * navigable ground, or gives up. Each test spawns a unit through Stranded, runs the action and
 * steps the world until there is an outcome or a tick limit is reached. The unit may walk out, be
 * put back from outside, be teleported, or fail with a single stuck message. Whether a player sees
 * it is decided by a double that shares two globals with the tests, so SetUp resets them and
 * TearDown puts the previous visibility test back.
 */
#include "navigation/get_back_on_path_action.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "core/math_util.h"
#include "navigation/move_action_fixtures.h"
#include "navigation/move_to_point_action.h"
#include "navigation/navigation_queries.h"
#include "navigation/player_visibility.h"

namespace Yx {
namespace {

using NavCore::GetBackOnPathAction;

// What the visibility double answers, and the spheres it was asked about.
bool g_seen = false;
// The double is installed as a plain function pointer and cannot carry state of its own, so its
// answer and its record are globals.
std::vector<float> g_askedRadii;

bool SeenWhenTold(const Entity&, const vec3&, float radius) {
    g_askedRadii.push_back(radius);
    return g_seen;
}

// Flat generated ground of 2 x 2 tiles with a solid square of cells
// 100..130 in the first tile; the visibility double installed.
class RecoveryTest : public test::MoveActionTest {
protected:
    void SetUp() override {
        test::MoveActionTest::SetUp();
        worldgen::LevelDescription level = test::NavTileLevel("Recovery", 2, 256.0f);
        // The square has to be added before MakeWorld, which builds the ground from this
        // description.
        level.pathTiles.blocked.push_back({0, 0, 100, 100, 130, 130});
        MakeWorld(level);
        m_previous = SetPlayerVisibilityTest(&SeenWhenTold);
        g_seen = false;
        g_askedRadii.clear();
    }
    void TearDown() override {
        // The installed test outlives the fixture, so leaving the double in place would let it
        // answer for later tests.
        SetPlayerVisibilityTest(m_previous);
        test::MoveActionTest::TearDown();
    }
    // A unit off the ground, with its messages logged.
    test::MoveUnit& Stranded(const std::string& name, const vec3& position, bool mayTeleport) {
        test::MoveUnit& unit = Spawn(name, position);
        unit.SetNavigationValue("AllowTeleportBackToPath", Any::Make(mayTeleport));
        // The mover keeps the address of its log. A deque does not move its elements when it grows
        // at the end, whereas a vector could leave earlier units with dangling listeners. It also
        // makes logs.back() the log of the latest unit.
        unit.entity->AddMessageListener(&logs.emplace_back());
        EXPECT_FALSE(unit.navigation->IsOnNavigableGround()) << name;
        return unit;
    }
    static int Count(const test::MoveMessageLog& log, const char* name) {
        int count = 0;
        for (const std::string& seen : log.names)
            count += seen == name ? 1 : 0;
        return count;
    }

    std::deque<test::MoveMessageLog> logs;

private:
    PlayerVisibilityTest m_previous = nullptr;
};

TEST_F(RecoveryTest, WithoutTeleportAStuckUnitReportsOnceAtSixSeconds) {
    struct Row {
        const char* name;
        bool underMove;  // the recovery runs as a direct move's child
        bool moves;
        // With -1 this never happens, as the ticks since the start are not negative.
        int regainAt;  // the tick at which the unit is put back on the ground
        Action::Status outcome;
        int stuck;
    };
    const Row rows[] = {
        {"Stuck", false, false, -1, Action::Failed, 1},
        {"StuckMover", true, false, -1, Action::Failed, 1},
        {"Rescued", false, false, 90, Action::Succeeded, 0},
        {"Walker", false, true, -1, Action::Succeeded, 0},
    };
    for (const Row& row : rows) {
        // 115 is the middle of the blocked 100..130, while 103 is just inside its edge, so the
        // walker has a short way out.
        test::MoveUnit& unit = Stranded(row.name, At(row.moves ? 103 : 115, 115), false);
        unit.moves = row.moves;
        // Tick and time are both read before the action runs, so the durations below count from
        // its start.
        const uint32_t start = tick;
        const float startTime = float(game.world.ElapsedTime());
        if (row.underMove)
            unit.Run(new NavCore::MoveToPointAction(unit.entity, At(60, 60)));
        else
            unit.Run(new GetBackOnPathAction(At(60, 60)));
        ASSERT_TRUE(StepUntil(
            [&] {
                if (int(tick - start) == row.regainAt)
                    unit.Place(At(60, 60));
                return unit.outcome != Action::InProgress;
            },
            400))
            << row.name;
        EXPECT_EQ(unit.outcome, row.outcome) << row.name;
        EXPECT_EQ(Count(logs.back(), "StuckEntityMessage"), row.stuck) << row.name;
        const int ticks = unit.outcomeTick - int(start);
        if (row.stuck == 1) {
            // The recovery starts 15 ticks later under a move; the report
            // comes in the first tick whose game time reaches 6 seconds on.
            const float activated = startTime + (row.underMove ? 14.0f * kStep : 0.0f);
            const float reported = startTime + float(ticks) * kStep;
            // The small allowance covers rounding in the summed float times. With the upper bound
            // of two steps, the report must come neither early nor noticeably late.
            EXPECT_GE(reported + 1e-3f, activated + 6.0f) << row.name;
            EXPECT_LT(reported, activated + 6.0f + 2.0f * kStep) << row.name;
        } else if (row.regainAt >= 0) {
            EXPECT_EQ(ticks, row.regainAt) << row.name;
        } else {
            // The walker has no fixed arrival tick, so only the ground it ends on is checked. The
            // radius is the same 2.4 that the probe test finds as the recovery's width.
            EXPECT_TRUE(GetNavigationQueries().IsNavigablePosition(unit.Position(), 2.4f)) << row.name;
        }
        Step(30);  // nothing more is reported
        EXPECT_EQ(Count(logs.back(), "StuckEntityMessage"), row.stuck) << row.name;
        // The loop does not remove the unit from the world, so it is made to stand still while
        // later rows run.
        unit.moves = false;
    }
}

// Six seconds ending at tick 181 means 30 ticks a second. A force time of 2.9 is cut to 2 whole
// seconds, and the first tick beyond 2 seconds is 61; uncut it would be near 88, well outside the
// allowed difference of one tick.
TEST_F(RecoveryTest, ATeleportWaitsUntilNobodySeesTheUnitUnlessForced) {
    struct Row {
        const char* name;
        bool seen;
        float force;       // TimeTilForceTeleportBackToPath
        int teleportTick;  // -1: none within 400 ticks
    };
    const Row rows[] = {
        {"Unseen", false, 100.0f, 181},  // six seconds unseen
        {"Seen", true, 100.0f, -1},
        {"Forced", true, 2.9f, 61},  // whole seconds: above 2
        {"AtOnce", true, -1.0f, 1},  // a negative time forces at once
    };
    for (const Row& row : rows) {
        test::MoveUnit& unit = Stranded(row.name, At(103, 115), true);
        unit.moves = false;
        unit.SetNavigationValue("TimeTilForceTeleportBackToPath", Any::MakeFloat(row.force));
        g_seen = row.seen;
        const vec3 stranded = unit.Position();
        const uint32_t start = tick;
        unit.Run(new GetBackOnPathAction(At(60, 60)));
        // The result is left unused on purpose, because the row that is seen all the time is meant
        // to run through all 400 ticks.
        StepUntil([&] { return unit.outcome != Action::InProgress; }, 400);
        if (row.teleportTick < 0) {
            EXPECT_EQ(unit.outcome, Action::InProgress) << row.name;
            EXPECT_EQ(unit.Position(), stranded) << row.name;
        } else {
            EXPECT_EQ(unit.outcome, Action::Succeeded) << row.name;
            EXPECT_NEAR(unit.outcomeTick - int(start), row.teleportTick, 1) << row.name;
            EXPECT_NE(unit.Position(), stranded) << row.name;
            EXPECT_TRUE(GetNavigationQueries().IsNavigablePosition(unit.Position(), 2.4f)) << row.name;
        }
        // Holds for the seen unit too, which is stranded for far more than six seconds: a unit
        // that may teleport keeps waiting instead of reporting itself stuck.
        EXPECT_EQ(Count(logs.back(), "StuckEntityMessage"), 0) << row.name;
        // The seen unit's recovery is still running here and would otherwise go on into the next
        // row.
        unit.root->Clear();
    }
    // Shows that the double was really consulted, so the rows did not pass on some other answer.
    EXPECT_FALSE(g_askedRadii.empty());
}

TEST_F(RecoveryTest, ProbesTurnTheFanAndNarrowAfterEachRound) {
    test::MoveUnit& unit = Stranded("Prober", At(115, 115), true);
    unit.moves = false;
    g_seen = true;  // never teleported
    // The loop below makes at most 1000 steps, about 33 seconds, so a forced teleport at 100
    // seconds cannot cut the probing short.
    unit.SetNavigationValue("TimeTilForceTeleportBackToPath", Any::MakeFloat(100.0f));
    auto* recovery = unit.Run(new GetBackOnPathAction(At(60, 60)));
    Step();
    EXPECT_EQ(recovery->probeDistance, 45.0f);
    EXPECT_EQ(recovery->width, 0.4f + 2.0f);
    const int32_t facing = recovery->recoveryFacing;
    ASSERT_GE(facing, 0);
    const CoLocomotion::FacingRequest& request = unit.locomotion->LookRequests()[uint32_t(facing)];
    EXPECT_EQ(request.mode, CoLocomotion::kFacing_Point);
    EXPECT_EQ(request.kindMask, 4);
    EXPECT_EQ(request.priority, 7);

    // A copy, as the action turns its directions after the first round and the check there needs
    // the old one.
    const vec3 d = recovery->probeDirections[0];
    EXPECT_EQ(recovery->probeDirections[3], -d);
    EXPECT_EQ(recovery->probeDirections[1], recovery->probeDirections[4]);
    EXPECT_NEAR(vec3::Dot(d, recovery->probeDirections[1]), 0.0f, 1e-6f);

    std::vector<float> distances;
    int32_t lastIndex = recovery->probeIndex;
    int probes = 0;
    for (int i = 0; i < 1000 && distances.size() < 5; ++i) {
        Step();
        ASSERT_EQ(unit.outcome, Action::InProgress) << i << " " << probes;
        if (recovery->probeIndex != lastIndex) {
            ++probes;
            lastIndex = recovery->probeIndex;
            // The index returns to 0 when a round of six probes is complete, so the distance
            // recorded is the one already narrowed for the next round.
            if (lastIndex == 0)
                distances.push_back(recovery->probeDistance);
            if (probes == 6) {
                const float c = Cos(45.0f * kDegToRad);
                const float s = Sin(45.0f * kDegToRad);
                // Turns the first direction by 45 degrees about the vertical axis; (0, 0, 1) would
                // become (s, 0, c). The comparison is exact, so a different order of operations
                // could fail through rounding alone.
                EXPECT_EQ(recovery->probeDirections[0], vec3(d.x * c + d.z * s, 0.0f, d.z * c - d.x * s));
            }
        }
    }
    // Each round takes 10 off the starting 45 but never goes below 10: 15 - 10 would be 5 and is
    // raised to 10, where it stays. Five rounds of six probes make the 30.
    EXPECT_EQ(distances, (std::vector<float>{35.0f, 25.0f, 15.0f, 10.0f, 10.0f}));
    EXPECT_EQ(probes, 30);
    EXPECT_EQ(unit.outcome, Action::InProgress);
}

TEST_F(RecoveryTest, ANegativeToleranceGivesAWidthOfZero) {
    test::MoveUnit& unit = Stranded("Narrow", At(115, 115), false);
    unit.moves = false;
    unit.SetNavigationValue("DefaultDistanceTolerance", Any::MakeFloat(-9.0f));
    // Makes sure the negative value is stored as given, so that the zero width below comes from
    // the action and not from a limit on the setting.
    ASSERT_EQ(unit.navigation->GetDefaultDistanceTolerance(), -9.0f);
    auto* recovery = unit.Run(new GetBackOnPathAction(At(60, 60)));
    Step();
    EXPECT_EQ(recovery->width, 0.0f);
}

}  // namespace
}  // namespace Yx
