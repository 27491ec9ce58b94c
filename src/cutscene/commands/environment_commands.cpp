/*
 * Changes light, post, fog, sun, clock and weather values while a cutscene runs. The override
 * commands work through a hook: Start raises an activation count, a count above zero keeps the
 * command registered with the climate manager, and each climate update then lets OnClimateUpdate
 * rewrite the blended records in place. The state commands act once in Start, and those for
 * climate, weather type and weather effects first save what they replace so that their destructors
 * can put values back. Both kinds look the manager up at each use and do nothing without one.
 * Values from data pass through finite checks or NaN-aware clamps before they reach the records.
 */
#include "cutscene/commands/environment_commands.h"

#include <cmath>

#include "core/clock_time.h"
#include "core/math_util.h"
#include "cutscene/cutscene.h"
#include "cutscene/cutscene_helpers.h"
#include "cutscene/cutscene_priorities.h"
#include "object/reflection/rtti_define.h"

namespace Yx {

// The override commands also derive from CutsceneClimateCheat, but the base registered here is
// CutsceneCommand. Each command needs its own registered type, because MoveEarlierCommands finds
// its peers by GetType().
YX_RTTI_DEFINE(CcOverrideSunParams, CutsceneCommand)
YX_RTTI_DEFINE(CcOverrideSkyParams, CutsceneCommand)
YX_RTTI_DEFINE(CcOverrideRimParams, CutsceneCommand)
YX_RTTI_DEFINE(CcOverridePostEffects, CutsceneCommand)
YX_RTTI_DEFINE(CcOverrideFogSettings, CutsceneCommand)
YX_RTTI_DEFINE(CcOverrideSunDirection, CutsceneCommand)
YX_RTTI_DEFINE(CcSetTimeOfDay, CutsceneCommand)
YX_RTTI_DEFINE(CcOverrideClimate, CutsceneCommand)
YX_RTTI_DEFINE(CcForceWeather, CutsceneCommand)
YX_RTTI_DEFINE(CcSetWeatherEffects, CutsceneCommand)

namespace {

constexpr const char* kEnvWhiteVector = "Vector3:vec3:vec3(1.0f,1.0f,1.0f)";
// Below this on both horizontal axes a sun direction counts as vertical.
constexpr float kVerticalEpsilon = 0.00001f;
// 180 divided by pi; turns the radians of Atan2 into the degrees the sun angles are stored in.
constexpr float kDegreesPerRadian = 57.29578f;
// Hours and minutes above this are held here before truncation: whole
// floats, far beyond a day, and the clock reduces them anyway.
constexpr float kLargestClockPart = 16777216.0f;

constexpr const char* kEnvFlagFalse = "Boolean:bool:false";

// One name for scalars, pairs and vectors. A single NaN or infinite component fails the whole
// value, so a colour or range is taken entire or not at all.
bool EnvFinite(float x) { return std::isfinite(x); }
bool EnvFinite(const vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }
bool EnvFinite(const vec3& v) { return IsFinite(v); }

// A factor or offset from data that is not finite counts as neutral.
float CheatFactor(float x) { return EnvFinite(x) ? x : 1.0f; }
// Zero leaves a sum unchanged as one leaves a product. Without this a NaN offset would turn the
// blended value into NaN too.
float CheatOffset(float x) { return EnvFinite(x) ? x : 0.0f; }

// Points at the manager's own blend target, so what a hook writes through it changes the blend
// itself. Null without a manager; the hooks test for that on each update instead of keeping the
// pointer.
SceneEnvironment* BlendedRecords() {
    ClimateManager* climate = ClimateManager::Get();
    return climate != nullptr ? &climate->BlendTarget() : nullptr;
}

template <class C>
void DeclareGroupMetadata(AttributeDeclarer<C>& d, const char* commandName, const char* description) {
    DeclareCommandMetadata(d, commandName, description, "Group");
    DeclareControllingActorHint(d);
}

// The six range attributes; help texts name the value each pair holds.
template <class C>
void DeclareRanges(AttributeDeclarer<C>& d, const char* intensity, const char* specular, const char* shadow,
                   const char* specularMaxHint) {
    using R = CheatRanges;
    // Kept in a local array so that the character pointers passed below stay valid through all six
    // calls.
    const String texts[6] = {String::Format("Maximum value for %s", intensity),
                             String::Format("Minimum value for %s", intensity),
                             String::Format("Maximum value for %s", specular),
                             String::Format("Minimum value for %s", specular),
                             String::Format("Maximum value for %s", shadow),
                             String::Format("Minimum value for %s", shadow)};
    CommandAttribute(d, "IntensityMax", &R::intensityMax, "Numeric:float:10.0f", texts[0].CStr());
    CommandAttribute(d, "IntensityMin", &R::intensityMin, "Numeric:float:0.0f", texts[1].CStr());
    // The one default that differs between callers: 10 for the sun and sky specular intensity, 2
    // for the rim light width that uses the same pair.
    CommandAttribute(d, "SpecularIntensityMax", &R::specularIntensityMax, specularMaxHint, texts[2].CStr());
    CommandAttribute(d, "SpecularIntensityMin", &R::specularIntensityMin, "Numeric:float:0.0f", texts[3].CStr());
    CommandAttribute(d, "SpecularShadowFactorMax", &R::specularShadowFactorMax, "Numeric:float:1.0f",
                     texts[4].CStr());
    CommandAttribute(d, "SpecularShadowFactorMin", &R::specularShadowFactorMin, "Numeric:float:0.0f",
                     texts[5].CStr());
}

// The fog lightness shift: toward white by d (at most 1), else toward black
// by -d.
void ShiftLightness(vec3& colour, float d) {
    // Blends each channel with 1 by weight t. With d = 0.25 a channel of 0.4 becomes 0.4 * 0.75 +
    // 0.25 = 0.55; d of 1 or more gives white.
    if (d > 0.0f) {
        const float t = d < 1.0f ? d : 1.0f;
        colour = vec3(colour.x * (1.0f - t) + t, colour.y * (1.0f - t) + t, colour.z * (1.0f - t) + t);
        return;
    }
    // Scales by 1 + d, held at zero so that d below -1 gives black and not negative colour. With d
    // = -0.25 a channel of 0.4 becomes 0.3; d = 0 scales by 1 and changes nothing.
    const float s = d + 1.0f > 0.0f ? d + 1.0f : 0.0f;
    colour = vec3(colour.x * s, colour.y * s, colour.z * s);
}

// Turns a clock part from data into a whole number, dropping the fraction: 13.9 gives 13.
uint32_t ClockPart(float value) {
    // Written as a negated comparison because each comparison with NaN is false, so NaN lands here
    // along with zero and negatives.
    if (!(value > 0.0f))
        return 0;  // NaN and negatives
    // The limit is tested before the cast, since converting a float beyond the range of uint32_t
    // is undefined in C++. Positive infinity fails the test and gives the limit.
    return value < kLargestClockPart ? uint32_t(value) : uint32_t(kLargestClockPart);
}

}  // namespace

// Holds value within the two limits. A NaN limit does not equal itself and is skipped, which
// leaves that side open. A NaN value fails both greater-than tests and so takes the minimum, or
// the maximum if only that is a number. The maximum is applied last and wins if the limits are
// crossed: value 5 with minimum 8 and maximum 3 goes to 8, then to 3.
float ClampCheatValue(float value, float minimum, float maximum) {
    if (!(value > minimum) && minimum == minimum)
        value = minimum;
    if (!(maximum > value) && maximum == maximum)
        value = maximum;
    return value;
}

// Clamps three values in place, each with its own pair of limits. The parameter names follow the
// sun and sky; the rim command passes its width as specular, so the specular limits bound a width
// there.
void CheatRanges::Apply(float& intensity, float& specular, float& shadowFactor) const {
    intensity = ClampCheatValue(intensity, intensityMin, intensityMax);
    specular = ClampCheatValue(specular, specularIntensityMin, specularIntensityMax);
    shadowFactor = ClampCheatValue(shadowFactor, specularShadowFactorMin, specularShadowFactorMax);
}

// Hours and minutes are truncated one by one and a fraction is not carried down: (13.5, 30, 0)
// gives 13 hours and 30 minutes, not 14:00. Seconds keep their fraction, and become 0 if they are
// not finite.
TimeOfDay CutsceneClockFor(const vec3& hms) {
    return TimeOfDay::Make(ClockPart(hms.x), ClockPart(hms.y), EnvFinite(hms.z) ? hms.z : 0.0f);
}

// ---- The activation count.

CutsceneClimateCheat::~CutsceneClimateCheat() {
    // Without a manager there is nothing to leave; a later one never saw it.
    if (ClimateManager* climate = ClimateManager::Get())
        climate->RemoveUpdateHook(this);
}

// Changes the count and registers or removes the hook only when the count crosses zero, so going
// from 1 to 2 does not add the hook twice. The count may go below zero: a command lowered to -1
// before its own Start comes to 0 there and stays unhooked until the lowering is undone. Without a
// manager the count still moves, but no hook does.
void CutsceneClimateCheat::AddActivation(int32_t delta) {
    const int32_t before = activationCount;
    activationCount += delta;
    ClimateManager* climate = ClimateManager::Get();
    if (climate == nullptr)
        return;
    // Compares the count before and after, with zero and below both meaning inactive. The sign of
    // delta alone would not tell whether the hook is already registered.
    if (before <= 0 && activationCount > 0)
        climate->AddUpdateHook(this);
    else if (before > 0 && activationCount <= 0)
        climate->RemoveUpdateHook(this);
}

// Applies delta to the other commands of this type that have a strictly smaller start time; one
// with the same start time is left alone. Start and OnShotEnd both select through this rule, so a
// -1 and its later +1 reach the same commands as long as the commands and their start times stay
// the same.
void CutsceneClimateCheat::MoveEarlierCommands(int32_t delta) {
    Array<CutsceneCommand*> same(kMEMTAG_Container);
    CutsceneHelpers::Instance().CollectCommandsOfType(same, GetType());
    // The cast holds because the list is collected by this object's own type, and the classes that
    // use this code derive from CutsceneClimateCheat.
    for (CutsceneCommand* command : same)
        if (command != this && command->startTime < startTime)
            static_cast<CutsceneClimateCheat*>(command)->AddActivation(delta);
}

// Example: A starts at 2 s and has count 1; B starts at 5 s with replacePrevious. B lowers A to 0,
// which removes A's hook, then raises itself to 1 and adds its own. At the end of the shot, if B
// has currentShotOnly, B goes to 0 and A returns to 1.
void CutsceneClimateCheat::Start() {
    // Returns before the counts are touched, so a skipped command neither hooks itself nor lowers
    // the earlier ones.
    if (skipFlag)
        return;
    if (replacePrevious)
        MoveEarlierCommands(-1);
    AddActivation(1);
}

// Mirrors Start for a command limited to its shot: it takes back its own activation and, if it
// replaced others, gives them theirs. Without currentShotOnly both effects last past the shot; the
// destructor then removes this command's hook but does not raise the counts it lowered.
void CutsceneClimateCheat::OnShotEnd() {
    if (!currentShotOnly)
        return;
    AddActivation(-1);
    if (replacePrevious)
        MoveEarlierCommands(1);
}

// The sun direction command passes false for withReplace, so its data has no ReplacePrevious
// attribute; the other override commands declare both flags.
template <class C>
void CutsceneClimateCheat::DeclareFlags(AttributeDeclarer<C>& d, bool withReplace) {
    CommandAttribute(d, "CurrentShotOnly", &CutsceneClimateCheat::currentShotOnly, "Boolean:bool",
                     "If true, restores original values at the end of this shot");
    if (withReplace)
        CommandAttribute(d, "ReplacePrevious", &CutsceneClimateCheat::replacePrevious, "Boolean:bool",
                         "If true, temporarily disables previous commands of the same type");
}

// ---- Attributes.

const AttributeList& CcOverrideSunParams::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcOverrideSunParams, CutsceneCommand>([](AttributeDeclarer<CcOverrideSunParams>& d) {
        DeclareGroupMetadata(d, "Override Sun Light Params", "Override Sun Light Params command");
        DeclareFlags(d, true);
        DeclareRanges(d, "sun intensity", "sun specular intensity", "sun specular shadow factor",
                      "Numeric:float:10.0f");
    });
}

