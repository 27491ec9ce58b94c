// The navigation benchmarks' generated levels: the level generator's path
// tiles of a plan, mounted, made and activated in the high-level graph as
// the tile streaming would; and, where Detour is installed, Detour tiles of
// the same cells (one tile per patch, one polygon per pair of walkable cells
// of a row) for the peers.
#pragma once
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "navigation/high_level_graph.h"
#include "navigation/hlg_search.h"
#include "navigation/hlg_tile.h"
#include "navigation/patch.h"
#include "navigation/path_tile_data.h"
#include "physics/world/physics_memory.h"
#include "resources/rs_mount.h"
#include "resources/rs_system.h"
#include "worldgen/level_layout.h"
#include "worldgen/path_tiles.h"

#ifdef YX_HAVE_DETOUR
#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#endif

namespace Yx::bench {

// The physics kit (the terrain shapes are kit shapes) and the resource
// system, for the program's life.
struct NavBenchRuntime {
    NavBenchRuntime() {
        StartPhysicsKit(false);
        Rs_Init();
    }
    ~NavBenchRuntime() {
        Rs_Shutdown();
        ShutdownPhysicsKit();
    }
    // A level's files outlive the resource system, which keeps pointers to
    // the files its rows came from until it shuts down.
    RsMemFile& NewFile(const char* name) { return files.emplace_back(name); }

    std::deque<RsMemFile> files;
};

// A flat level of tiles x tiles tiles of side x side cells with path tiles.
inline worldgen::LevelDescription FlatPlan(const std::string& name, uint32_t tiles, float side) {
    worldgen::LevelDescription plan;
    plan.name = name;
    plan.tiling = kTTT_RecenterOrigin;
    plan.tiles = tiles;
    plan.tileSize = vec2(side, side);
    plan.scale = vec3(side * float(tiles), 200.0f, side * float(tiles));
    plan.hillHeight = 0.0f;
    plan.pathTiles.enabled = true;
    return plan;
}

// A generated level of plan's tiles, its files mounted until it goes (after
// its tiles); the files themselves go with the runtime.
struct NavBenchLevel {
    NavBenchLevel(NavBenchRuntime& runtime, const worldgen::LevelDescription& description)
        : plan(description), file(runtime.NewFile(plan.name.c_str())) {
        std::string error;
        ok = worldgen::GeneratePathTiles(plan, file, error);
    }
    ~NavBenchLevel() {
        HighLevelGraph::TearDown();
        Rs_ClearMountedFiles();
    }
    NavBenchLevel(const NavBenchLevel&) = delete;
    NavBenchLevel& operator=(const NavBenchLevel&) = delete;

    float Side() const { return worldgen::EffectiveTileSize(plan).x; }
    vec3 Corner(int32_t x, int32_t z) const {
        const float side = Side();
        return worldgen::TileCentre(plan, {x, z}) - vec3(side * 0.5f, 0.0f, side * 0.5f);
    }
    int32_t First() const { return worldgen::FirstTile(plan.tiles); }
    int32_t Last() const { return First() + int32_t(plan.tiles) - 1; }
    // The world point of cell (x, z) of tile (tx, tz) at height y.
    vec3 Cell(int32_t tx, int32_t tz, int32_t x, int32_t z, float y) const {
        return Corner(tx, tz) + vec3(float(x) + 0.5f, y, float(z) + 0.5f);
    }

