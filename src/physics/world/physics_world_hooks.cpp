/*
 * Connects the simulation's hook table to the physics library through small adapters with the
 * signatures the table expects. Installing and removing both build a full table in
 * WithWorldMembers and pass it to SetPhysicsHooks, so the two stay symmetric.
 */
#include "physics/world/physics_world_hooks.h"

#include "physics/world/kit_physics_world.h"
#include "physics/world/physics_memory.h"
#include "physics/world/physics_system.h"
#include "sim/physics_world.h"

namespace Yx {

namespace {

PhysicsWorld* CreateWorld(uint32_t worldIndex, const PhysicsSettings& settings) {
    return new KitPhysicsWorld(worldIndex, Box3(settings.boxMin.xyz(), settings.boxMax.xyz()), settings.threadCount);
}

void CreateSharedObjects() { PhysicsSystem::Init(); }
void ReleaseSharedObjects() { PhysicsSystem::Shutdown(); }
void LevelUnloaded() { PhysicsSystem::OnLevelUnloaded(); }
void ShutdownKit() { ReleaseThreadPhysicsMemory(); }

}  // namespace

void PhysicsThreadStart() { InitThreadPhysicsMemory(); }
void PhysicsThreadEnd() { ReleaseThreadPhysicsMemory(); }

namespace {

// Starts from a copy of the current table, so hooks set by others survive. A member added here
// must be given in both its installed and null form, or removal would leave a stale pointer
// behind.
PhysicsHooks WithWorldMembers(bool installed) {
    PhysicsHooks hooks = GetPhysicsHooks();
    hooks.createWorld = installed ? &CreateWorld : nullptr;
    hooks.createSharedObjects = installed ? &CreateSharedObjects : nullptr;
    hooks.releaseSharedObjects = installed ? &ReleaseSharedObjects : nullptr;
    hooks.levelUnloaded = installed ? &LevelUnloaded : nullptr;
    hooks.threadStart = installed ? &PhysicsThreadStart : nullptr;
    hooks.threadEnd = installed ? &PhysicsThreadEnd : nullptr;
    hooks.shutdownKit = installed ? &ShutdownKit : nullptr;
    return hooks;
}

}  // namespace

PhysicsHooks InstallPhysicsWorldHooks() { return SetPhysicsHooks(WithWorldMembers(true)); }

void RemovePhysicsWorldHooks() { SetPhysicsHooks(WithWorldMembers(false)); }

}  // namespace Yx
