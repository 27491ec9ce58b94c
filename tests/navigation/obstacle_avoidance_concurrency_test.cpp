// Crowds of units following paths through each other, with the avoidance
// pass on the world's workers: the sync trace must not depend on the worker
// count, on worker timing or on units of another world.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/random_generator.h"
#include "navigation/avoidance_fixtures.h"
#include "navigation/co_locomotion.h"
#include "navigation/co_navigation.h"
#include "navigation/co_obstacle_avoidance.h"
#include "navigation/follow_path_action.h"
#include "navigation/path_request_fixtures.h"

namespace Yx {
namespace {

using NavCore::FollowPathAction;
using NavCore::MovementAction;

// Adds nothing to Action; it is the parent that Crowd ticks and that carries the follow action as
// its child.
class RootAction : public Action {};

// A world of units, each on a straight path of its own, moved by its
// throttle each tick.
class Crowd {
public:
    // Units stand 20 to a row; even rows head east and odd rows west. Unit 25 is in row 1, column
    // 5: it starts at x = 15 - 30 + 1.5 = -13.5, z = -9.5 and ends 60 further west. The end's z
    // shifts by (row * 7) % 5 - 2, so row 2 runs from -7 to -5 and row 3 from -4.5 to -5.5, and
    // their lines cross.
    Crowd(uint32_t worldIndex, int units, bool reverseConstruction) : m_world(worldIndex) {
        m_world.world.Init();
        for (int i = 0; i < units; ++i) {
            const int row = i / 20;
            const int column = i % 20;
            const bool east = row % 2 == 0;
            const vec3 start(float(column) * 3.0f - 30.0f + (east ? 0.0f : 1.5f), 0, float(row) * 2.5f - 12.0f);
            const vec3 end = start + vec3(east ? 60.0f : -60.0f, 0, float((row * 7) % 5) - 2.0f);
            const std::string name = "Unit" + std::to_string(i);
            CoObstacleAvoidance* avoidance = m_world.SpawnMover(name.c_str(), start, 0.6f);
            Unit unit;
            unit.entity = avoidance->GetEntity();
            unit.navigation = CoNavigation::Of(unit.entity);
            unit.navigation->completionTolerance = 0.5f;
            unit.physics =
                static_cast<test::BodilessPhysics*>(Entity::GetComponent(unit.entity, CoPhysics::StaticType()));
            unit.path = std::make_unique<test::HandPath>(unit.navigation);
            unit.path->Lay({start, end});
            unit.root = std::make_unique<RootAction>();
            unit.root->SetOwner(unit.navigation);
            m_units.push_back(std::move(unit));
        }
        // The serpentine draws follow the order the actions are made in.
        for (int k = 0; k < units; ++k) {
            // A second loop, so that reversing changes the order of the actions alone; the
            // entities are spawned in the same order either way.
            Unit& unit = m_units[size_t(reverseConstruction ? units - 1 - k : k)];
            unit.action = new FollowPathAction(nullptr, true, unit.path.get(), false);
            unit.root->AddChild(unit.action);
        }
    }
    // The order matters: the action under the root holds a raw pointer to the path, and the
    // navigation may point to it too, so both let go before the path is destroyed.
    ~Crowd() {
        for (Unit& unit : m_units) {
            unit.root.reset();
            unit.navigation->SetPath(nullptr);
            unit.path.reset();
        }
    }

