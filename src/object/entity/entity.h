// Entity: a simulated object of one world and one domain, made of
// components (at most one per component family), with its own counted
// handle, its message listeners and the flags the subsystems read.
//
// Life: Entity::Create makes an entity with a handle, in a world and a
// domain. Destroy only queues it; the world's ProcessDestroyList frees it
// at the end of the tick, which takes its components with it (each leaves
// the world's lists, hears OnRemoved, and is deleted), drops its name, leaves
// its domain and empties its handle slot. Deleting an entity directly does
// the same teardown.
//
// Component order: components are kept in the order they were added; that
// is the order of notifications and message delivery. A second index sorted
// by type name serves exact-type lookups. Neither depends on addresses.
//
// Threading: main thread only (handles may be resolved anywhere).
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/name.h"
#include "object/entity/entity_handle.h"
#include "object/reflection/rtti_object.h"

namespace Yx {

class Component;
class CoTransform;
class Domain;
class EntityWorld;
class RandomGenerator;

// The well-known components an entity caches, each filled by the component
// whose type or one of its ancestors has the slot's name (CoTransform,
// CoPhysics, ...): a physics component fills both of those slots.
enum EntityCache : uint8_t {
    kEntityCache_Transform,
    kEntityCache_Physics,
    kEntityCache_Skeleton,
    kEntityCache_DamageableBase,
    kEntityCache_Controller,
    kEntityCache_Locomotion,
    kEntityCache_Navigation,
    kEntityCache_Team,
    kEntityCache_RenderMesh,
    kEntityCache_Inventory,
    kEntityCacheCount,
};

class Entity : public RTTIObject {
    YX_RTTI_DECLARE(Entity)
public:
    YX_RTTI_HEAP_TAG(kMEMTAG_Entity);

    // A bare entity without handle, world or domain (the factory's); only
    // Create registers one.
    Entity();
    ~Entity() override;

    // A new entity labelled name (also its prototype name; unregistered in
    // the name table until SetName), with a handle in the table of world's
    // index, in world and domain (either may be null). Writes the sync-trace
    // line "Entity::Create ". Null (logged) when no handle or memory is left.
    static Entity* Create(const Name& name, EntityWorld* world, Domain* domain);
    // Create under the interned name (null text: the empty name).
    static Entity* CreateNamed(const char* name, EntityWorld* world, Domain* domain);

    // ---- Identity.
    // The entity's own handle, uncounted (-1 before Create).
    EntityHandle Handle() const { return m_handle; }
    // Writes a counted copy of the entity's own handle into *out, releasing
    // what *out held; -1 for a null entity.
    static void GetHandle(const Entity* entity, EntityHandle* out);
    const Name& GetName() const { return m_name; }
    const char* CStr() const { return m_name.CStr(); }
    const Name& GetPrototypeName() const { return m_prototypeName; }
    // Renames the entity and registers it under the new name in its world's
    // name table (an empty name leaves it unregistered).
    void SetName(const Name& name);
    bool IsRegisteredByName() const { return m_registered; }
    EntityWorld* GetWorld() const { return m_world; }
    Domain* GetDomain() const { return m_domain; }
    // The world tick at which the entity joined its world.
    uint32_t TickJoined() const { return m_tickJoined; }
    // A number for spreading work over ticks (creation order in the world).
    uint32_t AlternateWork() const { return m_alternateWork; }

    // ---- Components.
    // Adds component (owned by the entity from then on): fills the cached
    // slots named on its type chain, puts it in the world's lists, calls its OnAdded,
    // then for every other component that one's OnSiblingAdded with it and
    // its OnSiblingAdded with that one. False (logged; the caller keeps it)
    // for a null component, one already on an entity, or one whose family is
    // taken.
    bool AddComponent(Component* component);
    // Takes component off the entity (the caller owns it again): it leaves
    // the cache and the world's lists, its OnRemoved runs, then the
    // sibling calls both ways. False when it is not this entity's.
    bool RemoveComponent(Component* component);
    // A new component of type made by its factory and added; null (logged)
    // when the type is not a concrete component type or the add fails.
    Component* AddComponentOfType(const RTTIType& type);
    // AddComponentOfType of the registered type "CoTeam".
    Component* AddCoTeam();
    // The same for "CoRenderMesh" and "CoProjectedLight" (the render library
    // registers them above this one).
    Component* AddCoRenderMesh();
    Component* AddCoProjectedLight();

    // The component of exactly type (binary search of the type index), else
    // the first component in order whose type derives from type, else null.
    Component* GetComponent(const RTTIType& type) const;
    template <class T>
    T* GetComponent() const {
        return static_cast<T*>(GetComponent(T::StaticType()));
    }
    // The same for a possibly null entity.
    static Component* GetComponent(const Entity* entity, const RTTIType& type) {
        return entity ? entity->GetComponent(type) : nullptr;
    }
    uint32_t ComponentCount() const { return m_components.Count(); }
    Component* ComponentAt(uint32_t index) const { return m_components[index]; }

    Component* GetCachedComponent(EntityCache slot) const { return m_cache[slot]; }
    // The cached component of slot when its type is type or derives from it
    // (GetCoPhysicsCharacter and its kind are this with their own types).
    Component* GetCachedComponent(EntityCache slot, const RTTIType& type) const;
    CoTransform* GetCoTransform() const;
    // A transform made by the component factory ("CoTransform") and added;
    // null when the factory makes none or the entity refuses it.
    CoTransform* AddTransform();
    // The controller that receives input, set by the input layer.
    Component* GetInputController() const { return m_inputController; }
    void SetInputController(Component* controller) { m_inputController = controller; }

