// Patch: one patch of a tile, the unit of the high-level graph. It owns one
// navigation graph (a 32 x 32 terrain grid or a navigation mesh), knows its
// entrances (the high-level nodes on its border through which units pass
// into neighbouring patches) and keeps the cost of crossing between every
// pair of them.
//
// Pair table: n entrances give n(n + 1) / 2 costs, the pair (i, j), i >= j,
// at i(i + 1) / 2 + j; costs in navigation cost units, -1 for no path. The
// entry (i, i) is the crossing into entrance i's twin, 32768 after a
// rebuild. The table in use is the base table itself unless obstruction
// effects apply: then it is a private copy with each effect applied in list
// order (a hard effect makes the pair -1, a soft one raises it to at least 4
// x base; a -1 stays -1).
//
// Virtual operations in slot order: GetBounds, NodeAtPortal,
// WriteEntrances, ReadEntrances, WritePortalsAndCosts, ReadPortalsAndCosts,
// RebuildCosts, DebugVisit, destructor; then the answers graphs read of
// their patch: GetGraph, GetNeighbourPatch, GetTerrainShape.
//
// NavPointLookup: the high-level graph's position queries that graphs use to
// look past their own patch (the terrain patch under a point, a mesh surface
// over it). The high-level graph installs itself at level start; with none
// installed a graph answers for itself alone.
//
// Ownership: a tile owns its patches, a patch its graph, its tables and its
// lists; obstructions belong to their manager. Threading: main thread;
// searches on workers read graphs and tables while nothing changes them.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/vec2.h"
#include "core/vec3.h"
#include "navigation/hlg_node.h"
#include "navigation/nav_mesh_graph.h"
#include "navigation/nav_rect.h"
#include "navigation/terrain_graph.h"

namespace Yx {

class HLGTile;
class NavGraphCostModifier;
class NavRecordReader;
class NavRecordWriter;
class NavigationGraph;
class PathObstruction;
class YxSampledHeightFieldShape;
struct Segment2;

struct ObstructionEffect {
    PathObstruction* obstruction;
    uint8_t i;
    uint8_t j;
    int16_t factor;  // -1 hard, 4 soft
};

// Where an incremental pair computation stands: the next pair (i < j) and
// the table it fills.
struct PairCostProgress {
    uint32_t i = 0;
    uint32_t j = 1;
    int32_t* table = nullptr;
};

class Patch {
public:
    static constexpr int32_t kTwinCrossingCost = 32768;
    static constexpr uint32_t kInlineEntrances = 6;
    static constexpr int16_t kHardFactor = -1;
    static constexpr int16_t kSoftFactor = 4;
    // Obstructions change the pairs whose straight connection passes nearer
    // than this (world units).
    static constexpr float kObstructionReach = 4.0f;
    static constexpr int32_t kUnlimitedBudget = 2147483647;

    static uint32_t PairCount(uint32_t entrances) { return entrances * (entrances + 1) / 2; }
    static uint32_t PairIndex(uint32_t i, uint32_t j) { return i >= j ? i * (i + 1) / 2 + j : j * (j + 1) / 2 + i; }
    // A node's clearance from its graph, 16384 per unit: a terrain cell's
    // field (0 for 30 and 31), a mesh triangle's cost clearance.
    static int32_t NodeClearance(const NavigationGraph& graph, uint32_t node);

    explicit Patch(uint32_t handle = kNavNoHandle, HLGTile* tile = nullptr, NavigationGraph* graph = nullptr);
    Patch(const Patch&) = delete;
    Patch& operator=(const Patch&) = delete;

