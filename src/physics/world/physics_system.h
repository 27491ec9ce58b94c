// PhysicsSystem: the process-wide physics objects: the team collision
// filter every kit world references, and the shared sphere and box that
// queries reshape before use. Filled by the simulation manager's Init,
// emptied by its Reset.
//
// Threading: main thread only.
#pragma once
#include <cstdint>

namespace Yx {

class PkBoxShape;
class PkSphereShape;
class TeamCollisionFilter;

// Kit reports the engine has no use for, switched off at Init.
inline constexpr uint32_t kPhysicsSilencedReports[13] = {4043243667u, 4043243668u, 4043243669u, 955328365u, 2910209245u,
                                                         302078574u,  1459095603u, 2905889315u, 301786501u, 2939494113u,
                                                         2911900256u, 361750451u,  1533808148u};

class PhysicsSystem {
public:
    // The main thread's kit memory, the filter, the sphere of radius 1 and
    // the box of half extents 1 (convex radius 0.05), and the silenced
    // reports. False (logged) when the kit is not started or memory fails;
    // whatever was made stays until Shutdown.
    static bool Init();
    // Drops the box, the sphere and the filter, in that order (the main
    // thread's stack area goes with the manager's kit shut-down).
    static void Shutdown();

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

    // The shared shapes, or null outside Init..Shutdown.
    static PkSphereShape* GetSphere();
    static PkBoxShape* GetBox();
};

}  // namespace Yx
