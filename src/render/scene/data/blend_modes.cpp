/*
 * Registers the blend mode names with the enum registry during static initialisation.
 */
#include "render/scene/data/blend_modes.h"

#include "object/reflection/enum_registry.h"

namespace Yx {

void RegisterBlendModes() {
    YX_REGISTER_ENUM(kBLEND_Default);
    YX_REGISTER_ENUM(kBLEND_Opaque);
    YX_REGISTER_ENUM(kBLEND_BinaryAlpha);
    YX_REGISTER_ENUM(kBLEND_Alpha);
    YX_REGISTER_ENUM(kBLEND_Additive);
    YX_REGISTER_ENUM(kBLEND_Multiply);
    YX_REGISTER_ENUM(kBLEND_Subtractive);
    YX_REGISTER_ENUM(kBLEND_Min);
}

namespace {
// The comma expression runs the registration and then yields true, which gives the constant its
// value.
[[maybe_unused]] const bool s_blendModeNames = (RegisterBlendModes(), true);
}  // namespace

}  // namespace Yx
