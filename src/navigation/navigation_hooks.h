// Fills the simulation's navigation seam with this library: at the end of
// each Game tick the path request manager's DispatchNavResults,
// ProcessRequests and DispatchHLGResults, in that order (SimWorld calls
// them for the Game world only).
//
// Threading: main thread, before the worlds tick.
#pragma once

#include "sim/sim_hooks.h"

namespace Yx {

// The path members of the simulation's navigation hooks, every other member
// as installed; answers the table replaced.
NavigationHooks InstallNavigationHooks();
// Clears the members InstallNavigationHooks set (the application's
// shut-down), leaving the others.
void RemoveNavigationHooks();

}  // namespace Yx
