// Material binding: a material's constants and textures into the shader
// variables of a render context (the colour and the depth forms), and the
// stencil reference that marks a material's pixels.
#include <algorithm>
#include <cstdint>

#include "render/device/material.h"
#include "render/device/mesh_draw.h"
#include "render/device/render_context.h"
#include "render/device/render_enums.h"
#include "render/device/shader_var.h"

namespace Yx {

namespace {

// Null comes back both for a slot that names no texture and for one whose texture is not resident
// yet. Loading is what tells the two apart, so a check that must wait for data has to use that and
// not a null result from here.
Texture* Resident(const TextureRef& handle) { return handle.IsValid() ? handle.GetIfResident() : nullptr; }

// A slot that names a texture still loading.
bool Loading(const TextureRef& handle) { return handle.IsValid() && handle.GetIfResident() == nullptr; }

void Set3(RenderContext& context, uint32_t var, float x, float y, float z) {
    const float v[3] = {x, y, z};
    context.SetShaderVector3(var, v);
}

void Set3(RenderContext& context, uint32_t var, const vec3& v) { Set3(context, var, v.x, v.y, v.z); }

void Set4(RenderContext& context, uint32_t var, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    context.SetShaderVector4(var, v);
}

// The second component is 0 when pass-mask bit 0x2 is set and 1 otherwise. That is the same bit
// that drives g_bTextureAlpha in SetMaterialConstants, so the two have to keep testing the same
// thing.
void Transparency(RenderContext& context, const Material& material, float transparency) {
    Set3(context, ShaderVars::g_vTransparencyFloats, transparency, (material.passMask & 0x2) != 0 ? 0.0f : 1.0f, 0.5f);
}

}  // namespace

// Returns false only while the diffuse texture is loading, and that test comes before the first
// write to the context, so a refused material leaves the context as it was. A null modifiers
// pointer is allowed. The fade acts only on materials with kFlagNoNormalMaps; for others the
// factor is 1 whatever the caller passes.
bool SetMaterialConstants(const MaterialModifierValues* modifiers, RenderContext& context, const Material& m,
                          float fade) {
    static const MaterialModifierValues kNone;
    const MaterialModifierValues& d = modifiers != nullptr ? *modifiers : kNone;
    Texture* const* defaults = context.defaultTextures;
    const SceneLightingTerms& scene = context.lighting;

    // 1. The terms, scaled by the fade where the material fades them.
    const float x = (m.flags & Material::kFlagNoNormalMaps) != 0 ? fade : 1.0f;
    // Passing true exempts a term from the fade. With kFlagNoNormalMaps set, a fade of 0.25 and an
    // environment intensity of 2, the result stays 2 when the condition holds and drops to 0.5
    // when it does not.
    auto fadedUnless = [&](bool keep) { return keep ? 1.0f : x; };
    const uint32_t slots = m.textureSlotMask;
    // The mask has one bit per texture slot: 0x80 is slot 7, the environment map, and below 0x4 is
    // slot 2, translucence, and 0x40 is slot 6, layer 1. A set bit keeps that slot's term at full
    // strength. Renumbering TextureSlot would break these literals.
    const float envI = m.environmentMapIntensity * fadedUnless((slots & 0x80) != 0);
    const float t = m.translucenceIntensity * fadedUnless((slots & 0x4) != 0);
    const vec3 glow = m.translucenceColor * t;
    const float glowW = m.incandescence + d.incandescenceOffset;
    float layer = m.layer1Strength * fadedUnless((slots & 0x40) != 0) * d.layerStrength;
    // Strong specular, derived in UpdateDerivedState, is kept out of the fade.
    const float s = m.specularIntensity * fadedUnless((m.flags & Material::kFlagStrongSpecular) != 0);
    const float transparency = m.transparency * d.transparency;
    const vec3 diffuse = vec3::Scale(m.diffuseColor, d.diffuse);
    const vec3 specular = vec3::Scale(m.specularColor, d.specular) * s;
    float custom[8];
    for (uint32_t i = 0; i < 4; ++i) {
        // Both custom vectors go into one flat array of eight, the second from index 4, which is
        // how they are handed to the context at the end. Indexing from x relies on vec4 holding
        // its four floats in a row.
        custom[i] = (&m.customVector1.x)[i] + d.customOffsets[i];
        custom[4 + i] = (&m.customVector2.x)[i] + d.customOffsets[4 + i];
    }

    // 2. The resident textures; a diffuse texture still loading draws nothing.
    if (Loading(m.textures[Material::kSlotDiffuse]))
        return false;
    // From here on a missing texture does not stop the draw. Gloss, normal, glow and layer maps
    // that are still loading draw with a default texture until they become resident.
    Texture* albedo = Resident(m.textures[Material::kSlotDiffuse]);
    Texture* gloss = Resident(m.textures[Material::kSlotGloss]);
    Texture* normal1 = Resident(m.textures[Material::kSlotNormal1]);
    Texture* normal2 = Resident(m.textures[Material::kSlotNormal2]);
    Texture* layerTexture = Resident(m.textures[Material::kSlotLayer1]);
    const bool translucent = (m.flags & Material::kFlagTranslucent) != 0;
    // One glow sampler serves two slots: the translucent flag, set for a translucence intensity
    // other than 0, picks the translucence map over the incandescence map.
    Texture* glowTexture =
        Resident(m.textures[translucent ? Material::kSlotTranslucence : Material::kSlotIncandescence]);

    // 3. Normal scales and the layer of "RenderMesh".
    float s1 = m.normal1Scale * x;
    float s2 = m.normal2Scale * x;
    const bool renderMesh = (m.flags & Material::kFlagShaderRenderMesh) != 0;
    // For this shader a term whose texture is not resident is zeroed, so the default texture bound
    // in its place carries no weight. Other shaders keep their scales and layer strength.
    if (renderMesh) {
        if (layerTexture == nullptr)
            layer = 0.0f;
        if (normal2 == nullptr)
            s2 = 0.0f;
        if (normal1 == nullptr)
            s1 = 0.0f;
        // This must follow the zeroing above: a material whose first normal map uses the layer
        // alpha keeps a layer of at least 0.001 even without a layer texture. Without that flag
        // the maximum only lifts a negative strength to 0.
        layer = std::max(layer, (m.flags & Material::kFlagNormal1UseLayerAlpha) != 0 ? 0.001f : 0.0f);
    }

    // 4. Textures.
    Texture* white = defaults[kDefaultTextureWhite];
    context.SetShaderTexture(ShaderVars::g_samAlbedo, albedo != nullptr ? albedo : white);
    context.SetShaderTexture(ShaderVars::g_samGloss, gloss != nullptr ? gloss : white);
    // The fallback depends on the slot chosen: black for a missing translucence map, white for a
    // missing incandescence map.
    context.SetShaderTexture(ShaderVars::g_samGlow, glowTexture != nullptr ? glowTexture
                                                    : translucent          ? defaults[kDefaultTextureBlack]
                                                                           : white);
    context.SetShaderTexture(ShaderVars::g_samNormal1, normal1 != nullptr ? normal1 : defaults[kDefaultTextureNormal]);
    context.SetShaderTexture(ShaderVars::g_samNormal2, normal2 != nullptr ? normal2 : defaults[kDefaultTextureNormal]);

    // 5. Tiling, scales, second-UV selectors and buffer strengths.
    Set4(context, ShaderVars::g_vMapTilingVertex, m.diffuseTiling, m.glossTiling, m.normal1Tiling, m.normal2Tiling);
    // For "RenderMesh" the pixel tilings are sent relative to the diffuse tiling: a layer tiling
    // of 8 over a diffuse tiling of 2 goes out as 4. A diffuse tiling of 0 divides by 1 instead.
    const float pixelDivisor = renderMesh && m.diffuseTiling != 0.0f ? m.diffuseTiling : 1.0f;
    Set3(context, ShaderVars::g_vMapTilingPixel, m.layer1Tiling / pixelDivisor, m.spareTiling / pixelDivisor,
         m.detailTiling / pixelDivisor);
    Set3(context, ShaderVars::g_vMapScaleFloats, s1, s2, 0.0f);
    // The seven selectors are split by position: indices 0 to 2 (both normals and gloss) go to the
    // vertex vector, 3 to 6 (glow at 4, layer 1 at 5) to the pixel vector. Reordering the Selector
    // enum changes what each vector receives.
    context.SetShaderVector3(ShaderVars::g_vSecondUVVertex, m.secondUVSelectors);
    context.SetShaderVector4(ShaderVars::g_vSecondUVPixel, m.secondUVSelectors + 3);
    Set3(context, ShaderVars::g_vBufferStrengths, m.sceneImageStrength, m.lightBloomStrength, m.inkBloomStrength);

    // 6. Colours.
    Set3(context, ShaderVars::g_vDiffuseColor, diffuse);
    Set3(context, ShaderVars::g_vSpecularColor, specular);
    Set4(context, ShaderVars::g_vSpecularConstants, m.inverseRoughness, m.roughnessLevel, m.fresnel, m.roughness);

    // 7. Environment: the material's own map, else the scene's cube.
    const vec3 sceneEnvironment{scene.environmentColour[0], scene.environmentColour[1], scene.environmentColour[2]};
    const vec3 ownEnvironment{scene.ownEnvironmentColour[0], scene.ownEnvironmentColour[1],
                              scene.ownEnvironmentColour[2]};
    Texture* environment = Resident(m.textures[Material::kSlotEnvironmentMap]);
    vec3 environmentColour;
    // Map and scene colour are chosen together. While the material's own map is loading, the
    // scene's cube is used with the scene's colour, and both switch once the map is resident.
    if (environment != nullptr) {
        environmentColour = vec3::Scale(ownEnvironment, m.environmentMapColor) * envI;
    } else {
        environmentColour = vec3::Scale(m.environmentMapColor, sceneEnvironment) * envI;
        environment = Resident(scene.environmentCube);
    }
    Set3(context, ShaderVars::g_vEnvironmentMapColor, environmentColour);
    context.SetShaderTexture(ShaderVars::g_samEnvironmentCubemap, environment);

    // 8. Rim light.
    const vec3 rim =
        vec3::Scale(vec3{scene.rimColour[0], scene.rimColour[1], scene.rimColour[2]}, m.rimLightColor) *
        (m.rimLightIntensity * x);
    const float w = scene.rimWidth * m.rimLightWidth;
    Set4(context, ShaderVars::g_vRimLightColorWidth, rim.x, rim.y, rim.z, w);
    // Sends 1 - w and the reciprocal of w: a width of 0.25 gives 0.75 and 4. Below 0.00001 the
    // reciprocal is replaced by 1, which avoids dividing by zero.
    context.SetShaderVector2(ShaderVars::g_vRimLightConstants, 1.0f - w, w < 0.00001f ? 1.0f : 1.0f / w);

    // 9-10. Glow and transparency.
    Set4(context, ShaderVars::g_vGlowColor, glow.x, glow.y, glow.z, glowW);
    Transparency(context, m, transparency);
    context.SetShaderBool(ShaderVars::g_bTextureAlpha, (m.passMask & 0x2) != 0);
    context.SetShaderBool(ShaderVars::g_bBinaryAlpha, m.blendMode == kBLEND_BinaryAlpha);

    // 11. The layer.
    context.SetShaderTexture(ShaderVars::g_samLayer1,
                             layerTexture != nullptr ? layerTexture : defaults[kDefaultTextureGray]);
    Set4(context, ShaderVars::g_vLayerFloats, layer, 0.0f,
         (m.flags & Material::kFlagNormal1UseLayerAlpha) != 0 ? 1.0f : 0.0f,
         (m.flags & Material::kFlagNormal2UseLayerAlpha) != 0 ? 1.0f : 0.0f);
    Set4(context, ShaderVars::g_vLayer1ToSpecLuminance, m.layer1SpecularIntensity.x, m.layer1SpecularIntensity.y,
         m.layer1SpecularIntensity.z, m.layer1SpecularStrength);

    // 12. Luminance mask.
    if (m.layer1Blend == kLBM_LuminanceMask) {
        const bool inverted = m.layer1LuminanceDecalInvert != 0;
        // j is the sign of the mask. With threshold 0.5 and strength 2, k is -12. Not inverted, l
        // is 2 and i is 24, so the luminance weights are scaled by 24 with a fourth component of
        // -12. Inverted, l is 0.5 and i is -6, with a fourth component of 0.
        const float j = inverted ? 1.0f : -1.0f;
        const float k = m.layer1LuminanceDecalThreshold * -24.0f;
        // Only the inverted case divides by the strength, so only it needs the floor: a strength
        // of 0 gives 100000 rather than a division by zero.
        const float l = j > 0.0f ? 1.0f / std::max(m.layer1LuminanceDecalStrength, 0.00001f)
                                 : m.layer1LuminanceDecalStrength;
        const float i = k * l * j;
        const vec3 weights = Material::kLuminanceWeights * i;
        Set4(context, ShaderVars::g_vLayer1AlbedoToLuminance, weights.x, weights.y, weights.z,
             (1.0f - (inverted ? 1.0f : 0.0f)) * k);
        context.SetLuminanceMaskFloats(std::min(1.0f, layer), m.layer1LuminanceDecalThreshold * 24.0f);
    } else {
        // Zeros are written explicitly so that the mask values of a material bound earlier do not
        // carry over to this one.
        context.SetLuminanceMaskFloats(0.0f, 0.0f);
    }

    // 13. Hair ramps.
    if ((m.flags & Material::kFlagHair) != 0) {
        Texture* ramp1 = Resident(m.textures[Material::kSlotRamp1]);
        Texture* ramp2 = Resident(m.textures[Material::kSlotRamp2]);
        context.SetShaderTexture(ShaderVars::g_samRamp1, ramp1 != nullptr ? ramp1 : white);
        context.SetShaderTexture(ShaderVars::g_samRamp2, ramp2 != nullptr ? ramp2 : white);
        context.SetShaderBool(ShaderVars::g_bAdditiveUseSpec, (m.flags & Material::kFlagAdditiveUseSpec) != 0);
    }

    // 14. Sun and sky.
    const float sun = m.sunlightStrength * scene.sunFactors[0];
    // The exponent indexes the factor table and is capped at 7, so the table needs at least eight
    // entries. The default exponent 6 reads entry 6, and 12 would read entry 7. Diffuse sunlight
    // uses entry 0 regardless.
    const float sunSpecular = m.sunlightStrength * scene.sunFactors[std::min<uint32_t>(m.roughnessExponent, 7)];
    Set3(context, ShaderVars::g_vSunLightDiffuseColor, scene.sunDiffuse[0] * sun, scene.sunDiffuse[1] * sun,
         scene.sunDiffuse[2] * sun);
    Set3(context, ShaderVars::g_vSunLightSpecularColor, scene.sunSpecular[0] * sunSpecular,
         scene.sunSpecular[1] * sunSpecular, scene.sunSpecular[2] * sunSpecular);
    Set3(context, ShaderVars::g_vSkyLightDiffuseColor, scene.skyDiffuse[0] * scene.skyFactors[0],
         scene.skyDiffuse[1] * scene.skyFactors[0], scene.skyDiffuse[2] * scene.skyFactors[0]);

    // 15. Fog: blending modes that add, subtract or multiply must not fog
    // toward a colour.
    if (m.blendMode == kBLEND_Additive || m.blendMode == kBLEND_Subtractive || m.blendMode == kBLEND_Multiply) {
        // The fog colour becomes the value that leaves the target unchanged under the blend: 0
        // where the result is added or subtracted, 1 where it is multiplied. The sun delta is
        // zeroed too, or it would tint that value again.
        const float f = m.blendMode == kBLEND_Multiply ? 1.0f : 0.0f;
        Set3(context, ShaderVars::g_vFogColor, f, f, f);
        Set3(context, ShaderVars::g_vFogSunColorDelta, 0.0f, 0.0f, 0.0f);
    } else {
        context.SetShaderVector3(ShaderVars::g_vFogColor, context.fogColour);
        context.SetShaderVector3(ShaderVars::g_vFogSunColorDelta, context.fogSunColourDelta);
    }

    // 16-17.
    context.SetShaderVector4(ShaderVars::g_vCustomVector1, custom);
    context.SetShaderVector4(ShaderVars::g_vCustomVector2, custom + 4);
    // A program that is already bound is kept. Otherwise the context's override takes precedence
    // over the material's own shader.
    if (!context.ProgramBound())
        context.RequestShader(context.shaderOverride != nullptr ? context.shaderOverride : m.Shader());
    // The context keeps the plain address, so the material has to stay alive for as long as the
    // context may read it.
    context.currentMaterial = &m;
    ++context.materialBindings;
    return true;
}

// The depth form takes no modifiers or fade and requests no shader. It refuses a loading diffuse
// texture even when alphaTested is false, so depth and colour passes skip a material under the
// same condition.
bool SetDepthMaterialConstants(RenderContext& context, const Material& m, bool alphaTested) {
    if (Loading(m.textures[Material::kSlotDiffuse]))
        return false;
    context.SetShaderBool(ShaderVars::g_bBinaryAlpha, alphaTested);
    context.SetShaderBool(ShaderVars::g_bTextureAlpha, false);
    Transparency(context, m, 1.0f);
    // Cleared because this call overwrites some of the variables a colour binding set, so the
    // context should no longer name that material as current.
    context.currentMaterial = nullptr;
    ++context.materialBindings;
    // Without the alpha test, the albedo samplers and the vertex tiling keep whatever was set
    // before.
    if (alphaTested) {
        Texture* albedo = Resident(m.textures[Material::kSlotDiffuse]);
        if (albedo == nullptr)
            albedo = context.defaultTextures[kDefaultTextureWhite];
        context.SetShaderTexture(ShaderVars::g_samAlbedo, albedo);
        context.SetShaderTexture(ShaderVars::g_samAlbedoDepth, albedo);
        Set4(context, ShaderVars::g_vMapTilingVertex, m.diffuseTiling, m.glossTiling, m.normal1Tiling,
             m.normal2Tiling);
    }
    return true;
}

// The remainder is 0 to 30, so the result is 1 to 31 without the key and 33 to 63 with it; 0 and
// 32 never occur, and bit 0x20 alone tells the two ranges apart. Identity 40 gives 10 or 42.
// Materials whose identities differ by a multiple of 31 share a reference.
uint8_t MaterialStencilReference(const Material& material, bool stencilKey) {
    return uint8_t(material.Identity() % 31 + (stencilKey ? 33 : 1));
}

}  // namespace Yx
