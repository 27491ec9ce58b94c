// QuadLevelDynamic: the finest quad level, whose level tiles are the
// world's terrain tiles, built at run time from each tile's heightfield.
// A tile is cut into 64-unit sub-tiles; each picks a level of detail from
// its distance to the camera cell, takes a pooled vertex buffer of that
// detail from the renderer, fills it from the heightfield and the render
// data's border runs, and is drawn with the stitched index buffer its
// neighbours' details ask for. When the level data also lists prebuilt
// tiles of the same size, a QuadLevelStatic twin draws the window outside
// the 3 × 3 tiles around the centre and stands in for a tile whose data is
// not loaded yet.
//
// The window follows the centre like the static level's (a 4 × 4 torus,
// preparing and committing passes); the drawable window is the part of the
// committed one the new one keeps, so a move draws only tiles present in
// both until it is committed.
//
// Presentation only: the camera picks the details, nothing here is read by
// a simulation world. A tile's clump instance keeps its render data (and,
// without a twin, its heightfield) loaded; while a tile submits, its
// heightfield is held through the resource system's instance lock. No lock
// of the tile manager is taken.
//
// Ownership: the renderer owns the level; the level owns its tiles, their
// sub-tiles, instances and the pending instances. Threading: render thread;
// made and destroyed with the device borrowed.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/box3.h"
#include "core/hash_table.h"
#include "core/matrix44.h"
#include "core/pair.h"
#include "physics/terrain/heightfield.h"
#include "render/terrain/quad_level.h"
#include "render/terrain/rnd_tile_data.h"
#include "resources/rs_ref.h"

namespace Yx {

class QuadLevelStatic;
class RsClumpInstance;
struct QuadDynamicTile;
struct TerrainVertexBuffer;

struct QuadSubTile {
    QuadDynamicTile* tile = nullptr;
    // The geometry held, or null.
    TerrainVertexBuffer* vertexBuffer = nullptr;
    // Terrain-local integer centre, rounded half away from zero: the
    // sub-tile's key in the LOD map.
    TerrainCell centre;
    // Horizontal extent; y is the tile's 0..1000 until the first fill, then
    // the written height range.
    Box3 bounds;
    float minHeight = 0.0f;
    float maxHeight = 0.0f;
    // Edge mask (0-15) of the last preparation.
    int32_t stitchMask = 0;
    // The minimum corner's offset from the tile's, in samples (world units).
    int16_t zOffset = 0;
    int16_t xOffset = 0;
    // The node in the render data's layer quadtree.
    int32_t nodeDepth = 0;
    int32_t nodeIndex = 0;
    // Rebuild at the next preparation, whatever the refill limit.
    bool dirty = false;

    // The level of detail (0-5) of a sub-tile whose centre lies at centre
    // from the camera cell camera: floor(log2(r + 1)) - 6 clamped to 0-5, r
    // the integer horizontal distance (64-bit, so any camera cell works).
    static int32_t SelectLod(TerrainCell camera, TerrainCell centre);
    // The square root of d2 (>= 0) from an estimate of its float bits,
    // (bits >> 1) + 0x1FC00000, improved by two Newton steps; a tiny
    // positive value for 0.
    static float SortDistance(float d2);
    // Makes sure the sub-tile holds geometry of its level of detail, within
    // the renderer's limit of four detail changes a frame (new and dirty
    // sub-tiles are not limited). False when it has none to draw: its
    // tile's data is not at hand (outside a submission) or cannot fill it.
    bool EnsureGeometry();
    // Writes buffer from the heightfield and render data's border runs and
    // takes the height range. False, nothing kept, when the window cannot be
    // filled.
    bool FillVertexBuffer(TerrainVertexBuffer& buffer, const RndTileData& data, const Heightfield& heights);
    // The stitch mask from the LOD map: bit 1 when the neighbour at z - 64
    // is coarser, 2 at z + 64, 4 at x + 64, 8 at x - 64; a missing
    // neighbour counts as one level coarser. 0 without geometry.
    uint32_t ComputeStitchMask() const;
    // Culls the sub-tile, makes sure of its geometry and places its
    // snapshot on the frame's terrain list.
    void Submit(SceneFrame& frame, const vec3& focus, const Frustum& frustum);
};

struct QuadDynamicTile {
    TerrainRenderer* renderer = nullptr;
    // x over [wx, wx + S), y 0..1000, z over [wz, wz + S), S the tile size.
    Box3 bounds;
    int32_t index = 0;
    int32_t b = 0;
    int32_t c = 0;
    TerrainCell cell{INT32_MIN, INT32_MIN};
    Array<QuadSubTile> subTiles = Array<QuadSubTile>(kMEMTAG_Terrain);
    int32_t nodeDepth = 0;
    int32_t nodeIndex = 0;
    RsRef<RndTileData> renderTileData;
    RsRef<Heightfield> heightfield;
    // World position to the tile's 0..1 blend-map coordinates (row vectors).
    Matrix44 worldToBlend;
    // Texture handles of the tile's materials on which the tile holds
    // render references.
    Array<uint32_t> materialRefs = Array<uint32_t>(kMEMTAG_Terrain);
    bool materialsReferenced = false;
    bool valid = false;
    // The heightfield's side or the render data's border runs do not match
    // the tile: never filled (logged once).
    bool mismatched = false;
    RsClumpInstance* clump = nullptr;
    // While the tile submits: its resolved render data and its locked
    // heightfield (null otherwise).
    const RndTileData* data = nullptr;
    const Heightfield* heights = nullptr;
};

class QuadLevelDynamic final : public QuadLevel {
public:
    // Sub-tile offsets are int16: tiles are at most 4096 units.
    static constexpr int32_t kMaxShift = 12;

