/*
 * Enters the camera enumerators into the enum registry one by one, in a routine for each enum or
 * related pair of enums. The routines share no state here and do not call each other. Nothing
 * walks an enum, so a new enumerator in the header stays unregistered until it gets its own line
 * here.
 */
#include "game/player/camera_enums.h"

#include "object/reflection/enum_registry.h"

namespace Yx {

void RegisterCameraAxisEnum() {
    YX_REGISTER_ENUM(kCAMAXIS_Radius);
    YX_REGISTER_ENUM(kCAMAXIS_Azimuth);
    YX_REGISTER_ENUM(kCAMAXIS_Altitude);
}

void RegisterCameraSettingsEnums() {
    YX_REGISTER_ENUM(kCP_Exploration);
    YX_REGISTER_ENUM(kCP_Melee);
    YX_REGISTER_ENUM(kCP_MeleeOverride);
    YX_REGISTER_ENUM(kCP_Soloing);
    YX_REGISTER_ENUM(kCP_ZTargeting);
    YX_REGISTER_ENUM(kCP_ZTargetingOverride);
    YX_REGISTER_ENUM(kCP_Boost);
    YX_REGISTER_ENUM(kCP_Hover);
    YX_REGISTER_ENUM(kCP_MovementOverride);
    YX_REGISTER_ENUM(kCP_Driving);
    YX_REGISTER_ENUM(kCP_DrivingMelee);
    YX_REGISTER_ENUM(kCP_Deployed);
    YX_REGISTER_ENUM(kCP_DeployedActivity);
    YX_REGISTER_ENUM(kCP_CoopZTargeting);
    YX_REGISTER_ENUM(kCP_NestedInteraction);
    YX_REGISTER_ENUM(kCP_DrivingNested);
    YX_REGISTER_ENUM(kCP_DeployedNested);
    YX_REGISTER_ENUM(kCP_Scripted);
    YX_REGISTER_ENUM(kCP_Death);
    // The count is registered like a slot, but IsCameraPriority rejects it, since 19 < 19 is
    // false.
    YX_REGISTER_ENUM(kCP_Num);
    // A second enum starts here and counts from 0 again, so kCTP_Default and kCP_Exploration share
    // the number 0.
    YX_REGISTER_ENUM(kCTP_Default);
    YX_REGISTER_ENUM(kCTP_Left);
    YX_REGISTER_ENUM(kCTP_Right);
    YX_REGISTER_ENUM(kCTP_None);
    YX_REGISTER_ENUM(kCTP_Freeze);
    YX_REGISTER_ENUM(kCTP_Num);
}

void RegisterCameraTargetTypeEnum() {
    YX_REGISTER_ENUM(kTARGET_Primary);
    YX_REGISTER_ENUM(kTARGET_Secondary);
}

void RegisterSecondaryTargetBehaviorEnum() {
    YX_REGISTER_ENUM(kSTB_LineUp);
    YX_REGISTER_ENUM(kSTB_FrameBoth);
}

void RegisterTransformAxisEnum() {
    YX_REGISTER_ENUM(kTRANSFORMAXIS_X);
    YX_REGISTER_ENUM(kTRANSFORMAXIS_Y);
    YX_REGISTER_ENUM(kTRANSFORMAXIS_Z);
}

}  // namespace Yx