const AttributeList& CcOverrideSkyParams::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcOverrideSkyParams, CutsceneCommand>([](AttributeDeclarer<CcOverrideSkyParams>& d) {
        DeclareGroupMetadata(d, "Override Sky Light Params", "Override Sky Light Params command");
        DeclareFlags(d, true);
        DeclareRanges(d, "sky intensity", "sky specular intensity", "sky specular shadow factor",
                      "Numeric:float:10.0f");
    });
}

// Same layout as the sun and sky commands, but the specular pair is described as the rim lighting
// width, matching what OnClimateUpdate passes to Apply.
const AttributeList& CcOverrideRimParams::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcOverrideRimParams, CutsceneCommand>([](AttributeDeclarer<CcOverrideRimParams>& d) {
        DeclareGroupMetadata(d, "Override Rim Light Params", "Override Rim Light Params command");
        DeclareFlags(d, true);
        DeclareRanges(d, "rim lighting intensity", "rim lighting width", "rim lighting shadow factor",
                      "Numeric:float:2.0f");
    });
}

// At the defaults declared here the offsets are 0 and the multipliers 1, so they change nothing.
// The image ranges have no enable flag and clamp even at their defaults: a brightness of 1.5 comes
// down to 1.
const AttributeList& CcOverridePostEffects::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcOverridePostEffects, CutsceneCommand>([](AttributeDeclarer<CcOverridePostEffects>& d) {
        using C = CcOverridePostEffects;
        DeclareGroupMetadata(d, "Override Post Effects", "Override Post Effects command");
        DeclareFlags(d, true);
        CommandAttribute(d, "BloomRangeDelta", &C::bloomRangeDelta, "Numeric:float:0.0f",
                         "Modifies the low-end intensity cutoff for light bloom");
        CommandAttribute(d, "BloomStrengthMultiplier", &C::bloomStrengthMultiplier, "Numeric:float:1.0f",
                         "Modifies the overall strength of the bloom effect");
        CommandAttribute(d, "DOFBlurMultiplier", &C::dofBlurMultiplier, "Numeric:float:1.0f",
                         "Modifies the blur radius used for Depth of Field");
        CommandAttribute(d, "DOFNearPlaneOffset", &C::dofNearPlaneOffset, "Numeric:float:0.0f",
                         "Modifies the near plane used for Depth of Field");
        CommandAttribute(d, "DOFFarPlaneOffset", &C::dofFarPlaneOffset, "Numeric:float:0.0f",
                         "Modifies the far plane used for Depth of Field");
        CommandAttribute(d, "ImageBrightnessMin", &C::imageBrightnessMin, "Numeric:float:-1.0f",
                         "Minimum value for post-processing brightness (additive)");
        CommandAttribute(d, "ImageBrightnessMax", &C::imageBrightnessMax, "Numeric:float:1.0f",
                         "Maximum value for post-processing brightness (additive)");
        CommandAttribute(d, "ImageContrastMin", &C::imageContrastMin, "Numeric:float:0.0f",
                         "Minimum value for post-processing contrast");
        CommandAttribute(d, "ImageContrastMax", &C::imageContrastMax, "Numeric:float:2.0f",
                         "Maximum value for post-processing contrast");
        CommandAttribute(d, "ImageSaturationMin", &C::imageSaturationMin, "Numeric:float:-1.0f",
                         "Minimum value for post-processing saturation");
        CommandAttribute(d, "ImageSaturationMax", &C::imageSaturationMax, "Numeric:float:1.0f",
                         "Maximum value for post-processing saturation");
        CommandAttribute(d, "PostColor", &C::postColor, kEnvWhiteVector,
                         "Override weather PostColor if PostColorEnabled is true");
        CommandAttribute(d, "PostColorEnabled", &C::postColorEnabled, kEnvFlagFalse,
                         "Enables the PostColor color override");
    });
}

