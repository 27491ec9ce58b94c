/*
 * Declares the attributes of the ocean, light, fog, post and performance settings and does the
 * arithmetic for blending them. Numbers are declared through the finite helpers, so loaded data
 * and modifiers can't put a NaN or an infinity into a field; textures use the plain declarations.
 * For a blend, a target record is prepared first, and AddScaled is then called on it once per
 * source with that source's weight. OceanData is also a resource type and registers itself at
 * start-up.
 */
#include "render/scene/data/render_settings_data.h"

#include <cmath>

#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "render/scene/data/finite_attribute.h"
#include "resources/rs_manager.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// Below this magnitude a value counts as zero and its reciprocal is replaced by kDepthControlHuge,
// which keeps the division finite.
constexpr float kDepthControlEpsilon = 1.1920929e-7f;  // 2^-23
constexpr float kDepthControlHuge = 1e9f;

}  // namespace

YX_RTTI_DEFINE(OceanData, RTTIObject)
YX_RTTI_DEFINE(RSALight, RTTIObject)
YX_RTTI_DEFINE(FogSettings, RTTIObject)
YX_RTTI_DEFINE(PostSettings, RTTIObject)
YX_RTTI_DEFINE(PerfSettings, RTTIObject)

const AttributeList& OceanData::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<OceanData, RTTIObject>([](AttributeDeclarer<OceanData>& d) {
// The number list is expanded here, in Assign and in AddScaled, so a number added to the list is
// loaded, copied and blended alike. Textures are outside the list and must be added by hand here
// and in TakeTextures.
#define YX_OCEAN_ATTRIBUTE(member, name, type) FiniteMember(d, name, &OceanData::member);
        YX_OCEAN_DATA_NUMBERS(YX_OCEAN_ATTRIBUTE)
#undef YX_OCEAN_ATTRIBUTE
        d.Member("NormalMapTexture", &OceanData::normalMapTexture);
        d.Member("FoamTexture", &OceanData::foamTexture);
        d.Member("DepthTexture", &OceanData::depthTexture);
    });
}

// Ordinary assignment leaves the target's height alone: a target at height 5 assigned from a
// source at height 20 stays at 5. Code that wants a full copy calls Assign.
OceanData& OceanData::operator=(const OceanData& other) {
    // Saved before Assign, which may overwrite it, and put back afterwards.
    const float kept = height;
    Assign(other);
    height = kept;
    return *this;
}

void OceanData::Assign(const OceanData& other) {
    RTTIObject::operator=(other);
#define YX_OCEAN_COPY(member, name, type) member = other.member;
    YX_OCEAN_DATA_NUMBERS(YX_OCEAN_COPY)
#undef YX_OCEAN_COPY
    TakeTextures(other);
}

// Blends numbers only. Texture references can't be weighted, so a caller picks one source for them
// and uses TakeTextures.
void OceanData::AddScaled(const OceanData& other, float weight) {
#define YX_OCEAN_ADD(member, name, type) BlendAdd(member, other.member, weight);
    YX_OCEAN_DATA_NUMBERS(YX_OCEAN_ADD)
#undef YX_OCEAN_ADD
}

// Copies the textures without touching the numbers, so it can follow a blend as well as serve
// Assign.
void OceanData::TakeTextures(const OceanData& other) {
    normalMapTexture = other.normalMapTexture;
    foamTexture = other.foamTexture;
    depthTexture = other.depthTexture;
}

Rs_Descriptor& OceanData::StaticRsDescriptor() {
    static RsObjectManager<OceanData> manager(kMEMTAG_Level);
    // The manager above must be constructed first, since the descriptor stores its address. All
    // three are function statics, so the first call registers the type and later calls return the
    // same descriptor.
    static Rs_Descriptor descriptor{"OceanData", "Ocean",           "Describes the ocean settings.",
                                    296,         kRsCategoryRender, 0,
                                    0,           kRsKindTextRecord, &manager};
    static Rs_Descriptor& registered = RsTextRecord<OceanData>::Register(descriptor);
    return registered;
}

// Forces that first call during static initialisation.
[[maybe_unused]] static const Rs_Descriptor& s_oceanDescriptor = OceanData::StaticRsDescriptor();

