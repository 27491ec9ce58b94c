// ParticleSystemData: the resource that describes one particle effect
// ("Prtcl"). Declared here with what the renderer reads of it (the three
// textures, the drawing technique, the culling ranges), for the renderer
// and the particle system alike; the particle system adds the emitter and
// motion fields and the manager that builds it from its binary form. Until
// then references read and write by name and loads fail.
//
// ParticleTechniqueProperties: how a particle system is drawn, held by value.
//
// Ownership: resources belong to the resource system; a render frame's copy
// owns nothing. Threading: read-only once loaded.
#pragma once
#include <cstdint>

#include "core/vec2.h"
#include "core/vec3.h"
#include "core/vec4.h"
#include "object/reflection/object.h"
#include "object/reflection/rtti_object.h"
#include "render/device/render_enums.h"
#include "render/scene/data/render_settings_data.h"
#include "resources/rs_ref.h"

namespace Yx {

// The particle shaders' enumerations (their values are what the shaders
// receive); names registered at static initialisation.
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

// Registers the value names of the six enumerations above; repeatable.
void RegisterParticleShaderEnums();

struct ParticleTechniqueProperties : Object {
    YX_RECORD_DECLARE(ParticleTechniqueProperties)
public:
    static const AttributeList& GetAttributeList();

    BlendModes blendMode = kBLEND_Default;
    float animTimeScale = 1.0f;
    float animAlphaRampWidth = 0.1f;
    ShaderVars::ParticleBillboardOrientation billboardOrientation = ShaderVars::BILLBOARDORIENTATION_None;
    ShaderVars::ParticleRibbonOrientation ribbonOrientation = ShaderVars::RIBBONORIENTATION_EmitterUp;
    ShaderVars::ParticleLightingNormal lightingNormal = ShaderVars::LIGHTINGNORMAL_None;
    ShaderVars::ParticleLightingModel lightingModel = ShaderVars::LIGHTINGMODEL_None;
    ShaderVars::ParticleAnimationType animationType = ShaderVars::ANIMATION_None;
    ShaderVars::ParticleUVDisplacementType uvDisplacementType = ShaderVars::UVDISPLACEMENT_None;
    vec2 uvDisplacementScrollRate{0.0f, 1.0f};
    vec2 uvDisplacementTileRate{1.0f, 1.0f};
    vec2 uvDisplacementMag{1.0f, 1.0f};
    vec2 topDownMixLighting{0.0f, 1.0f};
    vec4 userVec{0.0f, 0.0f, 0.0f, 0.0f};
    vec3 diffuseColor{1.0f, 1.0f, 1.0f};
    vec3 specularColor{0.0f, 0.0f, 0.0f};
    float sceneImageStrength = 1.0f;
    float lightBloomStrength = 0.0f;
    float inkBloomStrength = 0.0f;
    bool edgeAlpha = false;
    bool bottomPivot = false;
    bool normalMapped = false;
    bool softParticle = false;
    bool opaque = false;
};

class ParticleSystemData : public RTTIObject {
    YX_RTTI_DECLARE(ParticleSystemData)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // The resident object, else a blocking load at priority 1000; null for
    // a null reference or a failed load (tried once per call).
    static ParticleSystemData* FromRef(const RsRef<ParticleSystemData>& ref);

    TextureRef albedo;
    TextureRef normal;
    TextureRef sparkle;
    bool effectsPass = false;
    float softParticleScale = 1.0f;
    float fogAmount = 1.0f;
    vec2 farCullRange{-1.0f, -1.0f};
    vec2 nearCullRange{0.4f, 0.6f};
    vec2 distanceCull{300.0f, 350.0f};
    ParticleTechniqueProperties techniqueProperties;
};

using ParticleSystemDataRef = RsRef<ParticleSystemData>;

}  // namespace Yx
