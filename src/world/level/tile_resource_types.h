// Resource types that tiles and levels name before the subsystems that
// build them exist: each has its descriptor row, and a manager that refuses
// loads with one logged error. References to them read and write by name
// (a null reference as the null value). Their owners replace these
// declarations with the real records (the navigation tile, PathTileData,
// is navigation's own; the render, quad and ambient tile data the
// terrain's).
#pragma once

#include "navigation/path_tile_data.h"
#include "render/terrain/amb_tile_data.h"
#include "render/terrain/quad_tile_data.h"
#include "render/terrain/rnd_tile_data.h"
#include "resources/rs_descriptor.h"

namespace Yx {

// The audio environment in force outside any environment volume.
struct AudioEnvironment {
    static Rs_Descriptor& StaticRsDescriptor();
};

}  // namespace Yx
