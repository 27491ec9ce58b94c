// The render settings records that data files name: the light, fog,
// post-processing and performance records (textures by TextureRef, the
// graphics layer's record: render/device/texture.h). Weathers carry them;
// the climate manager blends them for the scene graph.
//
// Ownership: plain values inside their holders. Textures belong to the
// resource system.
#pragma once
#include <cstdint>

#include "core/range.h"
#include "core/vec2.h"
#include "core/vec3.h"
#include "core/vec4.h"
#include "object/reflection/rtti_object.h"
#include "render/device/texture.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

// Blend arithmetic of the settings records: out += value * weight, lane by
// lane.
inline void BlendAdd(float& out, float value, float weight) { out += value * weight; }
inline void BlendAdd(vec2& out, const vec2& value, float weight) { out += value * weight; }
inline void BlendAdd(vec3& out, const vec3& value, float weight) { out += value * weight; }
inline void BlendAdd(vec4& out, const vec4& value, float weight) { out = out + value * weight; }
inline void BlendAdd(Range<float>& out, const Range<float>& value, float weight) {
    out.min += value.min * weight;
    out.max += value.max * weight;
}

// The ocean fields in storage order: member, attribute name, type. The
// three textures are references; every other field is blended.
#define YX_OCEAN_DATA_NUMBERS(X)                                          \
    X(height, "Height", float)                                            \
    X(waveHeight, "WaveHeight", float)                                    \
    X(waveNormalIntensity, "WaveNormalIntensity", float)                  \
    X(waveData0, "WaveData0", vec4)                                       \
    X(waveData1, "WaveData1", vec4)                                       \
    X(waveData2, "WaveData2", vec4)                                       \
    X(waveData3, "WaveData3", vec4)                                       \
    X(waveCenter, "WaveCenter", vec3)                                     \
    X(environmentMapIntensity, "EnvironmentMapIntensity", float)          \
    X(refractionIntensity, "RefractionIntensity", float)                  \
    X(specularIntensity, "SpecularIntensity", float)                      \
    X(fresnel, "Fresnel", float)                                          \
    X(softScale, "SoftScale", float)                                      \
    X(normalMapIntensity, "NormalMapIntensity", vec2)                     \
    X(normalMapTile, "NormalMapTile", vec2)                               \
    X(normalMapScroll, "NormalMapScroll", vec2)                           \
    X(normalMapTurbulenceRate, "NormalMapTurbulenceRate", vec2)           \
    X(normalMapTurbulenceIntensity, "NormalMapTurbulenceIntensity", vec2) \
    X(foamIntensity, "FoamIntensity", vec3)                               \
    X(foamTile, "FoamTile", vec3)                                         \
    X(foamScroll, "FoamScroll", vec3)                                     \
    X(foamTurbulenceRate, "FoamTurbulenceRate", vec3)                     \
    X(foamTurbulenceIntensity, "FoamTurbulenceIntensity", vec3)           \
    X(parallaxIntensity, "ParallaxIntensity", float)                      \
    X(attenuationDistance, "AttenuationDistance", vec2)                   \
    X(attenuationAngle, "AttenuationAngle", vec2)                         \
    X(shoreFoamSoftMult, "ShoreFoamSoftMult", float)                      \
    X(leadingEdgeFoamSoftMult, "LeadingEdgeFoamSoftMult", float)          \
    X(transparencySoftMult, "TransparencySoftMult", float)                \
    X(refractionSoftMult, "RefractionSoftMult", float)                    \
    X(waveHeightModPower, "WaveHeightModPower", float)                    \
    X(waveHeightBoost, "WaveHeightBoost", float)                          \
    X(shoreFoamIntensity, "ShoreFoamIntensity", float)                    \
    X(macroFoamIntensity, "MacroFoamIntensity", float)                    \
    X(deepColor, "DeepColor", vec3)                                       \
    X(shallowColor, "ShallowColor", vec3)

// The ocean parameters a level or a weather names ("Ocean"); the scene
// graph keeps a blended copy. Every field starts at zero, Height included.
// Numbers read from text must be finite (finite_attribute.h).
class OceanData : public RTTIObject {
    YX_RTTI_DECLARE(OceanData)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    OceanData() = default;
    OceanData(const OceanData& other) = default;
    // Copies every field except Height, which stays the destination's (the
    // level's sea level is not the weather's to change).
    OceanData& operator=(const OceanData& other);

