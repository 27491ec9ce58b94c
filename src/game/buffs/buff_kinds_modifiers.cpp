// The kinds that heal, hurt or change a multiplier of the target: heal,
// damage over time, the weapon's damage and attack rate, the speed.
#include "core/modifier_accumulator.h"
#include "game/buffs/buff_kind_attributes.h"
#include "game/buffs/buff_kinds.h"
#include "game/combat/buffed_component_seams.h"
#include "game/combat/co_damageable.h"
#include "game/combat/combat_inventory_link.h"
#include "navigation/co_locomotion.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/reflection/any.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

namespace {

// Below this, damage is negligible and a damage buff is refused.
constexpr float kNegligibleDamageFactor = 0.00001f;

// Null both for a null holder and for one with no current weapon, so callers need a single test.
Entity* CurrentWeaponOf(const Entity* holder) {
    return holder != nullptr ? GetCombatInventoryLink().GetCurrentWeapon(*holder) : nullptr;
}

}  // namespace

// WeaponModifierBuff has no type record of its own, so its two kinds name Buff as their parent
// although they derive from it through that class.
YX_RTTI_DEFINE(HealBuff, Buff)
YX_RTTI_DEFINE(HitDamageBuff, Buff)
YX_RTTI_DEFINE(AttackRateBuff, Buff)
YX_RTTI_DEFINE(SpeedBuff, Buff)
YX_RTTI_DEFINE(DamageBuff, Buff)

// ---- HealBuff.

const AttributeList& HealBuff::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<HealBuff, Buff>([](AttributeDeclarer<HealBuff>& d) {
        DeclareFiniteKey(d, "HealthAmount", &HealBuff::healthAmount, "HealBuff")
            .SetDescription("How much heal buff to give/detract per second.");
        d.Member("ApplyToHealthyTargets", &HealBuff::applyToHealthyTargets);
    });
}

// CopyTemplateTo is given the copy first, then this kind's own keys follow by hand. A new authored
// field must be added here too, or clones will run with its default instead of the value read from
// data.
Buff* HealBuff::Clone() const {
    auto* copy = new HealBuff;
    CopyTemplateTo(*copy);
    copy->healthAmount = healthAmount;
    copy->applyToHealthyTargets = applyToHealthyTargets;
    return copy;
}

// Dead targets are refused outright. Targets that need no healing are refused too, unless
// applyToHealthyTargets is set, and the shared filters run last.
bool HealBuff::CanApply(Entity* target, Entity* instigator) {
    const CoDamageable* damageable = CoDamageable::Of(target);
    if (damageable == nullptr || damageable->dead)
        return false;
    if (!applyToHealthyTargets && !damageable->NeedsHealing())
        return false;
    return PassesFilters(target, *this, instigator, false);
}

// The amount is per second and scaled by dt: healthAmount 20 with scale 2 over a 0.1 s tick heals
// 4. The target is looked up again each tick, and without a damageable the tick does nothing.
void HealBuff::Tick(float dt) {
    if (CoDamageable* damageable = CoDamageable::Of(GetTarget()))
        damageable->Heal(healthAmount * scale * dt, true);
}

// ---- The weapon modifiers.

bool WeaponModifierBuff::CanApply(Entity* target, Entity* instigator) {
    return CurrentWeaponOf(target) != nullptr && PassesFilters(target, *this, instigator, false);
}

// A weapon seen by CanApply may be gone by activation. In that case nothing is recorded, and Tick
// adds the delta once the target holds a weapon with an accumulator.
void WeaponModifierBuff::OnApplied() {
    Entity* current = CurrentWeaponOf(GetTarget());
    if (current == nullptr)
        return;
    // A multiplier becomes an offset from 1: 1.5 adds 0.5 and 0.5 adds -0.5, so two buffs of 1.5
    // add 1.0 to the sum. The value is stored because removal must take back the same number.
    appliedDelta = Delta();
    if (ClampedModifier* accumulator = AccumulatorOf(*current))
        accumulator->Add(appliedDelta);
    weapon.Set(current);
}

