// The two stored sections of a tile: graphs, then entrances, portals and
// pair costs.
#include <new>

#include "core/memory.h"
#include "navigation/hlg_tile.h"
#include "navigation/nav_record_io.h"
#include "navigation/patch.h"

namespace Yx {

namespace {

constexpr uint32_t kCells = TerrainGraph::kCellCount;
// A terrain record: column, row and the cells.
constexpr uint64_t kTerrainRecordBytes = 8 + kCells;
// The smallest stored entrance list (handle and count) and a node's
// entrance (index and graph node).
constexpr uint64_t kMinMeshRecordBytes = 4;
constexpr uint64_t kMinNodeBytes = 4;

// Whether a terrain patch is stored: it has a valid cell (counted afresh:
// the graph's cached count predates rebuilds).
bool IsStored(const TerrainPatch& patch) {
    // The cells are read through Field rather than IsNodeValid, so the answer comes from the bytes
    // as they are now. One cell below kFieldBlocked is enough; a patch whose cells are all blocked
    // is left out of both sections.
    const uint8_t* cells = patch.Graph().Cells();
    for (uint32_t node = 0; node < kCells; ++node)
        if (TerrainGraph::Field(cells[node]) < TerrainGraph::kFieldBlocked)
            return true;
    return false;
}

}  // namespace

// Patches join the tile's lists as soon as they are made, before their contents are read. After a
// failure the tile therefore keeps a partial set; nothing is rolled back here.
bool HLGTile::ReadGraphSection(NavRecordReader& reader) {
    // A second read would replace m_cellBlock while the existing patches still point into it.
    if (!m_terrainPatches.IsEmpty() || !m_meshPatches.IsEmpty())
        return reader.Fail("the tile's graphs were read already");
    uint32_t count = 0;
    // The record size lets an impossible count be refused before anything is allocated for it.
    if (!reader.SignedCount(count, kTerrainRecordBytes, "a terrain patch count exceeds the data"))
        return false;
    if (count > GridSize())
        return reader.Fail("more terrain patches than the tile's grid holds");
    if (count != 0) {
        // All terrain patches share one block, patch k owning the kCells bytes from k * kCells.
        // With no patches no block is made.
        m_cellBlockSize = count * kCells;
        m_cellBlock = static_cast<uint8_t*>(Memory::Alloc(m_cellBlockSize, 16, kMEMTAG_Navigation));
        if (m_cellBlock == nullptr) {
            m_cellBlockSize = 0;
            return reader.Fail("no memory for the cells");
        }
    }
    for (uint32_t k = 0; k < count; ++k) {
        int32_t column = 0;
        int32_t row = 0;
        if (!reader.I32(column) || !reader.I32(row))
            return false;
        if (column < 0 || row < 0 || column >= m_patchesPerRow || row >= m_patchesPerColumn)
            return reader.Fail("a terrain patch lies outside the tile's grid");
        // Grid slots run row by row: with 4 patches per row, column 1 of row 2 is slot 2 * 4 + 1 =
        // 9. The slot is also the index in the patch's handle, so terrain handles stay below
        // GridSize() and mesh handles start there.
        const uint32_t index = uint32_t(row * m_patchesPerRow + column);
        if (m_grid[index] != nullptr)
            return reader.Fail("a terrain patch is listed twice");
        uint8_t* cells = m_cellBlock + size_t(k) * kCells;
        auto* patch =
            new (std::nothrow) TerrainPatch(MakeHLGHandle(uint32_t(m_tileId), index), this, column, row, cells);
        if (patch == nullptr)
            return reader.Fail("no memory for a patch");
        m_terrainPatches.PushBack(patch);
        m_grid[index] = patch;
        patch->Graph().AddTileOrigin(m_origin);
        if (!reader.Bytes(cells, kCells))
            return false;
        // Writers store patches with a valid cell only.
        if (!IsStored(*patch))
            return reader.Fail("a terrain patch has no valid cell");
    }
    uint32_t meshes = 0;
    if (!reader.SignedCount(meshes, kMinMeshRecordBytes, "a mesh count exceeds the data"))
        return false;
    // The sum is taken in 64 bits so that it cannot wrap. The highest index given out, GridSize()
    // + meshes - 1, must still fit kHLGIndexMask.
    if (uint64_t(GridSize()) + meshes > uint64_t(kHLGIndexMask) + 1)
        return reader.Fail("more patches than handles can name");
    for (uint32_t k = 0; k < meshes; ++k) {
        auto* patch = new (std::nothrow) NavMeshPatch(MakeHLGHandle(uint32_t(m_tileId), GridSize() + k), this);
        if (patch == nullptr)
            return reader.Fail("no memory for a patch");
        m_meshPatches.PushBack(patch);
        if (!NavMeshGraph::Read(patch->Graph(), reader.Stream()))
            return reader.Fail("a navigation mesh record is refused");
        // The origin is stored relative to the tile, so the tile's own origin is added to place
        // the mesh in the world.
        patch->Graph().SetOrigin(patch->Graph().GetLocalOrigin() + m_origin);
    }
    return true;
}

// Both passes must apply the same IsStored test, or the count would disagree with the records that
// follow. Walking m_grid makes the order depend on the slots alone, not on the order in which
// patches were added.
void HLGTile::WriteGraphSection(NavRecordWriter& writer) const {
    uint32_t count = 0;
    for (const TerrainPatch* patch : m_grid)
        count += patch != nullptr && IsStored(*patch) ? 1 : 0;
    writer.I32(int32_t(count));
    for (const TerrainPatch* patch : m_grid) {
        if (patch == nullptr || !IsStored(*patch))
            continue;
        writer.I32(patch->Column());
        writer.I32(patch->Row());
        writer.Bytes(patch->Graph().Cells(), kCells);
    }
    // A mesh's handle comes from its place in this list, so writing in list order gives each mesh
    // the same index when it is read again.
    writer.I32(int32_t(m_meshPatches.Count()));
    for (const NavMeshPatch* patch : m_meshPatches)
        if (!NavMeshGraph::Write(writer.Stream(), patch->Graph()))
            writer.Fail();
}

// ReadGraphSection must have run first, since the patch lists it fills decide how many records are
// read here and in what order. That order matches the writer's because the graph section is itself
// written in grid order.
bool HLGTile::ReadPatchSection(NavRecordReader& reader) {
    uint32_t count = 0;
    if (!reader.SignedCount(count, kMinNodeBytes, "a node count exceeds the data"))
        return false;
    if (count > kHLGIndexMask + 1)
        return reader.Fail("more nodes than handles can name");
    // Nodes and portals are parallel arrays: one handle index names a node and its portal, so both
    // get the same size.
    if (!m_nodes.IsEmpty() || !m_nodes.TryResize(count) || !m_portals.TryResize(count))
        return reader.Fail("no memory for the nodes");
    for (TerrainPatch* patch : m_terrainPatches)
        if (!patch->ReadEntrances(reader))
            return false;
    for (NavMeshPatch* patch : m_meshPatches)
        if (!patch->ReadEntrances(reader))
            return false;
    for (TerrainPatch* patch : m_terrainPatches)
        if (!patch->ReadPortalsAndCosts(reader))
            return false;
    for (NavMeshPatch* patch : m_meshPatches)
        if (!patch->ReadPortalsAndCosts(reader))
            return false;
    // Slots no entrance uses are free, lowest first.
    for (uint32_t index = 0; index < count; ++index)
        if (m_nodes[index].patch == nullptr)
            FreeNode(index);
    return true;
}

// The node count includes free slots, so handle indices survive a round trip. If 10 slots exist
// and the stored entrances use 7, the reader sizes for 10 and frees the other 3. Patches skipped
// by WriteGraphSection must be skipped here too, or the reader would give records to the wrong
// patch.
void HLGTile::WritePatchSection(NavRecordWriter& writer) const {
    writer.I32(int32_t(m_nodes.Count()));
    for (const TerrainPatch* patch : m_grid)
        if (patch != nullptr && IsStored(*patch))
            patch->WriteEntrances(writer);
    for (const NavMeshPatch* patch : m_meshPatches)
        patch->WriteEntrances(writer);
    for (const TerrainPatch* patch : m_grid)
        if (patch != nullptr && IsStored(*patch))
            patch->WritePortalsAndCosts(writer);
    for (const NavMeshPatch* patch : m_meshPatches)
        patch->WritePortalsAndCosts(writer);
}

}  // namespace Yx
