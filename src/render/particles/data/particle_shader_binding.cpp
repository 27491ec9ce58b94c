// The particle shader variables a snapshot binds before it draws: the
// system's textures and settings, then its technique's. Every value goes
// through the context's setters, so an unchanged value uploads nothing.
#include <algorithm>

#include "render/device/render_context.h"
#include "render/device/shader_id.h"
#include "render/device/shader_var.h"
#include "render/device/texture.h"
#include "render/particles/data/particle_system_data.h"

namespace Yx {

namespace {

// The animation strip's frames: square frames side by side, at least one
// (a texture without height or narrower than high still has its one frame).
uint32_t AnimationFrames(const Texture* albedo) {
    // The height test also guards the division below.
    if (albedo == nullptr || albedo->height == 0)
        return 1;
    // Whole-number division drops a partial frame: 1024 by 128 gives 8 frames, 1000 by 128 gives
    // 7, and 64 by 128 gives 0, which is raised to 1.
    return std::max<uint32_t>(1, uint32_t(albedo->width) / uint32_t(albedo->height));
}

// Each component is read before it is written, so out may be the same array as colour; the
// top-down mix below relies on that.
void Scaled(const float* colour, float scale, float* out) {
    for (int i = 0; i < 3; ++i)
        out[i] = colour[i] * scale;
}

// Null stands both for a reference that is not valid and for a texture that is not resident.
const Texture* Resident(const TextureRef& ref) { return ref.IsValid() ? ref.GetIfResident() : nullptr; }

}  // namespace

void ParticleTechniqueProperties::BindShaderVariables(RenderContext& context, float time, const vec3& camera,
                                                      const Texture* albedo) const {
    context.SetShaderBool(ShaderVars::g_bEdgeAlpha, edgeAlpha);
    // bottomPivot moves only the vertical pivot, from -0.5 to 0; the horizontal one stays at -0.5.
    context.SetShaderVector2(ShaderVars::g_vPivotCenter, -0.5f, bottomPivot ? 0.0f : -0.5f);
    context.SetShaderIntCached(ShaderVars::g_eAnimationType, animationType);
    if (animationType != ShaderVars::ANIMATION_None) {
        const uint32_t frames = AnimationFrames(albedo);
        // Eight frames are sent as 8 and 0.125. AnimationFrames returns at least 1, so the
        // reciprocal is finite.
        context.SetShaderVector2(ShaderVars::g_ParticleAnimFrames, float(frames), 1.0f / float(frames));
        context.SetShaderFloat(ShaderVars::g_fParticleTimeScale, animTimeScale);
        // A ramp width of 0 gives an infinite reciprocal, which the shader
        // only multiplies by.
        context.SetShaderFloat(ShaderVars::g_fAnimAlphaRampWidth, 1.0f / animAlphaRampWidth);
    }
    context.SetShaderIntCached(ShaderVars::g_eBillboardOrientation, billboardOrientation);
    context.SetShaderInt(ShaderVars::g_eRibbonOrientation, ribbonOrientation);
    context.SetShaderInt(ShaderVars::g_eLightingNormal, lightingNormal);
    context.SetShaderIntCached(ShaderVars::g_eLightingModel, lightingModel);
    if (lightingModel != ShaderVars::LIGHTINGMODEL_None) {
        const SceneLightingTerms& lighting = context.lighting;
        float sky[3];
        float sun[3];
        Scaled(lighting.skyDiffuse, lighting.skyFactors[0], sky);
        Scaled(lighting.sunDiffuse, lighting.sunFactors[0], sun);
        // Stays black for the other lit models and is still sent, so the colour of an earlier draw
        // does not remain.
        float topDown[3] = {0.0f, 0.0f, 0.0f};
        if (lightingModel == ShaderVars::LIGHTINGMODEL_TopDownMix) {
            // The mix weights are y for the top-down colour and x for sky and sun. With x 0.25 and
            // y 0.75, a sky component of 0.8 becomes 0.2 and a top-down component of 0.4 becomes
            // 0.3.
            Scaled(lighting.topDownColour, topDownMixLighting.y, topDown);
            Scaled(sky, topDownMixLighting.x, sky);
            Scaled(sun, topDownMixLighting.x, sun);
        }
        context.SetShaderVector3Raw(ShaderVars::g_vTopDownMixLightColor, topDown);
        context.SetShaderVector3Raw(ShaderVars::g_vParticleSkyLightDiffuseColor, sky);
        context.SetShaderVector3Raw(ShaderVars::g_vParticleSunLightDiffuseColor, sun);
    }
    context.SetShaderIntCached(ShaderVars::g_eUVDisplacementType, uvDisplacementType);
    context.SetShaderVector2(ShaderVars::g_vUVDisplacementMag, uvDisplacementMag.x, uvDisplacementMag.y);
    // The first two values are the tiling, the last two the scroll offset in tiled units: a rate
    // of 0.5 at time 3 with tiling 2 gives 3.
    const float displacement[4] = {uvDisplacementTileRate.x, uvDisplacementTileRate.y,
                                   uvDisplacementScrollRate.x * time * uvDisplacementTileRate.x,
                                   uvDisplacementScrollRate.y * time * uvDisplacementTileRate.y};
    context.SetShaderVector4(ShaderVars::g_vUVDisplacementParams, displacement);
    context.SetShaderVector3Raw(ShaderVars::g_vDiffuseColor, &diffuseColor.x);
    context.SetShaderVector3(ShaderVars::g_vSpecularColor, &specularColor.x);
    const float strengths[3] = {sceneImageStrength, lightBloomStrength, inkBloomStrength};
    context.SetShaderVector3Raw(ShaderVars::g_vBufferStrengths, strengths);
    context.SetShaderVector4(ShaderVars::g_vUserVec, &userVec.x);
    // The ocean fade follows the camera's height when UserVec.w asks for it.
    const float w = userVec.w;
    // Anything below 0.00001, negative values included, counts as off. With w 0.1 and the camera
    // at height 30, the first value is (30 - 10) * 0.1 = 2. Both branches set both variables, so
    // nothing is left over from an earlier system.
    if (w - 0.00001f >= 0.0f) {
        context.SetShaderFloat(ShaderVars::g_fParticleCamScaledOceanHeight, (camera.y - 10.0f) * w);
        context.SetShaderFloatFlushed(ShaderVars::g_fParticleOceanSoftness, 1.0f);
    } else {
        context.SetShaderFloat(ShaderVars::g_fParticleCamScaledOceanHeight, 2000000.0f);
        context.SetShaderFloatFlushed(ShaderVars::g_fParticleOceanSoftness, 0.0f);
    }
}

bool ParticleSystemData::BindShaderVariables(RenderContext& context, float time, const vec3& camera) const {
    const Texture* albedoTexture = Resident(albedo);
    const Texture* normalTexture = Resident(normal);
    // The substitute is chosen before the technique is bound, because the frame count is taken
    // from the texture that is really used.
    if (albedoTexture == nullptr)
        albedoTexture = context.defaultTextures[kDefaultTextureWhite];
    if (normalTexture == nullptr)
        normalTexture = context.defaultTextures[kDefaultTextureNormal];
    for (uint32_t var : {ShaderVars::g_samParticleAlbedo, ShaderVars::g_samParticleNormal, ShaderVars::g_samRibbonAlbedo})
        context.SetShaderTexture(var, albedoTexture);
    context.SetShaderTexture(ShaderVars::g_samNormal1, normalTexture);
    techniqueProperties.BindShaderVariables(context, time, camera, albedoTexture);
    const SceneLightingTerms& lighting = context.lighting;
    // A resident sparkle texture takes the place of the scene's environment cube, and the colour
    // changes with it.
    if (const Texture* sparkleTexture = Resident(sparkle)) {
        context.SetShaderTexture(ShaderVars::g_samEnvironmentCubemap, sparkleTexture);
        context.SetShaderVector3(ShaderVars::g_vEnvironmentMapColor, lighting.spareColour);
    } else {
        context.SetShaderTexture(ShaderVars::g_samEnvironmentCubemap, Resident(lighting.environmentCube));
        context.SetShaderVector3(ShaderVars::g_vEnvironmentMapColor, lighting.environmentColour);
    }
    context.SetShaderFloat(ShaderVars::g_fParticleFogAmt, fogAmount);
    const ShaderVars::ParticleBillboardOrientation orientation = techniqueProperties.billboardOrientation;
    // Only the orientation that needs a value sends it; for the others the variable keeps what it
    // had.
    if (orientation == ShaderVars::BILLBOARDORIENTATION_ProportionalVelocity)
        context.SetShaderVector2(ShaderVars::g_vProportionalVelocity, proportionalVelocity.x, proportionalVelocity.y);
    else if (orientation == ShaderVars::BILLBOARDORIENTATION_FreeRotate)
        context.SetShaderFloat(ShaderVars::g_fParticle3DRotation, threeDRotation);
    // Opaque wins over the soft setting. The flag is sent either way, which turns softness off
    // after a soft system; the scale is sent only when it is used.
    const bool soft = techniqueProperties.softParticle && !techniqueProperties.opaque;
    if (soft)
        context.SetShaderFloat(ShaderVars::g_fParticleSoftness, softParticleScale);
    context.SetShaderBool(ShaderVars::g_bSoftParticle, soft);
    context.SetShaderFloat(ShaderVars::g_fCameraOffset, cameraOffset);
    context.RequestShader(&DrawShader());
    // False means that not even the default white texture was there; the variables and the shader
    // request have been made all the same.
    return albedoTexture != nullptr;
}

const ShaderId& ParticleSystemData::DrawShader() const {
    // A ribbon's vertices only a ribbon program reads: the built-in quad
    // shader (the default) would misread them.
    const bool builtInQuad = shader == nullptr || shader->id == ShaderIds::RenderParticleAdvanced;
    if (ribbon && builtInQuad)
        return ShaderId::BuiltIn(ShaderIds::RenderRibbonAdvanced);
    // Reached by systems without ribbons and by ribbons with a shader of their own, which is kept.
    return shader != nullptr ? *shader : ShaderId::BuiltIn(ShaderIds::RenderParticleAdvanced);
}

}  // namespace Yx
