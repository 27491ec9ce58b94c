// The kinds that protect, arm or disable the target: damage resistance,
// invulnerability (both with an optional shield entity), the time bomb and
// the turret disable.
#include "core/quat.h"
#include "game/buffs/buff_kind_attributes.h"
#include "game/buffs/buff_kinds.h"
#include "game/combat/buffed_component_seams.h"
#include "game/combat/co_damageable.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/prototype/prototype.h"
#include "object/reflection/any.h"
#include "object/reflection/rtti_define.h"
#include "object/reflection/rtti_type.h"

namespace Yx {

// ShieldedBuff has no type record, so both shielded kinds name Buff as parent and each must
// declare the ShieldProto key itself.
YX_RTTI_DEFINE(DamageResistanceBuff, Buff)
YX_RTTI_DEFINE(InvulnerabilityBuff, Buff)
YX_RTTI_DEFINE(TimeBombBuff, Buff)
YX_RTTI_DEFINE(TurretDisableBuff, Buff)

namespace {

// Shared by the two kinds that declare ShieldProto, so their help texts stay the same.
constexpr const char* kShieldHelp = "Entity to be attached to the entity when the buff is applied.";

bool HasDamageable(Entity* target) { return CoDamageable::Of(target) != nullptr; }

}  // namespace

// ---- The shield.

void ShieldedBuff::CreateShield() {
    // The shield is optional: without a prototype, or without a transform to place it at, the
    // reference stays as it was and the buff works without one.
    Entity* entity = GetTarget();
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    if (transform == nullptr || shieldProto.Get() == nullptr)
        return;
    // The shield is made in the target's own domain and world, with no rotation. Only its position
    // is updated later, so it does not turn with the target.
    Entity* made = Prototype::CreateEntity(transform->GetAbsPosition(), shieldProto.Get(), entity->GetDomain(),
                                           Prototype::kCreate_AddToWorld, quat::Identity(), entity->GetWorld());
    shield.Set(made);
}

// Copies the position each tick instead of attaching the shield. Either entity may be missing by
// now, and then the tick does nothing.
void ShieldedBuff::Tick(float) {
    Entity* made = shield.Get();
    Entity* entity = GetTarget();
    if (made == nullptr || entity == nullptr)
        return;
    CoTransform* to = made->GetCoTransform();
    CoTransform* from = entity->GetCoTransform();
    if (to != nullptr && from != nullptr)
        to->SetAbsPosition(from->GetAbsPosition());
}

void ShieldedBuff::EndShield() {
    Entity* made = shield.Get();
    // The reference is dropped before the shield is ended, so a second call finds nothing to kill.
    shield.Reset();
    if (made == nullptr)
        return;
    // A shield that can take damage is killed, with no one named as the killer, so that it goes
    // through its own death; one that cannot is simply destroyed.
    if (CoDamageableBase* damageable = CoDamageableBase::Of(made))
        damageable->Kill(kDAMAGE_Ranged, nullptr);
    else
        made->Destroy();
}

// ---- DamageResistanceBuff.

const AttributeList& DamageResistanceBuff::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<DamageResistanceBuff, Buff>([](AttributeDeclarer<DamageResistanceBuff>& d) {
        DeclareFiniteKey(d, "ResistanceAmount", &DamageResistanceBuff::resistanceAmount, "DamageResistanceBuff")
            .SetDescription("Multiplier added to damage resistance.  Negative values makes entities weaker.")
            .SetDefault(Any::MakeFloat(0.5f));
        d.Member("ShieldProto", &DamageResistanceBuff::shieldProto).SetDescription(kShieldHelp);
    });
}

// The shield reference is run-time state and is left out, so a clone never moves or ends the
// shield of the instance it came from.
Buff* DamageResistanceBuff::Clone() const {
    auto* copy = new DamageResistanceBuff;
    CopyTemplateTo(*copy);
    copy->resistanceAmount = resistanceAmount;
    copy->shieldProto = shieldProto;
    return copy;
}

bool DamageResistanceBuff::CanApply(Entity* target, Entity* instigator) {
    return HasDamageable(target) && PassesFilters(target, *this, instigator, true);
}

// The resistance is added to a shared sum: two instances of 0.5 add 1.0, and each takes back its
// own 0.5 on removal. A negative amount weakens the target.
void DamageResistanceBuff::OnApplied() {
    if (CoDamageable* damageable = CoDamageable::Of(GetTarget()))
        damageable->damageResistance.Add(resistanceAmount);
    CreateShield();
}

void DamageResistanceBuff::OnRemoved() {
    // Subtracts the authored field itself, as no applied copy is stored. resistanceAmount must
    // therefore not change while the instance is active, or part of it would remain on the target.
    if (CoDamageable* damageable = CoDamageable::Of(GetTarget()))
        damageable->damageResistance.Subtract(resistanceAmount);
    EndShield();
}