    // Every component leaves / rejoins the world's lists (sync-trace
    // "Component Removed" / "Component Added" each); nothing without a world.
    void RemoveComponentsFromWorld();
    void AddComponentsToWorld();

    // ---- Messages.
    // Adds listener once; false when null or already listed. The entity does
    // not own it; a listener removes itself before it is destroyed.
    bool AddMessageListener(RTTIObject* listener);
    // Removes it, the last listener moving into its place.
    bool RemoveMessageListener(RTTIObject* listener);
    uint32_t MessageListenerCount() const { return m_listeners.Count(); }
    // Delivers to each listener, then to each component, in order.
    void HandleMessage(Message& message) override;

    // ---- Life.
    // Queues the entity for destruction at the end of its world's tick (the
    // global queue without a world), sets the destroyed flag and writes the
    // sync-trace line "Entity Destroyed"; a second call does nothing.
    void Destroy();
    // The queued-for-destruction flag: components skip their work then.
    bool IsDestroyed() const { return m_destroyed; }
    // Asks the processor to fetch the entity's fields ahead of a pass over
    // many entities; changes nothing.
    static void Prefetch(const Entity* entity) {
        for (uint32_t line = 0; line < sizeof(Entity); line += 64)
            __builtin_prefetch(reinterpret_cast<const char*>(entity) + line, 1);
    }
    // The same for its components, once the entity itself has been fetched.
    static void PrefetchComponents(const Entity* entity) {
        for (Component* component : entity->m_components)
            __builtin_prefetch(component, 1);
    }
    // Multi-step creation: clearing the flag after setting it completes the
    // creation, calling every component's OnEntityCreated in order.
    void SetCreating(bool creating);
    bool IsCreating() const { return m_creating; }

    // ---- Flags read by other subsystems.
    bool keepWhenOutOfWorld = true;  // clear: leaving the physics world destroys it
    bool ownedDestruction = true;    // cleared by an owner that destroys it itself
    bool persistent = true;          // clear: destroyed when it leaves the simulation bubble
    bool mayHibernate = true;
    bool hibernated = false;
    bool discardMark = false;  // DiscardMark: torn down by its domain or left by a controller
    bool removed = false;      // a player entity whose player left the game
    int32_t placedObjectId = 0;
    int32_t hibernationId = -1;

    // ---- Teams.
    // The team index of an entity (-1 for none), supplied by the team
    // component's subsystem.
    using TeamIndexFn = int32_t (*)(const Entity& entity);
    static constexpr int32_t kTeamCount = 13;
    // Installs the team source and the kTeamCount x kTeamCount relation
    // table (row: the other's team; column: the entity's own). The table
    // must outlive its use; null clears. Answers the pair it replaces.
    struct TeamRelations {
        TeamIndexFn teamIndex = nullptr;
        const uint8_t* table = nullptr;
    };
    static TeamRelations SetTeamRelations(TeamIndexFn teamIndex, const uint8_t* table);
    // The relation of the two entities' teams: 0 when either has none.
    int GetTeamRelation(const Entity& other) const;
    // The entity's team as the installed source answers it; -1 without a
    // source or a team.
    int32_t GetTeamIndex() const;

private:
    friend class EntityWorld;
    friend void ProcessPendingDestroys();

    // AddComponentOfType of the type registered as typeName; null (logged)
    // when none is.
    Component* AddNamedComponent(const char* typeName);

    struct TypedComponent {
        const RTTIType* type;
        Component* component;
    };

    // A message round over the components, walking the live list until
    // the list is about to change (see DetachDeliveries).
    class Delivery;

    void Teardown();
    // Every round in progress keeps a copy of the list as it started; called
    // before the component list changes.
    void DetachDeliveries();
    int32_t FindFamily(const RTTIType& family) const;
    void InsertIndex(Component* component);
    void RemoveIndex(Component* component);
    int32_t FindCacheSlot(const RTTIType& type) const;

    EntityHandle m_handle = kNoEntity;
    Name m_name;
    Name m_prototypeName;
    EntityWorld* m_world = nullptr;
    Domain* m_domain = nullptr;
    // Where this entity sits in m_domain's list (kept by Domain), so leaving
    // it needs no search.
    uint32_t m_domainIndex = 0;
    // Room for the first components in the entity itself: most entities
    // have a handful, and two heap blocks each would double their cost.
    static constexpr uint32_t kInlineComponents = 4;
    Component* m_componentSlots[kInlineComponents];
    TypedComponent m_indexSlots[kInlineComponents];
    Array<Component*> m_components{m_componentSlots, kInlineComponents, kMEMTAG_Entity};
    Array<TypedComponent> m_index{m_indexSlots, kInlineComponents, kMEMTAG_Entity};
    Component* m_cache[kEntityCacheCount] = {};
    Component* m_inputController = nullptr;
    Array<RTTIObject*> m_listeners{kMEMTAG_Entity};
    Delivery* m_delivery = nullptr;  // innermost round in progress
    uint32_t m_worldSlot = 0;        // place in the world's entity list
    uint32_t m_tickJoined = 0;
    uint32_t m_alternateWork = 0;
    bool m_destroyed = false;
    bool m_queued = false;
    bool m_creating = false;
    bool m_registered = false;
    // The components are in the world's lists (RemoveComponentsFromWorld
    // takes them out).
    bool m_inWorldLists = false;

    friend class Domain;
};

// Creates a bare entity (no prototype, no components) named name in world
// number worldIndex and in the known domain of kind there; null (logged)
// when that world is not registered.
Entity* CreateEntityInWorld(const Name& name, uint32_t worldIndex, int32_t knownDomain);
// Entity::AddComponentOfType with the arguments in the script order.
inline Component* EntityAddComponent(const RTTIType& type, Entity& entity) { return entity.AddComponentOfType(type); }

}  // namespace Yx