const AttributeList& RSALight::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<RSALight, RTTIObject>([](AttributeDeclarer<RSALight>& d) {
        FiniteMember(d, "Color", &RSALight::color).SetDefault(Any::MakeVec3(vec3(1.0f, 1.0f, 1.0f)));
        FiniteMember(d, "Intensity", &RSALight::intensity).SetDefault(Any::MakeFloat(1.0f));
        FiniteMember(d, "SpecularIntensity", &RSALight::specularIntensity).SetDefault(Any::MakeFloat(1.0f));
        // A plain accessor, because the finite check has no meaning for a texture reference.
        d.Accessor<TextureRef>(
            "Gradient", [](const RSALight& l) { return l.gradient; },
            [](RSALight& l, const TextureRef& t) { l.gradient = t; });
    });
}

// Prepares a target for AddScaled. Starting from the declared defaults instead would leave their 1
// in the sum: a brightness of 0.5 added at full weight would end at 1.5.
void FogSettings::SetZero() {
    fogColor = fogSunColor = vec3(0.0f, 0.0f, 0.0f);
    fogDensity = vec2(0.0f, 0.0f);
    fogBrightness = fogSunBrightness = 0.0f;
    fogRange = fogHeightFade = Range<float>{0.0f, 0.0f};
}

// The fields are listed by hand. A new number has to be added here, in SetZero and in the
// attribute list, or it would load without being blended.
void FogSettings::AddScaled(const FogSettings& o, float w) {
    BlendAdd(fogColor, o.fogColor, w);
    BlendAdd(fogSunColor, o.fogSunColor, w);
    BlendAdd(fogDensity, o.fogDensity, w);
    BlendAdd(fogBrightness, o.fogBrightness, w);
    BlendAdd(fogSunBrightness, o.fogSunBrightness, w);
    BlendAdd(fogRange, o.fogRange, w);
    BlendAdd(fogHeightFade, o.fogHeightFade, w);
}

const AttributeList& FogSettings::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<FogSettings, RTTIObject>([](AttributeDeclarer<FogSettings>& d) {
        FiniteMember(d, "FogColor", &FogSettings::fogColor).SetDefault(Any::MakeVec3(vec3(1.0f, 1.0f, 1.0f)));
        FiniteMember(d, "FogSunColor", &FogSettings::fogSunColor).SetDefault(Any::MakeVec3(vec3(1.0f, 1.0f, 1.0f)));
        FiniteMember(d, "FogBrightness", &FogSettings::fogBrightness).SetDefault(Any::MakeFloat(1.0f));
        FiniteMember(d, "FogSunBrightness", &FogSettings::fogSunBrightness).SetDefault(Any::MakeFloat(1.0f));
        // This and the two ranges below declare no default, unlike the colours and brightnesses.
        FiniteMember(d, "FogDensity", &FogSettings::fogDensity);
        FiniteMember(d, "FogRange", &FogSettings::fogRange);
        FiniteMember(d, "FogHeightFade", &FogSettings::fogHeightFade);
    });
}

// The field holds the reciprocal of the control. A stored 0.5 answers 2, and a stored 0, as
// SetZero leaves it, answers 1e9 instead of dividing by zero.
float PostSettings::GetPostDepthControl() const {
    return std::fabs(postDepthControlInverse) >= kDepthControlEpsilon ? 1.0f / postDepthControlInverse
                                                                      : kDepthControlHuge;
}

// Stores the reciprocal: 4 becomes 0.25, and 0 becomes 1e9, which reads back as about 1e-9. A
// control beyond about 8.4 million has a reciprocal under the epsilon and reads back as 1e9.
void PostSettings::SetPostDepthControl(float value) {
    // Guards direct callers as well as the attribute path. Without it an infinity would be stored
    // as 0 and a NaN as 1e9.
    if (!std::isfinite(value))
        return;
    postDepthControlInverse = std::fabs(value) >= kDepthControlEpsilon ? 1.0f / value : kDepthControlHuge;
}

