// Path queries of the navigation A* beside two peers over the same graphs,
// costs and heuristic: a plain A* written here on the standard library's
// heap (allocating its bookkeeping per query), and the A* of Boost.Graph
// when its headers are installed (scripts/bench installs libboost-dev).
//
// Terrain: 32 x 32 grids, open, a maze, and a goal walled in (the search
// runs until its heap empties or its 2048-expansion limit). Waypoints: a
// generated graph of 10,000 nodes (100 chains of 100, tied by junctions),
// where the heuristic is 0, so all three must agree on the cost too. Each
// benchmark also reports expansions per microsecond. Last, acquiring and
// releasing a terrain search with two threads contending for the pool lock.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <queue>
#include <vector>

#include "navigation/navigation_system_graph.h"
#include "navigation/terrain_graph.h"
#include "navigation/terrain_graph_search.h"
#include "navigation_plain_astar.h"

#if __has_include(<boost/graph/astar_search.hpp>)
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>
// Everything that touches Boost.Graph below is compiled only under this macro. Without the headers
// the Boost peer drops out of the checks and the benchmarks alike, and the plain A* is the one
// peer left.
#define YX_BENCH_BOOST 1
#endif

namespace {

using namespace Yx;
using namespace Yx::bench;

#ifdef YX_BENCH_BOOST
using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS, boost::no_property,
                                         boost::property<boost::edge_weight_t, int64_t>>;

// The vertex count is fixed up front from edges.size(), so vertex n of the Boost graph is node n
// of the PeerGraph and no translation is needed between the two. Start costs have no place on an
// edge and are left behind here; BoostAStar adds them to its result.
BoostGraph MakeBoostGraph(const PeerGraph& graph) {
    BoostGraph b(graph.edges.size());
    for (size_t from = 0; from < graph.edges.size(); ++from)
        for (const EdgeTo& e : graph.edges[from])
            boost::add_edge(from, size_t(e.to), int64_t(e.cost), b);
    return b;
}

// astar_search has no return value or stop flag to end it early, so the visitor leaves it by
// throwing one of these two types, and BoostAStar tells the outcomes apart by the type it catches.
struct FoundGoal {};
struct LimitReached {};

struct GoalVisitor : boost::default_astar_visitor {
    GoalVisitor(size_t goal, int64_t* expansions, int64_t limit) : goal(goal), expansions(expansions), limit(limit) {}
    // Runs when a vertex leaves the queue, not when it is first reached, so one call counts as one
    // expansion.
    void examine_vertex(size_t v, const BoostGraph&) {
        // The count is raised before the test, so with a limit of 2048 the 2048th vertex is still
        // examined and may be the goal, while the 2049th ends the search with the count at 2049.
        if (++*expansions > limit)
            throw LimitReached();
        if (v == goal)
            throw FoundGoal();
    }
    size_t goal;
    // Boost passes visitors by value, so the count lives in the caller's PeerResult and is reached
    // through a pointer; a plain member would be lost with the copy.
    int64_t* expansions;
    int64_t limit;
};

// Like the visitor, this is copied by Boost, so it carries a pointer to the PeerGraph instead of
// the graph with its edge lists. The graph must outlive the search.
struct BoostHeuristic : boost::astar_heuristic<BoostGraph, int64_t> {
    explicit BoostHeuristic(const PeerGraph* graph) : graph(graph) {}
    int64_t operator()(size_t v) const { return graph->heuristic(int32_t(v)); }
    const PeerGraph* graph;
};

// Three ways out: FoundGoal fills in found and cost; LimitReached and a normal return with the
// queue empty both leave these two as PeerResult was constructed. The expansion count is kept in
// each case, because the visitor writes it straight into result.
PeerResult BoostAStar(const BoostGraph& b, const PeerGraph& graph, int32_t start, int32_t goal, int32_t maxExpansions) {
    PeerResult result;
    std::vector<int64_t> distance(boost::num_vertices(b));
    try {
        boost::astar_search(
            b, size_t(start), BoostHeuristic(&graph),
            boost::visitor(GoalVisitor(size_t(goal), &result.expansions, maxExpansions))
                .distance_map(boost::make_iterator_property_map(distance.begin(), boost::get(boost::vertex_index, b))));
    } catch (const FoundGoal&) {
        result.found = true;
        // An edge carries the cost of the cell it enters, so the distance Boost sums from the
        // start misses the start cell's own cost. It is added here for terrain; the waypoint graph
        // leaves startCost empty and gets 0.
        result.cost = distance[size_t(goal)] + (graph.startCost.empty() ? 0 : graph.startCost[size_t(start)]);
    } catch (const LimitReached&) {
    }
    return result;
}
#endif

// ---- Terrain grids.

enum GridKind { kOpen, kMaze, kUnreachable };

// One terrain grid in two forms, the engine's graph with its search and a PeerGraph with the same
// steps and costs, plus the queries run on both. The search is built on the graph's raw pointer
// and is declared after it, so it is destroyed first.
struct TerrainCase {
    uint8_t cells[TerrainGraph::kCellCount];
    std::unique_ptr<TerrainGraph> graph;
    std::unique_ptr<TerrainGraphSearch> search;
    PeerGraph peer;
    std::vector<std::pair<int32_t, int32_t>> queries;

