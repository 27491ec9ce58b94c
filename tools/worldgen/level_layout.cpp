#include "worldgen/level_layout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Yx::worldgen {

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

std::vector<uint16_t> HillSamples(const LevelDescription& plan, const TileCoord& tile) {
    const vec2 size = EffectiveTileSize(plan);
    const vec3 centre = TileCentre(plan, tile);
    const auto side = uint32_t(size.x);
    const double k = 2.0 * std::numbers::pi / double(plan.hillWavelength);
    std::vector<uint16_t> samples(size_t(side) * side);
    for (uint32_t z = 0; z < side; ++z) {
        const double wz = double(centre.z) + (double(z) / side - 0.5) * size.y;
        for (uint32_t x = 0; x < side; ++x) {
            const double wx = double(centre.x) + (double(x) / side - 0.5) * size.x;
            const double h = 0.5 + 0.5 * plan.hillHeight * (std::sin(k * wx) + std::cos(k * wz));
            samples[size_t(z) * side + x] = uint16_t(std::lround(std::clamp(h, 0.0, 1.0) * 65535.0));
        }
    }
    return samples;
}

}  // namespace Yx::worldgen
