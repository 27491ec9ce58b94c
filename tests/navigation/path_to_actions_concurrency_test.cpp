// Fifty units on path-to moves across the generated 2 x 2 world: the sync
// trace must be the same in every run and whatever the number of "Path"
// workers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/random_generator.h"
#include "navigation/move_action_fixtures.h"
#include "navigation/path_to_actions.h"

namespace Yx {
namespace {

// Plays the same crowd several times within one test and reduces each run to a hash, a line count
// and a number of finished moves. Runs can be compared only if each starts from equal state, so
// Play resets what outlives a run.
class PathToActionsConcurrency : public test::MoveActionTest {
protected:
    static constexpr int kUnits = 50;
#if defined(__SANITIZE_THREAD__)
    // Fewer ticks under the thread checker: fewer moves end in the run.
    static constexpr int kTicks = 300;
    static constexpr int kMinFinished = 1;
#else
    static constexpr int kTicks = 900;
    // More than half of the units' number, 26, must finish in a run, or the test would cover
    // little beyond first orders.
    static constexpr int kMinFinished = kUnits / 2 + 1;
#endif

    void SetUp() override {
        test::MoveActionTest::SetUp();
        MakeWorld(test::NavTileLevel("MovesCrowd", 2, 64.0f));
    }
    void TearDown() override {
        // The worker count is global and would leak into later tests, so it is restored before the
        // base fixture tears down.
        PathRequestManager::SetWorkerCount(PathRequestManager::kWorkerCount);
        test::MoveActionTest::TearDown();
    }

    // A point of the world for unit i's k-th goal.
    vec3 Spot(int i, int k) const {
        // Unsigned overflow wraps, so goals are the same on each run. Unit 0 with k = 1 gives h =
        // 40503, hence x = 4 + 63 and z = 4 + 38. Both coordinates stay within 4..123, inside the
        // 128-wide world.
        const uint32_t h = uint32_t(i) * 2654435761u + uint32_t(k) * 40503u;
        return At(4.0f + float(h % 120u), 4.0f + float((h >> 8) % 120u));
    }
    // Half the units path to points, the other half chase them.
    void Order(test::MoveUnit& unit, int i, int k) {
        unit.outcome = Action::InProgress;
        if (i < kUnits / 2) {
            unit.goalPoint = Spot(i, k);
            unit.Run(new NavCore::PathToPointAction(true, unit.goalPoint));
            return;
        }
        // Units 25..49 chase units 0..24, so all units must be spawned before the first order. The
        // quarries are moving themselves.
        Entity* quarry = units[size_t(i - kUnits / 2)]->entity;
        unit.goalEntity = quarry;
        unit.navigation->targetEntity.Set(quarry);
        unit.Run(new NavCore::PathToEntityAction(vec3(1.5f, 0, 0), false, k % 2 == 1, true, quarry));
    }

    struct Outcome {
        uint64_t hash;
        uint64_t lines;
        int finished;
    };
    Outcome Play(int workers) {
        PathRequestManager::SetWorkerCount(workers);
        PathRequestManager::PrepareLevel(false);
        EXPECT_EQ(PathRequestManager::WorkerCount(), workers);
        // The random generator is shared and moves on during a run; without the reseed, the second
        // run would draw other numbers.
        SimRandom().Seed(7);
        Outcome outcome{};
        {
            // The trace covers spawning, stepping and clearing; its totals are read after
            // ClearUnits so that the closing lines count too.
            test::HashedNavTrace trace;
            for (int i = 0; i < kUnits; ++i)
                Spawn("Unit" + std::to_string(i), Spot(i, 0), 5.0f + float(i % 3));
            std::vector<int> orders(size_t(kUnits), 1);
            for (int i = 0; i < kUnits; ++i)
                Order(*units[size_t(i)], i, orders[size_t(i)]);
            for (int t = 0; t < kTicks; ++t) {
                Step();
                for (int i = 0; i < kUnits; ++i) {
                    test::MoveUnit& unit = *units[size_t(i)];
                    if (unit.outcome == Action::InProgress)
                        continue;
                    ++outcome.finished;
                    // The finished action is removed before the next order, whose higher k gives
                    // another goal or flips the chase's follow flag.
                    unit.root->Clear();
                    Order(unit, i, ++orders[size_t(i)]);
                }
            }
            ClearUnits();
            outcome.hash = trace.hash;
            outcome.lines = trace.lines;
        }
        return outcome;
    }
};

TEST_F(PathToActionsConcurrency, FiftyUnitsTraceAlikeInEveryRunAndForAnyWorkerCount) {
    const Outcome inline0 = Play(0);
    const Outcome pooled = Play(2);
    const Outcome again = Play(2);
    // At least one line per unit and tick, 45000 at 900 ticks, so that equal hashes can't come
    // from empty traces.
    EXPECT_GT(inline0.lines, uint64_t(kUnits) * uint64_t(kTicks));
    EXPECT_GE(inline0.finished, kMinFinished);
    EXPECT_EQ(pooled.hash, inline0.hash);
    EXPECT_EQ(pooled.lines, inline0.lines);
    EXPECT_EQ(pooled.finished, inline0.finished);
    EXPECT_EQ(again.hash, inline0.hash);
}

}  // namespace
}  // namespace Yx