    // The neutral form of the blend: textures none, every number zero.
    void SetZero() { Assign(OceanData()); }
    // Takes every field of other, Height too (the level's ocean when no
    // layer blends).
    void Assign(const OceanData& other);
    // Adds other's numbers times weight; textures are not blended.
    void AddScaled(const OceanData& other, float weight);
    // The three textures of other.
    void TakeTextures(const OceanData& other);

#define YX_OCEAN_MEMBER(member, name, type) type member{};
    YX_OCEAN_DATA_NUMBERS(YX_OCEAN_MEMBER)
#undef YX_OCEAN_MEMBER
    TextureRef normalMapTexture;
    TextureRef foamTexture;
    TextureRef depthTexture;
};

using OceanDataRef = RsRef<OceanData>;

// The records below refuse non-finite numbers from text data and
// modifiers (finite_attribute.h).
class RSALight : public RTTIObject {
    YX_RTTI_DECLARE(RSALight)
public:
    static const AttributeList& GetAttributeList();

    vec3 color{1.0f, 1.0f, 1.0f};
    float intensity = 1.0f;
    float specularIntensity = 1.0f;
    TextureRef gradient;
};

class FogSettings : public RTTIObject {
    YX_RTTI_DECLARE(FogSettings)
public:
    static const AttributeList& GetAttributeList();
    // The neutral form of the blend: every field zero.
    void SetZero();
    void AddScaled(const FogSettings& other, float weight);

    vec3 fogColor{1.0f, 1.0f, 1.0f};
    vec3 fogSunColor{1.0f, 1.0f, 1.0f};
    vec2 fogDensity{0.0f, 0.0f};
    float fogBrightness = 1.0f;
    float fogSunBrightness = 1.0f;
    Range<float> fogRange{500.0f, 1000.0f};
    Range<float> fogHeightFade{500.0f, 600.0f};
};

class PostSettings : public RTTIObject {
    YX_RTTI_DECLARE(PostSettings)
public:
    static const AttributeList& GetAttributeList();
    // The neutral form of the blend: every field zero except the bloom
    // deltas, saturation, brightness and the plane offsets, which keep their
    // defaults so that the weathers' offsets add to them.
    void SetZero();
    // Adds other's blended fields times weight; the vignette colour and the
    // two textures are taken from one weather, not blended.
    void AddScaled(const PostSettings& other, float weight);

    // Kept as its reciprocal; values too small to invert read as 1e9. A
    // value that is not finite is refused (the field keeps its value).
    float GetPostDepthControl() const;
    void SetPostDepthControl(float value);

    float exposure = 1.0f;
    float whitePoint = 1.0f;
    vec2 bloomRangeDelta{1.2f, 10.0f};
    float bloomStrengthDelta = 0.75f;
    vec4 bloomColorMask{1.0f, 1.0f, 1.0f, 1.0f};
    float saturation = 0.0f;
    float brightness = 0.0f;
    float contrast = 1.0f;
    float postDepthControlInverse = 1.0f;
    float skyStrengthMultiplier = 1.0f;
    float sunStrengthMultiplier = 1.0f;
    vec3 postColor{1.0f, 1.0f, 1.0f};
    float postIntensity = 1.0f;
    float filmicShoulderStrength = 0.3f;
    float filmicLinearStrength = 0.3f;
    float filmicLinearAngle = 0.1f;
    float filmicToeStrength = 0.2f;
    float filmicToeNumerator = 0.01f;
    float filmicToeDenominator = 0.3f;
    float filmicWhitePoint = 1.2f;
    float dofBlurMultiplier = 1.0f;
    vec2 dofPlaneOffsets{0.0f, 0.0f};
    vec3 postVignetteColor{1.0f, 1.0f, 1.0f};
    TextureRef postVignetteTexture;
    TextureRef postNoiseTexture;
    vec2 postNoiseTiling{7.623f, 4.123f};
    float postNoiseIntensity = 0.0f;
};

class PerfSettings : public RTTIObject {
    YX_RTTI_DECLARE(PerfSettings)
public:
    static const AttributeList& GetAttributeList();
    void SetZero() { *this = PerfSettings{0.0f}; }
    void AddScaled(const PerfSettings& other, float weight);

    PerfSettings() = default;
    explicit PerfSettings(float all)
        : detailCullingScale(all),
          shaderLODScale(all),
          shadowRangeScale(all),
          ambMeshDensityScale(all),
          meshLODBias(all) {}

    float detailCullingScale = 1.0f;
    float shaderLODScale = 1.0f;
    float shadowRangeScale = 1.0f;
    float ambMeshDensityScale = 1.0f;
    float meshLODBias = 1.0f;
};

}  // namespace Yx
