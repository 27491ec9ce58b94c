// The cutscene commands that change the world's look and climate: six
// climate cheats that adjust the blended sun, sky, rim, post, fog and sun
// direction values after each climate update, and four commands on the
// climate manager's own state (the clock, the override climate, the forced
// weather kind and the weather-effect overrides).
//
// Lock-step: the clock, the override climate, the forced kind and the effect
// overrides are climate state, changed in timeline order on every peer
// alike. The cheats' hooks write only the blended records the scene graph
// reads (presentation); nothing in the simulation reads them back.
//
// Teardown (the destructor of a playing copy) undoes a command's effect only
// when its started flag is set; a cheat unregisters its hook whenever the
// climate manager still exists. Main thread, in the Game tick.
#pragma once
#include <cstdint>

#include "core/vec2.h"
#include "core/vec3.h"
#include "cutscene/commands/cutscene_command_support.h"
#include "physics/terrain/effect_ref.h"
#include "world/climate/climate.h"
#include "world/climate/climate_manager.h"

namespace Yx {

// A climate override held in effect by a count of reasons: its start (unless
// skipped), less the later commands of its class that replace it. The hook
// is registered exactly while the count is positive.
class CutsceneClimateCheat : public CutsceneCommand, public ClimateUpdateHook {
public:
    ~CutsceneClimateCheat() override;

    void Start() override;
    // With CurrentShotOnly: lets go of its own reason, and with
    // ReplacePrevious gives back the ones it took from earlier commands.
    void OnShotEnd() override;
    void Update(float) override {}
    bool IsFinished() override { return true; }

    // Moves the count by delta; 0 -> 1 registers, 1 -> 0 unregisters. The
    // count may go below zero.
    void AddActivation(int32_t delta);
    bool IsHooked() const { return activationCount > 0; }

    int32_t activationCount = 0;
    bool currentShotOnly = false;
    bool replacePrevious = false;

protected:
    template <class C>
    static void DeclareFlags(AttributeDeclarer<C>& d, bool withReplace);

private:
    // Every command of this class with an earlier start time gets delta.
    void MoveEarlierCommands(int32_t delta);
};

// The clamp the cheats use: a value not above the minimum becomes the
// minimum, then one the maximum is not above becomes the maximum (so an
// inverted range gives the maximum). A NaN value takes the minimum; a NaN
// bound is ignored.
float ClampCheatValue(float value, float minimum, float maximum);

// Three clamped ranges over one light-like group of values (a base of the
// sun, sky and rim cheats, whose attributes they are).
struct CheatRanges {
    float intensityMax = 10.0f;
    float intensityMin = 0.0f;
    float specularIntensityMax = 10.0f;
    float specularIntensityMin = 0.0f;
    float specularShadowFactorMax = 1.0f;
    float specularShadowFactorMin = 0.0f;

    void Apply(float& intensity, float& specular, float& shadowFactor) const;
};

// Clamps the sun light's intensity, specular intensity and specular shadow
// factor.
class CcOverrideSunParams : public CutsceneClimateCheat, public CheatRanges {
    YX_RTTI_DECLARE(CcOverrideSunParams)
public:
    static const AttributeList& GetAttributeList();
    uint32_t GetPriority() const override;
    CutsceneCommand* Clone() const override;
    void OnClimateUpdate(float dt) override;
};

class CcOverrideSkyParams : public CutsceneClimateCheat, public CheatRanges {
    YX_RTTI_DECLARE(CcOverrideSkyParams)
public:
    static const AttributeList& GetAttributeList();
    uint32_t GetPriority() const override;
    CutsceneCommand* Clone() const override;
    void OnClimateUpdate(float dt) override;
};

// The rim light's intensity, width (the specular pair) and shadow factor.
class CcOverrideRimParams : public CutsceneClimateCheat, public CheatRanges {
    YX_RTTI_DECLARE(CcOverrideRimParams)
public:
    static const AttributeList& GetAttributeList();
    uint32_t GetPriority() const override;
    CutsceneCommand* Clone() const override;
    CcOverrideRimParams() { specularIntensityMax = 2.0f; }
    void OnClimateUpdate(float dt) override;
};

// Bloom and depth-of-field offsets and multipliers, image clamps and an
// optional post colour. A multiplier or offset that is not finite counts
// as neutral.
class CcOverridePostEffects : public CutsceneClimateCheat {
    YX_RTTI_DECLARE(CcOverridePostEffects)
public:
    static const AttributeList& GetAttributeList();
    uint32_t GetPriority() const override;
    CutsceneCommand* Clone() const override;
    void OnClimateUpdate(float dt) override;

