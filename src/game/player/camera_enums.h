// The enumerations of the camera settings, registered with their numbers in
// the application's registration table (its routines are these).
#pragma once
#include <cstdint>

namespace Yx {

// The game camera's settings slots; a larger value is a higher priority.
enum CameraPriorities : int32_t {
    kCP_Exploration = 0,
    kCP_Melee = 1,
    kCP_MeleeOverride = 2,
    kCP_Soloing = 3,
    kCP_ZTargeting = 4,
    kCP_ZTargetingOverride = 5,
    kCP_Boost = 6,
    kCP_Hover = 7,
    kCP_MovementOverride = 8,
    kCP_Driving = 9,
    kCP_DrivingMelee = 10,
    kCP_Deployed = 11,
    kCP_DeployedActivity = 12,
    kCP_CoopZTargeting = 13,
    kCP_NestedInteraction = 14,
    kCP_DrivingNested = 15,
    kCP_DeployedNested = 16,
    kCP_Scripted = 17,
    kCP_Death = 18,
    kCP_Num = 19
};

// The screen side of a tracked target.
enum CameraTargetPanning : int32_t {
    kCTP_Default = 0,
    kCTP_Left = 1,
    kCTP_Right = 2,
    kCTP_None = 3,
    kCTP_Freeze = 4,
    kCTP_Num = 5
};

// Index the per-axis arrays (radius, azimuth, altitude) ...
enum CameraAxis : int32_t { kCAMAXIS_Radius = 0, kCAMAXIS_Azimuth = 1, kCAMAXIS_Altitude = 2 };
inline constexpr int32_t kCameraAxisCount = 3;
// ... and the per-target arrays.
enum CameraTargetType : int32_t { kTARGET_Primary = 0, kTARGET_Secondary = 1 };
inline constexpr int32_t kCameraTargetCount = 2;
// Registered for data and scripts; no field of the settings uses them.
enum SecondaryTargetBehavior : int32_t { kSTB_LineUp = 0, kSTB_FrameBoth = 1 };
enum TransformAxis : int32_t { kTRANSFORMAXIS_X = 0, kTRANSFORMAXIS_Y = 1, kTRANSFORMAXIS_Z = 2 };

// True for a valid settings slot (0 to kCP_Num - 1).
constexpr bool IsCameraPriority(int32_t priority) { return priority >= 0 && priority < kCP_Num; }

// The registration routines, each run in its place of the application's
// table; registering again changes nothing.
void RegisterCameraAxisEnum();
// CameraPriorities and CameraTargetPanning.
void RegisterCameraSettingsEnums();
void RegisterCameraTargetTypeEnum();
void RegisterSecondaryTargetBehaviorEnum();
void RegisterTransformAxisEnum();

}  // namespace Yx
