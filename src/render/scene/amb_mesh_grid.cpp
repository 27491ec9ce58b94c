/*
 * Keeps a square window of cells around the camera and turns those that have a tile and pass the
 * view test into snapshots in the frame's lists. FillCell finds the region under a cell and
 * AttachTile looks up its tile; while the data does not resolve, Draw tries again each frame.
 * Update moves the window, so it runs before Draw for the frame to match the camera. m_order maps
 * window slots to cells, so a scroll moves indices and leaves the cells in place. Snapshots are
 * drawn through one process-wide hook.
 */
#include "render/scene/amb_mesh_grid.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/seam_registry.h"
#include "core/trace.h"
#include "render/scene/amb_mesh_snapshot.h"
#include "render/scene/render_residency.h"
#include "render/scene/scene_frame.h"
#include "resources/rs_clump.h"

namespace Yx {

float AmbMeshGrid::windMotion = 0.0f;

namespace {

constexpr float kWindRate = 0.006f;
constexpr float kCellHeight = 1024.0f;
constexpr float kNoDataHeight = 1000.0f;
constexpr float kOpenHalfWidth = 500.0f;
constexpr float kOpenDepth = 100.0f;
constexpr uint32_t kNoDataHandle = 0xFFFFFFF0u;  // -16

AmbMeshSnapshot::DrawHook g_ambDrawHook = nullptr;

// Halves away from zero.
int32_t RoundCells(float value) { return int32_t(std::lround(value)); }

// Distance in x and z from eye to the nearest and the farthest point of box.
void PlanarDistances(const Box3& box, const vec3& eye, float& nearest, float& farthest) {
    // At most one difference per axis is positive, and none when the eye is within the box, which
    // gives 0. For a box from 0 to 32, an eye at -10 gives 10 and an eye at 16 gives 0.
    const float dx = std::max({box.min.x - eye.x, 0.0f, eye.x - box.max.x});
    const float dz = std::max({box.min.z - eye.z, 0.0f, eye.z - box.max.z});
    nearest = std::sqrt(dx * dx + dz * dz);
    // The farther side on each axis leads to the farthest corner: for the same box an eye at -10
    // gives 42.
    const float fx = std::max(std::fabs(eye.x - box.min.x), std::fabs(eye.x - box.max.x));
    const float fz = std::max(std::fabs(eye.z - box.min.z), std::fabs(eye.z - box.max.z));
    farthest = std::sqrt(fx * fx + fz * fz);
}

}  // namespace

// ---- The snapshot.

AmbMeshSnapshot::DrawHook AmbMeshSnapshot::SetDrawHook(DrawHook hook) { return std::exchange(g_ambDrawHook, hook); }
YX_SEAM("AmbMeshSnapshot::SetDrawHook", "render/scene", g_ambDrawHook != nullptr);

// The hook's last argument is false here and true in DrawDepth; without a hook both answer false.
bool AmbMeshSnapshot::Draw(RenderContext& context) {
    return g_ambDrawHook != nullptr && g_ambDrawHook(*this, context, false);
}

bool AmbMeshSnapshot::DrawDepth(RenderContext& context) {
    return g_ambDrawHook != nullptr && g_ambDrawHook(*this, context, true);
}

// ---- Regions.

AmbMeshGrid::AmbMeshGrid() { Clear(); }

AmbMeshGrid::~AmbMeshGrid() { Destroy(); }

AmbMeshGrid::Region* AmbMeshGrid::FindRegionByKey(SceneKey key) {
    for (Region& region : m_regions)
        if (region.key == key)
            return &region;
    return nullptr;
}

void AmbMeshGrid::AddRegion(const AmbientRegionDesc& desc, SceneKey key, const vec3& position) {
    if (FindRegionByKey(key) != nullptr)
        return;
    Region region{key, position, desc, nullptr, false};
    // The region is stored whether or not a clump instance could be made. Cells find their tile
    // through the resolve service and not through the clump, so they can attach later.
    if (desc.data.IsValid()) {
        region.clump = RsClumpInstance::Create(desc.data);
        if (region.clump != nullptr) {
            RenderResidency::AddResourceListRefs(*region.clump);
        } else if (const auto request = GetAmbientTileServices().request) {
            request(desc.data, kDataPriority);
        }
    }
    // On failure the local copy still owns the clump, so it is given back here.
    if (m_regions.PushBack(region) < 0)
        DropRegion(region);
}

void AmbMeshGrid::DropRegion(Region& region) {
    if (region.clump != nullptr) {
        // The list references go while the instance still exists. The pointer is then nulled, so
        // dropping the region again would not release them twice.
        RenderResidency::ReleaseResourceListRefs(*region.clump);
        delete std::exchange(region.clump, nullptr);
    }
    if (region.desc.data.IsValid())
        region.desc.data.UnloadIfUnreferenced();
}

void AmbMeshGrid::RemoveRegion(SceneKey key) {
    for (uint32_t i = 0; i < m_regions.Count(); ++i) {
        if (!(m_regions[i].key == key))
            continue;
        // Cells let go first: their tiles point into the region's data, which DropRegion may
        // unload. With hasData false Draw skips them, and a Scroll that keeps them in the window
        // fills them again.
        for (Cell& cell : m_cells)
            if (cell.inRegion && cell.key == key) {
                cell.hasData = false;
                cell.valid = false;
                cell.tile = nullptr;
            }
        DropRegion(m_regions[i]);
        m_regions.RemoveAt(i);
        return;
    }
}

const AmbMeshGrid::Region* AmbMeshGrid::FindRegion(float x, float z, int32_t& column, int32_t& row) const {
    for (const Region& region : m_regions) {
        const vec3& centre = region.desc.centre;
        const vec3& size = region.desc.size;
        const float minX = centre.x - size.x * 0.5f;
        const float minZ = centre.z - size.z * 0.5f;
        // The low edges belong to the region and the high edges do not, so a point on the border
        // of two adjoining regions falls in one of them.
        if (!(x >= minX && x < centre.x + size.x * 0.5f && z >= minZ && z < centre.z + size.z * 0.5f))
            continue;
        // A size that is no multiple of the cell is rounded. With size 100 and cell size 32 there
        // are 3 columns, and a point 99 from the edge, in column 3 by division, is put in column
        // 2.
        const int32_t lastColumn = std::max(RoundCells(size.x / kCellSize) - 1, 0);
        const int32_t lastRow = std::max(RoundCells(size.z / kCellSize) - 1, 0);
        column = std::min(int32_t((x - minX) / kCellSize), lastColumn);
        row = std::min(int32_t((z - minZ) / kCellSize), lastRow);
        return &region;
    }
    return nullptr;
}

// ---- Cells.

void AmbMeshGrid::ClearCell(Cell& cell) {
    cell.data = RsRefBase(kNoDataHandle);
    cell.tile = nullptr;
    cell.inRegion = false;
    cell.key = {0, 0};
    cell.codes.Clear();
    cell.hasData = false;
    cell.valid = false;
    cell.visible = false;
}

// False leaves the cell's tile, codes and flags as they were, so the call can be repeated. True
// means the lookup is settled, even if it found no tile.
bool AmbMeshGrid::AttachTile(Cell& cell) {
    AmbientTileTable table;
    const auto resolve = GetAmbientTileServices().resolve;
    if (resolve == nullptr || !resolve(cell.data, table))
        return false;
    // The table's own size bounds the lookup, whatever the region claims.
    const int32_t column = std::clamp(cell.column, 0, int32_t(std::max(table.width, 1u)) - 1);
    const int32_t row = std::clamp(cell.row, 0, int32_t(std::max(table.height, 1u)) - 1);
    // Row-major: with width 4, column 2 of row 1 is index 6. The product is formed in 64 bits so
    // that it cannot wrap before the check against cellCount.
    const uint64_t index = uint64_t(column) + uint64_t(row) * table.width;
    int32_t tileIndex = -1;
    if (table.cells != nullptr && index < table.cellCount)
        tileIndex = table.cells[index];
    // A negative entry in the table is an ordinary empty cell and is not reported; bad stands for
    // a missing table or an index out of range.
    bool bad = table.cells == nullptr || index >= table.cellCount;
    if (tileIndex >= 0 && (table.tiles == nullptr || uint32_t(tileIndex) >= table.tileCount)) {
        tileIndex = -1;
        bad = true;
    }
    if (bad) {
        Region* region = FindRegionByKey(cell.key);
        if (region != nullptr && !region->reported) {
            region->reported = true;
            Trace::Printf(TT_Render, TL_Warning, "Ambient region %d,%d: cell %d,%d lies outside its data's tables",
                          cell.key.first, cell.key.second, cell.column, cell.row);
        }
    }
    cell.tile = tileIndex >= 0 ? &table.tiles[tileIndex] : nullptr;
    cell.codes.Clear();
    // The tile's own heights replace the provisional ones from FillCell, so the frustum test uses
    // a box that fits. The codes get one zeroed slot per mesh.
    if (cell.tile != nullptr) {
        cell.box.min.y = cell.tile->minY;
        cell.box.max.y = cell.tile->maxY;
        cell.extents = cell.box.max - cell.box.min;
        cell.codes.Resize(cell.tile->meshCount);
        for (uint32_t& code : cell.codes)
            code = 0;
    }
    // The two flags are read together: both set means a tile is attached, hasData alone means the
    // data is still awaited, and valid alone means there is nothing to draw.
    cell.hasData = cell.tile != nullptr;
    cell.valid = true;
    return true;
}

void AmbMeshGrid::FillCell(Cell& cell, int32_t column, int32_t row) {
    ++m_fills;
    ClearCell(cell);
    // Column and row are window slots around m_centre, which must be set before. With 11 slots the
    // middle is 5, so column 0 lies 5 * 32 = 160 units below the centre and column 10 as far above
    // it.
    const vec3 p(m_centre.x + float(column - kSide / 2) * kCellSize, m_centre.y,
                 m_centre.z + float(row - kSide / 2) * kCellSize);
    int32_t regionColumn = 0;
    int32_t regionRow = 0;
    const Region* region = FindRegion(p.x, p.z, regionColumn, regionRow);
    if (region == nullptr) {
        // Outside the regions the box is far wider than a cell. If this is the centre cell, Update
        // leaves the window alone until the camera has moved more than 500 units from it in x or
        // z.
        cell.box = Box3(vec3(p.x - kOpenHalfWidth, p.y - kOpenDepth, p.z - kOpenHalfWidth),
                        vec3(p.x + kOpenHalfWidth, p.y + kNoDataHeight, p.z + kOpenHalfWidth));
        cell.extents = cell.box.max - cell.box.min;
        cell.centre = p;
        cell.valid = true;
        return;
    }
    const AmbientRegionDesc& desc = region->desc;
    cell.inRegion = true;
    cell.key = region->key;
    cell.data = desc.data;
    cell.column = regionColumn;
    cell.row = regionRow;
    // The box follows the region's grid, not the window point: with the region's edge at 0, a
    // point at 70 gets column 2 and the box from 64 to 96.
    const vec3 min(desc.centre.x - desc.size.x * 0.5f + float(regionColumn) * kCellSize, desc.centre.y,
                   desc.centre.z - desc.size.z * 0.5f + float(regionRow) * kCellSize);
    const float height = desc.data.IsValid() ? kCellHeight : kNoDataHeight;
    cell.box = Box3(min, min + vec3(kCellSize, height, kCellSize));
    cell.extents = cell.box.max - cell.box.min;
    cell.centre = cell.box.Centre();
    if (!desc.data.IsValid()) {
        cell.valid = true;
        return;
    }
    if (!AttachTile(cell)) {
        // Not resident yet: the draw attaches the tile once it is.
        cell.hasData = true;
        cell.valid = false;
    }
}

void AmbMeshGrid::Reset() {
    for (Cell& cell : m_cells)
        if (cell.hasData) {
            cell.codes.Clear();
            cell.valid = false;
        }
    Clear();
}

void AmbMeshGrid::Clear() {
    // With the flag down the next Update places the whole window. The order returns to slot i
    // holding cell i.
    m_placed = false;
    for (uint32_t i = 0; i < kCellCount; ++i) {
        ClearCell(m_cells[i]);
        m_order[i] = int32_t(i);
    }
}

void AmbMeshGrid::Destroy() {
    // The cells drop their tile pointers before the regions release the data behind them.
    Clear();
    for (Region& region : m_regions)
        DropRegion(region);
    m_regions.Clear();
}

// ---- The window.

void AmbMeshGrid::Update(const vec3& camera) {
    if (m_regions.Count() == 0)
        return;
    // While the camera stays over the centre cell's box nothing is refilled; its height is not
    // tested.
    if (m_placed) {
        const Cell& centre = m_cells[m_order[kCentreSlot]];
        if (camera.x >= centre.box.min.x && camera.x <= centre.box.max.x && camera.z >= centre.box.min.z &&
            camera.z <= centre.box.max.z)
            return;
        // A centre cell with data has a box one cell wide, so the distance from its middle can be
        // counted in cells. With a middle of 80, a camera at 100 gives 20 / 32 = 0.625, rounded to
        // a scroll of 1.
        if (centre.hasData) {
            const vec3 middle = centre.box.Centre();
            const int32_t h = RoundCells((camera.x - middle.x) / kCellSize);
            const int32_t v = RoundCells((camera.z - middle.z) / kCellSize);
            if (std::abs(h) <= kMaxScroll && std::abs(v) <= kMaxScroll) {
                if (h != 0 || v != 0) {
                    // The centre moves by whole cells and does not jump to the camera, so the
                    // cells that are kept still line up with the new ones. It is set before Scroll
                    // because FillCell places cells from it.
                    m_centre = vec3(m_centre.x + float(h) * kCellSize, camera.y, m_centre.z + float(v) * kCellSize);
                    Scroll(h, v);
                }
                return;
            }
        }
    }
    // Clear also resets m_order, through which the loop below reaches the cells.
    Clear();
    m_centre = camera;
    for (int32_t row = 0; row < kSide; ++row)
        for (int32_t column = 0; column < kSide; ++column)
            FillCell(m_cells[m_order[row * kSide + column]], column, row);
    m_placed = true;
}

// Moves each cell h columns and v rows back. The shift wraps modulo the side, so each slot
// receives exactly one cell: with h = 1, column 5 goes to 4, and column 0 leaves the window and is
// reused as column 10.
void AmbMeshGrid::Scroll(int32_t h, int32_t v) {
    int32_t order[kCellCount];
    for (int32_t row = 0; row < kSide; ++row)
        for (int32_t column = 0; column < kSide; ++column) {
            const int32_t cell = m_order[row * kSide + column];
            const int32_t newColumn = column - h;
            const int32_t newRow = row - v;
            if (newColumn >= 0 && newColumn < kSide && newRow >= 0 && newRow < kSide) {
                order[newRow * kSide + newColumn] = cell;
                // A kept cell with a tile needs no work. One without a tile, or still waiting, is
                // looked up again, as the regions may have changed since.
                if (!m_cells[cell].hasData || !m_cells[cell].valid)
                    FillCell(m_cells[cell], newColumn, newRow);
            } else {
                // The remainder keeps the sign of the dividend, so kSide is added: -1 % 11 is -1,
                // which becomes 10.
                const int32_t wrappedColumn = ((newColumn % kSide) + kSide) % kSide;
                const int32_t wrappedRow = ((newRow % kSide) + kSide) % kSide;
                order[wrappedRow * kSide + wrappedColumn] = cell;
                FillCell(m_cells[cell], wrappedColumn, wrappedRow);
            }
        }
    // Built aside because the loop still reads the old order.
    std::copy(order, order + kCellCount, m_order);
}

// ---- Drawing.

void AmbMeshGrid::Draw(SceneFrame& frame) {
    windMotion = frame.worldTime * kWindRate;
    for (int32_t slot = 0; slot < int32_t(kCellCount); ++slot) {
        Cell& cell = m_cells[m_order[slot]];
        if (!cell.hasData)
            continue;
        // Data that has become resident since the fill is picked up here; otherwise the cell waits
        // for the next frame.
        if (!cell.valid && !AttachTile(cell))
            continue;
        if (cell.tile != nullptr)
            AddCellSnapshot(cell, frame);
    }
}

void AmbMeshGrid::AddCellSnapshot(Cell& cell, SceneFrame& frame) {
    // The drawAllAmbientCells option lets a cell outside the frustum through, with visible left
    // false.
    cell.visible = frame.viewB.worldFrustum.IntersectsBox(cell.box);
    if (!cell.visible && frame.settings.options.drawAllAmbientCells == 0)
        return;
    float nearest = 0.0f;
    float farthest = 0.0f;
    PlanarDistances(cell.box, frame.viewB.position, nearest, farthest);
    const vec3& player = frame.playerPosition;
    cell.playerInside = player.x >= cell.box.min.x && player.x <= cell.box.max.x && player.z >= cell.box.min.z &&
                        player.z <= cell.box.max.z;
    cell.whollyNear = false;
    bool any = false;
    // For a cell 32 wide this is 48, more than its diagonal of about 45.3, so no fade distance is
    // shorter than the cell itself.
    const float cellReach = 1.5f * std::max(cell.extents.x, cell.extents.z);
    for (uint32_t i = 0; i < cell.codes.Count() && i < cell.tile->meshCount; ++i) {
        const AmbientTileMesh& mesh = cell.tile->meshes[i];
        const float fade = std::max(mesh.fadeDistance, cellReach);
        uint32_t code = 0;
        // With range 60 and fade 48 the mesh is drawn while the nearest point is closer than 108.
        // It loses the fading code once the farthest point is within 48, and counts as close below
        // 0.8 * 48 + 5 = 43.4.
        if (mesh.range + fade > nearest) {
            code = kCode_Drawn | kCode_Fades;
            if (farthest < fade) {
                code = kCode_Drawn;
                cell.whollyNear = true;
            }
            if (0.8f * fade + 5.0f > nearest)
                code |= kCode_Close;
            any = true;
        }
        cell.codes[i] = code;
    }
    // The cell may be in view and still have each mesh out of range; it then counts as not
    // visible.
    if (!any) {
        cell.visible = false;
        return;
    }
    AmbMeshSnapshot* snapshot = frame.Place<AmbMeshSnapshot>();
    if (snapshot == nullptr)
        return;
    snapshot->owner = &frame;
    snapshot->tile = cell.tile;
    snapshot->bounds = cell.box;
    snapshot->sortDepth = nearest;
    // Depth in steps of 1/16384: a distance of 2.5 gives 40960. The cap keeps the product near
    // 1.6e16, within an int64_t, and also catches a distance that is not a number.
    snapshot->sortKey = snapshot->secondSortKey = int64_t((nearest < 1.0e12f ? nearest : 1.0e12f) * 16384.0f);
    snapshot->flags &= ~uint32_t(RenderSnapshot::kFlag_Colour);
    snapshot->nearDistance = nearest;
    snapshot->playerInside = cell.playerInside;
    snapshot->whollyNear = cell.whollyNear;
    snapshot->codeCount = cell.codes.Count();
    // The snapshot gets its own copy in the frame's arena, since a later fill or Draw rewrites the
    // cell's codes.
    if (ReservedArena* arena = frame.Arena(); arena != nullptr && snapshot->codeCount > 0) {
        auto* codes = static_cast<uint32_t*>(arena->Place(sizeof(uint32_t) * snapshot->codeCount));
        if (codes != nullptr)
            std::copy(cell.codes.begin(), cell.codes.end(), codes);
        snapshot->codes = codes;
        if (codes == nullptr)
            snapshot->codeCount = 0;
    }
    // A snapshot the decal list did not take is kept out of the ambient list too.
    if (frame.decals.PushBack(snapshot) >= 0)
        frame.ambient.PushBack(snapshot);
}

}  // namespace Yx
