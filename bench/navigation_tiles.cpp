// Navigation tiles on a generated 3 x 3 level of 512 x 512-cell tiles (256
// terrain patches each, walls on the centre tile, a mesh bridge over one of
// its patches), beside Detour (librecast-dev) where its headers are
// installed:
//
// - loading: a path tile read and its block placed and activated, beside
//   copying the tile's bytes (the floor) and beside dtNavMesh::addTile of
//   Detour tiles made from the same cells (one tile per patch, one polygon
//   per pair of walkable cells: a load-cost comparison, not a like-for-like
//   mesh);
// - position queries per second over the centre tile (IsNavigablePosition,
//   PatchAt on open ground and on the bridge, GetNavigationHeight) beside
//   dtNavMeshQuery::findNearestPoly at the same points;
// - FindNavigablePositionAround with the AI's arguments (1, 10, 0.5, 180)
//   from open and walled-in points;
// - region updates of one patch and of a 3 x 3 box of patches with 0, 50
//   and 500 bodies in the pathing-ray stand-in, and the passes they are made
//   of (preparation, rays, propagation over the 3 x 3 set, RebuildCosts of a
//   patch with 4, 8 and 16 entrances); stamping and borders are the rest.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "navigation/high_level_graph.h"
#include "navigation/hlg_search.h"
#include "navigation/hlg_tile.h"
#include "navigation/nav_position_queries.h"
#include "navigation/patch.h"
#include "navigation/path_tile_data.h"
#include "navigation/terrain_graph_prep.h"
#include "navigation_bench_world.h"
#include "physics/world/physics_memory.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "resources/rs_mount.h"
#include "resources/rs_system.h"
#include "support/fixtures/pathing_ray_double.h"
#include "worldgen/level_layout.h"
#include "worldgen/path_tiles.h"

#ifdef YX_HAVE_DETOUR
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#endif

namespace {

using namespace Yx;

constexpr float kSide = 512.0f;
constexpr float kGround = 100.0f;
constexpr uint32_t kQueryPoints = 4096;

// The level's plan: walls on the centre tile every 64 cells, with gaps, and
// a mesh bridge.
worldgen::LevelDescription TilesPlan() {
    worldgen::LevelDescription plan;
    plan.name = "Tiles";
    plan.tiling = kTTT_RecenterOrigin;
    plan.tiles = 3;
    plan.tileSize = vec2(kSide, kSide);
    plan.scale = vec3(kSide * 3, 200.0f, kSide * 3);
    plan.hillHeight = 0.0f;
    plan.pathTiles.enabled = true;
    for (int32_t w = 40; w < 512; w += 64) {
        plan.pathTiles.blocked.push_back({0, 0, w, 0, w + 1, 400});
        plan.pathTiles.blocked.push_back({0, 0, 0, w, 300, w + 1});
    }
    plan.pathTiles.bridge = true;
    plan.pathTiles.bridgeAt = {0, 0, 4, 4, vec3(2, kGround + 6.0f, 2), 14, 14, 2.0f};
    return plan;
}

// The generated level, made once and kept for the program's life.
struct BenchLevel {
    BenchLevel() : generated(runtime, TilesPlan()), plan(generated.plan), ok(generated.ok) {
        if (!ok)
            return;
        for (const RsMemFile::Entry& entry : generated.file.m_entries)
            if (entry.name == worldgen::TileFileName(plan, {0, 0}, "PathTileData"))
                centreBytes = entry.bytes;
        SetUp();
    }

    vec3 Corner(int32_t x, int32_t z) const { return generated.Corner(x, z); }

    // Every tile made and activated (again, after a benchmark tore them
    // down).
    void SetUp() { generated.Activate(); }

    // Points over the centre tile, fixed.
    std::vector<vec3> Points(bool onBridge = false) const {
        std::vector<vec3> points;
        uint32_t seed = 4711;
        auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
        const vec3 corner = Corner(0, 0);
        for (uint32_t i = 0; i < kQueryPoints; ++i) {
            if (onBridge)
                points.push_back(
                    corner + vec3(float(4 * 32 + 3 + next() % 26), kGround + 6.0f, float(4 * 32 + 3 + next() % 26)));
            else
                points.push_back(corner + vec3(float(next() % 5120) * 0.1f, kGround, float(next() % 5120) * 0.1f));
        }
        return points;
    }

