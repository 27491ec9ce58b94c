/*
 * Holds a material's settings and derives from them what drawing needs: pass masks, the effective
 * blend mode, the texture slots worth loading, and several flags and selectors. Setters such as
 * SetTransparency store a value, set the flag it decides, and then run UpdateDerivedState, which
 * reads both. GetRenderFlags and the texture methods use the stored results without recomputing
 * them. The attribute list binds data names to these setters and to plain fields, so loading a
 * material follows the same path as changing it in code.
 */
#include "render/device/material.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "core/trace.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "render/device/mesh.h"
#include "render/device/shader_id.h"
#include "resources/rs_manager.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Declared, never sizeof: they seed the type hashes.
constexpr uint32_t kMaterialObjectSize = 352;
constexpr uint32_t kMaterialVersion = 14;
constexpr uint32_t kMaterialFlags = 0x21;

// A strength at or below this counts as off. It is also the smallest divisor used for roughness,
// and the tiling below which a mip constant becomes FLT_MAX.
constexpr float kMaterialEpsilon = 0.00001f;
// From this strength upward, the gloss, environment and translucence maps earn their place in
// textureSlotMask.
constexpr float kStrongThreshold = 0.6f;

// Returns the address of a static record, which is why shaders can be compared by pointer
// throughout.
const ShaderId* BuiltInShader(uint32_t id) { return &ShaderId::BuiltIn(id); }

// Sorts a shader into the layer kind that UpdateDerivedState turns into a pass: 1 for the
// light-like group, 3 for the distortion-like, 4 for RenderStream, and 0 for null or anything
// else.
int16_t LayerKindOf(const ShaderId* shader) {
    using namespace ShaderIds;
    static constexpr uint32_t kLightLike[] = {RenderLight,    RenderLightFalloff, RenderLightFalloffBillboard,
                                              RenderFeedback, RenderLightning,    RenderSimpleVolumeFog,
                                              RenderWind,     RenderQuicksand};
    static constexpr uint32_t kDistortionLike[] = {RenderDisruptionBeam, RenderFacemelt, RenderDistort};
    if (shader == nullptr)
        return 0;
    for (uint32_t id : kLightLike)
        if (shader == BuiltInShader(id))
            return 1;
    if (shader == BuiltInShader(RenderStream))
        return 4;
    for (uint32_t id : kDistortionLike)
        if (shader == BuiltInShader(id))
            return 3;
    return 0;
}

// Signs are ignored, so a color of (-2, 0.5, 1) counts as 2.
float LargestAbs(const vec3& v) { return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); }

// Tiling of each slot that the mip constants divide by (slots 7-9: none).
constexpr float Material::*kMipTiling[7] = {
    &Material::diffuseTiling, &Material::glossTiling,   &Material::diffuseTiling, &Material::diffuseTiling,
    &Material::normal1Tiling, &Material::normal2Tiling, &Material::layer1Tiling};

}  // namespace

// Answers a power of two from 1 to 128. The fraction is dropped before rounding up: 33.3 becomes
// 33 and then 64, while 2.5 becomes 2 and stays 2.
uint32_t RoundUpPow2Max128(float x) {
    // Written as a negated comparison because every comparison with NaN is false; x <= 1.0f would
    // let NaN through to the integer conversion.
    if (!(x > 1.0f))  // NaN too
        return 1;
    // Besides capping the result, this keeps huge values and infinity away from the conversion
    // below, which is undefined when the value does not fit.
    if (x >= 128.0f)
        return 128;
    const uint32_t n = uint32_t(x);
    uint32_t k = 1;
    while (k < n)
        k <<= 1;
    return k;
}

YX_RTTI_DEFINE(Material, RTTIObject)

Material::CreationNumber::CreationNumber() {
    // Shared by all materials. Relaxed order is enough because only the uniqueness of the number
    // matters, and fetch_add gives that on any thread until 32 bits wrap.
    static std::atomic<uint32_t> next{0};
    value = next.fetch_add(1, std::memory_order_relaxed);
}

// The setters are used for shader and roughness so that the values derived from them are valid
// from the start; fresnel feeds nothing and is written directly.
Material::Material() {
    std::fill(std::begin(mipConstants), std::end(mipConstants), uint16_t(0xFFFF));
    SetShader(BuiltInShader(ShaderIds::RenderMesh));
    SetRoughness(0.03f);
    fresnel = 0.5f;
}

