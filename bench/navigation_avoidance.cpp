// Obstacle avoidance: the steering of one unit against 0 to 128 listed
// obstacles (beside Detour's adaptive velocity sampling with the same
// neighbours as circles, where librecast-dev is installed: they compute
// different answers, the comparison is cost per unit), the obstacle refresh,
// and the whole navigation pass of a crowd (path-following think, the
// avoidance pass on 0 or 2 workers, apply) beside an empty pass (the
// components ticked without requests), with the heap allocations of a
// steady tick counted.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/random_generator.h"
#include "navigation/co_locomotion.h"
#include "navigation/co_navigation.h"
#include "navigation/co_obstacle_avoidance.h"
#include "navigation/follow_path_action.h"
#include "navigation/movement_path.h"
#include "navigation_counted_heap.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_partition.h"
#include "physics/components/physics_component_hooks.h"
#include "sim/sim_world.h"
#include "support/fixtures/bodiless_physics.h"

#ifdef YX_HAVE_DETOUR_CROWD
#include <DetourObstacleAvoidance.h>
#endif

namespace {

using namespace Yx;
using NavCore::FollowPathAction;
using NavCore::MovementAction;

class BenchLocomotion : public CoLocomotion {
public:
    // A top speed of 4 at scale 1. Tick multiplies the throttle by the same 4 when it moves the
    // bodies, so the two have to change together.
    float GetMaxSpeed(float scale) const override { return scale * 4.0f; }
};

class BenchPath : public MovementPath {
public:
    explicit BenchPath(CoNavigation* owner) : MovementPath(owner) {}
    // Lays a finished two-point path by hand, so no path search is needed. The points must be
    // appended first, since m_first and m_last are used right after; the frontier then advances to
    // the last point, which makes the whole line ready to follow.
    void Lay(const vec3& from, const vec3& to) {
        Append(from, 0, 0);
        Append(to, 0, 0);
        m_first->distance = 0.0f;
        m_first->distanceValid = 1;
        m_readyFrontier = m_first;
        m_current = m_first;
        m_referenceComplete = 1;
        AdvanceReadyFrontier(m_last);
    }
    void OnDetailPathResult(int32_t, const NavResult&) override {}
    void DebugVisit() const override {}
};

class BenchWorld : public SimWorld {
public:
    BenchWorld() : SimWorld(WORLD_Game) {}
    // Moves simulated time by one fixed step, whatever the tick took in real time.
    void Advance() { AdvanceTime(kBaseStep); }
};

// A Game world with a partition and bodiless units.
struct AvoidanceBench {
    // The worker count and the partition hooks are process-wide, so the old values are kept and
    // put back by the destructor. Both are set before the world and its partition are made.
    explicit AvoidanceBench(int workers) : previousWorkers(SimWorld::SetWorkerCount(workers)) {
        partitionHooks = EntityPartition::SetHooks(PhysicsPartitionHooks());
        world = std::make_unique<BenchWorld>();
        world->Init();
        world->GetOrCreateEntityPartition(vec3(), 2, 64.0f);
    }
    // The order matters. The action holds a raw pointer to the path, so it goes first, and the
    // navigation component lets go of the path before it is freed. The entities follow, then the
    // batches kept for this world, and only then the world itself.
    ~AvoidanceBench() {
        for (Unit& unit : units) {
            unit.root.reset();
            unit.navigation->SetPath(nullptr);
            unit.path.reset();
        }
        domain.DestroyEntities();
        world->ProcessDestroyList();
        CoObstacleAvoidance::ReleaseBatches(world.get());
        world.reset();
        EntityPartition::SetHooks(partitionHooks);
        SimWorld::SetWorkerCount(previousWorkers);
    }

