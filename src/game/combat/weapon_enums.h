// The enumerations of the weapon's keys: how a shot is carried out, how a
// projectile's trajectory adapts, how the camera's aim becomes the
// weapon's, and the battle-chatter category of a weapon. The application's
// registration table calls the routines in its fixed order.
#pragma once
#include <cstdint>

namespace Yx {

enum RangedWeaponMode : int32_t {
    kRWM_Ray = 0,
    kRWM_Projectile = 1,
    kRWM_AIProjectile = 2,
    kRWM_Explosion = 3,
    kRWM_Instant = 4,
    kRWM_None = 5,
};

enum TrajectoryAffinity : int32_t {
    kTA_None = 0,
    kTA_AdjustAngle = 1,
    kTA_AdjustVelocity = 2,
    kTA_StraightFire = 3,
};

enum CameraAimMode : int32_t { kCAM_Ray = 0, kCAM_AngleOffset = 1, kCAM_YawMatch = 2 };

enum ChatterWeaponType : int32_t {
    kCWT_Any = -1,
    kCWT_None = 0,
    kCWT_MachineGun = 1,
    kCWT_MachineGunFlak = 2,
    kCWT_MachineGunShred = 3,
    kCWT_Shotgun = 4,
    kCWT_ShotgunSlug = 5,
    kCWT_ShotgunStopping = 6,
    kCWT_Sniper = 7,
    kCWT_SniperPierce = 8,
    kCWT_SniperRicochet = 9,
    kCWT_Grenade = 10,
    kCWT_GrenadeMagnet = 11,
    kCWT_GrenadeShock = 12,
    kCWT_Cannon = 13,
    kCWT_CannonCluster = 14,
    kCWT_CannonMirv = 15,
    kCWT_RadarGun = 16,
    kCWT_RadarGunConversion = 17,
    kCWT_RadarGunDeathSplosion = 18,
    kCWT_Num = 19,
};

// TrajectoryAffinity, RangedWeaponMode and ChatterWeaponType.
void RegisterWeaponEnums();
void RegisterCameraAimModeEnum();

}  // namespace Yx
