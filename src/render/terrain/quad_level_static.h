// QuadLevelStatic: a quad level whose tiles are prebuilt macro tiles
// (QuadTileData) listed by the level data per level of detail. Every tile
// keeps a clump instance that holds its macro tile and baked texture
// loaded, and the level holds render references on the textures of the
// tiles in and about to enter its window. The 16 tiles form a 4 × 4 torus:
// the tile of cell (x, z) sits in slot row (z - z0 + phaseZ) mod 4, column
// (x - x0 + phaseX) mod 4, so a small move replaces only the tiles that
// leave.
//
// Ownership: the renderer owns the level; the level owns its tiles, their
// instances and the pending instances. Threading: render thread; made and
// destroyed with the device borrowed.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/box3.h"
#include "core/hash_table.h"
#include "core/matrix44.h"
#include "core/pair.h"
#include "render/terrain/quad_level.h"
#include "render/terrain/quad_tile_data.h"
#include "resources/rs_ref.h"

namespace Yx {

class RsClumpInstance;

struct QuadStaticTile {
    // Null when the cell has no macro tile.
    RsRef<QuadTileData> tileData;
    RsClumpInstance* clump = nullptr;
    TerrainRenderer* renderer = nullptr;
    Box3 bounds{vec3{0, 0, 0}, vec3{0, 0, 0}};
    // Scale (2^b, heightScale, 2^b), then the tile's corner; row vectors.
    Matrix44 modelToWorld;
    float uvScale[2] = {0.0f, 0.0f};
    int32_t b = 0;
    int32_t c = 0;
    TerrainCell cell{INT32_MIN, INT32_MIN};
    bool valid = false;
};

class QuadLevelStatic final : public QuadLevel {
public:
    ~QuadLevelStatic() override;

    bool Init(TerrainRenderer* renderer, int32_t index, int32_t b, int32_t c) override;
    void ReleaseTiles() override;
    bool NeedsRebuild(TerrainCell cell) override;
    bool Rebuild(TerrainCell cell, bool commit) override;
    void Submit(RenderContext* context, SceneFrame& frame, const vec3& focus, const QuadWindow& exclusion,
                const Frustum& frustum) override;
    QuadWindow GetWindow() const override { return m_window; }
    int32_t GetTileSize() const override { return int32_t(1) << Shift(); }
    void InvalidateGeometry() override {}

    // The macro tile of cell (level tile coordinates), or null: no terrain
    // tile there, a tile size outside 512-4096, an empty list or an index
    // outside the list.
    RsRef<QuadTileData> LookupTileData(TerrainCell cell) const;
    // Sets tile up at cell with instance (null: one is made and asked to
    // load); the tile stays invalid without a macro tile.
    void SetUpTile(TerrainCell cell, QuadStaticTile& tile, RsClumpInstance* instance);
    // The valid tile of cell, or null.
    const QuadStaticTile* FindTile(int32_t x, int32_t z) const;

    int32_t Index() const { return m_index; }
    int32_t Shift() const { return m_b + m_c; }
    TerrainCell Centre() const { return m_centre; }
    TerrainCell Phase() const { return {m_phaseX, m_phaseZ}; }
    const QuadStaticTile* Tile(int32_t slot) const { return m_tiles[slot]; }
    uint32_t PendingCount() const { return m_pending.Count(); }
    bool IsPending(TerrainCell cell) const { return m_pending.Contains(Key(cell)); }
    uint32_t ResidencyCount() const { return m_residency.Count(); }

private:
    using CellKey = Pair<int32_t>;
    static CellKey Key(TerrainCell cell) { return CellKey{cell.x, cell.z}; }
    // A new instance holding data's macro tile (and its baked texture):
    // the clump of its name, else an empty "_QuadLevelStatic" one; one user
    // taken. Null for a null reference.
    static RsClumpInstance* MakeInstance(const RsRef<QuadTileData>& data);
    static void DestroyInstance(RsClumpInstance* instance);
    // Render references on instance's textures for cell, once.
    void HoldTextures(TerrainCell cell, const RsClumpInstance& instance);
    void ReleaseHolds(Array<uint32_t>& handles);

    TerrainRenderer* m_renderer = nullptr;
    int32_t m_index = 0;
    int32_t m_b = 0;
    int32_t m_c = 0;
    TerrainCell m_centre{INT32_MIN, INT32_MIN};
    QuadWindow m_window{INT32_MIN, INT32_MIN, INT32_MIN + 3, INT32_MIN + 3};
    HashTable<CellKey, Array<uint32_t>> m_residency{kMEMTAG_Terrain};
    HashTable<CellKey, RsClumpInstance*> m_pending{kMEMTAG_Terrain};
    QuadStaticTile* m_tiles[kTiles] = {};
    int32_t m_phaseX = INT32_MIN;
    int32_t m_phaseZ = INT32_MIN;
};

}  // namespace Yx
