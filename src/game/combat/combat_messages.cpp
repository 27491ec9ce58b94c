/*
 * Builds the combat messages that carry data and gives each message class its runtime type entry.
 * A constructor copies the hit's or shot's details into the fields and then records the subject
 * through SetEntity, which is separate from the attacker, victim, weapon or target held in the
 * fields. Detail names are worked out on request from those references, so they depend on the
 * entity still being there at that moment.
 */
#include "game/combat/combat_messages.h"

#include "object/entity/entity.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

// The second argument names the parent class, which must match the base in the class declaration.
// Each class listed here also carries YX_RTTI_DECLARE in its body; a new message needs both
// halves.
YX_RTTI_DEFINE(TurretEnableMessage, Message)
YX_RTTI_DEFINE(TurretDisableMessage, Message)
YX_RTTI_DEFINE(AccessoryDroppedMessage, Message)
YX_RTTI_DEFINE(GeneratorAffectingEntitiesMessage, Message)
YX_RTTI_DEFINE(GeneratorAffectingNoEntitiesMessage, Message)
YX_RTTI_DEFINE(KnockedSomeoneDownMessage, Message)
YX_RTTI_DEFINE(UnitDied, Message)
YX_RTTI_DEFINE(AvatarTookDamage, Message)
YX_RTTI_DEFINE(RangedShotHitTargetMessage, Message)
YX_RTTI_DEFINE(RangedShotMissedTargetMessage, Message)
YX_RTTI_DEFINE(DamageMessage, Message)
YX_RTTI_DEFINE(KillingBlowMessage, Message)
YX_RTTI_DEFINE(FiredWeaponMessage, Message)
YX_RTTI_DEFINE(SoundMessage, Message)

namespace {

Name PrototypeNameOf(const EntityRef& ref) {
    // The reference may name no entity by the time the name is asked for, so the pointer is tested
    // before use.
    const Entity* entity = ref.Peek();
    return entity != nullptr ? entity->GetPrototypeName() : Name();
}

}  // namespace

DamageMessage::DamageMessage(Entity* attackerEntity, Entity* subject, Entity* victimEntity, float applied,
                             DamageTypes type, const vec3& hitDirection, Entity* sourceEntity)
    : attacker(attackerEntity),
      victim(victimEntity),
      source(sourceEntity),
      amount(applied),
      damageType(type),
      direction(hitDirection) {
    // The subject is passed apart from the victim and is not derived from it; a caller that means
    // the same entity has to pass it twice.
    SetEntity(subject);
}

Name DamageMessage::GetDetailName() const { return PrototypeNameOf(source); }

// Takes handles where the other constructors take pointers, so each one is turned into a reference
// through FromHandle.
KillingBlowMessage::KillingBlowMessage(Entity* subject, EntityHandle killerHandle, EntityHandle victimHandle)
    : killer(EntityRef::FromHandle(killerHandle)), victim(EntityRef::FromHandle(victimHandle)) {
    SetEntity(subject);
}

Name KillingBlowMessage::GetDetailName() const {
    const Entity* entity = victim.Peek();
    // Uses the entity's own name, unlike the damage and weapon messages, which answer a prototype
    // name.
    return entity != nullptr ? entity->GetName() : Name();
}

FiredWeaponMessage::FiredWeaponMessage(Entity* weaponEntity, Entity* subject, Entity* targetEntity,
                                       Entity* projectileEntity, const vec3& fire, const vec3& aimed)
    : weapon(weaponEntity),
      target(targetEntity),
      projectile(projectileEntity),
      firePosition(fire),
      targetPosition(aimed) {
    SetEntity(subject);
}

Name FiredWeaponMessage::GetDetailName() const { return PrototypeNameOf(weapon); }

const AttributeList& FiredWeaponMessage::GetAttributeList() {
    // A function-local static is built on the first call, so the list can be requested during
    // static initialisation, and the returned reference outlives the call.
    static AttributeListHolder holder;
    return holder.Get<FiredWeaponMessage, Message>([](AttributeDeclarer<FiredWeaponMessage>& d) {
        d.Member("Weapon", &FiredWeaponMessage::weapon);
        d.Member("Target", &FiredWeaponMessage::target);
        d.Member("Projectile", &FiredWeaponMessage::projectile);
        d.Member("FirePosition", &FiredWeaponMessage::firePosition);
        d.Member("TargetPosition", &FiredWeaponMessage::targetPosition);
    });
}

}  // namespace Yx
