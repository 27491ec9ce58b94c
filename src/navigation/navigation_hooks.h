// Fills the simulation's navigation seam with this library: the movement
// step of every navigation component (its task time step, whether its
// movement action asked for the step, CoNavigation::RunMovementTask), the
// obstacle-avoidance pass callbacks (CoObstacleAvoidance) and, at
// the end of each Game tick, the path request manager's DispatchNavResults,
// ProcessRequests and DispatchHLGResults, in that order (SimWorld calls
// them for the Game world only).
//
// Threading: main thread, before the worlds tick.
#pragma once

#include "sim/sim_hooks.h"

namespace Yx {

// The component and path members of the simulation's navigation hooks, the
// avoidance members as installed; answers the table replaced.
NavigationHooks InstallNavigationHooks();
// Clears the members InstallNavigationHooks set (the application's
// shut-down), leaving the others.
void RemoveNavigationHooks();

}  // namespace Yx
