// The enumerations of the weapon's keys: how a shot is carried out, how a
// projectile's trajectory adapts and how the camera's aim becomes the
// weapon's (a weapon's battle-chatter category, ChatterWeaponType, is
// chatter data's). The application's registration table calls the routines
// in its fixed order.
#pragma once
#include <cstdint>

#include "dialogue/chatter/data/chatter_enums.h"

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


// TrajectoryAffinity and RangedWeaponMode.
void RegisterWeaponEnums();
void RegisterCameraAimModeEnum();

}  // namespace Yx
