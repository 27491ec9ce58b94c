/*
 * Applies a cutscene's lighting: it picks lighting groups by weather tags, turns lights off,
 * rewrites the light on an actor and changes two scene graph settings. The attribute lists bind
 * authored data to fields, and Start then acts on those fields once. Lighting groups work together
 * through the cutscene's defaultLightingGroup, which OnLoad fills and a matching group's Start
 * clears. Both light property commands go through PlaceLight to find and move their light before
 * copying values into it. Disabling the lights and freezing the terrain are undone in the
 * destructors, each behind a flag.
 */
#include "cutscene/commands/light_commands.h"

#include <cmath>

#include "core/math_util.h"
#include "core/trace.h"
#include "cutscene/cutscene.h"
#include "cutscene/cutscene_helpers.h"
#include "cutscene/cutscene_priorities.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/rtti_define.h"
#include "render/scene/co_light.h"
#include "render/scene/scene_graph.h"
#include "sim/sim_world.h"
#include "world/climate/climate_manager.h"

namespace Yx {

// The two light commands name CutsceneCommand as their parent although they share
// CutsceneLightCommand. Their attribute lists name the same parent, so the two places have to
// change together.
YX_RTTI_DEFINE(CcCreateLightingGroup, CutsceneCommand)
YX_RTTI_DEFINE(CcDisableAllLights, CutsceneCommand)
YX_RTTI_DEFINE(CcPointLightSetProperties, CutsceneCommand)
YX_RTTI_DEFINE(CcProjectedLightSetProperties, CutsceneCommand)
YX_RTTI_DEFINE(CcSetShadowRange, CutsceneCommand)
YX_RTTI_DEFINE(CcFreezeTerrainLOD, CutsceneCommand)

namespace {

constexpr const char* kLightFlagFalse = "Boolean:bool:false";
constexpr const char* kWhite = "Vector3:vec3:vec3(1,1,1)";
constexpr const char* kSpecularHelp = "How much of the point light is applied to specular calculations.";
constexpr const char* kStaticOnlyHelp = "Light only affect static meshes.";
// A Position with every component smaller than this leaves the actor put.
constexpr float kPositionEpsilon = 0.00001f;

// Codes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return. Spelling them out
// keeps the result independent of the locale, and a negative char simply counts as part of a
// token.
bool IsTagSeparator(char c) { return c == ',' || c == ' ' || (c >= 9 && c <= 13); }

bool AllValuesFinite(std::initializer_list<float> values) {
    for (float value : values)
        if (!std::isfinite(value))
            return false;
    return true;
}

// The static empty array gives the returned reference something lasting to refer to when there is
// no climate manager. With no tags, only an include list of "*" can match.
const Array<Name>& CurrentWeatherTags() {
    static const Array<Name> none;
    const ClimateManager* climate = ClimateManager::Get();
    return climate != nullptr ? climate->GetWeatherTags() : none;
}

// Every light of the current cutscene's world.
void CollectLights(Array<Component*>& out) {
    const Cutscene* run = CutsceneHelpers::Current();
    // A negative index has to be caught before the cast below: -1 as uint32_t would be 4294967295.
    if (run == nullptr || run->worldIndex < 0)
        return;
    if (EntityWorld* world = EntityWorld::Get(uint32_t(run->worldIndex)))
        CollectWorldComponents(*SimWorld::Of(world), CoLight::StaticType(), out);
}

void SetAllLights(bool enabled) {
    Array<Component*> lights(kMEMTAG_Container);
    CollectLights(lights);
    // The downcast relies on CollectLights having asked for CoLight's type. Without a current
    // cutscene or its world the array is empty and nothing changes.
    for (Component* light : lights)
        static_cast<CoLight*>(light)->enabled = enabled;
}

// A template because the declarer is typed by the concrete command while both fields belong to the
// shared base. Calling it first puts ActorName and Position at the head of both light commands'
// lists.
template <class C>
void DeclareLightStart(AttributeDeclarer<C>& d) {
    using L = CutsceneLightCommand;
    CommandAttribute(d, "ActorName", &L::actorName, "ControllingActor:Name", "The name of the actor.");
    CommandAttribute(d, "Position", &L::position, "Vector3:vec3:vec3(0,0,0)",
                     "Position of the light (0,0,0 means don't change position)");
}

}  // namespace

// Compares whole tokens, so "rain" does not match a tag "rainy". With "rain, snow" and only snow
// among the tags, the token at 0 to 4 fails, the comma and the space are skipped one at a time,
// and the token at 6 to 10 matches. An empty string, or one made of separators alone, matches
// nothing. "*" has no special meaning here; the caller deals with it.
bool TagListMatches(const String& tokens, const Array<Name>& tags) {
    const char* text = tokens.CStr();
    const int32_t length = int32_t(tokens.Length());
    // The header has no increment: each turn either steps over one separator or jumps to the end
    // of a token, and a token has at least one character, so the loop moves forward every time.
    for (int32_t i = 0; i < length;) {
        if (IsTagSeparator(text[i])) {
            ++i;
            continue;
        }
        int32_t end = i;
        while (end < length && !IsTagSeparator(text[end]))
            ++end;
        // Looked up, never interned: a token no name carries matches no tag.
        const Name token = Name::Intern(text + i, end - i, kNAME_Lookup);
        // The empty check is needed because a failed lookup yields an empty Name, which would
        // otherwise match an empty entry among the tags.
        if (!token.IsEmpty() && tags.Find(token) >= 0)
            return true;
        i = end;
    }
    return false;
}

// ---- Attributes.

const AttributeList& CcCreateLightingGroup::GetAttributeList() {
    // Static so that the returned reference outlives the call; the other lists below are held the
    // same way.
    static AttributeListHolder holder;
    return holder.Get<CcCreateLightingGroup, CutsceneCommand>([](AttributeDeclarer<CcCreateLightingGroup>& d) {
        using C = CcCreateLightingGroup;
        DeclareCommandMetadata(d, "Create Lighting Group",
                               "Marks this group as a lighting group and sets conditional group triggers", "Group");
        // The name is bound for the data's sake: OnLoad and Start below identify the group by
        // groupID alone.
        CommandAttribute(d, "GroupName", &C::groupName, "ControllingActor:Name", "Name of group");
        CommandAttribute(
            d, "IncludeTags", &C::includeTags, "String:String",
            "Comma-separated weather tags that will enable this group, or specify '*' to match all tags");
        CommandAttribute(d, "ExcludeTags", &C::excludeTags, "String:String",
                         "Comma-separated weather tags that will disable this group; higher priority than IncludeTags");
        CommandAttribute(d, "DefaultGroup", &C::defaultGroup, "Boolean:bool",
                         "If set, this group will be used automatically if no other lighting group is selected");
    });
}

const AttributeList& CcDisableAllLights::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcDisableAllLights, CutsceneCommand>([](AttributeDeclarer<CcDisableAllLights>& d) {
        DeclareCommandMetadata(d, "Disable All Lights", "Disable all point and projected lights", "Global");
    });
}

