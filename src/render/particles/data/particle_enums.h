// The enumerations of particle-system data: the emitter's shape and
// duration, and the particle shaders' enumerations (their values are what
// the shaders receive). Each is stored as 32 bits; content authors write the
// value names.
//
// Threading: RegisterParticleEnums runs during static initialisation (and
// may run again); lookups afterwards from any thread.
#pragma once
#include <cstdint>
#include <typeinfo>

namespace Yx {

enum EmitterType : int32_t {
    kEMITTER_Point = 0,
    kEMITTER_Box = 1,
    kEMITTER_Sphere = 2,
    kEMITTER_Spline = 3,
    kEMITTER_Cylinder = 4,
    kEMITTER_Skeleton = 5,
    kEMITTER_Ragdoll = 6,
    kEMITTER_Skydome = 7,
    kEMITTER_Weather = 8,
};

enum EmitterDuration : int32_t {
    kDURATION_Limited = 0,
    kDURATION_Infinite = 1,
    kDURATION_Burst = 2,
};

namespace ShaderVars {
enum ParticleBillboardOrientation : int32_t {
    BILLBOARDORIENTATION_None = 0,
    BILLBOARDORIENTATION_CameraFacing = 1,
    BILLBOARDORIENTATION_Velocity = 2,
    BILLBOARDORIENTATION_ProportionalVelocity = 3,
    BILLBOARDORIENTATION_FixedAxis = 4,
    BILLBOARDORIENTATION_FixedVerticalAxis = 5,
    BILLBOARDORIENTATION_VelocityFixedAxis = 6,
    BILLBOARDORIENTATION_Radial = 7,
    BILLBOARDORIENTATION_FreeRotate = 8,
};
enum ParticleRibbonOrientation : int32_t {
    RIBBONORIENTATION_EmitterUp = 0,
    RIBBONORIENTATION_View = 1,
};
enum ParticleLightingNormal : int32_t {
    LIGHTINGNORMAL_None = 0,
    LIGHTINGNORMAL_Facing = 1,
    LIGHTINGNORMAL_CenterToVert = 2,
    LIGHTINGNORMAL_Velocity = 3,
};
// TopDownMix (3) is registered before Standard (2).
enum ParticleLightingModel : int32_t {
    LIGHTINGMODEL_None = 0,
    LIGHTINGMODEL_Ambient = 1,
    LIGHTINGMODEL_Standard = 2,
    LIGHTINGMODEL_TopDownMix = 3,
};
enum ParticleAnimationType : int32_t {
    ANIMATION_None = 0,
    ANIMATION_Looping = 1,
    ANIMATION_AlphaRamp = 2,
    ANIMATION_LoopingNoBlend = 3,
};
enum ParticleUVDisplacementType : int32_t {
    UVDISPLACEMENT_None = 0,
    UVDISPLACEMENT_ScreenSpaceNormalMap = 1,
    UVDISPLACEMENT_ParticleSpaceNormalMap = 2,
};
}  // namespace ShaderVars

// In this order: builds the technique's attribute list, makes sure the
// texture attribute modifier's type is registered, registers the names of
// the eight enumerations above (each in the order of its declaration but
// for the lighting models), then the scene's visual types.
void RegisterParticleEnums();

// True when value has a registered name in enumType: the values data may
// hold (a value without a name means nothing to the code that reads it).
bool IsNamedEnumValue(const std::type_info& enumType, int32_t value);
template <class E>
bool IsNamedEnumValue(E value) {
    return IsNamedEnumValue(typeid(E), int32_t(value));
}

}  // namespace Yx
