// CoDamageable: choosing a reaction for a hit from the table in force,
// entering it, going back to Idle, the armour drop and the death effect.
#include "audio/audio_manager.h"
#include "core/random_generator.h"
#include "core/string.h"
#include "effects/effect_manager.h"
#include "game/combat/co_damageable_states.h"
#include "game/combat/combat_gameplay.h"
#include "game/combat/combat_inventory_link.h"
#include "navigation/co_locomotion.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/entity/messages.h"
#include "object/entity/state_machine.h"
#include "object/entity/sync_trace_hooks.h"
#include "object/reflection/rtti_type.h"
#include "physics/character/co_physics_character.h"

namespace Yx {

namespace {

// Answers null both for a missing state and for one of another type, so callers can pass a
// machine's current state or a table's entry unchecked.
const CoDamageable::BaseState* AsBaseState(const State* state) {
    return state != nullptr && state->IsA(CoDamageable::BaseState::StaticType())
               ? static_cast<const CoDamageable::BaseState*>(state)
               : nullptr;
}

bool IsHeavyHit(DamageTypes type) {
    return type == kDAMAGE_Normal || type == kDAMAGE_Strong || type == kDAMAGE_Heavy || type == kDAMAGE_Massive;
}

// An empty list accepts every value; otherwise the value must be in it.
template <class T>
bool ListPasses(const Array<T>& list, T value) {
    return list.IsEmpty() || list.Find(value) >= 0;
}

}  // namespace

// Walks the table's pairs in order and takes the first that passes every test, so earlier pairs
// win. The reaction points at the table's own prototype, which DoImpactResponse clones. An empty
// reaction, with no state, means the hit causes none.
DamageReaction CoDamageable::SelectDamageResponse(const ImpactResult& result) {
    const DamageResponseTableRef* table = nullptr;
    // Only a living entity can be kept from reacting this way; a dead one still goes on to its
    // death responses.
    if (!respondsToDamage && !dead)
        return DamageReaction();
    if (dead)
        table = &deathResponses;
    else
        table = responseTableOverride.IsEmpty() ? &damageResponses : &responseTableOverride;
    // Leaves before any draw, so an empty table does not advance the random generator.
    if (table->IsEmpty())
        return DamageReaction();

    const StateMachine* machine = GetStateMachine();
    const BaseState* current = AsBaseState(machine != nullptr ? machine->GetCurrentState() : nullptr);
    const bool knocked = current != nullptr && current->KnocksDown();
    const uint32_t currentPriority = current != nullptr ? current->priority : 0;
    const EntityWorld* world = GetEntity()->GetWorld();
    const double now = world != nullptr ? world->ElapsedTime() : 0.0;
    // True while the idle timer runs, or once more than maxDamageResponseTime has passed since
    // Idle was left and the entity is still out of Idle or came back less than
    // autoNoInterruptDuration ago. With times of 2 and 1 and Idle left at 10: at 12.5, still out,
    // it is true; back in Idle from 12.5, it is true at 13 and false at 14.
    const bool noInterrupt =
        idleTimerActive || (now - idleLeft > double(maxDamageResponseTime) &&
                            (idleLeft > idleEntered || double(autoNoInterruptDuration) > now - idleEntered));

    Array<DamagePairView> pairs(kMEMTAG_Gameplay);
    GetCombatGameplay().CollectDamagePairs(*table, result.damageType, pairs);
    RandomGenerator& rng = GetRNG();
    const float impulseSquared = result.impulse.LengthSquared();
    // The loop returns at the first match, so the number of draws depends on that pair's position.
    // Reordering pairs or skipping some before the draw shifts every later random result.
    for (const DamagePairView& pair : pairs) {
        // One draw per pair examined, before its tests, on every peer.
        const double r = double(rng.Next()) / 4294967296.0;
        const BaseState* state = AsBaseState(pair.response);
        // Equal priority may replace the running reaction; for the dead, priority does not count.
        if (state == nullptr || (!dead && state->priority < currentPriority))
            continue;
        // A condition whose Set flag is off is ignored, whatever value it holds.
        if ((pair.blockingSet && pair.blocking != blocking) || (pair.noInterruptSet && pair.noInterrupt != noInterrupt) ||
            (pair.knockedDownSet && pair.knockedDown != knocked))
            continue;
        // Overdamage is health below zero: health -30 gives 30 and passes a minimum of 20, while
        // health 40 gives -40 and fails a minimum of 0. A probability of 0.25 passes a draw of
        // exactly 0.25 and fails any above it. The negated comparisons also refuse a NaN.
        if (!(double(pair.probability) >= r) || !(result.damageApplied >= pair.minDamage) ||
            !(-currentHealth >= pair.minOverdamage) || !pair.ImpulsePasses(impulseSquared))
            continue;
        if (!ListPasses(pair.damageTypes, result.damageType) || !ListPasses(pair.directions, result.primaryDirection))
            continue;
        if (!state->CanEnter(*this, result))
            continue;
        DamageReaction reaction;
        reaction.state = state;
        reaction.knocksDown = state->KnocksDown();
        reaction.suppressesReflexes = state->SuppressesReflex();
        reaction.endsInteractions = state->EndsInteractions();
        return reaction;
    }
    return DamageReaction();
}

// True when the hit was absorbed by the running reaction or a new one was entered; false when
// there is no state to enter or its clone could not be added.
bool CoDamageable::DoImpactResponse(DamageReaction& reaction, ImpactResult& result) {
    const BaseState* chosen = AsBaseState(reaction.state);
    if (chosen == nullptr)
        return false;
    Entity& self = *GetEntity();
    const EntityWorld* world = self.GetWorld();
    WriteSyncTraceLine(world, "CoDamageable::DoImpactResponse");

    CoPhysicsCharacter* character = CoPhysicsCharacter::Of(&self);
    // A reaction that knocks down keeps the velocity the character already has.
    if (character != nullptr && IsHeavyHit(result.damageType) && result.impulse != vec3() && !dead &&
        !chosen->KnocksDown()) {
        character->SetVelocity(vec3());
        WriteSyncTraceLine(world, "    Zeroing velocity");
    }

    StateMachine& machine = GetOrCreateStateMachine();
    State* current = machine.GetCurrentState();
    // The same kind already running may take the hit itself; it then stays current, with no switch
    // and no new clone.
    if (current != nullptr && current->GetType().GetName() == chosen->GetType().GetName() &&
        static_cast<BaseState*>(current)->HandleRepeat(result))
        return true;

    // Moves to Temp first, because the state removed next may be the one now running.
    ReturnToIdle(true);
    if (State* older = machine.FindState(chosen->GetType()))
        machine.RemoveState(older);
    BaseState* clone = chosen->Clone(result);
    // The machine owns the clone only once AddState succeeds; until then it must be deleted here.
    if (clone == nullptr || !machine.AddState(clone)) {
        delete clone;
        return false;
    }
    machine.SetInterval(0.0f);
    machine.SetAutoSelect(false);
    machine.SwitchTo(clone);

    // The strings are built only when this world is traced; a missing attacker or source is
    // written as a dash.
    if (IsSyncTraced(world)) {
        String line("    Entering response state ");
        AppendSyncTraceName(line, chosen->GetType().CStr());
        line.Append(" ");
        AppendSyncTraceVector(line, result.hitDirection);
        AppendSyncTraceHex(line, uint32_t(result.primaryDirection));
        AppendSyncTraceHex(line, uint32_t(result.secondaryDirection));
        WriteSyncTraceLine(world, line.CStr());
        const Entity* attacker = result.attacker.Peek();
        const Entity* source = result.source.Peek();
        String hit("    ... ");
        AppendSyncTraceName(hit, attacker != nullptr ? attacker->CStr() : "-");
        hit.Append(" ");
        AppendSyncTraceName(hit, source != nullptr ? source->CStr() : "-");
        hit.Append(" ");
        AppendSyncTraceVector(hit, result.position);
        AppendSyncTraceVector(hit, result.direction);
        AppendSyncTraceVector(hit, result.impulse);
        WriteSyncTraceLine(world, hit.CStr());
    }
    return true;
}

// Does nothing without a machine and never creates one. DoImpactResponse passes true to park the
// machine in Temp between two reactions.
void CoDamageable::ReturnToIdle(bool toTemp) {
    StateMachine* machine = GetStateMachine();
    if (machine == nullptr)
        return;
    Entity& self = *GetEntity();
    State* current = machine->GetCurrentState();
    // Tests for Idle alone, so a living entity leaving Temp also releases its look request and
    // sends the message.
    if (!dead && current != nullptr && !current->IsA(Idle::StaticType())) {
        if (CoLocomotion* locomotion = CoLocomotion::Of(&self))
            locomotion->ReleaseLookRequest(reactionFacingSlot);
        // Forgets the released slot, so that a later call does not release it again.
        reactionFacingSlot = -1;
        auto* end = new EndImpactReflexMessage();
        if (end != nullptr)
            end->SetEntity(&self);
        SendMessage(end, &self);
    }
    machine->SetAutoSelect(false);
    machine->SetInterval(0.0f);
    if (toTemp)
        machine->SwitchTo(machine->FindState(Temp::StaticType()));
    else
        machine->SwitchTo(machine->FindState(Idle::StaticType()));
}

void CoDamageable::DropArmor() {
    static const Name armor = Name::Intern("Armor");
    // The armour falls where it is: the hit names no direction for it.
    GetCombatInventoryLink().DropAccessory(*GetEntity(), armor, vec3(0.0f, 0.0f, 0.0f));
    // Set whatever the drop call did; LoseArmor cannot be entered once the armour counts as
    // dropped.
    armorDropped = true;
}

void CoDamageable::PlayDeathEffect() {
    Entity& self = *GetEntity();
    CoTransform* transform = self.GetCoTransform();
    EffectManager* effects = EffectManager::Get();
    if (!deathEffect.IsValid() || transform == nullptr || effects == nullptr)
        return;
    const Transform& placement = transform->GetAbsTransform();
    const EntityWorld* world = self.GetWorld();
    // The offset is in the entity's own space and turns with it: if the body's z axis points along
    // world x, an offset of (0, 0, 1) at position (5, 0, 0) puts the effect at (6, 0, 0).
    effects->CreateEffect(deathEffect, placement.position + quat::Rotate(deathEffectOffset, placement.rotation), 1.0f,
                          placement.rotation, world != nullptr ? int32_t(world->Index()) : 0, &self, -1, 1.0f, true);
}

}  // namespace Yx