    explicit TerrainCase(GridKind kind) {
        // The low five bits of a cell are what decides whether it can be entered: below 30 it can,
        // as the tests further down show. So 29 is open ground and 31 is a wall.
        std::memset(cells, 29, sizeof cells);
        if (kind == kMaze) {
            // Walls stand in columns 4, 8, up to 28, each with a single opening that alternates
            // between the far ends: column 4 (4 / 4 is odd) opens at row 30, column 8 at row 1. A
            // path across has to snake through nearly the full height between walls.
            for (int x = 4; x < 32; x += 4)
                for (int z = 0; z < 32; ++z)
                    if (z != ((x / 4) % 2 == 0 ? 1 : 30))
                        cells[z * 32 + x] = 31;
            // Every seventh cell that is still open gets a value of 0 to 2 above its low five
            // bits: cell 7 becomes 29 | 32 = 61, cell 14 becomes 29 | 64 = 93, cell 21 stays 29.
            // The low bits are unchanged, so the cell stays passable.
            for (int i = 0; i < 1024; i += 7)
                if (cells[i] == 29)
                    cells[i] = uint8_t(29 | ((i % 3) << 5));
        }
        if (kind == kUnreachable) {
            // A 5 x 5 block of wall with its centre left open. The goal at (22, 22) therefore
            // passes the query filter below, yet no neighbour leads into it.
            for (int x = 20; x <= 24; ++x)
                for (int z = 20; z <= 24; ++z)
                    cells[z * 32 + x] = (x == 22 && z == 22) ? 29 : 31;
        }
        graph = std::make_unique<TerrainGraph>(vec3(), cells, 0, 0);
        search = std::make_unique<TerrainGraphSearch>(graph.get(), nullptr);
        const TerrainGraphCostModifier& mover = TerrainGraphCostModifier::Default();
        peer.edges.resize(TerrainGraph::kCellCount);
        peer.startCost.resize(TerrainGraph::kCellCount);
        for (uint32_t node = 0; node < TerrainGraph::kCellCount; ++node) {
            // The cost of entering this cell without the step itself. ClassCost gets the whole
            // byte, the penalty only the low five bits. These terms have to match the engine's own
            // costs, or the peers would search a different problem.
            peer.startCost[node] = TerrainGraph::ClassCost(cells[node]) + mover.GetPenalty(cells[node] & 31);
            for (uint32_t slot = 0; slot < 4; ++slot) {
                uint32_t next = 0;
                // Steps off the grid and steps into a wall get no edge. Walls do get outgoing
                // edges of their own, which do no harm: nothing leads into a wall and no query
                // starts on one.
                if (!TerrainGraph::StepInGrid(node, slot, next) || (cells[next] & 31) >= 30)
                    continue;
                // The cost depends on the cell entered, so the two directions between a pair of
                // cells can differ and each is stored as its own edge.
                peer.edges[node].push_back(
                    {int32_t(next), 16384 + TerrainGraph::ClassCost(cells[next]) + mover.GetPenalty(cells[next] & 31)});
            }
        }
        for (int i = 0; i < 16; ++i) {
            // Even i starts in rows 0 and 1, odd i in rows 28 and 29, since 32 * 28 = 896 is
            // added. For i = 1 the start is 37 + 896 = 933 and the goal 1023 - 53 = 970. Goals
            // fall in the last three rows unless the grid is the walled-in one.
            const int32_t start = int32_t((i * 37) % 64 + (i % 2) * 32 * 28);
            const int32_t goal = kind == kUnreachable ? 22 * 32 + 22 : int32_t(1023 - (i * 53) % 96);
            // A query with a wall at either end is dropped, so a maze may have fewer than 16. The
            // rates count the queries actually run and are not affected.
            if ((cells[start] & 31) < 30 && (cells[goal] & 31) < 30)
                queries.push_back({start, goal});
        }
    }
    // The heuristic of the query under way, as the terrain instance has it.
    void SetHeuristic(int32_t start, int32_t goal) {
        // The estimate depends on both ends of the query, so this must be called before each peer
        // search. The lambda shares ownership of the heuristic, which keeps it alive for as long
        // as peer holds the lambda.
        auto h = std::make_shared<AStarTraits<TerrainGraph>::Heuristic>();
        AStarTraits<TerrainGraph>::SetupHeuristic(*h, *graph, start, goal);
        peer.heuristic = [h](int32_t node) { return AStarTraits<TerrainGraph>::Estimate(*h, node); };
    }
};

constexpr int32_t kTerrainLimit = AStarTraits<TerrainGraph>::kMaxExpansions;

// Runs each query once through every search before any timing and stops the benchmark on a
// disagreement, in which case the caller must return without entering its loop. Only found is
// compared here; costs are compared for the waypoints alone.
bool CheckTerrain(TerrainCase& c, benchmark::State& state) {
#ifdef YX_BENCH_BOOST
    const BoostGraph b = MakeBoostGraph(c.peer);
#endif
    for (const auto& [start, goal] : c.queries) {
        const bool ours = c.search->GetAStar().FindPath(start, goal, nullptr);
        c.SetHeuristic(start, goal);
        const PeerResult plain = PlainAStar(c.peer, start, goal, kTerrainLimit);
        if (plain.found != ours) {
            state.SkipWithError("the plain A* disagrees on found");
            return false;
        }
#ifdef YX_BENCH_BOOST
        if (BoostAStar(b, c.peer, start, goal, kTerrainLimit).found != ours) {
            state.SkipWithError("Boost.Graph disagrees on found");
            return false;
        }
#endif
    }
    return true;
}

void BM_TerrainOurs(benchmark::State& state) {
    TerrainCase c(GridKind(state.range(0)));
    if (!CheckTerrain(c, state))
        return;
    int64_t queries = 0;
    int64_t expansions = 0;
    for (auto _ : state) {
        for (const auto& [start, goal] : c.queries) {
            // One iteration runs the whole query list, so the time reported is per list and not
            // per query; queries/s gives the single-query figure.
            benchmark::DoNotOptimize(c.search->GetAStar().FindPath(start, goal, nullptr));
            expansions += c.search->GetAStar().GetExpansions();
            ++queries;
        }
    }
    state.counters["queries/s"] = benchmark::Counter(double(queries), benchmark::Counter::kIsRate);
    // A rate counter is divided by the elapsed seconds, so scaling by 1e6 first gives expansions
    // per microsecond: 5,000,000 expansions in half a second are 5 / 0.5 = 10.
    state.counters["exp/us"] = benchmark::Counter(double(expansions) / 1e6, benchmark::Counter::kIsRate);
}

void BM_TerrainPlain(benchmark::State& state) {
    TerrainCase c(GridKind(state.range(0)));
    if (!CheckTerrain(c, state))
        return;
    int64_t queries = 0;
    int64_t expansions = 0;
    for (auto _ : state) {
        for (const auto& [start, goal] : c.queries) {
            // Inside the timed loop, so the peer's time includes setting up the heuristic and its
            // shared allocation.
            c.SetHeuristic(start, goal);
            const PeerResult r = PlainAStar(c.peer, start, goal, kTerrainLimit);
            benchmark::DoNotOptimize(r.found);
            expansions += r.expansions;
            ++queries;
        }
    }
    state.counters["queries/s"] = benchmark::Counter(double(queries), benchmark::Counter::kIsRate);
    state.counters["exp/us"] = benchmark::Counter(double(expansions) / 1e6, benchmark::Counter::kIsRate);
}

#ifdef YX_BENCH_BOOST
void BM_TerrainBoost(benchmark::State& state) {
    TerrainCase c(GridKind(state.range(0)));
    if (!CheckTerrain(c, state))
        return;
    // Converted before the loop so that building the Boost graph is not part of the measured time.
    const BoostGraph b = MakeBoostGraph(c.peer);
    int64_t queries = 0;
    int64_t expansions = 0;
    for (auto _ : state) {
        for (const auto& [start, goal] : c.queries) {
            c.SetHeuristic(start, goal);
            const PeerResult r = BoostAStar(b, c.peer, start, goal, kTerrainLimit);
            benchmark::DoNotOptimize(r.found);
            expansions += r.expansions;
            ++queries;
        }
    }
    state.counters["queries/s"] = benchmark::Counter(double(queries), benchmark::Counter::kIsRate);
    state.counters["exp/us"] = benchmark::Counter(double(expansions) / 1e6, benchmark::Counter::kIsRate);
}
#endif

// ---- The waypoint graph.

struct WaypointCase {
    NavigationSystemGraph graph;
    std::unique_ptr<NavSystemGraphSearch> search;
    PeerGraph peer;
    // Node ids are sparse while the peers index plain vectors, so queries keep ids and are
    // translated through this table for the peers.
    std::vector<int32_t> index;  // node id -> dense index
    std::vector<int32_t> ids;    // dense index -> node id
    std::vector<std::pair<int32_t, int32_t>> queries;

