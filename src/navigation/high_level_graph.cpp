/*
 * Keeps the process-wide table of navigation tiles and answers which tile, patch or node lies at a
 * position or behind a handle. Setting up a grid comes first, then tiles are registered, and
 * building the global search collects the active ones into a sorted list with a flat node index.
 * Position lookups go from point to cell to tile and leave the final choice to the tile; handle
 * lookups go straight to the table slot. All of them share one registry object. Changes to the
 * tiles first release the path requests' graph searches, since those may refer to data about to
 * change.
 */
#include "navigation/high_level_graph.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/math_util.h"
#include "core/trace.h"
#include "navigation/hlg_search.h"
#include "navigation/hlg_tile.h"
#include "navigation/patch.h"
#include "navigation/path_request_manager.h"
#include "navigation/world_origin.h"
#include "object/entity/entity.h"
#include "object/entity/entity_ref.h"
#include "physics/components/co_physics_rigid_body.h"
#include "physics/world/physics_system.h"
#include "physics/world/team_collision_filter.h"

namespace Yx {

namespace {

// Starting value for the highest-surface search, far below real heights, so that without terrain
// the first mesh found is accepted.
constexpr float kNoHeight = -1000000000.0f;

// A node that belongs to no tile: with no patch and no handle it cannot be reached through the
// handle lookups, and its entrance index tells start from goal.
HLGNode SpecialNode(uint8_t entranceIndex) {
    HLGNode node;
    node.patch = nullptr;
    node.handle = kNavNoHandle;
    node.twin = kNavNoHandle;
    node.clearance = -1;
    node.graphNode = 0xFFFF;
    node.entranceIndex = entranceIndex;
    return node;
}

// The registry, and the point lookup graphs use while a grid is set up.
struct Registry final : NavPointLookup {
    HighLevelGraph::Grid grid;
    int32_t tileCellsX = 0;
    int32_t tileCellsZ = 0;
    int32_t tileCountX = 0;
    int32_t tileCountZ = 0;
    HLGTile* tiles[kHLGTableSlots] = {};
    HLGTile* registeredStorage[HighLevelGraph::kMaxActiveTiles];
    HLGTile* activeStorage[HighLevelGraph::kMaxActiveTiles];
    Array<HLGTile*> registered{kMEMTAG_Navigation};
    Array<HLGTile*> active{kMEMTAG_Navigation};
    HLGSearch* search = nullptr;
    bool suspended = false;
    // The search's per-node index, by active list position.
    uint32_t searchBase[HighLevelGraph::kMaxActiveTiles] = {};
    uint32_t searchCount[HighLevelGraph::kMaxActiveTiles] = {};
    // Two even with no tiles, for the start and goal slots.
    uint32_t searchSize = 2;
    HLGNode startNode = SpecialNode(kHLGStartEntrance);
    HLGNode goalNode = SpecialNode(kHLGGoalEntrance);
    NavPointLookup* previousLookup = nullptr;
    vec3 previousOrigin{0, 0, 0};

    // Both lists begin on storage inside the registry, with room for as many tiles as may be
    // active.
    Registry() {
        registered.AttachBuffer(registeredStorage, HighLevelGraph::kMaxActiveTiles);
        active.AttachBuffer(activeStorage, HighLevelGraph::kMaxActiveTiles);
    }

