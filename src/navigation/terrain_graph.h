// TerrainGraph: the navigation graph of one terrain patch, 32 x 32 cells of
// one world unit over the tile's heightfield. Cell index = row * 32 +
// column, rows towards +z and columns towards +x. One byte per cell:
//
//   bits 0-4  clearance field: 0-29 a walkable cell and its distance in
//             cells to the nearest invalid cell (29: that or more); 30 a cell
//             blocked at run time or by preparation; 31 solid
//   bits 5-6  cost class: entering costs 0, 1, 2 or 8 cell steps more
//   bit 7     forced-walkable: navigable whatever its clearance, never
//             blocked, and a walk that reaches it (when its mover accepts
//             it) succeeds at once
//
// A* runs inside one graph; the walk, the clearance direction and the
// preparation passes look past the border into the neighbouring patches'
// graphs through the patch.
//
// Operations after NavigationGraph's, in slot order: MarkCellBlocked,
// RenderToImage.
//
// Ownership: the cell bytes belong to the tile's data block, the patch and
// the heightfield to the tile. Threading: searches read the cells on
// workers; cells change on the main thread only while no search runs.
// AcquireSearch and ReleaseSearch share one pool of searches between all
// terrain graphs under one process-wide lock.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/vec2.h"
#include "core/vec3.h"
#include "navigation/navigation_graph.h"

namespace Yx {

class TerrainGraphCostModifier;
class YxSampledHeightFieldShape;

class TerrainGraph : public NavigationGraph {
public:
    static constexpr uint32_t kGridSize = 32;
    static constexpr uint32_t kCellCount = kGridSize * kGridSize;
    static constexpr uint8_t kFieldMask = 0x1F;
    static constexpr uint8_t kFieldBlocked = 30;
    static constexpr uint8_t kFieldSolid = 31;
    static constexpr uint8_t kClassMask = 0x60;
    static constexpr uint8_t kClassShift = 5;
    static constexpr uint8_t kForcedWalkable = 0x80;
    // Neighbour slots: towards -z, +x, +z, -x.
    static constexpr uint32_t kNeighbourCount = 4;

    // origin: the world corner of cell 0 (y the tile's base height); cells:
    // the 1024 cell bytes (not owned); the heightfield sample of cell 0.
    // The cell origin is -1 until the tile is placed.
    TerrainGraph(const vec3& origin, uint8_t* cells, int32_t sampleOffsetX, int32_t sampleOffsetZ);

    // The extra cost of entering a cell of the byte's class.
    static int32_t ClassCost(uint8_t cell) {
        static constexpr int32_t kClassCost[4] = {0, 16384, 32768, 131072};
        return kClassCost[(cell & kClassMask) >> kClassShift];
    }
    static uint32_t Field(uint8_t cell) { return cell & kFieldMask; }
    // The cell beside node in slot (0 -z, 1 +x, 2 +z, 3 -x); false where the
    // step would leave the grid.
    static bool StepInGrid(uint32_t node, uint32_t slot, uint32_t& outNeighbour) {
        const uint32_t column = node % kGridSize;
        const uint32_t row = node / kGridSize;
        switch (slot) {
            case 0:
                outNeighbour = node - kGridSize;
                return row > 0 && node < kCellCount;
            case 1:
                outNeighbour = node + 1;
                return column + 1 < kGridSize && node < kCellCount;
            case 2:
                outNeighbour = node + kGridSize;
                return row + 1 < kGridSize;
            case 3:
                outNeighbour = node - 1;
                return column > 0 && node < kCellCount;
            default:
                return false;
        }
    }
    // Pooled searches waiting in the shared pool (for tests and tools).
    static uint32_t PooledSearchCount();

    // ---- NavigationGraph.
    uint32_t GetNodeCount() const override { return kCellCount; }
    uint32_t GetMaxNeighbourCount(uint32_t) const override { return kNeighbourCount; }
    bool HasNeighbour(uint32_t node, uint32_t i) const override;
    uint32_t GetEdgeIndex(uint32_t, uint32_t i) const override { return i; }
    uint32_t GetNeighbour(uint32_t node, uint32_t i) const override;
    int32_t GetEdgeCost(uint32_t, uint32_t) const override;
    int32_t GetNodeCost(uint32_t node) const override;
    bool IsNodeValid(uint32_t node) const override;
    int32_t GetGraphKind() const override { return kNavGraph_Terrain; }
    Patch* GetPatch() const override { return m_patch; }
    void SetPatch(Patch* patch) override { m_patch = patch; }
    NavGraphSearch* AcquireSearch() override;
    void ReleaseSearch(NavGraphSearch* search) override;
    NavGraphCostModifier* CreateCostModifier(float radius, float avoidDistance) const override;
    int32_t GetClearance(uint32_t node, const vec3& point) const override;
    bool GetDirectionToInvalid(const vec3& point, uint32_t node, int32_t& outClearance,
                               vec2& outDirection) const override;
    uint32_t GetNodeAt(float x, float z) const override;
    bool FindNodeAt(float x, float z, uint32_t& outNode) const override;
    uint32_t GetNodeAtPoint(const vec3& point) const override { return GetNodeAt(point.x, point.z); }
    bool FindNodeAtPoint(const vec3& point, uint32_t& outNode) const override {
        return FindNodeAt(point.x, point.z, outNode);
    }
    bool IsPointInNode(uint32_t node, const vec3& point) const override;
    vec3 GetNodePosition(uint32_t node) const override;
    vec2 GetNodePosition2D(uint32_t node) const override;
    vec3 ProjectPointOnNode(uint32_t node, const vec3&) const override { return GetNodePosition(node); }
    // The world height at the cell (the tile's base height included, as
    // GetNodePosition gives it).
    float GetHeightOnNode(uint32_t node, const vec3& point) const override;
    bool IsNodeNavigable(const vec3& point, float radius, uint32_t node) const override;
    bool WalkLine(const vec3& start, const vec3& end, const Entity* entity, int32_t& outCost, vec3& outStopPoint,
                  int32_t reserved) const override;
    // h = h * 31 + byte over the cells in index order, 32-bit unsigned.
    uint32_t ComputeHash() const override;
    void DebugDraw(NavDebugViewer*) const override {}