// Switching shader changes the layer kind, the shader flags and all derived state together.
// Setting the current shader again returns early, so it cannot serve to force a recomputation.
void Material::SetShader(const ShaderId* shader) {
    if (shader == m_shader)
        return;
    m_shader = shader;
    layerKind = LayerKindOf(shader);
    const bool mesh = shader != nullptr && shader == BuiltInShader(ShaderIds::RenderMesh);
    const bool hair = shader != nullptr && shader == BuiltInShader(ShaderIds::RenderHair);
    const bool fog = shader != nullptr && shader == BuiltInShader(ShaderIds::RenderSimpleVolumeFog);
    // Each flag is written on or off, so nothing of the previous shader remains. All must be set
    // before UpdateDerivedState, which reads them for the blend mode, the passes and the slot
    // mask.
    SetFlag(kFlagShaderRenderMesh, mesh);
    SetFlag(kFlagShaderRenderHair, hair);
    SetFlag(kFlagShaderVolumeFog, fog);
    SetFlag(kFlagHair, hair);
    SetFlag(kFlagNoNormalMaps, mesh || hair);
    UpdateDerivedState();
}

void Material::SetShaderName(const char* name) {
    // Built-in names resolve to their static records whether or not the
    // registry has entered them yet.
    const ShaderId* shader = nullptr;
    if (name != nullptr && name[0] != '\0') {
        // Built-ins are tried first because LayerKindOf and SetShader compare against the static
        // records' addresses; another record of the same name would match none of them.
        shader = ShaderId::FindBuiltIn(name);
        if (shader == nullptr)
            shader = ShaderId::Intern(name);
    }
    // A null or empty name, or one that yields no record, falls back to RenderMesh, so the shader
    // is not null after this call.
    SetShader(shader != nullptr ? shader : BuiltInShader(ShaderIds::RenderMesh));
}

const char* Material::ShaderName() const { return m_shader != nullptr ? m_shader->name : ""; }

