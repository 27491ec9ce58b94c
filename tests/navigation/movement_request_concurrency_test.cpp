// Thirty units moved by request actions under a root of their own (as the
// AI runs them) across the generated 2 x 2 world, the navigation running its
// states and movement actions: each finished request heard exactly one
// message (completed for those that arrive), followers stand at their
// places, and the sync trace is the same in every run and whatever the
// number of "Path" workers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/random_generator.h"
#include "navigation/co_navigation_states.h"
#include "navigation/move_action_fixtures.h"
#include "navigation/movement_actions.h"
#include "navigation/nav_position_queries.h"
#include "object/entity/state_machine.h"

namespace Yx {
namespace {

class MovementRequestConcurrency : public test::MoveActionTest {
protected:
    static constexpr int kGroup = 10;  // path to points, path to entities, followers
    // 20 seconds: every goal lies within 71 of its unit, which runs at 5 to 7.
    static constexpr int kTicks = 600;

    void SetUp() override {
        test::MoveActionTest::SetUp();
        MakeWorld(test::NavTileLevel("RequestCrowd", 2, 64.0f));
    }
    void TearDown() override {
        PathRequestManager::SetWorkerCount(PathRequestManager::kWorkerCount);
        test::MoveActionTest::TearDown();
    }

    // A point of open ground (with room around it) for unit i's k-th use.
    vec3 Spot(int i, int k) const {
        for (uint32_t salt = 0;; ++salt) {
            const uint32_t h = uint32_t(i) * 2654435761u + (uint32_t(k) * 40503u ^ salt * 977u);
            const vec3 point = At(30.0f + float(h % 50u), 30.0f + float((h >> 8) % 50u));
            if (IsNavigablePosition(point, 4.0f) || salt == 64)
                return point;
        }
    }

    // One Game tick as the simulation runs it: the AI's roots, then each
    // navigation (its tick, its states and their actions), the movement
    // steps, the bodies, the end of the tick.
    void Tick() {
        for (auto& unit : units) {
            if (unit->root->FirstChild() == nullptr)
                continue;
            const Action::Status status = unit->root->Tick(kStep);
            if (status != Action::InProgress && unit->outcome == Action::InProgress)
                unit->outcome = status;
        }
        for (auto& unit : units) {
            unit->navigation->Tick(kStep);
            unit->navigation->GetStateMachine()->Tick(kStep);
        }
        for (auto& unit : units) {
            if (unit->navigation->taskRequested) {
                unit->navigation->taskTimeStep = kStep;
                unit->navigation->RunMovementTask();
            }
            MoveBody(*unit);
        }
        EndTick();
        game.world.Advance(kStep);
    }

    struct Outcome {
        uint64_t hash = 0;
        uint64_t lines = 0;
        int succeeded = 0;
        int placed = 0;  // followers within FollowDistance of their places
    };
    Outcome Play(int workers) {
        PathRequestManager::SetWorkerCount(workers);
        PathRequestManager::PrepareLevel(false);
        SimRandom().Seed(11);
        Outcome outcome;
        {
            test::HashedNavTrace trace;
            std::vector<Entity*> posts;
            for (int i = 0; i < kGroup; ++i)
                posts.push_back(SpawnTarget("Post" + std::to_string(i), Spot(i, 7)));
            for (int i = 0; i < 3 * kGroup; ++i)
                Spawn("Unit" + std::to_string(i), Spot(i, 0), 5.0f + float(i % 3));
            std::vector<test::MoveMessageLog> logs(units.size());
            for (size_t i = 0; i < units.size(); ++i)
                EXPECT_TRUE(units[i]->entity->AddMessageListener(&logs[i]));
            for (int i = 0; i < kGroup; ++i) {
                units[size_t(i)]->Run(new ::Yx::PathToPointAction(Spot(i, 1), 1.0f, -1.0f, true));
                units[size_t(kGroup + i)]->Run(
                    new ::Yx::PathToEntityAction(vec3(2, 0, 0), false, 1.5f, 1.0f, posts[size_t(i)], true));
                units[size_t(2 * kGroup + i)]->Run(
                    new ::Yx::FollowEntityAction(vec3(0, 0, -3), units[size_t(i)]->entity));
            }
            for (int t = 0; t < kTicks; ++t)
                Tick();
            for (size_t i = 0; i < units.size(); ++i) {
                test::MoveUnit& unit = *units[i];
                if (i < size_t(2 * kGroup)) {
                    // A finished request heard exactly one message, its own
                    // move's; one still running heard none.
                    const size_t heard = unit.outcome == Action::InProgress ? 0u : 1u;
                    EXPECT_EQ(logs[i].names.size(), heard) << i;
                    if (unit.outcome == Action::Succeeded) {
                        ++outcome.succeeded;
                        EXPECT_EQ(logs[i].names, std::vector<std::string>({"OnMoveCompletedMessage"})) << i;
                    }
                } else {
                    const auto* state = RTTICast<CoNavigation::FollowInFormationState>(
                        unit.navigation->GetCurrentState());
                    outcome.placed += state != nullptr && unit.navigation->goalDistance <=
                                                              unit.navigation->GetFollowDistance() + 0.5f;
                }
                unit.entity->RemoveMessageListener(&logs[i]);
            }
            ClearUnits();
            outcome.hash = trace.hash;
            outcome.lines = trace.lines;
        }
        return outcome;
    }
};

TEST_F(MovementRequestConcurrency, RequestedMovesArriveOnceAndTraceAlikeForAnyWorkerCount) {
    const Outcome inline0 = Play(0);
    // Every path-to request arrives.
    EXPECT_EQ(inline0.succeeded, 2 * kGroup);
    EXPECT_EQ(inline0.placed, kGroup);
    const Outcome pooled = Play(2);
    const Outcome again = Play(2);
    EXPECT_EQ(pooled.hash, inline0.hash);
    EXPECT_EQ(pooled.lines, inline0.lines);
    EXPECT_EQ(pooled.succeeded, inline0.succeeded);
    EXPECT_EQ(again.hash, inline0.hash);
}

}  // namespace
}  // namespace Yx
