// The terrain render data of a generated level, made through the engine's
// own writers: its terrain materials (text records; without a paint plan
// two plain colours, Dirt and Grass), per tile its render tile data (layer
// quadtree of four levels, a blend layer per material, the border runs
// from the neighbouring heightfields; painted, every node draws every layer
// and the tile names its blend map) and, per cell of each static quad
// level over the level's tiles, a prebuilt macro tile (painted, with its
// baked albedo texture).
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
uint32_t TerrainMaterialCount(const LevelDescription& plan);
// A painted level's textures: "Blend_<c>_<r>.Txtr" per tile and
// "Baked<k>_<x>_<z>.Txtr" per macro tile.
bool Painted(const LevelDescription& plan);
std::string BlendMapName(const LevelDescription& plan, const TileCoord& tile);
std::string BakedAlbedoName(const LevelDescription& plan, uint32_t level, uint32_t cellX, uint32_t cellZ);
// A baked albedo's side: the blend maps' texel size over a level 0 cell,
// halved for each level up, at least 64.
uint32_t BakedAlbedoSide(const LevelDescription& plan, uint32_t level);
// Macro tiles per side of level k (0 when the level has fewer tiles).
uint32_t QuadCellsPerSide(const LevelDescription& plan, uint32_t level);
std::string QuadTileName(const LevelDescription& plan, uint32_t level, uint32_t cellX, uint32_t cellZ);

// Names a reference in a record's text that its writer left null ("@")
// because what it names lives in another pack (resolved when the game
// loads it): attribute's value becomes type "name". False when the text
// has no such null attribute.
bool NameReference(std::string& text, const char* attribute, const char* type, const std::string& name);

// The text of terrain material which.
bool TerrainMaterialText(const LevelDescription& plan, uint32_t which, std::string& text);
// The munged parts of a painted tile's blend map and of a macro tile's
// baked albedo.
bool MakeBlendMap(GraphicsManager& graphics, const LevelDescription& plan, const TileCoord& tile, std::string& data,
                  std::string& extra);
bool MakeBakedAlbedo(GraphicsManager& graphics, const LevelDescription& plan, uint32_t level, uint32_t cellX,
                     uint32_t cellZ, std::string& data, std::string& extra);
// The munged render tile data of tile, naming the level's materials.
bool MakeRndTileData(const LevelDescription& plan, const LevelHeights& heights, const TileCoord& tile,
                     std::string& bytes);
// The munged parts of macro tile (cellX, cellZ) of level k: the main part
// and the buffer bytes.
bool MakeQuadTile(GraphicsManager& graphics, const LevelDescription& plan, const LevelHeights& heights,
                  uint32_t level, uint32_t cellX, uint32_t cellZ, std::string& main, std::string& bytes);

}  // namespace Yx::worldgen
