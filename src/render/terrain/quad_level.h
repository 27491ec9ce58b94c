// QuadLevel: one level of the terrain's chain: a 4 × 4 window of square
// level tiles around the renderer's centre cell, each tile 2^(b + c) world
// units wide, twice as wide as the previous level's. The window follows the
// centre in two passes a frame: a preparing pass (commit false) that starts
// the loads of the tiles that will enter, and, once every level has its
// data, a committing pass that puts them in place. QuadLevelStatic draws
// prebuilt tiles; QuadLevelDynamic, the finest, builds its tiles at run
// time from the heightfields.
//
// Tile coordinates are terrain-local world coordinates shifted right
// (arithmetically) by s = b + c; windows are half-open.
//
// Ownership: the terrain renderer owns its levels. Threading: render
// thread; made and destroyed with the device borrowed.
#pragma once
#include <cstdint>

namespace Yx {

class RenderContext;
class TerrainRenderer;
struct Frustum;
struct SceneFrame;
struct vec3;

struct TerrainCell {
    int32_t x = 0;
    int32_t z = 0;
    bool operator==(const TerrainCell&) const = default;
};

// [x0, x1) × [z0, z1) in a level's tile units.
struct QuadWindow {
    int32_t x0 = 0;
    int32_t z0 = 0;
    int32_t x1 = 0;
    int32_t z1 = 0;
    bool operator==(const QuadWindow&) const = default;
    bool Contains(int32_t x, int32_t z) const { return x0 <= x && x < x1 && z0 <= z && z < z1; }
};

class QuadLevel {
public:
    static constexpr int32_t kSide = 4;
    static constexpr int32_t kTiles = kSide * kSide;

    virtual ~QuadLevel() = default;
    // Keeps the renderer, the level index and b, c; makes the tile records.
    // False when memory runs out.
    virtual bool Init(TerrainRenderer* renderer, int32_t index, int32_t b, int32_t c) = 0;
    // Releases every tile, its instance and render references; empties the
    // pending and residency maps.
    virtual void ReleaseTiles() = 0;
    // True when the window must move or a load is still pending.
    virtual bool NeedsRebuild(TerrainCell cell) = 0;
    // Moves the window; true when nothing it needs is still loading.
    virtual bool Rebuild(TerrainCell cell, bool commit) = 0;
    // Culls the tiles and places their snapshots in frame (its arena).
    virtual void Submit(RenderContext* context, SceneFrame& frame, const vec3& focus, const QuadWindow& exclusion,
                        const Frustum& frustum) = 0;
    // The window the next level leaves out.
    virtual QuadWindow GetWindow() const = 0;
    // 2^(b + c).
    virtual int32_t GetTileSize() const = 0;
    // After a device reset.
    virtual void InvalidateGeometry() = 0;

    // The even-aligned four-tile window that holds tile coordinate t - 1,
    // t and t + 1 on one axis: [lo, hi).
    static void WindowSpan(int32_t t, int32_t& lo, int32_t& hi);
    static QuadWindow WindowAround(int32_t cx, int32_t cz);
    // v mod 4 in 0..3, for any int64 move of the torus' phase.
    static int32_t Mod4(int64_t v) { return int32_t(((v % 4) + 4) % 4); }
};

}  // namespace Yx
