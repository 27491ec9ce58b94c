// EnvironmentSettings: the scene's blended sky, sun, light, shadow and
// ambient-occlusion values, which the climate blend writes every tick and
// every frame copies. SceneEnvironment groups it with the fog, post,
// performance and ocean records that the same blend fills.
//
// Ownership: plain values held by the scene graph (and by the climate
// manager while no scene graph exists). Main thread only.
#pragma once
#include <cstdint>

#include "core/matrix44.h"
#include "core/vec3.h"
#include "core/vec4.h"
#include "render/scene/data/render_settings_data.h"

namespace Yx {

// One light-like group: textures of the weathers that contributed most
// (slots 0 and 1 the top layer's current and next weather, 2 and 3 those of
// the layer below it) with their weights, and the blended colour and values.
struct LightBlend {
    static constexpr uint32_t kSlots = 4;
    TextureRef textures[kSlots];
    float weights[kSlots] = {1.0f, 0.0f, 0.0f, 0.0f};
    vec3 color{1.0f, 1.0f, 1.0f};
    float intensity = 1.0f;
    float specularIntensity = 1.0f;
    float shadowFactor = 1.0f;

    void SetZero() { *this = LightBlend{{}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 0.0f}; }
};

struct EnvironmentSettings {
    // The defaults; the value the scene graph maintains is kept.
    void SetDefaults();
    // The neutral form of the blend: the defaults, then every blended field
    // and texture pair zero, except the four SSAO values, which keep their
    // defaults so that the weathers' values add to them. The value the
    // scene graph maintains is kept.
    void ResetForBlend();

    // Rx(light angle) * (Rz(declination) * Ry(rotation)), in degrees: its
    // third row is the light direction, its second the sun's up vector.
    Matrix44 GetSunMatrix() const;
    // The same with the raw time-of-day angle.
    Matrix44 GetTrueSunMatrix() const;
    // Where the sky draws the sun: the sun angle about X is the raw
    // time-of-day angle, unheld.
    Matrix44 GetSunVisualsMatrix() const { return GetTrueSunMatrix(); }

    bool blended = false;       // set by the climate blend
    LightBlend sunLight;        // SunLight and SunSpecularShadowFactor
    LightBlend skyLight;        // SkyLight and SkySpecularShadowFactor
    LightBlend environmentMap;  // its specular slot is not blended
    vec3 averageEnvironmentColor{1.0f, 1.0f, 1.0f};
    float averageEnvironmentIntensity = 1.0f;
    vec3 averageLightColor{1.0f, 1.0f, 1.0f};
    float averageLightIntensity = 1.0f;
    vec3 rimLightColor{1.0f, 1.0f, 1.0f};
    float rimLightIntensity = 0.0f;
    float rimLightWidth = 1.0f;
    float rimLightShadowFactor = 0.5f;
    vec3 skyColorZenith{1.0f, 1.0f, 1.0f};
    float skyIntensityZenith = 1.0f;
    vec3 skyColorHorizon{1.0f, 1.0f, 1.0f};
    float skyIntensityHorizon = 1.0f;
    float skyBoxFogAmount = 1.0f;
    float skyDitherScale = 0.0f;
    float skyDitherStrength = 0.0f;
    float sceneMaintained = 1.0f;  // the scene graph's own; kept by the blend
    float lightAngle = 1.0f;       // degrees, held within 40 to 140
    float rawAngle = 1.0f;         // degrees, -90 at midnight
    float sunDeclination = 30.0f;
    float sunRotation = -90.0f;
    LightBlend sunDisc;            // SunTexture, SunColor, SunIntensity
    float sunScaleInverse = 1.0f;  // the weathers' stored reciprocal
    float horizonFogAngle = 0.0f;
    vec4 shadowColor{0.0f, 0.0f, 0.0f, 0.45f};
    vec3 sunDirection{0.0f, -1.0f, 0.0f};
    vec3 frameVector{0.0f, 0.0f, 0.0f};  // copied from the scene graph
    vec3 sunUp{0.0f, 1.0f, 0.0f};
    float normalMapZFactor = 0.0f;
    float terrainAOStrength = 0.75f;
    float ssaoSampleWidth = 1.0f;
    float ssaoSampleDepth = 0.28f;
    float ssaoSampleCutoff = 0.33f;
    float ssaoSampleCutoffDepthSlope = 0.025f;
};

// The records the climate blend fills, as the scene graph holds them.
struct SceneEnvironment {
    EnvironmentSettings environment;
    FogSettings fog;
    PostSettings post;
    PerfSettings perf;
    OceanData ocean;  // the blended ocean
};

}  // namespace Yx
