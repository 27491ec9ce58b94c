// Keeping a unit's place on its movement path, beside Detour's path corridor
// (librecast-dev, DetourCrowd) where it is installed:
//
// - MovementPath::UpdatePosition per call on zigzag paths of 10, 100 and
//   1,000 waypoints 2 apart, the unit 0.5 further along per call (steady)
//   or 30 further (jumping, past the search window), starting again at the
//   end; allocations per call counted through the engine allocator's tags;
// - splicing a detail result of 8, 32 and 128 points over 30 units of one
//   patch of a generated level, with smoothing (straight walks and their
//   costs decide what is kept);
// - CoNavigation::GetDesiredSpeed with the curve walk over 40 units of
//   waypoints 2 apart;
// - over the route across that level of 2 x 2 tiles: the unit's
//   place kept by UpdatePosition on a path of the route's corners, beside
//   dtPathCorridor::movePosition along the same route's polygon corridor,
//   and dtPathCorridor::optimizePathVisibility. The two keep different
//   path forms: ours a list of waypoints with Hermite segments, Detour's the
//   polygons crossed; both answer where on its path the unit stands now.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/memory.h"
#include "navigation/co_locomotion.h"
#include "navigation/co_navigation.h"
#include "navigation/movement_path.h"
#include "navigation/high_level_graph.h"
#include "navigation/nav_graph_search.h"
#include "navigation/navigation_graph.h"
#include "navigation/patch.h"
#include "navigation_bench_world.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "sim/world_type.h"
#include "support/fixtures/bodiless_physics.h"

#ifdef YX_HAVE_DETOUR_CROWD
#include <DetourPathCorridor.h>
#endif

