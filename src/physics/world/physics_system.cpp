#include "physics/world/physics_system.h"

#include "core/trace.h"
#include "physics/world/team_collision_filter.h"

namespace Yx {

namespace {
TeamCollisionFilter* g_filter = nullptr;
}

bool PhysicsSystem::SetUpCollisionFilter() {
    if (g_filter != nullptr)
        return true;
    g_filter = new TeamCollisionFilter();
    if (g_filter == nullptr) {
        Trace::Printf(TT_Physics, TL_Error,
                      "PhysicsSystem::SetUpCollisionFilter: the kit could not allocate the filter");
        return false;
    }
    return true;
}

TeamCollisionFilter* PhysicsSystem::GetCollisionFilter() { return g_filter; }

void PhysicsSystem::ReleaseCollisionFilter() {
    if (g_filter == nullptr)
        return;
    g_filter->RemoveReference();
    g_filter = nullptr;
}

void PhysicsSystem::OnLevelUnloaded() {
    if (g_filter != nullptr)
        g_filter->ResetSystemGroups();
}

}  // namespace Yx
