/*
 * Describes Weather and WSWeatherEffect to the reflection system and registers weathers as a text
 * resource. The attribute lists tie text names to members. Fog, post-processing and performance
 * values can be reached in two ways, through their nested record or through top-level aliases that
 * write into the same storage. Reading enters at ReadWeather, which settles the null case and
 * hands the rest to RsTextRecord. A namespace-scope reference at the end calls StaticRsDescriptor
 * during static initialisation, so the lists, the manager and the descriptor are function-local
 * statics, built on first use.
 */
#include "world/climate/weather.h"

#include "object/reflection/any.h"
#include "object/reflection/attribute_list.h"
#include "object/reflection/rtti_define.h"
#include "object/text/object_text.h"
#include "object/text/text_input_data_stream.h"
#include "render/scene/data/finite_attribute.h"
#include "resources/rs_manager.h"
#include "resources/rs_text_record.h"

namespace Yx {

namespace {

// An attribute that addresses one field of a record inside the weather, so
// a file may set it at the top level.
template <class R, R Weather::*Record, class T, T R::*Field>
struct Alias {
    // Both member pointers are template arguments, so Get and Set carry no state and can be passed
    // as plain function pointers.
    static T Get(const Weather& w) { return (w.*Record).*Field; }
    static void Set(Weather& w, const T& value) { (w.*Record).*Field = value; }
};

// Declares a top-level name for one field of a nested record. The alias has no storage of its own:
// setting it changes the record, so if a name and its record both set a field, the later
// assignment stands.
template <class R, R Weather::*Record, class T, T R::*Field>
void DeclareAlias(AttributeDeclarer<Weather>& d, const char* name, bool written) {
    using A = Alias<R, Record, T, Field>;
    // Numbers refuse what is not finite, as inside their own record.
    Attribute* made;
    // The requires test asks whether IsFiniteValue compiles for T. Types that have it get the
    // checking accessor; others, such as texture references, take the plain one. The branch not
    // chosen is discarded at compile time, so it need not compile for that T.
    if constexpr (requires(const T& v) { IsFiniteValue(v); })
        made = &FiniteAccessor<T, Weather>(d, name, &A::Get, &A::Set);
    else
        made = &d.Accessor<T>(name, &A::Get, &A::Set);
    // Both accessors end up behind the common Attribute base, so the flag is handled in one place
    // whichever branch ran.
    Attribute& a = *made;
    // Read-only aliases are read from text but saved only inside their record.
    if (!written)
        a.ClearFlags(kATTR_Write);
}

// Reads into the object held, else makes one from the stream; the null
// value with nothing held stays no weather rather than a default one.
bool ReadWeather(void** holder, TextInputDataStream& stream) {
    // Both conditions matter: a null value that arrives while an object is already held is not
    // consumed here but goes on to the record reader together with that object.
    if (*holder == nullptr && stream.IsNull())
        return stream.ReadNull();
    return RsTextRecord<Weather>::Read(holder, stream);
}

// These macros expect an AttributeDeclarer named d in scope, so they work only inside the
// declaring lambda below. The field's type comes from decltype, so changing it in the record needs
// no edit here. Fog aliases pass false and are therefore read but not saved.
#define YX_FOG_ALIAS(name, field) \
    DeclareAlias<FogSettings, &Weather::fogSettings, decltype(FogSettings::field), &FogSettings::field>(d, name, false)
// Unlike the fog and performance macros this one takes the written flag, because some post aliases
// are saved at the top level.
#define YX_POST_ALIAS(name, field, written)                                                                          \
    DeclareAlias<PostSettings, &Weather::postSettings, decltype(PostSettings::field), &PostSettings::field>(d, name, \
                                                                                                            written)
#define YX_PERF_ALIAS(name, field)                                                                                   \
    DeclareAlias<PerfSettings, &Weather::perfSettings, decltype(PerfSettings::field), &PerfSettings::field>(d, name, \
                                                                                                            false)

}  // namespace

// The parent named here has to agree with the base class in the header and with the one given to
// AttributeListHolder::Get.
YX_RTTI_DEFINE(WSWeatherEffect, RTTIObject)
YX_RTTI_DEFINE(Weather, RTTIObject)

const AttributeList& WSWeatherEffect::GetAttributeList() {
    // Function-local, so the holder exists by the time of the first call even if that call comes
    // from another file's static initialisation.
    static AttributeListHolder holder;
    return holder.Get<WSWeatherEffect, RTTIObject>([](AttributeDeclarer<WSWeatherEffect>& d) {
        d.Member("Effect", &WSWeatherEffect::effect);
        d.Member("TriggerInterval", &WSWeatherEffect::triggerInterval);
        d.Member("Position", &WSWeatherEffect::position);
        d.Member("Orientation", &WSWeatherEffect::orientation);
        d.Member("Color", &WSWeatherEffect::color);
    });
}

// The member initialisers have already run when this body starts, so the two assignments replace
// whatever PostSettings itself sets for its bloom deltas.
Weather::Weather() {
    postSettings.bloomRangeDelta = vec2(0.0f, 0.0f);
    postSettings.bloomStrengthDelta = 0.0f;
}

const AttributeList& Weather::GetAttributeList() {
    static AttributeListHolder holder;
    // Each value passed to SetDefault below equals the member's initialiser in the header, for
    // example 30 for sunDeclination and 0.45 for the shadow's alpha. Change the two together, or a
    // newly made weather and its declared default will disagree.
    return holder.Get<Weather, RTTIObject>([](AttributeDeclarer<Weather>& d) {
        using W = Weather;
        const Any one = Any::MakeFloat(1.0f);
        const Any white = Any::MakeVec3(vec3(1.0f, 1.0f, 1.0f));
        d.Member("SunDeclination", &W::sunDeclination).SetDefault(Any::MakeFloat(30.0f));
        d.Member("SunRotation", &W::sunRotation).SetDefault(Any::MakeFloat(-90.0f));
        d.Member("SkyColorZenith", &W::skyColorZenith).SetDefault(white);
        d.Member("SkyIntensityZenith", &W::skyIntensityZenith).SetDefault(one);
        d.Member("SkyColorHorizon", &W::skyColorHorizon).SetDefault(white);
        d.Member("SkyIntensityHorizon", &W::skyIntensityHorizon).SetDefault(one);
        d.Member("SkyBoxFogAmount", &W::skyBoxFogAmount).SetDefault(one);
        d.Member("SkyDitherScale", &W::skyDitherScale);
        d.Member("SkyDitherStrength", &W::skyDitherStrength);
        d.Member("SunTexture", &W::sunTexture);
        d.Member("SunIntensity", &W::sunIntensity).SetDefault(one);
        // Goes through the accessors because the member holds the reciprocal. Setting 2 stores 0.5
        // and reads back as 2; zero, a negative number or NaN is raised to 0.001, which stores
        // about 1000. The default of 1 matches the initial reciprocal of 1.
        d.Accessor<float>(
             "SunScale", [](const W& w) { return w.GetSunScale(); }, [](W& w, const float& v) { w.SetSunScale(v); })
            .SetDefault(one);
        d.Member("SunColor", &W::sunColor).SetDefault(white);
        d.Member("HorizonFogAngle", &W::horizonFogAngle);
        d.Member("SunLight", &W::sunLight);
        d.Member("SunSpecularShadowFactor", &W::sunSpecularShadowFactor).SetDefault(one);
        d.Member("SkyLight", &W::skyLight);
        d.Member("SkySpecularShadowFactor", &W::skySpecularShadowFactor);
        d.Member("RimLightColor", &W::rimLightColor).SetDefault(white);
        d.Member("RimLightIntensity", &W::rimLightIntensity);
        d.Member("RimLightWidth", &W::rimLightWidth).SetDefault(one);
        d.Member("RimLightShadowFactor", &W::rimLightShadowFactor).SetDefault(Any::MakeFloat(0.5f));
        d.Member("ShadowColor", &W::shadowColor).SetDefault(Any::MakeVec4(vec4(0.0f, 0.0f, 0.0f, 0.45f)));
        d.Member("TerrainAOStrength", &W::terrainAOStrength).SetDefault(Any::MakeFloat(0.75f));
        d.Member("NormalMapZFactor", &W::normalMapZFactor);
        d.Member("SSAOSampleWidth", &W::ssaoSampleWidth).SetDefault(one);
        d.Member("SSAOSampleDepth", &W::ssaoSampleDepth).SetDefault(Any::MakeFloat(0.28f));
        d.Member("SSAOSampleCutoff", &W::ssaoSampleCutoff).SetDefault(Any::MakeFloat(0.33f));
        d.Member("SSAOSampleCutoffDepthSlope", &W::ssaoSampleCutoffDepthSlope).SetDefault(Any::MakeFloat(0.025f));
        d.Member("EnvironmentMap", &W::environmentMap);
        d.Member("EnvironmentMapColor", &W::environmentMapColor).SetDefault(white);
        d.Member("EnvironmentMapIntensity", &W::environmentMapIntensity);
        d.Member("EnvironmentMapShadowFactor", &W::environmentMapShadowFactor).SetDefault(Any::MakeFloat(0.5f));
        d.Member("AverageEnvironmentColor", &W::averageEnvironmentColor).SetDefault(white);
        d.Member("AverageEnvironmentIntensity", &W::averageEnvironmentIntensity).SetDefault(one);
        d.Member("AverageLightColor", &W::averageLightColor).SetDefault(white);
        d.Member("AverageLightIntensity", &W::averageLightIntensity).SetDefault(one);
        // The nested record is the form in which fog is saved; the aliases after it accept the
        // same fields at the top level.
        d.Member("FogSettings", &W::fogSettings);
        YX_FOG_ALIAS("FogColor", fogColor);
        YX_FOG_ALIAS("FogSunColor", fogSunColor);
        YX_FOG_ALIAS("FogBrightness", fogBrightness);
        YX_FOG_ALIAS("FogSunBrightness", fogSunBrightness);
        YX_FOG_ALIAS("FogDensity", fogDensity);
        YX_FOG_ALIAS("FogRange", fogRange);
        YX_FOG_ALIAS("FogHeightFade", fogHeightFade);
        d.Member("PostSettings", &W::postSettings);
        YX_POST_ALIAS("Exposure", exposure, false);
        YX_POST_ALIAS("WhitePoint", whitePoint, false);
        YX_POST_ALIAS("BloomRangeDelta", bloomRangeDelta, false);
        YX_POST_ALIAS("BloomStrengthDelta", bloomStrengthDelta, false);
        YX_POST_ALIAS("BloomColorMask", bloomColorMask, false);
        YX_POST_ALIAS("DOFBlurMultiplier", dofBlurMultiplier, false);
        YX_POST_ALIAS("DOFPlaneOffsets", dofPlaneOffsets, false);
        YX_POST_ALIAS("Saturation", saturation, false);
        YX_POST_ALIAS("Brightness", brightness, false);
        YX_POST_ALIAS("Contrast", contrast, false);
        YX_POST_ALIAS("PostColor", postColor, false);
        YX_POST_ALIAS("PostIntensity", postIntensity, false);
        // This value sits behind a getter and a setter, so there is no field pointer to give the
        // alias template. It is declared by hand with the same two properties as the other numeric
        // aliases: non-finite values are refused and the write flag is cleared.
        FiniteAccessor<float, W>(
            d, "PostDepthControl", [](const W& w) { return w.postSettings.GetPostDepthControl(); },
            [](W& w, const float& v) { w.postSettings.SetPostDepthControl(v); })
            .ClearFlags(kATTR_Write);
        YX_POST_ALIAS("PostNoiseTiling", postNoiseTiling, false);
        YX_POST_ALIAS("PostNoiseIntensity", postNoiseIntensity, false);
        YX_POST_ALIAS("FilmicShoulderStrength", filmicShoulderStrength, false);
        YX_POST_ALIAS("FilmicLinearStrength", filmicLinearStrength, false);
        YX_POST_ALIAS("FilmicLinearAngle", filmicLinearAngle, false);
        YX_POST_ALIAS("FilmicToeStrength", filmicToeStrength, false);
        YX_POST_ALIAS("FilmicToeNumerator", filmicToeNumerator, false);
        YX_POST_ALIAS("FilmicToeDenominator", filmicToeDenominator, false);
        YX_POST_ALIAS("FilmicWhitePoint", filmicWhitePoint, false);
        // From here to SunStrengthMultiplier the aliases keep their write flag, so they are also
        // saved at the top level. Passing false would remove these names from saved weathers.
        YX_POST_ALIAS("PostNoiseTexture", postNoiseTexture, true);
        YX_POST_ALIAS("PostVignetteTexture", postVignetteTexture, true);
        YX_POST_ALIAS("SkyStrengthMultiplier", skyStrengthMultiplier, true);
        YX_POST_ALIAS("SunStrengthMultiplier", sunStrengthMultiplier, true);
        d.Member("SolarEffect", &W::solarEffect);
        // The distance multiplies a unit direction from the view towards the sun; the lunar
        // distance below is applied the opposite way.
        d.Member("SolarEffectDistance", &W::solarEffectDistance).SetDefault(one);
        d.Member("SolarEffectColor", &W::solarEffectColor);
        d.Member("LunarEffect", &W::lunarEffect);
        d.Member("LunarEffectDistance", &W::lunarEffectDistance).SetDefault(one);
        d.Member("LunarEffectColor", &W::lunarEffectColor);
        d.Member("SkyEffect", &W::skyEffect);
        d.Member("SkyEffectColor", &W::skyEffectColor);
        d.Member("PrecipitationEffect", &W::precipitationEffect);
        d.Member("PrecipitationEffectColor", &W::precipitationEffectColor);
        d.Member("PrecipitationEffectVelocityScale", &W::precipitationEffectVelocityScale);
        d.Member("SnapPrecipitationToGround", &W::snapPrecipitationToGround);
        d.Member("RandomEffect", &W::randomEffect);
        d.Member("RandomEffectDistance", &W::randomEffectDistance);
        d.Member("RandomEffectInterval", &W::randomEffectInterval);
        d.Member("RandomEffectColor", &W::randomEffectColor);
        d.Member("WorldSpaceEffects", &W::worldSpaceEffects);
        // The default is a unit vector along +Z, so the direction has a length even when a file
        // leaves it out.
        d.Member("WindDirection", &W::windDirection).SetDefault(Any::MakeVec3(vec3(0.0f, 0.0f, 1.0f)));
        d.Member("WindDirectionRandomScale", &W::windDirectionRandomScale);
        d.Member("WindDirectionRandomRate", &W::windDirectionRandomRate);
        d.Member("WindStrength", &W::windStrength);
        d.Member("WindStrengthRandomScale", &W::windStrengthRandomScale);
        d.Member("WindStrengthRandomRate", &W::windStrengthRandomRate);
        d.Member("OceanData", &W::oceanData);
        d.Member("PerfSettings", &W::perfSettings);
        // Performance aliases follow the fog pattern: they are read at the top level and saved
        // only within PerfSettings.
        YX_PERF_ALIAS("DetailCullingScale", detailCullingScale);
        YX_PERF_ALIAS("ShaderLODScale", shaderLODScale);
        YX_PERF_ALIAS("ShadowRangeScale", shadowRangeScale);
        YX_PERF_ALIAS("AmbMeshDensityScale", ambMeshDensityScale);
        YX_PERF_ALIAS("MeshLODBias", meshLODBias);
        d.Member("Tags", &W::tags);
    });
}

// Builds the manager, the descriptor and the registration once, in that order, however often it is
// called. The order is needed because the descriptor stores the manager's address and the
// registration takes the descriptor. As statics they are destroyed in reverse, so the manager
// outlives the descriptor that points to it.
Rs_Descriptor& Weather::StaticRsDescriptor() {
    static RsObjectManager<Weather> manager(kMEMTAG_Level);
    static Rs_Descriptor descriptor{"Weather",
                                    "Wethr",
                                    "A complete description of the atmospherics at a particular time of day",
                                    680,
                                    kRsCategoryGameData,
                                    0,
                                    0,
                                    kRsKindTextRecord,
                                    &manager};
    // Held in a static so that Register runs on the first call only. ReadWeather stands in for the
    // stock RsTextRecord reader to keep a null value from producing a default weather; attributes
    // and writing use the stock functions.
    static Rs_Descriptor& registered = Rs_Descriptor::Register(descriptor, &RsTextRecord<Weather>::Attributes,
                                                               &RsTextRecord<Weather>::Write, &ReadWeather);
    // Callers receive the reference that Register returned, so use this rather than the local
    // descriptor.
    return registered;
}

// Nothing reads this reference. Its initialiser is what counts: it registers the weather type
// during static initialisation, without waiting for a first caller. Removing it as unused would
// leave registration to whoever happens to call StaticRsDescriptor first.
[[maybe_unused]] static const Rs_Descriptor& s_weatherDescriptor = Weather::StaticRsDescriptor();

}  // namespace Yx