    bench::NavBenchRuntime runtime;
    bench::NavBenchLevel generated;
    const worldgen::LevelDescription& plan;
    std::string centreBytes;
    bool ok = false;
};

BenchLevel& Level() {
    static BenchLevel level;
    return level;
}

bool Ready(benchmark::State& state) {
    if (!Level().ok) {
        state.SkipWithError("the level cannot be generated");
        return false;
    }
    Level().SetUp();
    return true;
}

// ---- Loading.

void ReadPlaceActivateTile(benchmark::State& state) {
    if (!Ready(state))
        return;
    const std::string& bytes = Level().centreBytes;
    for (auto _ : state) {
        state.PauseTiming();
        HighLevelGraph::TearDown();
        HighLevelGraph::SetUpGrid(vec3(kSide, 0, kSide), Level().Corner(-1, -1), -1, 1, -1, 1);
        state.ResumeTiming();
        MemFile file(const_cast<char*>(bytes.data()), bytes.size(), false, false);
        BinaryStream stream(file, false);
        PathTileData* data = PathTileManager::Read(stream);
        HighLevelGraph::Register(*data->Tile(), Level().Corner(0, 0));
        data->Tile()->Activate();
        state.PauseTiming();
        HighLevelGraph::TearDown();
        PathTileManager::Destroy(data);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(bytes.size()) * int64_t(state.iterations()));
    HighLevelGraph::TearDown();
}
BENCHMARK(ReadPlaceActivateTile)->Unit(benchmark::kMillisecond);

void CopyTileBytes(benchmark::State& state) {
    if (!Ready(state))
        return;
    const std::string& bytes = Level().centreBytes;
    std::vector<char> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(bytes.size()) * int64_t(state.iterations()));
}
BENCHMARK(CopyTileBytes)->Unit(benchmark::kMillisecond);

#ifdef YX_HAVE_DETOUR
// Detour tiles of the centre tile's cells: one per patch, a polygon per
// pair of walkable cells of a row.
struct DetourTiles {
    std::vector<std::vector<unsigned char>> data;
    dtNavMesh* nav = nullptr;
    dtNavMeshQuery* query = nullptr;

    DetourTiles() {
        const HLGTile* tile = HighLevelGraph::TileInSlot(uint32_t(HLGTile::TableSlot(0, 0)));
        const vec3 corner = Level().Corner(0, 0);
        for (const TerrainPatch* patch : tile->TerrainPatches()) {
            const vec3 origin = corner + vec3(float(patch->Column() * 32), 0, float(patch->Row() * 32));
            std::vector<unsigned char> bytes =
                bench::DetourCellTile(*patch, origin, kGround, patch->Column(), patch->Row());
            if (!bytes.empty())
                data.push_back(std::move(bytes));
        }
    }
    ~DetourTiles() { Free(); }

    void Free() {
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(nav);
        query = nullptr;
        nav = nullptr;
    }
    bool Load() {
        Free();
        nav = dtAllocNavMesh();
        const dtNavMeshParams params = bench::CellMeshParams(Level().Corner(0, 0));
        if (dtStatusFailed(nav->init(&params)))
            return false;
        for (std::vector<unsigned char>& tile : data)
            if (dtStatusFailed(nav->addTile(tile.data(), int(tile.size()), 0, 0, nullptr)))
                return false;
        return true;
    }
};

void DetourAddTiles(benchmark::State& state) {
    if (!Ready(state))
        return;
    DetourTiles tiles;
    uint64_t bytes = 0;
    for (const auto& tile : tiles.data)
        bytes += tile.size();
    for (auto _ : state) {
        if (!tiles.Load()) {
            state.SkipWithError("Detour refuses the tiles");
            break;
        }
        state.PauseTiming();
        tiles.Free();
        state.ResumeTiming();
    }
    state.counters["tiles"] = double(tiles.data.size());
    state.SetBytesProcessed(int64_t(bytes) * int64_t(state.iterations()));
}
BENCHMARK(DetourAddTiles)->Unit(benchmark::kMillisecond);

