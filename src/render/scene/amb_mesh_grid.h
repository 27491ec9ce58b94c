// AmbMeshGrid: the window of 11 x 11 cells of 32 x 32 world units around
// the camera through which the ambient meshes (scattered plants and small
// props of the terrain tiles) are drawn. Each cell points at the ambient
// tile that covers it, found through the registered regions (terrain tiles
// with ambient data) and their data's cell table; every frame each visible
// cell with a tile becomes one AmbMeshSnapshot with one code per mesh. As
// the camera moves the window scrolls by whole cells and fills only the
// cells that enter it.
//
// A region's column and row are clamped to the data's own table (not only
// to the region's size) and a tile index outside the tile list reads as no
// tile (reported once per region), so a region larger than its table never
// reads past it.
//
// Ownership: the scene graph owns the grid; regions hold a clump instance
// of their data (owned), cells only point at resident tiles. Threading:
// render thread only (the commands, Update and Draw), or with the device
// borrowed.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/box3.h"
#include "core/vec3.h"
#include "render/scene/data/ambient_region.h"
#include "render/scene/data/ambient_tile_data.h"
#include "render/scene/scene_graph.h"

namespace Yx {

class RsClumpInstance;
struct SceneFrame;

class AmbMeshGrid {
public:
    static constexpr int32_t kSide = 11;
    static constexpr uint32_t kCellCount = 121;
    static constexpr int32_t kCentreSlot = 60;
    static constexpr float kCellSize = AmbientRegionDesc::kCellSize;
    static constexpr int32_t kDataPriority = 100;
    // A scroll farther than this (cells) places the window anew.
    static constexpr int32_t kMaxScroll = 352;
    // Mesh codes.
    enum : uint32_t { kCode_Drawn = 1, kCode_Fades = 2, kCode_Close = 4 };

    struct Region {
        SceneKey key;
        vec3 position;
        AmbientRegionDesc desc;
        RsClumpInstance* clump = nullptr;
        // A bad tile index was reported for this region.
        bool reported = false;
    };

    struct Cell {
        RsRefBase data{0xFFFFFFF0u};
        const AmbientTile* tile = nullptr;
        SceneKey key{0, 0};
        // The region that filled the cell (null: none).
        bool inRegion = false;
        int32_t column = 0;
        int32_t row = 0;
        Box3 box;
        vec3 extents{1.0f, 1.0f, 1.0f};
        vec3 centre{0.0f, 0.0f, 0.0f};
        bool hasData = false;
        bool valid = false;
        bool visible = false;
        bool whollyNear = false;
        bool playerInside = false;
        Array<uint32_t> codes = Array<uint32_t>(kMEMTAG_AmbMesh);
    };

    AmbMeshGrid();
    ~AmbMeshGrid();
    AmbMeshGrid(const AmbMeshGrid&) = delete;
    AmbMeshGrid& operator=(const AmbMeshGrid&) = delete;

    // Render command 8: ignored when a region with the key exists.
    void AddRegion(const AmbientRegionDesc& desc, SceneKey key, const vec3& position);
    // Commands 6 and 9: the cells it filled lose their data until refilled.
    void RemoveRegion(SceneKey key);
    // The first region whose box holds (x, z), with the cell's column and
    // row in it; null when none.
    const Region* FindRegion(float x, float z, int32_t& column, int32_t& row) const;

    // Places or scrolls the window for the camera.
    void Update(const vec3& camera);
    // The visible cells' snapshots into frame's decal and ambient lists.
    void Draw(SceneFrame& frame);
    // Level change: every cell forgets its data, then Clear.
    void Reset();
    void Clear();
    // Shut-down: the cells, their codes and the regions go.
    void Destroy();

    const Array<Region>& Regions() const { return m_regions; }
    // The cell at slot (column, row) of the window.
    const Cell& CellAt(int32_t column, int32_t row) const { return m_cells[m_order[row * kSide + column]]; }
    bool IsPlaced() const { return m_placed; }
    // Cells filled since the grid was made.
    uint64_t Fills() const { return m_fills; }

    // The wind phase the ambient draws read: the frame's world time x 0.006.
    static float windMotion;

private:
    void FillCell(Cell& cell, int32_t column, int32_t row);
    // Resolves the cell's tile from its region's resident data; false while
    // the data is not resident.
    bool AttachTile(Cell& cell);
    void ClearCell(Cell& cell);
    void Scroll(int32_t h, int32_t v);
    void AddCellSnapshot(Cell& cell, SceneFrame& frame);
    Region* FindRegionByKey(SceneKey key);
    void DropRegion(Region& region);

    Array<Region> m_regions{kMEMTAG_DynamicMesh};
    Cell m_cells[kCellCount];
    int32_t m_order[kCellCount];
    // The point the window is filled around.
    vec3 m_centre{0.0f, 0.0f, 0.0f};
    bool m_placed = false;
    uint64_t m_fills = 0;
};

}  // namespace Yx
