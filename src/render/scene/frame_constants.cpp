// The shader variables that depend only on the frame (camera, player, sun
// and sky, fog, terrain light basis, albedo projections, shadow bindings,
// world time), written once per frame from the frame's own setting copies,
// and the blend of the climate's environment-light maps into the maps the
// materials sample.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/device/render_context.h"
#include "render/device/shader_id.h"
#include "render/device/shader_var.h"
#include "render/scene/frame_pass_support.h"
#include "render/scene/scene_frame.h"

namespace Yx {

namespace {

constexpr float kRSALightOffset[2] = {1.0f / 512.0f, 1.0f / 16.0f};
// Weights above this select one map alone.
constexpr float kAloneWeight = 0.99999f;
constexpr uint32_t kCubeFaces = 6;

void SetVec3(RenderContext& context, uint32_t var, const vec3& v) {
    const float xyz[3] = {v.x, v.y, v.z};
    context.SetShaderVector3(var, xyz);
}

void SetVec4(RenderContext& context, uint32_t var, float x, float y, float z, float w) {
    const float xyzw[4] = {x, y, z, w};
    context.SetShaderVector4(var, xyzw);
}

void SetMatrix(RenderContext& context, uint32_t var, const Matrix44& m) {
    context.SetShaderMatrix(var, &m.m[0][0]);
}

// The reference to an array of three makes the compiler reject a destination of another length.
void StoreColour(float (&out)[3], const vec3& v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// (start, end, 1 / (end - start)), the last 0 for an empty range.
void SetRange(RenderContext& context, uint32_t var, float start, float end) {
    // An inverted range gives 0 as well, so the division never sees a zero or negative span. A
    // range of 100 to 300 gives (100, 300, 0.005).
    const float inverse = end > start ? 1.0f / (end - start) : 0.0f;
    const float xyz[3] = {start, end, inverse};
    context.SetShaderVector3(var, xyz);
}

// Four sources blended by weights into destination with shader.
void BlendFour(RenderContext& context, Texture* destination, const Texture* const* sources, const float* weights,
               uint32_t shader) {
    // The quad setup takes a texture by reference, so the first source that is not null stands in
    // for it. With four null sources nothing is drawn and the destination keeps what it held.
    const Texture* first = nullptr;
    for (uint32_t i = 0; i < 4 && first == nullptr; ++i)
        first = sources[i];
    if (first == nullptr)
        return;
    context.SetupScreenQuad(destination, *first, nullptr, nullptr, nullptr);
    context.SetShaderVector4(ShaderVars::g_vImageBlendWeight, weights);
    context.SelectShader(&ShaderId::BuiltIn(shader));
    static constexpr uint32_t kSources[4] = {ShaderVars::g_samSourceA, ShaderVars::g_samSourceB,
                                             ShaderVars::g_samSourceC, ShaderVars::g_samSourceD};
    // Null sources are set too, so that no slot keeps a texture from an earlier draw.
    for (uint32_t i = 0; i < 4; ++i)
        context.SetShaderTexture(kSources[i], sources[i]);
    context.BindShader();
    context.DrawQuad();
    context.SetProgramBound(false);
    // Clears the four slots again, so that the sources do not stay bound past this draw.
    for (uint32_t source : kSources)
        context.SetShaderTexture(source, nullptr);
}

// Resolves four handles; false when one with a non-zero weight is not
// resident. A null handle takes fallback.
bool ResolveWeighted(const LightBlend& blend, const Texture* fallback, const Texture* (&out)[4]) {
    bool ready = true;
    for (uint32_t i = 0; i < LightBlend::kSlots; ++i) {
        const TextureRef& handle = blend.textures[i];
        out[i] = handle.IsValid() ? handle.GetIfResident() : fallback;
        // The test is on the resolved texture and not on the handle, so a null handle with a null
        // fallback also fails when its weight counts; the light maps are resolved that way. An
        // entry with zero weight may stay null without holding up the blend.
        if (out[i] == nullptr && blend.weights[i] != 0.0f)
            ready = false;
    }
    return ready;
}

}  // namespace

// Writes the frame's variables in an order that matters in one place: WriteCameraConstants stores
// the world-to-camera-world matrix in the context, and SetAlbedoProjections reads it back from
// there.
void SceneFrame::SetFrameConstants(RenderContext& context) {
    SetPlayerConstants(context);
    WriteCameraConstants(context);
    SetLightingConstants(context);
    // The hook is optional. It runs after the lighting and before the fog, so a variable that it
    // shares with the steps below ends with their value.
    if (SceneFrameHooks().setPostConstants != nullptr)
        SceneFrameHooks().setPostConstants(*this, context);
    SetFogConstants(context);
    const float occlusion[3] = {1.0f, 1.0f, 1.0f};
    context.SetShaderVector3(ShaderVars::g_vOcclusionStrength, occlusion);
    SetTerrainLightBasis(context);
    SetAlbedoProjections(context);
    context.SetShaderBool(ShaderVars::g_bShadowRec, true);
    // With a null target the variable is not touched and keeps its earlier binding; the atlas
    // below is handled the same way.
    if (targets.shadowOverlay != nullptr)
        context.SetShaderTexture(ShaderVars::g_samShadowOverlay, targets.shadowOverlay);
    if (targets.shadowAtlas != nullptr)
        context.SetShaderTexture(ShaderVars::g_samShadowMapAtlas, targets.shadowAtlas);
    if (targets.sceneColour != nullptr)
        context.SetShaderVector2(ShaderVars::g_vScreenTargetExpand, 1.0f, 1.0f);
    context.SetShaderFloat(ShaderVars::g_fWorldTime, worldTime);
    context.SetShaderBool(ShaderVars::g_bBloomBranch, false);
}

void SceneFrame::SetPlayerConstants(RenderContext& context) {
    // Moves the player into camera-world space by adding the matrix's translation alone. That
    // equals the full transform as long as the matrix holds no rotation or scale.
    const vec3 offset = viewA.matrices[SceneView::kWorldToCameraWorld].GetTranslation();
    SetVec3(context, ShaderVars::g_vPlayerPos, playerPosition + offset);
    context.SetShaderFloat(ShaderVars::g_fPlayerRadius, playerRadius);
}

void SceneFrame::WriteCameraConstants(RenderContext& context) {
    const SceneView& view = viewA;
    SetVec3(context, ShaderVars::g_vCameraPosition, view.position);
    SetVec3(context, ShaderVars::g_vCameraView, view.forward);
    SetVec3(context, ShaderVars::g_vCameraUp, view.up);
    SetVec3(context, ShaderVars::g_vCameraRight, view.right);
    const float n = view.nearDistance;
    const float f = view.farDistance;
    // The last two components are the depth terms of a perspective projection, f / (n - f) and n *
    // f / (n - f). Planes at 0.5 and 100.5 give d = -100, hence -1.005 and -0.5025. Equal planes
    // give 0 for both instead of a division by zero.
    const float d = n - f;
    SetVec4(context, ShaderVars::g_vCameraZPlanes, n, f, d != 0.0f ? f / d : 0.0f, d != 0.0f ? n * f / d : 0.0f);
    // An offset and a span: with a unit width of 2 and a height of 1 this is (1, -0.5, -2, 1), so
    // xy + zw * t runs from (1, -0.5) at t = 0 to (-1, 0.5) at t = 1.
    SetVec4(context, ShaderVars::g_vCameraUnitScreen, view.unitWidth * 0.5f, -view.unitHeight * 0.5f,
            -view.unitWidth, view.unitHeight);
    SetMatrix(context, ShaderVars::g_mCamWorldToView, view.matrices[SceneView::kCameraWorldToView]);
    SetMatrix(context, ShaderVars::g_mViewToCamWorld, view.matrices[SceneView::kViewToCameraWorld]);
    SetMatrix(context, ShaderVars::g_mViewToProject, view.matrices[SceneView::kViewToProjection]);
    SetMatrix(context, ShaderVars::g_mCamWorldToProject, view.matrices[SceneView::kCameraWorldToProjection]);
    // Kept in the context for SetAlbedoProjections, which inverts it. The size comes from the
    // destination, so both sides must hold the same sixteen floats in the same row order.
    std::memcpy(context.worldToCamWorld, &view.matrices[SceneView::kWorldToCameraWorld].m[0][0],
                sizeof(context.worldToCamWorld));
}

void SceneFrame::SetLightingConstants(RenderContext& context) {
    const EnvironmentSettings& env = settings.environment;
    const PostSettings& post = settings.post;
    // The scene graph's lighting scale, carried in the environment copy.
    const float e = env.sceneMaintained;
    // One product scales the colour: intensity 2, scale 0.5 and multiplier 1.5 give 1.5. The sun
    // and sky take e and the post strengths, and the specular sun inherits them through sun; the
    // average, rim and environment colours below use just their own intensity.
    const vec3 sun = env.sunLight.color * (env.sunLight.intensity * e * post.sunStrengthMultiplier);
    const vec3 sky = env.skyLight.color * (env.skyLight.intensity * e * post.skyStrengthMultiplier);
    const vec3 sunSpecular = sun * env.sunLight.specularIntensity;
    context.SetShaderVector2(ShaderVars::g_vRSALightOffset, kRSALightOffset[0], kRSALightOffset[1]);
    const vec3& direction = settings.sunDirection;
    // The direction is the frame settings' own sunDirection, not the field of that name in the
    // environment copy. The fourth component carries the sun's shadow factor.
    SetVec4(context, ShaderVars::g_vSunLightDir, direction.x, direction.y, direction.z, env.sunLight.shadowFactor);
    SetVec3(context, ShaderVars::g_vAverageLightColor, env.averageLightColor * env.averageLightIntensity);
    context.SetShaderFloat(ShaderVars::g_fEnvironmentMapShadowFactor, env.environmentMap.shadowFactor);
    context.SetShaderFloat(ShaderVars::g_fRimLightShadowFactor, env.rimLightShadowFactor);
    const float r = env.ssaoSampleWidth;
    // Turns a sample width in pixels into texture units: 2 on a 1000 by 500 back buffer gives
    // (0.002, 0.004). A back size of 0 is replaced by 1 so that the division stays finite.
    const float w = context.backWidth > 0 ? float(context.backWidth) : 1.0f;
    const float h = context.backHeight > 0 ? float(context.backHeight) : 1.0f;
    context.SetShaderVector2(ShaderVars::g_vSSAOSampleToTexture, r / w, r / h);
    context.SetShaderFloat(ShaderVars::g_fSSAOSampleDepth, env.ssaoSampleDepth);
    context.SetShaderFloat(ShaderVars::g_fSSAOSampleCutoff, env.ssaoSampleCutoff);
    context.SetShaderFloat(ShaderVars::g_fSSAOSampleCutoffDepthSlope, env.ssaoSampleCutoffDepthSlope);
    context.SetShaderFloat(ShaderVars::g_fNormalMapZFactor, env.normalMapZFactor);
    // These terms go into the context and not straight into shader variables.
    // BlendEnvironmentLights saves and restores the whole group around its own draws.
    SceneLightingTerms& terms = context.lighting;
    StoreColour(terms.sunDiffuse, sun);
    StoreColour(terms.sunSpecular, sunSpecular);
    StoreColour(terms.skyDiffuse, sky);
    StoreColour(terms.environmentColour, env.averageEnvironmentColor * env.averageEnvironmentIntensity);
    StoreColour(terms.rimColour, env.rimLightColor * env.rimLightIntensity);
    StoreColour(terms.spareColour, env.averageLightColor * env.averageLightIntensity);
    StoreColour(terms.ownEnvironmentColour, env.environmentMap.color * env.environmentMap.intensity);
    terms.environmentCube = env.environmentMap.textures[0];
}

// Scales both fog colours by the same sceneMaintained value that the sun and sky take, so the fog
// follows the scene's lighting.
void SceneFrame::SetFogConstants(RenderContext& context) {
    const FogSettings& fog = settings.fog;
    const float f = settings.environment.sceneMaintained;
    const vec3 c = fog.fogColor * (fog.fogBrightness * f);
    const vec3 s = fog.fogSunColor * (fog.fogSunBrightness * f);
    StoreColour(context.fogColour, c);
    // The sun colour is stored as its difference from the base, so base + t * delta moves between
    // the two: 0.2 and 0.5 give a delta of 0.3. A component is negative where the sun fog is
    // darker.
    StoreColour(context.fogSunColourDelta, s - c);
    SetVec3(context, ShaderVars::g_vFogColor, c);
    SetVec3(context, ShaderVars::g_vFogSunColorDelta, s - c);
    SetRange(context, ShaderVars::g_vFogRange, fog.fogRange.min, fog.fogRange.max);
    SetRange(context, ShaderVars::g_vFogHeightFade, fog.fogHeightFade.min, fog.fogHeightFade.max);
    // Switching the fog off zeroes the density alone; the colours and ranges above are written
    // either way.
    if (FrameSwitchOn(settings.switches, kFrameSwitch_Fog)) {
        const vec2& d = fog.fogDensity;
        // The difference and the product are worked out here once: densities (0.8, 0.2) with a
        // range that starts at 100 give (0.8, 0.2, 0.6, 80).
        SetVec4(context, ShaderVars::g_vFogDensity, d.x, d.y, d.x - d.y, fog.fogRange.min * d.x);
    } else {
        SetVec4(context, ShaderVars::g_vFogDensity, 0.0f, 0.0f, 0.0f, 0.0f);
    }
}

// Spreads a sun heading over four basis headings and scales the result to unit length. A heading
// of -90 becomes 270 and folds to 90; it lies 25 degrees from both 65 and 115, where t is 0.25 and
// the weight about 0.84, and 70 degrees from the outer two, where t is capped at 1. The result is
// about (0, 0.707, 0.707, 0).
void TerrainLightBasisWeights(float sunHeading, float (&weights)[4]) {
    static constexpr float kBasis[4] = {20.0f, 65.0f, 115.0f, 160.0f};
    static constexpr float kWidth[4] = {15.0f, 25.0f, 25.0f, 15.0f};
    // fmod keeps the sign of its first argument, so a heading below -360 is still negative here
    // and needs the correction that follows.
    float angle = std::fmod(sunHeading + 360.0f, 360.0f);
    if (angle < 0.0f)
        angle += 360.0f;
    // Folds the far half circle onto the near one as 360 - angle: 200 becomes 160 and 350 becomes
    // 10.
    if (angle > 180.0f)
        angle = 180.0f - std::fmod(angle, 180.0f);
    // The lower limit is 20 - 15 = 5, so the angle is held within 5 to 175.
    const float lowest = kBasis[0] - kWidth[0];
    angle = std::clamp(angle, lowest, 180.0f - lowest);
    float lengthSquared = 0.0f;
    for (uint32_t i = 0; i < 4; ++i) {
        // The falloff ends at four widths: 60 degrees from the outer headings, 100 from the inner
        // ones.
        const float t = std::min(std::fabs(angle - kBasis[i]) / (4.0f * kWidth[i]), 1.0f);
        // In floating point the cosine of 90 degrees can come out just below zero, and pow of a
        // negative base with the exponent 2.2 is not a number; hence the max with 0.
        weights[i] = std::pow(std::max(std::cos(90.0f * t * 0.017453292f), 0.0f), 2.2f);
        lengthSquared += weights[i] * weights[i];
    }
    // The squares of the weights add up to 1 afterwards, not the weights themselves. A length near
    // zero skips the division.
    const float length = std::sqrt(lengthSquared);
    if (length >= 1e-5f)
        for (float& w : weights)
            w /= length;
}

void SceneFrame::SetTerrainLightBasis(RenderContext& context) {
    float weights[4];
    TerrainLightBasisWeights(settings.environment.sunRotation, weights);
    const float a = settings.environment.terrainAOStrength;
    // The strength and its complement: 0.75 gives (0.75, 0.25).
    context.SetShaderVector2(ShaderVars::g_vTerrainAOStrength, a, 1.0f - a);
    context.SetShaderVector4(ShaderVars::g_vTerrainDOBasis, weights);
    SetVec4(context, ShaderVars::g_vTerrainAOBasis, 0.5f, 0.5f, 0.5f, 0.5f);
}

void SceneFrame::SetAlbedoProjections(RenderContext& context) {
    // Needs the matrix that WriteCameraConstants stored for this frame; run before it, this would
    // use an older camera.
    Matrix44 worldToCam;
    std::memcpy(&worldToCam.m[0][0], context.worldToCamWorld, sizeof(worldToCam));
    const Matrix44 camToWorld = Matrix44::InvertOrIdentity(worldToCam);
    // With row vectors, front takes (x, y, z) to (x, z, -y) and side takes it to (-z, x, -y). The
    // camera-to-world matrix stands on the left of the products below because it applies first.
    Matrix44 front;
    front.SetRow(0, vec3{1, 0, 0}, 0);
    front.SetRow(1, vec3{0, 0, -1}, 0);
    front.SetRow(2, vec3{0, 1, 0}, 0);
    Matrix44 side;
    side.SetRow(0, vec3{0, 1, 0}, 0);
    side.SetRow(1, vec3{0, 0, -1}, 0);
    side.SetRow(2, vec3{-1, 0, 0}, 0);
    SetMatrix(context, ShaderVars::g_mCamWorldToAlbedoFront, camToWorld * front);
    SetMatrix(context, ShaderVars::g_mCamWorldToAlbedoSide, camToWorld * side);
}

// Draws into its own targets in the middle of the frame's work, so it saves the colour targets,
// the depth target and the lighting terms first and puts them back at the end.
void SceneFrame::BlendEnvironmentLights(RenderContext& context) {
    Texture* savedColour[4];
    for (uint32_t i = 0; i < 4; ++i)
        savedColour[i] = context.ColourTarget(i);
    Texture* savedDepth = context.DepthTarget();
    const SceneLightingTerms savedLighting = context.lighting;
    const EnvironmentSettings& env = settings.environment;
    const Texture* fallback = context.defaultTextures[kDefaultTextureBlack];

    // The light maps: one alone, or the four blended into the light-map
    // target; nothing while one that counts is still loading.
    const Texture* maps[4];
    const Texture* lightMap = nullptr;
    if (ResolveWeighted(env.sunLight, nullptr, maps)) {
        // The default weights (1, 0, 0, 0) pick slot 0 and cost no draw, while 0.7 and 0.3 go on
        // to the blend. A map picked here cannot be null, since ResolveWeighted has already
        // refused a missing one with a weight.
        for (uint32_t i = 0; i < 4 && lightMap == nullptr; ++i)
            if (env.sunLight.weights[i] > kAloneWeight)
                lightMap = maps[i];
        if (lightMap == nullptr && targets.lightMap != nullptr) {
            BlendFour(context, targets.lightMap, maps, env.sunLight.weights, ShaderIds::ImageBlend);
            lightMap = targets.lightMap;
        }
    }

    // The environment cube: group B, then group A into the alpha, per face.
    const Texture* groupA[4];
    const Texture* groupB[4];
    // Both groups are resolved before either result is tested. Null handles take the black texture
    // here, so an unused slot does not stop the blend.
    const bool readyA = ResolveWeighted(env.environmentMap, fallback, groupA);
    const bool readyB = ResolveWeighted(env.skyLight, fallback, groupB);
    if (readyA && readyB && targets.environmentBlend != nullptr && targets.environmentCube != nullptr) {
        for (uint32_t face = 0; face < kCubeFaces; ++face) {
            context.SetRenderTarget(targets.environmentBlend, nullptr, false);
            BlendFour(context, targets.environmentBlend, groupB, env.skyLight.weights, ShaderIds::ImageBlend);
            BlendFour(context, targets.environmentBlend, groupA, env.environmentMap.weights,
                      ShaderIds::ImageBlendToAlpha);
            // The blend target is reused on the next pass, so its content has to be copied out
            // before the loop goes on.
            context.CopyTargetToTexture(0, face, *targets.environmentCube);
        }
        // Counts whole rebuilds of the cube, not faces.
        ++environmentBlends;
    }
    // While a light map that counts is still loading, the variable keeps its earlier binding.
    if (lightMap != nullptr)
        context.SetShaderTexture(ShaderVars::g_samRSALight, lightMap);
    // Bound even when the cube was not rebuilt this time, so the materials go on sampling what it
    // last received.
    if (targets.environmentCube != nullptr)
        context.SetShaderTexture(ShaderVars::g_samEnvironmentCubemap, targets.environmentCube);
    context.lighting = savedLighting;
    context.SetRenderTargets(savedColour, savedDepth, false);
}

}  // namespace Yx