const AttributeList& CcOverrideFogSettings::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcOverrideFogSettings, CutsceneCommand>([](AttributeDeclarer<CcOverrideFogSettings>& d) {
        using C = CcOverrideFogSettings;
        DeclareGroupMetadata(d, "Override Fog Settings", "Override Fog Settings command");
        DeclareFlags(d, true);
        CommandAttribute(d, "Color", &C::color, kEnvWhiteVector, "Override fog color if ColorEnabled is true");
        CommandAttribute(d, "DistanceRange", &C::distanceRange, "Vector2:vec2:vec2(0.0f,5000.0f)",
                         "Override fog distance range if DistanceEnabled is true");
        CommandAttribute(d, "HeightFadeRange", &C::heightFadeRange, "Vector2:vec2:vec2(10.0f,400.0f)",
                         "Override fog height-fade range if HeightFadeEnabled is true");
        CommandAttribute(d, "HeightFadeMinStrength", &C::heightFadeMinStrength, "Numeric:float:1.0f",
                         "Override fog height-fade minimum strength if HeightFadeEnabled is true");
        // Density limits need no enable flag. At these defaults a blended density of 0.7 is cut to
        // 0.4 even when the colour, distance and height-fade overrides are all off.
        CommandAttribute(d, "DensityMax", &C::densityMax, "Numeric:float:0.4f",
                         "Maximum value for fog density constant");
        CommandAttribute(d, "DensityMin", &C::densityMin, "Numeric:float:0.0f",
                         "Minimum value for fog density constant");
        CommandAttribute(d, "LightnessDelta", &C::lightnessDelta, "Numeric:float:0.0f",
                         "Adjust fog lightness (-1.0 = black fog, 0.0 = no change, +1.0 = white fog)");
        CommandAttribute(d, "ColorEnabled", &C::colorEnabled, kEnvFlagFalse, "Enables the Color override");
        CommandAttribute(d, "DistanceEnabled", &C::distanceEnabled, kEnvFlagFalse,
                         "Enables the DistanceRange override");
        CommandAttribute(d, "HeightFadeEnabled", &C::heightFadeEnabled, kEnvFlagFalse,
                         "Enables the HeightFadeRange and HeightFadeMinStrength overrides");
    });
}

