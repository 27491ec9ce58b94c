// TerrainRenderer: draws the loaded level's heightfield terrain as a chain
// of up to four nested quad levels around a focus point (the run-time level
// first when the terrain tile size is 512 · 2^k, then prebuilt levels up to
// 4096-unit tiles). It owns the levels, the 6 × 16 stitched index buffers
// of the run-time sub-tiles (one per level of detail and edge mask), six
// pools of sub-tile vertex buffers, the LOD map the sub-tiles stitch by,
// and the default terrain material.
//
// Once per frame (render thread, frame preparation) UpdateFrame refreshes
// the reference positions and moves the levels' windows together, then
// SubmitLevels lets every level place its snapshots in the frame. The
// renderer reads the camera, the focus and the scene graph's render-side
// tile entries; it writes nothing a simulation world reads, and takes no
// lock of the tile manager.
//
// Ownership: the scene graph owns it (made through the terrain factory
// slot). Threading: construction, SetUp and destruction with the device
// borrowed; the frame calls on the render thread.
#pragma once
#include <cstdint>
#include <functional>

#include "core/array.h"
#include "core/vec3.h"
#include "render/device/graphics_manager.h"
#include "render/scene/data/terrain_level_desc.h"
#include "render/scene/terrain_quad_tree.h"
#include "render/terrain/lod_map.h"
#include "render/terrain/quad_level.h"
#include "render/terrain/terrain_material.h"
#include "render/terrain/terrain_vertex_pool.h"
#include "render/terrain/tile_geometry.h"

namespace Yx {

class IndexBufferRecord;
class SceneGraph;
struct TerrainTileRefs;

class TerrainRenderer final : public TerrainQuadTree, private DeviceResetListener {
public:
    static constexpr int32_t kLodCount = 6;
    static constexpr int32_t kMaskCount = 16;
    // The order the stitched buffers are built in, per level of detail.
    static constexpr uint32_t kMaskOrder[kMaskCount] = {0, 1, 2, 4, 8, 12, 5, 13, 9, 3, 7, 11, 6, 14, 10, 15};
    static constexpr uint32_t kPoolFill[kLodCount] = {50, 74, 240, 640, 120, 0};
    static constexpr uint32_t kLodMapBuckets = 2048;
    static constexpr int32_t kMaxTileSize = 4096;

    // graph: whose tile entries the levels read and whose device the
    // destructor borrows (null in tests: no terrain tile anywhere unless a
    // tile query is set).
    explicit TerrainRenderer(SceneGraph* graph = nullptr);
    ~TerrainRenderer() override;
    TerrainRenderer(const TerrainRenderer&) = delete;
    TerrainRenderer& operator=(const TerrainRenderer&) = delete;

    // The level chain, index buffers, LOD map and pools, for level's tile
    // size (rounded half away from zero), height scale and origin. Once.
    void SetUp(const TerrainLevelDesc& level) override;
    void UpdateFrame(SceneFrame& frame) override;
    void SubmitLevels(RenderContext& context, SceneFrame& frame) override;
    // The levels' submission without a context (no level needs one).
    void Submit(RenderContext* context, SceneFrame& frame);
    // Prepares the frame's run-time terrain snapshots, once every sub-tile
    // of the frame has its geometry (so the stitch masks agree with the LOD
    // map).
    static void PrepareSnapshots(SceneFrame& frame);
    void InvalidateGeometry() override;

    // Terrain-local integer position: (x - originX, z - originZ), each
    // rounded half away from zero and saturated; a NaN coordinate keeps
    // fallback's.
    TerrainCell CellOf(const vec3& position, TerrainCell fallback) const;
    // A vertex buffer of lod for the sub-tile whose buffer field is slot and
    // whose terrain-local centre is centre: the slot's own when it has that
    // lod (the LOD map untouched), else one from the pool (the slot's buffer
    // given back), else a new one. The slot is emptied.
    TerrainVertexBuffer* AcquireVertexBuffer(TerrainVertexBuffer*& slot, int32_t lod, TerrainCell centre);
    void ReturnVertexBuffer(TerrainVertexBuffer* buffer);

