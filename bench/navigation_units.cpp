// Units crossing the generated 4 x 4-tile world by path-to-point requests,
// 50, 200 and 500 of them: the ticks from request to arrival (median, 99th
// percentile; units that have not arrived after two minutes of game time
// count as not arrived), how many arrived, gave up (the move failed or was
// aborted: a refused route or detail request when the queues are full) or
// still moved at the limit, and the time of the whole navigation per tick
// (over the whole run and while the units are under way; the
// navigation components and their states, the avoidance pass, the movement
// step, the path requests and their dispatch), with the heap blocks per
// steady tick. Beside it, where librecast-dev is installed, DetourCrowd
// moves the same agents from the same starts to the same goals with
// dtCrowd::requestMoveTarget over a Detour mesh of the same ground.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "navigation/co_locomotion.h"
#include "navigation/co_navigation.h"
#include "navigation/co_obstacle_avoidance.h"
#include "navigation/path_request_manager.h"
#include "navigation_bench_world.h"
#include "navigation_counted_heap.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_partition.h"
#include "object/entity/state_machine.h"
#include "physics/components/physics_component_hooks.h"
#include "sim/sim_world.h"
#include "support/fixtures/bodiless_physics.h"

#ifdef YX_HAVE_DETOUR_CROWD
#include <DetourCrowd.h>
#endif

namespace {

using namespace Yx;

constexpr float kGround = 100.0f;
constexpr float kStep = SimWorld::kBaseStep;
constexpr float kSpeed = 5.0f;
constexpr float kRadius = 0.5f;
// Two minutes of game time (a crossing in a straight line takes 46 s).
constexpr int kTickLimit = 3600;
// Ticks 301 to 1300 have the units under way (routes found, none arrived
// yet): their mean time compares runs however long their tails.
constexpr int kUnderwayEnd = 1300;

class BenchLocomotion : public CoLocomotion {
public:
    float GetMaxSpeed(float scale) const override { return scale * kSpeed; }
};

class BrakingBody : public test::BodilessPhysics {
public:
    float GetMaxDeceleration(float scale) const override { return -8.0f * scale; }
};

class BenchWorld : public SimWorld {
public:
    BenchWorld() : SimWorld(WORLD_Game) {}
    void Advance() { AdvanceTime(kBaseStep); }
};

struct UnitsLevel {
    bench::NavBenchRuntime runtime;
    bench::NavBenchLevel level{runtime, bench::FlatPlan("UnitsBench", 4, 64.0f)};
};

UnitsLevel& Level() {
    static UnitsLevel level;
    return level;
}

// Unit i's start on the west side and its goal on the east side of the same
// row: five lanes 2.5 apart, rows 2.4 apart (500 units fill the world's
// depth), so that no goal lies on another unit's way.
void Crossing(const bench::NavBenchLevel& level, int i, vec3& start, vec3& goal) {
    const int32_t first = level.First();
    const vec3 corner = level.Cell(first, first, 0, 0, kGround);
    const float row = 6.0f + float(i / 5) * 2.4f;
    const float lane = float(i % 5) * 2.5f;
    start = corner + vec3(6.0f + lane, 0.0f, row);
    goal = corner + vec3(236.0f + lane, 0.0f, row);
}

struct Percentiles {
    double median = 0.0;
    double p99 = 0.0;
    int arrived = 0;
    int gaveUp = 0;
    int moving = 0;
};

Percentiles Summarise(std::vector<int> ticks) {
    Percentiles out;
    std::sort(ticks.begin(), ticks.end());
    out.arrived = int(std::count_if(ticks.begin(), ticks.end(), [](int t) { return t <= kTickLimit; }));
    if (!ticks.empty()) {
        out.median = double(ticks[ticks.size() / 2]);
        out.p99 = double(ticks[size_t(double(ticks.size() - 1) * 0.99)]);
    }
    return out;
}

// A Game world of units with their navigation, avoidance and bodiless
// bodies that follow the throttle.
struct UnitsBench {
    explicit UnitsBench(const bench::NavBenchLevel& level) {
        partitionHooks = EntityPartition::SetHooks(PhysicsPartitionHooks());
        world = std::make_unique<BenchWorld>();
        world->Init();
        world->GetOrCreateEntityPartition(level.Corner(level.First(), level.First()) + vec3(128, 0, 128), 4, 64.0f);
        level.Activate();
        PathRequestManager::PrepareLevel(false);
    }
    ~UnitsBench() {
        domain.DestroyEntities();
        world->ProcessDestroyList();
        PathRequestManager::ReleaseLevel();
        CoObstacleAvoidance::ReleaseBatches(world.get());
        world.reset();
        EntityPartition::SetHooks(partitionHooks);
    }