// Has no flag to enable it: while the command is active, its direction replaces the sun angles of
// the blend.
const AttributeList& CcOverrideSunDirection::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcOverrideSunDirection, CutsceneCommand>([](AttributeDeclarer<CcOverrideSunDirection>& d) {
        DeclareGroupMetadata(d, "Override Sun Direction", "Override Sun Direction command");
        DeclareFlags(d, false);
        CommandAttribute(d, "Direction", &CcOverrideSunDirection::direction, "Vector3:vec3:vec3(0, 1, 0)",
                         "A vector (of any length) pointing from the origin to the sun");
    });
}

// Declares neither the shot flag nor the replace flag, as the clock is set once in Start and no
// hook is involved. The three vector components are hours, minutes and seconds in that order.
const AttributeList& CcSetTimeOfDay::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcSetTimeOfDay, CutsceneCommand>([](AttributeDeclarer<CcSetTimeOfDay>& d) {
        DeclareGroupMetadata(d, "Set Time Of Day", "Sets the time of day");
        CommandAttribute(d, "TimeOfDay", &CcSetTimeOfDay::timeOfDay, "Vector3:vec3:vec3(0.f,0.f,0.f)",
                         "Time of day to apply (hours, minutes, seconds)");
    });
}

const AttributeList& CcOverrideClimate::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcOverrideClimate, CutsceneCommand>([](AttributeDeclarer<CcOverrideClimate>& d) {
        DeclareGroupMetadata(d, "Set Climate Override", "Set a climate override");
        CommandAttribute(d, "Climate", &CcOverrideClimate::climate, "Filename:RsRef<Climate>",
                         "Climate file to activate");
        CommandAttribute(d, "Weight", &CcOverrideClimate::weight, "Numeric:float:1.0f",
                         "Weight applied to this climate");
    });
}