    Patch* FindTerrainPatchAt(const vec3& point) const override {
        int32_t x = 0;
        int32_t z = 0;
        if (!HighLevelGraph::CellOf(point, x, z))
            return nullptr;
        const HLGTile* tile = HighLevelGraph::TileAt(x, z);
        return tile != nullptr ? tile->TerrainPatchAtPoint(point) : nullptr;
    }
    // Relies on the full patch lookup, so it is true where that lookup chooses a mesh over the
    // terrain, not merely where some mesh exists.
    bool HasMeshSurfaceOver(const vec3& point) const override {
        const Patch* patch = HighLevelGraph::PatchAt(point);
        const NavigationGraph* graph = patch != nullptr ? patch->GetGraph() : nullptr;
        return graph != nullptr && graph->GetGraphKind() == kNavGraph_Mesh;
    }
};

// Built on first use, so callers do not depend on the initialization order of globals in other
// translation units.
Registry& R() {
    static Registry registry;
    return registry;
}

}  // namespace

// ---- Set-up.

void HighLevelGraph::SetUpGrid(const vec3& tileSize, const vec3& corner, int32_t firstColumn, int32_t lastColumn,
                               int32_t firstRow, int32_t lastRow) {
    Registry& r = R();
    if (r.grid.set)
        TearDown();
    r.grid = Grid{tileSize, corner, firstColumn, lastColumn, firstRow, lastRow, true};
    r.tileCellsX = FloatToInt32Saturating(tileSize.x);
    r.tileCellsZ = FloatToInt32Saturating(tileSize.z);
    // Both ends are inclusive, so -8..7 makes 16 columns, and a last column below the first makes
    // none. The 64-bit difference keeps extreme ends from overflowing.
    r.tileCountX = int32_t(Clamp<int64_t>(int64_t(lastColumn) - firstColumn + 1, 0, INT32_MAX));
    r.tileCountZ = int32_t(Clamp<int64_t>(int64_t(lastRow) - firstRow + 1, 0, INT32_MAX));
    for (HLGTile*& tile : r.tiles)
        tile = nullptr;
    r.search = nullptr;
    r.suspended = false;
    if (firstColumn < HLGTile::kMinTileCoord || lastColumn > HLGTile::kMaxTileCoord ||
        firstRow < HLGTile::kMinTileCoord || lastRow > HLGTile::kMaxTileCoord)
        Trace::Printf(TT_SAI, TL_Warning,
                      "HighLevelGraph: tiles (%d..%d, %d..%d) reach beyond -16..15: the outer tiles have no navigation",
                      firstColumn, lastColumn, firstRow, lastRow);
    // The earlier origin and lookup are remembered so that TearDown can put them back.
    r.previousOrigin = SetNavWorldOrigin(corner);
    r.previousLookup = SetNavPointLookup(&r);
}

void HighLevelGraph::TearDown() {
    Registry& r = R();
    if (!r.grid.set)
        return;
    PathRequestManager::ReleaseGraphSearches();
    // Unregistering reorders the list (and may destroy tiles): work on a
    // copy, each tile exactly once.
    Array<HLGTile*> tiles(r.registered);
    for (HLGTile* tile : tiles) {
        if (tile->IsActive()) {
            // Read afresh for each tile, before DestroyGlobal sets the suspended flag. If the
            // search was already torn down by someone else, it stays that way instead of being
            // rebuilt here.
            const bool bracket = !r.suspended;
            if (bracket)
                HLGSearch::DestroyGlobal();
            tile->Deactivate();
            if (bracket)
                HLGSearch::CreateGlobal();
        }
        Unregister(*tile);
    }
    r.registered.ClearKeepStorage();
    r.active.ClearKeepStorage();
    for (HLGTile*& tile : r.tiles)
        tile = nullptr;
    delete r.search;
    r.search = nullptr;
    r.suspended = false;
    // The lookup is put back only if this registry is still the installed one, so a lookup
    // installed later is not displaced.
    if (GetNavPointLookup() == &r)
        SetNavPointLookup(r.previousLookup);
    SetNavWorldOrigin(r.previousOrigin);
    r.previousLookup = nullptr;
    r.grid = Grid();
}

const HighLevelGraph::Grid& HighLevelGraph::CurrentGrid() { return R().grid; }

// ---- Registry.

// Counted from the first tile, as TileAt counts: for a grid centred on
// tile 0 (first = -count / 2) this is (tile + count / 2) x size, and a grid
// whose first tile lies elsewhere (an even count from tile 0) keeps its
// tiles where TileAt finds them.
void HighLevelGraph::FirstCellOf(int32_t tileX, int32_t tileZ, int32_t& outCellX, int32_t& outCellZ) {
    const Registry& r = R();
    // The product is formed in 64 bits and then clamped. With first column -2 and 64 cells per
    // tile, tile -2 starts at cell 0 and tile 0 at cell 128.
    outCellX = int32_t(Clamp<int64_t>((int64_t(tileX) - r.grid.firstColumn) * r.tileCellsX, INT32_MIN, INT32_MAX));
    outCellZ = int32_t(Clamp<int64_t>((int64_t(tileZ) - r.grid.firstRow) * r.tileCellsZ, INT32_MIN, INT32_MAX));
}

int32_t HighLevelGraph::TileCellsX() { return R().tileCellsX; }
int32_t HighLevelGraph::TileCellsZ() { return R().tileCellsZ; }

bool HighLevelGraph::Register(HLGTile& tile, const vec3& position) {
    Registry& r = R();
    const HLGTileHeader& header = tile.Header();
    const int32_t slot = HLGTile::TableSlot(header.tileX, header.tileZ);
    // The tile's own id must match the slot of its coordinates, because handles are resolved by
    // slot and would otherwise lead to another tile.
    if (!r.grid.set || slot < 0 || slot != tile.TileId() || r.tiles[slot] != nullptr) {
        Trace::Printf(TT_SAI, TL_Error, "HighLevelGraph: tile (%d, %d) not registered: %s", header.tileX, header.tileZ,
                      !r.grid.set
                          ? "no grid is set up"
                          : (slot < 0 || slot != tile.TileId() ? "it lies outside the table" : "its slot is taken"));
        return false;
    }
    int32_t cellX = 0;
    int32_t cellZ = 0;
    FirstCellOf(header.tileX, header.tileZ, cellX, cellZ);
    // The tile gets its place before the table exposes it to lookups. It joins the active list
    // later, when the global search is built.
    tile.Place(position, cellX, cellZ);
    r.tiles[slot] = &tile;
    r.registered.PushBack(&tile);
    return true;
}

void HighLevelGraph::Unregister(HLGTile& tile) {
    Registry& r = R();
    // No job may search the tile's graphs, and none may hold a search of them.
    PathRequestManager::ReleaseGraphSearches();
    const int32_t slot = tile.TileId();
    // The slot is cleared only if it holds this tile, so a tile refused because its slot was taken
    // cannot evict the holder.
    if (slot >= 0 && uint32_t(slot) < kHLGTableSlots && r.tiles[slot] == &tile)
        r.tiles[slot] = nullptr;
    const int32_t index = r.registered.Find(&tile);
    if (index >= 0)
        r.registered.RemoveAtSwap(uint32_t(index));
    if (tile.IsActive())
        tile.Deactivate();
    if (const int32_t at = r.active.Find(&tile); at >= 0) {
        // Removal keeps the key order, unlike the swap used for the registered list, and the tiles
        // behind the gap need new indices.
        r.active.RemoveAt(uint32_t(at));
        for (uint32_t i = 0; i < r.active.Count(); ++i)
            r.active[i]->SetActiveIndex(int32_t(i));
    }
    tile.SetActiveIndex(-1);
    // Last: the release may destroy the tile.
    const uint32_t resource = tile.Header().resource;
    if (RsRefIsValid(resource)) {
        const RsRefBase ref(resource);
        if (Rs_InstanceMgr* manager = Rs_InstanceMgr::Get())
            if (Rs_Descriptor* descriptor = ref.GetDescriptor())
                manager->ReleaseInstance(ref.Row(), *descriptor);
    }
}

void HLGTile::Unregister(HLGTile& tile) { HighLevelGraph::Unregister(tile); }

const Array<HLGTile*>& HighLevelGraph::RegisteredTiles() { return R().registered; }
const Array<HLGTile*>& HighLevelGraph::ActiveTiles() { return R().active; }
Array<HLGTile*>& HighLevelGraph::MutableActiveTiles() { return R().active; }

uint32_t HighLevelGraph::ActivatedTileCount() {
    uint32_t count = 0;
    for (const HLGTile* tile : R().registered)
        count += tile->IsActive() ? 1 : 0;
    return count;
}

// The range check lets the handle lookups pass in whatever slot a handle decodes to.
HLGTile* HighLevelGraph::TileInSlot(uint32_t slot) { return slot < kHLGTableSlots ? R().tiles[slot] : nullptr; }

// ---- Search.

HLGSearch* HighLevelGraph::Search() { return R().search; }
bool HighLevelGraph::IsSearchSuspended() { return R().suspended; }
HLGNode& HighLevelGraph::StartNode() { return R().startNode; }
HLGNode& HighLevelGraph::GoalNode() { return R().goalNode; }

// Takes ownership of the search and deletes the one it replaces. Passing the current search again
// changes just the flag.
void HighLevelGraph::SetSearch(HLGSearch* search, bool suspended) {
    Registry& r = R();
    if (r.search != search)
        delete r.search;
    r.search = search;
    r.suspended = suspended;
}

uint32_t HighLevelGraph::LayOutSearchIndex() {
    Registry& r = R();
    uint32_t size = 0;
    for (uint32_t i = 0; i < r.active.Count() && i < kMaxActiveTiles; ++i) {
        // Each base is the sum of the counts before it: tiles with 10 and 20 nodes get bases 0 and
        // 10, and the size is 32 with the two special slots.
        r.searchBase[i] = size;
        r.searchCount[i] = r.active[i]->NodeCount();
        size += r.searchCount[i];
    }
    r.searchSize = size + 2;
    return r.searchSize;
}

uint32_t HighLevelGraph::SearchIndexSize() { return R().searchSize; }

int32_t HighLevelGraph::SearchSlotOf(uint32_t handle) {
    const Registry& r = R();
    const HLGTile* tile = TileInSlot(HLGHandleSlot(handle));
    if (tile == nullptr)
        return -1;
    const int32_t at = tile->ActiveIndex();
    const uint32_t index = HLGHandleIndex(handle);
    // The tile's recorded index is checked against the list itself, and the node index against the
    // count from the last layout. With bases 0 and 10, node 3 of the second tile gets slot 13.
    if (at < 0 || uint32_t(at) >= r.active.Count() || r.active[uint32_t(at)] != tile || index >= r.searchCount[at])
        return -1;
    return int32_t(r.searchBase[at] + index);
}

// Emptying the list does not deactivate the tiles: they keep their own active state, from which
// CreateGlobal collects them again. Until then, region updates and the fallback search find no
// tiles.
void HLGSearch::DestroyGlobal() {
    PathRequestManager::ReleaseGraphSearches();
    HighLevelGraph::SetSearch(nullptr, true);
    Array<HLGTile*>& active = HighLevelGraph::MutableActiveTiles();
    for (HLGTile* tile : active)
        tile->SetActiveIndex(-1);
    active.ClearKeepStorage();
}

void HLGSearch::CreateGlobal() {
    Array<HLGTile*>& active = HighLevelGraph::MutableActiveTiles();
    for (HLGTile* tile : active)
        tile->SetActiveIndex(-1);
    active.ClearKeepStorage();
    for (HLGTile* tile : HighLevelGraph::RegisteredTiles())
        if (tile->IsActive())
            active.PushBack(tile);
    // Registration order shifts when tiles are removed by swapping, so sorting by key makes the
    // order depend on the tiles alone.
    std::sort(active.begin(), active.end(), [](const HLGTile* a, const HLGTile* b) { return a->Key() < b->Key(); });
    for (uint32_t i = 0; i < active.Count(); ++i)
        active[i]->SetActiveIndex(int32_t(i));
    HighLevelGraph::LayOutSearchIndex();
    // If the allocation fails the search is null although the graph does not count as suspended,
    // so a caller must test the pointer as well.
    HighLevelGraph::SetSearch(new (std::nothrow) HLGSearch(), false);
    PathRequestManager::OnHighLevelGraphChanged();
}

HLGSearch* HLGSearch::Global() { return HighLevelGraph::Search(); }
bool HLGSearch::IsTornDown() { return HighLevelGraph::IsSearchSuspended(); }

// ---- Region updates.

int32_t HighLevelGraph::CollectRegionBoxes(EntityHandleArray& entities, Array<NavRect>& out) {
    const TeamCollisionFilter* filter = PhysicsSystem::GetCollisionFilter();
    int32_t added = 0;
    for (uint32_t i = 0; i < entities.Count(); ++i) {
        Entity* entity = entities.Resolve(i);
        auto* body = entity != nullptr ? entity->GetComponent<CoPhysicsRigidBody>() : nullptr;
        if (body == nullptr || !body->IsActive() || !body->TakesPartInPathing())
            continue;
        // Without a collision filter no body is rejected by layer.
        if (filter != nullptr && !filter->IsCollisionEnabled(body->GetCollisionFilter(), kRegionLayer))
            continue;
        const Box3 bounds = body->ComputeWorldBounds();
        // Boxes are appended to what the caller already has in out, while the returned count
        // covers just this call.
        out.PushBack(NavRect{bounds.min.x, bounds.min.z, bounds.max.x, bounds.max.z});
        ++added;
    }
    return added;
}

void HighLevelGraph::CollectPatchesInBox(const NavRect& box, Array<uint32_t>& out) {
    for (const HLGTile* tile : R().active)
        tile->CollectPatchesInBoxes(out, &box, 1);
}

void HighLevelGraph::ApplyRegionUpdates(uint32_t count, const NavRect* boxes) {
    Registry& r = R();
    PathRequestManager::ReleaseGraphSearches();
    const bool suspended = r.suspended;
    // The search goes, but the active list stays, because the loop below walks it. The suspended
    // state is passed through unchanged.
    SetSearch(nullptr, suspended);
    if (boxes != nullptr)
        for (HLGTile* tile : r.active)
            tile->ApplyRegionUpdates(count, boxes);
    if (!suspended) {
        // The rebuild can change node counts, so the index is laid out again before a new search
        // is made. This happens even when boxes is null.
        LayOutSearchIndex();
        SetSearch(new (std::nothrow) HLGSearch(), false);
        PathRequestManager::OnHighLevelGraphChanged();
    }
}

// ---- Lookups.

bool HighLevelGraph::CellOf(const vec3& point, int32_t& outCellX, int32_t& outCellZ) {
    if (std::isnan(point.x) || std::isnan(point.z))
        return false;
    const vec3& origin = GetNavWorldOrigin();
    // Adding 1 before truncating and subtracting it afterwards keeps points just below the origin
    // out of cell 0: -0.5 gives -1, while 3.7 gives 3. The 64-bit step keeps the subtraction from
    // overflowing at the lowest integer.
    outCellX =
        int32_t(Clamp<int64_t>(int64_t(FloatToInt32Saturating(point.x - origin.x + 1.0f)) - 1, INT32_MIN, INT32_MAX));
    outCellZ =
        int32_t(Clamp<int64_t>(int64_t(FloatToInt32Saturating(point.z - origin.z + 1.0f)) - 1, INT32_MIN, INT32_MAX));
    return true;
}

HLGTile* HighLevelGraph::TileAt(int32_t cellX, int32_t cellZ) {
    const Registry& r = R();
    // Negative cells are refused before dividing, since integer division rounds towards zero and
    // would put cell -1 in the first tile.
    if (!r.grid.set || cellX < 0 || cellZ < 0 || r.tileCellsX <= 0 || r.tileCellsZ <= 0)
        return nullptr;
    const int32_t indexX = cellX / r.tileCellsX;
    const int32_t indexZ = cellZ / r.tileCellsZ;
    if (indexX >= r.tileCountX || indexZ >= r.tileCountZ)
        return nullptr;
    // Turns the grid index back into a tile coordinate: with first column -2 and 64 cells per
    // tile, cell 130 has index 2 and belongs to tile 0. Tiles outside the table have no slot.
    const int32_t slot = HLGTile::TableSlot(r.grid.firstColumn + indexX, r.grid.firstRow + indexZ);
    return slot >= 0 ? r.tiles[slot] : nullptr;
}

Patch* HighLevelGraph::PatchAt(const vec3& point) {
    int32_t x = 0;
    int32_t z = 0;
    if (!CellOf(point, x, z))
        return nullptr;
    const HLGTile* tile = TileAt(x, z);
    return tile != nullptr ? tile->FindPatchAt(point, x, z) : nullptr;
}

Patch* HighLevelGraph::FallbackPatchAt(const vec3& point, const TerrainPatch* terrain) {
    float best = kNoHeight;
    if (terrain != nullptr) {
        uint32_t cell = 0;
        // The allowance of 1 lets a mesh slightly below the terrain still win: over terrain at 10,
        // a surface at 9.5 is accepted and one at 8.9 is not.
        if (terrain->Graph().FindNodeAtPoint(point, cell))
            best = terrain->Graph().GetHeightOnNode(cell, point) - 1.0f;
    }
    Patch* found = nullptr;
    for (const HLGTile* tile : R().active) {
        if (tile->IsDetached())
            continue;
        for (NavMeshPatch* mesh : tile->MeshPatches()) {
            uint32_t node = 0;
            if (!mesh->Graph().FindNodeAtPoint(point, node))
                continue;
            const float height = mesh->Graph().ProjectPointOnNode(node, point).y;
            // Strictly higher, so of two equal surfaces the one met first in the active order is
            // kept.
            if (height > best) {
                best = height;
                found = mesh;
            }
        }
    }
    return found;
}

// When the point has no cell or no tile, both outputs are left untouched, so read them only after
// a true result.
bool HighLevelGraph::PatchAndNodeAt(const vec3& point, Patch*& outPatch, uint32_t& outNode) {
    int32_t x = 0;
    int32_t z = 0;
    if (!CellOf(point, x, z))
        return false;
    const HLGTile* tile = TileAt(x, z);
    return tile != nullptr && tile->PatchAndNodeAt(x, z, point, outPatch, outNode);
}

Patch* HighLevelGraph::ResolvePatch(uint32_t handle) {
    const HLGTile* tile = TileInSlot(HLGHandleSlot(handle));
    return tile != nullptr ? tile->OwnPatch(handle) : nullptr;
}

HLGNode* HighLevelGraph::ResolveNode(uint32_t handle) {
    HLGTile* tile = TileInSlot(HLGHandleSlot(handle));
    const uint32_t index = HLGHandleIndex(handle);
    // An entry with a null patch counts as unused, so a handle to it resolves to null even though
    // its index is in range.
    if (tile == nullptr || index >= tile->NodeCount() || tile->Node(index).patch == nullptr)
        return nullptr;
    return &tile->Node(index);
}

HLGNode* HighLevelGraph::ResolveTwin(const HLGNode& node) { return ResolveNode(node.twin); }

HLGPortal* HighLevelGraph::ResolvePortal(uint32_t handle) {
    HLGTile* tile = TileInSlot(HLGHandleSlot(handle));
    const uint32_t index = HLGHandleIndex(handle);
    // Portals are numbered like nodes, so the node count bounds this index too.
    if (tile == nullptr || index >= tile->NodeCount() || tile->Portal(index).patch == nullptr)
        return nullptr;
    return &tile->Portal(index);
}

}  // namespace Yx
