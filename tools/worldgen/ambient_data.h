// The ambient meshes of a generated level (plants scattered on the ground),
// made through the engine's own writers: one mesh (a crossed pair of
// upright quads, both faces, drawn with the plan's material), one
// AmbMeshDefinition naming it, and per tile an AmbTileData of one layer over
// the tile's 32-unit cells, its instances placed by the generator's own
// fixed-seed generator on the tile's heights. Placement happens here only:
// the game draws what was placed and never draws from a generator.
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

// "Worlds/<name>/Tuft.Mesh" and "Worlds/<name>/Tuft.AmbMeshDefinition".
std::string AmbientMeshName(const LevelDescription& plan);
std::string AmbientDefinitionName(const LevelDescription& plan);

// The description's ambient part; empty when it can be generated.
std::string CheckAmbient(const AmbientPlan& ambient);

// The munged parts of the tuft mesh.
bool MakeAmbientMesh(GraphicsManager& graphics, const LevelDescription& plan, std::string& main, std::string& bytes);
// The text of the definition.
bool AmbientDefinitionText(const LevelDescription& plan, std::string& text);
// The munged parts of tile's ambient data; instances counts what it placed.
bool MakeAmbTileData(GraphicsManager& graphics, const LevelDescription& plan, const LevelHeights& heights,
                     const TileCoord& tile, std::string& main, std::string& bytes, uint32_t& instances);

}  // namespace Yx::worldgen