const AttributeList& CcForceWeather::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcForceWeather, CutsceneCommand>([](AttributeDeclarer<CcForceWeather>& d) {
        DeclareGroupMetadata(d, "Set Weather Type", "Set a weather override");
        CommandAttribute(d, "WeatherType", &CcForceWeather::weatherType, "String:TypesOfWeather:kWEATHER_Default",
                         "Weight applied to this climate");
    });
}

const AttributeList& CcSetWeatherEffects::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcSetWeatherEffects, CutsceneCommand>([](AttributeDeclarer<CcSetWeatherEffects>& d) {
        using C = CcSetWeatherEffects;
        DeclareGroupMetadata(d, "Set Weather Effects", "Set a weather override");
        CommandAttribute(d, "PrecipitationEffect", &C::precipitationEffect, "Filename:RsRef<Effect>",
                         "Effect to use if OverridePrecipitation is true");
        CommandAttribute(d, "RandomEffect", &C::randomEffect, "Filename:RsRef<Effect>",
                         "Effect to use if OverrideRandom is true");
        CommandAttribute(d, "OverridePrecipitation", &C::overridePrecipitation, kEnvFlagFalse,
                         "If true, PrecipitationEffect will override the weather-specified precipitation");
        CommandAttribute(d, "OverrideRandom", &C::overrideRandom, kEnvFlagFalse,
                         "If true, RandomEffect will override the weather-specified random effect");
    });
}

