// Material ("Mtrl"): the surface a mesh subset, decal or effect draws with:
// a shader by name, ten texture slots, colours, tiling and blend settings.
// Each change that matters recomputes the derived words (texture-slot mask,
// pass masks, effective blend mode, strong-specular flag) through
// UpdateDerivedState.
//
// Ownership: the "Material" resource type's manager makes and frees
// materials; the renderer and effects may own run-time ones. Threading:
// attributes are written by the thread that reads the material (resource or
// main thread); the render thread reads them once the residency says the
// material is ready.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/hash.h"
#include "core/hash_table.h"
#include "core/tuple.h"
#include "core/vec3.h"
#include "core/vec4.h"
#include "object/reflection/rtti_object.h"
#include "render/device/texture.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_ref.h"

namespace Yx {

struct ShaderId;

// The smallest power of two not below x truncated toward zero, at least 1
// and at most 128.
uint32_t RoundUpPow2Max128(float x);

class Material : public RTTIObject {
    YX_RTTI_DECLARE(Material)
public:
    static constexpr uint32_t kTextureSlots = 10;
    static constexpr uint32_t kMipConstantCount = 10;

    enum TextureSlot : uint32_t {
        kSlotDiffuse = 0,
        kSlotGloss = 1,
        kSlotTranslucence = 2,
        kSlotIncandescence = 3,
        kSlotNormal1 = 4,
        kSlotNormal2 = 5,
        kSlotLayer1 = 6,
        kSlotEnvironmentMap = 7,
        kSlotRamp1 = 8,
        kSlotRamp2 = 9,
    };

    // Bits of the flag word.
    enum Flag : uint16_t {
        kFlagImageProcessBlocker = 0x1,
        kFlagNormal1UseLayerAlpha = 0x2,
        kFlagNormal2UseLayerAlpha = 0x4,
        kFlagDoubleSided = 0x8,
        kFlagAdditiveUseSpec = 0x10,
        kFlagTransparent = 0x20,        // transparency below 1
        kFlagTranslucent = 0x40,        // translucence intensity not 0
        kFlagShaderRenderMesh = 0x80,   // shader "RenderMesh"
        kFlagShaderRenderHair = 0x100,  // shader "RenderHair"
        kFlagShaderVolumeFog = 0x200,   // shader "RenderSimpleVolumeFog"
        kFlagSceneImage = 0x400,        // scene-image contribution
        kFlagHair = 0x800,              // shader "RenderHair"
        kFlagDepthPrepass = 0x1000,
        kFlagNoNormalMaps = 0x2000,  // "RenderMesh" or "RenderHair"
        kFlagStrongSpecular = 0x4000,
    };

    // Bits of the second-UV flag word.
    enum SecondUV : uint32_t {
        kSecondUVGloss = 0x2,
        kSecondUVTranslucence = 0x4,
        kSecondUVIncandescence = 0x8,
        kSecondUVNormal1 = 0x10,
        kSecondUVNormal2 = 0x20,
        kSecondUVLayer1 = 0x40,
    };
    // Indices of the second-UV selectors.
    enum Selector : uint32_t {
        kSelectorNormal1 = 0,
        kSelectorNormal2 = 1,
        kSelectorGloss = 2,
        kSelectorGlow = 4,
        kSelectorLayer1 = 5,
        kSelectorCount = 7,
    };

    // Bits of GetRenderFlags (11 used).
    enum RenderFlag : uint16_t {
        kRenderModeBlended = 0x1,
        kRenderPass4 = 0x2,
        kRenderPass5 = 0x4,
        kRenderAlphaBlended = 0x8,
        kRenderAnyScenePass = 0x10,
        kRenderLightBloom = 0x20,
        kRenderInkBloom = 0x40,
        kRenderImageProcessBlocker = 0x80,
        kRenderOpaqueHair = 0x100,
        kRenderVolumeFog = 0x200,
        kRenderBinaryAlpha = 0x400,
    };

    // The luminance weights the layer-1 specular intensity is stored times.
    static constexpr vec3 kLuminanceWeights{0.35757610f, 0.71515220f, 0.11919200f};
    // Texel density numerator of the mip constants.
    static constexpr float kMipConstantScale = 4.8656852e-7f;

    static const AttributeList& GetAttributeList();
    static Rs_Descriptor& StaticRsDescriptor();

    // The defaults: shader "RenderMesh", roughness 0.03, all mip-constant
    // words 0xFFFF.
    Material();

    // Nothing when shader is the one held; otherwise stores it, sets the
    // layer kind and the shader flag bits from it, and updates. A null
    // shader reads as no shader (layer kind 0, no shader bits).
    void SetShader(const ShaderId* shader);
    const ShaderId* Shader() const { return m_shader; }
    // Interns name (empty: "RenderMesh") and sets that shader.
    void SetShaderName(const char* name);
    // The shader's name; "" without a shader.
    const char* ShaderName() const;

    // Recomputes the pass masks, effective blend mode, strong-specular and
    // scene-image flags, the texture-slot mask and the glow selector.
    void UpdateDerivedState();