    // Every tile made and activated, linked to its active neighbours (again,
    // after a benchmark tore them down).
    void Activate() const {
        if (HighLevelGraph::RegisteredTiles().Count() == plan.tiles * plan.tiles)
            return;
        HighLevelGraph::TearDown();
        const float side = Side();
        HighLevelGraph::SetUpGrid(vec3(side, 0, side), Corner(First(), First()), First(), Last(), First(), Last());
        HLGSearch::DestroyGlobal();
        for (const worldgen::TileCoord& t : worldgen::LevelTiles(plan)) {
            RsRef<CollisionShape>::Resolve(worldgen::TileFileName(plan, t, "CollisionShape").c_str()).Get();
            const auto data = RsRef<PathTileData>::Resolve(worldgen::TileFileName(plan, t, "PathTileData").c_str());
            HLGTile* tile = HLGTile::Create(data, Corner(t.first, t.second), nullptr);
            if (tile == nullptr)
                continue;
            for (int32_t slot = 0; slot < HLGTile::kNeighbourCount; ++slot) {
                int32_t dx = 0;
                int32_t dz = 0;
                HLGTile::NeighbourDirection(slot, dx, dz);
                const int32_t at = HLGTile::TableSlot(t.first + dx, t.second + dz);
                HLGTile* neighbour = at >= 0 ? HighLevelGraph::TileInSlot(uint32_t(at)) : nullptr;
                if (neighbour != nullptr && neighbour->IsActive()) {
                    tile->SetNeighbour(slot, neighbour);
                    neighbour->SetNeighbour(HLGTile::OppositeSlot(slot), tile);
                }
            }
            tile->Activate();
        }
        HLGSearch::CreateGlobal();
    }

    worldgen::LevelDescription plan;
    RsMemFile& file;
    bool ok = false;
};

#ifdef YX_HAVE_DETOUR
// Detour tile data of one terrain patch's cells at height ground, the patch's
// corner at origin: one polygon per pair of walkable cells of a row, linked
// to its walkable neighbours and across the tile's border; tile (tileX,
// tileY) of a mesh of 32-unit tiles.
// Empty when the patch has no walkable pair.
inline std::vector<unsigned char> DetourCellTile(const TerrainPatch& patch, const vec3& origin, float ground, int tileX,
                                                 int tileY) {
    const TerrainGraph& graph = patch.Graph();
    std::vector<unsigned short> verts;
    for (int z = 0; z <= 32; ++z)
        for (int x = 0; x <= 32; ++x)
            for (unsigned short v : {(unsigned short)x, (unsigned short)ground, (unsigned short)z})
                verts.push_back(v);
    auto vertex = [](int x, int z) { return (unsigned short)(z * 33 + x); };
    auto walkable = [&](int k, int r) {
        return k >= 0 && k < 16 && r >= 0 && r < 32 && graph.IsNodeValid(uint32_t(r * 32 + 2 * k)) &&
               graph.IsNodeValid(uint32_t(r * 32 + 2 * k + 1));
    };
    std::vector<int> index(16 * 32, -1);
    int count = 0;
    for (int r = 0; r < 32; ++r)
        for (int k = 0; k < 16; ++k)
            if (walkable(k, r))
                index[size_t(r * 16 + k)] = count++;
    if (count == 0)
        return {};
    // Edges on the tile's border are portals to the next tile (Detour's
    // 0x8000 | side: 0 x-, 1 z+, 2 x+, 3 z-), which it links when that tile
    // has a matching edge.
    auto neighbour = [&](int k, int r, unsigned short side) {
        if (k < 0 || k >= 16 || r < 0 || r >= 32)
            return (unsigned short)(0x8000 | side);
        return (unsigned short)(walkable(k, r) ? index[size_t(r * 16 + k)] : 0xffff);
    };
    std::vector<unsigned short> polys;
    for (int r = 0; r < 32; ++r) {
        for (int k = 0; k < 16; ++k) {
            if (!walkable(k, r))
                continue;
            const int x0 = 2 * k;
            const int x1 = 2 * k + 2;
            for (unsigned short v : {vertex(x0, r), vertex(x0, r + 1), vertex(x1, r + 1), vertex(x1, r)})
                polys.push_back(v);
            for (unsigned short n :
                 {neighbour(k - 1, r, 0), neighbour(k, r + 1, 1), neighbour(k + 1, r, 2), neighbour(k, r - 1, 3)})
                polys.push_back(n);
        }
    }
    std::vector<unsigned short> flags(size_t(count), 1);
    std::vector<unsigned char> areas(size_t(count), 0);
    dtNavMeshCreateParams params;
    std::memset(&params, 0, sizeof params);
    params.verts = verts.data();
    params.vertCount = 33 * 33;
    params.polys = polys.data();
    params.polyFlags = flags.data();
    params.polyAreas = areas.data();
    params.polyCount = count;
    params.nvp = 4;
    params.tileX = tileX;
    params.tileY = tileY;
    params.bmin[0] = origin.x;
    params.bmin[1] = 0.0f;
    params.bmin[2] = origin.z;
    params.bmax[0] = origin.x + 32.0f;
    params.bmax[1] = 2.0f * ground;
    params.bmax[2] = origin.z + 32.0f;
    params.walkableHeight = 2.0f;
    params.walkableClimb = 1.0f;
    params.cs = 1.0f;
    params.ch = 1.0f;
    params.buildBvTree = true;
    unsigned char* out = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&params, &out, &size))
        return {};
    std::vector<unsigned char> data(out, out + size);
    dtFree(out);
    return data;
}