    ~QuadLevelDynamic() override;

    bool Init(TerrainRenderer* renderer, int32_t index, int32_t b, int32_t c) override;
    void ReleaseTiles() override;
    bool NeedsRebuild(TerrainCell cell) override;
    bool Rebuild(TerrainCell cell, bool commit) override;
    void Submit(RenderContext* context, SceneFrame& frame, const vec3& focus, const QuadWindow& exclusion,
                const Frustum& frustum) override;
    // The drawable window.
    QuadWindow GetWindow() const override { return m_drawable; }
    int32_t GetTileSize() const override { return int32_t(1) << Shift(); }
    // Every sub-tile rebuilds at its next preparation.
    void InvalidateGeometry() override;

    // Sets tile up at cell from the scene graph's terrain tile there, with
    // instance (null: one is made, named after the render data); the tile
    // stays invalid (the instance destroyed) without a terrain tile.
    void SetUpTile(TerrainCell cell, QuadDynamicTile& tile, RsClumpInstance* instance);
    // Gives back the tile's references, vertex buffers and instance.
    void ReleaseTile(QuadDynamicTile& tile);
    // The tile's material references, culling and sub-tiles; its data and
    // heightfield are at hand (tile.data, tile.heights).
    void SubmitTile(QuadDynamicTile& tile, SceneFrame& frame, const vec3& focus, const Frustum& frustum);

    int32_t Index() const { return m_index; }
    int32_t Shift() const { return m_b + m_c; }
    TerrainCell Centre() const { return m_centre; }
    QuadWindow CommittedWindow() const { return m_window; }
    QuadLevelStatic* Twin() const { return m_twin; }
    QuadDynamicTile* Tile(int32_t slot) const { return m_tiles[slot]; }
    uint32_t PendingCount() const { return m_pending.Count(); }

private:
    using CellKey = Pair<int32_t>;
    static CellKey Key(TerrainCell cell) { return CellKey{cell.x, cell.z}; }
    // A new instance for the terrain tile at cell (null: none there): the
    // clump of its render data's name, else an empty "_QuadLevel" one
    // holding the render data; the heightfield too without a twin; one user
    // taken.
    RsClumpInstance* MakeInstance(TerrainCell cell) const;
    static void DestroyInstance(RsClumpInstance* instance);
    void SubmitTiles(SceneFrame& frame, const vec3& focus, const QuadWindow& rect, const Frustum& frustum);

    TerrainRenderer* m_renderer = nullptr;
    int32_t m_index = 0;
    int32_t m_b = 0;
    int32_t m_c = 0;
    int32_t m_phaseX = INT32_MAX;
    int32_t m_phaseZ = INT32_MAX;
    TerrainCell m_centre{INT32_MAX, INT32_MAX};
    QuadWindow m_window{INT32_MIN, INT32_MIN, INT32_MIN + 3, INT32_MIN + 3};
    QuadWindow m_drawable{INT32_MIN, INT32_MIN, INT32_MIN + 3, INT32_MIN + 3};
    QuadLevelStatic* m_twin = nullptr;
    QuadDynamicTile* m_tiles[kTiles] = {};
    HashTable<CellKey, RsClumpInstance*> m_pending{kMEMTAG_Terrain};
};

}  // namespace Yx
