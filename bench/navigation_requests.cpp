// Path requests on generated levels of 2 x 2 and 4 x 4 tiles of 128 x 128
// cells (16 terrain patches each; a walled-in square on the last tile of the
// first row), beside Detour (librecast-dev) where it is installed:
//
// - high-level routes (Begin, Step to the end and BuildRoute with the
//   post-processing, the end costs measured beforehand) for a short route,
//   one across the level and one that fails (into the walled square), beside
//   Detour's findPath plus findStraightPath over a Detour mesh of the same
//   cells, and beside the plain A* of navigation_plain_astar.h over the
//   flattened cell grid. They answer different questions: the high-level
//   route is a chain of patch crossings whose detail comes later, one
//   request per patch; Detour's answer is the whole polygon corridor and
//   its corners; the plain A* finds the cheapest cell path itself;
// - the manager as a system: 50, 200, 500 and 1,000 units, each asking a route
//   and, when it comes, the detail path of each of its segments, then the
//   next route, over 600 ticks, with 0 and 2 "Path" workers: the latency
//   from request to dispatch in ticks (median and 99th percentile), the
//   main thread's time per tick in ProcessRequests and DispatchNavResults
//   with the wait for the workers split out, jobs per tick, queue lengths
//   and refusals; beside dtPathQueue serving the same units' routes with
//   the same per-tick expansion budget as the high-level search (512);
// - ApplyChanges of 1, 10 and 100 new obstructions over the 4 x 4 level,
//   beside dtTileCache::addBoxObstacle plus update of the same boxes over a
//   tile cache of the same cells.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "bench_smoke.h"
#include "navigation/high_level_graph.h"
#include "navigation/hlg_cost_modifier.h"
#include "navigation/hlg_search.h"
#include "navigation/hlg_tile.h"
#include "navigation/nav_graph_cost_modifier.h"
#include "navigation/nav_graph_search.h"
#include "navigation/patch.h"
#include "navigation/path_obstruction.h"
#include "navigation/path_request_manager.h"
#include "navigation/path_result_listener.h"
#include "navigation_bench_world.h"
#include "navigation_plain_astar.h"

#ifdef YX_HAVE_DETOUR
#include <DetourNavMeshQuery.h>
#endif
#ifdef YX_HAVE_DETOUR_EXTRAS
#include <DetourPathQueue.h>
#include <DetourTileCache.h>
#include <DetourTileCacheBuilder.h>
#endif

