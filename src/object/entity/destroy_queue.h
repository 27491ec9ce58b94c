// The engine's global destroy queues: entities queued for destruction that
// have no world, and components destroyed with Component::Destroy, whose
// deletion waits until no tick pass can still be walking them.
//
// Both queues keep the order things were queued in, and that is the order
// they are destroyed in. A world's ProcessDestroyList runs
// ProcessPendingDestroys after its own list.
//
// Threading: main thread only.
#pragma once

namespace Yx {

class Component;
class Entity;

// Appends to the queues (the callers make sure each goes in once).
void QueuePendingDestroy(Entity& entity);
void QueueComponentDelete(Component& component);
// Takes an entity deleted directly out of the entity queue.
void ForgetPendingDestroy(Entity& entity);

// True while either queue holds anything.
bool HasPendingDestroys();
// Destroys and frees the queued entities, then deletes the queued
// components, until both queues stay empty; then frees the released handle
// slots of the table of entities without a world.
void ProcessPendingDestroys();

}  // namespace Yx