    // Whether the scene graph has a terrain tile at 512-unit tile (tx, tz).
    bool HasTerrainTile(int32_t tx, int32_t tz) const;
    // Replaces the scene graph as the answer to HasTerrainTile (tests).
    void SetTileQuery(std::function<bool(int32_t, int32_t)> query) { m_tileQuery = std::move(query); }
    // The render data and heightfield of the terrain tile at (tx, tz), or
    // null: the scene graph's entry, or the tile source's answer.
    const TerrainTileRefs* TerrainTileAt(int32_t tx, int32_t tz) const;
    // Replaces the scene graph as the answer to TerrainTileAt and
    // HasTerrainTile (tests, benchmarks).
    void SetTileSource(std::function<const TerrainTileRefs*(int32_t, int32_t)> source) {
        m_tileSource = std::move(source);
    }

    // The script functions' switch: while on, no level moves its window.
    static void SetUpdateLock(bool on);
    static bool UpdateLock();

    const TerrainLevelDesc& Level() const { return m_level; }
    const Array<QuadLevel*>& Levels() const { return m_levels; }
    IndexBufferRecord* StitchedIndexBuffer(int32_t lod, uint32_t mask) const { return m_stitched[lod][mask]; }
    const TerrainVertexPool& Pool(int32_t lod) const { return m_pools[lod]; }
    LodMap& GetLodMap() { return m_lodMap; }
    const TerrainMaterial& DefaultMaterial() const { return m_defaultMaterial; }
    // The run-time sub-tiles' vertex builder (render thread).
    TileVertexBuilder& VertexBuilder() { return m_vertexBuilder; }
    float OriginX() const { return m_originX; }
    float OriginZ() const { return m_originZ; }
    float HeightScale() const { return m_heightScale; }
    int32_t TileSize() const { return m_tileSize; }
    // log2 of the tile size when it is a power of two, else 9 (512 units):
    // the shift from world units to the scene graph's tile keys.
    int32_t TileShift() const;
    TerrainCell CentreCell() const { return m_centreCell; }
    TerrainCell LodCameraCell() const { return m_lodCameraCell; }
    const vec3& FocusPosition() const { return m_focusPosition; }
    // Level-of-detail changes asked for this frame (at most four are made).
    int32_t refillsThisFrame = 0;
    // Sub-tile vertex buffers written this frame.
    int32_t fillsThisFrame = 0;
    // Nesting of level submission (the run-time level submits through the
    // static one).
    int32_t submitDepth = 0;

private:
    void OnDeviceLost() override {}
    void OnDeviceReset() override { InvalidateGeometry(); }
    void BuildLevels();
    void BuildIndexBuffers();
    void FillPools();

    SceneGraph* m_graph = nullptr;
    std::function<bool(int32_t, int32_t)> m_tileQuery;
    std::function<const TerrainTileRefs*(int32_t, int32_t)> m_tileSource;
    TileVertexBuilder m_vertexBuilder;
    TerrainLevelDesc m_level;
    Array<QuadLevel*> m_levels{kMEMTAG_Terrain};
    IndexBufferRecord* m_stitched[kLodCount][kMaskCount] = {};
    TerrainVertexPool m_pools[kLodCount];
    float m_originX = 0.0f;
    float m_originZ = 0.0f;
    float m_heightScale = 0.0f;
    int32_t m_tileSize = 0;
    TerrainCell m_centreCell{INT32_MIN, INT32_MIN};
    TerrainCell m_lodCameraCell{0, 0};
    vec3 m_focusPosition{0.0f, 0.0f, 0.0f};
    LodMap m_lodMap;
    TerrainMaterial m_defaultMaterial;
    bool m_setUp = false;
    bool m_listening = false;
};

}  // namespace Yx