// ---- InvulnerabilityBuff.

const AttributeList& InvulnerabilityBuff::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<InvulnerabilityBuff, Buff>([](AttributeDeclarer<InvulnerabilityBuff>& d) {
        d.Member("ShieldProto", &InvulnerabilityBuff::shieldProto).SetDescription(kShieldHelp);
        d.Member("HitReactEffect", &InvulnerabilityBuff::hitReactEffect)
            .SetDescription("Effect to play on buff target when target is hit");
        d.Member("HitReactSoundCue", &InvulnerabilityBuff::hitReactSoundCue)
            .SetDescription("Sound cue to play at buff target when target is hit");
    });
}

Buff* InvulnerabilityBuff::Clone() const {
    auto* copy = new InvulnerabilityBuff;
    CopyTemplateTo(*copy);
    copy->shieldProto = shieldProto;
    copy->hitReactEffect = hitReactEffect;
    copy->hitReactSoundCue = hitReactSoundCue;
    return copy;
}

// A target of the same entity type as the instigator is refused. The instigator's null test must
// stay first, because its type is read in the same condition.
bool InvulnerabilityBuff::CanApply(Entity* target, Entity* instigator) {
    if (instigator == nullptr || !HasDamageable(target) || &target->GetType() == &instigator->GetType())
        return false;
    return PassesFilters(target, *this, instigator, true);
}

void InvulnerabilityBuff::OnApplied() {
    // The hit reactions are set before invulnerability is switched on, so they are in place from
    // the first blocked hit.
    if (CoDamageable* damageable = CoDamageable::Of(GetTarget())) {
        // Kept after removal, as the damageable's own keys would be.
        damageable->invulnerableEffect = hitReactEffect;
        damageable->invulnerableSound = hitReactSoundCue;
        damageable->SetInvulnerable(true);
    }
    CreateShield();
}

// Switches invulnerability off through the same call that switched it on, then ends the shield
// even if the target no longer has a damageable.
void InvulnerabilityBuff::OnRemoved() {
    if (CoDamageable* damageable = CoDamageable::Of(GetTarget()))
        damageable->SetInvulnerable(false);
    EndShield();
}

// ---- TimeBombBuff.

const AttributeList& TimeBombBuff::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<TimeBombBuff, Buff>([](AttributeDeclarer<TimeBombBuff>& d) {
        d.Member("Explosion", &TimeBombBuff::explosion).SetDescription("The triggered explosion.");
    });
}

Buff* TimeBombBuff::Clone() const {
    auto* copy = new TimeBombBuff;
    CopyTemplateTo(*copy);
    copy->explosion = explosion;
    return copy;
}

// Needs a damageable because the bomb is stored there; the buff itself starts no explosion.
bool TimeBombBuff::CanApply(Entity* target, Entity* instigator) {
    return HasDamageable(target) && PassesFilters(target, *this, instigator, true);
}

// Overwrites the target's death explosion with this buff's data and then arms it. The target has
// one such slot, so the buff applied last decides which explosion it holds.
void TimeBombBuff::OnApplied() {
    Buff::OnApplied();
    if (CoDamageable* damageable = CoDamageable::Of(GetTarget())) {
        damageable->deathExplosion = explosion;
        damageable->deathExplosionArmed = true;
    }
}

// Only the armed flag is lowered; the explosion data stays in the damageable.
void TimeBombBuff::OnRemoved() {
    Buff::OnRemoved();
    if (CoDamageable* damageable = CoDamageable::Of(GetTarget()))
        damageable->deathExplosionArmed = false;
}

// ---- TurretDisableBuff.

const AttributeList& TurretDisableBuff::GetAttributeList() {
    static AttributeListHolder holder;
    // There are no keys beyond those of Buff, but the list is still needed to register the kind
    // with its parent.
    return holder.Get<TurretDisableBuff, Buff>([](AttributeDeclarer<TurretDisableBuff>&) {});
}

Buff* TurretDisableBuff::Clone() const {
    auto* copy = new TurretDisableBuff;
    CopyTemplateTo(*copy);
    return copy;
}

// The null test must come before IsEmplacement, which takes a reference. Targets that are not
// emplacements are refused.
bool TurretDisableBuff::CanApply(Entity* target, Entity* instigator) {
    return target != nullptr && IsEmplacement(*target) && PassesFilters(target, *this, instigator, true);
}

void TurretDisableBuff::OnApplied() {
    if (Entity* entity = GetTarget())
        SetEmplacementDisabled(*entity, true);
}

// Mirrors OnApplied; a target that has gone needs no enabling.
void TurretDisableBuff::OnRemoved() {
    if (Entity* entity = GetTarget())
        SetEmplacementDisabled(*entity, false);
}

}  // namespace Yx