    test::BodilessPhysics* Body(const vec3& at, float radius) {
        // The running count keeps entity names distinct within one bench.
        Entity* entity = Entity::Create(Name::Intern(("B" + std::to_string(count++)).c_str()), world.get(), &domain);
        auto* physics = new test::BodilessPhysics();
        physics->box = Box3(vec3(-radius, 0, -radius), vec3(radius, 2, radius));
        physics->SetCollisionRadius(radius);
        physics->SetAbsPosition(at);
        entity->AddComponent(physics);
        // Comes last, once the box, the position and the owning entity are in place.
        physics->UpdateBounds();
        return physics;
    }
    // A unit on a straight path from at to to.
    void AddUnit(const vec3& at, const vec3& to) {
        Unit unit;
        unit.physics = Body(at, 0.6f);
        Entity* entity = unit.physics->GetEntity();
        entity->AddComponent(new BenchLocomotion());
        unit.navigation = new CoNavigation();
        entity->AddComponent(unit.navigation);
        unit.navigation->completionTolerance = 0.5f;
        unit.avoidance = new CoObstacleAvoidance();
        entity->AddComponent(unit.avoidance);
        // Called by hand for this component once it is attached.
        unit.avoidance->OnEntityCreated();
        unit.path = std::make_unique<BenchPath>(unit.navigation);
        unit.path->Lay(at, to);
        unit.root = std::make_unique<Action>();
        unit.root->SetOwner(unit.navigation);
        unit.action = new FollowPathAction(nullptr, true, unit.path.get(), false);
        unit.root->AddChild(unit.action);
        // Moving the Unit moves only its pointers. The path and the actions stay where they are on
        // the heap, so the raw pointers handed out above remain valid, also when the vector grows.
        units.push_back(std::move(unit));
    }
    // Rows of units walking east and west through each other.
    void AddCrowd(int n) {
        for (int i = 0; i < n; ++i) {
            const int row = i / 25;
            const bool east = row % 2 == 0;
            // Columns are 3 apart and rows 2.5. Unit 30 is in row 1, column 5, so it stands at x =
            // -21, z = -47.5 and walks west. At full speed the 400 units of path last 100
            // simulated seconds.
            const vec3 at(float(i % 25) * 3.0f - 36.0f, 0, float(row) * 2.5f - 50.0f);
            AddUnit(at, at + vec3(east ? 400.0f : -400.0f, 0, 0));
        }
    }
    // think, pass, apply, move; requests: whether the units think at all.
    void Tick(bool requests) {
        const float dt = SimWorld::kBaseStep;
        if (requests)
            for (Unit& unit : units) {
                unit.path->UpdatePosition(unit.physics->GetAbsPosition());
                unit.root->Tick(dt);
            }
        // The avoidance components are ticked between the begin and end calls whether or not there
        // are requests; with none, this bracket and the clock are all that is left to measure.
        CoObstacleAvoidance::OnNavigationPassBegin();
        for (Unit& unit : units)
            unit.avoidance->Tick(dt);
        CoObstacleAvoidance::OnNavigationPassEnd();
        // Waits for the work handed to the workers, since the results are read right below.
        world->PassDispatcher().Wait(true);
        if (requests)
            for (Unit& unit : units) {
                if (unit.action->GetStatus() == Action::InProgress)
                    MovementAction::ApplyPendingMovement(unit.action, dt);
                const vec3 velocity = CoLocomotion::Of(unit.physics->GetEntity())->GetThrottle() * 4.0f;
                // The bodies have no simulation behind them, so the throttle is turned into
                // movement here. Without it the crowd would never meet.
                unit.physics->SetAbsPosition(unit.physics->GetAbsPosition() + velocity * dt);
            }
        world->Advance();
    }

