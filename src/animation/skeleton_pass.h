// The simulation world's skeleton pass, filled from animation: each
// skeleton component's tick (pass 0, then pass 1 for those that follow
// another skeleton), its end of tick, and its completed-node listeners,
// which the world calls after the physics listeners' dispatch.
#pragma once

#include "sim/sim_hooks.h"

namespace Yx {

// Installs the skeleton pass's hooks at start-up and answers those it
// replaces (installing them again restores them). Main thread.
AnimationHooks InstallSkeletonPassHooks();

}  // namespace Yx
