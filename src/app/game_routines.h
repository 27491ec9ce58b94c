// Short routines many parts of the game call: entity and component
// look-ups and prototype spawning. They keep no state beyond the type
// look-ups cached on first use.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "object/entity/entity_handle.h"

namespace Yx {

class Component;
class Domain;
class Entity;
class RTTIPrototype;
class RTTIType;
struct quat;
struct vec3;

// A new entity of prototype in domain, its components added to the world
// at once; null when creation fails.
Entity* SpawnPrototypeEntity(const vec3& position, Domain* domain, RTTIPrototype* prototype, const quat& rotation);

// The entity of players[index]; null past the end or for an empty entry.
// A dead entity's handle is cleared in place.
Entity* GetPlayerEntityByIndex(uint32_t index, Array<EntityHandle>& players);

// The entity a record's handle field names; null for -1.
Entity* ResolveEntityField(EntityHandle& handle);

// The back buffer's width and height in pixels; 0 without a graphics
// manager.
void GetScreenResolution(float& width, float& height);

// The entity's physics component when it is a CoPhysicsRigidBody or derives
// from one; null while no such type is registered.
Component* GetCoPhysicsRigidBody(const Entity* entity);
// The registered type of CoMech, or null while none is registered.
const RTTIType* CoMechType();

}  // namespace Yx
