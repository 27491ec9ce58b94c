// Component: the base of every entity component.
//
// A component belongs to at most one entity, which owns it. Its family is
// the ancestor of its type directly below Component (CoCamera, derived from
// CoTransform, is of the CoTransform family); an entity holds one component
// per family. The state machine is made on first use and deleted with the
// component. Component's one prototype key, "States", lists the machine's
// states in order; every component type inherits it.
//
// Virtual operations after RTTIObject's, in slot order: OnAdded, OnRemoved,
// Tick (once per tick in its world's list pass), OnSiblingAdded,
// OnSiblingRemoved, OnEntityCreated, ProcessInput, HashSyncState. The base
// versions do nothing.
//
// Threading: main thread only.
#pragma once
#include <cstdint>

#include "object/reflection/rtti_object.h"

namespace Yx {

class ControllerState;
class Entity;
class RandomGenerator;
class StateMachine;
class SyncStateHash;

class Component : public RTTIObject {
    YX_RTTI_DECLARE(Component)
public:
    Component();
    // Leaves its entity first when still on one; deletes the state machine.
    ~Component() override;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    // "States": the state list (component_states.cpp).
    static const AttributeList& GetAttributeList();

    virtual void OnAdded();
    virtual void OnRemoved();
    // dt: the tick length in seconds.
    virtual void Tick(float dt);
    virtual void OnSiblingAdded(Component& sibling);
    virtual void OnSiblingRemoved(Component& sibling);
    virtual void OnEntityCreated();
    // The input-receiving controller of an entity: the virtual gamepad's
    // state of this tick, after the current state has had it.
    virtual void ProcessInput(const ControllerState& input);
    // Adds the component's lock-step state to the tick checksum: the fields
    // the simulation decides and every peer must share (never a pointer,
    // never presentation). Type, state and action are added for it.
    virtual void HashSyncState(SyncStateHash& hash) const;

    // The owning entity, null before the component is added.
    Entity* GetEntity() const { return m_entity; }
    StateMachine* GetStateMachine() const { return m_stateMachine; }
    StateMachine& GetOrCreateStateMachine();
    bool IsDestroyed() const { return m_destroyed; }

    // Leaves the component's current state, removes it from its entity (its
    // OnRemoved runs) and queues it once for deletion after the tick. Null
    // does nothing.
    static void Destroy(Component* component);

    // The random generator of the owning entity's world (sync-trace line
    // "Component::GetRNG"), else LocalRandom; reaching LocalRandom while the
    // Game world ticks is an assert (logged once where asserts are off).
    RandomGenerator& GetRNG() const;
    // Cached components of the owning entity, or null.
    Component* GetCoSkeleton() const;
    Component* GetCoTeam() const;
    // Whether the component's type is the registered "CoPhysicsCharacter" or
    // derives from it (false while no such type is registered).
    bool IsCoPhysicsCharacter() const;

    // The component's place in its world's per-type list, -1 outside one;
    // kept by the world so that leaving the list takes constant time.
    int32_t WorldListIndex() const { return m_worldListIndex; }
    void SetWorldListIndex(int32_t index) { m_worldListIndex = index; }
    // Which of the world's lists that is (the world's own numbering), kept
    // with the place so that leaving needs no look-up of the type.
    int32_t WorldList() const { return m_worldList; }
    void SetWorldList(int32_t list) { m_worldList = int16_t(list); }

    // The family of the component's type.
    const RTTIType& GetFamily() const;
    // The ancestor of type directly below Component; null when type does
    // not derive from Component (or is Component itself).
    static const RTTIType* FamilyOf(const RTTIType& type);

private:
    friend class Entity;

    Entity* m_entity = nullptr;
    StateMachine* m_stateMachine = nullptr;
    int32_t m_worldListIndex = -1;
    bool m_destroyed = false;
    int16_t m_worldList = -1;
};

}  // namespace Yx
