/*
 * Registers the three targeting mode values with the reflection enum registry by name.
 */
#include "game/ai/target_modes.h"

#include "object/reflection/enum_registry.h"

namespace Yx {

void RegisterTargetModes() {
    YX_REGISTER_ENUM(kTARGETMODE_Untargeted);
    YX_REGISTER_ENUM(kTARGETMODE_ZTargeted);
    YX_REGISTER_ENUM(kTARGETMODE_All);
}

}  // namespace Yx