const AttributeList& CcPointLightSetProperties::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcPointLightSetProperties, CutsceneCommand>([](AttributeDeclarer<CcPointLightSetProperties>& d) {
        using C = CcPointLightSetProperties;
        using L = CutsceneLightCommand;
        DeclareCommandMetadata(d, "Set Light Properties", "Sets color, radius and other point light properties",
                               "Actor");
        DeclareLightStart(d);
        // Fields written with L belong to the base shared with the projected light, those with C
        // to this command alone. A shared field needs its attribute declared in both lists.
        CommandAttribute(d, "Color", &L::color, kWhite, "Color of the light");
        CommandAttribute(d, "Brightness", &L::brightness, "Numeric:float:1.0f", "Brightness of the light.");
        CommandAttribute(d, "InnerColor", &C::innerColor, kWhite, "Inner color of the light");
        CommandAttribute(d, "InnerRadius", &C::innerRadius, "Numeric:float:0.0f", "Inner radius of the light.");
        CommandAttribute(d, "OuterRadius", &C::outerRadius, "Numeric:float:10.0f", "Outer radius of the light.");
        CommandAttribute(d, "InnerBrightness", &C::innerBrightness, "Numeric:float:1.0f",
                         "Inner brightness of the light.");
        CommandAttribute(d, "FlickerRate", &C::flickerRate, "Numeric:float:0.0f", "Flicker rate of the light.");
        CommandAttribute(d, "FlickerScale", &C::flickerScale, "Numeric:float:0.0f", "Flicker scale of the light.");
        CommandAttribute(d, "SpecularIntensity", &L::specularIntensity, "Numeric:float:0.0f", kSpecularHelp);
        CommandAttribute(d, "ShadowAttenuation", &C::shadowAttenuation, "Numeric:float:0.0f",
                         "How much the point light is shadowed by the main scene light.");
        CommandAttribute(d, "AffectStaticOnly", &L::affectStaticOnly, kLightFlagFalse, kStaticOnlyHelp);
    });
}

