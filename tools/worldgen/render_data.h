// The terrain render data of a generated level, made through the engine's
// own writers: two terrain materials (text records), per tile its render
// tile data (layer quadtree of four levels, two blend layers, the border
// runs from the neighbouring heightfields) and, per cell of each static
// quad level over the level's tiles, a prebuilt macro tile.
//
// A macro tile of level k (0 to 3) covers 2^k x 2^k terrain tiles: a
// 65 x 65 grid of kVERTTYPE_QuadTerrain vertices (i, j, the height's high
// and low byte, a normal) sampled every 2^k side / 64 samples, so that the
// static snapshot's model matrix (scale 2^b, heightScale, 2^b, b = log2 of
// that step in world units) and uv scale 1/64 place it, drawn as a plain
// row-by-row triangle list; its bounds are in world units. Cells are laid
// out row by row along x from the level's first tile, as the static levels
// look them up; a level too small for one cell gets none.
//
// Threading: the generator's (main) thread, with the resource system
// started and a graphics manager present (tools::MungeDevice).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "worldgen/level_layout.h"

namespace Yx {
class GraphicsManager;
}

namespace Yx::worldgen {

// Every tile's heightfield samples, and heights across tile borders.
class LevelHeights {
public:
    explicit LevelHeights(const LevelDescription& plan);

    const std::vector<uint16_t>& Tile(const TileCoord& tile) const;
    // The sample at level-wide sample coordinates (tile column c's sample x
    // is (c - first) x side + x), clamped to the level: past its edge the
    // edge samples repeat.
    uint16_t At(int64_t x, int64_t z) const;
    uint32_t Side() const { return m_side; }

private:
    uint32_t m_side = 0;
    uint32_t m_tiles = 0;
    int32_t m_first = 0;
    std::vector<std::vector<uint16_t>> m_samples;
};

// The names of the render data (all under the level's folder).
std::string TerrainMaterialName(const LevelDescription& plan, uint32_t which);
inline constexpr uint32_t kTerrainMaterialCount = 2;
// Macro tiles per side of level k (0 when the level has fewer tiles).
uint32_t QuadCellsPerSide(const LevelDescription& plan, uint32_t level);
std::string QuadTileName(const LevelDescription& plan, uint32_t level, uint32_t cellX, uint32_t cellZ);

// The text of terrain material which.
bool TerrainMaterialText(uint32_t which, std::string& text);
// The munged render tile data of tile, naming the level's materials.
bool MakeRndTileData(const LevelDescription& plan, const LevelHeights& heights, const TileCoord& tile,
                     std::string& bytes);
// The munged parts of macro tile (cellX, cellZ) of level k: the main part
// and the buffer bytes.
bool MakeQuadTile(GraphicsManager& graphics, const LevelDescription& plan, const LevelHeights& heights,
                  uint32_t level, uint32_t cellX, uint32_t cellZ, std::string& main, std::string& bytes);

}  // namespace Yx::worldgen