    // The component pointers refer to objects attached to the entity; the path and the root action
    // are owned here. root is declared after path, so it is destroyed first by default as well.
    struct Unit {
        test::BodilessPhysics* physics = nullptr;
        CoNavigation* navigation = nullptr;
        CoObstacleAvoidance* avoidance = nullptr;
        std::unique_ptr<BenchPath> path;
        std::unique_ptr<Action> root;
        FollowPathAction* action = nullptr;
    };
    int previousWorkers;
    EntityPartitionHooks partitionHooks;
    std::unique_ptr<BenchWorld> world;
    Domain domain{Name::Intern("AvoidanceBench")};
    std::vector<Unit> units;
    int count = 0;
};

// Obstacles on a ring about the unit, some moving across its way.
std::vector<vec3> Ring(int n) {
    std::vector<vec3> points;
    // The fixed seed makes the engine and Detour benchmarks face the same points, spread over a 24
    // x 24 square about the origin. A shorter list is the beginning of a longer one.
    RandomGenerator random(7);
    for (int i = 0; i < n; ++i)
        points.push_back(vec3(random.FloatInRange(-12, 12), 0, random.FloatInRange(-12, 12)));
    return points;
}

// Obstacles are put into the list directly and Process is called without a pass, so neither the
// refresh nor the dispatch to workers is part of the time.
void ProcessPerUnit(benchmark::State& state) {
    AvoidanceBench bench(0);
    bench.AddUnit(vec3(0, 0, 0), vec3(200, 0, 0));
    CoObstacleAvoidance* avoidance = bench.units[0].avoidance;
    for (const vec3& at : Ring(int(state.range(0)))) {
        test::BodilessPhysics* body = bench.Body(at, 0.8f);
        // Obstacles on the positive x side move towards negative z, the others towards positive z.
        // The Detour benchmark uses the same rule, radius and speeds.
        body->velocity = vec3(0, 0, at.x > 0 ? -2.0f : 2.0f);
        ObstacleEntry entry;
        entry.entity.Set(body->GetEntity());
        entry.radius = 0.8f;
        entry.top = 2.0f;
        avoidance->obstacles.PushBack(static_cast<ObstacleEntry&&>(entry));
    }
    for (auto _ : state) {
        // The request is given anew so that each iteration steers from the same inputs.
        avoidance->SetInputs(vec3(200, 0, 0), nullptr, vec3(1, 0, 0), 4.0f, false);
        CoObstacleAvoidance::Process(avoidance);
        // Emptied so that the list cannot grow from one iteration to the next, and with its
        // storage kept so that freeing and allocating it stay out of the time.
        avoidance->influences.ClearKeepStorage();
        benchmark::DoNotOptimize(avoidance->repulsion);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ProcessPerUnit)->Arg(0)->Arg(8)->Arg(32)->Arg(128);

#ifdef YX_HAVE_DETOUR_CROWD
void DetourSampleVelocityAdaptive(benchmark::State& state) {
    const std::vector<vec3> ring = Ring(int(state.range(0)));
    dtObstacleAvoidanceQuery query;
    // Room for 128 circles, the largest argument below. Detour drops circles beyond this, so a
    // larger argument needs a larger number here.
    query.init(128, 8);
    dtObstacleAvoidanceParams params{};
    params.velBias = 0.4f;
    params.weightDesVel = 2.0f;
    params.weightCurVel = 0.75f;
    params.weightSide = 0.75f;
    params.weightToi = 2.5f;
    params.horizTime = 2.5f;
    params.gridSize = 33;
    params.adaptiveDivs = 7;
    params.adaptiveRings = 2;
    params.adaptiveDepth = 5;
    const float pos[3] = {0, 0, 0};
    const float vel[3] = {4, 0, 0};
    const float dvel[3] = {4, 0, 0};
    for (auto _ : state) {
        // The circles are added again in every iteration, inside the timed loop, while
        // ProcessPerUnit fills its list once beforehand.
        query.reset();
        for (const vec3& at : ring) {
            const float p[3] = {at.x, 0, at.z};
            const float v[3] = {0, 0, at.x > 0 ? -2.0f : 2.0f};
            query.addCircle(p, 0.8f, v, v);
        }
        float nvel[3];
        benchmark::DoNotOptimize(query.sampleVelocityAdaptive(pos, 0.6f, 4.0f, vel, dvel, nvel, &params));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DetourSampleVelocityAdaptive)->Arg(0)->Arg(8)->Arg(32)->Arg(128);
#else
// Keeps the benchmark's name in the results with the reason it did not run.
void DetourSampleVelocityAdaptive(benchmark::State& state) {
    state.SkipWithError("no Detour (librecast-dev): the peer is not built");
}
BENCHMARK(DetourSampleVelocityAdaptive)->Arg(0);
#endif

void RefreshObstacles(benchmark::State& state) {
    AvoidanceBench bench(0);
    bench.AddCrowd(int(state.range(0)));
    size_t next = 0;
    for (auto _ : state) {
        // One unit per iteration, in turn, so the time averages over units at the edge and in the
        // middle of the crowd. Nothing ticks, so they all stay at their starting places.
        bench.units[next].avoidance->RefreshObstacles();
        next = (next + 1) % bench.units.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RefreshObstacles)->Arg(100)->Arg(500);

// args: units, workers, requests (0: the empty pass, the floor).
void NavigationPass(benchmark::State& state) {
    AvoidanceBench bench(int(state.range(1)));
    bench.AddCrowd(int(state.range(0)));
    const bool requests = state.range(2) != 0;
    // These ticks run before the allocation counter exists and outside the timed loop, so start-up
    // work counts towards neither.
    for (int i = 0; i < 20; ++i)
        bench.Tick(requests);  // every unit past its first refresh
    int64_t blocks = 0;
    int64_t ticks = 0;
    {
        // The counter lives only around the loop, and its total is read before the benchmark's own
        // counters are set, since filling those may allocate too.
        bench::CountedBlocks counted;
        for (auto _ : state) {
            bench.Tick(requests);
            ++ticks;
        }
        blocks = counted.Blocks();
    }
    // The divisor is kept at 1 or more in case the loop body never ran.
    state.counters["allocs/tick"] = double(blocks) / double(ticks > 0 ? ticks : 1);
    // One item is one unit in one tick: 10 ticks of 500 units are 5000 items.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// The two products add up: four crowd sizes with 0 and 2 workers make eight runs with requests,
// and 500 units with the same worker counts make two empty ones.
BENCHMARK(NavigationPass)
    ->ArgsProduct({{100, 500, 864, 1000}, {0, 2}, {1}})
    ->ArgsProduct({{500}, {0, 2}, {0}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
