/*
 * Holds the one set of ambient tile callbacks, empty until start-up code installs its own.
 */
#include "render/scene/data/ambient_tile_data.h"

#include "core/seam_registry.h"

#include <utility>

namespace Yx {

namespace {

AmbientTileServices g_ambientTileServices;

}  // namespace

AmbientTileServices SetAmbientTileServices(const AmbientTileServices& services) {
    // The previous services are handed back, so a caller can put them back later with a second
    // call.
    return std::exchange(g_ambientTileServices, services);
}
YX_SEAM("SetAmbientTileServices.resolve", "render/scene/data", g_ambientTileServices.resolve != nullptr);
YX_SEAM("SetAmbientTileServices.request", "render/scene/data", g_ambientTileServices.request != nullptr);

const AmbientTileServices& GetAmbientTileServices() { return g_ambientTileServices; }

}  // namespace Yx
