// Navigation meshes beside two peers, and the terrain preparation passes.
//
// Mesh paths: generated meshes of 1,000 and 10,000 triangles (grids of
// squares cut along their diagonals, with walls that paths must go round),
// full paths and cost only, beside the plain A* over the same triangles and
// costs (no heuristic, so both must agree on every cost), and beside Detour
// (librecast-dev) with the same triangles as three-vertex polygons,
// when its headers are installed; Detour prices paths by its own distances,
// so it stands beside on paths per second only.
//
// Walks: WalkLine on a terrain grid and on the 10,000-triangle mesh, by
// length. Preparation: milliseconds per patch of PrepareCells,
// CastPathingRays (against a stand-in world of boxes) and
// PropagateClearance, and the three over a 3 x 3 rebuild set.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "navigation/nav_mesh_search.h"
#include "navigation/terrain_graph.h"
#include "navigation/terrain_graph_prep.h"
#include "navigation_plain_astar.h"
#include "support/fixtures/nav_mesh_fixtures.h"
#include "support/fixtures/nav_patch_grid.h"
#include "support/fixtures/pathing_ray_double.h"

#ifdef YX_HAVE_DETOUR
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#endif

namespace {

using namespace Yx;
using namespace Yx::bench;
using Yx::test::GridTriangle;

// One benchmark input: the mesh and its search, the same triangles as a plain graph, and the start
// and goal pairs that the mesh path benchmarks share. The search holds a raw pointer to the mesh,
// so mesh stays declared before search and is destroyed after it.
struct MeshCase {
    int columns;
    int rows;
    std::unique_ptr<NavMeshGraph> mesh;
    std::unique_ptr<NavMeshSearch> search;
    PeerGraph peer;
    std::vector<std::pair<uint32_t, uint32_t>> queries;

