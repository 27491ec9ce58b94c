// Where a generated level's tiles lie and what they are called, and their
// ground: shared by the level generator and its path-tile step (which the
// navigation tests run without the rest of the level).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/vec2.h"
#include "core/vec3.h"
#include "worldgen/world_gen.h"

namespace Yx::worldgen {

using TileCoord = std::pair<int32_t, int32_t>;

// Columns and rows run from FirstTile(tiles) to FirstTile + tiles - 1.
int32_t FirstTile(uint32_t tiles);
// The plan's tiles in row order, then column order.
std::vector<TileCoord> LevelTiles(const LevelDescription& plan);
// The tile size in world units (an untiled level: its scale's x and z).
vec2 EffectiveTileSize(const LevelDescription& plan);
vec3 TileCentre(const LevelDescription& plan, const TileCoord& tile);
// "Worlds/<name>/".
std::string LevelFolder(const LevelDescription& plan);
// "<column>_<row>".
std::string TileSuffix(const TileCoord& tile);
// "Worlds/<name>/Tile_<column>_<row>.<what>", or "..._<what>" for the
// object data ("Placed.ObjectData", "Visual.ObjectData").
std::string TileFileName(const LevelDescription& plan, const TileCoord& tile, const char* what);
// The distance along the ground (x and z) from (x, z) to the nearest
// segment of the routes; infinity without routes.
double RouteDistance(const RoutePlan& routes, double x, double z);
// The shaped ground's height at world (x, z) as a share of the height
// scale, before it is clamped and quantised: the rolling hills, the lanes
// sunk along the routes, then the plateaus (ShapePlan). It depends on the
// world position only, so it runs on across tiles.
double GroundShare(const LevelDescription& plan, double x, double z);
// The same in world units, clamped to the height scale.
float GroundHeight(const LevelDescription& plan, float x, float z);
// side x side samples of the shaped ground (side = the tile size's x),
// continuous across tiles.
std::vector<uint16_t> HillSamples(const LevelDescription& plan, const TileCoord& tile);

}  // namespace Yx::worldgen
