/*
 * Turns a plan into terrain shapes and path tile data by building its tiles in the navigation
 * graph and writing them out. GeneratePathTiles puts heightfields and empty placeholders into a
 * file, mounts it and fills the placeholders with the bytes from MakePathTiles. The mount has to
 * come first, because BuildTile resolves resources by name. MakePathTiles builds and registers the
 * tiles, links and activates them, runs one region update and only then writes the path data. The
 * graph and the search are global, and MadeTiles tears them down on the way out.
 */
#include "worldgen/path_tiles.h"

#include <cmath>
#include <memory>

#include "navigation/high_level_graph.h"
#include "navigation/hlg_search.h"
#include "navigation/hlg_tile.h"
#include "navigation/patch.h"
#include "navigation/path_tile_data.h"
#include "physics/terrain/sampled_height_field.h"
#include "platform/os/os_sync.h"
#include "platform/physkit/pk_base_system.h"
#include "platform/physkit/pk_resource_format.h"
#include "resources/files/binary_stream.h"
#include "resources/files/mem_file.h"
#include "resources/rs_mount.h"
#include "worldgen/grid_mesh.h"
#include "worldgen/level_layout.h"

namespace Yx::worldgen {

namespace {

constexpr uint32_t kMinSide = 32;
constexpr uint32_t kMaxSide = 2048;
constexpr uint32_t kMaxTilesPerSide = 4;
// A 64 x 64 bridge has 65 x 65 = 4225 vertices and 2 x 64 x 64 = 8192 triangles, which the 16-bit
// indices of MakeGridMesh can hold.
constexpr int32_t kMaxBridgeSquares = 64;
constexpr uint8_t kOpenCell = 29;
constexpr uint8_t kSolidCell = 31;

bool InLevel(const LevelDescription& plan, int32_t x, int32_t z) {
    const int32_t first = FirstTile(plan.tiles);
    const int32_t last = first + int32_t(plan.tiles) - 1;
    return x >= first && x <= last && z >= first && z <= last;
}

// One tile while the level is being made. shape is a counted reference that MadeTiles gives back;
// a MadeTile has no destructor of its own, so moving one cannot release it twice. input points
// into the caller's vector, which must outlive it.
struct MadeTile {
    std::unique_ptr<HLGTile> tile;
    YxSampledHeightFieldShape* shape = nullptr;
    const PathTileInput* input = nullptr;
};

// Releases the shapes and the high-level graph's hold on the tiles.
struct MadeTiles {
    std::vector<MadeTile> tiles;
    // Runs on every return of MakePathTiles once made exists, so the search may not have been
    // created yet. The global search and graph go before the tiles registered with them, and each
    // tile goes before the shape it was given.
    ~MadeTiles() {
        if (!HLGSearch::IsTornDown())
            HLGSearch::DestroyGlobal();
        HighLevelGraph::TearDown();
        for (MadeTile& made : tiles) {
            made.tile.reset();
            if (made.shape != nullptr)
                made.shape->RemoveReference();
        }
    }
};

std::string Bytes(MemFile& file) {
    return std::string(reinterpret_cast<const char*>(file.Data()), size_t(file.GetSize()));
}

// The tile's block: every patch open except the blocked cells, and the
// bridge.
bool BuildTile(const LevelDescription& plan, MadeTile& made, uint32_t side, std::string& error) {
    const PathTileInput& input = *made.input;
    HLGTileHeader header;
    header.tileX = input.tileX;
    header.tileZ = input.tileZ;
    header.uniqueId = uint32_t(HLGTile::TableSlot(input.tileX, input.tileZ));
    header.origin = input.corner;
    header.terrainShape = RsRef<CollisionShape>::Resolve(input.shapeName.c_str());
    header.heightfield = HeightfieldRef::Resolve(input.heightfieldName.c_str());
    made.tile = std::make_unique<HLGTile>(int32_t(header.uniqueId), header, int32_t(side), int32_t(side));
    HLGTile& tile = *made.tile;
    if (!tile.CreateTerrainGrid(kOpenCell)) {
        error = input.pathName + ": no memory for the terrain patches";
        return false;
    }
    tile.SetTerrainShape(made.shape);
    for (const BlockedCells& b : plan.pathTiles.blocked) {
        if (b.tileX != input.tileX || b.tileZ != input.tileZ)
            continue;
        // Both ends of the range are included and clamped to the tile: a range reaching past the
        // edge blocks only the cells inside, and a reversed one blocks none.
        for (int32_t z = std::max(b.z0, 0); z <= std::min(b.z1, int32_t(side) - 1); ++z) {
            for (int32_t x = std::max(b.x0, 0); x <= std::min(b.x1, int32_t(side) - 1); ++x) {
                // Division picks the patch and the remainder the cell within it, stored row by
                // row: x = kPatchCells + 3 is column 3 of patch 1.
                TerrainPatch* patch = tile.GridPatch(x / HLGTile::kPatchCells, z / HLGTile::kPatchCells);
                patch->Graph().Cells()[(z % HLGTile::kPatchCells) * HLGTile::kPatchCells + x % HLGTile::kPatchCells] =
                    kSolidCell;
            }
        }
    }
    const NavBridge& bridge = plan.pathTiles.bridgeAt;
    if (plan.pathTiles.bridge && bridge.tileX == input.tileX && bridge.tileZ == input.tileZ) {
        NavMeshSource source = MakeGridMesh({.columns = bridge.squaresX,
                                             .rows = bridge.squaresZ,
                                             .size = bridge.squareSize,
                                             .openRight = bridge.openRight,
                                             .cellSize = 4.0f});
        source.name = "Bridge";
        // Measured from the tile's corner, not the world's origin: the patch's first cell, at one
        // unit per cell, plus the bridge's offset.
        source.localOrigin = vec3(float(bridge.column * HLGTile::kPatchCells) + bridge.offset.x, bridge.offset.y,
                                  float(bridge.row * HLGTile::kPatchCells) + bridge.offset.z);
        NavMeshPatch* mesh = tile.AddMeshPatch(static_cast<NavMeshSource&&>(source));
        TerrainPatch* under = tile.GridPatch(bridge.column, bridge.row);
        if (mesh == nullptr || under == nullptr) {
            error = input.pathName + ": the bridge's mesh is refused";
            return false;
        }
        under->LinkedMeshPatches().PushBack(mesh->GetHandle());
    }
    return true;
}

}  // namespace

// Returns the first problem found. A plan with path tiles disabled also gives an empty string, so
// GeneratePathTiles tests enabled itself.
std::string CheckPathTiles(const LevelDescription& plan) {
    const PathTilePlan& paths = plan.pathTiles;
    if (!paths.enabled)
        return {};
    const vec2 size = plan.tiling == kTTT_None ? vec2(plan.scale.x, plan.scale.z) : plan.tileSize;
    // A size that is not a number is refused here as well, since it differs from itself.
    if (size.x != size.y || size.x < float(kMinSide) || size.x > float(kMaxSide))
        return "path tiles need square tiles of 32 to 2048 cells";
    if (plan.tiles > kMaxTilesPerSide)
        return "path tiles need at most 4 x 4 tiles (all active at once)";
    // Only the tile is checked, as BuildTile clamps the cell ranges.
    for (const BlockedCells& b : paths.blocked)
        if (!InLevel(plan, b.tileX, b.tileZ))
            return "BlockedCells: tile <" + std::to_string(b.tileX) + ", " + std::to_string(b.tileZ) +
                   "> is outside the level";
    if (paths.bridge) {
        const NavBridge& b = paths.bridgeAt;
        const int32_t patches = int32_t(size.x) / HLGTile::kPatchCells;
        if (!InLevel(plan, b.tileX, b.tileZ) || b.column < 0 || b.row < 0 || b.column >= patches || b.row >= patches)
            return "Bridge: its tile or patch is outside the level";
        if (b.squaresX < 1 || b.squaresZ < 1 || b.squaresX > kMaxBridgeSquares || b.squaresZ > kMaxBridgeSquares ||
            !(std::isfinite(b.squareSize) && b.squareSize > 0.0f) || !std::isfinite(b.offset.x) ||
            !std::isfinite(b.offset.y) || !std::isfinite(b.offset.z))
            return "Bridge: 1 to 64 squares a side of a positive size, at a finite offset";
    }
    return {};
}

std::vector<PathTileInput> PathTileInputs(const LevelDescription& plan) {
    std::vector<PathTileInput> inputs;
    const vec2 size = EffectiveTileSize(plan);
    for (const TileCoord& t : LevelTiles(plan)) {
        PathTileInput input;
        input.tileX = t.first;
        input.tileZ = t.second;
        // The centre less half a tile: a tile of 512 centred on 0 starts at -256, where its first
        // sample lies.
        input.corner = TileCentre(plan, t) - vec3(size.x * 0.5f, 0.0f, size.y * 0.5f);
        input.samples = HillSamples(plan, t);
        input.shapeName = TileFileName(plan, t, "CollisionShape");
        input.heightfieldName = TileFileName(plan, t, "Heightfield");
        input.pathName = TileFileName(plan, t, "PathTileData");
        inputs.push_back(std::move(input));
    }
    return inputs;
}

// On success the file is mounted and the three entries of each tile are filled. A failure past the
// mount returns with the file still mounted, so the caller must keep it alive in that case too.
bool GeneratePathTiles(const LevelDescription& plan, RsMemFile& file, std::string& error) {
    error = CheckPathTiles(plan);
    if (error.empty() && !plan.pathTiles.enabled)
        error = "the plan has no path tiles";
    if (!error.empty())
        return false;
    if (file.GetEntryCount() != 0 || file.GetMountedSlot() >= 0) {
        error = "the path tiles' file is not empty";
        return false;
    }
    const std::vector<PathTileInput> inputs = PathTileInputs(plan);
    for (const PathTileInput& input : inputs) {
        std::string heights(input.samples.size() * 2, '\0');
        for (size_t i = 0; i < input.samples.size(); ++i) {
            // Low byte first: the sample 0x1234 is stored as 0x34, 0x12.
            heights[2 * i] = char(input.samples[i] & 0xFF);
            heights[2 * i + 1] = char(input.samples[i] >> 8);
        }
        file.m_entries.push_back({input.heightfieldName, &Heightfield::StaticRsDescriptor(), std::move(heights)});
        file.m_entries.push_back({input.shapeName, &CollisionShape::StaticRsDescriptor(), std::string()});
        file.m_entries.push_back({input.pathName, &PathTileData::StaticRsDescriptor(), std::string()});
    }
    if (!file.EnsureBound() || Rs_MountFile(&file) < 0) {
        error = "the path tiles' file cannot be mounted";
        return false;
    }
    {
        OsLock hold(Rs_MountLock());
        file.RegisterNames();
    }
    std::vector<std::pair<std::string, std::string>> made;
    if (!MakePathTiles(plan, inputs, made, error))
        return false;
    // Matched by name, because MakePathTiles lists all shapes first and the path data after them.
    // The inner loop does not stop at a match, so a name must stand only once in the file: a
    // second match would receive the moved-from string.
    for (auto& [name, bytes] : made)
        for (RsMemFile::Entry& entry : file.m_entries)
            if (entry.name == name)
                entry.bytes = std::move(bytes);
    // Comes after the last entry has its bytes, since their sizes have changed since the mount.
    file.Layout();
    return true;
}

bool MakePathTiles(const LevelDescription& plan, const std::vector<PathTileInput>& tiles,
                   std::vector<std::pair<std::string, std::string>>& out, std::string& error) {
    const auto side = uint32_t(EffectiveTileSize(plan).x);
    if (!PkBaseSystem::IsStarted()) {
        error = "path tiles need the physics kit started";
        return false;
    }
    if (HighLevelGraph::CurrentGrid().set) {
        error = "path tiles cannot be made while a level's navigation is set up";
        return false;
    }
    // With no tiles the graph is left alone; further down, tiles[0] is needed to find the level's
    // corner.
    if (tiles.empty())
        return true;
    // The level's cell (0, 0): each tile's corner less its first cell.
    const int32_t first = FirstTile(plan.tiles);
    const int32_t last = first + int32_t(plan.tiles) - 1;
    // A first setup with a zero corner, so that FirstCellOf can be asked for the first tile's
    // cell. The corner worked out from it goes into the second setup.
    HighLevelGraph::SetUpGrid(vec3(float(side), 0.0f, float(side)), vec3(), first, last, first, last);
    int32_t cellX = 0;
    int32_t cellZ = 0;
    HighLevelGraph::FirstCellOf(tiles[0].tileX, tiles[0].tileZ, cellX, cellZ);
    const vec3 corner = tiles[0].corner - vec3(float(cellX), 0.0f, float(cellZ));
    HighLevelGraph::SetUpGrid(vec3(float(side), 0.0f, float(side)), corner, first, last, first, last);

    MadeTiles made;
    // Starts as a point at the level's corner and grows with each tile: tiles of 512 with corners
    // at x = -256 and 256 take it to 768.
    NavRect level{corner.x, corner.z, corner.x, corner.z};
    for (const PathTileInput& input : tiles) {
        MadeTile tile;
        tile.input = &input;
        YxSampledHeightFieldShape::Desc desc;
        desc.settings.xResolution = int(side) + 1;
        desc.settings.zResolution = int(side) + 1;
        desc.heightRange = plan.scale.y;
        tile.shape = YxSampledHeightFieldShape::Create(desc, input.samples.data());
        if (tile.shape == nullptr) {
            error = input.shapeName + ": the heightfield shape is refused";
            return false;
        }
        // Handed to made before the next step that can fail, so the shape is released on every
        // later return. The reference taken below holds until the next push_back; the HLGTile
        // itself sits on the heap and keeps its address when the vector grows.
        made.tiles.push_back(std::move(tile));
        MadeTile& last = made.tiles.back();
        Array<uint8_t> bytes;
        if (!PkWriteResource(PkResourceContents{PkResourceKind::CollisionShape, last.shape}, bytes)) {
            error = input.shapeName + ": the terrain shape cannot be written";
            return false;
        }
        out.emplace_back(input.shapeName, std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Count()));
        if (!BuildTile(plan, last, side, error))
            return false;
        if (!HighLevelGraph::Register(*last.tile, input.corner)) {
            error = input.pathName + ": the tile cannot be registered";
            return false;
        }
        level.minX = std::min(level.minX, input.corner.x);
        level.minZ = std::min(level.minZ, input.corner.z);
        level.maxX = std::max(level.maxX, input.corner.x + float(side));
        level.maxZ = std::max(level.maxZ, input.corner.z + float(side));
    }
    // Linking waits until all tiles exist. Every ordered pair is visited, so a gets b and b gets a
    // on separate turns; a negative slot means the two are not neighbours.
    for (MadeTile& a : made.tiles) {
        for (MadeTile& b : made.tiles) {
            const int32_t slot =
                HLGTile::NeighbourSlot(b.input->tileX - a.input->tileX, b.input->tileZ - a.input->tileZ);
            if (slot >= 0)
                a.tile->SetNeighbour(slot, b.tile.get());
        }
    }
    for (MadeTile& tile : made.tiles)
        tile.tile->Activate();
    HLGSearch::CreateGlobal();
    // One rectangle over all tiles, after they are linked and active, so that the update runs with
    // every neighbour in place.
    HighLevelGraph::ApplyRegionUpdates(1, &level);
    for (MadeTile& tile : made.tiles) {
        const PathTileInput& input = *tile.input;
        PathTileData data;
        data.tileCoord = {input.tileX, input.tileZ};
        data.uniqueId = tile.tile->Header().uniqueId;
        data.origin = input.corner;
        data.sampleCountX = int32_t(side);
        data.sampleCountZ = int32_t(side);
        data.terrainShape = tile.tile->Header().terrainShape;
        data.heightfield = tile.tile->Header().heightfield;
        // The record only borrows the tile for the write while made stays its owner, and the
        // pointer is cleared before either way out.
        data.tile = tile.tile.get();
        MemFile file;
        BinaryStream stream(file, false);
        const bool written = PathTileManager::Write(stream, data);
        data.tile = nullptr;
        if (!written) {
            error = input.pathName + ": the path tile cannot be written";
            return false;
        }
        out.emplace_back(input.pathName, Bytes(file));
    }
    return true;
}

}  // namespace Yx::worldgen