void WeaponModifierBuff::Tick(float) {
    Entity* current = CurrentWeaponOf(GetTarget());
    Entity* old = weapon.Get();
    ClampedModifier* now = current != nullptr ? AccumulatorOf(*current) : nullptr;
    ClampedModifier* before = old != nullptr ? AccumulatorOf(*old) : nullptr;
    // Accumulators are compared rather than entities, so the usual tick with an unchanged weapon
    // ends here, as does one where neither side has an accumulator. Without this test the delta
    // would be taken off and added again every tick.
    if (now == before)
        return;
    // The old weapon must be settled before appliedDelta is overwritten below, since that field is
    // the only record of what it received.
    if (before != nullptr)
        before->Subtract(appliedDelta);
    appliedDelta = Delta();
    if (now != nullptr)
        now->Add(appliedDelta);
    // The reference is kept only for a weapon that really received the delta, so OnRemoved never
    // subtracts from one that did not.
    weapon.Set(now != nullptr ? current : nullptr);
}

// Works on the recorded weapon, not the current one, because the target may have switched since
// the last tick.
void WeaponModifierBuff::OnRemoved() {
    Entity* old = weapon.Get();
    if (ClampedModifier* accumulator = old != nullptr ? AccumulatorOf(*old) : nullptr)
        accumulator->Subtract(appliedDelta);
    weapon.Reset();
}

const AttributeList& HitDamageBuff::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<HitDamageBuff, Buff>([](AttributeDeclarer<HitDamageBuff>& d) {
        // The default is 0, not a neutral 1, so a resource that leaves this key out yields a delta
        // of -1.
        DeclareFiniteKey(d, "HitMultiplier", &HitDamageBuff::hitMultiplier, "HitDamageBuff")
            .SetDescription(
                "How much to buff.  A number > 1 will improve the damage, 0 < number < 1 will be a debuff.");
        d.Member("RespectDistanceFromBase", &HitDamageBuff::respectDistanceFromBase)
            .SetDescription(
                "If this is true, the hit multiplier will scale according to how close to our base we are.  The "
                "closer, the better.");
    });
}

Buff* HitDamageBuff::Clone() const {
    auto* copy = new HitDamageBuff;
    CopyTemplateTo(*copy);
    copy->hitMultiplier = hitMultiplier;
    copy->respectDistanceFromBase = respectDistanceFromBase;
    return copy;
}

// May be null for a holder without this accumulator; the base class tests the result before each
// use.
ClampedModifier* HitDamageBuff::AccumulatorOf(Entity& holder) const { return GetWeaponModifiers(holder).damage; }

const AttributeList& AttackRateBuff::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<AttackRateBuff, Buff>([](AttributeDeclarer<AttackRateBuff>& d) {
        DeclareFiniteKey(d, "AttackRateMultiplier", &AttackRateBuff::attackRateMultiplier, "AttackRateBuff")
            .SetDescription(
                "How much to buff.  A number > 1 will increase the attack rate, 0 < number < 1 will decrease it.");
    });
}

Buff* AttackRateBuff::Clone() const {
    auto* copy = new AttackRateBuff;
    CopyTemplateTo(*copy);
    copy->attackRateMultiplier = attackRateMultiplier;
    return copy;
}

ClampedModifier* AttackRateBuff::AccumulatorOf(Entity& holder) const {
    return GetWeaponModifiers(holder).attackRate;
}

// ---- SpeedBuff.

const AttributeList& SpeedBuff::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<SpeedBuff, Buff>([](AttributeDeclarer<SpeedBuff>& d) {
        DeclareFiniteKey(d, "SpeedMultiplier", &SpeedBuff::speedMultiplier, "SpeedBuff")
            .SetDescription("A multiplier on the character's speed. From 0 to infinity or there abouts.")
            .SetDefault(Any::MakeFloat(1.0f));
        DeclareFiniteKey(d, "DistanceScale", &SpeedBuff::distanceScale, "SpeedBuff")
            .SetDescription("If greater than zero, the buff will linearly adjust according to the specified distance.")
            .SetDefault(Any::MakeFloat(-1.0f));
    });
}

Buff* SpeedBuff::Clone() const {
    auto* copy = new SpeedBuff;
    CopyTemplateTo(*copy);
    copy->speedMultiplier = speedMultiplier;
    copy->distanceScale = distanceScale;
    return copy;
}

bool SpeedBuff::CanApply(Entity* target, Entity* instigator) {
    return CoLocomotion::Of(target) != nullptr && PassesFilters(target, *this, instigator, false);
}

