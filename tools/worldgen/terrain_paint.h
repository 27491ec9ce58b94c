// The terrain's paint: how much of each layer (TerrainPaintPlan) covers a
// point of the ground, and the textures made from it, through the engine's
// own texture writer: per tile a blend map (one 8-bit channel per layer,
// red for layer 0 to alpha for layer 3, so that the run-time terrain
// program reads channel i as the node's layer i) and per macro tile a baked
// albedo (the layers' colours times their textures' mean colours, mixed by
// the same weights) that the prebuilt far tiles draw.
//
// Texel (i, j) of a map covers world x from its area's corner by (i + 0.5)
// / side of its width and z likewise by j: the first row lies at the
// smallest z, as the run-time program's blend coordinates and the static
// program's grid coordinates run.
//
// Threading: the generator's (main) thread, with a graphics manager present
// (tools::MungeDevice) for the textures.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "worldgen/level_layout.h"

namespace Yx {
class GraphicsManager;
}

namespace Yx::worldgen {

// The weights of the plan's layers at world (x, z), summing to 1 over the
// layers (layer 0 takes what the rules leave). Rock on the steep ground
// first, then the paths on what the rock leaves, then the variation on
// what both leave.
std::array<float, 4> LayerWeights(const LevelDescription& plan, double x, double z);

// The slope (rise over run) of the shaped ground at (x, z).
double GroundSlope(const LevelDescription& plan, double x, double z);

// The texels of a map of side x side over the square of side width world
// units from corner (x0, z0): RGBA8 in the texture's BGRA byte order, row
// by row. Blend: the weights; albedo: the baked colour, alpha 1.
std::vector<uint8_t> BlendTexels(const LevelDescription& plan, double x0, double z0, double width, uint32_t side);
std::vector<uint8_t> AlbedoTexels(const LevelDescription& plan, double x0, double z0, double width, uint32_t side);

// The munged parts (data and extra) of a texture of those texels with its
// whole box-filtered mip chain; false when the device refuses it.
bool MungeTexels(GraphicsManager& graphics, uint32_t side, const std::vector<uint8_t>& texels, std::string& data,
                 std::string& extra);

}  // namespace Yx::worldgen
