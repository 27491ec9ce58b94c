/*
 * Holds raw pointers to entities and components whose delete is postponed, and frees them in
 * passes, entities before components, until a pass leaves nothing new queued.
 */
#include "object/entity/destroy_queue.h"

#include "core/array.h"
#include "object/entity/component.h"
#include "object/entity/entity.h"
#include "object/entity/entity_handle.h"

namespace Yx {

namespace {

struct Queues {
    Array<Entity*> entities{kMEMTAG_Entity};
    Array<Component*> components{kMEMTAG_Entity};
};

// Never destroyed: entities may be queued from exit routines.
Queues& Pending() {
    static Queues* queues = new Queues;
    return *queues;
}

}  // namespace

void QueuePendingDestroy(Entity& entity) { Pending().entities.PushBack(&entity); }

void QueueComponentDelete(Component& component) { Pending().components.PushBack(&component); }

// A pointer left behind here would be deleted a second time by ProcessPendingDestroys.
void ForgetPendingDestroy(Entity& entity) { Pending().entities.Remove(&entity); }

bool HasPendingDestroys() {
    const Queues& queues = Pending();
    return !queues.entities.IsEmpty() || !queues.components.IsEmpty();
}

void ProcessPendingDestroys() {
    Queues& queues = Pending();
    while (HasPendingDestroys()) {
        // The list is moved out before the walk, so a destructor that queues more appends to the
        // emptied queue, not to the array being iterated; the outer loop picks those up.
        Array<Entity*> entities(static_cast<Array<Entity*>&&>(queues.entities));
        for (Entity* entity : entities) {
            entity->m_queued = false;
            delete entity;
        }
        Array<Component*> components(static_cast<Array<Component*>&&>(queues.components));
        for (Component* component : components)
            delete component;
    }
    EntityHandleTable::FreeReleased(EntityHandleTable::kWorldlessTable);
}

}  // namespace Yx