    WaypointCase() {
        constexpr uint32_t kChains = 100;
        constexpr uint32_t kLength = 100;
        // A fixed seed gives each benchmark the same graph and the same queries. The generator
        // relies on unsigned wrap-around, and the order of the draws matters: an extra call to
        // next() changes everything after it.
        uint32_t seed = 12345;
        auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
        graph.maxSegmentLength = kLength;
        for (uint32_t s = 0; s < kChains; ++s) {
            Array<NavSystemNode> chain;
            for (uint32_t i = 0; i < kLength; ++i) {
                NavSystemNode node;
                // Lengths run from 1.5 to 40.5.
                node.length = float(1 + next() % 40) + 0.5f;
                chain.PushBack(node);
            }
            graph.segments.PushBack(chain);
        }
        // 300 junctions of three nodes each on different chains.
        for (uint32_t j = 0; j < 300; ++j) {
            Array<int32_t> list;
            for (int k = 0; k < 3; ++k) {
                const uint32_t s = next() % kChains;
                const uint32_t i = next() % kLength;
                NavSystemNode& node = graph.segments[s][i];
                // A node belongs to at most one junction. A draw that hits a node already taken is
                // skipped without another try, so a junction may end up with fewer than three
                // nodes.
                if (node.junction >= 0)
                    continue;
                node.junction = int32_t(j);
                list.PushBack(NavigationSystemGraph::MakeNodeId(s, i));
            }
            // Pushed even when short or empty, so that position j in the list stays equal to the
            // number stored in node.junction.
            graph.junctions.PushBack(list);
        }
        search = std::make_unique<NavSystemGraphSearch>(&graph);
        // Room for ids below 100 << 16 = 6,553,600; an entry that belongs to no node stays -1.
        index.assign(size_t(kChains) << 16, -1);
        for (uint32_t s = 0; s < kChains; ++s)
            for (uint32_t i = 0; i < kLength; ++i) {
                const int32_t id = NavigationSystemGraph::MakeNodeId(s, i);
                // ids and index are inverses of each other. Chains are walked in order, so node 5
                // of chain 2 gets dense index 205.
                index[size_t(id)] = int32_t(ids.size());
                ids.push_back(id);
            }
        peer.edges.resize(ids.size());
        // With a zero estimate the peers run as Dijkstra's search, which finds the least cost when
        // no edge is negative.
        peer.heuristic = [](int32_t) { return 0; };
        for (size_t n = 0; n < ids.size(); ++n) {
            for (uint32_t slot = 0; slot < graph.NeighbourCount(ids[n]); ++slot) {
                int32_t cost = 0;
                int32_t to = -1;
                // A slot for which the graph gives no cost gets no edge in the peer graph.
                if (graph.GetNeighbourCost(slot, ids[n], cost, &to))
                    peer.edges[n].push_back({index[size_t(to)], cost});
            }
        }
        for (int q = 0; q < 16; ++q)
            queries.push_back({ids[next() % ids.size()], ids[next() % ids.size()]});
    }
};

bool CheckWaypoints(WaypointCase& c, benchmark::State& state) {
    // One expansion per node is allowed, 10,000 in all, so a peer that expands no node twice runs
    // out of nodes before it meets the limit.
    const int32_t limit = int32_t(c.graph.TotalNodeCount());
#ifdef YX_BENCH_BOOST
    const BoostGraph b = MakeBoostGraph(c.peer);
#endif
    for (const auto& [start, goal] : c.queries) {
        const bool ours = c.search->FindPath(start, goal, nullptr);
        // An unreachable goal counts as cost -1, so a peer has to report -1 too in order to agree.
        const int64_t cost = ours ? c.search->GetPathCost() : -1;
        const PeerResult plain = PlainAStar(c.peer, c.index[size_t(start)], c.index[size_t(goal)], limit);
        if (plain.found != ours || plain.cost != cost) {
            state.SkipWithError("the plain A* disagrees");
            return false;
        }
#ifdef YX_BENCH_BOOST
        const PeerResult boost = BoostAStar(b, c.peer, c.index[size_t(start)], c.index[size_t(goal)], limit);
        if (boost.found != ours || boost.cost != cost) {
            state.SkipWithError("Boost.Graph disagrees");
            return false;
        }
#endif
    }
    return true;
}

void BM_WaypointOurs(benchmark::State& state) {
    WaypointCase c;
    if (!CheckWaypoints(c, state))
        return;
    int64_t queries = 0;
    int64_t expansions = 0;
    for (auto _ : state) {
        for (const auto& [start, goal] : c.queries) {
            benchmark::DoNotOptimize(c.search->FindPath(start, goal, nullptr));
            expansions += c.search->GetExpansions();
            ++queries;
        }
    }
    state.counters["queries/s"] = benchmark::Counter(double(queries), benchmark::Counter::kIsRate);
    state.counters["exp/us"] = benchmark::Counter(double(expansions) / 1e6, benchmark::Counter::kIsRate);
}

void BM_WaypointPlain(benchmark::State& state) {
    WaypointCase c;
    if (!CheckWaypoints(c, state))
        return;
    const int32_t limit = int32_t(c.graph.TotalNodeCount());
    int64_t queries = 0;
    int64_t expansions = 0;
    for (auto _ : state) {
        for (const auto& [start, goal] : c.queries) {
            // Both lookups into the index table fall inside the timed loop.
            const PeerResult r = PlainAStar(c.peer, c.index[size_t(start)], c.index[size_t(goal)], limit);
            benchmark::DoNotOptimize(r.found);
            expansions += r.expansions;
            ++queries;
        }
    }
    state.counters["queries/s"] = benchmark::Counter(double(queries), benchmark::Counter::kIsRate);
    state.counters["exp/us"] = benchmark::Counter(double(expansions) / 1e6, benchmark::Counter::kIsRate);
}

#ifdef YX_BENCH_BOOST
void BM_WaypointBoost(benchmark::State& state) {
    WaypointCase c;
    if (!CheckWaypoints(c, state))
        return;
    const BoostGraph b = MakeBoostGraph(c.peer);
    const int32_t limit = int32_t(c.graph.TotalNodeCount());
    int64_t queries = 0;
    int64_t expansions = 0;
    for (auto _ : state) {
        for (const auto& [start, goal] : c.queries) {
            const PeerResult r = BoostAStar(b, c.peer, c.index[size_t(start)], c.index[size_t(goal)], limit);
            benchmark::DoNotOptimize(r.found);
            expansions += r.expansions;
            ++queries;
        }
    }
    state.counters["queries/s"] = benchmark::Counter(double(queries), benchmark::Counter::kIsRate);
    state.counters["exp/us"] = benchmark::Counter(double(expansions) / 1e6, benchmark::Counter::kIsRate);
}
#endif

// ---- The shared terrain search pool under contention.

uint8_t g_poolCells[TerrainGraph::kCellCount];
// One graph shared by all threads of the benchmark below. No path is searched on it, so the zero
// cells do not matter.
TerrainGraph g_poolGraph(vec3(), g_poolCells, 0, 0);

// Each thread returns its search within the same iteration, so no more searches are out at once
// than there are threads, and the time is that of the hand-over alone.
void BM_AcquireReleaseContended(benchmark::State& state) {
    for (auto _ : state) {
        NavGraphSearch* search = g_poolGraph.AcquireSearch();
        benchmark::DoNotOptimize(search);
        g_poolGraph.ReleaseSearch(search);
    }
}

}  // namespace

BENCHMARK(BM_TerrainOurs)->ArgName("grid")->Arg(kOpen)->Arg(kMaze)->Arg(kUnreachable);
BENCHMARK(BM_TerrainPlain)->ArgName("grid")->Arg(kOpen)->Arg(kMaze)->Arg(kUnreachable);
#ifdef YX_BENCH_BOOST
BENCHMARK(BM_TerrainBoost)->ArgName("grid")->Arg(kOpen)->Arg(kMaze)->Arg(kUnreachable);
#endif
BENCHMARK(BM_WaypointOurs);
BENCHMARK(BM_WaypointPlain);
#ifdef YX_BENCH_BOOST
BENCHMARK(BM_WaypointBoost);
#else
// Initialised before main runs, which prints the notice once, and to stderr so that it stays out
// of results written to stdout. The value itself has no use.
[[maybe_unused]] static const int s_noBoost = [] {
    std::fprintf(stderr, "navigation_astar: no Boost.Graph headers (libboost-dev); that peer is skipped\n");
    return 0;
}();
#endif
// The single thread is the uncontended baseline for the run with two.
BENCHMARK(BM_AcquireReleaseContended)->Threads(1)->Threads(2);
