// Weather: one complete look of the sky and the scene (sun and sky, lights,
// rim light, shadows, ambient occlusion, environment map, fog, post-
// processing, performance scales, ocean, effects, wind and tags). Climates
// name weathers per period and kind; the climate manager blends them.
//
// Ownership: weathers belong to the resource system (RsObjectManager).
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/color.h"
#include "core/euler.h"
#include "core/name.h"
#include "core/range.h"
#include "core/vec3.h"
#include "core/vec4.h"
#include "object/reflection/rtti_object.h"
#include "physics/terrain/effect_ref.h"
#include "render/scene/data/render_settings_data.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

// One world-space effect of a weather, started again and again at a place.
class WSWeatherEffect : public RTTIObject {
    YX_RTTI_DECLARE(WSWeatherEffect)
public:
    static const AttributeList& GetAttributeList();

    EffectRef effect;
    Range<float> triggerInterval{0.0f, 0.0f};  // seconds between starts
    vec3 position{0.0f, 0.0f, 0.0f};
    Euler orientation;
    Color color{1.0f, 1.0f, 1.0f, 1.0f};  // alpha scaled by the layer's weight
};

class Weather : public RTTIObject {
    YX_RTTI_DECLARE(Weather)
public:
    Weather();

    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // Kept as its reciprocal (the blend mixes that); never below 0.001.
    float GetSunScale() const { return 1.0f / sunScaleInverse; }
    void SetSunScale(float value) { sunScaleInverse = 1.0f / (value > 0.001f ? value : 0.001f); }

    // Sky and sun.
    float sunDeclination = 30.0f;
    float sunRotation = -90.0f;
    vec3 skyColorZenith{1.0f, 1.0f, 1.0f};
    float skyIntensityZenith = 1.0f;
    vec3 skyColorHorizon{1.0f, 1.0f, 1.0f};
    float skyIntensityHorizon = 1.0f;
    float skyBoxFogAmount = 1.0f;
    float skyDitherScale = 0.0f;
    float skyDitherStrength = 0.0f;
    TextureRef sunTexture;
    float sunIntensity = 1.0f;
    float sunScaleInverse = 1.0f;
    vec3 sunColor{1.0f, 1.0f, 1.0f};
    float horizonFogAngle = 0.0f;
    RSALight sunLight;
    float sunSpecularShadowFactor = 1.0f;
    RSALight skyLight;
    float skySpecularShadowFactor = 0.0f;
    // Rim light, shadows and ambient occlusion.
    vec3 rimLightColor{1.0f, 1.0f, 1.0f};
    float rimLightIntensity = 0.0f;
    float rimLightWidth = 1.0f;
    float rimLightShadowFactor = 0.5f;
    vec4 shadowColor{0.0f, 0.0f, 0.0f, 0.45f};
    float terrainAOStrength = 0.75f;
    float normalMapZFactor = 0.0f;
    float ssaoSampleWidth = 1.0f;
    float ssaoSampleDepth = 0.28f;
    float ssaoSampleCutoff = 0.33f;
    float ssaoSampleCutoffDepthSlope = 0.025f;
    // Environment map and average lighting.
    TextureRef environmentMap;
    vec3 environmentMapColor{1.0f, 1.0f, 1.0f};
    float environmentMapIntensity = 0.0f;
    float environmentMapShadowFactor = 0.5f;
    vec3 averageEnvironmentColor{1.0f, 1.0f, 1.0f};
    float averageEnvironmentIntensity = 1.0f;
    vec3 averageLightColor{1.0f, 1.0f, 1.0f};
    float averageLightIntensity = 1.0f;
    // Fog and post-processing; a weather's bloom deltas add to the post
    // record's own, so they start at zero here.
    FogSettings fogSettings;
    PostSettings postSettings;
    // Effects.
    EffectRef solarEffect;
    float solarEffectDistance = 1.0f;
    Color solarEffectColor{1.0f, 1.0f, 1.0f, 1.0f};
    EffectRef lunarEffect;
    float lunarEffectDistance = 1.0f;
    Color lunarEffectColor{1.0f, 1.0f, 1.0f, 1.0f};
    EffectRef skyEffect;
    Color skyEffectColor{1.0f, 1.0f, 1.0f, 1.0f};
    EffectRef precipitationEffect;
    Color precipitationEffectColor{1.0f, 1.0f, 1.0f, 1.0f};
    float precipitationEffectVelocityScale = 0.0f;
    bool snapPrecipitationToGround = false;
    EffectRef randomEffect;
    Range<float> randomEffectDistance{0.0f, 0.0f};
    Range<float> randomEffectInterval{0.0f, 0.0f};
    Color randomEffectColor{1.0f, 1.0f, 1.0f, 1.0f};
    Array<WSWeatherEffect> worldSpaceEffects;
    // Wind (carried, not read by the climate system), ocean, performance, tags.
    vec3 windDirection{0.0f, 0.0f, 1.0f};
    vec3 windDirectionRandomScale{0.0f, 0.0f, 0.0f};
    float windDirectionRandomRate = 0.0f;
    float windStrength = 0.0f;
    float windStrengthRandomScale = 0.0f;
    float windStrengthRandomRate = 0.0f;
    OceanDataRef oceanData;
    PerfSettings perfSettings;
    Array<Name> tags;
};

using WeatherRef = RsRef<Weather>;

}  // namespace Yx
