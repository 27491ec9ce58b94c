/*
 * Decides who may use an entity and closes a use in a fixed order. CanInteract is a chain of
 * refusals over the entity's own condition, the candidate and the distance. The interacting
 * reference is the one record of use: CanInteract and IsInUse read it, and EndInteraction clears
 * it after telling the state and the controller. HandleMessage ends a use through that same path,
 * while Tick only moves the sound.
 */
#include "game/components/co_interaction.h"

#include <cmath>

#include "animation/co_ragdoll.h"
#include "audio/audio_manager.h"
#include "audio/sound_instance.h"
#include "game/combat/co_damageable.h"
#include "game/player/co_controller.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/messages.h"
#include "object/entity/state_machine.h"
#include "object/entity/sync_state.h"
#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "physics/character/co_physics_character.h"

namespace Yx {

YX_RTTI_DEFINE(CoInteraction, Component)
YX_RTTI_DEFINE_ABSTRACT(CoInteraction::BaseState, State)

namespace {

constexpr int kFriendly = 1;  // the team table's relation

// The cache slot may hold another kind of controller; the cast then gives null and the callers
// skip their agent step.
CoControllerAgent* AgentOf(const Entity* entity) {
    return entity != nullptr ? RTTICast<CoControllerAgent>(entity->GetCachedComponent(kEntityCache_Controller))
                             : nullptr;
}

}  // namespace

const AttributeList& CoInteraction::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CoInteraction, Component>([](AttributeDeclarer<CoInteraction>& d) {
        using C = CoInteraction;
        d.Member("HintLineCode", &C::hintLineCode);
        d.Member("HUDAnimationName", &C::hudAnimationName);
        d.Member("NestedInteraction", &C::nestedInteraction);
        d.Member("AllowZTargeting", &C::allowZTargeting);
        d.Member("AllowEnemy", &C::allowEnemy);
        d.Member("InteractionSoundCue", &C::interactionSoundCue);
        d.Member("LoopInteractionSound", &C::loopInteractionSound);
        d.Member("KickOutDuringCS", &C::kickOutDuringCS)
            .SetDescription("Should the player be kicked out of the interaction during a cutscene/vignetter.");
        d.Member("DisableInteraction", &C::disableInteraction);
        // Goes through the setter, so that a loaded distance updates its square as well.
        d.Accessor<float>(
            "InteractionDistance", [](const C& c) { return c.GetInteractionDistance(); },
            [](C& c, const float& distance) { c.SetInteractionDistance(distance); });
    });
}

CoInteraction* CoInteraction::Of(const Entity* entity) {
    return entity != nullptr ? entity->GetComponent<CoInteraction>() : nullptr;
}

CoInteraction::CoInteraction() : hudAnimationName(Name::Intern("generic_grab")) {}

void CoInteraction::SetInteractionDistance(float distance) {
    // A non-finite distance would make every or no distance acceptable.
    if (!std::isfinite(distance))
        return;
    m_interactionDistance = distance;
    // CanInteract compares squares and so needs no root: 7 units are kept as 49.
    m_interactionDistanceSquared = distance * distance;
}

void CoInteraction::SetOfferingEntity(Entity* entity) { m_offering.Set(entity); }

bool CoInteraction::CanInteract(Entity* who, float squaredDistance) {
    const Entity* self = GetEntity();
    if (disableInteraction || self == nullptr)
        return false;
    // A dead target is refused before distance or team is looked at, and so is one with a ragdoll
    // component.
    if (const auto* damageable =
            static_cast<const CoDamageableBase*>(self->GetCachedComponent(kEntityCache_DamageableBase));
        damageable != nullptr && damageable->dead)
        return false;
    if (self->GetComponent<CoRagdoll>() != nullptr)
        return false;
    if (const CoControllerAgent* agent = AgentOf(self); agent != nullptr && !agent->CanInteractWith(who))
        return false;
    // Here the candidate is checked, not this entity: it can't interact while falling.
    if (const CoPhysicsCharacter* character = CoPhysicsCharacter::Of(who)) {
        const State* state = character->GetCurrentState();
        if (state != nullptr && state->IsA(CoPhysicsCharacter::PhysFalling::StaticType()))
            return false;
    }
    // The entity already interacting passes, so asking again during its own use is not refused as
    // taken.
    if (const Entity* interacting = m_interacting.Peek(); interacting != nullptr && interacting != who)
        return false;
    // A null candidate counts as not friendly and gets past this test only with allowEnemy set.
    if (!allowEnemy && (who == nullptr || who->GetTeamRelation(*self) != kFriendly))
        return false;
    // The limit itself is in reach: with 49 stored, 49 passes and 50 does not. A NaN distance
    // passes too, which rewriting the test as <= would change.
    return !(squaredDistance > m_interactionDistanceSquared);
}

bool CoInteraction::IsInUse() const { return m_interacting.Peek() != nullptr; }

bool CoInteraction::IsInUseQuery() const { return IsInUse(); }

Entity* CoInteraction::GetInteractingEntity() const { return m_interacting.Peek(); }

// Only releases the reference; telling the state and the controller and stopping the sound is
// EndInteraction's part.
void CoInteraction::ClearInteractingEntity() { m_interacting.Reset(); }

void CoInteraction::EndInteraction() {
    Entity* interacting = m_interacting.Get();
    if (interacting == nullptr)
        return;
    // The state and the closing notification run while the reference is still set, so both can
    // still ask GetInteractingEntity who is leaving.
    if (StateMachine* machine = GetStateMachine())
        if (auto* state = RTTICast<BaseState>(machine->GetCurrentState()))
            state->OnInteractionEnded();
    OnInteractionClosed(0);
    if (!nestedInteraction)
        if (CoControllerAgent* agent = AgentOf(interacting))
            agent->OnInteractionEnded(GetEntity());
    ClearInteractingEntity();
    // The handle is kept, so Tick goes on moving the sound for as long as it still resolves.
    if (SoundInstance* sound = ResolveSound(m_sound))
        sound->Stop();
}

void CoInteraction::StartInteractionSound() {
    const Entity* self = GetEntity();
    const CoTransform* transform = self != nullptr ? self->GetCoTransform() : nullptr;
    AudioManager* audio = AudioManager::Get();
    if (transform == nullptr || audio == nullptr)
        return;
    m_sound = audio->PlaySound3D(const_cast<CoTransform*>(transform)->GetAbsPosition(), interactionSoundCue);
}

// Asks the virtual query rather than the reference, so a derived class can keep an impact from
// ending its use.
void CoInteraction::HandleMessage(Message& message) {
    if (const auto* reflex = RTTICast<BeginImpactReflexMessage>(&message);
        reflex != nullptr && reflex->secondFlag && IsInUseQuery())
        EndInteraction();
}

void CoInteraction::Tick(float) {
    SoundInstance* sound = ResolveSound(m_sound);
    CoTransform* transform = GetEntity() != nullptr ? GetEntity()->GetCoTransform() : nullptr;
    if (sound != nullptr && transform != nullptr)
        sound->Set3DPosition(transform->GetAbsPosition());
}

// Hashes only whether there is a use, not which entity it is.
void CoInteraction::HashSyncState(SyncStateHash& hash) const { hash.Bool(IsInUse()); }

}  // namespace Yx
