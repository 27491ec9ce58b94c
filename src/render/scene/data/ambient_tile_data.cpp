#include "render/scene/data/ambient_tile_data.h"

#include <utility>

namespace Yx {

namespace {

AmbientTileServices g_ambientTileServices;

}  // namespace

AmbientTileServices SetAmbientTileServices(const AmbientTileServices& services) {
    return std::exchange(g_ambientTileServices, services);
}

const AmbientTileServices& GetAmbientTileServices() { return g_ambientTileServices; }

}  // namespace Yx