    void AddUnit(const vec3& at, const vec3& goal) {
        Unit unit;
        Entity* entity =
            Entity::Create(Name::Intern(("N" + std::to_string(units.size())).c_str()), world.get(), &domain);
        unit.physics = new BrakingBody();
        unit.physics->box = Box3(vec3(-kRadius, 0, -kRadius), vec3(kRadius, 2, kRadius));
        unit.physics->SetCollisionRadius(kRadius);
        unit.physics->SetAbsPosition(at);
        entity->AddComponent(unit.physics);
        unit.physics->UpdateBounds();
        unit.locomotion = new BenchLocomotion();
        entity->AddComponent(unit.locomotion);
        unit.navigation = new CoNavigation();
        entity->AddComponent(unit.navigation);
        unit.avoidance = new CoObstacleAvoidance();
        entity->AddComponent(unit.avoidance);
        unit.avoidance->OnEntityCreated();
        unit.goal = goal;
        units.push_back(unit);
    }
    void RequestAll() {
        for (Unit& unit : units)
            unit.navigation->PathToPoint(unit.goal, -1.0f, 1.0f, true);
    }

    // One Game tick of the navigation as the simulation runs it.
    void Tick() {
        for (Unit& unit : units) {
            unit.navigation->Tick(kStep);
            unit.navigation->GetStateMachine()->Tick(kStep);
        }
        CoObstacleAvoidance::OnNavigationPassBegin();
        for (Unit& unit : units)
            unit.avoidance->Tick(kStep);
        CoObstacleAvoidance::OnNavigationPassEnd();
        world->PassDispatcher().Wait(true);
        for (Unit& unit : units) {
            if (unit.navigation->taskRequested) {
                unit.navigation->taskTimeStep = kStep;
                unit.navigation->RunMovementTask();
            }
            vec3 velocity = unit.locomotion->GetThrottle() * kSpeed;
            velocity.y = 0.0f;
            unit.physics->velocity = velocity;
            unit.physics->SetAbsPosition(unit.physics->GetAbsPosition() + velocity * kStep);
        }
        PathRequestManager::DispatchNavResults();
        PathRequestManager::ProcessRequests();
        PathRequestManager::DispatchHLGResults();
        world->Advance();
    }

    struct Unit {
        BrakingBody* physics = nullptr;
        BenchLocomotion* locomotion = nullptr;
        CoNavigation* navigation = nullptr;
        CoObstacleAvoidance* avoidance = nullptr;
        vec3 goal;
        int arrival = kTickLimit + 1;
        bool gaveUp = false;
    };
    EntityPartitionHooks partitionHooks;
    std::unique_ptr<BenchWorld> world;
    Domain domain{Name::Intern("UnitsBench")};
    std::vector<Unit> units;
};

// One crossing: the units requested at tick 0, ticked until all have
// arrived or failed or the limit; every tick timed.
void UnitsCrossing(benchmark::State& state) {
    if (!Level().level.ok) {
        state.SkipWithError("the level cannot be generated");
        return;
    }
    const int n = int(state.range(0));
    Percentiles arrivals;
    double tickMean = 0.0;
    double tickP99 = 0.0;
    double blocksPerTick = 0.0;
    double underwayMean = 0.0;
    for (auto _ : state) {
        UnitsBench bench(Level().level);
        for (int i = 0; i < n; ++i) {
            vec3 start;
            vec3 goal;
            Crossing(Level().level, i, start, goal);
            bench.AddUnit(start, goal);
        }
        bench.RequestAll();
        std::vector<double> times;
        double underway = 0.0;
        int underwayTicks = 0;
        int64_t blocks = 0;
        int64_t steady = 0;
        for (int t = 1; t <= kTickLimit; ++t) {
            const bool counted = t > 300;  // routes found, units under way
            bench::CountedBlocks heap;
            const auto begin = std::chrono::steady_clock::now();
            bench.Tick();
            times.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
            if (counted && t <= kUnderwayEnd) {
                underway += times.back();
                ++underwayTicks;
            }
            if (counted) {
                blocks += heap.Blocks();
                ++steady;
            }
            int running = 0;
            for (UnitsBench::Unit& unit : bench.units) {
                const CoNavigation::MoveState move = unit.navigation->GetMoveState();
                if (move == CoNavigation::kMove_Completed && unit.arrival > kTickLimit)
                    unit.arrival = t;
                unit.gaveUp = move == CoNavigation::kMove_Failed || move == CoNavigation::kMove_Aborted;
                running += move == CoNavigation::kMove_Running ? 1 : 0;
            }
            if (running == 0)
                break;
        }
        std::vector<int> ticks;
        for (const UnitsBench::Unit& unit : bench.units)
            ticks.push_back(unit.arrival);
        arrivals = Summarise(ticks);
        for (const UnitsBench::Unit& unit : bench.units) {
            arrivals.gaveUp += unit.gaveUp ? 1 : 0;
            arrivals.moving += unit.navigation->GetMoveState() == CoNavigation::kMove_Running ? 1 : 0;
        }
        std::sort(times.begin(), times.end());
        double sum = 0.0;
        for (double t : times)
            sum += t;
        tickMean = times.empty() ? 0.0 : sum / double(times.size());
        tickP99 = times.empty() ? 0.0 : times[size_t(double(times.size() - 1) * 0.99)];
        blocksPerTick = steady > 0 ? double(blocks) / double(steady) : 0.0;
        underwayMean = underwayTicks > 0 ? underway / double(underwayTicks) : 0.0;
    }
    state.counters["arrived"] = arrivals.arrived;
    state.counters["gave_up"] = arrivals.gaveUp;
    state.counters["still_moving"] = arrivals.moving;
    state.counters["arrival_median_ticks"] = arrivals.median;
    state.counters["arrival_p99_ticks"] = arrivals.p99;
    state.counters["tick_mean_us"] = tickMean;
    state.counters["tick_p99_us"] = tickP99;
    state.counters["tick_underway_us"] = underwayMean;
    state.counters["allocs/tick"] = blocksPerTick;
}
BENCHMARK(UnitsCrossing)->Arg(50)->Arg(200)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond);