    // The setters behind the attributes, each with its flag bit and update.
    void SetRoughness(float roughness);
    void SetTransparency(float value);
    void SetTranslucenceIntensity(float value);
    void SetSpecularColor(const vec3& value);
    void SetSpecularIntensity(float value);
    void SetEnvironmentMapIntensity(float value);
    void SetLayer1Strength(float value);
    void SetLayer1SpecularStrength(float value);
    // Stores value times the luminance weights; reads back as value.
    void SetLayer1SpecularIntensity(float value);
    float Layer1SpecularIntensity() const { return layer1SpecularIntensity.x / kLuminanceWeights.x; }
    void SetSceneImageStrength(float value);
    void SetLightBloomStrength(float value);
    void SetInkBloomStrength(float value);
    void SetFlag(uint16_t bit, bool on);
    // Sets a second-UV bit and the selector that goes with it (kSelectorCount
    // for none).
    void SetSecondUV(uint32_t bit, uint32_t selector, bool on);

    // "_MipConstants": N / tiling per sampled slot (the largest finite float
    // for a tiling below 0.00001), 0 for slots 7-9.
    Array<float> MipConstants() const;
    // Stores the upper 16 bits of each given float in the words, in order;
    // words past a short array keep their values (reported).
    void SetMipConstants(const Array<float>& values);

    // The 11-bit summary of blending and passes (0 for null).
    static uint16_t GetRenderFlags(const Material* material);

    // Requests (level 1) every sampled slot that holds a texture, when
    // request is set.
    void RequestTextures(bool request) const;
    // Loads the diffuse texture synchronously when it is not loaded.
    void EnsureDiffuseTexture() const;
    // Appends, in slot order, the handles of the slots whose mask bit is set
    // (flagged) or clear (unflagged) and that hold a texture.
    void GetFlaggedTextureHandles(Array<uint32_t>& handles) const;
    void GetUnflaggedTextureHandles(Array<uint32_t>& handles) const;

    float transparency = 1.0f;
    float incandescence = 0.0f;
    vec4 customVector1{0.0f, 0.0f, 0.0f, 0.0f};
    vec4 customVector2{0.0f, 0.0f, 0.0f, 0.0f};
    vec3 diffuseColor{1.0f, 1.0f, 1.0f};
    vec3 specularColor{0.0f, 0.0f, 0.0f};
    float specularIntensity = 1.0f;
    uint16_t flags = kFlagSceneImage;
    // 0 plain, 1 light-like, 3 distortion-like, 4 stream; from the shader.
    int16_t layerKind = 0;
    TextureRef textures[kTextureSlots];
    float inverseRoughness = 1.0f / 0.03f;
    float roughnessLevel = 0.75f;
    float fresnel = 0.5f;
    float roughness = 0.03f;
    uint32_t roughnessExponent = 6;
    float sunlightStrength = 1.0f;
    vec3 environmentMapColor{1.0f, 1.0f, 1.0f};
    float environmentMapIntensity = 0.0f;
    vec3 rimLightColor{1.0f, 1.0f, 1.0f};
    float rimLightIntensity = 0.0f;
    float rimLightWidth = 1.0f;
    vec3 translucenceColor{1.0f, 1.0f, 1.0f};
    float translucenceIntensity = 0.0f;
    vec3 layer1SpecularIntensity = kLuminanceWeights;
    float layer1SpecularStrength = 1.0f;
    float layer1Strength = 0.0f;
    float layer1LuminanceDecalStrength = 1.0f;
    float layer1LuminanceDecalThreshold = 0.0f;
    uint8_t layer1Blend = 0;  // LayerBlendMode
    uint8_t layer1LuminanceDecalInvert = 0;
    uint8_t blendMode = 0;  // BlendModes
    uint8_t effectiveBlendMode = 0;
    float diffuseTiling = 1.0f;
    float glossTiling = 1.0f;
    float normal1Tiling = 1.0f;
    float normal2Tiling = 1.0f;
    float layer1Tiling = 1.0f;
    float spareTiling = 1.0f;
    float detailTiling = 1.0f;
    float normal1Scale = 1.0f;
    float normal2Scale = 1.0f;
    float detailScale = 1.0f;
    float sceneImageStrength = 1.0f;
    float lightBloomStrength = 0.0f;
    float inkBloomStrength = 0.0f;
    uint16_t mipConstants[kMipConstantCount];
    uint32_t secondUVFlags = 0;
    float secondUVSelectors[kSelectorCount] = {};
    float depthPrepassThreshold = 0.8f;
    uint32_t textureSlotMask = 0;
    uint32_t passMask = 0;
    uint32_t fadedPassMask = 0;

    // What the stencil tells materials apart by: a number drawn at creation
    // (a copy is a material of its own), so a frame's stencil references are
    // the same on every run that loads the same data, where an address
    // would vary.
    uint32_t Identity() const { return m_identity.value; }

private:
    struct CreationNumber {
        CreationNumber();
        CreationNumber(const CreationNumber&) : CreationNumber() {}
        CreationNumber& operator=(const CreationNumber&) { return *this; }
        uint32_t value;
    };
    // The record, never its id: two live records may share an id.
    const ShaderId* m_shader = nullptr;
    CreationNumber m_identity;
};

using MaterialRef = RsRef<Material>;

// A material as a table key: its reference word.
inline uint32_t HashKey(const MaterialRef& material) { return HashInt(material.Value()); }

// Weighted material replacements: each source material maps to the
// materials that may replace it, each with its weight. Filled from data by
// the rules that remap lobby materials; the table holds no references of its
// own (the records it is filled from keep theirs).
using MaterialWeightTable = HashTable<MaterialRef, Array<Tuple<MaterialRef, float>>>;

}  // namespace Yx
