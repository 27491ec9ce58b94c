// HLGTile: the runtime block of one world tile's navigation data: its
// terrain patches (a grid of 32 x 32-cell patches over the tile's
// heightfield, null where the tile has none) and mesh patches with their
// graphs, its high-level nodes and their portals, and its links to the
// eight neighbouring tiles.
//
// Life: the path tile data reader builds it, HLGTile::Create places and
// registers it in the high-level graph, the tile streaming activates and
// deactivates it any number of times (with the global search torn down
// around the changes), and the resource destroys it. While inactive its
// entrances keep twins only inside the tile.
//
// Neighbour slots by the direction (dx, dz): (0, -1) 0, (+1, -1) 1, (+1, 0)
// 2, (+1, +1) 3, (0, +1) 4, (-1, +1) 5, (-1, 0) 6, (-1, -1) 7; the
// opposite of slot k is (k + 4) mod 8.
//
// Stored sections (in the path tile data, each value 32 bits in the
// writer's byte order): the graph section (terrain records with valid
// cells: column, row, 1024 cell bytes; then the meshes) and the patch
// section (node count; each patch's entrances; each patch's portals and
// pair costs). Readers check everything before it is used.
//
// Ownership: the tile owns its patches, graphs, cell block and arrays, and
// a lock on its terrain shape once resolved (unless detached); the owner
// (the world's tile object) is kept, never dereferenced. Threading: main
// thread; the reader may run on the resource thread before the tile is
// registered.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/vec2.h"
#include "core/vec3.h"
#include "navigation/hlg_node.h"
#include "navigation/nav_rect.h"
#include "physics/terrain/heightfield.h"
#include "physics/world/collision_shape.h"
#include "resources/rs_ref.h"

namespace Yx {

class NavMeshPatch;
class NavRecordReader;
class NavRecordWriter;
class Patch;
class PathTileData;
class TerrainPatch;
class YxSampledHeightFieldShape;
struct NavMeshSource;

// What the tile keeps of its path tile data's header.
struct HLGTileHeader {
    uint32_t uniqueId = 0;
    int32_t tileX = 0;
    int32_t tileZ = 0;
    // Where the sections were made: the corner of the tile.
    vec3 origin{0, 0, 0};
    RsRef<CollisionShape> terrainShape;
    HeightfieldRef heightfield;
    // The path tile data resource's own reference; null for tiles made in
    // memory.
    uint32_t resource = kRsNullRef;
};

class HLGTile {
public:
    static constexpr int32_t kNeighbourCount = 8;
    static constexpr int32_t kPatchCells = 32;
    // At most this many terrain patches per tile.
    static constexpr uint32_t kMaxGridPatches = 4096;
    // Tile coordinates the table holds: -16 .. 15 on each axis.
    static constexpr int32_t kMinTileCoord = -16;
    static constexpr int32_t kMaxTileCoord = 15;

    // The slot of direction (dx, dz), each -1..1; -1 for (0, 0).
    static int32_t NeighbourSlot(int32_t dx, int32_t dz);
    static void NeighbourDirection(int32_t slot, int32_t& outDx, int32_t& outDz);
    static int32_t OppositeSlot(int32_t slot) { return (slot + 4) % kNeighbourCount; }
    // The table slot of tile (x, z): (z + 16) x 32 + (x + 16); -1 outside.
    static int32_t TableSlot(int32_t tileX, int32_t tileZ);
    // Blocks in existence.
    static uint32_t LiveCount();
    // The default crossing of a portal: the node's 2D position projected on
    // the portal's end points (tileOrigin + a to tileOrigin + b) in x and z,
    // 0 at a and 1 at b; 0 for a portal of no length.
    static float PortalParameter(const HLGPortal& portal, const vec2& nodePosition, const vec3& tileOrigin);

    // Locks the tile's path tile data (loading it at once, priority 1000),
    // places its block with its corner at position and registers it, the
    // owner kept; null (the lock given back) when the data or its block
    // does not exist, or the block cannot be registered. The older form's
    // block is built here, from the terrain shape's sample counts.
    static HLGTile* Create(const RsRef<PathTileData>& data, const vec3& position, const void* owner);
    // HighLevelGraph::Unregister: the path tile data is released, which may
    // destroy the tile.
    static void Unregister(HLGTile& tile);