    // Triangles = 2 x columns x rows.
    MeshCase(int c, int r) : columns(c), rows(r) {
        NavMeshSource source = test::MakeGridMesh({.columns = c, .rows = r, .cellSize = 4.0f});
        // Walls between two columns, every eighth, each with a gap.
        for (int wall = 7; wall + 1 < c; wall += 8) {
            // Gaps alternate between the second row and the last but one, so paths that cross
            // several walls wind up and down. With 25 columns and 20 rows, the walls after columns
            // 7, 15 and 23 have their gaps at rows 1, 18 and 1.
            const int gap = (wall / 8) % 2 == 0 ? 1 : r - 2;
            for (int row = 0; row < r; ++row) {
                if (row == gap)
                    continue;
                // Each triangle keeps its own link to the other, so both sides are cut; with one
                // left, the wall could still be crossed in one direction.
                source.triangles[GridTriangle(c, wall, row, 0)].edge[1].neighbour = NavMeshGraph::kNoTriangle;
                source.triangles[GridTriangle(c, wall + 1, row, 1)].edge[2].neighbour = NavMeshGraph::kNoTriangle;
            }
        }
        // The first build exists to supply centroids and a mesh that SegmentCost can price
        // against; the priced copy replaces it below.
        mesh = test::BuildMesh(static_cast<NavMeshSource&&>(source));
        // Edge costs as the search prices a straight move between centroids,
        // so that paths between centroids cost the same under both.
        NavMeshSource priced = mesh->ToSource();
        // The same modifier prices the edges here and the entered triangles in the peer graph,
        // which the comparison of costs depends on.
        const NavMeshCostModifier mover(0.0f, 8.0f);
        for (uint32_t t = 0; t < priced.triangles.Count(); ++t) {
            for (NavMeshEdge& e : priced.triangles[t].edge) {
                if (e.neighbour == NavMeshGraph::kNoTriangle)
                    continue;
                const vec3 a = mesh->Centroid(t);
                const vec3 b = mesh->Centroid(e.neighbour);
                NavMeshGraph::SegmentCost(t, e.neighbour, *mesh, vec2(a.x, a.z), vec2(b.x, b.z), mover, e.cost);
            }
        }
        mesh = test::BuildMesh(static_cast<NavMeshSource&&>(priced));
        // Made after the second build, because assigning mesh destroys the first graph and a
        // search made earlier would point at it.
        search = std::make_unique<NavMeshSearch>(mesh.get(), nullptr);
        const uint32_t n = mesh->GetNodeCount();
        peer.edges.resize(n);
        peer.startCost.resize(n);
        // A heuristic of zero turns A* into Dijkstra's search, so the peer's cost is the least one
        // whatever the layout of the walls.
        peer.heuristic = [](int32_t) { return 0; };
        for (uint32_t t = 0; t < n; ++t) {
            // The peer knows edges alone, so the price of entering a triangle is folded into the
            // edge that leads to it. The start is entered by no edge and has its price kept apart.
            peer.startCost[t] = mesh->GetNodeCost(t);
            for (const NavMeshEdge& e : mesh->Triangle(t).edge)
                if (e.neighbour != NavMeshGraph::kNoTriangle)
                    peer.edges[t].push_back({int32_t(e.neighbour), e.cost + mover.TriangleCost(*mesh, e.neighbour)});
        }
        // A fixed seed gives the same 32 pairs in each run, so timings can be compared. The
        // unsigned product wraps by design, and the shift drops the low bits, which repeat soonest
        // in such a generator. Braces evaluate left to right, so the start is drawn before the
        // goal; the two may be equal.
        uint32_t seed = 4711;
        auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
        for (int i = 0; i < 32; ++i)
            queries.push_back({(next() >> 8) % n, (next() >> 8) % n});
    }
    vec3 At(uint32_t t) const { return mesh->GetNodePosition(t); }
};

// The first call builds both meshes, whichever size is asked for, and later calls share them.
// Callers reach this before their timed loop, so the building is not measured.
MeshCase& Mesh(int64_t triangles) {
    static MeshCase small(25, 20);
    static MeshCase large(100, 50);
    return triangles <= 1000 ? small : large;
}

// Compares both searches on all queries before anything is timed. Two searches that both find no
// path agree; costs are compared when both find one. On false the error is already set and the
// caller must return without entering its loop.
bool Agree(MeshCase& c, benchmark::State& state) {
    for (const auto& [start, goal] : c.queries) {
        int32_t cost = 0;
        const bool ours = c.search->FindPathCostFrom(start, goal, c.At(start), c.At(goal), nullptr, cost);
        const PeerResult plain = PlainAStar(c.peer, int32_t(start), int32_t(goal), INT32_MAX);
        if (ours != plain.found || (ours && cost != plain.cost)) {
            state.SkipWithError("the plain A* disagrees on a path's cost");
            return false;
        }
    }
    return true;
}

void Report(benchmark::State& state, int64_t queries) {
    state.counters["paths/s"] = benchmark::Counter(double(queries), benchmark::Counter::kIsRate);
}

// Runs every query of the case per iteration, once the plain A* agrees.
template <class Query>
void RunMeshQueries(benchmark::State& state, Query query) {
    MeshCase& c = Mesh(state.range(0));
    if (!Agree(c, state))
        return;
    int64_t queries = 0;
    for (auto _ : state) {
        // One iteration is the whole set of 32 queries, so the time column shows 32 paths, while
        // paths/s counts single ones.
        for (const auto& [start, goal] : c.queries) {
            query(c, start, goal);
            ++queries;
        }
    }
    Report(state, queries);
}

void BM_MeshPathOurs(benchmark::State& state) {
    RunMeshQueries(state, [](MeshCase& c, uint32_t start, uint32_t goal) {
        // The result is owned here and freed at the end of the query, so the timing includes
        // allocating and releasing the path.
        std::unique_ptr<NavPathPoints> path(c.search->FindPathFrom(start, goal, c.At(start), c.At(goal), nullptr));
        benchmark::DoNotOptimize(path.get());
    });
}
BENCHMARK(BM_MeshPathOurs)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_MeshCostOurs(benchmark::State& state) {
    RunMeshQueries(state, [](MeshCase& c, uint32_t start, uint32_t goal) {
        int32_t cost = 0;
        benchmark::DoNotOptimize(c.search->FindPathCostFrom(start, goal, c.At(start), c.At(goal), nullptr, cost));
    });
}
BENCHMARK(BM_MeshCostOurs)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

void BM_MeshCostPlain(benchmark::State& state) {
    RunMeshQueries(state, [](MeshCase& c, uint32_t start, uint32_t goal) {
        benchmark::DoNotOptimize(PlainAStar(c.peer, int32_t(start), int32_t(goal), INT32_MAX).cost);
    });
}
BENCHMARK(BM_MeshCostPlain)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

#ifdef YX_HAVE_DETOUR
struct DetourCase {
    dtNavMesh* nav = nullptr;
    dtNavMeshQuery* query = nullptr;
    dtPolyRef base = 0;

