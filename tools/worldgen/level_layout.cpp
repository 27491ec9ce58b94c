/*
 * Places a generated level's tiles, names their files and shapes their ground. Tiles are numbered
 * from FirstTile on both axes, and that number times the size from EffectiveTileSize gives a
 * tile's centre. GroundShare evaluates hills, lanes and plateaus at one world position;
 * HillSamples quantises that share on a tile's sample grid, while GroundHeight scales it to world
 * units. Nothing is kept between calls, so equal plans and positions give equal heights.
 */
#include "worldgen/level_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace Yx::worldgen {

// Needs at least 1 tile, as the subtraction is unsigned. 3 tiles run from -1 to 1, and 4 from -1
// to 2, with the extra one on the positive side.
int32_t FirstTile(uint32_t tiles) { return -int32_t((tiles - 1) / 2); }

std::vector<TileCoord> LevelTiles(const LevelDescription& plan) {
    std::vector<TileCoord> tiles;
    const int32_t first = FirstTile(plan.tiles);
    for (uint32_t z = 0; z < plan.tiles; ++z)
        for (uint32_t x = 0; x < plan.tiles; ++x)
            tiles.emplace_back(first + int32_t(x), first + int32_t(z));
    return tiles;
}

vec2 EffectiveTileSize(const LevelDescription& plan) {
    return plan.tiling == kTTT_None ? vec2(plan.scale.x, plan.scale.z) : plan.tileSize;
}

vec3 TileCentre(const LevelDescription& plan, const TileCoord& tile) {
    const vec2 size = EffectiveTileSize(plan);
    return vec3(plan.originOffset.x + float(tile.first) * size.x, 0.0f,
                plan.originOffset.y + float(tile.second) * size.y);
}

std::string LevelFolder(const LevelDescription& plan) { return "Worlds/" + plan.name + "/"; }

std::string TileSuffix(const TileCoord& tile) { return std::to_string(tile.first) + "_" + std::to_string(tile.second); }

std::string TileFileName(const LevelDescription& plan, const TileCoord& tile, const char* what) {
    // Names are told apart without their extensions: what shares a type
    // needs a stem of its own.
    const std::string kind(what);
    const bool objects = kind.starts_with("Placed.") || kind.starts_with("Visual.");
    return LevelFolder(plan) + "Tile_" + TileSuffix(tile) + (objects ? "_" : ".") + kind;
}

namespace {

// 1 at 0, easing to 0 at 1 (and past it).
double Fade(double t) {
    t = std::clamp(t, 0.0, 1.0);
    return 1.0 - t * t * (3.0 - 2.0 * t);
}

double SegmentDistance(double x, double z, const vec3& a, const vec3& b) {
    const double dx = double(b.x) - a.x, dz = double(b.z) - a.z;
    const double length = dx * dx + dz * dz;
    // A segment of no length counts as its point a, which avoids dividing by zero.
    const double t = length > 0.0 ? std::clamp(((x - a.x) * dx + (z - a.z) * dz) / length, 0.0, 1.0) : 0.0;
    const double px = a.x + t * dx - x, pz = a.z + t * dz - z;
    return std::sqrt(px * px + pz * pz);
}

}  // namespace

double RouteDistance(const RoutePlan& routes, double x, double z) {
    double nearest = std::numeric_limits<double>::infinity();
    for (const std::vector<vec3>& segment : routes.segments)
        for (size_t i = 0; i + 1 < segment.size(); ++i)
            nearest = std::min(nearest, SegmentDistance(x, z, segment[i], segment[i + 1]));
    return nearest;
}

double GroundShare(const LevelDescription& plan, double x, double z) {
    const double k = 2.0 * std::numbers::pi / double(plan.hillWavelength);
    const double scale = double(plan.scale.y);
    // Shares of the height scale throughout.
    double h = 0.5 + 0.5 * plan.hillHeight * (std::sin(k * x) + std::cos(k * z));
    const ShapePlan& shapes = plan.shapes;
    if (shapes.lanes && !plan.routes.segments.empty()) {
        // Zero or negative inside the lane, which sinks by its full depth there. Past the edge
        // Fade eases the depth out, and the 1e-3 floor lets a falloff of zero through without a
        // division by zero.
        const double d = RouteDistance(plan.routes, x, z) - shapes.laneWidth / 2.0;
        h -= shapes.laneDepth / scale * (d <= 0.0 ? 1.0 : Fade(d / std::max(shapes.laneFalloff, 1e-3f)));
    }
    // Each plateau works on the result of the ones before it and replaces it inside its radius. In
    // the falloff it blends: a share of 0.5, a plateau at 0.9 and a Fade of 0.5 give 0.7.
    for (const PlateauPlan& p : shapes.plateaus) {
        const double d = std::hypot(x - p.centre.x, z - p.centre.y) - p.radius;
        if (d <= 0.0)
            h = p.height / scale;
        else
            h += (p.height / scale - h) * Fade(d / std::max(p.falloff, 1e-3f));
    }
    return h;
}

float GroundHeight(const LevelDescription& plan, float x, float z) {
    return float(std::clamp(GroundShare(plan, x, z), 0.0, 1.0) * double(plan.scale.y));
}

std::vector<uint16_t> HillSamples(const LevelDescription& plan, const TileCoord& tile) {
    const vec2 size = EffectiveTileSize(plan);
    const vec3 centre = TileCentre(plan, tile);
    const auto side = uint32_t(size.x);
    std::vector<uint16_t> samples(size_t(side) * side);
    for (uint32_t z = 0; z < side; ++z) {
        // Sample 0 lies on the tile's low edge and the last one a step short of the far edge,
        // which is the neighbour's sample 0: 512 samples over 512 units run from centre - 256 to
        // centre + 255.
        const double wz = double(centre.z) + (double(z) / side - 0.5) * size.y;
        for (uint32_t x = 0; x < side; ++x) {
            const double wx = double(centre.x) + (double(x) / side - 0.5) * size.x;
            const double h = GroundShare(plan, wx, wz);
            samples[size_t(z) * side + x] = uint16_t(std::lround(std::clamp(h, 0.0, 1.0) * 65535.0));
        }
    }
    return samples;
}

}  // namespace Yx::worldgen
