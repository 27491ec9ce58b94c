#include "physics/character/physics_character_hooks.h"

#include "object/entity/entity.h"
#include "physics/character/co_physics_character.h"
#include "physics/character/co_physics_rover.h"
#include "physics/world/physics_component_hooks.h"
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

// A character's phantom left the world's broad phase: its transform is
// taken again from its body when dirty (the out-of-world handler's call).
void RefreshCharacterTransform(Component& component) {
    CoPhysicsCharacter* character = CoPhysicsCharacter::Cast(&component);
    if (character != nullptr && character->IsDirty())
        character->_UpdateAbsTransform();
}

void SetCharacterComponentHook(bool installed) {
    PhysicsComponentHooks hooks = GetPhysicsComponentHooks();
    hooks.refreshCharacterTransform = installed ? &RefreshCharacterTransform : nullptr;
    SetPhysicsComponentHooks(hooks);
}

PhysicsHooks WithCharacterMembers(bool installed) {
    PhysicsHooks hooks = GetPhysicsHooks();
    hooks.queueCharacterUpdate = installed ? &QueueCharacterUpdate : nullptr;
    hooks.queueRoverUpdate = installed ? &QueueRoverUpdate : nullptr;
    return hooks;
}

}  // namespace

PhysicsHooks InstallPhysicsCharacterHooks() {
    SetCharacterComponentHook(true);
    return SetPhysicsHooks(WithCharacterMembers(true));
}

void RemovePhysicsCharacterHooks() {
    SetCharacterComponentHook(false);
    SetPhysicsHooks(WithCharacterMembers(false));
}

}  // namespace Yx
