#include "sim/sim_level.h"

namespace Yx {

namespace {
SimLevelFactory g_factory = nullptr;
}  // namespace

SimLevelFactory SetSimLevelFactory(SimLevelFactory factory) {
    const SimLevelFactory previous = g_factory;
    g_factory = factory;
    return previous;
}

SimLevelFactory GetSimLevelFactory() { return g_factory; }

}  // namespace Yx
