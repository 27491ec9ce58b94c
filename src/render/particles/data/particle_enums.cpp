/*
 * Registers the value names of the particle enumerations and answers whether a stored number has a
 * name. Registration runs from the initialiser of a constant at the end of this code, and lookups
 * go to the registry it fills, by enum type and value. The binary reader of ParticleSystemData
 * refuses a number without a name, so an enumerator added to the header needs its line here too,
 * or data that uses it will not load.
 */
#include "render/particles/data/particle_enums.h"

#include "object/reflection/enum_registry.h"
#include "render/device/texture_attribute_modifier.h"
#include "render/particles/data/particle_system_data.h"
#include "render/scene/data/visual_type.h"

namespace Yx {

void RegisterParticleEnums() {
    ParticleTechniqueProperties::GetAttributeList();
    // Terrain's munge types register themselves with the terrain data.
    TextureAttributeModifier::StaticType();

    YX_REGISTER_ENUM(kEMITTER_Point);
    YX_REGISTER_ENUM(kEMITTER_Box);
    YX_REGISTER_ENUM(kEMITTER_Sphere);
    YX_REGISTER_ENUM(kEMITTER_Spline);
    YX_REGISTER_ENUM(kEMITTER_Cylinder);
    YX_REGISTER_ENUM(kEMITTER_Skeleton);
    YX_REGISTER_ENUM(kEMITTER_Ragdoll);
    YX_REGISTER_ENUM(kEMITTER_Skydome);
    YX_REGISTER_ENUM(kEMITTER_Weather);
    YX_REGISTER_ENUM(kDURATION_Limited);
    YX_REGISTER_ENUM(kDURATION_Infinite);
    YX_REGISTER_ENUM(kDURATION_Burst);

    using namespace ShaderVars;
    YX_REGISTER_ENUM(BILLBOARDORIENTATION_None);
    YX_REGISTER_ENUM(BILLBOARDORIENTATION_CameraFacing);
    YX_REGISTER_ENUM(BILLBOARDORIENTATION_Velocity);
    YX_REGISTER_ENUM(BILLBOARDORIENTATION_ProportionalVelocity);
    YX_REGISTER_ENUM(BILLBOARDORIENTATION_FixedAxis);
    YX_REGISTER_ENUM(BILLBOARDORIENTATION_FixedVerticalAxis);
    YX_REGISTER_ENUM(BILLBOARDORIENTATION_VelocityFixedAxis);
    YX_REGISTER_ENUM(BILLBOARDORIENTATION_Radial);
    YX_REGISTER_ENUM(BILLBOARDORIENTATION_FreeRotate);
    YX_REGISTER_ENUM(RIBBONORIENTATION_EmitterUp);
    YX_REGISTER_ENUM(RIBBONORIENTATION_View);
    YX_REGISTER_ENUM(LIGHTINGNORMAL_None);
    YX_REGISTER_ENUM(LIGHTINGNORMAL_Facing);
    YX_REGISTER_ENUM(LIGHTINGNORMAL_CenterToVert);
    YX_REGISTER_ENUM(LIGHTINGNORMAL_Velocity);
    YX_REGISTER_ENUM(LIGHTINGMODEL_None);
    YX_REGISTER_ENUM(LIGHTINGMODEL_Ambient);
    YX_REGISTER_ENUM(LIGHTINGMODEL_TopDownMix);
    YX_REGISTER_ENUM(LIGHTINGMODEL_Standard);
    YX_REGISTER_ENUM(ANIMATION_None);
    YX_REGISTER_ENUM(ANIMATION_Looping);
    YX_REGISTER_ENUM(ANIMATION_AlphaRamp);
    YX_REGISTER_ENUM(ANIMATION_LoopingNoBlend);
    YX_REGISTER_ENUM(UVDISPLACEMENT_None);
    YX_REGISTER_ENUM(UVDISPLACEMENT_ScreenSpaceNormalMap);
    YX_REGISTER_ENUM(UVDISPLACEMENT_ParticleSpaceNormalMap);

    // The visual types come from the render scene, so their own function registers them.
    RegisterVisualTypeEnum();
}

bool IsNamedEnumValue(const std::type_info& enumType, int32_t value) {
    // FindName gives null for a value that was not registered under this type.
    return EnumRegistry::FindName(enumType, value) != nullptr;
}

namespace {
// The comma expression lets a void function initialise a bool, which makes the registration run
// during static initialisation.
[[maybe_unused]] const bool s_particleEnumNames = (RegisterParticleEnums(), true);
}  // namespace

}  // namespace Yx
