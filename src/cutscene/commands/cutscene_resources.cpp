/*
 * Takes actors out of the game's hands for a cutscene and gives them back afterwards.
 * FreezeActorPhysics and DisableActorController test which components the entity has and append
 * the fitting records to the command, which owns them from then on. The records share no state and
 * reach their entity through a handle; the state, physics and weapon records look their component
 * up again on undo. Some changes have no record and stay: the destroyed ragdoll, the cleared
 * velocities and the zeroed throttle.
 */
#include "cutscene/commands/cutscene_resources.h"

#include <utility>

#include "animation/co_ragdoll.h"
#include "cutscene/commands/cutscene_command_support.h"
#include "game/ai/co_action_queue.h"
#include "game/combat/co_weapon.h"
#include "game/mechs/co_inventory.h"
#include "game/player/co_controller.h"
#include "navigation/co_locomotion.h"
#include "object/entity/co_transform.h"
#include "object/entity/component.h"
#include "object/entity/entity.h"
#include "object/entity/state.h"
#include "object/entity/state_machine.h"
#include "object/reflection/rtti_object.h"
#include "physics/character/co_physics_character.h"
#include "physics/components/co_physics.h"

namespace Yx {

namespace {

CoPhysics* PhysicsOf(EntityRef& handle) { return GetEntityPhysics<CoPhysics>(HeldEntity(handle)); }

}  // namespace

namespace CutsceneResource {

AddComponentToEntity::AddComponentToEntity(const RTTIType& type, Entity& entity) : m_entity(&entity) {
    // An existing component is kept and leaves m_added false, so undo never removes something the
    // entity had before.
    m_component = entity.GetComponent(type);
    if (m_component == nullptr) {
        m_component = entity.AddComponentOfType(type);
        m_added = m_component != nullptr;
    }
}

AddComponentToEntity::~AddComponentToEntity() {
    // The last test compares the entity's present component of that type with the stored one, so a
    // replacement put in during the run is left alone.
    Entity* entity = HeldEntity(m_entity);
    // The component goes with its entity when that is gone or going.
    if (m_added && entity != nullptr && m_component != nullptr && !m_component->IsDestroyed() &&
        entity->GetComponent(m_component->GetType()) == m_component)
        Component::Destroy(m_component);
}

EquipWeapon::EquipWeapon(Entity& entity) : m_entity(&entity) {
    CoInventory* inventory = CoInventory::Of(&entity);
    CoWeapon* weapon = inventory != nullptr ? inventory->GetCurrentWeapon() : nullptr;
    // Without a current weapon the handle is dropped, so undo does not touch a weapon the entity
    // gets later in the run.
    if (weapon == nullptr) {
        m_entity.Reset();
        return;
    }
    m_wasActive = weapon->IsActive();
    weapon->SetActive(true);
}

EquipWeapon::~EquipWeapon() {
    // The weapon current now: a weapon switched during the run gets the flag.
    CoInventory* inventory = CoInventory::Of(HeldEntity(m_entity));
    if (CoWeapon* weapon = inventory != nullptr ? inventory->GetCurrentWeapon() : nullptr)
        weapon->SetActive(m_wasActive);
}

// The type is stored, not the component pointer, so undo can ask the entity for whichever
// component of that type it has by then.
SetComponentState::SetComponentState(Entity& entity, Component& component, const Name& enter, const Name& restore,
                                     bool reselect)
    : m_entity(&entity), m_type(&component.GetType()), m_restore(restore), m_reselect(reselect) {
    StateMachine* machine = component.GetStateMachine();
    if (machine == nullptr || machine->IsLocked()) {
        // Another record holds the machine: its undo is the one that counts.
        m_entity.Reset();
        return;
    }
    if (State* state = machine->FindStateByTypeName(enter)) {
        machine->SetTimer(0.0f);
        machine->SetPending(false);
        machine->SwitchTo(state);
    }
    // Locked last, after the switch; undo unlocks first and then switches, the mirror of this
    // order. m_locked keeps undo from unlocking a machine this record did not lock.
    if (component.IsA(CoController::StaticType())) {
        machine->SetLocked(true);
        m_locked = true;
    }
}

SetComponentState::~SetComponentState() {
    Entity* entity = HeldEntity(m_entity);
    Component* component = entity != nullptr ? entity->GetComponent(*m_type) : nullptr;
    StateMachine* machine = component != nullptr ? component->GetStateMachine() : nullptr;
    if (machine == nullptr)
        return;
    if (m_locked)
        machine->SetLocked(false);
    if (State* state = machine->FindStateByTypeName(m_restore))
        machine->SwitchTo(state);
    // The timer is written after the switch back, so the 0.5 s run from the restored state.
    if (m_reselect) {
        machine->SetAutoSelect(true);
        machine->SetPending(false);
        machine->SetTimer(kReselectDelay);
    }
}

SetCollisionLayer::SetCollisionLayer(Entity& entity) : m_entity(&entity) {
    if (CoPhysics* physics = PhysicsOf(m_entity))
        physics->SetCollisionLayer(kCutsceneLayer);
}

SetCollisionLayer::~SetCollisionLayer() {
    if (CoPhysics* physics = PhysicsOf(m_entity))
        physics->SetCollisionLayer(kRestoredLayer);
}

DeregisterPhysics::DeregisterPhysics(Entity& entity) : m_entity(&entity) {
    if (CoPhysics* physics = PhysicsOf(m_entity))
        physics->SetDeregistered(true);
}

DeregisterPhysics::~DeregisterPhysics() {
    if (CoPhysics* physics = PhysicsOf(m_entity))
        physics->SetDeregistered(false);
}

RemoveFocus::RemoveFocus(Entity& entity) : m_entity(&entity) {
    // m_slot goes in as -1; the same member names the request to release on undo.
    if (CoLocomotion* locomotion = CoLocomotion::Of(&entity))
        locomotion->SetLookAtEntity(m_slot, nullptr, CoLocomotion::kAllChannels, kPriority, vec3());
}

RemoveFocus::~RemoveFocus() {
    if (CoLocomotion* locomotion = CoLocomotion::Of(HeldEntity(m_entity)))
        locomotion->ReleaseLookRequest(m_slot);
}

}  // namespace CutsceneResource

CoActionQueue* EnsureActionQueue(CutsceneCommand& command, Entity& entity) {
    // A queue the entity already had gets no record, so it outlives the command.
    if (auto* queue = entity.GetComponent<CoActionQueue>())
        return queue;
    auto* record = new CutsceneResource::AddComponentToEntity(CoActionQueue::StaticType(), entity);
    if (record == nullptr)
        return nullptr;
    auto* queue = RTTICast<CoActionQueue>(record->GetComponent());
    command.AddUndoRecord(record);
    return queue;
}

namespace {

// Appends a record made by new (null when out of memory).
template <class Record, class... Args>
void AddRecord(CutsceneCommand& command, Args&&... args) {
    command.AddUndoRecord(new Record(std::forward<Args>(args)...));
}

}  // namespace

void FreezeActorPhysics(CutsceneCommand& command, Entity& entity) {
    if (CoPhysicsCharacter* character = CoPhysicsCharacter::Of(&entity)) {
        AddRecord<CutsceneResource::SetCollisionLayer>(command, entity);
        // Read before the state record below is built, because that switches the machine to
        // PhysRootOnly. A static character gets PhysStatic back without re-selecting; any other
        // gets PhysOnGround and re-selects after 0.5 s.
        const bool wasStatic = character->IsPhysStatic();
        const Name restore = Name::Intern(CoPhysicsCharacter::StateTypeName(
            wasStatic ? CoPhysicsCharacter::kPhysStatic : CoPhysicsCharacter::kPhysOnGround));
        AddRecord<CutsceneResource::SetComponentState>(
            command, entity, *character, Name::Intern(CoPhysicsCharacter::StateTypeName(CoPhysicsCharacter::kPhysRootOnly)),
            restore, !wasStatic);
    }
    if (CoPhysics* physics = GetEntityPhysics<CoPhysics>(&entity)) {
        physics->SetVelocity(vec3());
        physics->SetAngularVelocity(vec3());
        physics->SetAbsOrientationV(physics->GetAbsOrientation());
    }
    // Added last, and also for an entity without a character; the record itself does nothing when
    // there is no physics.
    AddRecord<CutsceneResource::DeregisterPhysics>(command, entity);
}

void DisableActorController(CutsceneCommand& command, Entity& entity) {
    if (Component* ragdoll = entity.GetComponent(CoRagdoll::StaticType()))
        Component::Destroy(ragdoll);
    auto* controller = static_cast<CoController*>(entity.GetCachedComponent(kEntityCache_Controller, CoController::StaticType()));
    // The controller supplies both state names and the reselect choice, so it decides itself how
    // it is held and released.
    if (controller != nullptr && controller->AcceptsCutsceneControl())
        AddRecord<CutsceneResource::SetComponentState>(command, entity, *controller, controller->GetCutsceneStateName(),
                                                     controller->GetCutsceneRestoreStateName(),
                                                     controller->ReselectsAfterCutscene());
    if (CoLocomotion* locomotion = CoLocomotion::Of(&entity)) {
        // Only the focus has an undo; the throttle stays zero until something sets it again.
        AddRecord<CutsceneResource::RemoveFocus>(command, entity);
        locomotion->SetThrottle(vec3());
    }
}

}  // namespace Yx
