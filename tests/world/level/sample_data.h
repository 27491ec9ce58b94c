// The sample data as the build makes it: the prototype files of data/ and
// the packs that the build writes into its own data root.
#pragma once

#include "object/prototype/prototype_library.h"
#include "physics/world/collision_layers.h"
#include "resources/files/file_system.h"
#include "resources/files/prototype_file_source.h"
#include "sim/game_enums.h"

namespace Yx::test {

// Loads data/'s prototype files, then reads from the build's data root
// (where "Win/Packs/Sample.~p" and "Win/Packs/Tiled.~p" are).
inline bool LoadSamplePrototypes() {
    FileSystem::Init();
    FileSystem::SetReadRoot(YX_SAMPLE_DATA_DIR);
    RegisterBaseEntityPrototype();
    // The game's enumerations that the prototypes name.
    RegisterCollisionLayerNames();
    RegisterTeamTypeNames();
    RegisterChatterEmplacementTypeEnum();
    DiskPrototypeFileSource source;
    const bool loaded = LoadPrototypeLibrary(source);
    FileSystem::SetReadRoot(YX_TEST_WORLD_DATA);
    return loaded;
}

inline void ForgetSamplePrototypes() {
    ClearPrototypeTable();
    FileSystem::Init();
}

}  // namespace Yx::test
