// What the tile manager's source files share (not for other files). Main
// thread.
#pragma once
#include <cstdint>

#include "core/box3.h"
#include "object/entity/entity_world.h"
#include "platform/os/os_time.h"
#include "sim/sim_world.h"
#include "world/level/scope_trigger_hooks.h"

namespace Yx {

namespace tile_manager_internal {

constexpr float kInsideShrink = 0.125f;

inline Box3 Shifted(const Box3& box, const vec3& by) { return Box3{box.min + by, box.max + by}; }

inline EntityWorld* GameEntityWorld() { return EntityWorld::Get(WORLD_Game); }

inline ScopeTriggerHooks g_scopeHooks;

// The processor's time stamp, for the shift's diagnostics only.
inline uint64_t Stamp() { return OsReadCycleCounter(); }

// Outside the component passes the destroy lists go at once; inside, the
// worlds process them after the passes (components being iterated must
// not be freed).
inline void ProcessDestroyListsOutsidePasses() {
    if (!SimWorld::IsOutsideStep())
        return;
    for (uint32_t index : {uint32_t(WORLD_Game), uint32_t(WORLD_LocalGame)})
        if (EntityWorld* world = EntityWorld::Get(index))
            world->ProcessDestroyList();
}

}  // namespace tile_manager_internal

// The tile manager's files alone include this header.
using namespace tile_manager_internal;

}  // namespace Yx