// The numbers come from CutscenePriority, so the order among command types is changed there and
// not in these methods.
uint32_t CcOverrideSunParams::GetPriority() const { return CutscenePriority::kOverrideSunParams; }
uint32_t CcOverrideSkyParams::GetPriority() const { return CutscenePriority::kOverrideSkyParams; }
uint32_t CcOverrideRimParams::GetPriority() const { return CutscenePriority::kOverrideRimParams; }
uint32_t CcOverridePostEffects::GetPriority() const { return CutscenePriority::kOverridePostEffects; }
uint32_t CcOverrideFogSettings::GetPriority() const { return CutscenePriority::kOverrideFogSettings; }
uint32_t CcOverrideSunDirection::GetPriority() const { return CutscenePriority::kOverrideSunDirection; }
uint32_t CcSetTimeOfDay::GetPriority() const { return CutscenePriority::kSetTimeOfDay; }
uint32_t CcOverrideClimate::GetPriority() const { return CutscenePriority::kOverrideClimate; }
uint32_t CcForceWeather::GetPriority() const { return CutscenePriority::kForceWeather; }
uint32_t CcSetWeatherEffects::GetPriority() const { return CutscenePriority::kSetWeatherEffects; }

// Each class overrides Clone itself because CloneAuthored is handed *this, and only in the class's
// own method does that have the concrete type.
CutsceneCommand* CcOverrideSunParams::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcOverrideSkyParams::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcOverrideRimParams::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcOverridePostEffects::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcOverrideFogSettings::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcOverrideSunDirection::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcSetTimeOfDay::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcOverrideClimate::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcForceWeather::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcSetWeatherEffects::Clone() const { return CloneAuthored(*this); }

// ---- The hooks, over the values this tick's climate update wrote.

void CcOverrideSunParams::OnClimateUpdate(float) {
    // The reference reaches into the blended record, and Apply takes its arguments by reference,
    // so the clamped values land there directly.
    if (SceneEnvironment* out = BlendedRecords()) {
        LightBlend& sun = out->environment.sunLight;
        Apply(sun.intensity, sun.specularIntensity, sun.shadowFactor);
    }
}

void CcOverrideSkyParams::OnClimateUpdate(float) {
    if (SceneEnvironment* out = BlendedRecords()) {
        LightBlend& sky = out->environment.skyLight;
        Apply(sky.intensity, sky.specularIntensity, sky.shadowFactor);
    }
}

// The rim values are loose fields of the environment settings and not a LightBlend as for sun and
// sky; the width goes through the specular limits.
void CcOverrideRimParams::OnClimateUpdate(float) {
    if (SceneEnvironment* out = BlendedRecords()) {
        EnvironmentSettings& env = out->environment;
        Apply(env.rimLightIntensity, env.rimLightWidth, env.rimLightShadowFactor);
    }
}

