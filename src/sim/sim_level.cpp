/*
 * Keeps the installed level factory in one unlocked pointer, null until set; each install returns
 * the factory it replaces.
 */
#include "sim/sim_level.h"

#include "core/seam_registry.h"

namespace Yx {

namespace {
SimLevelFactory g_factory = nullptr;
}  // namespace

SimLevelFactory SetSimLevelFactory(SimLevelFactory factory) {
    const SimLevelFactory previous = g_factory;
    g_factory = factory;
    return previous;
}
YX_SEAM("SetSimLevelFactory", "sim", g_factory != nullptr);

SimLevelFactory GetSimLevelFactory() { return g_factory; }

}  // namespace Yx