// Recomputes everything from the current fields, so it can be run at any time and repeated without
// harm. Code that writes an input directly must call it afterwards, or the masks keep describing
// the old values.
void Material::UpdateDerivedState() {
    const bool scene = sceneImageStrength > kMaterialEpsilon;
    const bool transparent = (flags & kFlagTransparent) != 0;
    uint32_t mask = 0;
    bool opaque = false;
    // Transparency works as opacity here: 1 is solid, and near 0 the material is invisible. Then
    // the mask stays 0, which drops the bloom passes too.
    if (transparency > kMaterialEpsilon) {
        // For layer kind 0 the blend mode decides first: from kBLEND_Alpha upward it is mode
        // blended, and below that only the transparent flag makes it alpha blended. Opaque is what
        // remains once kinds 1, 3 and 4 are excluded.
        const bool alphaBlended = layerKind == 0 && blendMode < kBLEND_Alpha && transparent;
        const bool modeBlended = layerKind == 0 && blendMode >= kBLEND_Alpha;
        opaque = !alphaBlended && !modeBlended && layerKind != 1 && layerKind != 3 && layerKind != 4;
        // The position in this array is the bit number in passMask, and GetRenderFlags tests those
        // bits by value, so entries must not be reordered. At most one of bits 0 to 5 is set,
        // since their conditions exclude each other. A half-transparent material of kind 0 with a
        // low blend mode, scene strength 1 and no bloom, blocker or fog gets only bit 3, a mask of
        // 0x08.
        const bool bits[11] = {opaque && scene,
                               modeBlended && scene,
                               layerKind == 1 && scene,
                               alphaBlended && scene,
                               layerKind == 3 && scene,
                               layerKind == 4 && scene,
                               lightBloomStrength > kMaterialEpsilon,
                               inkBloomStrength > kMaterialEpsilon,
                               (flags & kFlagImageProcessBlocker) != 0,
                               scene && (opaque || (modeBlended && (flags & kFlagShaderRenderHair) == 0)),
                               scene && (flags & kFlagShaderVolumeFog) != 0};
        for (uint32_t bit = 0; bit < 11; ++bit)
            mask |= bits[bit] ? (1u << bit) : 0u;
    }
    passMask = mask;
    // The mask for drawing an opaque material faded: bit 0 is exchanged for bit 3, the
    // alpha-blended pass. An opaque mask of 0x201 becomes 0x208; materials that are not opaque
    // keep their mask.
    fadedPassMask = opaque && scene ? ((mask & ~1u) | 8u) : mask;

    // With the mesh and hair shaders, every mode below kBLEND_Additive is reduced to 0; other
    // shaders keep the mode as set.
    effectiveBlendMode =
        blendMode < kBLEND_Additive && (flags & (kFlagShaderRenderMesh | kFlagShaderRenderHair)) != 0 ? 0 : blendMode;

    // Intensity times the largest color channel, so a bright color with a low intensity can still
    // count as strong: 0.3 with a channel of 2 gives about 0.6.
    const float specularStrength = specularIntensity * LargestAbs(specularColor);
    const float transl = translucenceIntensity * LargestAbs(translucenceColor);
    const float env = environmentMapIntensity;
    SetFlag(kFlagStrongSpecular, specularStrength >= kStrongThreshold);

    // Bits 0, 3, 8 and 9: the diffuse, incandescence and two ramp slots are wanted whatever the
    // settings. The steps below only add slots.
    uint32_t slots = 0x309;
    // Bits 4 and 5 are the two normal map slots, left out for the mesh and hair shaders.
    if ((flags & kFlagNoNormalMaps) == 0)
        slots |= 0x30;
    // Either a strong environment map or a strong specular needs the gloss texture.
    if (env >= kStrongThreshold || specularStrength >= kStrongThreshold)
        slots |= 1u << kSlotGloss;
    if (env >= kStrongThreshold)
        slots |= 1u << kSlotEnvironmentMap;
    // Only the mesh shader can do without the translucence texture, and only while translucence is
    // weak.
    if (transl >= kStrongThreshold || (flags & kFlagShaderRenderMesh) == 0)
        slots |= 1u << kSlotTranslucence;
    // Layer 1 is wanted only in blend mode 0, when strong and clearly different in specular from
    // the base: a layer strength of 1.0 against 0.3 differs by 0.7 and passes, against 0.5 it does
    // not.
    if (layer1Blend == 0 && layer1Strength > 0.75f && Layer1SpecularIntensity() > 0.75f &&
        std::fabs(layer1SpecularStrength - specularStrength) >= kStrongThreshold)
        slots |= 1u << kSlotLayer1;
    textureSlotMask = slots;

    // Translucence and incandescence share one glow selector. The translucent flag decides whose
    // second-UV bit feeds it, so the selector has to be derived here and not where the bits are
    // set.
    const uint32_t glowBit = (flags & kFlagTranslucent) != 0 ? kSecondUVTranslucence : kSecondUVIncandescence;
    secondUVSelectors[kSelectorGlow] = (secondUVFlags & glowBit) != 0 ? 1.0f : 0.0f;

    SetFlag(kFlagSceneImage, layerKind != 4 && layerKind != 3 && scene);
}

// Example: 0.03 gives an inverse of about 33.3, rounded to 64, so the exponent is 6 and the level
// 0.75. The cap of 128 limits the exponent to 7 and the level to 0.875. UpdateDerivedState reads
// none of these, so it is not called.
void Material::SetRoughness(float value) {
    roughness = value;
    // The floor keeps a roughness of 0 from dividing by zero; the inverse is then about 100000.
    inverseRoughness = 1.0f / std::max(value, kMaterialEpsilon);
    const uint32_t k = RoundUpPow2Max128(inverseRoughness);
    // k is a power of two, so its count of trailing zeros is its base-2 logarithm.
    roughnessExponent = uint32_t(std::countr_zero(k));
    roughnessLevel = float(roughnessExponent) / 8.0f;
}

// Anything below 1 sets the transparent flag. The flag must change before the update, which uses
// it to choose between the opaque and alpha-blended passes.
void Material::SetTransparency(float value) {
    transparency = value;
    SetFlag(kFlagTransparent, value < 1.0f);
    UpdateDerivedState();
}

// Any value other than 0, even a negative one, marks the material translucent, which also moves
// the glow selector to the translucence UV bit.
void Material::SetTranslucenceIntensity(float value) {
    translucenceIntensity = value;
    SetFlag(kFlagTranslucent, value != 0.0f);
    UpdateDerivedState();
}