namespace {

using namespace Yx;

// A tile is 128 world units and 128 cells wide, so a cell is one unit wide. CellGrid and the tile
// cache's cell size of 1.0 depend on kSide and kCells staying equal.
constexpr float kSide = 128.0f;
constexpr int32_t kCells = 128;
constexpr float kGround = 100.0f;
// Patches along one side of a tile: 128 / 32 = 4, which gives the 16 patches of a tile.
// DetourCache uses it to number patches across tile borders.
constexpr int32_t kPatchesPerTile = kCells / 32;
// The walled square on tile (last, first): cells 40..80, walls one thick.
constexpr int32_t kWallLow = 40;
constexpr int32_t kWallHigh = 80;

// Four strips close the square and share their corner cells. The bounds are inclusive: equal low
// and high values on one axis give a wall one cell thick. The tile count goes into the plan's
// name, so the two levels have different names.
worldgen::LevelDescription RequestsPlan(uint32_t tiles) {
    worldgen::LevelDescription plan = bench::FlatPlan("Requests" + std::to_string(tiles), tiles, kSide);
    const int32_t first = worldgen::FirstTile(tiles);
    const int32_t last = first + int32_t(tiles) - 1;
    plan.pathTiles.blocked.push_back({last, first, kWallLow, kWallLow, kWallHigh, kWallLow});
    plan.pathTiles.blocked.push_back({last, first, kWallLow, kWallHigh, kWallHigh, kWallHigh});
    plan.pathTiles.blocked.push_back({last, first, kWallLow, kWallLow, kWallLow, kWallHigh});
    plan.pathTiles.blocked.push_back({last, first, kWallHigh, kWallLow, kWallHigh, kWallHigh});
    return plan;
}

// The runtime is declared first because both levels take it in their constructors. Members are
// built in this order and destroyed in reverse, so the runtime outlives the levels.
struct Levels {
    bench::NavBenchRuntime runtime;
    bench::NavBenchLevel two{runtime, RequestsPlan(2)};
    bench::NavBenchLevel four{runtime, RequestsPlan(4)};
};

// The static is built on the first call and then shared by the benchmarks. That call makes both
// levels, whichever one is asked for; Level runs before the timing loops, so the cost stays out of
// the figures.
Levels& AllLevels() {
    static Levels levels;
    return levels;
}

// The level of tiles x tiles, made active; null when it cannot be made.
const bench::NavBenchLevel* Level(benchmark::State& state, int64_t tiles) {
    // Any count but 2 selects the 4 x 4 level, so a new size needs its own member in Levels and
    // its own case here.
    const bench::NavBenchLevel& level = tiles == 2 ? AllLevels().two : AllLevels().four;
    if (!level.ok) {
        state.SkipWithError("the level cannot be generated");
        return nullptr;
    }
    // Activated on each call, because the benchmarks switch between two levels that stay alive
    // together.
    level.Activate();
    return &level;
}

// The world corner of cell (0, 0) of the level.
vec3 LevelCorner(const bench::NavBenchLevel& level) { return level.Corner(level.First(), level.First()); }
// The cells along one side of the whole level: 256 for 2 tiles, 512 for 4.
int32_t LevelCells(const bench::NavBenchLevel& level) { return kCells * int32_t(level.plan.tiles); }

// The three routes: short (two patches), across the level, into the walls.
struct RouteEnds {
    vec3 start;
    vec3 goal;
};
RouteEnds Ends(const bench::NavBenchLevel& level, int64_t kind) {
    const int32_t f = level.First();
    const int32_t l = level.Last();
    switch (kind) {
        case 0:
            // Cell 10 lies in patch column 0 (10 / 32) and cell 40 in column 1, while rows 10 and
            // 22 are both in patch row 0: the route crosses one patch border.
            return {level.Cell(f, f, 10, 10, kGround), level.Cell(f, f, 40, 22, kGround)};
        case 1:
            return {level.Cell(f, f, 3, 3, kGround), level.Cell(l, l, kCells - 4, kCells - 4, kGround)};
        default:
            // Cell (60, 60) lies strictly between the walls at 40 and 80 of the last tile in the
            // first row, so no walkable route reaches it.
            return {level.Cell(f, f, 3, 3, kGround), level.Cell(l, f, 60, 60, kGround)};
    }
}

// The end of a Game tick.
void EndTick() {
    // The calls come in the same order as in the loop of RequestsAsASystem, which adds a wait for
    // the workers and the timing.
    PathRequestManager::DispatchNavResults();
    PathRequestManager::ProcessRequests();
    PathRequestManager::DispatchHLGResults();
}

// ---- High-level routes.

void HighLevelRoute(benchmark::State& state) {
    const bench::NavBenchLevel* level = Level(state, state.range(0));
    if (level == nullptr)
        return;
    const RouteEnds ends = Ends(*level, state.range(1));
    PathRequestManager::PrepareLevel(false);
    // The end costs, measured once by the manager's jobs.
    HLGCostModifier modifier(false, 0.0f, 0.0f);
    modifier.Initialize(ends.start, ends.goal);
    // Runs ticks until neither end has measurements pending. The limit of 20 keeps the loop from
    // hanging, and the check after it catches ends that are still unmeasured or have failed.
    for (int i = 0; i < 20 && (modifier.PendingStart() > 0 || modifier.PendingGoal() > 0); ++i)
        EndTick();
    HLGSearch* search = HLGSearch::Global();
    if (!modifier.IsInitialized() || modifier.IsFailed() || search == nullptr) {
        state.SkipWithError("the route's ends cannot be measured");
        PathRequestManager::ReleaseLevel();
        return;
    }
    int64_t expansions = 0;
    size_t segments = 0;
    bool found = false;
    for (auto _ : state) {
        search->Begin(ends.start, ends.goal, modifier);
        // Zero lets Step run to the end in one call. The variable is declared inside the loop, so
        // each iteration starts from zero again.
        int32_t unlimited = 0;
        search->Step(unlimited);
        // The outcome and the expansions are read before Reset clears the search for the next
        // iteration.
        found = search->Found();
        expansions = search->GetExpansions();
        HLGRoute* route = search->BuildRoute();
        // BuildRoute may give no route, which counts as zero segments; the route into the walls is
        // the case to expect here.
        segments = route != nullptr ? route->Count() : 0;
        FreeHLGRoute(route);
        search->Reset();
    }
    state.counters["found"] = found ? 1 : 0;
    state.counters["expansions"] = double(expansions);
    state.counters["segments"] = double(segments);
    state.SetItemsProcessed(int64_t(state.iterations()));
    // The manager knows the modifier by its address, and the modifier is a local. Whatever is
    // still held for it is dropped before the level is released and the function returns.
    PathRequestManager::AbortPaths(&modifier);
    PathRequestManager::ReleaseLevel();
}
BENCHMARK(HighLevelRoute)->ArgNames({"tiles", "route"})->ArgsProduct({{2, 4}, {0, 1, 2}});

// The flattened cell grid: every walkable cell, four neighbours, 16384 a
// step, the Manhattan distance as the heuristic.
struct CellGrid {
    // Works in two passes: walkability is stored for each cell first and the edges are built from
    // that table. Looking up the patch and node while linking would repeat the query for a cell
    // from each of its neighbours. The members side and corner are declared before graph and are
    // ready when the body runs.
    explicit CellGrid(const bench::NavBenchLevel& level) : side(LevelCells(level)), corner(LevelCorner(level)) {
        graph.edges.resize(size_t(side) * size_t(side));
        auto walkable = [&](int32_t x, int32_t z) {
            if (x < 0 || z < 0 || x >= side || z >= side)
                return false;
            // The probe is the centre of the cell, half a unit in from its corner. A point on the
            // corner would lie on the border of up to four cells, and sometimes of two patches.
            const Patch* patch = HighLevelGraph::PatchAt(corner + vec3(float(x) + 0.5f, kGround, float(z) + 0.5f));
            const NavigationGraph* g = patch != nullptr ? patch->GetGraph() : nullptr;
            uint32_t node = 0;
            // A cell counts as walkable when its patch has a graph, the graph finds a node at the
            // point and that node is valid. A cell that fails any of these is treated like a wall.
            return g != nullptr && g->FindNodeAtPoint(corner + vec3(float(x) + 0.5f, kGround, float(z) + 0.5f), node) &&
                   g->IsNodeValid(node);
        };
        // Indexed row by row as z * side + x, the numbering that the edges, CellOf and the
        // heuristic share. A level of 4 x 4 tiles has 512 * 512 = 262144 entries.
        std::vector<bool> open(graph.edges.size());
        for (int32_t z = 0; z < side; ++z)
            for (int32_t x = 0; x < side; ++x)
                open[size_t(z * side + x)] = walkable(x, z);
        for (int32_t z = 0; z < side; ++z) {
            for (int32_t x = 0; x < side; ++x) {
                // A blocked cell gets no outgoing edges, and the test on the neighbour below keeps
                // it from being a target, so the search cannot enter it.
                if (!open[size_t(z * side + x)])
                    continue;
                const int32_t steps[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};
                for (const auto& d : steps) {
                    const int32_t nx = x + d[0];
                    const int32_t nz = z + d[1];
                    // The bounds are tested before the index is formed. Without the test on nx, a
                    // step right from the last cell of a row would land on the first cell of the
                    // next row.
                    if (nx >= 0 && nz >= 0 && nx < side && nz < side && open[size_t(nz * side + nx)])
                        graph.edges[size_t(z * side + x)].push_back({nz * side + nx, kNavCellStepCost});
                }
            }
        }
    }
    // Cuts the offset from the corner down to whole cells. With a side of 256, a point 10.5 units
    // in on both axes is node 10 * 256 + 10 = 2570. The point must lie inside the level: there is
    // no range check.
    int32_t CellOf(const vec3& p) const { return int32_t(p.z - corner.z) * side + int32_t(p.x - corner.x); }
    // Must be called before a search, since PlainAStar calls the heuristic for the start already
    // and an empty std::function throws. The lambda holds copies of the goal's column, row and the
    // side, so it does not depend on the grid's address.
    void Aim(int32_t goal) {
        const int32_t gx = goal % side;
        const int32_t gz = goal / side;
        const int32_t s = side;
        graph.heuristic = [gx, gz, s](int32_t node) {
            // With four neighbours at one fixed cost this never exceeds the true cost, so the goal
            // is popped at its cheapest. From (10, 10) to (40, 22) it gives (30 + 12) * 16384 =
            // 688128. The farthest pair on 512 cells a side, 1022 steps, still fits in 32 bits.
            return (std::abs(node % s - gx) + std::abs(node / s - gz)) * kNavCellStepCost;
        };
    }

