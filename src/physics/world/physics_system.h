// PhysicsSystem: the process-wide physics objects. So far the team
// collision filter: made at physics start-up, referenced by every kit world
// created afterwards, released at the simulation manager's shut-down.
//
// Threading: main thread only.
#pragma once

namespace Yx {

class TeamCollisionFilter;

class PhysicsSystem {
public:
    // Creates the filter in the kit's memory with the layer matrix. False,
    // logged, when the kit cannot allocate it (its base system is not
    // started); a filter made earlier is kept.
    static bool SetUpCollisionFilter();
    // The filter, or null before set-up.
    static TeamCollisionFilter* GetCollisionFilter();
    // Drops the system's reference (worlds may hold theirs a while longer).
    static void ReleaseCollisionFilter();
    // Level unload: system groups start again at 13.
    static void OnLevelUnloaded();
};

}  // namespace Yx
