// The cutscene commands over lights and a few renderer settings: lighting
// groups chosen by the current weather's tags, every light of the
// cutscene's world off for the run, one actor's point or projected light
// set up, the shadow range scale and the terrain level-of-detail freeze.
//
// Lock-step: a lighting group decides from the climate's weather tags,
// which are the same on every peer, which later commands of the run take
// part (entity creation among them). Lights, the shadow range and the
// freeze are presentation; the light commands move their actor from
// cutscene data, alike on every peer.
//
// Light parameters and the shadow range are not restored; the lights and
// the freeze come back at teardown when the command had started. Main
// thread, in the Game tick.
#pragma once
#include <cstdint>

#include "core/name.h"
#include "core/string.h"
#include "core/vec3.h"
#include "cutscene/commands/cutscene_command_support.h"
#include "render/device/texture.h"

namespace Yx {

class CoLight;
class Entity;

// Whether a comma- or blank-separated token list names one of tags (an
// exact, case-sensitive match). Tokens are looked up among the names that
// exist, never added to them.
bool TagListMatches(const String& tokens, const Array<Name>& tags);

// Enables its group when the weather's tags select it and disables it
// otherwise; the cutscene's default group serves while no group is
// selected.
class CcCreateLightingGroup : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcCreateLightingGroup, true)
    void OnLoad() override;

    Name groupName;
    String includeTags;
    String excludeTags;
    bool defaultGroup = false;
};

// Every light of the cutscene's world off from its start; on again at
// teardown (also those that were off before). Never finishes, so the run
// ends through its end command or the manager's bounded skip.
class CcDisableAllLights : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcDisableAllLights, false)
    ~CcDisableAllLights() override;

    bool lightsDisabled = false;
};

// What the point and projected light commands share: the actor, its light
// of type T, and its move when Position is not near zero.
class CutsceneLightCommand : public CutsceneCommand {
public:
    Name actorName;
    vec3 position{0.0f, 0.0f, 0.0f};
    vec3 color{1.0f, 1.0f, 1.0f};
    float brightness = 1.0f;
    float specularIntensity = 0.0f;
    bool affectStaticOnly = false;

protected:
    // The actor's light of type, after moving the actor; null when the
    // actor, the light or its transform is missing.
    CoLight* PlaceLight(const RTTIType& type);
};

class CcPointLightSetProperties : public CutsceneLightCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcPointLightSetProperties, true)

    vec3 innerColor{1.0f, 1.0f, 1.0f};
    float innerRadius = 0.0f;
    float outerRadius = 10.0f;
    float innerBrightness = 1.0f;
    float flickerRate = 0.0f;
    float flickerScale = 0.0f;
    float shadowAttenuation = 0.0f;
};

class CcProjectedLightSetProperties : public CutsceneLightCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcProjectedLightSetProperties, true)

    TextureRef texture;
    vec3 projectionVector{0.0f, -1.0f, 0.0f};
    vec3 upVector{0.0f, 0.0f, -1.0f};
    float diameter = 1.0f;
    float farDistance = 1000.0f;
    float nearDistance = 1000.0f;
    float fadeInDistance = 1.0f;
    float fieldOfView = 0.0f;
    bool allowSubtractiveBlend = false;
};

// The scene graph's shadow range scale, unclamped (a value that is not
// finite is refused).
class CcSetShadowRange : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcSetShadowRange, true)
    float shadowRange = 0.1f;
};

// Frames are built without terrain level-of-detail updates until teardown.
// One flag, not a count: the first freeze torn down lifts it.
class CcFreezeTerrainLOD : public CutsceneCommand {
    YX_CUTSCENE_COMMAND_CLASS(CcFreezeTerrainLOD, true)
    ~CcFreezeTerrainLOD() override;
};

}  // namespace Yx
