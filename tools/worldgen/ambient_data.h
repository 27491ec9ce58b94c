// The ambient meshes of a generated level (plants and stones scattered on
// the ground), made through the engine's own writers: per layer one mesh (a
// crossed pair of upright quads, both faces, or a squat boulder, drawn with
// the layer's material) and one AmbMeshDefinition naming it, and per tile
// an AmbTileData of every layer over the tile's 32-unit cells, its
// instances placed by the generator's own fixed-seed generator on the
// tile's heights, off the painted paths and rock. Placement happens here
// only: the game draws what was placed and never draws from a generator.
//
// Threading: the generator's (main) thread, with the resource system
// started and a graphics manager present (tools::MungeDevice).
#pragma once
#include <cstdint>
#include <string>

#include "worldgen/level_layout.h"

namespace Yx {
class GraphicsManager;
}

namespace Yx::worldgen {

class LevelHeights;

// "Worlds/<level>/<layer>.Mesh" and "Worlds/<level>/<layer>.AmbMeshDefinition".
std::string AmbientMeshName(const LevelDescription& plan, const AmbientLayerPlan& layer);
std::string AmbientDefinitionName(const LevelDescription& plan, const AmbientLayerPlan& layer);

// The description's ambient part; empty when it can be generated.
std::string CheckAmbient(const AmbientPlan& ambient);

// The munged parts of a layer's mesh.
bool MakeAmbientMesh(GraphicsManager& graphics, const LevelDescription& plan, const AmbientLayerPlan& layer,
                     std::string& main, std::string& bytes);
// The text of a layer's definition.
bool AmbientDefinitionText(const LevelDescription& plan, const AmbientLayerPlan& layer, std::string& text);
// The munged parts of tile's ambient data; instances counts what it placed.
bool MakeAmbTileData(GraphicsManager& graphics, const LevelDescription& plan, const LevelHeights& heights,
                     const TileCoord& tile, std::string& main, std::string& bytes, uint32_t& instances);

}  // namespace Yx::worldgen
