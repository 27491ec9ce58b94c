// The messages of combat, each registered by name with Message as its parent
// and a factory, so that scripts and data can make any of them by name.
//
// Handle fields are counted entity references (-1: none), released when the
// message is destroyed; a message made by its factory has every handle at
// -1 and the defaults below. The constructors set the subject and the
// fields; a null entity gives -1.
//
// - DamageMessage: a hit did damage (the damageable's impact, gated); sent
//   to the damaged entity. Its detail name is the source's prototype name.
// - KillingBlowMessage: sent to the killer by the death routine; detail
//   name: the victim's name.
// - KnockedSomeoneDownMessage: sent to the attacker whose hit knocked the
//   subject down.
// - FiredWeaponMessage: the weapon fired; sent to its holder. The one class
//   with reflected fields ("Weapon", "Target", "Projectile" as entity names,
//   "FirePosition", "TargetPosition"); detail name: the weapon's prototype
//   name.
// - RangedShotHitTargetMessage, RangedShotMissedTargetMessage: a projectile
//   reports its end, at most once.
// - UnitDied, AvatarTookDamage, SoundMessage: made only by name.
// - TurretEnableMessage, TurretDisableMessage: an emplacement switched on
//   or off; its other components (turret AI, mine layers, suction, ambient
//   animation) react.
// - AccessoryDroppedMessage: sent to an accessory entity the inventory has
//   just dropped (its accessory damageable reacts).
// - GeneratorAffectingEntitiesMessage, GeneratorAffectingNoEntitiesMessage:
//   a buff generator started or stopped affecting entities (sent to its own
//   entity).
//
// KilledMessage, BeginImpactReflexMessage and EndImpactReflexMessage are the
// object model's (object/entity/messages.h). A detail name whose entity is
// gone is the empty name.
#pragma once
#include <cstdint>

#include "core/vec3.h"
#include "object/entity/message.h"
#include "sim/game_enums.h"

namespace Yx {

// A message class without fields of its own (the object model's macro of
// the same kind ends with its header).
#define YX_COMBAT_EMPTY_MESSAGE(Class)                          \
    class Class : public Message {                              \
        YX_RTTI_DECLARE(Class)                                  \
    public:                                                     \
        Class() = default;                                      \
        explicit Class(Entity* subject) { SetEntity(subject); } \
    };

YX_COMBAT_EMPTY_MESSAGE(TurretEnableMessage)
YX_COMBAT_EMPTY_MESSAGE(TurretDisableMessage)
YX_COMBAT_EMPTY_MESSAGE(AccessoryDroppedMessage)
YX_COMBAT_EMPTY_MESSAGE(GeneratorAffectingEntitiesMessage)
YX_COMBAT_EMPTY_MESSAGE(GeneratorAffectingNoEntitiesMessage)
YX_COMBAT_EMPTY_MESSAGE(KnockedSomeoneDownMessage)
YX_COMBAT_EMPTY_MESSAGE(UnitDied)
YX_COMBAT_EMPTY_MESSAGE(AvatarTookDamage)
YX_COMBAT_EMPTY_MESSAGE(RangedShotHitTargetMessage)
YX_COMBAT_EMPTY_MESSAGE(RangedShotMissedTargetMessage)

#undef YX_COMBAT_EMPTY_MESSAGE

class DamageMessage : public Message {
    YX_RTTI_DECLARE(DamageMessage)
public:
    DamageMessage() = default;
    DamageMessage(Entity* attackerEntity, Entity* subject, Entity* victimEntity, float applied, DamageTypes type,
                  const vec3& hitDirection, Entity* sourceEntity);
    // The source's prototype name.
    Name GetDetailName() const override;

    EntityRef attacker;
    EntityRef victim;
    EntityRef source;
    float amount = 0.0f;  // the damage actually applied
    DamageTypes damageType = kDAMAGE_None;
    vec3 direction{0.0f, 1.0f, 0.0f};
};

class KillingBlowMessage : public Message {
    YX_RTTI_DECLARE(KillingBlowMessage)
public:
    KillingBlowMessage() = default;
    KillingBlowMessage(Entity* subject, EntityHandle killerHandle, EntityHandle victimHandle);
    // The victim's name.
    Name GetDetailName() const override;

    EntityRef killer;
    EntityRef victim;
};

class FiredWeaponMessage : public Message {
    YX_RTTI_DECLARE(FiredWeaponMessage)
public:
    static const AttributeList& GetAttributeList();

    FiredWeaponMessage() = default;
    FiredWeaponMessage(Entity* weaponEntity, Entity* subject, Entity* targetEntity, Entity* projectileEntity,
                       const vec3& firePosition, const vec3& targetPosition);
    // The weapon's prototype name.
    Name GetDetailName() const override;

    EntityRef weapon;
    EntityRef target;
    EntityRef projectile;  // -1 for a hitscan shot
    vec3 firePosition{0.0f, 0.0f, 0.0f};
    vec3 targetPosition{0.0f, 0.0f, 0.0f};
};

class SoundMessage : public Message {
    YX_RTTI_DECLARE(SoundMessage)
public:
    SoundMessage() = default;
    // Set and read only by the AI controller.
    uint32_t payload[4] = {0, 0, 0, 0};
};

}  // namespace Yx
