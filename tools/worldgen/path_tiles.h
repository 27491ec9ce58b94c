// The level generator's path-tile step: for each tile its terrain shape and
// path tile data, made through the engine's own navigation code (the tiles
// built in memory, registered and activated in the high-level graph, one
// region update over the whole level, each tile written by the path tile
// manager).
//
// Threading: main thread, with the physics kit started and no level loaded
// (the high-level graph is set up and torn down here).
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/vec3.h"
#include "resources/rs_mem_file.h"
#include "worldgen/world_gen.h"

namespace Yx::worldgen {

struct PathTileInput {
    int32_t tileX = 0;
    int32_t tileZ = 0;
    // The tile's lowest corner in the world.
    vec3 corner{0, 0, 0};
    // side x side samples.
    std::vector<uint16_t> samples;
    std::string shapeName;
    std::string heightfieldName;
    std::string pathName;
};

// Why the plan's path tiles cannot be made (empty when they can).
std::string CheckPathTiles(const LevelDescription& plan);

// Every tile of the plan with its corner, hill samples and file names.
std::vector<PathTileInput> PathTileInputs(const LevelDescription& plan);

// Appends (name, bytes) of every tile's shape and path tile data to out.
// The heightfields they name must be entries of a mounted file.
bool MakePathTiles(const LevelDescription& plan, const std::vector<PathTileInput>& tiles,
                   std::vector<std::pair<std::string, std::string>>& out, std::string& error);

// A file of the plan's heightfields, terrain shapes and path tile data
// alone (what the navigation tests and benchmarks load), mounted: file
// must be empty; the caller keeps it until the resource system has shut
// down or emptied its mount table.
bool GeneratePathTiles(const LevelDescription& plan, RsMemFile& file, std::string& error);

}  // namespace Yx::worldgen
