// The undo records of the cutscene commands that reach the game libraries,
// and the helpers built on them. Each record does its change when built and
// reverts it when destroyed (with its command, at the end of the run); it
// holds its entity by handle and does nothing when the entity is gone.
#pragma once
#include <cstdint>

#include "core/name.h"
#include "cutscene/cutscene_command.h"
#include "object/entity/entity_ref.h"

namespace Yx {

class CoActionQueue;
class Component;
class Entity;
class RTTIType;

namespace CutsceneResource {

// Adds a component of type to the entity when it has none; destroys it
// again when this record added it.
class AddComponentToEntity : public CutsceneObject {
public:
    AddComponentToEntity(const RTTIType& type, Entity& entity);
    ~AddComponentToEntity() override;
    // The entity's component of the type (added or found), or null.
    Component* GetComponent() const { return m_component; }
    bool Added() const { return m_added; }

private:
    EntityRef m_entity;
    Component* m_component = nullptr;
    bool m_added = false;
};

// Activates the entity's current weapon; puts its active flag back.
class EquipWeapon : public CutsceneObject {
public:
    explicit EquipWeapon(Entity& entity);
    ~EquipWeapon() override;

private:
    EntityRef m_entity;
    bool m_wasActive = false;
};

// Switches component's state machine to the state named enter (its type or
// a base type) and, for a controller, locks it; undone: unlocked, switched
// to the state named restore and, with reselect, re-selecting after 0.5 s.
// A machine already locked by another such record is left alone (the record
// then does nothing at all).
class SetComponentState : public CutsceneObject {
public:
    static constexpr float kReselectDelay = 0.5f;
    SetComponentState(Entity& entity, Component& component, const Name& enter, const Name& restore, bool reselect);
    ~SetComponentState() override;
    bool Applied() const { return m_entity.IsValid(); }

private:
    EntityRef m_entity;
    const RTTIType* m_type = nullptr;
    Name m_restore;
    bool m_reselect = false;
    bool m_locked = false;
};

// Puts the entity's physics on collision layer 15; layer 1 afterwards.
class SetCollisionLayer : public CutsceneObject {
public:
    static constexpr int32_t kCutsceneLayer = 15;
    static constexpr int32_t kRestoredLayer = 1;
    explicit SetCollisionLayer(Entity& entity);
    ~SetCollisionLayer() override;

private:
    EntityRef m_entity;
};

// Switches the entity's physics deregistration on (rigid bodies leave the
// simulation); off again afterwards.
class DeregisterPhysics : public CutsceneObject {
public:
    explicit DeregisterPhysics(Entity& entity);
    ~DeregisterPhysics() override;

private:
    EntityRef m_entity;
};

// Claims a facing-request slot of the entity's locomotion as an active
// request with no target (priority 8, all three channels), overriding the
// entity's lower requests; releases it afterwards.
class RemoveFocus : public CutsceneObject {
public:
    static constexpr int32_t kPriority = 8;
    explicit RemoveFocus(Entity& entity);
    ~RemoveFocus() override;
    int32_t Slot() const { return m_slot; }

private:
    EntityRef m_entity;
    int32_t m_slot = -1;
};

}  // namespace CutsceneResource

// The entity's action queue; when it has none, one is added through an
// AddComponentToEntity record of command's, so the run's end removes it.
CoActionQueue* EnsureActionQueue(CutsceneCommand& command, Entity& entity);

// The take-over the game services perform for CutsceneHelpers; the records
// go to command's undo records.
// A character enters PhysRootOnly (back to PhysStatic when it was static,
// else PhysOnGround re-selecting) on collision layer 15; any physics loses
// its velocities, turns with its transform and leaves the simulation.
void FreezeActorPhysics(CutsceneCommand& command, Entity& entity);
// The ragdoll destroyed (for good); a controller that accepts cutscene
// control held in its cutscene state; the locomotion's focus removed and
// its throttle zeroed.
void DisableActorController(CutsceneCommand& command, Entity& entity);

}  // namespace Yx