void DetourFindNearestPoly(benchmark::State& state) {
    if (!Ready(state))
        return;
    DetourTiles tiles;
    if (!tiles.Load()) {
        state.SkipWithError("Detour refuses the tiles");
        return;
    }
    tiles.query = dtAllocNavMeshQuery();
    tiles.query->init(tiles.nav, 2048);
    const dtQueryFilter filter;
    const float extents[3] = {0.5f, 2.0f, 0.5f};
    const std::vector<vec3> points = Level().Points();
    size_t i = 0;
    for (auto _ : state) {
        const vec3& p = points[i++ % points.size()];
        const float at[3] = {p.x, p.y, p.z};
        dtPolyRef ref = 0;
        float nearest[3];
        tiles.query->findNearestPoly(at, extents, &filter, &ref, nearest);
        benchmark::DoNotOptimize(ref);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(DetourFindNearestPoly);
#else
void DetourAbsent(benchmark::State& state) {
    state.SkipWithError("no Detour (librecast-dev): its loads and queries are not compared");
    for (auto _ : state) {
    }
}
BENCHMARK(DetourAbsent);
#endif

// ---- Position queries.

template <class Query>
void PointQuery(benchmark::State& state, bool onBridge, Query query) {
    if (!Ready(state))
        return;
    const std::vector<vec3> points = Level().Points(onBridge);
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(query(points[i++ % points.size()]));
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void IsNavigable(benchmark::State& state) {
    PointQuery(state, false, [](const vec3& p) { return IsNavigablePosition(p, 1.0f); });
}
BENCHMARK(IsNavigable);

void PatchAtGround(benchmark::State& state) {
    PointQuery(state, false, [](const vec3& p) { return HighLevelGraph::PatchAt(p); });
}
BENCHMARK(PatchAtGround);

void PatchAtBridge(benchmark::State& state) {
    PointQuery(state, true, [](const vec3& p) { return HighLevelGraph::PatchAt(p); });
}
BENCHMARK(PatchAtBridge);

void NavigationHeight(benchmark::State& state) {
    PointQuery(state, false, [](const vec3& p) {
        float height = 0.0f;
        return GetNavigationHeight(p, height) ? height : 0.0f;
    });
}
BENCHMARK(NavigationHeight);

// From open ground (range 0) or from inside a wall (range 1).
void NavigablePositionAround(benchmark::State& state) {
    if (!Ready(state))
        return;
    const vec3 corner = Level().Corner(0, 0);
    const vec3 from =
        state.range(0) == 0 ? corner + vec3(20.5f, kGround, 20.5f) : corner + vec3(40.5f, kGround, 100.5f);
    vec3 out;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            FindNavigablePositionAround(from, vec3(1, 0, 0), 1.0f, out, 1.0f, 10.0f, 0.5f, 180.0f));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(NavigablePositionAround)->ArgName("walled")->DenseRange(0, 1);

// ---- Region updates.

// Bodies scattered over the centre tile's first 3 x 3 patches (world
// boxes of 2 x 3 x 2 on the ground).
void AddBodies(test::PathingRayDouble& world, int64_t count) {
    uint32_t seed = 99;
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    const vec3 corner = Level().Corner(0, 0);
    for (int64_t i = 0; i < count; ++i) {
        const vec3 at = corner + vec3(float(next() % 96), kGround - 1.0f, float(next() % 96));
        world.Add({at, at + vec3(2, 3, 2), 0, nullptr, uint32_t(i)});
    }
}

// Range 0: patches on a side (1 or 3); range 1: bodies.
void RegionUpdate(benchmark::State& state) {
    if (!Ready(state))
        return;
    test::PathingRayDouble world;
    AddBodies(world, state.range(1));
    const vec3 corner = Level().Corner(0, 0);
    const float span = 32.0f * float(state.range(0)) - 2.0f;
    const NavRect box{corner.x + 1, corner.z + 1, corner.x + 1 + span, corner.z + 1 + span};
    for (auto _ : state)
        HighLevelGraph::ApplyRegionUpdates(1, &box);
}
BENCHMARK(RegionUpdate)
    ->ArgNames({"patches", "bodies"})
    ->ArgsProduct({{1, 3}, {0, 50, 500}})
    ->Unit(benchmark::kMillisecond);

// The passes over the first 3 x 3 patches of the centre tile: 0
// preparation, 1 rays (range 1: bodies), 2 propagation.
void RegionPass(benchmark::State& state) {
    if (!Ready(state))
        return;
    test::PathingRayDouble world;
    AddBodies(world, state.range(1));
    HLGTile& tile = *HighLevelGraph::TileInSlot(uint32_t(HLGTile::TableSlot(0, 0)));
    NavRebuildSet set;
    std::vector<TerrainGraph*> graphs;
    for (int32_t row = 0; row < 3; ++row) {
        for (int32_t column = 0; column < 3; ++column) {
            set.Add(tile.GridPatch(column, row));
            graphs.push_back(&tile.GridPatch(column, row)->Graph());
        }
    }
    for (auto _ : state) {
        for (TerrainGraph* graph : graphs) {
            if (state.range(0) == 0)
                PrepareCells(*graph);
            else if (state.range(0) == 1)
                CastPathingRays(*graph, nullptr);
            else
                PropagateClearance(*graph, set);
        }
    }
}
BENCHMARK(RegionPass)
    ->ArgNames({"pass", "bodies"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 50})
    ->Args({1, 500})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond);

// RebuildCosts of one open patch with range(0) entrances round its border.
void RebuildCostsOfEntrances(benchmark::State& state) {
    HLGTileHeader header;
    header.uniqueId = uint32_t(HLGTile::TableSlot(0, 0));
    HLGTile tile(int32_t(header.uniqueId), header, 32, 32);
    tile.CreateTerrainGrid(29);
    TerrainPatch& patch = *tile.GridPatch(0, 0);
    const int64_t count = state.range(0);
    for (int64_t i = 0; i < count; ++i) {
        uint32_t handle = kNavNoHandle;
        HLGNode* node = tile.AllocateNode(handle);
        const uint32_t along = uint32_t(2 + (i / 4) * 7 % 28);
        const uint32_t cells[4] = {along, along * 32 + 31, 31 * 32 + along, along * 32};
        node->patch = &patch;
        node->graphNode = uint16_t(cells[i % 4]);
        patch.AppendEntrance(handle);
    }
    for (auto _ : state)
        patch.RebuildCosts();
    state.counters["pairs"] = double(count * (count - 1) / 2);
}
BENCHMARK(RebuildCostsOfEntrances)->ArgName("entrances")->Arg(4)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