void Material::SetSpecularColor(const vec3& value) {
    specularColor = value;
    UpdateDerivedState();
}

void Material::SetSpecularIntensity(float value) {
    specularIntensity = value;
    UpdateDerivedState();
}

void Material::SetEnvironmentMapIntensity(float value) {
    environmentMapIntensity = value;
    UpdateDerivedState();
}

void Material::SetLayer1Strength(float value) {
    layer1Strength = value;
    UpdateDerivedState();
}

void Material::SetLayer1SpecularStrength(float value) {
    layer1SpecularStrength = value;
    UpdateDerivedState();
}

// Stored as the luminance weights scaled by the value, not as the plain number; readers go through
// Layer1SpecularIntensity() to get a single float.
void Material::SetLayer1SpecularIntensity(float value) {
    layer1SpecularIntensity = kLuminanceWeights * value;
    UpdateDerivedState();
}

void Material::SetSceneImageStrength(float value) {
    sceneImageStrength = value;
    UpdateDerivedState();
}

void Material::SetLightBloomStrength(float value) {
    lightBloomStrength = value;
    UpdateDerivedState();
}

void Material::SetInkBloomStrength(float value) {
    inkBloomStrength = value;
    UpdateDerivedState();
}

// Changes the bit and nothing else. For a flag that UpdateDerivedState reads, the caller must run
// it afterwards.
void Material::SetFlag(uint16_t bit, bool on) { flags = on ? uint16_t(flags | bit) : uint16_t(flags & ~bit); }

// Keeps the bit and its float selector in step. A selector of kSelectorCount or above changes only
// the bit, for bits without a selector of their own.
void Material::SetSecondUV(uint32_t bit, uint32_t selector, bool on) {
    secondUVFlags = on ? (secondUVFlags | bit) : (secondUVFlags & ~bit);
    if (selector < kSelectorCount)
        secondUVSelectors[selector] = on ? 1.0f : 0.0f;
}

// Computed from the tilings on every call; the packed values that SetMipConstants stores are not
// what it returns.
Array<float> Material::MipConstants() const {
    Array<float> values;
    values.Resize(kMipConstantCount);
    for (uint32_t i = 0; i < kMipConstantCount; ++i) {
        if (i >= std::size(kMipTiling)) {
            values[i] = 0.0f;
            continue;
        }
        const float tiling = this->*kMipTiling[i];
        // A tiling of zero, near zero or below gives FLT_MAX instead of a division by zero or a
        // negative constant.
        values[i] = tiling < kMaterialEpsilon ? FLT_MAX : kMipConstantScale / tiling;
    }
    return values;
}

// Accepts a list of any length: extra values are ignored, and with a short one the remaining
// entries keep what they held.
void Material::SetMipConstants(const Array<float>& values) {
    const uint32_t n = std::min(values.Count(), kMipConstantCount);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t bits;
        // Copies the bit pattern, since a cast would convert the number. The upper half keeps the
        // sign, the exponent and 7 mantissa bits: 1.0f is 0x3F800000 and is stored as 0x3F80. The
        // rest is cut off, not rounded.
        std::memcpy(&bits, &values[i], sizeof bits);
        mipConstants[i] = uint16_t(bits >> 16);
    }
    if (n < kMipConstantCount) {
        static std::atomic<bool> reported{false};
        // exchange returns true after the first report, so a data set full of short lists logs one
        // warning per run, not one per material.
        if (!reported.exchange(true, std::memory_order_relaxed))
            Trace::Printf(TT_Render, TL_Warning, "Material _MipConstants: %u of %u values given; the rest kept", n,
                          kMipConstantCount);
    }
}