const AttributeList& CcProjectedLightSetProperties::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcProjectedLightSetProperties, CutsceneCommand>(
        [](AttributeDeclarer<CcProjectedLightSetProperties>& d) {
            using C = CcProjectedLightSetProperties;
            using L = CutsceneLightCommand;
            DeclareCommandMetadata(d, "Set Projected Light Properties",
                                   "Sets texture, diameter and other parameters of projected light properties",
                                   "Actor");
            DeclareLightStart(d);
            CommandAttribute(d, "Texture", &C::texture, "TextureFilename:RsRef<Texture>",
                             "The texture to apply to the projected light.");
            CommandAttribute(d, "Color", &L::color, kWhite, "Color of the light");
            CommandAttribute(d, "Brightness", &L::brightness, "Numeric:float:1.0f", "The brightness of the light");
            CommandAttribute(d, "ProjectionVector", &C::projectionVector, "Vector3:vec3:vec3(0,-1,0)",
                             "Projection vector of light");
            CommandAttribute(d, "UpVector", &C::upVector, "Vector3:vec3:vec3(0,0,-1)", "Projection vector of light");
            CommandAttribute(d, "Diameter", &C::diameter, "Numeric:float:1.0f", "Diameter of light.");
            CommandAttribute(d, "FarDistance", &C::farDistance, "Numeric:float:1000.0f", "Far distance of light.");
            CommandAttribute(d, "NearDistance", &C::nearDistance, "Numeric:float:1000.0f",
                             "Near distance of light (attenuation start).");
            CommandAttribute(d, "FadeInDistance", &C::fadeInDistance, "Numeric:float:1.0f",
                             "Fade in distance from light position.");
            CommandAttribute(d, "FieldOfView", &C::fieldOfView, "Numeric:float:0.0f",
                             "Light field of view in degrees (0 for directional, >0 for spot).");
            CommandAttribute(d, "SpecularIntensity", &L::specularIntensity, "Numeric:float:0.0f", kSpecularHelp);
            CommandAttribute(d, "AllowSubtractiveBlend", &C::allowSubtractiveBlend, kLightFlagFalse,
                             "Allows negative brightness to render as subtractive blend.");
            CommandAttribute(d, "AffectStaticOnly", &L::affectStaticOnly, kLightFlagFalse, kStaticOnlyHelp);
        });
}

const AttributeList& CcSetShadowRange::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcSetShadowRange, CutsceneCommand>([](AttributeDeclarer<CcSetShadowRange>& d) {
        DeclareCommandMetadata(d, "Set Shadow Range", "Changes the shadow range scale.", "Global");
        CommandAttribute(d, "ShadowRange", &CcSetShadowRange::shadowRange, "Numeric:float:0.1f",
                         "Scale for the shadow range from 0.1 to 2.0.");
    });
}

const AttributeList& CcFreezeTerrainLOD::GetAttributeList() {
    static AttributeListHolder holder;
    return holder.Get<CcFreezeTerrainLOD, CutsceneCommand>([](AttributeDeclarer<CcFreezeTerrainLOD>& d) {
        DeclareCommandMetadata(d, "Freeze Terrain LOD", "Disables Terrain LOD updates.", "Global");
    });
}

