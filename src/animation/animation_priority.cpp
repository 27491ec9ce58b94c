/*
 * Registers a name for each AnimationPriority value with EnumRegistry, in a lambda that runs once
 * to initialise a constant.
 */
#include "animation/animation_priority.h"

#include "object/reflection/enum_registry.h"

namespace Yx {

namespace {

[[maybe_unused]] const bool s_priorityNames = [] {
    // An entry's position is its value: kAP_Turn stands at 3 and registers as 3, so the order must
    // follow the enum. A forgotten name would still compile and leave a null at the end.
    static constexpr const char* kNames[kAP_Count] = {
        "kAP_AnimSimulation",
        "kAP_Breathe",
        "kAP_Idle",
        "kAP_Turn",
        "kAP_Movement",
        "kAP_Gesture",
        "kAP_Overlay",
        "kAP_AIAnim",
        "kAP_FaceAnim",
        "kAP_FootIK",
        "kAP_SecondaryIK",
        "kAP_HeadLook",
        "kAP_LeftEye",
        "kAP_RightEye",
        "kAP_EyeBlink",
        "kAP_RootAdjust",
        "kAP_Simulation",
        "kAP_Cinematic",
        "kAP_CinematicOverlay",
        "kAP_CinematicOverlay2",
        "kAP_CinematicLipsync",
        "kAP_Gib",
    };
    for (int32_t value = 0; value < kAP_Count; ++value)
        EnumRegistry::Register(kNames[value], static_cast<AnimationPriority>(value));
    return true;
}();

}  // namespace

}  // namespace Yx
