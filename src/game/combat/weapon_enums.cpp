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
    YX_REGISTER_ENUM(kCWT_Any);
    YX_REGISTER_ENUM(kCWT_None);
    YX_REGISTER_ENUM(kCWT_MachineGun);
    YX_REGISTER_ENUM(kCWT_MachineGunFlak);
    YX_REGISTER_ENUM(kCWT_MachineGunShred);
    YX_REGISTER_ENUM(kCWT_Shotgun);
    YX_REGISTER_ENUM(kCWT_ShotgunSlug);
    YX_REGISTER_ENUM(kCWT_ShotgunStopping);
    YX_REGISTER_ENUM(kCWT_Sniper);
    YX_REGISTER_ENUM(kCWT_SniperPierce);
    YX_REGISTER_ENUM(kCWT_SniperRicochet);
    YX_REGISTER_ENUM(kCWT_Grenade);
    YX_REGISTER_ENUM(kCWT_GrenadeMagnet);
    YX_REGISTER_ENUM(kCWT_GrenadeShock);
    YX_REGISTER_ENUM(kCWT_Cannon);
    YX_REGISTER_ENUM(kCWT_CannonCluster);
    YX_REGISTER_ENUM(kCWT_CannonMirv);
    YX_REGISTER_ENUM(kCWT_RadarGun);
    YX_REGISTER_ENUM(kCWT_RadarGunConversion);
    YX_REGISTER_ENUM(kCWT_RadarGunDeathSplosion);
    YX_REGISTER_ENUM(kCWT_Num);
}

void RegisterCameraAimModeEnum() {
    YX_REGISTER_ENUM(kCAM_Ray);
    YX_REGISTER_ENUM(kCAM_AngleOffset);
    YX_REGISTER_ENUM(kCAM_YawMatch);
}

}  // namespace Yx
