/*
 * Holds one tile's patches, nodes and portals, and joins them to the tiles around it. Place puts
 * the graphs at their world position, Activate links entrances with the active neighbours and
 * applies obstructions, and Deactivate undoes the links on both sides. Point lookups turn a
 * position into a cell relative to the tile's first cell, then into a grid patch or a mesh above
 * it. Handles carry a tile slot and an index, so they resolve here or through m_neighbours, one
 * step away at most. Grid patches take the low patch indices and mesh patches follow them.
 */
#include "navigation/hlg_tile.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <new>

#include "core/math_util.h"
#include "core/memory.h"
#include "core/trace.h"
#include "navigation/high_level_graph.h"
#include "navigation/patch.h"
#include "navigation/path_obstruction.h"
#include "physics/terrain/heightfield_preparation.h"
#include "physics/terrain/sampled_height_field.h"
#include "platform/physkit/pk_shape.h"

namespace Yx {

namespace {

// Atomic because tiles may be built on the resource thread; relaxed order is enough for a bare
// count that guards no other data.
std::atomic<uint32_t> g_liveTiles{0};

constexpr int32_t kTileGrid = int32_t(TerrainGraph::kGridSize);

// Slots by (dx + 1) + 3 (dz + 1).
constexpr int32_t kSlotOfDirection[9] = {7, 0, 1, 6, -1, 2, 5, 4, 3};
// The inverse of kSlotOfDirection: direction (1, 0) has index 2 + 3 = 5, which holds slot 2, and
// entry 2 here is (1, 0) again. The two tables must change together.
constexpr int32_t kDirectionOfSlot[8][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};

}  // namespace

int32_t HLGTile::NeighbourSlot(int32_t dx, int32_t dz) {
    if (dx < -1 || dx > 1 || dz < -1 || dz > 1)
        return -1;
    return kSlotOfDirection[(dx + 1) + 3 * (dz + 1)];
}

void HLGTile::NeighbourDirection(int32_t slot, int32_t& outDx, int32_t& outDz) {
    // The mask keeps the table index in 0..7, so slot 9 reads as slot 1.
    const int32_t s = slot & 7;
    outDx = kDirectionOfSlot[s][0];
    outDz = kDirectionOfSlot[s][1];
}

int32_t HLGTile::TableSlot(int32_t tileX, int32_t tileZ) {
    if (tileX < kMinTileCoord || tileX > kMaxTileCoord || tileZ < kMinTileCoord || tileZ > kMaxTileCoord)
        return -1;
    // Row by row from the lowest corner: tile (-16, -16) gets slot 0, (0, 0) gets 16 x 32 + 16 =
    // 528 and (15, 15) gets 1023.
    return (tileZ - kMinTileCoord) * int32_t(kHLGTableSide) + (tileX - kMinTileCoord);
}

uint32_t HLGTile::LiveCount() { return g_liveTiles.load(std::memory_order_relaxed); }

float HLGTile::PortalParameter(const HLGPortal& portal, const vec2& nodePosition, const vec3& tileOrigin) {
    const float ax = tileOrigin.x + portal.a.x;
    const float az = tileOrigin.z + portal.a.z;
    const float ux = portal.b.x - portal.a.x;
    const float uz = portal.b.z - portal.a.z;
    const float lengthSquared = ux * ux + uz * uz;
    // Written as a negated test so that a NaN length also returns 0 instead of reaching the
    // division.
    if (!(lengthSquared > 0.0f))
        return 0.0f;
    // The result is not clamped. For a portal running 4 units along x, a node 1 unit past a gives
    // 4 / 16 = 0.25, and one 6 units past it gives 1.5, beyond b.
    return ((nodePosition.x - ax) * ux + (nodePosition.y - az) * uz) / lengthSquared;
}

HLGTile::HLGTile(int32_t tileId, const HLGTileHeader& header, int32_t sampleCountX, int32_t sampleCountZ)
    : m_tileId(tileId), m_header(header), m_origin(header.origin) {
    g_liveTiles.fetch_add(1, std::memory_order_relaxed);
    SetSampleCounts(sampleCountX, sampleCountZ);
}

HLGTile::~HLGTile() {
    // The patches go first, while the obstructed list they remove themselves from still exists.
    DestroyPatches();
    // Only a lock taken by ResolveTerrainShape is given back; a shape handed in through
    // SetTerrainShape leaves the flag false.
    if (m_terrainShapeLocked && !m_detached)
        m_header.terrainShape.Unlock();
    g_liveTiles.fetch_sub(1, std::memory_order_relaxed);
}

void HLGTile::DestroyPatches() {
    // Patches leave the obstructed list as they go.
    for (TerrainPatch* patch : m_terrainPatches)
        delete patch;
    for (NavMeshPatch* patch : m_meshPatches)
        delete patch;
    m_terrainPatches.Clear();
    m_meshPatches.Clear();
    m_grid.Clear();
    // The terrain patches were built on slices of this block, so it is freed only after they are
    // deleted.
    Memory::Free(m_cellBlock);
    m_cellBlock = nullptr;
    m_cellBlockSize = 0;
}

bool HLGTile::SetSampleCounts(int32_t countX, int32_t countZ) {
    // Patch handles contain grid indices and mesh indices start at GridSize, so resizing under
    // existing patches would make their handles resolve wrongly.
    if (!m_terrainPatches.IsEmpty() || !m_meshPatches.IsEmpty())
        return false;
    if (countX <= 0 || countZ <= 0)
        return false;
    // Whole patches only: with 32 cells a side, 100 samples give 3 patches and the last 4 samples
    // belong to none. The 64-bit product cannot overflow before it is compared with the limit.
    const int64_t perRow = countX / kTileGrid;
    const int64_t perColumn = countZ / kTileGrid;
    if (perRow * perColumn > int64_t(kMaxGridPatches))
        return false;
    m_cellsX = countX;
    m_cellsZ = countZ;
    m_patchesPerRow = int32_t(perRow);
    m_patchesPerColumn = int32_t(perColumn);
    m_grid.Clear();
    if (!m_grid.TryResize(uint32_t(perRow * perColumn)))
        return false;
    for (TerrainPatch*& entry : m_grid)
        entry = nullptr;
    return true;
}

TerrainPatch* HLGTile::GridPatch(int32_t column, int32_t row) const {
    if (column < 0 || row < 0 || column >= m_patchesPerRow || row >= m_patchesPerColumn)
        return nullptr;
    return m_grid[uint32_t(row * m_patchesPerRow + column)];
}

// The x coordinate fills the high half and the low 16 bits of z the low half. Tile (1, 0) gives
// 65536 and (1, -1) gives 131071, so within one x the negative z values sort after the others.
int32_t HLGTile::Key() const { return int32_t(uint32_t(m_header.tileX) << 16 | (uint32_t(m_header.tileZ) & 0xFFFFu)); }

// ---- Building in memory.

bool HLGTile::CreateTerrainGrid(uint8_t fill) {
    if (!m_terrainPatches.IsEmpty() || GridSize() == 0)
        return false;
    const uint32_t count = GridSize();
    // One allocation serves the whole grid, and each patch gets its own run of cells: with 1024
    // cells a patch, patch 5 starts at byte 5120.
    m_cellBlockSize = count * TerrainGraph::kCellCount;
    m_cellBlock = static_cast<uint8_t*>(Memory::Alloc(m_cellBlockSize, 16, kMEMTAG_Navigation));
    if (m_cellBlock == nullptr) {
        m_cellBlockSize = 0;
        return false;
    }
    std::memset(m_cellBlock, fill, m_cellBlockSize);
    for (int32_t row = 0; row < m_patchesPerColumn; ++row) {
        for (int32_t column = 0; column < m_patchesPerRow; ++column) {
            const uint32_t index = uint32_t(row * m_patchesPerRow + column);
            auto* patch = new (std::nothrow) TerrainPatch(MakeHLGHandle(uint32_t(m_tileId), index), this, column, row,
                                                          m_cellBlock + size_t(index) * TerrainGraph::kCellCount);
            // The patches made so far stay in the lists, so DestroyPatches still frees them.
            if (patch == nullptr)
                return false;
            patch->Graph().AddTileOrigin(m_origin);
            m_terrainPatches.PushBack(patch);
            m_grid[index] = patch;
        }
    }
    return true;
}

NavMeshPatch* HLGTile::AddMeshPatch(NavMeshSource&& source) {
    // Mesh indices continue after the grid places: with a grid of 1024 the third mesh gets index
    // 1026, which OwnPatch turns back into mesh 2.
    auto* patch =
        new (std::nothrow) NavMeshPatch(MakeHLGHandle(uint32_t(m_tileId), GridSize() + m_meshPatches.Count()), this);
    if (patch == nullptr)
        return nullptr;
    // The graph is built before the patch enters the list, so a refused mesh uses up no index.
    if (!patch->Graph().Build(static_cast<NavMeshSource&&>(source))) {
        delete patch;
        return nullptr;
    }
    patch->Graph().SetOrigin(patch->Graph().GetLocalOrigin() + m_origin);
    m_meshPatches.PushBack(patch);
    return patch;
}

void HLGTile::SetTerrainShape(YxSampledHeightFieldShape* shape) {
    // The lock on the shape being replaced is returned first; the new shape is not locked here,
    // and clearing the flag keeps the destructor from unlocking it.
    if (m_terrainShapeLocked && !m_detached)
        m_header.terrainShape.Unlock();
    m_terrainShapeLocked = false;
    m_terrainShape = shape;
}

// ---- Placement and activation.

void HLGTile::Place(const vec3& origin, int32_t firstCellX, int32_t firstCellZ) {
    m_origin = origin;
    m_firstCellX = firstCellX;
    m_firstCellZ = firstCellZ;
    // Computed from the local origin each time, so placing a tile again does not add the offsets
    // up.
    for (NavMeshPatch* patch : m_meshPatches)
        patch->Graph().SetOrigin(patch->Graph().GetLocalOrigin() + origin);
    for (TerrainPatch* patch : m_terrainPatches)
        patch->Graph().PlaceInWorld(origin, firstCellX, firstCellZ);
}

void HLGTile::ResolveTerrainShape() {
    // Does nothing once a shape is set or while the resource is not loaded; in the second case a
    // later activation tries again.
    if (m_terrainShape != nullptr || !m_header.terrainShape.IsLoaded())
        return;
    CollisionShape* record = m_header.terrainShape.Acquire();
    auto* shape = record != nullptr ? dynamic_cast<YxSampledHeightFieldShape*>(record->m_collisionShape) : nullptr;
    if (shape == nullptr) {
        // A record of another shape type is of no use here, so its lock goes back at once.
        if (record != nullptr)
            m_header.terrainShape.Unlock();
        return;
    }
    m_terrainShape = shape;
    m_terrainShapeLocked = true;
    // Held to the end of the function, so that testing for a heightfield and setting one happen as
    // a single step. A heightfield the shape already has is kept.
    HeightfieldPreparationLock hold;
    if (!shape->GetHeightfield().IsValid() && m_header.heightfield.IsValid())
        shape->SetHeightfield(m_header.heightfield);
}

bool HLGTile::Activate() {
    if (m_active)
        return true;
    // Checked before anything changes, so a refused tile stays exactly as it was.
    if (HighLevelGraph::ActivatedTileCount() >= HighLevelGraph::kMaxActiveTiles) {
        Trace::Printf(TT_SAI, TL_Error, "HLGTile::Activate: tile (%d, %d) left inactive: %u tiles are active already",
                      m_header.tileX, m_header.tileZ, HighLevelGraph::kMaxActiveTiles);
        return false;
    }
    m_active = true;
    ResolveTerrainShape();
    for (TerrainPatch* patch : m_terrainPatches)
        patch->LinkEntrances(nullptr);
    for (NavMeshPatch* patch : m_meshPatches)
        patch->LinkEntrances(nullptr);
    for (int32_t dx = -1; dx <= 1; ++dx) {
        for (int32_t dz = -1; dz <= 1; ++dz) {
            const int32_t slot = NeighbourSlot(dx, dz);
            HLGTile* neighbour = slot >= 0 ? m_neighbours[slot] : nullptr;
            // The centre direction has slot -1 and is skipped here as null. An inactive neighbour
            // is passed over too; it runs this same loop when its own turn comes.
            if (neighbour == nullptr || !neighbour->m_active)
                continue;
            for (TerrainPatch* patch : neighbour->m_terrainPatches)
                patch->LinkEntrances(this);
            for (NavMeshPatch* patch : neighbour->m_meshPatches)
                patch->LinkEntrances(this);
        }
    }
    // Obstructions come last, when the tile's entrances are already linked.
    if (PathObstructionManager* obstructions = PathObstructionManager::Get())
        obstructions->ApplyToTile(*this);
    return true;
}

void HLGTile::Deactivate() {
    // The loop ends only when the list is empty, so StripObstructions must take its patch off the
    // list. Reading the last entry afresh each time allows for that removal.
    while (!m_obstructedPatches.IsEmpty())
        m_obstructedPatches.Back()->StripObstructions();
    for (int32_t dx = -1; dx <= 1; ++dx) {
        for (int32_t dz = -1; dz <= 1; ++dz) {
            const int32_t slot = NeighbourSlot(dx, dz);
            if (slot < 0)
                continue;
            if (HLGTile* neighbour = m_neighbours[slot]) {
                for (TerrainPatch* patch : neighbour->m_terrainPatches)
                    patch->UnlinkEntrances(*this);
                for (NavMeshPatch* patch : neighbour->m_meshPatches)
                    patch->UnlinkEntrances(*this);
                // The neighbour's link is cleared only if it still names this tile; a link to
                // another tile is left alone. For the neighbour in slot 2 the link back is slot 6.
                if (neighbour->m_neighbours[OppositeSlot(slot)] == this)
                    neighbour->m_neighbours[OppositeSlot(slot)] = nullptr;
            }
            // Activate reads these links but does not fill them, so they must be set again before
            // the tile can join its neighbours.
            m_neighbours[slot] = nullptr;
        }
    }
    m_active = false;
}

// ---- Lookups.

TerrainPatch* HLGTile::PatchAtCell(int32_t column, int32_t row) const {
    int32_t dx = 0;
    int32_t dz = 0;
    // Shifted by one grid width at most. With 32 patches a row, column -1 becomes column 31 of the
    // neighbour at -x, while -40 becomes -8, which GridPatch answers with null. This counts on
    // neighbours having the same grid size.
    if (column < 0) {
        column += m_patchesPerRow;
        dx = -1;
    } else if (column >= m_patchesPerRow) {
        column -= m_patchesPerRow;
        dx = 1;
    }
    if (row < 0) {
        row += m_patchesPerColumn;
        dz = -1;
    } else if (row >= m_patchesPerColumn) {
        row -= m_patchesPerColumn;
        dz = 1;
    }
    if (dx == 0 && dz == 0)
        return GridPatch(column, row);
    // One step only: a neighbour of a neighbour is never asked.
    const HLGTile* neighbour = m_neighbours[NeighbourSlot(dx, dz)];
    return neighbour != nullptr ? neighbour->GridPatch(column, row) : nullptr;
}

bool HLGTile::RelativeCell(const vec3& point, int64_t& outX, int64_t& outZ) const {
    int32_t cellX = 0;
    int32_t cellZ = 0;
    if (!HighLevelGraph::CellOf(point, cellX, cellZ))
        return false;
    // Widened before subtracting so that cells far apart cannot overflow. The result may lie
    // outside the grid, and callers check the range.
    outX = int64_t(cellX) - m_firstCellX;
    outZ = int64_t(cellZ) - m_firstCellZ;
    return true;
}

TerrainPatch* HLGTile::TerrainPatchAtPoint(const vec3& point) const {
    if (m_detached)
        return nullptr;
    int64_t x = 0;
    int64_t z = 0;
    // The range is tested before the division, because integer division rounds towards zero: cell
    // -1 / 32 would give 0 and wrongly land in the first patch.
    if (!RelativeCell(point, x, z) || x < 0 || z < 0 || x >= int64_t(m_patchesPerRow) * kTileGrid ||
        z >= int64_t(m_patchesPerColumn) * kTileGrid)
        return nullptr;
    return GridPatch(int32_t(x / kTileGrid), int32_t(z / kTileGrid));
}

Patch* HLGTile::FindPatchAt(const vec3& point, int32_t cellX, int32_t cellZ) const {
    if (m_detached)
        return nullptr;
    const int64_t x = int64_t(cellX) - m_firstCellX;
    const int64_t z = int64_t(cellZ) - m_firstCellZ;
    TerrainPatch* terrain = nullptr;
    if (x >= 0 && z >= 0 && x < int64_t(m_patchesPerRow) * kTileGrid && z < int64_t(m_patchesPerColumn) * kTileGrid)
        terrain = GridPatch(int32_t(x / kTileGrid), int32_t(z / kTileGrid));
    if (terrain == nullptr)
        return HighLevelGraph::FallbackPatchAt(point, nullptr);
    if (terrain->LinkedMeshPatches().IsEmpty())
        return terrain;
    uint32_t cell = 0;
    const TerrainGraph& graph = terrain->Graph();
    const float ground = graph.FindNodeAtPoint(point, cell) ? graph.GetHeightOnNode(cell, point) : 0.0f;
    // A linked mesh wins over the terrain if its surface is less than 1 unit below the ground, and
    // after that the highest wins. With ground at 10, a mesh at 9.5 is taken, one at 8.9 is not,
    // and one at 12 replaces the first.
    float best = ground - 1.0f;
    Patch* found = terrain;
    for (uint32_t handle : terrain->LinkedMeshPatches()) {
        Patch* mesh = OwnPatch(handle);
        NavigationGraph* meshGraph = mesh != nullptr ? mesh->GetGraph() : nullptr;
        uint32_t node = 0;
        if (meshGraph == nullptr || !meshGraph->FindNodeAtPoint(point, node))
            continue;
        const float height = meshGraph->GetHeightOnNode(node, point);
        if (height > best) {
            best = height;
            found = mesh;
        }
    }
    return found;
}

bool HLGTile::PatchAndNodeAt(int32_t cellX, int32_t cellZ, const vec3& point, Patch*& outPatch,
                             uint32_t& outNode) const {
    Patch* patch = FindPatchAt(point, cellX, cellZ);
    NavigationGraph* graph = patch != nullptr ? patch->GetGraph() : nullptr;
    if (graph == nullptr)
        return false;
    if (graph->GetGraphKind() == kNavGraph_Mesh) {
        uint32_t node = 0;
        if (!graph->FindNodeAtPoint(point, node))
            return false;
        outPatch = patch;
        outNode = node;
        return true;
    }
    const auto& terrain = static_cast<const TerrainGraph&>(*graph);
    const int64_t x = int64_t(cellX) - terrain.GetCellOriginX();
    const int64_t z = int64_t(cellZ) - terrain.GetCellOriginZ();
    // The patch came from the cell but may belong to another placement or to the fallback, so the
    // cell is checked against this graph's own origin before it becomes an index.
    if (x < 0 || z < 0 || x >= kTileGrid || z >= kTileGrid)
        return false;
    outPatch = patch;
    // Cells are numbered row by row: relative cell (3, 2) is node 2 x 32 + 3 = 67. The outputs are
    // written only on success.
    outNode = uint32_t(z * kTileGrid + x);
    return true;
}

TerrainPatch* HLGTile::NeighbourTerrainPatch(const TerrainPatch& patch, int32_t dx, int32_t dz) const {
    return PatchAtCell(patch.Column() + dx, patch.Row() + dz);
}

void HLGTile::CollectPatchesInBoxes(Array<uint32_t>& out, const NavRect* boxes, uint32_t count) const {
    if (m_detached || boxes == nullptr || count == 0)
        return;
    // The box around all boxes rejects distant patches with one test. It also covers the gaps
    // between boxes, so a patch that meets it is still tested against each one.
    NavRect all = boxes[0];
    for (uint32_t k = 1; k < count; ++k) {
        all.minX = Min(all.minX, boxes[k].minX);
        all.minZ = Min(all.minZ, boxes[k].minZ);
        all.maxX = Max(all.maxX, boxes[k].maxX);
        all.maxZ = Max(all.maxZ, boxes[k].maxZ);
    }
    for (const TerrainPatch* patch : m_terrainPatches) {
        const NavRect bounds = patch->GetBounds();
        if (!bounds.Meets(all))
            continue;
        for (uint32_t k = 0; k < count; ++k) {
            if (bounds.Meets(boxes[k])) {
                out.PushBack(patch->GetHandle());
                // Stops at the first match, so a patch that meets several boxes is appended once.
                break;
            }
        }
    }
}

// ---- Nodes.

HLGNode* HLGTile::AllocateNode(uint32_t& outHandle) {
    uint32_t index = 0;
    if (!m_freeNodes.IsEmpty()) {
        index = m_freeNodes.Back();
        m_freeNodes.Resize(m_freeNodes.Count() - 1);
    } else {
        index = m_nodes.Count();
        if (index > kHLGIndexMask || m_nodes.PushBack(HLGNode()) < 0)
            return nullptr;
        // Nodes and portals share one index, so when the portal cannot be added the new node is
        // removed again to keep the arrays equally long.
        if (m_portals.PushBack(HLGPortal()) < 0) {
            m_nodes.Resize(index);
            return nullptr;
        }
    }
    outHandle = MakeHLGHandle(uint32_t(m_tileId), index);
    HLGNode& node = m_nodes[index];
    node = HLGNode();
    // The caller still has to set the patch in both the node and the portal: FindNode and
    // FindPortal treat a slot with a null patch as empty.
    node.handle = outHandle;
    m_portals[index] = HLGPortal();
    return &node;
}

void HLGTile::FreeNode(uint32_t index) {
    if (index >= m_nodes.Count())
        return;
    m_nodes[index] = HLGNode();
    m_portals[index] = HLGPortal();
    // The arrays never shrink here, so other nodes keep their indices. Free an index only once: a
    // second entry in the list would hand the same slot to two later allocations.
    m_freeNodes.PushBack(index);
}

// ---- Handles.

Patch* HLGTile::OwnPatch(uint32_t handle) const {
    if (HLGHandleSlot(handle) != uint32_t(m_tileId))
        return nullptr;
    const uint32_t index = HLGHandleIndex(handle);
    const uint32_t grid = GridSize();
    // A grid place without a patch returns its null entry. Past this test the index is at least
    // grid, so the unsigned subtraction below cannot wrap.
    if (index < grid)
        return m_grid[index];
    return index - grid < m_meshPatches.Count() ? m_meshPatches[index - grid] : nullptr;
}

HLGTile* HLGTile::FindTile(uint32_t handle) const {
    const uint32_t slot = HLGHandleSlot(handle);
    if (slot == uint32_t(m_tileId))
        return const_cast<HLGTile*>(this);
    // Only direct links are searched, so handles into a neighbour stop resolving once Deactivate
    // has cleared the link.
    for (HLGTile* neighbour : m_neighbours)
        if (neighbour != nullptr && uint32_t(neighbour->m_tileId) == slot)
            return neighbour;
    return nullptr;
}

Patch* HLGTile::FindPatch(uint32_t handle) const {
    const HLGTile* tile = FindTile(handle);
    return tile != nullptr ? tile->OwnPatch(handle) : nullptr;
}

HLGNode* HLGTile::FindNode(uint32_t handle) const {
    HLGTile* tile = FindTile(handle);
    const uint32_t index = HLGHandleIndex(handle);
    if (tile == nullptr || index >= tile->m_nodes.Count() || tile->m_nodes[index].patch == nullptr)
        return nullptr;
    return &tile->m_nodes[index];
}

HLGPortal* HLGTile::FindPortal(uint32_t handle) const {
    HLGTile* tile = FindTile(handle);
    const uint32_t index = HLGHandleIndex(handle);
    if (tile == nullptr || index >= tile->m_portals.Count() || tile->m_portals[index].patch == nullptr)
        return nullptr;
    return &tile->m_portals[index];
}

// ---- Obstructed patches.

void HLGTile::AddObstructedPatch(Patch* patch) {
    // Keeps one entry per patch however many obstructions touch it.
    if (m_obstructedPatches.Find(patch) < 0)
        m_obstructedPatches.PushBack(patch);
}

void HLGTile::RemoveObstructedPatch(Patch* patch) { m_obstructedPatches.Remove(patch); }

}  // namespace Yx