// The values sit together in cutscene_priorities.h, so a change in the order of commands is made
// there and not here.
uint32_t CcCreateLightingGroup::GetPriority() const { return CutscenePriority::kCreateLightingGroup; }
uint32_t CcDisableAllLights::GetPriority() const { return CutscenePriority::kDisableAllLights; }
uint32_t CcPointLightSetProperties::GetPriority() const { return CutscenePriority::kPointLightSetProperties; }
uint32_t CcProjectedLightSetProperties::GetPriority() const {
    return CutscenePriority::kProjectedLightSetProperties;
}
uint32_t CcSetShadowRange::GetPriority() const { return CutscenePriority::kSetShadowRange; }
uint32_t CcFreezeTerrainLOD::GetPriority() const { return CutscenePriority::kFreezeTerrainLOD; }

// Each class needs its own override because *this has the concrete type only inside it; a single
// version in the base would pass the base type to CloneAuthored.
CutsceneCommand* CcCreateLightingGroup::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcDisableAllLights::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcPointLightSetProperties::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcProjectedLightSetProperties::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcSetShadowRange::Clone() const { return CloneAuthored(*this); }
CutsceneCommand* CcFreezeTerrainLOD::Clone() const { return CloneAuthored(*this); }

// ---- Lighting groups.

void CcCreateLightingGroup::OnLoad() {
    Cutscene* loading = CutsceneHelpers::Current();
    // Zero means that no default is recorded yet, so the first group loaded with the flag wins. If
    // groups 3 and 5 are both marked and 3 loads first, 3 is kept and 5 changes nothing.
    if (defaultGroup && loading != nullptr && loading->defaultLightingGroup == 0)
        loading->defaultLightingGroup = groupID;
}

void CcCreateLightingGroup::Start() {
    Cutscene* run = CutsceneHelpers::Current();
    if (run == nullptr)
        return;
    const Array<Name>& tags = CurrentWeatherTags();
    // "*" counts only as the entire string; in "*, rain" it is an ordinary token. An empty include
    // list selects nothing.
    const bool included = includeTags == "*" || TagListMatches(includeTags, tags);
    // Exclusion beats inclusion: with the tag rain active, IncludeTags "rain,fog" and ExcludeTags
    // "rain", both tests are true and the group is not selected. "*" is no wildcard in this list.
    const bool excluded = TagListMatches(excludeTags, tags);
    if (included && !excluded) {
        if (run->defaultLightingGroup != 0) {
            run->SetGroupDisabled(run->defaultLightingGroup, false);
            // Cleared so that the default group is handled once: a second matching group finds 0
            // and skips this block.
            run->defaultLightingGroup = 0;
        }
        run->SetGroupDisabled(groupID, true);
        return;
    }
    // The default group stays on while no group has been selected.
    run->SetGroupDisabled(groupID, groupID == run->defaultLightingGroup);
}

// ---- Lights.

void CcDisableAllLights::Start() {
    SetAllLights(false);
    // Records that this copy did the switching, which the destructor checks.
    lightsDisabled = true;
}

// A copy that never started, such as an authored one, leaves the lights alone. SetAllLights finds
// the world through the current cutscene, so the lights come back on only if that cutscene is
// still current when the command is destroyed.
CcDisableAllLights::~CcDisableAllLights() {
    if (lightsDisabled)
        SetAllLights(true);
}

// Finds the actor's light of the given type and moves the actor when a position was authored. Null
// means that the actor, the light or the transform is missing, and then nothing has been moved.
// The type passed in must match the class the caller casts the result to.
CoLight* CutsceneLightCommand::PlaceLight(const RTTIType& type) {
    Entity* actor = CutsceneHelpers::Instance().FindActor(actorName);
    if (actor == nullptr)
        return nullptr;
    auto* light = static_cast<CoLight*>(actor->GetComponent(type));
    CoTransform* transform = actor->GetCoTransform();
    if (light == nullptr || transform == nullptr)
        return nullptr;
    // One component of at least 0.00001 is enough, and then all three are used: (0, 0, 0.5) moves
    // the actor with x and y taken as 0, while (0.000001, 0, 0) leaves it in place. A position of
    // exactly zero can therefore not be asked for.
    const bool moves = FAbs(position.x) >= kPositionEpsilon || FAbs(position.y) >= kPositionEpsilon ||
                       FAbs(position.z) >= kPositionEpsilon;
    // An infinite component passes the size test above, and a NaN can come along with a normal
    // one, so finiteness is checked separately. A bad position skips the move but still returns
    // the light. The authored position is converted to world space before it is set.
    if (moves && IsFinite(position))
        transform->SetAbsPosition(CutsceneHelpers::Instance().ToWorldPosition(position));
    return light;
}

