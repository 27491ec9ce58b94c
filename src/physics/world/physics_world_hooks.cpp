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

PhysicsHooks InstallPhysicsWorldHooks() {
    PhysicsHooks hooks = GetPhysicsHooks();
    hooks.createWorld = &CreateWorld;
    hooks.createSharedObjects = &CreateSharedObjects;
    hooks.releaseSharedObjects = &ReleaseSharedObjects;
    hooks.levelUnloaded = &LevelUnloaded;
    hooks.threadStart = &PhysicsThreadStart;
    hooks.threadEnd = &PhysicsThreadEnd;
    hooks.shutdownKit = &ShutdownKit;
    return SetPhysicsHooks(hooks);
}

}  // namespace Yx