// Prepares a target for AddScaled by clearing a fresh object and assigning it whole, so members
// not named below, the textures among them, return to their constructed state instead of keeping
// values from an earlier blend.
void PostSettings::SetZero() {
    PostSettings zero;
    zero.exposure = zero.whitePoint = zero.contrast = 0.0f;
    zero.bloomColorMask = vec4(0.0f, 0.0f, 0.0f, 0.0f);
    zero.postDepthControlInverse = zero.skyStrengthMultiplier = zero.sunStrengthMultiplier = 0.0f;
    zero.postColor = zero.postVignetteColor = vec3(0.0f, 0.0f, 0.0f);
    zero.postIntensity = zero.filmicShoulderStrength = zero.filmicLinearStrength = zero.filmicLinearAngle = 0.0f;
    zero.filmicToeStrength = zero.filmicToeNumerator = zero.filmicToeDenominator = zero.filmicWhitePoint = 0.0f;
    zero.dofBlurMultiplier = zero.postNoiseIntensity = 0.0f;
    // The bloom deltas, saturation, brightness and plane offsets keep their
    // defaults: the blend adds the weathers' offsets to them.
    zero.postNoiseTiling = vec2(0.0f, 0.0f);
    *this = zero;
}

// Only adds to what the target holds, so SetZero must come first, once per blend and not once per
// source. The texture references are left as they are.
void PostSettings::AddScaled(const PostSettings& o, float w) {
    BlendAdd(exposure, o.exposure, w);
    BlendAdd(whitePoint, o.whitePoint, w);
    BlendAdd(bloomRangeDelta, o.bloomRangeDelta, w);
    BlendAdd(bloomStrengthDelta, o.bloomStrengthDelta, w);
    BlendAdd(bloomColorMask, o.bloomColorMask, w);
    BlendAdd(saturation, o.saturation, w);
    BlendAdd(brightness, o.brightness, w);
    BlendAdd(contrast, o.contrast, w);
    // The blend works on the reciprocal, not on the control. Controls 1 and 4 are stored as 1 and
    // 0.25; half of each sums to 0.625, which reads back as 1.6 and not 2.5.
    BlendAdd(postDepthControlInverse, o.postDepthControlInverse, w);
    BlendAdd(skyStrengthMultiplier, o.skyStrengthMultiplier, w);
    BlendAdd(sunStrengthMultiplier, o.sunStrengthMultiplier, w);
    BlendAdd(postColor, o.postColor, w);
    BlendAdd(postIntensity, o.postIntensity, w);
    BlendAdd(filmicShoulderStrength, o.filmicShoulderStrength, w);
    BlendAdd(filmicLinearStrength, o.filmicLinearStrength, w);
    BlendAdd(filmicLinearAngle, o.filmicLinearAngle, w);
    BlendAdd(filmicToeStrength, o.filmicToeStrength, w);
    BlendAdd(filmicToeNumerator, o.filmicToeNumerator, w);
    BlendAdd(filmicToeDenominator, o.filmicToeDenominator, w);
    BlendAdd(filmicWhitePoint, o.filmicWhitePoint, w);
    BlendAdd(dofBlurMultiplier, o.dofBlurMultiplier, w);
    BlendAdd(dofPlaneOffsets, o.dofPlaneOffsets, w);
    BlendAdd(postNoiseTiling, o.postNoiseTiling, w);
    BlendAdd(postNoiseIntensity, o.postNoiseIntensity, w);
}