// Products and sums build on the value already in the record. They stay stable only because the
// climate update writes fresh values before the hooks run; on a kept value a multiplier of 2 would
// double it every tick. Two active commands of this type combine: multipliers 1.5 and 2 give 3.
void CcOverridePostEffects::OnClimateUpdate(float) {
    SceneEnvironment* out = BlendedRecords();
    if (out == nullptr)
        return;
    PostSettings& post = out->post;
    post.bloomStrengthDelta *= CheatFactor(bloomStrengthMultiplier);
    post.bloomRangeDelta.x += CheatOffset(bloomRangeDelta);
    post.dofPlaneOffsets.x += CheatOffset(dofNearPlaneOffset);
    post.dofPlaneOffsets.y += CheatOffset(dofFarPlaneOffset);
    post.dofBlurMultiplier *= CheatFactor(dofBlurMultiplier);
    // These go through the clamp with raw limits from data, since a NaN limit just leaves its side
    // open there.
    post.brightness = ClampCheatValue(post.brightness, imageBrightnessMin, imageBrightnessMax);
    post.contrast = ClampCheatValue(post.contrast, imageContrastMin, imageContrastMax);
    post.saturation = ClampCheatValue(post.saturation, imageSaturationMin, imageSaturationMax);
    // An override that is enabled but not finite is ignored and the weather's own colour stays.
    if (postColorEnabled && EnvFinite(postColor))
        post.postColor = postColor;
}

// The replacements come first and the lightness shift last, so the shift also works on an
// overriding colour: a channel set to 0.4 with lightnessDelta 0.25 ends at 0.55.
void CcOverrideFogSettings::OnClimateUpdate(float) {
    SceneEnvironment* out = BlendedRecords();
    if (out == nullptr)
        return;
    FogSettings& fog = out->fog;
    if (colorEnabled && EnvFinite(color))
        fog.fogColor = color;
    if (distanceEnabled && EnvFinite(distanceRange))
        fog.fogRange = Range<float>{distanceRange.x, distanceRange.y};
    // The fade range and its minimum strength are replaced together or not at all; one bad number
    // in either keeps both from the weather.
    if (heightFadeEnabled && EnvFinite(heightFadeRange) && EnvFinite(heightFadeMinStrength)) {
        fog.fogHeightFade = Range<float>{heightFadeRange.x, heightFadeRange.y};
        fog.fogDensity.y = heightFadeMinStrength;
    }
    // The two components of fogDensity have separate uses: x is the density clamped here whatever
    // the flags say, y holds the height-fade minimum strength written above.
    fog.fogDensity.x = ClampCheatValue(fog.fogDensity.x, densityMin, densityMax);
    const float d = CheatOffset(lightnessDelta);
    ShiftLightness(fog.fogColor, d);
    // The fog's sun colour gets the same shift as the fog colour, though the colour override above
    // does not replace it.
    ShiftLightness(fog.fogSunColor, d);
}

// Turns the direction into a rotation about the vertical axis and an elevation above the horizon,
// both in degrees. Direction (1, 1, 0) gives Atan2(-1, 0), a rotation of -90, and Atan2(1, 1), an
// elevation of 45. Both angles depend on ratios only, so (2, 2, 0) gives the same.
void CcOverrideSunDirection::OnClimateUpdate(float) {
    SceneEnvironment* out = BlendedRecords();
    if (out == nullptr)
        return;
    EnvironmentSettings& env = out->environment;
    const float x = direction.x;
    const float z = direction.z;
    // With no horizontal part there is no rotation to measure. A direction that is not finite also
    // takes this branch, and so keeps the preset elevation of 90 and rotation of 0 without
    // reaching the arithmetic below.
    const bool vertical =
        !EnvFinite(direction) || (FAbs(x) < kVerticalEpsilon && FAbs(z) < kVerticalEpsilon);
    float elevation = 90.0f;
    env.sunRotation = 0.0f;
    env.sunDeclination = 0.0f;
    if (!vertical) {
        // Both components are negated, so rotation 0 belongs to a direction toward negative z.
        env.sunRotation = Atan2(-x, -z) * kDegreesPerRadian;
        // The square root is the horizontal length and never negative, which keeps the elevation
        // between -90 and 90.
        elevation = Atan2(direction.y, Sqrt(x * x + z * z)) * kDegreesPerRadian;
    }
    // Not held within the clock's range: a direction below the horizon
    // gives a sun below it.
    env.rawAngle = elevation;
    // Both angle fields get the same elevation, so neither keeps what the clock gave it.
    env.lightAngle = elevation;
    // Comes last because it is handed the settings whose angles were just replaced; called earlier
    // it would see the blend's old angles.
    ClimateManager::WriteSunVectors(env);
}