namespace {

using namespace Yx;

int64_t Allocations() {
    int64_t total = 0;
    for (uint32_t tag = 0; tag < kMemTagCount; ++tag)
        total += Memory::TagStats(tag).count;
    return total;
}

// A path laid through points, all ready.
class BenchPath : public MovementPath {
public:
    explicit BenchPath(CoNavigation* owner) : MovementPath(owner) {}
    void Lay(const std::vector<vec3>& points) {
        for (const vec3& point : points)
            Append(point, 0, 0);
        m_first->distance = 0.0f;
        m_first->distanceValid = 1;
        m_readyFrontier = m_first;
        m_referenceComplete = 1;
        AdvanceReadyFrontier(m_last);
        Rewind();
    }
    void Rewind() {
        m_current = m_first;
        m_offset = 0.0f;
    }
    void OnDetailPathResult(int32_t, const NavResult&) override {}
    void DebugVisit() const override {}
};

// count waypoints 2 apart, turning 30 degrees left and right in turn.
std::vector<vec3> Zigzag(int64_t count) {
    std::vector<vec3> points;
    vec3 at(0.0f, 0.0f, 0.0f);
    for (int64_t i = 0; i < count; ++i) {
        points.push_back(at);
        at += (i % 2 == 0) ? vec3(1.0f, 0.0f, 1.7320508f) : vec3(-1.0f, 0.0f, 1.7320508f);
    }
    return points;
}

void UpdatePositionOnPath(benchmark::State& state) {
    BenchPath path(nullptr);
    path.Lay(Zigzag(state.range(0)));
    const float step = state.range(1) == 0 ? 0.5f : 30.0f;
    const float length = path.GetLast()->distance;
    float along = 0.0f;
    // Warm: the first pass may size nothing, but say so if it does.
    path.UpdatePosition(path.GetPointAtDistance(along));
    const int64_t before = Allocations();
    for (auto _ : state) {
        along += step;
        if (along >= length) {
            along = 0.0f;
            path.Rewind();
        }
        path.UpdatePosition(path.GetPointAtDistance(along));
        benchmark::DoNotOptimize(path.GetOffset());
    }
    state.counters["allocs_per_call"] = double(Allocations() - before) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(UpdatePositionOnPath)->ArgNames({"waypoints", "jumping"})->ArgsProduct({{10, 100, 1000}, {0, 1}});

constexpr float kGround = 100.0f;

// A flat generated level of 2 x 2 tiles of 128 x 128 cells, made once.
struct BenchLevel {
    bench::NavBenchRuntime runtime;
    bench::NavBenchLevel level{runtime, bench::FlatPlan("MovementPath2", 2, 128.0f)};
};

const bench::NavBenchLevel* Level(benchmark::State& state) {
    static BenchLevel made;
    if (!made.level.ok) {
        state.SkipWithError("the level cannot be generated");
        return nullptr;
    }
    made.level.Activate();
    return &made.level;
}

// A reference path between two points of one patch whose detail request is
// recorded by hand.
class SplicePath : public ReferencePath {
public:
    SplicePath(const vec3& from, const vec3& to, NavigationGraph& graph)
        : ReferencePath(nullptr, Route(from, to, graph), 1) {
        m_detailRequests.PushBack(DetailRequest{7, 1, m_first, m_last, 0});
    }

private:
    static HLGRoute* Route(const vec3& from, const vec3& to, NavigationGraph& graph) {
        HLGRoute* route = NewHLGRoute();
        const auto fromNode = int32_t(graph.GetNodeAtPoint(from));
        const auto toNode = int32_t(graph.GetNodeAtPoint(to));
        route->PushBack(new HLGPathSegment{0, 0, 0, fromNode, toNode, from, to, 0});
        return route;
    }
};

void SpliceDetail(benchmark::State& state) {
    const bench::NavBenchLevel* level = Level(state);
    if (level == nullptr)
        return;
    const int32_t first = level->First();
    Patch* patch = HighLevelGraph::PatchAt(level->Cell(first, first, 1, 1, kGround));
    if (patch == nullptr || patch->GetGraph() == nullptr) {
        state.SkipWithError("no patch at the level's first cell");
        return;
    }
    NavigationGraph& graph = *patch->GetGraph();
    const int64_t count = state.range(0);
    // count points zigzagging over about 30 units of the first patch, as a
    // detail path between two of its entrances lies.
    const float step = 30.0f / float(count - 1);
    std::vector<NavPathPoint> points;
    const vec3 corner = level->Cell(first, first, 0, 0, kGround);
    for (int64_t i = 0; i < count; ++i) {
        const vec3 p = corner + vec3(1.0f + step * float(i) * 0.8f, 0.0f, 1.0f + step * float(i) * 0.6f + float(i % 2) * 0.3f);
        points.push_back(NavPathPoint{int32_t(graph.GetNodeAtPoint(p)), p, int32_t(16384.0f * step * float(i))});
    }
    int32_t inserted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto path = std::make_unique<SplicePath>(points.front().position, points.back().position, graph);
        auto* result = new NavPathPoints();
        result->graph = &graph;
        for (const NavPathPoint& point : points)
            result->points.PushBack(point);
        const NavResult nav{path.get(), 7, result, 1, 0, true};
        const int32_t before = path->GetWaypointCount();
        state.ResumeTiming();
        path->OnNavResult(nav);
        state.PauseTiming();
        inserted = path->GetWaypointCount() - before;
        path.reset();
        state.ResumeTiming();
    }
    state.counters["kept"] = double(inserted);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(SpliceDetail)->ArgName("points")->Arg(8)->Arg(32)->Arg(128);

class BenchLocomotion : public CoLocomotion {
public:
    float GetMaxSpeed(float scale) const override { return 10.0f * scale; }
    float GetMaxSpeedForTurn(float cosine) const override { return 2.0f + 4.0f * (cosine + 1.0f); }
};

class BrakingPhysics : public test::BodilessPhysics {
public:
    float GetMaxDeceleration(float scale) const override { return -6.0f * scale; }
};

void DesiredSpeedWithCurves(benchmark::State& state) {
    EntityWorld world(WORLD_Game);
    Domain domain(Name::Intern("SpeedBench"));
    std::unique_ptr<Entity> mover(Entity::Create(Name::Intern("Mover"), &world, &domain));
    auto* navigation = new CoNavigation();
    mover->AddComponent(new BenchLocomotion());
    mover->AddComponent(navigation);
    mover->AddComponent(new BrakingPhysics());
    BenchPath path(navigation);
    path.Lay(Zigzag(64));
    navigation->SetPath(&path);
    const vec3 ahead(0.0f, 0.0f, 1.0f);
    const vec3 wanted(0.5f, 0.0f, 0.8660254f);
    float speed = 0.0f;
    for (auto _ : state) {
        speed = navigation->GetDesiredSpeed(ahead, wanted, 30.0f, 0.0f);
        benchmark::DoNotOptimize(speed);
    }
    navigation->SetPath(nullptr);
    state.counters["speed"] = double(speed);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(DesiredSpeedWithCurves);

#ifdef YX_HAVE_DETOUR
constexpr int kMaxPath = 1024;

// The route across the level: its polygons and its corners.
struct CorridorRoute {
    explicit CorridorRoute(const bench::DetourLevel& detour, const bench::NavBenchLevel& level) {
        const vec3 from = level.Cell(level.First(), level.First(), 3, 3, kGround);
        const vec3 to = level.Cell(level.Last(), level.Last(), 124, 124, kGround);
        startRef = detour.Nearest(from, start);
        goalRef = detour.Nearest(to, goal);
        polygons.resize(kMaxPath);
        detour.query->findPath(startRef, goalRef, start, goal, &detour.filter, polygons.data(), &count, kMaxPath);
        std::vector<float> flat(size_t(kMaxPath) * 3);
        int straight = 0;
        detour.query->findStraightPath(start, goal, polygons.data(), count, flat.data(), nullptr, nullptr, &straight,
                                       kMaxPath);
        for (int i = 0; i < straight; ++i)
            corners.push_back(vec3(flat[size_t(i) * 3], flat[size_t(i) * 3 + 1], flat[size_t(i) * 3 + 2]));
    }
    dtPolyRef startRef = 0;
    dtPolyRef goalRef = 0;
    float start[3];
    float goal[3];
    std::vector<dtPolyRef> polygons;
    int count = 0;
    std::vector<vec3> corners;
};

// The level's Detour mesh and route, made once.
struct CorridorWorld {
    std::unique_ptr<bench::DetourLevel> detour;
    std::unique_ptr<CorridorRoute> route;
    bool ok = false;
};

CorridorWorld& Corridor(benchmark::State& state) {
    static CorridorWorld world;
    const bench::NavBenchLevel* level = Level(state);
    if (level != nullptr && world.detour == nullptr) {
        world.detour = std::make_unique<bench::DetourLevel>(*level, kGround, 4);
        world.route = std::make_unique<CorridorRoute>(*world.detour, *level);
        world.ok = world.detour->ok && world.route->count > 1 && world.route->corners.size() > 1;
    }
    return world;
}

void UpdatePositionOnRoute(benchmark::State& state) {
    CorridorWorld& world = Corridor(state);
    if (!world.ok) {
        state.SkipWithError("the level or its Detour mesh cannot be made");
        return;
    }
    BenchPath path(nullptr);
    path.Lay(world.route->corners);
    const float length = path.GetLast()->distance;
    float along = 0.0f;
    for (auto _ : state) {
        along += 0.5f;
        if (along >= length) {
            along = 0.0f;
            path.Rewind();
        }
        path.UpdatePosition(path.GetPointAtDistance(along));
        benchmark::DoNotOptimize(path.GetOffset());
    }
    state.counters["waypoints"] = double(path.GetWaypointCount());
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(UpdatePositionOnRoute);

#ifdef YX_HAVE_DETOUR_CROWD
void DetourCorridorMove(benchmark::State& state) {
    CorridorWorld& world = Corridor(state);
    if (!world.ok) {
        state.SkipWithError("the level or its Detour mesh cannot be made");
        return;
    }
    const CorridorRoute& route = *world.route;
    BenchPath guide(nullptr);
    guide.Lay(route.corners);
    const float length = guide.GetLast()->distance;
    dtPathCorridor corridor;
    corridor.init(kMaxPath);
    const auto restart = [&] {
        corridor.reset(route.startRef, route.start);
        corridor.setCorridor(route.goal, route.polygons.data(), route.count);
    };
    restart();
    float along = 0.0f;
    const bool optimise = state.range(0) != 0;
    for (auto _ : state) {
        along += 0.5f;
        if (along >= length) {
            state.PauseTiming();
            along = 0.0f;
            restart();
            state.ResumeTiming();
        }
        const vec3 p = guide.GetPointAtDistance(along);
        const float at[3] = {p.x, kGround, p.z};
        if (optimise) {
            const vec3 q = guide.GetPointAtDistance(along + 30.0f);
            const float next[3] = {q.x, kGround, q.z};
            corridor.optimizePathVisibility(next, 30.0f, world.detour->query, &world.detour->filter);
        }
        corridor.movePosition(at, world.detour->query, &world.detour->filter);
        benchmark::DoNotOptimize(corridor.getPathCount());
    }
    state.counters["polygons"] = double(route.count);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(DetourCorridorMove)->ArgName("optimise")->Arg(0)->Arg(1);
#endif
#else
void DetourAbsent(benchmark::State& state) {
    state.SkipWithError("Detour (librecast-dev) is not installed: no peer measured");
}
BENCHMARK(DetourAbsent);
#endif

}  // namespace