    // The tile id is the table slot of the header's coordinates. Sample
    // counts of 0 or less are not yet known (the older header form): the
    // patch grid is sized by SetSampleCounts.
    HLGTile(int32_t tileId, const HLGTileHeader& header, int32_t sampleCountX, int32_t sampleCountZ);
    ~HLGTile();
    HLGTile(const HLGTile&) = delete;
    HLGTile& operator=(const HLGTile&) = delete;

    // Sizes the grid: false for counts that give no patch or more than
    // 4096, or once patches exist.
    bool SetSampleCounts(int32_t countX, int32_t countZ);

    // ---- Sections.
    bool ReadGraphSection(NavRecordReader& reader);
    void WriteGraphSection(NavRecordWriter& writer) const;
    bool ReadPatchSection(NavRecordReader& reader);
    void WritePatchSection(NavRecordWriter& writer) const;

    // ---- Building in memory (tools and tests).
    // A patch at every grid place, all cells fill; false once patches exist
    // or memory runs out.
    bool CreateTerrainGrid(uint8_t fill);
    // A mesh patch over the source (its origin local to the tile); null,
    // logged, when the mesh is refused.
    NavMeshPatch* AddMeshPatch(NavMeshSource&& source);
    // The terrain shape, taken as resolved (not locked by the tile).
    void SetTerrainShape(YxSampledHeightFieldShape* shape);

    // ---- Placement and activation.
    // The tile's corner at origin and its first world cell: every graph's
    // world origin becomes its local origin + origin, terrain graphs' cell
    // origins (column x 32 + first cell x, row x 32 + first cell z).
    void Place(const vec3& origin, int32_t firstCellX, int32_t firstCellZ);
    // Links the tile's entrances, then the active neighbours' into it, and
    // takes the active path obstructions. False, logged, and the tile left
    // inactive when 16 tiles are active already.
    bool Activate();
    // Strips obstructions, unlinks the neighbours' entrances into the tile
    // and clears the neighbour links both ways.
    void Deactivate();
    bool IsActive() const { return m_active; }

    // ---- Lookups.
    // The terrain patch at (column, row) in patches: outside the grid one
    // step into the neighbour across that side (null without it, or for
    // places further off).
    TerrainPatch* PatchAtCell(int32_t column, int32_t row) const;
    // The terrain patch under the point's cell; null outside the grid.
    TerrainPatch* TerrainPatchAtPoint(const vec3& point) const;
    // The patch at world cell (cellX, cellZ): the terrain patch there or the
    // highest mesh surface linked to it; elsewhere the high-level graph's
    // search over the active tiles' meshes.
    Patch* FindPatchAt(const vec3& point, int32_t cellX, int32_t cellZ) const;
    // FindPatchAt with the graph node: the mesh triangle at the point, or
    // the terrain cell; false without a patch or node.
    bool PatchAndNodeAt(int32_t cellX, int32_t cellZ, const vec3& point, Patch*& outPatch, uint32_t& outNode) const;
    // The terrain patch beside patch in direction (dx, dz), across tiles.
    TerrainPatch* NeighbourTerrainPatch(const TerrainPatch& patch, int32_t dx, int32_t dz) const;
    // Appends the handles of the terrain patches that meet the boxes.
    void CollectPatchesInBoxes(Array<uint32_t>& out, const NavRect* boxes, uint32_t count) const;
    // Rebuilds the cells, borders, entrances and costs of the terrain
    // patches in the boxes and their neighbours.
    void ApplyRegionUpdates(uint32_t count, const NavRect* boxes);

    // ---- Nodes.
    // A node slot (from the free list, last first, else appended) and its
    // handle; null when the tile has 2^20 nodes.
    HLGNode* AllocateNode(uint32_t& outHandle);
    // The slot back to the free list, node and portal cleared.
    void FreeNode(uint32_t index);
    uint32_t NodeCount() const { return m_nodes.Count(); }
    HLGNode& Node(uint32_t index) { return m_nodes[index]; }
    const HLGNode& Node(uint32_t index) const { return m_nodes[index]; }
    HLGPortal& Portal(uint32_t index) { return m_portals[index]; }
    const HLGPortal& Portal(uint32_t index) const { return m_portals[index]; }
    const Array<uint32_t>& FreeNodes() const { return m_freeNodes; }

