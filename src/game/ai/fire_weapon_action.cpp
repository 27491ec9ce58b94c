/*
 * Each think checks the weapon, the shots left and the target in that order, aims, and then spends
 * one shot or waits until the weapon allows it. The shot goes through a clip played as a child or
 * straight through the weapon. OnDeactivate ends the fire and lowers the no-interrupt flag that a
 * shot may have raised.
 */
#include "game/ai/fire_weapon_action.h"

#include "animation/animation_actions.h"
#include "animation/locomotion/co_locomotion_character.h"
#include "animation/stance.h"
#include "dialogue/co_voice.h"
#include "game/combat/co_damageable.h"
#include "game/combat/co_weapon.h"
#include "game/combat/combat_inventory_link.h"
#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

YX_RTTI_DEFINE(FireWeaponAction, Action)

namespace {

Entity* OwnerEntityOf(const Action& action) {
    return action.GetOwner() != nullptr ? action.GetOwner()->GetEntity() : nullptr;
}

CoWeapon* CurrentWeaponOf(Entity* owner) {
    CombatInventoryLink& inventory = GetCombatInventoryLink();
    if (owner == nullptr || !inventory.HasInventory(*owner))
        return nullptr;
    return CoWeapon::Of(inventory.GetCurrentWeapon(*owner));
}

}  // namespace

Action::Status FireWeaponAction::OnThink(float) {
    Entity* owner = OwnerEntityOf(*this);
    CoWeapon* weapon = CurrentWeaponOf(owner);
    // This comes before the shot count, so a unit without a weapon fails even when no shots are
    // left.
    if (weapon == nullptr)
        return Failed;
    if (m_shotsRemaining <= 0)
        return Succeeded;
    if (m_aimAtPoint) {
        weapon->SetAimTargetPosition(m_aimPoint);
    } else {
        Entity* target = m_target.Get();
        const CoDamageable* damageable = CoDamageable::Of(target);
        // A target that is gone, dead or cannot be damaged ends the action as a success, even with
        // shots left.
        if (damageable == nullptr || damageable->dead)
            return Succeeded;
        weapon->SetAimTargetEntity(target);
    }
    // Waiting costs no shot, and the aim above is set anew at each think, so it follows the target
    // meanwhile.
    if (!weapon->CanFireAtTarget())
        return InProgress;
    const CoLocomotionCharacter* character = CoLocomotionCharacter::Of(owner);
    const Stance* stance = character != nullptr ? character->GetCurrentStance() : nullptr;
    // The first pick only tells whether the list yields a clip; the child
    // plays a second one.
    if (m_fireAnimation.IsValid() || (stance != nullptr && stance->PickRangedAttackAnim().IsValid())) {
        if (weapon->noInterruptDuringAttackAnim)
            if (CoDamageable* own = CoDamageable::Of(owner))
                own->noInterrupt = true;
        AddChild(new PlayAnimAction(m_fireAnimation.IsValid() ? m_fireAnimation : stance->PickRangedAttackAnim()));
        weapon->BeginWarmup();
    } else {
        weapon->BeginFire(1);
        const AnimResource* firing = m_waitAfterFiring ? weapon->firingAnimation.Get() : nullptr;
        // A missing or zero-length clip adds no wait.
        if (firing != nullptr && firing->Duration() > 0.0f)
            AddChild(new SleepAction(firing->Duration()));
    }
    // A weapon was found, so owner cannot be null here.
    if (auto* voice = owner->GetComponent<CoVoiceBase>())
        voice->PlayDialogSetByName(Name::Intern("DT_RangedAttackExertion"));
    --m_shotsRemaining;
    return InProgress;
}

void FireWeaponAction::OnDeactivate() {
    Entity* owner = OwnerEntityOf(*this);
    CoWeapon* weapon = CurrentWeaponOf(owner);
    if (weapon == nullptr)
        return;
    weapon->EndFire();
    if (weapon->noInterruptDuringAttackAnim)
        if (CoDamageable* own = CoDamageable::Of(owner))
            own->noInterrupt = false;
}

}  // namespace Yx
