// The layers of a skeleton's blend stack, lowest first.
#pragma once

#include <cstdint>

namespace Yx {

// One stack layer per value; higher values are evaluated first and claim
// joint weight before lower ones. Registered with the enum table under these
// names, so text data and scripts use them.
enum AnimationPriority : int32_t {
    kAP_AnimSimulation = 0,
    kAP_Breathe = 1,  // nodes here share the stack's breathing weight total
    kAP_Idle = 2,     // a node's priority until a stack takes it
    kAP_Turn = 3,
    kAP_Movement = 4,
    kAP_Gesture = 5,
    kAP_Overlay = 6,
    kAP_AIAnim = 7,
    kAP_FaceAnim = 8,
    kAP_FootIK = 9,
    kAP_SecondaryIK = 10,
    kAP_HeadLook = 11,
    kAP_LeftEye = 12,
    kAP_RightEye = 13,
    kAP_EyeBlink = 14,
    kAP_RootAdjust = 15,
    kAP_Simulation = 16,
    kAP_Cinematic = 17,
    kAP_CinematicOverlay = 18,
    kAP_CinematicOverlay2 = 19,
    kAP_CinematicLipsync = 20,
    kAP_Gib = 21,
    kAP_Count = 22,
};

}  // namespace Yx