    int32_t side;
    vec3 corner;
    bench::PeerGraph graph;
};

void PlainAStarCells(benchmark::State& state) {
    const bench::NavBenchLevel* level = Level(state, state.range(0));
    if (level == nullptr)
        return;
    const RouteEnds ends = Ends(*level, state.range(1));
    // The grid and its heuristic are built outside the loop. What is timed is the search with the
    // bookkeeping it allocates on each call.
    CellGrid grid(*level);
    const int32_t start = grid.CellOf(ends.start);
    const int32_t goal = grid.CellOf(ends.goal);
    grid.Aim(goal);
    bench::PeerResult result;
    for (auto _ : state) {
        // The limit is the number of cells. This heuristic lets a cell be expanded at most once,
        // so a search ends by reaching the goal or emptying its heap, not by the limit. The
        // graph's startCost stays empty, so the start costs 0.
        result = bench::PlainAStar(grid.graph, start, goal, grid.side * grid.side);
        benchmark::DoNotOptimize(result.cost);
    }
    state.counters["found"] = result.found ? 1 : 0;
    state.counters["expansions"] = double(result.expansions);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(PlainAStarCells)->ArgNames({"tiles", "route"})->ArgsProduct({{2, 4}, {0, 1, 2}});

#ifdef YX_HAVE_DETOUR
// Bounds the polygons and the corners alike: the buffers are sized from it, and it is passed as
// the capacity to the calls that fill them. Changing one without the other would let Detour write
// past a buffer.
constexpr int kMaxPath = 4096;

// A Detour mesh of the level's cells: one tile per patch.
struct DetourLevel : bench::DetourLevel {
    // Passes on the ground height and the patches per tile, so the benchmarks here need to give
    // just the level.
    explicit DetourLevel(const bench::NavBenchLevel& level) : bench::DetourLevel(level, kGround, kPatchesPerTile) {}
};

void DetourFindPath(benchmark::State& state) {
    const bench::NavBenchLevel* level = Level(state, state.range(0));
    if (level == nullptr)
        return;
    DetourLevel detour(*level);
    if (!detour.ok) {
        state.SkipWithError("Detour refuses the level's tiles");
        return;
    }
    const RouteEnds ends = Ends(*level, state.range(1));
    float start[3];
    float goal[3];
    // Nearest yields the polygon and writes the matching position into its second argument. The
    // Detour searches need both, and they have to belong together.
    const dtPolyRef startRef = detour.Nearest(ends.start, start);
    const dtPolyRef goalRef = detour.Nearest(ends.goal, goal);
    std::vector<dtPolyRef> path(kMaxPath);
    std::vector<float> corners(size_t(kMaxPath) * 3);
    int count = 0;
    int straight = 0;
    for (auto _ : state) {
        // When the goal cannot be reached, findPath returns a corridor to the polygon it found
        // closest to the goal. Polygons and corners above zero on the walled route therefore do
        // not mean that the goal was reached.
        detour.query->findPath(startRef, goalRef, start, goal, &detour.filter, path.data(), &count, kMaxPath);
        // Reads the path and count that findPath has just written, so the order is fixed. The two
        // null arguments leave out the flags and polygon references of the corners.
        detour.query->findStraightPath(start, goal, path.data(), count, corners.data(), nullptr, nullptr, &straight,
                                       kMaxPath);
        benchmark::DoNotOptimize(straight);
    }
    state.counters["polygons"] = double(count);
    state.counters["corners"] = double(straight);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(DetourFindPath)->ArgNames({"tiles", "route"})->ArgsProduct({{2, 4}, {0, 1, 2}});
#else
void DetourAbsent(benchmark::State& state) {
    state.SkipWithError("no Detour (librecast-dev): its searches, queue and tile cache are not compared");
    // After SkipWithError the loop ends without running an iteration; the benchmark exists to put
    // the reason into the report.
    for (auto _ : state) {
    }
}
BENCHMARK(DetourAbsent);
#endif

// ---- The manager as a system.

const int kSystemTicks = bench::SmokeOr(600, 10);

// Latencies in ticks, and what happened per tick.
struct SystemFigures {
    std::vector<int> routeLatency;
    std::vector<int> detailLatency;
    // The times and the queue figures below are sums over the ticks, which Report divides by
    // kSystemTicks. The two maxima and the refusals are reported as they stand.
    double processSeconds = 0;
    double dispatchSeconds = 0;
    double waitSeconds = 0;
    int64_t jobs = 0;
    int64_t navQueued = 0;
    int64_t hlgQueued = 0;
    uint32_t maxNavQueued = 0;
    uint32_t maxHlgQueued = 0;
    int64_t refusals = 0;
};

// Takes the values by copy because it sorts them. The index is p * n cut down: the median of 4
// values is the one at index 2, the upper of the middle two, and the 99th percentile of 10 is the
// largest. Without values the result is -1, since 0 is a possible latency.
double Percentile(std::vector<int> values, double p) {
    if (values.empty())
        return -1.0;
    std::sort(values.begin(), values.end());
    return double(values[std::min(values.size() - 1, size_t(p * double(values.size())))]);
}

// A unit: a route, then the detail path of each segment, then, pause ticks
// after its last detail, the next route between random cells.
class BenchUnit final : public PathResultListener {
public:
    // The level, the figures and the tick are kept as references and have to outlive the unit. The
    // tick is the caller's loop variable, which is how a unit learns the time without being passed
    // it.
    BenchUnit(uint32_t seed, const bench::NavBenchLevel& level, SystemFigures& figures, const int& tick, int pause)
        : m_random(seed), m_level(level), m_figures(figures), m_tick(tick), m_pause(pause) {
        // Units that rest start spread over one rest.
        m_nextRoute = pause > 0 ? int(m_random() % uint32_t(pause)) : 0;
    }
    // Withdraws the unit's open requests, so the manager does not call a listener that no longer
    // exists.
    ~BenchUnit() override { PathRequestManager::AbortPaths(this); }

    void Think() {
        // A unit has one route in progress at a time: nothing is asked while a route or one of its
        // detail paths is outstanding, or before the rest is over.
        if (m_waiting > 0 || m_tick < m_nextRoute)
            return;
        auto* modifier = new HLGCostModifier(false, 0.0f, 0.0f);
        // The language does not fix the order in which the two RandomCell arguments are evaluated.
        // Which draw becomes the start may differ between toolchains, even with the same seed.
        const int32_t id = PathRequestManager::RequestHighLevelPath(modifier, this, RandomCell(), RandomCell());
        if (id < 0) {
            // A negative id is a refusal, and the modifier is still the unit's to delete. After an
            // accepted request the unit does not touch it again. A refused unit asks again on the
            // next tick, without a rest and with new cells.
            delete modifier;
            ++m_figures.refusals;
            m_nextRoute = m_tick + 1;
            return;
        }
        m_issued[id] = m_tick;
        m_waiting = 1;
    }

    void OnHLGResult(const HLGResult& result) override {
        // The latency runs from the tick that asked to the tick that delivers, so an answer within
        // the same tick counts as 0.
        m_figures.routeLatency.push_back(m_tick - m_issued[result.id]);
        m_issued.erase(result.id);
        m_waiting = 0;
        // The route now belongs to this function, which frees it below. A null route, from a
        // failed search, leaves no details to ask for.
        HLGRoute* route = result.TakeSegments();
        if (route != nullptr) {
            for (const HLGPathSegment* segment : *route) {
                // Segments name their patch by handle, and one that no longer resolves is skipped.
                Patch* patch = HighLevelGraph::ResolvePatch(segment->patchHandle);
                if (patch == nullptr)
                    continue;
                NavGraphCostModifier* modifier = patch->GetGraph()->CreateCostModifier(0.0f, 0.0f);
                const int32_t id =
                    PathRequestManager::RequestNavigationPath(this, patch, segment->from, segment->to, modifier);
                if (id < 0) {
                    // A refused detail path is counted and dropped, not asked again. It does not
                    // raise m_waiting, because no result will come to lower it.
                    delete modifier;
                    ++m_figures.refusals;
                    continue;
                }
                m_issued[id] = m_tick;
                ++m_waiting;
            }
            FreeHLGRoute(route);
        }
        // With details outstanding, m_waiting holds the unit back and OnNavResult sets the real
        // time later. Without any, the rest starts here: on tick 10 with a pause of 90 the next
        // route comes on tick 101.
        m_nextRoute = m_tick + 1 + (m_waiting == 0 ? m_pause : 0);
    }
    void OnNavResult(const NavResult& result) override {
        m_figures.detailLatency.push_back(m_tick - m_issued[result.id]);
        m_issued.erase(result.id);
        // The last detail path ends the route and starts the rest. The order in which the details
        // arrive does not matter.
        if (--m_waiting == 0)
            m_nextRoute = m_tick + 1 + m_pause;
    }

private:
    // Picks a tile first and then a cell in it, without testing whether the cell is walkable. Some
    // ends fall on or inside the walls, so failing routes are part of the load.
    vec3 RandomCell() {
        const int32_t tiles = int32_t(m_level.plan.tiles);
        const int32_t tx = m_level.First() + int32_t(m_random() % uint32_t(tiles));
        const int32_t tz = m_level.First() + int32_t(m_random() % uint32_t(tiles));
        return m_level.Cell(tx, tz, int32_t(m_random() % kCells), int32_t(m_random() % kCells), kGround);
    }

    std::mt19937 m_random;
    const bench::NavBenchLevel& m_level;
    SystemFigures& m_figures;
    const int& m_tick;
    int m_pause;
    // The tick on which each outstanding request was made, by request id. Routes and details share
    // the map, and an entry is erased when its result arrives.
    std::unordered_map<int32_t, int> m_issued;
    // Requests not yet answered: 1 while a route is searched, then the number of accepted detail
    // paths.
    int m_waiting = 0;
    int m_nextRoute = 0;
};

double Seconds(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The route latencies, the main thread's time in the queue's processing and
// the refusals; with details, the rest of the manager's figures.
void Report(benchmark::State& state, const SystemFigures& f, bool details) {
    state.counters["route_p50"] = Percentile(f.routeLatency, 0.5);
    state.counters["route_p99"] = Percentile(f.routeLatency, 0.99);
    state.counters["routes"] = double(f.routeLatency.size());
    // Microseconds per tick: 0.03 seconds over 600 ticks are 50.
    state.counters["process_us"] = f.processSeconds * 1e6 / kSystemTicks;
    // The main thread's queue work per route served: flat while the
    // manager scales.
    const size_t served = f.routeLatency.size() + f.detailLatency.size();
    // Routes and detail paths both count as results. The wait for the workers is left out, as it
    // is not work of the main thread.
    state.counters["us_per_result"] =
        served > 0 ? (f.processSeconds + f.dispatchSeconds) * 1e6 / double(served) : 0.0;
    state.counters["refusals"] = double(f.refusals);
    // The Detour queue fills no detail, dispatch, wait or job figures, so its report stops here
    // instead of showing zeros as measurements.
    if (!details)
        return;
    state.counters["detail_p50"] = Percentile(f.detailLatency, 0.5);
    state.counters["detail_p99"] = Percentile(f.detailLatency, 0.99);
    state.counters["details"] = double(f.detailLatency.size());
    state.counters["dispatch_us"] = f.dispatchSeconds * 1e6 / kSystemTicks;
    state.counters["wait_us"] = f.waitSeconds * 1e6 / kSystemTicks;
    state.counters["jobs"] = double(f.jobs) / kSystemTicks;
    state.counters["nav_queue"] = double(f.navQueued) / kSystemTicks;
    state.counters["nav_queue_max"] = double(f.maxNavQueued);
    state.counters["hlg_queue"] = double(f.hlgQueued) / kSystemTicks;
    state.counters["hlg_queue_max"] = double(f.maxHlgQueued);
}

// Range 0: units; range 1: "Path" workers; range 2: ticks a unit rests
// between routes.
void RequestsAsASystem(benchmark::State& state) {
    const bench::NavBenchLevel* level = Level(state, 4);
    if (level == nullptr)
        return;
    SystemFigures figures;
    for (auto _ : state) {
        figures = SystemFigures();
        // The worker count is set before the level is prepared, and put back to the manager's
        // default after the loop so that later benchmarks are not affected.
        PathRequestManager::SetWorkerCount(int(state.range(1)));
        PathRequestManager::PrepareLevel(false);
        // Declared ahead of the units, which keep a reference to it.
        int tick = 0;
        std::vector<std::unique_ptr<BenchUnit>> units;
        for (int64_t i = 0; i < state.range(0); ++i)
            units.push_back(
                std::make_unique<BenchUnit>(uint32_t(1000 + i), *level, figures, tick, int(state.range(2))));
        // Assigns the outer tick instead of declaring a new one. A loop variable of its own would
        // leave the units reading 0 throughout.
        for (tick = 0; tick < kSystemTicks; ++tick) {
            for (auto& unit : units)
                unit->Think();
            auto at = std::chrono::steady_clock::now();
            // Waiting here first puts the time spent on the workers into its own figure, and keeps
            // it out of the dispatch time measured next.
            PathRequestManager::WaitForNavTasks();
            figures.waitSeconds += Seconds(at);
            at = std::chrono::steady_clock::now();
            PathRequestManager::DispatchNavResults();
            figures.dispatchSeconds += Seconds(at);
            at = std::chrono::steady_clock::now();
            PathRequestManager::ProcessRequests();
            figures.processSeconds += Seconds(at);
            // Not timed. Its callbacks run OnHLGResult, which asks for the detail paths, so the
            // queue lengths read below include those new requests.
            PathRequestManager::DispatchHLGResults();
            figures.jobs += PathRequestManager::JobCount();
            figures.navQueued += PathRequestManager::NavRequestCount();
            figures.hlgQueued += PathRequestManager::HLGRequestCount();
            figures.maxNavQueued = std::max(figures.maxNavQueued, PathRequestManager::NavRequestCount());
            figures.maxHlgQueued = std::max(figures.maxHlgQueued, PathRequestManager::HLGRequestCount());
        }
        // The units go while the level is still prepared, because their destructors call the
        // manager to abort what is open.
        units.clear();
        PathRequestManager::ReleaseLevel();
    }
    PathRequestManager::SetWorkerCount(PathRequestManager::kWorkerCount);
    Report(state, figures, true);
}
// One iteration is a whole run of kSystemTicks ticks, so the count is fixed at 1 and the results
// are read from the counters.
BENCHMARK(RequestsAsASystem)
    ->ArgNames({"units", "workers", "rest"})
    ->ArgsProduct({{50, 200, 500, 1000}, {0, 2}, {0, 90}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

#ifdef YX_HAVE_DETOUR_EXTRAS
// The same units' routes through Detour's budgeted queue: at most eight
// requests wait in it (a full queue refuses; the unit asks again the next
// tick), 512 iterations a tick. Range 1: ticks a unit rests between routes.
void DetourPathQueueAsASystem(benchmark::State& state) {
    const bench::NavBenchLevel* level = Level(state, 4);
    if (level == nullptr)
        return;
    DetourLevel detour(*level);
    if (!detour.ok) {
        state.SkipWithError("Detour refuses the level's tiles");
        return;
    }
    SystemFigures figures;
    for (auto _ : state) {
        figures = SystemFigures();
        dtPathQueue queue;
        // The arguments are the longest path kept per request and the number of search nodes. The
        // queue runs its searches on the mesh owned by detour, which outlives it.
        queue.init(kMaxPath, 65535, detour.nav);
        struct Unit {
            std::mt19937 random;
            // An invalid reference means that the unit has nothing in the queue; that single value
            // separates asking from waiting.
            dtPathQueueRef ref = DT_PATHQ_INVALID;
            int issued = 0;
            int next = 0;
        };
        std::vector<Unit> units;
        for (int64_t i = 0; i < state.range(0); ++i)
            units.push_back(Unit{std::mt19937(uint32_t(1000 + i))});
        // The seeds and this first draw match those of BenchUnit, so resting units start spread
        // over the same ticks.
        for (Unit& unit : units)
            unit.next = state.range(1) > 0 ? int(unit.random() % uint32_t(state.range(1))) : 0;
        // One buffer serves all units, since the paths are thrown away and just their arrival is
        // recorded.
        std::vector<dtPolyRef> path(kMaxPath);
        const int32_t tiles = int32_t(level->plan.tiles);
        for (int tick = 0; tick < kSystemTicks; ++tick) {
            for (Unit& unit : units) {
                if (unit.ref != DT_PATHQ_INVALID || tick < unit.next)
                    continue;
                auto cell = [&] {
                    const int32_t tx = level->First() + int32_t(unit.random() % uint32_t(tiles));
                    const int32_t tz = level->First() + int32_t(unit.random() % uint32_t(tiles));
                    return level->Cell(tx, tz, int32_t(unit.random() % kCells), int32_t(unit.random() % kCells),
                                       kGround);
                };
                float start[3];
                float goal[3];
                const dtPolyRef startRef = detour.Nearest(cell(), start);
                const dtPolyRef goalRef = detour.Nearest(cell(), goal);
                // A full queue returns the invalid reference. The unit then still looks idle and,
                // with next unchanged, draws new cells and asks again on the next tick.
                unit.ref = queue.request(startRef, goalRef, start, goal, &detour.filter);
                if (unit.ref == DT_PATHQ_INVALID)
                    ++figures.refusals;
                else
                    unit.issued = tick;
            }
            const auto at = std::chrono::steady_clock::now();
            // The 512 iterations are shared by the requests in the queue, not granted to each.
            // This call alone is timed; asking and collecting are not.
            queue.update(512);
            figures.processSeconds += Seconds(at);
            for (Unit& unit : units) {
                if (unit.ref == DT_PATHQ_INVALID)
                    continue;
                // 0: queued, not begun yet.
                const dtStatus status = queue.getRequestStatus(unit.ref);
                if (status == 0 || dtStatusInProgress(status))
                    continue;
                int count = 0;
                // Fetching the result also frees the request's slot in the queue, so it is done
                // for failed searches too. These count among the routes, as failed ones do for the
                // manager.
                queue.getPathResult(unit.ref, path.data(), &count, kMaxPath);
                figures.routeLatency.push_back(tick - unit.issued);
                unit.ref = DT_PATHQ_INVALID;
                unit.next = tick + 1 + int(state.range(1));
            }
        }
    }
    Report(state, figures, false);
}
BENCHMARK(DetourPathQueueAsASystem)
    ->ArgNames({"units", "rest"})
    ->ArgsProduct({{50, 200, 500}, {0, 90}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
#endif

// ---- Obstructions.

// count boxes of 2 x 2 units scattered over the level, fixed.
std::vector<NavRect> ObstructionBoxes(const bench::NavBenchLevel& level, int64_t count) {
    std::vector<NavRect> boxes;
    const vec3 corner = LevelCorner(level);
    // Offsets run from 0 to span - 1. At 512 cells the span is 508, so a box starts between 2 and
    // 509 and ends at 511 at the latest, inside the level.
    const uint32_t span = uint32_t(LevelCells(level) - 4);
    uint32_t seed = 77;
    // A linear congruential generator whose unsigned product wraps at 32 bits. The low bits of
    // such a sequence repeat after short periods, so the lowest 8 are dropped before the remainder
    // is taken. The fixed seed gives both obstruction benchmarks the same boxes; boxes may
    // overlap.
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (int64_t i = 0; i < count; ++i) {
        const float x = corner.x + 2.0f + float(next() % span);
        const float z = corner.z + 2.0f + float(next() % span);
        boxes.push_back(NavRect{x, z, x + 2.0f, z + 2.0f});
    }
    return boxes;
}

void ApplyObstructions(benchmark::State& state) {
    const bench::NavBenchLevel* level = Level(state, 4);
    if (level == nullptr)
        return;
    PathRequestManager::PrepareLevel(false);
    // Fetched after PrepareLevel, and used until ReleaseLevel at the end.
    PathObstructionManager& manager = *PathObstructionManager::Get();
    const std::vector<NavRect> boxes = ObstructionBoxes(*level, state.range(0));
    std::vector<PathObstructionHandle> handles;
    for (auto _ : state) {
        handles.clear();
        for (const NavRect& b : boxes) {
            // The corners go round the rectangle in order, so that neighbouring entries form its
            // sides.
            const vec3 outline[4] = {vec3(b.minX, 0, b.minZ), vec3(b.maxX, 0, b.minZ), vec3(b.maxX, 0, b.maxZ),
                                     vec3(b.minX, 0, b.maxZ)};
            handles.push_back(manager.Create(outline, 4, true));
        }
        // Creating the obstructions and this call are the timed part.
        manager.ApplyChanges();
        // Removal takes place off the clock. The second ApplyChanges has to stay inside the pause
        // too: otherwise its work would be timed, or the next iteration would begin with removals
        // still pending.
        state.PauseTiming();
        for (const PathObstructionHandle& handle : handles)
            manager.RequestRemoval(handle);
        manager.ApplyChanges();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    PathRequestManager::ReleaseLevel();
}
BENCHMARK(ApplyObstructions)->ArgName("obstructions")->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);

#ifdef YX_HAVE_DETOUR_EXTRAS
// Layers kept as they are: the tile cache's compressor copies.
struct CopyCompressor final : dtTileCacheCompressor {
    // A plain copy never grows, so the input size is enough. The compress method relies on the
    // destination having been sized by this answer.
    int maxCompressedSize(const int bufferSize) override { return bufferSize; }
    dtStatus compress(const unsigned char* buffer, const int bufferSize, unsigned char* compressed, const int,
                      int* compressedSize) override {
        std::memcpy(compressed, buffer, size_t(bufferSize));
        *compressedSize = bufferSize;
        return DT_SUCCESS;
    }
    dtStatus decompress(const unsigned char* compressed, const int compressedSize, unsigned char* buffer, const int,
                        int* bufferSize) override {
        std::memcpy(buffer, compressed, size_t(compressedSize));
        *bufferSize = compressedSize;
        return DT_SUCCESS;
    }
};

struct WalkableFlags final : dtTileCacheMeshProcess {
    void process(dtNavMeshCreateParams* params, unsigned char*, unsigned short* polyFlags) override {
        // A polygon whose flags are zero fails the include test of dtQueryFilter. Setting one bit
        // makes the polygons passable to a default filter; their areas are left as built.
        for (int i = 0; i < params->polyCount; ++i)
            polyFlags[i] = 1;
    }
};

// A tile cache of the level's cells, one 32 x 32 layer per patch, and the
// navigation mesh it builds.
struct DetourCache {
    explicit DetourCache(const bench::NavBenchLevel& level) {
        const vec3 corner = LevelCorner(level);
        // Patches along one side of the level: 512 / 32 = 16, so the cache and the mesh are given
        // room for 16 * 16 = 256 tiles.
        const int patches = LevelCells(level) / 32;
        dtTileCacheParams params;
        std::memset(&params, 0, sizeof params);
        params.orig[0] = corner.x;
        params.orig[1] = 0.0f;
        params.orig[2] = corner.z;
        params.cs = 1.0f;
        params.ch = 1.0f;
        params.width = 32;
        params.height = 32;
        params.walkableHeight = 2.0f;
        params.walkableRadius = 0.5f;
        params.walkableClimb = 0.9f;
        params.maxSimplificationError = 1.3f;
        params.maxTiles = patches * patches;
        params.maxObstacles = 256;
        cache = dtAllocTileCache();
        // The cache keeps pointers to the three helper members, so they must live as long as it
        // does. The destructor frees the cache in its body, before the members are destroyed.
        ok = !dtStatusFailed(cache->init(&params, &alloc, &compressor, &process));
        nav = dtAllocNavMesh();
        const dtNavMeshParams navParams = bench::CellMeshParams(corner, patches * patches, 1024);
        ok = ok && !dtStatusFailed(nav->init(&navParams));
        // Reads the tiles registered at this moment, so the level has to be active already, as
        // Level leaves it.
        for (const HLGTile* tile : HighLevelGraph::RegisteredTiles()) {
            const int32_t tx = tile->Header().tileX - level.First();
            const int32_t tz = tile->Header().tileZ - level.First();
            for (const TerrainPatch* patch : tile->TerrainPatches()) {
                // Numbers patches across the whole level, counted from its first tile. Column 3 of
                // tile 2 is 2 * 4 + 3 = 11, and its layer begins 11 * 32 = 352 units from the
                // corner.
                const int gx = tx * kPatchesPerTile + patch->Column();
                const int gz = tz * kPatchesPerTile + patch->Row();
                // Once a step has failed, the short circuit skips the remaining layers and ok
                // stays false.
                ok = ok && AddLayer(*patch, corner + vec3(float(gx * 32), 0, float(gz * 32)), gx, gz);
            }
        }
    }
    ~DetourCache() {
        dtFreeTileCache(cache);
        dtFreeNavMesh(nav);
    }

    bool AddLayer(const TerrainPatch& patch, const vec3& origin, int gx, int gz) {
        const TerrainGraph& graph = patch.Graph();
        unsigned char heights[32 * 32];
        unsigned char areas[32 * 32];
        unsigned char cons[32 * 32];
        auto open = [&](int x, int z) {
            return x >= 0 && z >= 0 && x < 32 && z < 32 && graph.IsNodeValid(uint32_t(z * 32 + x));
        };
        // Detour's order of directions: -x, +z, +x, -z. The bit positions in cons follow it, so
        // the entries must not be rearranged.
        const int dx[4] = {-1, 0, 1, 0};
        const int dz[4] = {0, 1, 0, -1};
        for (int z = 0; z < 32; ++z) {
            for (int x = 0; x < 32; ++x) {
                const int i = z * 32 + x;
                const bool walkable = open(x, z);
                // The height is counted from the layer's lower bound of 0 in steps of one unit, so
                // the ground at 100 fits into a byte. The value 0xff marks a cell without a floor.
                heights[i] = walkable ? (unsigned char)kGround : 0xff;
                areas[i] = walkable ? DT_TILECACHE_WALKABLE_AREA : DT_TILECACHE_NULL_AREA;
                unsigned char con = 0;
                // The low four bits link open neighbours within the layer, the high four mark
                // edges shared with the next tile. Cell (0, 0) with open neighbours gets 2 + 4 for
                // +z and +x, and 16 + 128 for the portals at -x and -z: 150 in all.
                for (int d = 0; d < 4; ++d) {
                    const int nx = x + dx[d];
                    const int nz = z + dz[d];
                    if (nx < 0 || nz < 0 || nx >= 32 || nz >= 32)
                        con |= (unsigned char)(1 << (d + 4));  // a portal to the next tile
                    else if (walkable && open(nx, nz))
                        con |= (unsigned char)(1 << d);
                }
                cons[i] = con;
            }
        }
        dtTileCacheLayerHeader header;
        std::memset(&header, 0, sizeof header);
        // The cache checks the magic and the version when a tile is added and refuses a layer
        // without them.
        header.magic = DT_TILECACHE_MAGIC;
        header.version = DT_TILECACHE_VERSION;
        header.tx = gx;
        header.ty = gz;
        header.tlayer = 0;
        header.bmin[0] = origin.x;
        header.bmin[1] = 0.0f;
        header.bmin[2] = origin.z;
        header.bmax[0] = origin.x + 32.0f;
        header.bmax[1] = 2.0f * kGround;
        header.bmax[2] = origin.z + 32.0f;
        header.hmin = (unsigned short)kGround;
        header.hmax = (unsigned short)kGround;
        header.width = 32;
        header.height = 32;
        // The range of used cells includes both ends, hence 31 for a width of 32.
        header.minx = 0;
        header.maxx = 31;
        header.miny = 0;
        header.maxy = 31;
        unsigned char* data = nullptr;
        int size = 0;
        if (dtStatusFailed(dtBuildTileCacheLayer(&compressor, &header, heights, areas, cons, &data, &size)))
            return false;
        dtCompressedTileRef ref = 0;
        // The flag hands the buffer built above to the cache, which frees it along with the tile.
        if (dtStatusFailed(cache->addTile(data, size, DT_COMPRESSEDTILE_FREE_DATA, &ref)))
            return false;
        // The mesh tile is built at once, so the mesh is complete before a benchmark starts its
        // clock.
        return !dtStatusFailed(cache->buildNavMeshTile(ref, nav));
    }
    void Settle() {
        bool upToDate = false;
        // One update does a limited amount of work, rebuilding at most one tile, so it is repeated
        // until the cache reports that nothing is pending.
        while (!upToDate)
            cache->update(0.0f, nav, &upToDate);
    }

    dtTileCacheAlloc alloc;
    CopyCompressor compressor;
    WalkableFlags process;
    dtTileCache* cache = nullptr;
    dtNavMesh* nav = nullptr;
    bool ok = false;
};

void DetourAddBoxObstacles(benchmark::State& state) {
    const bench::NavBenchLevel* level = Level(state, 4);
    if (level == nullptr)
        return;
    DetourCache detour(*level);
    if (!detour.ok) {
        state.SkipWithError("Detour's tile cache refuses the level's layers");
        return;
    }
    const std::vector<NavRect> boxes = ObstructionBoxes(*level, state.range(0));
    std::vector<dtObstacleRef> refs;
    for (auto _ : state) {
        refs.clear();
        for (const NavRect& b : boxes) {
            // The box spans heights 99 to 102 and so encloses the ground at 100. A box that missed
            // the layer's height would leave its cells walkable.
            const float low[3] = {b.minX, kGround - 1.0f, b.minZ};
            const float high[3] = {b.maxX, kGround + 2.0f, b.maxZ};
            dtObstacleRef ref = 0;
            detour.cache->addBoxObstacle(low, high, &ref);
            refs.push_back(ref);
        }
        // Adding an obstacle just queues a request; the affected tiles are rebuilt in here, so the
        // timed part has to include it.
        detour.Settle();
        // As in ApplyObstructions, removal and its rebuilding stay off the clock, and the second
        // Settle finishes them before timing resumes.
        state.PauseTiming();
        for (const dtObstacleRef ref : refs)
            detour.cache->removeObstacle(ref);
        detour.Settle();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(DetourAddBoxObstacles)->ArgName("obstructions")->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
