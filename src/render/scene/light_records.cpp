/*
 * Builds light records from light components and turns them into shader constants. Make fills a
 * point light's record from the component and its scales, and Prepare adds what depends on the
 * eye. The two Bind functions then read finished records and write to the render context, moving
 * positions into the camera-relative world space. Prepare also resets the fade that binding
 * multiplies in, so it has to run before any other fade is set.
 */
#include "render/scene/light_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/device/render_context.h"
#include "render/device/shader_var.h"
#include "render/scene/co_light.h"
#include "render/scene/data/fixed_point_key.h"
#include "render/scene/render_residency.h"

namespace Yx {

namespace {

// The two are reciprocals, so an inverse radius meets its cap without a jump where the radius
// reaches the tiny limit.
constexpr float kTinyRadius = 1e-5f;
constexpr float kHugeInverse = 1e5f;

// In this table and the three below, entry i belongs to light i, which also owns component i of
// the packed radius, shadowing and specular vectors.
constexpr uint32_t kSwitches[4] = {ShaderVars::g_bPointLightA, ShaderVars::g_bPointLightB, ShaderVars::g_bPointLightC,
                                   ShaderVars::g_bPointLightD};
constexpr uint32_t kPositions[4] = {ShaderVars::g_vPointLightPosA, ShaderVars::g_vPointLightPosB,
                                    ShaderVars::g_vPointLightPosC, ShaderVars::g_vPointLightPosD};
constexpr uint32_t kColours[4] = {ShaderVars::g_vPointLightColorA, ShaderVars::g_vPointLightColorB,
                                  ShaderVars::g_vPointLightColorC, ShaderVars::g_vPointLightColorD};
constexpr uint32_t kInnerColours[4] = {ShaderVars::g_vPointLightInnerColorA, ShaderVars::g_vPointLightInnerColorB,
                                       ShaderVars::g_vPointLightInnerColorC, ShaderVars::g_vPointLightInnerColorD};

// Takes only the translation elements, so adding it to a world position is right as long as the
// matrix neither rotates nor scales.
vec3 CameraOffset(const RenderContext& context) {
    return {context.worldToCamWorld[12], context.worldToCamWorld[13], context.worldToCamWorld[14]};
}

void SetVector3(RenderContext& context, uint32_t var, const vec3& v) {
    const float xyz[3] = {v.x, v.y, v.z};
    context.SetShaderVector3(var, xyz);
}

// Flicker is added before scaling. Brightness 1, flicker -1.5 and scale 2 give -1: a subtractive
// light keeps the sign, another light gets 1.
float SignedIntensity(float brightness, const LightScales& scales, bool subtractive) {
    const float value = (brightness + scales.flicker) * scales.intensity;
    return subtractive ? value : std::fabs(value);
}

}  // namespace

void LightRecordHead::MakeHead(const CoLight& light, const LightScales& scales) {
    colour = vec3::Scale(light.color, scales.colour);
    // Set before the intensity, whose sign depends on it.
    subtractive = light.allowSubtractiveBlend ? 1 : 0;
    staticOnly = light.affectStaticOnly ? 1 : 0;
    intensity = SignedIntensity(light.brightness, scales, subtractive != 0);
    specularIntensity = light.specularIntensity;
}

void PointLightRecord::Make(PointLightRecord& record, const CoPointLight& light, const vec3& worldPosition,
                            const LightScales& scales) {
    // Comes first, because the inner values below reuse the head's colour, intensity and
    // subtractive flag.
    record.MakeHead(light, scales);
    record.innerRadius = light.innerRadius;
    record.radius = light.outerRadius;
    record.shadowAttenuation = light.shadowAttenuation;
    // Without an inner radius the inner values equal the outer ones, so the colour difference
    // BindPointLights sends comes out as zero.
    if (light.innerRadius <= 0.0f) {
        record.innerColour = record.colour;
        record.innerIntensity = record.intensity;
    } else {
        record.innerColour = light.innerColor;
        record.innerIntensity = SignedIntensity(light.innerBrightness, scales, record.subtractive != 0);
    }
    record.position = worldPosition;
    const vec3 reach{record.radius, record.radius, record.radius};
    record.boxMin = worldPosition - reach;
    record.boxMax = worldPosition + reach;
    // Scales by the radius and then moves to the light, so the unit sphere becomes the light's
    // sphere: with radius 5 at (10, 0, 0), the point (1, 0, 0) lands on (15, 0, 0).
    record.volumeMatrix = Matrix44();
    record.volumeMatrix.SetRow(0, vec3{record.radius, 0, 0}, 0.0f);
    record.volumeMatrix.SetRow(1, vec3{0, record.radius, 0}, 0.0f);
    record.volumeMatrix.SetRow(2, vec3{0, 0, record.radius}, 0.0f);
    record.volumeMatrix.SetTranslation(worldPosition);
}

void PointLightRecord::Prepare(PointLightRecord& record, const vec3& eye) {
    // Distance from the eye to the sphere's surface, 0 inside it: a centre 12 away with radius 5
    // gives 7, one 3 away gives 0. The key is made from this clamped value.
    record.distance = std::max((record.position - eye).Length() - record.radius, 0.0f);
    record.distanceKey = FixedPointKey(record.distance);
    record.fade = 1.0f;
}

// Takes up to four lights from a list that ends at a null pointer; a list of four needs no
// terminator, as the count is tested before the entry is read. A null list counts as empty.
// Answers the number bound.
uint32_t BindPointLights(RenderContext& context, const PointLightRecord* const* lights) {
    const vec3 offset = CameraOffset(context);
    float inner[4] = {};
    float inverseInner[4] = {};
    float outer[4] = {};
    float inverseDelta[4] = {};
    float shadowing[4] = {};
    float specular[4] = {};
    uint32_t count = 0;
    for (; count < 4 && lights != nullptr && lights[count] != nullptr; ++count) {
        const PointLightRecord& light = *lights[count];
        // Only the magnitude goes into the colours, so a negative intensity yields the same
        // constants as its positive counterpart.
        const float c = std::fabs(light.intensity) * light.fade;
        const float ci = std::fabs(light.innerIntensity) * light.fade;
        SetVector3(context, kPositions[count], light.position + offset);
        SetVector3(context, kColours[count], light.colour * c);
        // Sent as the inner colour minus the outer one, so that the two constants add up to the
        // inner colour: outer 2 and inner 5 send 3.
        SetVector3(context, kInnerColours[count], light.innerColour * ci - light.colour * c);
        context.SetShaderBool(kSwitches[count], true);
        // A negative radius becomes 0 and, like one under the tiny limit, gets the capped inverse;
        // a radius of 4 gives 0.25.
        float r = light.innerRadius;
        float inverse = kHugeInverse;
        if (r < 0.0f)
            r = 0.0f;
        else if (r >= kTinyRadius)
            inverse = 1.0f / r;
        const float o = std::max(light.radius, 0.0f);
        inner[count] = r;
        inverseInner[count] = inverse;
        outer[count] = o;
        // Outer 10 and inner 4 give 1/6. An inner radius equal to or beyond the outer one would
        // divide by zero or less, so the difference is held at the tiny limit.
        inverseDelta[count] = 1.0f / std::max(o - r, kTinyRadius);
        shadowing[count] = light.shadowAttenuation;
        specular[count] = light.specularIntensity;
    }
    // Clears just the switch after the last light: with two lights C goes off and D keeps its
    // earlier value, so the switches show the count only up to the first one that is off.
    if (count < 4)
        context.SetShaderBool(kSwitches[count], false);
    // Black colours make the first slot add nothing, and the radius vectors can keep their old
    // contents.
    if (count == 0) {
        const float zero[3] = {0, 0, 0};
        context.SetShaderVector3(ShaderVars::g_vPointLightColorA, zero);
        context.SetShaderVector3(ShaderVars::g_vPointLightInnerColorA, zero);
        return 0;
    }
    // Components past the count are 0 from the arrays' initialisers.
    context.SetShaderVector4(ShaderVars::g_vPointLightInnerRadius, inner);
    context.SetShaderVector4(ShaderVars::g_vPointLightInvInnerRadius, inverseInner);
    context.SetShaderVector4(ShaderVars::g_vPointLightOuterRadius, outer);
    context.SetShaderVector4(ShaderVars::g_vPointLightInvRadiusDelta, inverseDelta);
    context.SetShaderVector4(ShaderVars::g_vPointLightShadowing, shadowing);
    context.SetShaderVector4(ShaderVars::g_vPointLightSpecularIntensity, specular);
    return count;
}

// Uses the first entry of the list alone, and answers 1 when that light is bound, else 0.
uint32_t BindProjectedLight(RenderContext& context, const ProjectedLightRecord* const* lights) {
    const ProjectedLightRecord* light = lights != nullptr ? lights[0] : nullptr;
    if (light == nullptr) {
        context.SetShaderTexture(ShaderVars::g_samProjectedLight, context.defaultTextures[kDefaultTextureBlack]);
        const float zero[3] = {0, 0, 0};
        context.SetShaderVector3(ShaderVars::g_vProjectedLightColor, zero);
        context.SetShaderBool(ShaderVars::g_bProjectedLight, false);
        return 0;
    }
    Texture* texture = light->params.texture.GetIfResident();
    if (texture == nullptr)
        return 0;
    // Stamps the texture with the current residency frame, recording that this frame draws with
    // it.
    texture->residency[0].lastUsedFrame = RenderResidency::Frame();
    const ProjectedLightParams& p = light->params;
    // Near at or beyond far would divide by zero or less: attenuation then
    // starts just before the far distance.
    const float start = std::min(p.nearDistance, p.farDistance - 0.1f);
    // The fade-in factor is capped at 1e4, the inverse of the 1e-4 limit, so a zero fade-in
    // distance never divides; a distance of 2 gives 0.5.
    const float attenuation[4] = {start, 1.0f / (p.farDistance - start),
                                  p.fadeInDistance <= 1e-4f ? 1e4f : 1.0f / p.fadeInDistance, 0.0f};
    context.SetShaderVector4(ShaderVars::g_vProjectedLightAttenuation, attenuation);
    context.SetShaderTexture(ShaderVars::g_samProjectedLight, texture);
    Matrix44 worldToCamWorld;
    std::memcpy(&worldToCamWorld.m[0][0], context.worldToCamWorld, sizeof(worldToCamWorld));
    // Rows are the basis vectors, so the left factor applies first: camera-relative positions go
    // back to world space, where the light's texture matrix takes over.
    const Matrix44 product = Matrix44::InvertOrIdentity(worldToCamWorld) * light->textureMatrix;
    context.SetShaderMatrix(ShaderVars::g_mCamWorldToProjectedLight, &product.m[0][0]);
    SetVector3(context, ShaderVars::g_vProjectedLightPos, light->position + CameraOffset(context));
    SetVector3(context, ShaderVars::g_vProjectedLightColor, light->colour * (std::fabs(light->intensity) * light->fade));
    // A direction is unaffected by translation, so unlike the position it takes no camera offset.
    SetVector3(context, ShaderVars::g_vProjectedLightDir, light->direction);
    context.SetShaderBool(ShaderVars::g_bProjectedLight, true);
    context.SetShaderFloat(ShaderVars::g_fProjectedLightSpecularIntensity, light->specularIntensity);
    return 1;
}

}  // namespace Yx