const AttributeList& PostSettings::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<PostSettings, RTTIObject>([](AttributeDeclarer<PostSettings>& d) {
        using P = PostSettings;
        FiniteMember(d, "Exposure", &P::exposure).SetDefault(Any::MakeFloat(1.0f));
        FiniteMember(d, "WhitePoint", &P::whitePoint).SetDefault(Any::MakeFloat(1.0f));
        FiniteMember(d, "BloomRangeDelta", &P::bloomRangeDelta).SetDefault(Any::MakeVec2(vec2(1.2f, 10.0f)));
        FiniteMember(d, "BloomStrengthDelta", &P::bloomStrengthDelta).SetDefault(Any::MakeFloat(0.75f));
        FiniteMember(d, "BloomColorMask", &P::bloomColorMask).SetDefault(Any::MakeVec4(vec4(1.0f, 1.0f, 1.0f, 1.0f)));
        FiniteMember(d, "DOFBlurMultiplier", &P::dofBlurMultiplier).SetDefault(Any::MakeFloat(1.0f));
        FiniteMember(d, "DOFPlaneOffsets", &P::dofPlaneOffsets);
        FiniteMember(d, "Saturation", &P::saturation);
        FiniteMember(d, "Brightness", &P::brightness);
        FiniteMember(d, "Contrast", &P::contrast).SetDefault(Any::MakeFloat(1.0f));
        // Textures are declared with the plain Member, since the finite helpers handle numbers and
        // vectors only.
        d.Member("PostVignetteTexture", &P::postVignetteTexture);
        FiniteMember(d, "PostVignetteColor", &P::postVignetteColor).SetDefault(Any::MakeVec3(vec3(1.0f, 1.0f, 1.0f)));
        d.Member("PostNoiseTexture", &P::postNoiseTexture);
        FiniteMember(d, "PostColor", &P::postColor).SetDefault(Any::MakeVec3(vec3(1.0f, 1.0f, 1.0f)));
        FiniteMember(d, "PostIntensity", &P::postIntensity).SetDefault(Any::MakeFloat(1.0f));
        // Data gives the control itself while the field keeps its reciprocal, so this attribute
        // goes through the getter and setter. Declaring the member directly would load a 4 as a
        // reciprocal, which reads back as 0.25. The default of 1 is the same in both forms.
        FiniteAccessor<float, P>(
            d, "PostDepthControl", [](const P& p) { return p.GetPostDepthControl(); },
            [](P& p, const float& v) { p.SetPostDepthControl(v); })
            .SetDefault(Any::MakeFloat(1.0f));
        FiniteMember(d, "PostNoiseTiling", &P::postNoiseTiling).SetDefault(Any::MakeVec2(vec2(7.623f, 4.123f)));
        FiniteMember(d, "PostNoiseIntensity", &P::postNoiseIntensity);
        FiniteMember(d, "SkyStrengthMultiplier", &P::skyStrengthMultiplier).SetDefault(Any::MakeFloat(1.0f));
        FiniteMember(d, "SunStrengthMultiplier", &P::sunStrengthMultiplier).SetDefault(Any::MakeFloat(1.0f));
        FiniteMember(d, "FilmicShoulderStrength", &P::filmicShoulderStrength).SetDefault(Any::MakeFloat(0.3f));
        FiniteMember(d, "FilmicLinearStrength", &P::filmicLinearStrength).SetDefault(Any::MakeFloat(0.3f));
        FiniteMember(d, "FilmicLinearAngle", &P::filmicLinearAngle).SetDefault(Any::MakeFloat(0.1f));
        FiniteMember(d, "FilmicToeStrength", &P::filmicToeStrength).SetDefault(Any::MakeFloat(0.2f));
        FiniteMember(d, "FilmicToeNumerator", &P::filmicToeNumerator).SetDefault(Any::MakeFloat(0.01f));
        FiniteMember(d, "FilmicToeDenominator", &P::filmicToeDenominator).SetDefault(Any::MakeFloat(0.3f));
        FiniteMember(d, "FilmicWhitePoint", &P::filmicWhitePoint).SetDefault(Any::MakeFloat(1.2f));
    });
}

// Adds to the present values, so a pure weighted sum needs the target's numbers at zero
// beforehand. From a scale of 1, adding 0.8 at full weight would give 1.8.
void PerfSettings::AddScaled(const PerfSettings& o, float w) {
    BlendAdd(detailCullingScale, o.detailCullingScale, w);
    BlendAdd(shaderLODScale, o.shaderLODScale, w);
    BlendAdd(shadowRangeScale, o.shadowRangeScale, w);
    BlendAdd(ambMeshDensityScale, o.ambMeshDensityScale, w);
    BlendAdd(meshLODBias, o.meshLODBias, w);
}

const AttributeList& PerfSettings::GetAttributeList() {
    static AttributeListHolder holder;
    // Each of these scales declares 1 as its default. A new one needs a line here and another in
    // AddScaled.
    return holder.Get<PerfSettings, RTTIObject>([](AttributeDeclarer<PerfSettings>& d) {
        FiniteMember(d, "DetailCullingScale", &PerfSettings::detailCullingScale).SetDefault(Any::MakeFloat(1.0f));
        FiniteMember(d, "ShaderLODScale", &PerfSettings::shaderLODScale).SetDefault(Any::MakeFloat(1.0f));
        FiniteMember(d, "ShadowRangeScale", &PerfSettings::shadowRangeScale).SetDefault(Any::MakeFloat(1.0f));
        FiniteMember(d, "AmbMeshDensityScale", &PerfSettings::ambMeshDensityScale).SetDefault(Any::MakeFloat(1.0f));
        FiniteMember(d, "MeshLODBias", &PerfSettings::meshLODBias).SetDefault(Any::MakeFloat(1.0f));
    });
}

}  // namespace Yx
