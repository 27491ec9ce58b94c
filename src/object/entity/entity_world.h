// EntityWorld: the part of a simulation world that entities and components
// see. The simulation library's SimWorld derives from it and adds the tick,
// the per-type component lists and the rest; the object model reaches the
// world only through this class, so that it stays below the simulation.
//
// A world owns its entities: it frees those still alive when it goes. Their
// order in the world is creation order, changed only by removals (the last
// entity moves into the freed place), never by addresses.
//
// Threading: main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/random_generator.h"
#include "object/entity/entity_registry.h"

namespace Yx {

class Component;
class Entity;

// The simulation worlds by number; the fifth, 4, has no name.
enum SimWorldIndex : uint32_t {
    WORLD_Game = 0,
    WORLD_FX = 1,
    WORLD_Debug = 2,
    WORLD_LocalGame = 3,
};
inline constexpr uint32_t kSimWorldCount = 5;

class EntityWorld {
public:
    // The generator starts from 1, as on every peer.
    explicit EntityWorld(uint32_t index);
    // Destroys every entity still alive (DestroyAllEntities).
    virtual ~EntityWorld();
    EntityWorld(const EntityWorld&) = delete;
    EntityWorld& operator=(const EntityWorld&) = delete;

    uint32_t Index() const { return m_index; }
    // The world's deterministic generator: simulation draws only.
    RandomGenerator& Random() { return m_random; }
    EntityRegistry& EntityNames() { return m_entityNames; }
    const Array<Entity*>& DestroyList() const { return m_destroyList; }
    uint32_t ElapsedTicks() const { return m_elapsedTicks; }
    // Seconds of simulated time.
    double ElapsedTime() const { return m_elapsedTime; }
    // Entities made in this world and not yet freed.
    uint32_t EntityCount() const { return m_entities.Count(); }
    // Entity index of those, in creation order as changed by frees (the
    // last moves into a freed place). Stable while nothing is freed.
    Entity* EntityAt(uint32_t index) const { return m_entities[index]; }

    // Set while the world runs a tick (SimWorld::Tick): what must not be
    // reached from inside a simulated tick checks it.
    bool IsTicking() const { return m_ticking; }

    // A world may keep its lines out of the sync trace.
    bool IsSyncTraceSuppressed() const { return m_syncTraceSuppressed; }
    void SetSyncTraceSuppressed(bool suppressed) { m_syncTraceSuppressed = suppressed; }

    // A component joined / left an entity of this world (or the entity
    // joined / left the world's lists). The base keeps no lists.
    virtual void OnComponentAdded(Component& component);
    virtual void OnComponentRemoved(Component& component);

    // While the destroy list or the global pending-destroy queue holds
    // anything: takes the list out, destroys and frees each entity in it,
    // then runs ProcessPendingDestroys. Entities destroyed meanwhile queue
    // again, and the loop goes on until both stay empty. Last, the handle
    // slots of the world's table released since the previous call are freed
    // (EntityHandleTable::FreeReleased): the simulation calls this at the
    // end of every tick, a point no worker job spans.
    virtual void ProcessDestroyList();
    // Drops name-table entries whose entity is gone.
    virtual void ProcessEntityRegistry() { m_entityNames.Update(); }
    // Queues every live entity for destruction and processes the list. A
    // world's destructor does this; a derived world calls it in its own
    // destructor, while its lists still exist.
    void DestroyAllEntities();

    // The world registered under index, or null. The simulation manager
    // registers its five worlds; a world unregisters itself when destroyed.
    static EntityWorld* Get(uint32_t index);
    static void Register(EntityWorld* world);
    static void Unregister(EntityWorld* world);
    // The first live entity registered under name in a registered world's
    // name table, worlds in index order; null when none.
    static Entity* FindNamed(const Name& name);

protected:
    // One tick of step seconds has passed (the simulation's tick).
    void AdvanceTime(float step) {
        ++m_elapsedTicks;
        m_elapsedTime += double(step);
    }
    void SetTicking(bool ticking) { m_ticking = ticking; }

private:
    friend class Entity;

    RandomGenerator m_random;
    uint32_t m_index;
    Array<Entity*> m_destroyList;
    EntityRegistry m_entityNames;
    uint32_t m_elapsedTicks = 0;
    double m_elapsedTime = 0.0;
    Array<Entity*> m_entities;
    // Handed to entities in creation order: work alternated between ticks.
    uint32_t m_nextAlternateWork = 0;
    bool m_syncTraceSuppressed = false;
    bool m_ticking = false;
};

}  // namespace Yx