    float bloomRangeDelta = 0.0f;
    float bloomStrengthMultiplier = 1.0f;
    float dofBlurMultiplier = 1.0f;
    float dofNearPlaneOffset = 0.0f;
    float dofFarPlaneOffset = 0.0f;
    float imageBrightnessMin = -1.0f;
    float imageBrightnessMax = 1.0f;
    float imageContrastMin = 0.0f;
    float imageContrastMax = 2.0f;
    float imageSaturationMin = -1.0f;
    float imageSaturationMax = 1.0f;
    vec3 postColor{1.0f, 1.0f, 1.0f};
    bool postColorEnabled = false;
};

// Fog colour, distance and height-fade replacements, the density clamp and
// a lightness shift of both fog colours toward white or black.
class CcOverrideFogSettings : public CutsceneClimateCheat {
    YX_RTTI_DECLARE(CcOverrideFogSettings)
public:
    static const AttributeList& GetAttributeList();
    uint32_t GetPriority() const override;
    CutsceneCommand* Clone() const override;
    void OnClimateUpdate(float dt) override;

    vec3 color{1.0f, 1.0f, 1.0f};
    vec2 distanceRange{0.0f, 5000.0f};
    vec2 heightFadeRange{10.0f, 400.0f};
    float heightFadeMinStrength = 1.0f;
    float densityMax = 0.4f;
    float densityMin = 0.0f;
    float lightnessDelta = 0.0f;
    bool colorEnabled = false;
    bool distanceEnabled = false;
    bool heightFadeEnabled = false;
};

// Points the sun along Direction (any length); a direction with no
// horizontal part, or one that is not finite, puts it overhead. The
// elevation is not held within the clock's range.
class CcOverrideSunDirection : public CutsceneClimateCheat {
    YX_RTTI_DECLARE(CcOverrideSunDirection)
public:
    static const AttributeList& GetAttributeList();
    uint32_t GetPriority() const override;
    CutsceneCommand* Clone() const override;
    void OnClimateUpdate(float dt) override;

    vec3 direction{0.0f, 1.0f, 0.0f};
};

// Sets the clock to (hours, minutes, seconds); never restored. Hours and
// minutes are truncated after being held to a finite range (NaN as 0).
class CcSetTimeOfDay : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcSetTimeOfDay, true)
    vec3 timeOfDay{0.0f, 0.0f, 0.0f};
};
// The clock CcSetTimeOfDay sets for (hours, minutes, seconds).
TimeOfDay CutsceneClockFor(const vec3& hoursMinutesSeconds);

// Sets the override climate layer, putting the one it replaced back at
// teardown (an empty Climate removes the layer for the run).
class CcOverrideClimate : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcOverrideClimate, true)
    ~CcOverrideClimate() override;

    ClimateRef climate;
    float weight = 1.0f;

    ClimateRef savedClimate;
    float savedWeight = 0.0f;
};

// Forces a weather kind, putting the forced kind it replaced back at
// teardown.
class CcForceWeather : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcForceWeather, true)
    ~CcForceWeather() override;

    TypesOfWeather weatherType = kWEATHER_Default;
    int32_t savedWeatherType = kWEATHER_Invalid;
};

// Overrides the precipitation and random weather effects. At teardown the
// overrides become those cutscene mode keeps (precipitation off, random
// effects suppressed) when the run entered cutscene mode, whose end clears
// them; a run that never entered it gets the overrides it found back.
class CcSetWeatherEffects : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcSetWeatherEffects, true)
    ~CcSetWeatherEffects() override;

    EffectRef precipitationEffect;
    EffectRef randomEffect;
    bool overridePrecipitation = false;
    bool overrideRandom = false;

    bool savedPrecipitationOn = false;
    bool savedRandomOn = false;
    EffectRef savedPrecipitation;
    EffectRef savedRandom;
};

}  // namespace Yx
