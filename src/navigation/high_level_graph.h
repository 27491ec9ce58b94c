// HighLevelGraph: the world-wide layer of navigation, the registry of the
// level's navigation tiles: where each tile sits, how patch and node handles
// resolve, which tiles are active, and the queries that find the patch and
// node under a position.
//
// The grid: tiles of tileSize cells (one world unit each) from the first to
// the last tile column and row; the corner of cell (0, 0) lies at the grid's
// corner, which becomes the navigation world origin (navigation/
// world_origin.h) while the grid is set up. A point lies in cell
// (trunc(x - origin.x + 1) - 1, trunc(z - origin.z + 1) - 1); NaN and
// negative cells lie in no tile. Tiles live in a table of 32 x 32 slots,
// (tile z + 16) x 32 + (tile x + 16): tiles outside -16..15 have no
// navigation.
//
// The active list is collected in tile-key order when the global search is
// made (HLGSearch::CreateGlobal); region updates and the fallback patch
// search walk it in that order. At most 16 tiles are active.
//
// While the grid is set up the graph is the installed NavPointLookup
// (navigation/patch.h), so that straight-line walks cross patch borders.
//
// One per process. Main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/vec3.h"
#include "navigation/hlg_node.h"
#include "navigation/nav_rect.h"

namespace Yx {

class EntityHandleArray;
class HLGSearch;
class HLGTile;
class Patch;
class TerrainPatch;

class HighLevelGraph {
public:
    struct Grid {
        vec3 tileSize{0, 0, 0};
        vec3 corner{0, 0, 0};
        int32_t firstColumn = 0;
        int32_t lastColumn = -1;
        int32_t firstRow = 0;
        int32_t lastRow = -1;
        bool set = false;
    };

    static constexpr uint32_t kMaxActiveTiles = 16;
    // The collision layer whose filter decides which bodies make region
    // boxes.
    static constexpr uint32_t kRegionLayer = 21;

    // ---- Set-up (the level).
    // The grid of tiles firstColumn..lastColumn by firstRow..lastRow, each
    // tileSize (x and z in cells), whose lowest corner lies at corner. Logs
    // once when the range reaches beyond the table. Tears an earlier grid
    // down first.
    static void SetUpGrid(const vec3& tileSize, const vec3& corner, int32_t firstColumn, int32_t lastColumn,
                          int32_t firstRow, int32_t lastRow);
    // Deactivates (with the global search rebuilt around it unless it is
    // torn down) and unregisters every registered tile exactly once, then
    // empties the table and deletes the search.
    static void TearDown();
    static const Grid& CurrentGrid();

    // ---- Registry.
    // Places tile (corner at position, first cell from its tile
    // coordinates) and enters it in its table slot and the registered list;
    // false, logged, when the grid is not set up, the tile lies outside the
    // table or its slot is taken. HLGTile::Create calls it; tools and tests
    // register tiles made in memory with it.
    static bool Register(HLGTile& tile, const vec3& position);
    // Clears the tile's slot, takes it off the lists and releases its path
    // tile data (which may destroy it).
    static void Unregister(HLGTile& tile);
    static const Array<HLGTile*>& RegisteredTiles();
    static const Array<HLGTile*>& ActiveTiles();
    // Registered tiles that are active (whether or not the search exists).
    static uint32_t ActivatedTileCount();
    static HLGTile* TileInSlot(uint32_t slot);
    // The first world cell of a tile: (tile - first tile) x tile size.
    static void FirstCellOf(int32_t tileX, int32_t tileZ, int32_t& outCellX, int32_t& outCellZ);
    static int32_t TileCellsX();
    static int32_t TileCellsZ();

    // ---- The global search and its special nodes.
    static HLGSearch* Search();
    static bool IsSearchSuspended();
    // The start node (entrance index 254) and goal node (255).
    static HLGNode& StartNode();
    static HLGNode& GoalNode();
    // The search's per-node index: one slot per node of each active tile,
    // in the active list's order, then the start and goal slots. Lays it
    // out from the tiles' node counts and answers its size.
    static uint32_t LayOutSearchIndex();
    static uint32_t SearchIndexSize();
    // The slot of a node handle of an active tile, or -1.
    static int32_t SearchSlotOf(uint32_t handle);

    // ---- Region updates.
    // For each live entity whose rigid body is active, takes part in
    // pathing and collides with layer 21: the horizontal box of its world
    // bounds. Dead handles become -1. Answers how many boxes were added.
    static int32_t CollectRegionBoxes(EntityHandleArray& entities, Array<NavRect>& out);
    // The handles of the active tiles' terrain patches that meet box.
    static void CollectPatchesInBox(const NavRect& box, Array<uint32_t>& out);
    // Rebuilds the active tiles under the boxes, the global search torn down
    // and made again around it.
    static void ApplyRegionUpdates(uint32_t count, const NavRect* boxes);

    // ---- Lookups.
    // The cell of a point; false for NaN (a saturated cell lies in no tile).
    static bool CellOf(const vec3& point, int32_t& outCellX, int32_t& outCellZ);
    // The registered tile of a cell, or null.
    static HLGTile* TileAt(int32_t cellX, int32_t cellZ);
    // The terrain patch under the point, or the highest mesh surface linked
    // to it (above the terrain height less 1); where the tile has no
    // terrain patch, the fallback search.
    static Patch* PatchAt(const vec3& point);
    // Among the active tiles' mesh patches holding the point, the one whose
    // surface there is highest (above the terrain height less 1 when
    // terrain is given); null.
    static Patch* FallbackPatchAt(const vec3& point, const TerrainPatch* terrain);
    // PatchAt with the graph node there; false without a patch or node.
    static bool PatchAndNodeAt(const vec3& point, Patch*& outPatch, uint32_t& outNode);
    // Handle resolution through the table; null for -1, an empty slot or an
    // index the tile does not have.
    static Patch* ResolvePatch(uint32_t handle);
    static HLGNode* ResolveNode(uint32_t handle);
    static HLGNode* ResolveTwin(const HLGNode& node);
    static HLGPortal* ResolvePortal(uint32_t handle);

private:
    friend class HLGSearch;
    static void SetSearch(HLGSearch* search, bool suspended);
    static Array<HLGTile*>& MutableActiveTiles();
};

}  // namespace Yx