    // ---- Virtual operations, in slot order.
    virtual NavRect GetBounds() const = 0;
    // The graph node where the portal meets the point, or kNavNoHandle.
    virtual uint32_t NodeAtPortal(const HLGPortal& portal, const vec3& point) const = 0;
    // The patch handle, the entrances (node index, graph node).
    virtual void WriteEntrances(NavRecordWriter& writer) const;
    // Fills the tile's nodes of the entrances; refuses a handle other than
    // the patch's own, more than 254 entrances, a node index outside the
    // tile's nodes or used before, a graph node outside the graph.
    virtual bool ReadEntrances(NavRecordReader& reader);
    // Each entrance's portal, then the base table.
    virtual void WritePortalsAndCosts(NavRecordWriter& writer) const;
    // Refuses a portal naming a patch outside the table or not in this
    // tile, an end point that is not finite, a table size other than
    // n(n + 1) / 2, a cost below -1.
    virtual bool ReadPortalsAndCosts(NavRecordReader& reader);
    // Recomputes the base table with the patch kind's mover.
    virtual void RebuildCosts() = 0;
    // A debugging walk whose results are not kept: does nothing.
    virtual void DebugVisit() const {}
    virtual ~Patch();
    virtual NavigationGraph* GetGraph() const { return m_graph; }
    // The terrain patch beside this one in direction (dx, dz), each -1, 0
    // or +1 (x is the column, z the row); null when there is none.
    virtual Patch* GetNeighbourPatch(int dx, int dz) const;
    // The heightfield of the patch's tile, or null.
    virtual YxSampledHeightFieldShape* GetTerrainShape() const;

    // ---- Obstructions.
    // Adds the obstruction and an effect for every pair whose straight
    // connection (for (i, i) the one to the twin) passes within 4 units.
    void ApplyObstruction(PathObstruction& obstruction);
    // Removes the obstruction and its effects.
    void RemoveObstruction(PathObstruction& obstruction);
    // Takes every obstruction off (and this patch off their lists).
    void StripObstructions();
    // 1, 4 (a soft obstruction near) or -1 (a hard one near, ahead of the
    // segment's start) for a straight line inside the patch.
    int32_t ObstructionFactor(const Segment2& segment) const;

    // ---- Pair costs.
    // Computes up to budget pairs from progress into progress.table, storing
    // where it stopped; true once every pair is done, when the (i, i)
    // entries are set to 32768. False without progress when no search can
    // be had.
    bool ComputePairCosts(const NavGraphCostModifier* modifier, PairCostProgress& progress, int32_t budget);
    // A new base table computed in full (null modifier: the search's own
    // default), the effects applied again.
    void RebuildCosts(const NavGraphCostModifier* modifier);
    // A new base table copied from table's n(n + 1) / 2 entries.
    void SetBaseCosts(const int32_t* table);

    // ---- Entrances.
    // Sets the twin of each entrance whose portal leads into tile (any tile
    // when null) to the twin portal's node.
    void LinkEntrances(const HLGTile* tile);
    // Clears the twins of the entrances leading into tile, and theirs.
    void UnlinkEntrances(const HLGTile& tile);
    // Unlinks, drops and frees every entrance whose portal has kind.
    void RemoveEntrancesOfKind(int32_t kind);
    // The portal of the neighbouring patch that matches portal: it leads
    // back here and has the same world end points (within 0.001); null.
    HLGPortal* FindTwinPortal(const HLGPortal& portal) const;
    void AppendEntrance(uint32_t nodeHandle) { m_entrances.PushBack(nodeHandle); }
    // Each entrance node's index set to its position and its clearance
    // refreshed from the graph.
    void RefreshEntrances();
    // The node and portal of entrance i (null when the handle does not
    // name one of the tile's slots).
    HLGNode* EntranceNode(uint32_t i) const;
    HLGPortal* EntrancePortal(uint32_t i) const;

    // ---- Fields.
    uint32_t GetHandle() const { return m_handle; }
    void SetHandle(uint32_t handle) { m_handle = handle; }
    HLGTile* GetTile() const { return m_tile; }
    const Array<uint32_t>& Entrances() const { return m_entrances; }
    uint32_t EntranceCount() const { return m_entrances.Count(); }
    // The table in use and the base table, and their entry count.
    const int32_t* Costs() const { return m_costs; }
    const int32_t* BaseCosts() const { return m_baseCosts; }
    uint32_t CostCount() const { return m_costCount; }
    bool HasPrivateCosts() const { return m_costs != m_baseCosts; }
    // The pair's cost in use; -1 outside the table.
    int32_t PairCost(uint32_t i, uint32_t j) const {
        const uint32_t index = PairIndex(i, j);
        return index < m_costCount ? m_costs[index] : -1;
    }
    const Array<PathObstruction*>* Obstructions() const { return m_obstructions; }
    const Array<ObstructionEffect>* Effects() const { return m_effects; }
    bool IsVisitEnabled() const { return m_visit != 0; }

protected:
    void SetGraph(NavigationGraph* graph) { m_graph = graph; }
    // The kind-independent halves of the stored entrances and portals.
    bool ReadEntranceList(NavRecordReader& reader);

private:
    void FreeTables();
    // The base table replaced by a new one of count entries (owned).
    bool NewBaseTable(uint32_t count);
    void MakePrivateCosts();
    // Base into the table in use, then every effect in order.
    void RecomputeCosts();
    void ApplyEffect(const ObstructionEffect& effect);
    // The 2D position of a node (own or neighbouring); false when the
    // handle names none.
    bool NodePosition(uint32_t handle, vec2& out) const;