// The parameters of a Detour mesh of 32-unit tiles from corner.
inline dtNavMeshParams CellMeshParams(const vec3& corner, int maxTiles = 256, int maxPolys = 512) {
    dtNavMeshParams params;
    params.orig[0] = corner.x;
    params.orig[1] = 0.0f;
    params.orig[2] = corner.z;
    params.tileWidth = 32.0f;
    params.tileHeight = 32.0f;
    params.maxTiles = maxTiles;
    params.maxPolys = maxPolys;
    return params;
}

// A Detour mesh of the level's cells at height ground: one tile per patch of
// patchesPerTile x patchesPerTile patches per level tile.
struct DetourLevel {
    DetourLevel(const NavBenchLevel& level, float ground, int patchesPerTile) {
        const vec3 corner = level.Corner(level.First(), level.First());
        nav = dtAllocNavMesh();
        const dtNavMeshParams params = CellMeshParams(corner);
        ok = !dtStatusFailed(nav->init(&params));
        for (const HLGTile* tile : HighLevelGraph::RegisteredTiles()) {
            const int32_t tx = tile->Header().tileX - level.First();
            const int32_t tz = tile->Header().tileZ - level.First();
            for (const TerrainPatch* patch : tile->TerrainPatches()) {
                const int gx = tx * patchesPerTile + patch->Column();
                const int gz = tz * patchesPerTile + patch->Row();
                const vec3 origin = corner + vec3(float(gx * 32), 0, float(gz * 32));
                std::vector<unsigned char> bytes = DetourCellTile(*patch, origin, ground, gx, gz);
                if (bytes.empty())
                    continue;
                auto* copy = static_cast<unsigned char*>(dtAlloc(int(bytes.size()), DT_ALLOC_PERM));
                std::memcpy(copy, bytes.data(), bytes.size());
                ok = ok && !dtStatusFailed(nav->addTile(copy, int(bytes.size()), DT_TILE_FREE_DATA, 0, nullptr));
            }
        }
        query = dtAllocNavMeshQuery();
        ok = ok && !dtStatusFailed(query->init(nav, 65535));
    }
    ~DetourLevel() {
        dtFreeNavMeshQuery(query);
        dtFreeNavMesh(nav);
    }
    dtPolyRef Nearest(const vec3& p, float* out) const {
        const float at[3] = {p.x, p.y, p.z};
        const float extents[3] = {0.5f, 2.0f, 0.5f};
        dtPolyRef ref = 0;
        query->findNearestPoly(at, extents, &filter, &ref, out);
        return ref;
    }

    dtNavMesh* nav = nullptr;
    dtNavMeshQuery* query = nullptr;
    dtQueryFilter filter;
    bool ok = false;
};
#endif

}  // namespace Yx::bench