    // Translates the mesh into a single Detour tile. On failure it returns early with query still
    // null, which is what the caller tests.
    explicit DetourCase(const MeshCase& c) {
        const NavMeshGraph& mesh = *c.mesh;
        std::vector<unsigned short> verts;
        for (const vec3& v : mesh.Vertices()) {
            // Detour stores vertices as whole multiples of the cell size from bmin. With cs and ch
            // at 1 and bmin at 0, a whole, non-negative coordinate comes back unchanged; a
            // fraction would be cut off.
            verts.push_back((unsigned short)v.x);
            verts.push_back((unsigned short)v.y);
            verts.push_back((unsigned short)v.z);
        }
        std::vector<unsigned short> polys;
        // The default query filter passes over polygons without flags, so each gets one bit set.
        std::vector<unsigned short> flags(mesh.GetNodeCount(), 1);
        std::vector<unsigned char> areas(mesh.GetNodeCount(), 0);
        // Each polygon takes 2 x nvp entries, here six: three vertex indices, then three
        // neighbours. Adding triangles in mesh order keeps a polygon's index equal to its
        // triangle's number, which the queries rely on.
        for (const NavMeshTriangle& t : mesh.Triangles()) {
            for (uint16_t v : t.vertex)
                polys.push_back(v);
            for (const NavMeshEdge& e : t.edge)
                polys.push_back(e.neighbour);  // 0xffff: a border
        }
        dtNavMeshCreateParams params;
        // Inputs left at zero, such as the detail mesh and the off-mesh links, count as absent.
        std::memset(&params, 0, sizeof params);
        params.verts = verts.data();
        params.vertCount = int(mesh.Vertices().Count());
        params.polys = polys.data();
        params.polyFlags = flags.data();
        params.polyAreas = areas.data();
        params.polyCount = int(mesh.GetNodeCount());
        params.nvp = 3;
        params.walkableHeight = 2.0f;
        params.walkableRadius = 0.0f;
        params.walkableClimb = 1.0f;
        params.bmin[0] = params.bmin[1] = params.bmin[2] = 0.0f;
        params.bmax[0] = float(c.columns);
        params.bmax[1] = 1.0f;
        params.bmax[2] = float(c.rows);
        params.cs = 1.0f;
        params.ch = 1.0f;
        params.buildBvTree = true;
        unsigned char* data = nullptr;
        int size = 0;
        if (!dtCreateNavMeshData(&params, &data, &size))
            return;
        nav = dtAllocNavMesh();
        // With DT_TILE_FREE_DATA the mesh owns data once init succeeds; after a failure it is
        // still ours to free. The destructor then releases nav.
        if (dtStatusFailed(nav->init(data, size, DT_TILE_FREE_DATA))) {
            dtFree(data);
            return;
        }
        query = dtAllocNavMeshQuery();
        // The node pool far exceeds the 10,000 triangles of the large mesh, so a search does not
        // end early for want of nodes.
        query->init(nav, 65535);
        // A polygon reference is this base with the polygon's index in the low bits, so base | t
        // names triangle t.
        base = nav->getPolyRefBase(nav->getTileAt(0, 0, 0));
    }
    ~DetourCase() {
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(nav);
    }
};

void BM_MeshPathDetour(benchmark::State& state) {
    MeshCase& c = Mesh(state.range(0));
    DetourCase d(c);
    if (d.query == nullptr) {
        state.SkipWithError("Detour refused the mesh");
        return;
    }
    dtQueryFilter filter;
    std::vector<dtPolyRef> path(65535);
    int64_t queries = 0;
    int64_t found = 0;
    for (auto _ : state) {
        for (const auto& [start, goal] : c.queries) {
            const vec3 a = c.At(start);
            const vec3 b = c.At(goal);
            const float from[3] = {a.x, a.y, a.z};
            const float to[3] = {b.x, b.y, b.z};
            int count = 0;
            d.query->findPath(d.base | start, d.base | goal, from, to, &filter, path.data(), &count, int(path.size()));
            // Detour can return a partial path towards a goal it cannot reach, so a path counts as
            // found when its last polygon is the goal's. Testing count first keeps the index from
            // going below zero.
            found += count > 0 && path[size_t(count - 1)] == (d.base | goal) ? 1 : 0;
            ++queries;
        }
    }
    Report(state, queries);
    state.counters["reached"] = double(found) / double(queries > 0 ? queries : 1);
}
BENCHMARK(BM_MeshPathDetour)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
#else
// Registered under the same name, so a run without Detour still lists the benchmark and says why
// it has no figures.
void BM_MeshPathDetour(benchmark::State& state) {
    state.SkipWithError("Detour's headers are not installed (librecast-dev)");
}
BENCHMARK(BM_MeshPathDetour)->Arg(1000)->Arg(10000);
#endif

// ---- Walks by length.

// Sixteen parallel walks of the given length over graph per iteration.
void RunWalks(benchmark::State& state, const NavigationGraph& graph, float spacing) {
    const float length = float(state.range(0));
    int64_t walks = 0;
    for (auto _ : state) {
        for (int i = 0; i < 16; ++i) {
            const vec3 start(0.3f + float(i) * 0.05f, 0, 1.2f + float(i) * spacing);
            // The direction (0.96, 0.28) has length 1, since 0.9216 + 0.0784 = 1, so a walk spans
            // exactly the length asked for: 32 gives 30.72 in x and 8.96 in z. Being oblique, it
            // crosses cells in both axes. A walk that stops early still counts as one.
            const vec3 end(start.x + length * 0.96f, 0, start.z + length * 0.28f);
            int32_t cost = 0;
            vec3 stop;
            benchmark::DoNotOptimize(graph.WalkLine(start, end, nullptr, cost, stop, 0));
            ++walks;
        }
    }
    state.counters["walks/s"] = benchmark::Counter(double(walks), benchmark::Counter::kIsRate);
}

void BM_WalkLineMesh(benchmark::State& state) { RunWalks(state, *Mesh(10000).mesh, 2.7f); }
BENCHMARK(BM_WalkLineMesh)->Arg(2)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

void BM_WalkLineTerrain(benchmark::State& state) {
    test::PatchGrid grid(2, 2);
    RunWalks(state, grid.Graph(), 1.7f);
}
BENCHMARK(BM_WalkLineTerrain)->Arg(2)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

// ---- Preparation passes.

// A patch's worth of world: a roof, a bridge, crates and a solid block.
void FillWorld(test::PathingRayDouble& world, int patches) {
    for (int p = 0; p < patches; ++p) {
        // Patches lie three to a row, 32 units apart: patch 5 starts at x 64, z 32.
        const int ox = (p % 3) * 32;
        const int oz = (p / 3) * 32;
        world.AddSlab(ox + 4, oz + 4, ox + 12, oz + 9, 3.0f, 3.3f);
        world.AddSlab(ox + 14, oz, ox + 16, oz + 31, 10.0f, 10.5f, 1u << 30);
        // Twelve crates stand at every second x from 2 to 24, with z cycling through 20 to 24;
        // crate 7 is at (16, 22) within its patch.
        for (int i = 0; i < 12; ++i)
            world.AddSlab(ox + 2 + i * 2, oz + 20 + i % 5, ox + 2 + i * 2, oz + 20 + i % 5, 0.0f, 1.0f);
        world.AddSlab(ox + 22, oz + 6, ox + 27, oz + 12, -2.0f, 6.0f);
    }
}

enum Pass { kPrepare, kCast, kPropagate, kRebuild };

void BM_PrepPass(benchmark::State& state) {
    const Pass pass = Pass(state.range(0));
    // A rebuild covers all nine patches; a single pass is timed on one, and the set then holds
    // just that patch.
    const int patches = pass == kRebuild ? 9 : 1;
    test::PatchGrid grid(3, 3);
    test::PathingRayDouble world;
    FillWorld(world, patches);
    NavRebuildSet set;
    for (int p = 0; p < patches; ++p)
        set.Add(grid.At(p % 3, p / 3));
    for (auto _ : state) {
        // The passes write to the cells, so each iteration refills them, untimed, to start from
        // the same state.
        state.PauseTiming();
        for (int p = 0; p < 9; ++p)
            std::memset(grid.At(p % 3, p / 3)->cells, 29, TerrainGraph::kCellCount);
        // Propagation works on the results of the two earlier passes, so they run here outside the
        // timing. kCast gets no such preparation and runs on the refilled cells as they are.
        if (pass == kPropagate) {
            PrepareCells(grid.Graph());
            CastPathingRays(grid.Graph(), nullptr);
        }
        state.ResumeTiming();
        for (int p = 0; p < patches; ++p) {
            TerrainGraph& graph = grid.Graph(p % 3, p / 3);
            if (pass == kPrepare || pass == kRebuild)
                PrepareCells(graph);
            if (pass == kCast || pass == kRebuild)
                CastPathingRays(graph, nullptr);
        }
        // A second loop, so that in a rebuild all nine patches are prepared and cast before
        // propagation, which is given the whole set, starts on the first.
        for (int p = 0; p < patches; ++p)
            if (pass == kPropagate || pass == kRebuild)
                PropagateClearance(grid.Graph(p % 3, p / 3), set);
    }
    // Seconds per patch (shown with its SI prefix: m for milliseconds).
    state.counters["s/patch"] = benchmark::Counter(
        double(patches), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// The time column is per iteration, so the rebuild's covers nine patches and the others' one.
// s/patch evens this out: a rebuild of 18 ms shows as 2 ms.
BENCHMARK(BM_PrepPass)
    ->ArgName("pass")
    ->Arg(kPrepare)
    ->Arg(kCast)
    ->Arg(kPropagate)
    ->Arg(kRebuild)
    ->Unit(benchmark::kMillisecond);

}  // namespace
