#include "physics/character/physics_character_hooks.h"

#include "object/entity/entity.h"
#include "physics/character/co_physics_character.h"
#include "physics/character/co_physics_rover.h"
#include "sim/sim_world.h"

namespace Yx {

namespace {

// The rover type is final: a cast that succeeds found exactly a rover.
void QueueRoverUpdate(Component& component, TaskDispatcher& dispatcher) {
    CoPhysicsRover* rover = RTTICast<CoPhysicsRover>(&component);
    const Entity* entity = rover != nullptr ? rover->GetEntity() : nullptr;
    const auto* world = entity != nullptr ? dynamic_cast<const SimWorld*>(entity->GetWorld()) : nullptr;
    if (world != nullptr)
        rover->ScheduleUpdate(world->Step(), dispatcher);
}

// The pass hands every component of the character type or a derived one;
// no class derives from the controller.
void QueueCharacterUpdate(Component& component, TaskDispatcher& dispatcher) {
    CoPhysicsCharacter* character = CoPhysicsCharacter::Cast(&component);
    const Entity* entity = character != nullptr ? character->GetEntity() : nullptr;
    const auto* world = entity != nullptr ? dynamic_cast<const SimWorld*>(entity->GetWorld()) : nullptr;
    if (world != nullptr)
        character->ScheduleUpdate(world->Step(), &dispatcher);
}

PhysicsHooks WithCharacterMembers(bool installed) {
    PhysicsHooks hooks = GetPhysicsHooks();
    hooks.queueCharacterUpdate = installed ? &QueueCharacterUpdate : nullptr;
    hooks.queueRoverUpdate = installed ? &QueueRoverUpdate : nullptr;
    return hooks;
}

}  // namespace

PhysicsHooks InstallPhysicsCharacterHooks() { return SetPhysicsHooks(WithCharacterMembers(true)); }

void RemovePhysicsCharacterHooks() { SetPhysicsHooks(WithCharacterMembers(false)); }

}  // namespace Yx