void CcPointLightSetProperties::Start() {
    // The cast holds because PlaceLight was asked for this very type.
    auto* light = static_cast<CoPointLight*>(PlaceLight(CoPointLight::StaticType()));
    if (light == nullptr)
        return;
    // A light with a value that is not finite would be drawn wrong.
    if (!IsFinite(color) || !IsFinite(innerColor) ||
        !AllValuesFinite({brightness, innerRadius, outerRadius, innerBrightness, flickerRate, flickerScale,
                    specularIntensity, shadowAttenuation})) {
        Trace::Printf(TT_Gameplay, TL_Error, "Set Light Properties on %s: a value is not finite; light unchanged",
                      actorName.CStr());
        return;
    }
    // Every float was checked before this first write, so the light takes the whole set or none of
    // it.
    light->color = color;
    light->brightness = brightness;
    light->innerColor = innerColor;
    light->innerRadius = innerRadius;
    light->outerRadius = outerRadius;
    light->innerBrightness = innerBrightness;
    light->flickerRate = flickerRate;
    light->flickerScale = flickerScale;
    light->specularIntensity = specularIntensity;
    light->shadowAttenuation = shadowAttenuation;
    light->affectStaticOnly = affectStaticOnly;
    // Raised after the last field so that it covers the complete set of values.
    light->changed = true;
}

void CcProjectedLightSetProperties::Start() {
    auto* light = static_cast<CoProjectedLight*>(PlaceLight(CoProjectedLight::StaticType()));
    if (light == nullptr)
        return;
    // Position is not listed because PlaceLight has already checked it; the texture and the two
    // flags cannot be non-finite.
    if (!IsFinite(color) || !IsFinite(projectionVector) || !IsFinite(upVector) ||
        !AllValuesFinite({brightness, diameter, farDistance, nearDistance, fadeInDistance, fieldOfView,
                    specularIntensity})) {
        Trace::Printf(TT_Gameplay, TL_Error,
                      "Set Projected Light Properties on %s: a value is not finite; light unchanged",
                      actorName.CStr());
        return;
    }
    light->projectionVector = projectionVector;
    light->upVector = upVector;
    // The diameter and the texture go through setters while the other values are plain fields;
    // keep it so, since a direct write would bypass whatever the setters do.
    light->SetDiameter(diameter);
    light->farDistance = farDistance;
    light->nearDistance = nearDistance;
    light->fadeInDistance = fadeInDistance;
    light->fieldOfView = fieldOfView;
    // Separate from changed below: it follows the vectors, diameter, distances and field of view,
    // the values that shape the projection.
    light->projectionChanged = true;
    light->SetTexture(texture);
    light->allowSubtractiveBlend = allowSubtractiveBlend;
    light->affectStaticOnly = affectStaticOnly;
    light->brightness = brightness;
    light->specularIntensity = specularIntensity;
    light->color = color;
    light->changed = true;
}

// ---- Renderer settings.

void CcSetShadowRange::Start() {
    // A NaN or an infinity leaves the present range as it is; a finite value is passed on as
    // authored.
    if (!std::isfinite(shadowRange))
        return;
    if (SceneGraph* scene = SceneGraph::Get())
        scene->SetShadowRange(shadowRange);
}

// Sets no flag of its own, unlike CcDisableAllLights; the destructor goes by the command's started
// flag instead.
void CcFreezeTerrainLOD::Start() {
    if (SceneGraph* scene = SceneGraph::Get())
        scene->RenderState().freezeTerrainLod = true;
}

CcFreezeTerrainLOD::~CcFreezeTerrainLOD() {
    // Without this check, destroying a copy that never ran would unfreeze the terrain under
    // another command that had frozen it.
    if (!started)
        return;
    // Looked up again and not kept from Start, so a scene graph that is gone by teardown is simply
    // skipped.
    if (SceneGraph* scene = SceneGraph::Get())
        scene->RenderState().freezeTerrainLod = false;
}

}  // namespace Yx