// ---- The climate state commands.

void CcSetTimeOfDay::Start() {
    if (ClimateManager* climate = ClimateManager::Get())
        climate->SetTimeOfDay(CutsceneClockFor(timeOfDay));
}

// Reads the current override before replacing it, as the destructor needs the old values. If there
// is no override layer, the saved members keep their initial values and those are what is put
// back.
void CcOverrideClimate::Start() {
    ClimateManager* climate = ClimateManager::Get();
    if (climate == nullptr)
        return;
    if (const ClimateLayer* layer = climate->OverrideLayer()) {
        savedClimate = layer->climate;
        savedWeight = layer->weight;
    }
    // The member needs this-> because the local manager pointer has the same name and hides it.
    climate->SetOverrideClimate(this->climate, weight);
}

// Puts back the override that Start found. With overlapping commands each saves what the one
// before it set, so they must be destroyed in reverse order of starting for the first state to
// return.
CcOverrideClimate::~CcOverrideClimate() {
    // A command that never started has saved nothing, and restoring would overwrite the current
    // override with its initial members.
    if (!started)
        return;
    if (ClimateManager* climate = ClimateManager::Get())
        climate->SetOverrideClimate(savedClimate, savedWeight);
}

void CcForceWeather::Start() {
    ClimateManager* climate = ClimateManager::Get();
    if (climate == nullptr)
        return;
    // Must be read before ForceWeather, which would otherwise leave this command's own type to be
    // saved.
    savedWeatherType = climate->ForcedWeather();
    climate->ForceWeather(weatherType);
}

// Gives back the forced weather found at the start, under the same started test and the same
// reverse order as the climate override.
CcForceWeather::~CcForceWeather() {
    if (!started)
        return;
    if (ClimateManager* climate = ClimateManager::Get())
        climate->ForceWeather(savedWeatherType);
}

// Saves a switch and an effect for precipitation and for the random effect, then writes all four.
// A false flag is written too, so the command can also turn off an override that was on before it.
void CcSetWeatherEffects::Start() {
    ClimateManager* climate = ClimateManager::Get();
    if (climate == nullptr)
        return;
    savedPrecipitationOn = climate->precipitationOverrideOn;
    savedPrecipitation = climate->precipitationOverride;
    savedRandomOn = climate->randomEffectOverrideOn;
    savedRandom = climate->randomEffectOverride;
    climate->precipitationOverrideOn = overridePrecipitation;
    climate->precipitationOverride = precipitationEffect;
    climate->randomEffectOverrideOn = overrideRandom;
    climate->randomEffectOverride = randomEffect;
}

CcSetWeatherEffects::~CcSetWeatherEffects() {
    // Without a Start the saved members do not describe the manager's state and must not be
    // written to it.
    if (!started)
        return;
    ClimateManager* climate = ClimateManager::Get();
    if (climate == nullptr)
        return;
    // Decides how the overrides are left. With no current run, or one outside cutscene mode,
    // control falls through to the saved values at the end.
    const Cutscene* run = CutsceneHelpers::Current();
    if (run != nullptr && run->inCutsceneMode) {
        // Leaving cutscene mode, after the commands go, clears both.
        climate->precipitationOverrideOn = false;
        climate->precipitationOverride = EffectRef();
        climate->randomEffectOverrideOn = true;
        climate->randomEffectOverride = EffectRef();
        return;
    }
    // A run that never entered cutscene mode leaves nothing else to clear
    // them: what was in place before comes back.
    climate->precipitationOverrideOn = savedPrecipitationOn;
    climate->precipitationOverride = savedPrecipitation;
    climate->randomEffectOverrideOn = savedRandomOn;
    climate->randomEffectOverride = savedRandom;
}

}  // namespace Yx