// Packs the state for the renderer into one word. It relies on passMask being current, but reads
// blend mode and flags directly. A null material answers 0, no pass at all.
uint16_t Material::GetRenderFlags(const Material* material) {
    if (material == nullptr)
        return 0;
    const Material& m = *material;
    // Wider than the test of the same name in UpdateDerivedState: layer kind 1 counts as mode
    // blended here, although it has a pass bit of its own.
    const bool modeBlended = m.layerKind == 1 || (m.layerKind == 0 && m.blendMode > kBLEND_BinaryAlpha);
    // Layer kind 2 is never assigned by SetShader: the clause cannot hold today.
    const bool alphaBlended =
        m.layerKind == 2 || (m.layerKind == 0 && m.blendMode < kBLEND_Alpha && (m.flags & kFlagTransparent) != 0);
    const uint32_t pass = m.passMask;
    uint16_t out = 0;
    // Only ever adds bits, so the order of the calls below does not matter. The tested values
    // follow the array in UpdateDerivedState: 0x10 is bit 4, 0x20 bit 5, 0x3F any of bits 0 to 5,
    // 0x40 and 0x80 the two blooms.
    auto set = [&out](bool on, uint16_t bit) { out = on ? uint16_t(out | bit) : out; };
    set(modeBlended, kRenderModeBlended);
    set((pass & 0x10) != 0, kRenderPass4);
    set((pass & 0x20) != 0, kRenderPass5);
    set(alphaBlended, kRenderAlphaBlended);
    set((pass & 0x3F) != 0, kRenderAnyScenePass);
    set((pass & 0x40) != 0, kRenderLightBloom);
    set((pass & 0x80) != 0, kRenderInkBloom);
    set((m.flags & kFlagImageProcessBlocker) != 0, kRenderImageProcessBlocker);
    set((m.flags & kFlagShaderRenderHair) != 0 && !modeBlended && !alphaBlended, kRenderOpaqueHair);
    set((m.flags & kFlagShaderVolumeFog) != 0, kRenderVolumeFog);
    set(m.blendMode == kBLEND_BinaryAlpha, kRenderBinaryAlpha);
    return out;
}

// Preloads only slots in textureSlotMask, so a texture that is assigned but too weak to matter is
// not requested. False does nothing; it does not cancel an earlier request.
void Material::RequestTextures(bool request) const {
    if (!request)
        return;
    for (uint32_t slot = 0; slot < kTextureSlots; ++slot)
        if ((textureSlotMask & (1u << slot)) != 0 && textures[slot].IsValid())
            textures[slot].Preload(1);
}

// Works on the diffuse slot alone, whatever the slot mask says. The result of Get is dropped, as
// the call is made for its effect on a texture not loaded yet.
void Material::EnsureDiffuseTexture() const {
    const TextureRef& diffuse = textures[kSlotDiffuse];
    if (diffuse.IsValid() && !diffuse.IsLoaded())
        diffuse.Get();
}

// Appends without clearing, so one array can collect from many materials; a texture used in two
// slots appears twice.
void Material::GetFlaggedTextureHandles(Array<uint32_t>& handles) const {
    for (uint32_t slot = 0; slot < kTextureSlots; ++slot)
        if ((textureSlotMask & (1u << slot)) != 0 && textures[slot].IsValid())
            handles.PushBack(textures[slot].Value());
}

// The complement of GetFlaggedTextureHandles: with the mask unchanged between the calls, each
// valid slot is in exactly one of the two lists.
void Material::GetUnflaggedTextureHandles(Array<uint32_t>& handles) const {
    for (uint32_t slot = 0; slot < kTextureSlots; ++slot)
        if ((textureSlotMask & (1u << slot)) == 0 && textures[slot].IsValid())
            handles.PushBack(textures[slot].Value());
}

namespace {

// Attribute helpers: a float or vec3 whose setter runs a member function,
// and a bool over a flag bit or a second-UV bit.
template <void (Material::*Set)(float)>
void SetFloatThrough(Material& m, const float& value) {
    (m.*Set)(value);
}

// Update is true only for a flag that UpdateDerivedState reads, such as the image process blocker
// behind pass bit 8. The others take effect as soon as the bit is stored.
template <uint16_t Bit, bool Update>
void SetFlagBit(Material& m, const bool& on) {
    m.SetFlag(Bit, on);
    if constexpr (Update)
        m.UpdateDerivedState();
}

template <uint16_t Bit>
bool GetFlagBit(const Material& m) {
    return (m.flags & Bit) != 0;
}

// A bit with its own selector needs no update, because SetSecondUV writes the selector at once.
// The two glow bits pass kNoSelector and true, so the shared selector is worked out anew.
template <uint32_t Bit, uint32_t Selector, bool Update>
void SetSecondUVBit(Material& m, const bool& on) {
    m.SetSecondUV(Bit, Selector, on);
    if constexpr (Update)
        m.UpdateDerivedState();
}

template <uint32_t Bit>
bool GetSecondUVBit(const Material& m) {
    return (m.secondUVFlags & Bit) != 0;
}

template <float Material::*Field>
float GetField(const Material& m) {
    return m.*Field;
}

template <float Material::*Field>
void SetField(Material& m, const float& value) {
    m.*Field = value;
}

template <uint32_t Slot>
TextureRef GetSlot(const Material& m) {
    return m.textures[Slot];
}

template <uint32_t Slot>
void SetSlot(Material& m, const TextureRef& texture) {
    m.textures[Slot] = texture;
}

using M = Material;
// One past the last selector, which the range check in SetSecondUV turns into no selector write.
constexpr uint32_t kNoSelector = Material::kSelectorCount;

// Names read from older data and never written.
template <class A>
void Legacy(A& attribute) {
    attribute.AddFlags(kATTR_Extra).ClearFlags(kATTR_Write);
}

}  // namespace