// Applies the full delta whatever the distance. When distanceScale is positive, the next tick
// replaces it with the faded one.
void SpeedBuff::OnApplied() {
    Buff::OnApplied();
    appliedDelta = speedMultiplier - 1.0f;
    if (CoLocomotion* locomotion = CoLocomotion::Of(GetTarget()))
        locomotion->SpeedModifiers().Add(appliedDelta);
}

void SpeedBuff::Tick(float dt) {
    Buff::Tick(dt);
    Entity* entity = GetTarget();
    Entity* cause = GetInstigator();
    CoLocomotion* locomotion = CoLocomotion::Of(entity);
    // Leaving here keeps the last delta in place, so a buff whose instigator has gone holds the
    // speed it last had. The test also keeps the division below away from zero.
    if (distanceScale <= 0.0f || cause == nullptr || locomotion == nullptr)
        return;
    CoTransform* from = cause->GetCoTransform();
    CoTransform* to = entity->GetCoTransform();
    if (from == nullptr || to == nullptr)
        return;
    const float distance = (to->GetAbsPosition() - from->GetAbsPosition()).Length();
    const float ratio = distance / distanceScale;
    // The ratio is capped at 1, so the delta never changes sign beyond the range. With
    // speedMultiplier 1.5 and distanceScale 10, a distance of 5 gives factor 0.5 and delta 0.25;
    // from 10 metres on the delta is 0.
    const float factor = 1.0f - (ratio < 1.0f ? ratio : 1.0f);
    // The old delta goes out before the field is overwritten; otherwise deltas would pile up tick
    // after tick and OnRemoved could only take back the last.
    locomotion->SpeedModifiers().Remove(appliedDelta);
    appliedDelta = (speedMultiplier - 1.0f) * factor;
    locomotion->SpeedModifiers().Add(appliedDelta);
}

void SpeedBuff::OnRemoved() {
    Buff::OnRemoved();
    if (CoLocomotion* locomotion = CoLocomotion::Of(GetTarget()))
        locomotion->SpeedModifiers().Remove(appliedDelta);
}

// ---- DamageBuff.

const AttributeList& DamageBuff::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<DamageBuff, Buff>([](AttributeDeclarer<DamageBuff>& d) {
        DeclareFiniteKey(d, "DamageAmount", &DamageBuff::damageAmount, "DamageBuff")
            .SetDescription("How much damage to apply at first.");
        d.Member("DamageType", &DamageBuff::damageType)
            .SetDescription("When dealing damage, the type of damage to deal.")
            .SetDefault(Any::Make(kDAMAGE_None));
    });
}

Buff* DamageBuff::Clone() const {
    auto* copy = new DamageBuff;
    CopyTemplateTo(*copy);
    copy->damageAmount = damageAmount;
    copy->damageType = damageType;
    return copy;
}

bool DamageBuff::CanApply(Entity* target, Entity* instigator) {
    const CoDamageable* damageable = CoDamageable::Of(target);
    if (damageable == nullptr || damageable->invulnerableCount > 0)
        return false;
    // Estimates the share of damage that would get through, using the forward multiplier alone.
    // Resistance 0.5 with multiplier 1 gives 0.5 and passes; resistance 1 gives 0 and the buff is
    // refused.
    const float factor =
        (1.0f - damageable->GetDamageResistance()) * damageable->directionalDamageMultipliers[kDIRECTION_Forward];
    return factor > kNegligibleDamageFactor && PassesFilters(target, *this, instigator, true);
}

// Resistance and invulnerability are tested only in CanApply; here a hit is sent each tick as long
// as the target lives and has a transform.
void DamageBuff::Tick(float dt) {
    Buff::Tick(dt);
    Entity* entity = GetTarget();
    CoDamageable* damageable = CoDamageable::Of(entity);
    CoTransform* transform = entity != nullptr ? entity->GetCoTransform() : nullptr;
    if (damageable == nullptr || damageable->dead || transform == nullptr)
        return;
    Entity* cause = GetInstigator();
    // The instigator, possibly null, fills both leading arguments. The damage is per second, so 30
    // at scale 1 over 0.1 s is 3, and kTimeSlack is then added once per tick, outside the scaling.
    const DamageInfo hit(cause, cause, damageAmount * scale * dt + kTimeSlack, damageType, transform->GetAbsPosition(),
                         vec3(0.0f, 1.0f, 0.0f), vec3(0.0f, 0.0f, 0.0f), -1.0f, dt * 5.0f, false);
    damageable->Impact(hit);
}

}  // namespace Yx
