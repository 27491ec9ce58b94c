// The render settings records that data files name: the texture resource
// type, the light, fog, post-processing and performance records. Weathers
// carry them; the climate manager blends them for the scene graph.
//
// Ownership: plain values inside their holders. Textures belong to the
// resource system; until the renderer lands its manager builds none, so a
// texture reference keeps its name and resolves to no instance.
#pragma once
#include <cstdint>

#include "core/range.h"
#include "core/vec2.h"
#include "core/vec3.h"
#include "core/vec4.h"
#include "object/reflection/rtti_object.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

class Texture : public RTTIObject {
    YX_RTTI_DECLARE(Texture)
public:
    static Rs_Descriptor& StaticRsDescriptor();
};

using TextureRef = RsRef<Texture>;

// The ocean parameters a level or a weather names ("Ocean"). Their fields
// come with the ocean renderer; until then a reference only names one.
class OceanData : public RTTIObject {
    YX_RTTI_DECLARE(OceanData)
public:
    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();
};

using OceanDataRef = RsRef<OceanData>;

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
    void SetZero();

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
    void SetZero();

    // Kept as its reciprocal; values too small to invert read as 1e9.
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