    // ---- Own operations.
    // Sets a valid cell's field to 30 (keeping bits 5-7) unless it is
    // forced-walkable. node is not used.
    virtual void MarkCellBlocked(uint32_t node, uint8_t* cell);
    // One ARGB pixel per cell at (sampleOffsetX + column, sampleOffsetZ +
    // row), skipping pixels outside width x height: red for a field of 30 or
    // more, blue for forced-walkable, else grey by the node cost.
    virtual void RenderToImage(uint32_t* pixels, uint32_t pitchBytes, uint32_t width, uint32_t height) const;

    // ---- Further operations.
    // Cells with a field below 30, counted once and cached.
    int32_t CountValidCells();
    // Slots with a neighbour that is valid.
    uint32_t CountValidNeighbours(uint32_t node) const;
    // For a column or row up to one patch outside 0..31: the neighbouring
    // patch's graph and the cell there; false where there is none.
    bool LookupNeighbourCell(int32_t column, int32_t row, const TerrainGraph*& outGraph, uint32_t& outCell) const;
    // The parameter at which a ray from (px, pz), relative to the centre of
    // a unit cell, along (dx, dz) leaves the cell.
    static float RayCellExit(float px, float pz, float dx, float dz);
    // The same read as a distance: from (px, pz), an offset from the centre
    // of its cell, along the ground direction (dx, dz) to the cell's edge (in
    // units of the direction's length); 1e9 for a direction too short to
    // leave the cell.
    static float DistanceToCellEdge(float px, float pz, float dx, float dz) { return RayCellExit(px, pz, dx, dz); }

    // The cell byte; a node outside the grid reads as solid.
    uint8_t GetCell(uint32_t node) const { return node < kCellCount ? m_cells[node] : kFieldSolid; }
    uint8_t* Cells() const { return m_cells; }
    const vec3& GetOrigin() const { return m_origin; }
    const vec3& GetLocalOrigin() const { return m_localOrigin; }
    int32_t GetCellOriginX() const { return m_cellOriginX; }
    int32_t GetCellOriginZ() const { return m_cellOriginZ; }
    int32_t GetSampleOffsetX() const { return m_sampleOffsetX; }
    int32_t GetSampleOffsetZ() const { return m_sampleOffsetZ; }
    // The tile loader's step: the cell origin back to -1 and the tile's
    // origin added to the origin.
    void AddTileOrigin(const vec3& tileOrigin);
    // The tile placed in the world: origin = local origin + the tile's
    // origin; the cell origin = the tile's cell origin + this patch's offset.
    void PlaceInWorld(const vec3& tileOrigin, int32_t tileCellX, int32_t tileCellZ);
    // The heightfield, fetched from the patch on first need.
    YxSampledHeightFieldShape* GetTerrainShape() const;

private:
    // Cell coordinates of (x, z) relative to cell 0, in 64 bits; false for
    // NaN.
    bool CellCoordinates(float x, float z, int64_t& outColumn, int64_t& outRow) const;
    // (field mod 30) of the cell at (column + dx, row + dz), read across the
    // border; 0 where there is no patch.
    int32_t ClearanceAround(int32_t column, int32_t row) const;
    float SampleHeight(uint32_t node) const;

    mutable std::atomic<YxSampledHeightFieldShape*> m_terrainShape{nullptr};
    Patch* m_patch = nullptr;
    vec3 m_origin;
    vec3 m_localOrigin;
    int16_t m_cellOriginX = -1;
    int16_t m_cellOriginZ = -1;
    uint8_t* m_cells;
    int32_t m_validCellCount = -1;
    int32_t m_sampleOffsetX;
    int32_t m_sampleOffsetZ;
    int32_t m_neighbourOffset[kNeighbourCount];
    int32_t m_neighbourStep[kNeighbourCount][2];
};

}  // namespace Yx
