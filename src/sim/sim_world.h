// SimWorld: the fixed-step simulation world. So far the part entities need:
// the world's generator, number, destroy list and name table (EntityWorld),
// the per-type component lists with their lookup, the sync-trace lines of
// components joining and leaving, the partition slot and the two
// dispatchers. The tick, its passes, the physics world and the worker pool
// come with the simulation subsystem.
//
// Threading: main thread only.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/task_dispatcher.h"
#include "core/vec3.h"
#include "object/entity/entity_world.h"

namespace Yx {

class Component;
class EntityPartition;
class RTTIType;

class SimWorld : public EntityWorld {
public:
    // The component types with a tick list, in registration order (derived
    // types before their bases).
    static constexpr uint32_t kListTypeCount = 30;
    static const char* const kListTypeNames[kListTypeCount];

    explicit SimWorld(uint32_t index);
    ~SimWorld() override;

    // The world an entity lives in, as a SimWorld (every world the game
    // makes is one).
    static SimWorld* Of(EntityWorld* world) { return static_cast<SimWorld*>(world); }

    // Registers the tick-list types, each with an empty list at its
    // position; once, before any component joins the world. A type that is not registered (its subsystem is not linked)
    // keeps its position with no type, and nothing joins its list.
    virtual void Init();

    // The index of the first tick-list type, in registration order, that
    // type equals or derives from; -1 when none.
    int32_t FindComponentListIndex(const RTTIType& type) const;

    // Writes "Component Added" / "Component Removed" and then calls
    // AddComponent / RemoveComponent.
    void OnComponentAdded(Component& component) override;
    void OnComponentRemoved(Component& component) override;
    // Appends component to its type's list, or to the uncached list.
    virtual void AddComponent(Component& component);
    // Takes it out of that list, the last element moving into its place.
    virtual void RemoveComponent(Component& component);

    uint32_t ListCount() const { return m_typeLists.Count(); }
    const RTTIType* ListType(uint32_t index) const { return m_listTypes[index]; }
    const Array<Component*>& TypeList(uint32_t index) const { return m_typeLists[index]; }
    // Components whose type has no tick list.
    const Array<Component*>& UncachedComponents() const { return m_uncachedComponents; }

    // Null until first requested.
    EntityPartition* GetEntityPartition() const { return m_entityPartition; }
    // The world's partition, made on the first request (side (2 x halfWidth
    // + 1) x cellSize, centred on centre) and shifted to centre on later ones.
    EntityPartition* GetOrCreateEntityPartition(const vec3& centre, int32_t halfWidth, float cellSize);
    // Tasks that must finish before the current pass ends, and tasks that
    // may run across passes. Without a pool they run at once.
    TaskDispatcher& PassDispatcher() { return m_passDispatcher; }
    TaskDispatcher& BackgroundDispatcher() { return m_backgroundDispatcher; }

private:
    Array<Component*>& ListOf(const Component& component);

    Array<Component*> m_uncachedComponents;
    Array<Array<Component*>> m_typeLists;
    Array<const RTTIType*> m_listTypes;
    // FindComponentListIndex per component type, filled on first use.
    HashTable<const RTTIType*, int32_t> m_listIndexByType{kMEMTAG_Entity};
    EntityPartition* m_entityPartition = nullptr;
    TaskDispatcher m_passDispatcher;
    TaskDispatcher m_backgroundDispatcher;
};

}  // namespace Yx