// Declares the names materials are read and written by. Values that feed derived state are bound
// to their setters, the rest to plain fields. The holder is a local static, so every call uses the
// same one.
const AttributeList& Material::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<Material, RTTIObject>([](AttributeDeclarer<Material>& d) {
        d.Accessor<String>(
            "ShaderName", [](const M& m) { return String(m.ShaderName()); },
            [](M& m, const String& name) { m.SetShaderName(name.CStr()); });
        // Must follow the slot order: the index of a name is the slot it is bound to, and the bit
        // tested in textureSlotMask.
        static constexpr const char* kSlotNames[kTextureSlots] = {
            "DiffuseTexture", "GlossTexture",  "TranslucenceTexture",   "IncandescenceTexture", "Normal1Texture",
            "Normal2Texture", "Layer1Texture", "EnvironmentMapTexture", "Ramp1Texture",         "Ramp2Texture"};
        // Binds each name to its element of the textures array by byte offset, so the elements
        // must stay contiguous TextureRef objects.
        for (uint32_t slot = 0; slot < kTextureSlots; ++slot)
            d.Add(new ReferenceAttribute<TextureRef>(
                MemberOffset<Material>(&Material::textures) + slot * sizeof(TextureRef), kSlotNames[slot]));
        d.Accessor<vec3>(
            "DiffuseColor", [](const M& m) { return m.diffuseColor; }, [](M& m, const vec3& v) { m.diffuseColor = v; });
        d.Accessor<float>("DiffuseTiling", &GetField<&M::diffuseTiling>, &SetField<&M::diffuseTiling>);
        d.Accessor<vec3>(
            "SpecularColor", [](const M& m) { return m.specularColor; },
            [](M& m, const vec3& v) { m.SetSpecularColor(v); });
        d.Accessor<float>("SpecularIntensity", &GetField<&M::specularIntensity>,
                          &SetFloatThrough<&M::SetSpecularIntensity>);
        d.Accessor<float>("Roughness", &GetField<&M::roughness>, &SetFloatThrough<&M::SetRoughness>);
        d.Accessor<float>("Fresnel", &GetField<&M::fresnel>, &SetField<&M::fresnel>);
        d.Member("SunlightStrength", &M::sunlightStrength);
        d.Member("EnvironmentMapColor", &M::environmentMapColor);
        d.Accessor<float>("EnvironmentMapIntensity", &GetField<&M::environmentMapIntensity>,
                          &SetFloatThrough<&M::SetEnvironmentMapIntensity>);
        d.Member("RimLightColor", &M::rimLightColor);
        d.Member("RimLightIntensity", &M::rimLightIntensity);
        d.Member("RimLightWidth", &M::rimLightWidth);
        d.Accessor<float>("Transparency", &GetField<&M::transparency>, &SetFloatThrough<&M::SetTransparency>);
        d.Member("TranslucenceColor", &M::translucenceColor);
        d.Accessor<float>("TranslucenceIntensity", &GetField<&M::translucenceIntensity>,
                          &SetFloatThrough<&M::SetTranslucenceIntensity>);
        d.Accessor<bool>("TranslucenceSecondUV", &GetSecondUVBit<kSecondUVTranslucence>,
                         &SetSecondUVBit<kSecondUVTranslucence, kNoSelector, true>);
        d.Member("Incandescence", &M::incandescence);
        d.Accessor<bool>("IncandescenceSeconduV", &GetSecondUVBit<kSecondUVIncandescence>,
                         &SetSecondUVBit<kSecondUVIncandescence, kNoSelector, true>);
        d.Accessor<float>("GlossTiling", &GetField<&M::glossTiling>, &SetField<&M::glossTiling>);
        d.Accessor<bool>("GlossSecondUV", &GetSecondUVBit<kSecondUVGloss>,
                         &SetSecondUVBit<kSecondUVGloss, kSelectorGloss, false>);
        d.Accessor<float>("Normal1Tiling", &GetField<&M::normal1Tiling>, &SetField<&M::normal1Tiling>);
        d.Accessor<float>("Normal2Tiling", &GetField<&M::normal2Tiling>, &SetField<&M::normal2Tiling>);
        d.Accessor<float>("Normal1Scale", &GetField<&M::normal1Scale>, &SetField<&M::normal1Scale>);
        d.Accessor<float>("Normal2Scale", &GetField<&M::normal2Scale>, &SetField<&M::normal2Scale>);
        d.Accessor<bool>("Normal1UseLayerAlpha", &GetFlagBit<kFlagNormal1UseLayerAlpha>,
                         &SetFlagBit<kFlagNormal1UseLayerAlpha, false>);
        d.Accessor<bool>("Normal2UseLayerAlpha", &GetFlagBit<kFlagNormal2UseLayerAlpha>,
                         &SetFlagBit<kFlagNormal2UseLayerAlpha, false>);
        d.Accessor<bool>("Normal1SecondUV", &GetSecondUVBit<kSecondUVNormal1>,
                         &SetSecondUVBit<kSecondUVNormal1, kSelectorNormal1, false>);
        d.Accessor<bool>("Normal2SecondUV", &GetSecondUVBit<kSecondUVNormal2>,
                         &SetSecondUVBit<kSecondUVNormal2, kSelectorNormal2, false>);
        d.Accessor<float>("DetailTiling", &GetField<&M::detailTiling>, &SetField<&M::detailTiling>);
        d.Accessor<float>("DetailScale", &GetField<&M::detailScale>, &SetField<&M::detailScale>);
        d.Accessor<LayerBlendMode>(
            "Layer1Blend", [](const M& m) { return LayerBlendMode(m.layer1Blend); },
            [](M& m, const LayerBlendMode& v) { m.layer1Blend = uint8_t(v); });
        d.Accessor<float>("Layer1Strength", &GetField<&M::layer1Strength>, &SetFloatThrough<&M::SetLayer1Strength>);
        d.Accessor<float>("Layer1Tiling", &GetField<&M::layer1Tiling>, &SetField<&M::layer1Tiling>);
        d.Accessor<bool>("Layer1SecondUV", &GetSecondUVBit<kSecondUVLayer1>,
                         &SetSecondUVBit<kSecondUVLayer1, kSelectorLayer1, false>);
        d.Accessor<float>("Layer1SpecularStrength", &GetField<&M::layer1SpecularStrength>,
                          &SetFloatThrough<&M::SetLayer1SpecularStrength>);
        // The getter calls the method instead of reading the field, which holds weighted
        // components and not the number that was set.
        d.Accessor<float>(
            "Layer1SpecularIntensity", [](const M& m) { return m.Layer1SpecularIntensity(); },
            &SetFloatThrough<&M::SetLayer1SpecularIntensity>);
        d.Member("Layer1LuminanceDecalInvert", &M::layer1LuminanceDecalInvert);
        d.Member("Layer1LuminanceDecalStrength", &M::layer1LuminanceDecalStrength);
        d.Member("Layer1LuminanceDecalThreshold", &M::layer1LuminanceDecalThreshold);
        d.Accessor<BlendModes>(
            "BlendMode", [](const M& m) { return BlendModes(m.blendMode); },
            [](M& m, const BlendModes& v) { m.blendMode = uint8_t(v); });
        d.Member("CustomVector1", &M::customVector1);
        d.Member("CustomVector2", &M::customVector2);
        d.Accessor<bool>("DoubleSided", &GetFlagBit<kFlagDoubleSided>, &SetFlagBit<kFlagDoubleSided, false>);
        d.Accessor<bool>("AdditiveUseSpec", &GetFlagBit<kFlagAdditiveUseSpec>,
                         &SetFlagBit<kFlagAdditiveUseSpec, false>);
        d.Accessor<float>("SceneImageStrength", &GetField<&M::sceneImageStrength>,
                          &SetFloatThrough<&M::SetSceneImageStrength>);
        d.Accessor<float>("LightBloomStrength", &GetField<&M::lightBloomStrength>,
                          &SetFloatThrough<&M::SetLightBloomStrength>);
        d.Accessor<float>("InkBloomStrength", &GetField<&M::inkBloomStrength>,
                          &SetFloatThrough<&M::SetInkBloomStrength>);
        // Updates on change, unlike the flags around it, because passMask has a bit for the
        // blocker.
        d.Accessor<bool>("ImageProcessBlocker", &GetFlagBit<kFlagImageProcessBlocker>,
                         &SetFlagBit<kFlagImageProcessBlocker, true>);
        d.Accessor<bool>("DepthPrepass", &GetFlagBit<kFlagDepthPrepass>, &SetFlagBit<kFlagDepthPrepass, false>);
        d.Accessor<float>("DepthPrepassThreshold", &GetField<&M::depthPrepassThreshold>,
                          &SetField<&M::depthPrepassThreshold>);
        d.Accessor<Array<float>>(
            "_MipConstants", [](const M& m) { return m.MipConstants(); },
            [](M& m, const Array<float>& v) { m.SetMipConstants(v); });

        // Accessors, not members: the old names share the current ones' bytes.
        Legacy(d.Accessor<TextureRef>("NormalTexture", &GetSlot<kSlotNormal1>, &SetSlot<kSlotNormal1>));
        // Reads into the same field as Normal1Tiling, so if data holds both names, the one applied
        // last wins.
        Legacy(d.Accessor<float>("NormalTiling", &GetField<&M::normal1Tiling>, &SetField<&M::normal1Tiling>));
        Legacy(d.Accessor<TextureRef>("DetailNormalTexture", &GetSlot<kSlotNormal2>, &SetSlot<kSlotNormal2>));
        Legacy(d.Accessor<float>("DetailNormalTiling", &GetField<&M::normal2Tiling>, &SetField<&M::normal2Tiling>));
        Legacy(d.Accessor<float>("NormalScale", &GetField<&M::normal1Scale>, &SetField<&M::normal1Scale>));
        Legacy(d.Accessor<float>("DetailNormalScale", &GetField<&M::normal2Scale>, &SetField<&M::normal2Scale>));
        Legacy(d.Accessor<bool>("NormalMaskLayer1", &GetFlagBit<kFlagNormal1UseLayerAlpha>,
                                &SetFlagBit<kFlagNormal1UseLayerAlpha, false>));
        Legacy(d.Accessor<bool>("DetailNormalMaskLayer2", &GetFlagBit<kFlagNormal2UseLayerAlpha>,
                                &SetFlagBit<kFlagNormal2UseLayerAlpha, false>));
        Legacy(d.Accessor<bool>("NormalSecondUV", &GetSecondUVBit<kSecondUVNormal1>,
                                &SetSecondUVBit<kSecondUVNormal1, kSelectorNormal1, false>));
    });
}

// The type's one descriptor for the resource system. It is static because the returned reference
// is used for the rest of the run.
Rs_Descriptor& Material::StaticRsDescriptor() {
    static Rs_Descriptor descriptor{"Material",
                                    "Mtrl",
                                    "Material",
                                    kMaterialObjectSize,
                                    kRsCategoryRender,
                                    kMaterialFlags,
                                    kMaterialVersion,
                                    kRsKindTextRecord,
                                    &RsRecordManager<Material>(kMEMTAG_Graphics)};
    // Registration is the initialiser of a local static, so it happens once, on the first call,
    // however often and from whichever thread the function is called.
    static Rs_Descriptor& registered = RsTextRecord<Material>::Register(descriptor);
    return registered;
}

// Registered with the other types before main.
[[maybe_unused]] static const Rs_Descriptor& s_materialDescriptor = Material::StaticRsDescriptor();
// Each material a mesh names counts one material record in the mesh's size.
[[maybe_unused]] static const bool s_meshMaterialBytes = (SetMeshMaterialRecordBytes(sizeof(Material)), true);

}  // namespace Yx
