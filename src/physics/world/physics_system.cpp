/*
 * Holds the process-wide filter, sphere and box in file-level pointers that Init fills, the
 * getters hand out and Shutdown clears. Init makes only what is still null, so calling it again
 * keeps the existing objects, and it goes on past a failed step, reporting the failure in its
 * result. The getters answer null before set-up and after release, and nothing here locks the
 * pointers.
 */
#include "physics/world/physics_system.h"

#include "core/trace.h"
#include "physics/world/physics_memory.h"
#include "physics/world/team_collision_filter.h"
#include "platform/physkit/pk_convex_shapes.h"
#include "platform/physkit/pk_error.h"

namespace Yx {

namespace {
TeamCollisionFilter* g_filter = nullptr;
PkSphereShape* g_sphere = nullptr;
PkBoxShape* g_box = nullptr;
}  // namespace

bool PhysicsSystem::Init() {
    bool ok = InitThreadPhysicsMemory();
    // The call stands left of && so that the filter is still attempted when the thread's memory
    // failed; the other order would skip it.
    ok = SetUpCollisionFilter() && ok;
    if (g_sphere == nullptr)
        g_sphere = PkSphereShape::Create(1.0f);
    if (g_box == nullptr)
        g_box = PkBoxShape::Create(vec3(1.0f, 1.0f, 1.0f), kPkDefaultConvexRadius);
    if (g_sphere == nullptr || g_box == nullptr) {
        Trace::Printf(TT_Physics, TL_Error, "PhysicsSystem::Init: the kit could not make the shared shapes");
        ok = false;
    }
    if (PkErrorHandler* handler = PkGetErrorHandler()) {
        for (uint32_t id : kPhysicsSilencedReports)
            handler->SetEnabled(id, false);
    }
    return ok;
}

void PhysicsSystem::Shutdown() {
    PkRelease(g_box);
    g_box = nullptr;
    PkRelease(g_sphere);
    g_sphere = nullptr;
    ReleaseCollisionFilter();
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
    // Without a filter there are no groups to reset, so an unload before set-up does nothing.
    if (g_filter != nullptr)
        g_filter->ResetSystemGroups();
}

PkSphereShape* PhysicsSystem::GetSphere() { return g_sphere; }
PkBoxShape* PhysicsSystem::GetBox() { return g_box; }

}  // namespace Yx
