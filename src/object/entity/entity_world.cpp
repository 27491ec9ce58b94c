#include "object/entity/entity_world.h"

#include "core/trace.h"
#include "object/entity/destroy_queue.h"
#include "object/entity/entity.h"
#include "object/entity/entity_handle.h"

namespace Yx {

namespace {
EntityWorld* g_worlds[kSimWorldCount];
}  // namespace

EntityWorld::EntityWorld(uint32_t index)
    : m_index(index), m_destroyList(kMEMTAG_Entity), m_entityNames(index), m_entities(kMEMTAG_Entity) {}

EntityWorld::~EntityWorld() {
    DestroyAllEntities();
    Unregister(this);
}

void EntityWorld::DestroyAllEntities() {
    for (Entity* entity : m_entities)
        entity->Destroy();
    ProcessDestroyList();
}

void EntityWorld::OnComponentAdded(Component&) {}
void EntityWorld::OnComponentRemoved(Component&) {}

void EntityWorld::ProcessDestroyList() {
    while (!m_destroyList.IsEmpty() || HasPendingDestroys()) {
        Array<Entity*> taken(static_cast<Array<Entity*>&&>(m_destroyList));
        // A batch of thousands outgrows the caches: each entity is fetched a
        // few deletions ahead, and the world list's last entity, which a
        // deletion moves into the freed place, before the deletion.
        constexpr uint32_t kAhead = 4;
        for (uint32_t i = 0; i < taken.Count(); ++i) {
            if (i + 2 * kAhead < taken.Count())
                Entity::Prefetch(taken[i + 2 * kAhead]);
            if (i + kAhead < taken.Count())
                Entity::PrefetchComponents(taken[i + kAhead]);
            if (!m_entities.IsEmpty())
                __builtin_prefetch(&m_entities.Back()->m_worldSlot, 1);
            Entity* entity = taken[i];
            entity->m_queued = false;
            delete entity;
        }
        // The list's storage serves the next tick's destroys: a level's
        // worth of entities would otherwise grow it from nothing each time.
        if (m_destroyList.IsEmpty() && taken.Capacity() > m_destroyList.Capacity()) {
            taken.ClearKeepStorage();
            m_destroyList = static_cast<Array<Entity*>&&>(taken);
        }
        ProcessPendingDestroys();
    }
    // The end of the tick: the slots released during it go back to the
    // world's table in a fixed order.
    EntityHandleTable::FreeReleased(m_index);
}

EntityWorld* EntityWorld::Get(uint32_t index) { return index < kSimWorldCount ? g_worlds[index] : nullptr; }

void EntityWorld::Register(EntityWorld* world) {
    if (world == nullptr || world->m_index >= kSimWorldCount) {
        Trace::Printf(TT_Object, TL_Error, "EntityWorld::Register: no world slot for that index");
        return;
    }
    g_worlds[world->m_index] = world;
}

void EntityWorld::Unregister(EntityWorld* world) {
    if (world != nullptr && world->m_index < kSimWorldCount && g_worlds[world->m_index] == world)
        g_worlds[world->m_index] = nullptr;
}

Entity* EntityWorld::FindNamed(const Name& name) {
    for (EntityWorld* world : g_worlds) {
        if (world != nullptr) {
            if (Entity* entity = world->m_entityNames.FindEntity(name))
                return entity;
        }
    }
    return nullptr;
}

}  // namespace Yx