#ifdef YX_HAVE_DETOUR_CROWD
// The peer: DetourCrowd moving the same agents over a Detour mesh of the
// same cells, every tick its update.
void DetourCrowdCrossing(benchmark::State& state) {
    if (!Level().level.ok) {
        state.SkipWithError("the level cannot be generated");
        return;
    }
    Level().level.Activate();
    bench::DetourLevel mesh(Level().level, kGround, 2);
    if (!mesh.ok) {
        state.SkipWithError("the Detour mesh cannot be made");
        return;
    }
    const int n = int(state.range(0));
    Percentiles arrivals;
    double tickMean = 0.0;
    double tickP99 = 0.0;
    for (auto _ : state) {
        dtCrowd* crowd = dtAllocCrowd();
        crowd->init(n, kRadius, mesh.nav);
        std::vector<vec3> goals;
        std::vector<int> arrival(size_t(n), kTickLimit + 1);
        for (int i = 0; i < n; ++i) {
            vec3 start;
            vec3 goal;
            Crossing(Level().level, i, start, goal);
            dtCrowdAgentParams params{};
            params.radius = kRadius;
            params.height = 2.0f;
            params.maxAcceleration = 8.0f;
            params.maxSpeed = kSpeed;
            params.collisionQueryRange = 12.0f * kRadius;
            params.pathOptimizationRange = 30.0f * kRadius;
            params.separationWeight = 2.0f;
            params.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION |
                                 DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO;
            float at[3];
            mesh.Nearest(start, at);
            crowd->addAgent(at, &params);
            float to[3];
            const dtPolyRef ref = mesh.Nearest(goal, to);
            crowd->requestMoveTarget(i, ref, to);
            goals.push_back(vec3(to[0], to[1], to[2]));
        }
        std::vector<double> times;
        for (int t = 1; t <= kTickLimit; ++t) {
            const auto begin = std::chrono::steady_clock::now();
            crowd->update(kStep, nullptr);
            times.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
            int running = 0;
            for (int i = 0; i < n; ++i) {
                const dtCrowdAgent* agent = crowd->getAgent(i);
                const float dx = agent->npos[0] - goals[size_t(i)].x;
                const float dz = agent->npos[2] - goals[size_t(i)].z;
                if (arrival[size_t(i)] > kTickLimit && dx * dx + dz * dz <= 1.0f)
                    arrival[size_t(i)] = t;
                running += arrival[size_t(i)] > kTickLimit ? 1 : 0;
            }
            if (running == 0)
                break;
        }
        dtFreeCrowd(crowd);
        arrivals = Summarise(arrival);
        std::sort(times.begin(), times.end());
        double sum = 0.0;
        for (double t : times)
            sum += t;
        tickMean = times.empty() ? 0.0 : sum / double(times.size());
        tickP99 = times.empty() ? 0.0 : times[size_t(double(times.size() - 1) * 0.99)];
    }
    state.counters["arrived"] = arrivals.arrived;
    state.counters["arrival_median_ticks"] = arrivals.median;
    state.counters["arrival_p99_ticks"] = arrivals.p99;
    state.counters["tick_mean_us"] = tickMean;
    state.counters["tick_p99_us"] = tickP99;
}
BENCHMARK(DetourCrowdCrossing)->Arg(50)->Arg(200)->Arg(500)->Iterations(1)->Unit(benchmark::kMillisecond);
#else
void DetourCrowdCrossing(benchmark::State& state) {
    state.SkipWithError("no DetourCrowd (librecast-dev): the peer is not built");
}
BENCHMARK(DetourCrowdCrossing)->Arg(0);
#endif

}  // namespace