    uint32_t m_handle;
    HLGTile* m_tile;
    NavigationGraph* m_graph;
    int32_t* m_costs = nullptr;
    int32_t* m_baseCosts = nullptr;
    uint32_t m_costCount = 0;
    uint32_t m_entranceStorage[kInlineEntrances];
    Array<uint32_t> m_entrances = Array<uint32_t>(kMEMTAG_Navigation);
    Array<PathObstruction*>* m_obstructions = nullptr;
    Array<ObstructionEffect>* m_effects = nullptr;
    uint8_t m_visit = 1;
};

class TerrainPatch final : public Patch {
public:
    static constexpr float kSize = float(TerrainGraph::kGridSize);

    // A patch of the tile's grid over 1024 cell bytes of the tile's block
    // (not owned); its graph lies at (column, row) x 32 in the tile.
    TerrainPatch(uint32_t handle, HLGTile* tile, int32_t column, int32_t row, uint8_t* cells);

    NavRect GetBounds() const override;
    // The point moved half a cell into the patch across the portal's side,
    // then the graph's cell.
    uint32_t NodeAtPortal(const HLGPortal& portal, const vec3& point) const override;
    // Then the linked mesh patches: a count and their handles.
    void WriteEntrances(NavRecordWriter& writer) const override;
    // The linked mesh patches must be mesh patches of this tile.
    bool ReadEntrances(NavRecordReader& reader) override;
    using Patch::RebuildCosts;
    // With the terrain patch's mover: radius 1, avoid distance 8.
    void RebuildCosts() override;
    Patch* GetNeighbourPatch(int dx, int dz) const override;

    int32_t Column() const { return m_column; }
    int32_t Row() const { return m_row; }
    TerrainGraph& Graph() { return m_terrainGraph; }
    const TerrainGraph& Graph() const { return m_terrainGraph; }
    // Handles of the mesh patches that lie over this patch.
    Array<uint32_t>& LinkedMeshPatches() { return m_linkedMeshPatches; }
    const Array<uint32_t>& LinkedMeshPatches() const { return m_linkedMeshPatches; }

private:
    int32_t m_column;
    int32_t m_row;
    Array<uint32_t> m_linkedMeshPatches = Array<uint32_t>(kMEMTAG_Navigation);
    TerrainGraph m_terrainGraph;
};

class NavMeshPatch final : public Patch {
public:
    NavMeshPatch(uint32_t handle, HLGTile* tile);

    NavRect GetBounds() const override;
    // Always node 0: crossings on meshes are not moved.
    uint32_t NodeAtPortal(const HLGPortal&, const vec3&) const override { return 0; }
    using Patch::RebuildCosts;
    // With the mesh search's own default mover.
    void RebuildCosts() override { RebuildCosts(nullptr); }

    NavMeshGraph& Graph() { return m_meshGraph; }
    const NavMeshGraph& Graph() const { return m_meshGraph; }

private:
    NavMeshGraph m_meshGraph;
};

class NavPointLookup {
public:
    virtual ~NavPointLookup() = default;
    // The terrain patch under the world point (x and z), or null.
    virtual Patch* FindTerrainPatchAt(const vec3& point) const = 0;
    // Whether a navigation-mesh surface lies over the point: a mesh patch
    // whose surface there is above the terrain height less 1.
    virtual bool HasMeshSurfaceOver(const vec3& point) const = 0;
};

// The installed lookup, or null. The setter answers the one it replaces.
NavPointLookup* GetNavPointLookup();
NavPointLookup* SetNavPointLookup(NavPointLookup* lookup);

}  // namespace Yx