    // One tick: think, the avoidance pass, apply, move.
    void Tick() {
        const float dt = SimWorld::kBaseStep;
        // Each phase runs over the whole crowd before the next begins, so no unit thinks with some
        // neighbours already moved and others not.
        for (Unit& unit : m_units)
            unit.path->UpdatePosition(unit.physics->GetAbsPosition());
        for (Unit& unit : m_units)
            unit.live = unit.live && unit.root->Tick(dt) == Action::InProgress;
        CoObstacleAvoidance::OnNavigationPassBegin();
        for (Unit& unit : m_units)
            CoObstacleAvoidance::Of(unit.entity)->Tick(dt);
        CoObstacleAvoidance::OnNavigationPassEnd();
        // The pass may still be running on workers here. Its results must be complete before the
        // movement is applied and positions change under it.
        m_world.world.PassDispatcher().Wait(true);
        for (Unit& unit : m_units) {
            if (unit.live && unit.action->GetStatus() == Action::InProgress)
                MovementAction::ApplyPendingMovement(unit.action, dt);
            // A full throttle of length 1 means a speed of 4. Units that have finished are moved
            // as well, by whatever throttle they have left.
            const vec3 velocity = CoLocomotion::Of(unit.entity)->GetThrottle() * 4.0f;
            unit.physics->velocity = velocity;
            unit.physics->SetAbsPosition(unit.physics->GetAbsPosition() + velocity * dt);
            unit.physics->UpdateBounds();
        }
        // The partition is refreshed after the moves, so that the next tick's searches find units
        // where they now stand.
        m_world.world.GetEntityPartition()->Update(nullptr);
        m_world.world.Advance(1);
    }
    // Horizontal progress of the units, summed (the crowd did move).
    float Progress() const {
        float sum = 0.0f;
        for (const Unit& unit : m_units)
            sum += unit.path->GetCurrentDistance();
        return sum;
    }
    // Unit 0 takes the first draw in a forward crowd and the last one in a reversed crowd.
    float FirstPhase() const { return m_units.front().action->serpentinePhase; }

private:
    struct Unit {
        Entity* entity = nullptr;
        CoNavigation* navigation = nullptr;
        test::BodilessPhysics* physics = nullptr;
        std::unique_ptr<test::HandPath> path;
        std::unique_ptr<RootAction> root;
        FollowPathAction* action = nullptr;
        bool live = true;
    };
    test::AvoidanceWorld m_world;
    std::vector<Unit> m_units;
};

std::atomic<uint32_t> g_delaySeed{1};

// A short, varying busy wait on the worker.
void RandomDelay() {
    // Initialised once per thread, so each worker starts from a different seed and the delays
    // differ between threads.
    thread_local uint32_t state = g_delaySeed.fetch_add(7919u);
    state = state * 1664525u + 1013904223u;
    volatile uint32_t sink = 0;
    // The shift keeps the top 10 bits, so the loop runs 0 to 1023 times; the volatile sink keeps
    // the compiler from dropping it.
    for (uint32_t i = 0; i < (state >> 22); ++i)
        sink = sink + i;
}

struct RunResult {
    uint64_t hash;
    uint64_t lines;
    float progress;
    float phase;
};

// ThreadSanitizer looks for races, which a quarter of the ticks shows as
// well; the other builds compare the whole run.
#if defined(__SANITIZE_THREAD__)
constexpr int kCrowdTicks = 100;
#else
constexpr int kCrowdTicks = 300;
#endif
constexpr int kCrowdUnits = 80;

RunResult RunCrowd(int workers, bool delays, bool localUnit, bool reverse, int units = kCrowdUnits,
                   int ticks = kCrowdTicks) {
    // The worker count and hook are process-wide, so the old values are kept and put back once the
    // inner block has destroyed the worlds.
    const int previousWorkers = SimWorld::SetWorkerCount(workers);
    const CoObstacleAvoidance::ProcessHook previousHook =
        CoObstacleAvoidance::SetProcessHook(delays ? &RandomDelay : nullptr);
    RunResult result{};
    {
        std::unique_ptr<Crowd> local;
        if (localUnit)
            local = std::make_unique<Crowd>(WORLD_LocalGame, 3, false);
        // Seeding comes after the local crowd is built, because its three actions draw too and
        // would otherwise shift the numbers the main crowd gets.
        SimRandom().Seed(2024);
        test::HashedNavTrace trace;
        Crowd crowd(WORLD_Game, units, reverse);
        for (int tick = 0; tick < ticks; ++tick) {
            crowd.Tick();
            if (local)
                local->Tick();
        }
        result = RunResult{trace.hash, trace.lines, crowd.Progress(), crowd.FirstPhase()};
    }
    CoObstacleAvoidance::SetProcessHook(previousHook);
    SimWorld::SetWorkerCount(previousWorkers);
    return result;
}

TEST(ObstacleAvoidanceConcurrency, TracesAgreeForAnyWorkerCountTimingAndOtherWorlds) {
    const RunResult inline0 = RunCrowd(0, false, false, false);
    // More than one line per unit and tick, 24000 for the full run, so equal hashes cannot come
    // from near-empty traces.
    EXPECT_GT(inline0.lines, uint64_t(kCrowdUnits) * uint64_t(kCrowdTicks));
    EXPECT_GT(inline0.progress, float(kCrowdUnits));
    // Two workers, each batch run after a random delay.
    const RunResult delayed = RunCrowd(2, true, false, false);
    EXPECT_EQ(delayed.hash, inline0.hash);
    EXPECT_EQ(delayed.lines, inline0.lines);
    EXPECT_EQ(delayed.progress, inline0.progress);
    // Two workers, and a LocalGame world's crowd ticked beside.
    const RunResult beside = RunCrowd(2, false, true, false);
    EXPECT_EQ(beside.hash, inline0.hash);
}

TEST(ObstacleAvoidanceConcurrency, ConstructionOrderChangesTheSerpentineDrawsAndRepeats) {
    const RunResult forward = RunCrowd(2, false, false, false, 20, 30);
    const RunResult again = RunCrowd(2, false, false, false, 20, 30);
    // With 20 units, unit 0 now takes the twentieth draw, not the first.
    const RunResult reverse = RunCrowd(2, false, false, true, 20, 30);
    EXPECT_EQ(again.hash, forward.hash);
    EXPECT_EQ(again.phase, forward.phase);
    EXPECT_NE(reverse.phase, forward.phase);
    RandomGenerator expected(2024);
    // Scaling by 2 to the power -32 turns a 32-bit draw into a fraction, 0x80000000 into 0.5. The
    // match also shows that nothing in the crowd draws before the first action does.
    EXPECT_EQ(forward.phase, float(expected.Next()) * 0x1p-32f);
}

}  // namespace
}  // namespace Yx