    // ---- Handles of this tile and of its linked neighbours.
    // The patch of a handle of this tile, else null.
    Patch* OwnPatch(uint32_t handle) const;
    // The patch of a handle of this tile or of a linked neighbour.
    Patch* FindPatch(uint32_t handle) const;
    // The node of a handle of this tile or of a linked neighbour.
    HLGNode* FindNode(uint32_t handle) const;
    HLGPortal* FindPortal(uint32_t handle) const;
    // The tile of a handle's slot: this one or a linked neighbour.
    HLGTile* FindTile(uint32_t handle) const;

    // ---- Patches with obstructions.
    void AddObstructedPatch(Patch* patch);
    void RemoveObstructedPatch(Patch* patch);
    const Array<Patch*>& ObstructedPatches() const { return m_obstructedPatches; }

    // ---- Fields.
    int32_t TileId() const { return m_tileId; }
    const HLGTileHeader& Header() const { return m_header; }
    int32_t FirstCellX() const { return m_firstCellX; }
    int32_t FirstCellZ() const { return m_firstCellZ; }
    const vec3& Origin() const { return m_origin; }
    int32_t PatchesPerRow() const { return m_patchesPerRow; }
    int32_t PatchesPerColumn() const { return m_patchesPerColumn; }
    int32_t CellsX() const { return m_cellsX; }
    int32_t CellsZ() const { return m_cellsZ; }
    uint32_t GridSize() const { return uint32_t(m_patchesPerRow) * uint32_t(m_patchesPerColumn); }
    const Array<TerrainPatch*>& TerrainPatches() const { return m_terrainPatches; }
    const Array<NavMeshPatch*>& MeshPatches() const { return m_meshPatches; }
    // The grid entry (null where the tile has no patch).
    TerrainPatch* GridPatch(int32_t column, int32_t row) const;
    HLGTile* Neighbour(int32_t slot) const { return m_neighbours[slot]; }
    void SetNeighbour(int32_t slot, HLGTile* tile) { m_neighbours[slot] = tile; }
    const void* GetOwner() const { return m_owner; }
    void SetOwner(const void* owner) { m_owner = owner; }
    bool IsDetached() const { return m_detached; }
    // A detached tile answers no patch queries and keeps no lock.
    void SetDetached(bool detached) { m_detached = detached; }
    YxSampledHeightFieldShape* TerrainShape() const { return m_terrainShape; }
    // The tile's place in the active list of the global search; -1.
    int32_t ActiveIndex() const { return m_activeIndex; }
    void SetActiveIndex(int32_t index) { m_activeIndex = index; }
    // Tile-key order (column << 16 | row & 0xFFFF, compared signed).
    int32_t Key() const;

private:
    // Takes the terrain shape of the first reference when it is loaded and
    // prepares it with the heightfield.
    void ResolveTerrainShape();
    void DestroyPatches();
    // Grid cell relative to the first cell; false for NaN.
    bool RelativeCell(const vec3& point, int64_t& outX, int64_t& outZ) const;
    // Border building of the region rebuild.
    void StampOpenMeshEdges(const Array<uint32_t>& collected);

    int32_t m_tileId;
    int32_t m_firstCellX = -1;
    int32_t m_firstCellZ = -1;
    HLGTileHeader m_header;
    const void* m_owner = nullptr;
    YxSampledHeightFieldShape* m_terrainShape = nullptr;
    bool m_terrainShapeLocked = false;
    vec3 m_origin;
    bool m_detached = false;
    bool m_active = false;
    int32_t m_activeIndex = -1;
    HLGTile* m_neighbours[kNeighbourCount] = {};
    int32_t m_patchesPerRow = 0;
    int32_t m_patchesPerColumn = 0;
    int32_t m_cellsX = 0;
    int32_t m_cellsZ = 0;
    Array<TerrainPatch*> m_terrainPatches{kMEMTAG_Navigation};
    Array<TerrainPatch*> m_grid{kMEMTAG_Navigation};
    Array<NavMeshPatch*> m_meshPatches{kMEMTAG_Navigation};
    uint8_t* m_cellBlock = nullptr;
    uint32_t m_cellBlockSize = 0;
    Array<HLGNode> m_nodes{kMEMTAG_Navigation};
    Array<HLGPortal> m_portals{kMEMTAG_Navigation};
    Array<uint32_t> m_freeNodes = Array<uint32_t>(kMEMTAG_Navigation);
    Array<Patch*> m_obstructedPatches{kMEMTAG_Navigation};
};

}  // namespace Yx
