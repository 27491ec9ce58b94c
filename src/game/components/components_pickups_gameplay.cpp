// What combat and the mechs ask of the de-rez fade, the pickups and the
// ragdoll gibs and the resource gatherer.
#include "animation/co_ragdoll_gib.h"
#include "game/components/co_controller_resource_gather_ai.h"
#include "game/components/co_derez.h"
#include "game/components/co_resource.h"
#include "game/components/components_gameplay.h"
#include "object/entity/entity.h"

namespace Yx {

namespace {

// Adds derez to entity; false (deleted) when the entity refuses it.
bool AddDerezTo(Entity& entity, CoDerez* derez) {
    // On false the pointer is already dead, so a caller that goes on using derez must check the
    // result, as StartDeathDerez does.
    if (entity.AddComponent(derez))
        return true;
    delete derez;
    return false;
}

}  // namespace

void ComponentsCombatGameplay::AddDerez(Entity& entity, float seconds) {
    // A derez already there only gets the new duration; its elapsed time is left alone, unlike in
    // StartDeathDerez.
    if (CoDerez* derez = CoDerez::Of(&entity)) {
        derez->duration = seconds;
        return;
    }
    AddDerezTo(entity, new CoDerez(seconds));
}

void ComponentsCombatGameplay::CopyDerez(Entity& entity, const Entity& timingSource) {
    // The source is looked up as a CoFadeOut, which is all that CopyFrom needs. Without one, the
    // entity keeps whatever derez it has and gains none.
    const auto* source = static_cast<const CoFadeOut*>(Entity::GetComponent(&timingSource, CoFadeOut::StaticType()));
    if (source == nullptr)
        return;
    if (CoDerez* derez = CoDerez::Of(&entity)) {
        derez->CopyFrom(*source);
        return;
    }
    auto* derez = new CoDerez;
    // The timing is copied before the component is added, because AddDerezTo may delete it.
    derez->CopyFrom(*source);
    AddDerezTo(entity, derez);
}

void ComponentsCombatGameplay::AddDefaultDerez(Entity& entity) {
    // An existing derez keeps its own timing; the default one is only for entities that have none.
    if (CoDerez::Of(&entity) == nullptr)
        AddDerezTo(entity, new CoDerez);
}

bool ComponentsCombatGameplay::HasDerez(const Entity& entity) const { return CoDerez::Of(&entity) != nullptr; }

void ComponentsCombatGameplay::StartDeathDerez(Entity& entity, float delay, float duration, float thirdTime,
                                               bool sink) {
    // A derez already on the entity is reused, so death does not add a second one.
    CoDerez* derez = CoDerez::Of(&entity);
    if (derez == nullptr) {
        derez = new CoDerez;
        if (!AddDerezTo(entity, derez))
            return;
    }
    // The dead body's lifetime range: the check starts at its least, the
    // fade at its most, and lasts the third time.
    derez->Init(thirdTime, sink, delay, duration);
    // A reused derez may have counted time already or be set to begin disabled; both are reset so
    // that the death timing counts from zero.
    derez->elapsed = 0.0f;
    derez->beginDisabled = false;
}

bool ComponentsCombatGameplay::GetResource(const Entity& entity, ResourceState& out) const {
    const CoResource* resource = CoResource::Of(&entity);
    if (resource == nullptr)
        return false;
    out.type = resource->type;
    out.rigidBodyLifetime = resource->GetRigidBodyLifetime();
    // This is the flag that MarkResourceSucked sets. As with the other fields, out stays untouched
    // when the entity is no pickup.
    out.beingSucked = resource->pulledThisTick;
    return true;
}

void ComponentsCombatGameplay::MarkResourceSucked(Entity& resource) {
    if (CoResource* pickup = CoResource::Of(&resource))
        pickup->pulledThisTick = true;
}

bool ComponentsCombatGameplay::CollectResource(Entity& resource, Entity* collector) {
    CoResource* pickup = CoResource::Of(&resource);
    if (pickup == nullptr)
        return false;
    // The true that follows tells only that the entity is a pickup; what Collect did is not
    // reported.
    pickup->Collect(collector);
    return true;
}

void ComponentsCombatGameplay::SetResourcePhysicsEnabled(Entity& resource, bool enabled) {
    if (CoResource* pickup = CoResource::Of(&resource))
        pickup->SetPhysicsEnabled(!enabled);
}

void ComponentsCombatGameplay::SetResourceBodyTicks(Entity& resource, int32_t ticks) {
    if (CoResource* pickup = CoResource::Of(&resource))
        pickup->SetBodyTicks(ticks);
}

bool ComponentsCombatGameplay::ReclaimStoppedGib() { return CoRagdollGib::ReclaimStoppedGib(); }

Entity* ComponentsCombatGameplay::GetGatheredFor(const Entity& gatherer) const {
    CoControllerResourceGatherAI* controller = CoControllerResourceGatherAI::Of(&gatherer);
    // The controller's creator serves as the entity gathered for, the same value SetGatheredFor
    // sets. Null can mean no such controller or no creator.
    return controller != nullptr ? controller->GetCreator() : nullptr;
}

void ComponentsCombatGameplay::SetGatheredFor(Entity& gatherer, Entity& gatheredFor) {
    if (CoControllerResourceGatherAI* controller = CoControllerResourceGatherAI::Of(&gatherer))
        controller->SetCreator(&gatheredFor);
}

}  // namespace Yx
