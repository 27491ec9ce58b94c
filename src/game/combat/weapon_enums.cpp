/*
 * Enters the weapon enumerators in the enum registry, one macro line each. An enumerator added to
 * the header needs its own line here, or these routines leave it unregistered.
 */
#include "game/combat/weapon_enums.h"

#include "object/reflection/enum_registry.h"

namespace Yx {

void RegisterWeaponEnums() {
    YX_REGISTER_ENUM(kTA_None);
    YX_REGISTER_ENUM(kTA_AdjustAngle);
    YX_REGISTER_ENUM(kTA_AdjustVelocity);
    YX_REGISTER_ENUM(kTA_StraightFire);
    YX_REGISTER_ENUM(kRWM_Ray);
    YX_REGISTER_ENUM(kRWM_Projectile);
    YX_REGISTER_ENUM(kRWM_AIProjectile);
    YX_REGISTER_ENUM(kRWM_Explosion);
    YX_REGISTER_ENUM(kRWM_Instant);
    YX_REGISTER_ENUM(kRWM_None);
}

void RegisterCameraAimModeEnum() {
    YX_REGISTER_ENUM(kCAM_Ray);
    YX_REGISTER_ENUM(kCAM_AngleOffset);
    YX_REGISTER_ENUM(kCAM_YawMatch);
}

}  // namespace Yx
