// The cutscenes namespace and the debug namespace's cutscene authoring
// functions, over the manager and the instances it holds.
//
// Every function checks its argument count first (a wrong count: no effect,
// no value). A reference is an engine object value: one whose cutscene has
// finished resolves to nothing, and one the manager no longer holds is
// refused too, so no call reaches a freed reference.
#include <cmath>

#include "core/euler.h"
#include "core/quat.h"
#include "core/string.h"
#include "cutscene/cutscene.h"
#include "cutscene/cutscene_command.h"
#include "cutscene/cutscene_helpers.h"
#include "cutscene/cutscene_manager.h"
#include "object/entity/co_transform.h"
#include "object/entity/entity.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "render/device/texture.h"
#include "render/scene/co_light.h"

namespace Yx {

namespace {

// Gives Lua scripts control of cutscenes: starting, chaining, stopping, configuring and asking
// about them, plus debug functions to preview one and to inspect or adjust its actors and lights.
// A call checks its argument count, turns its arguments into a held reference, a resource or an
// actor, and then works on the manager or on the reference's own instance, so settings touch that
// run and not the shared resource. The debug functions share one debug cutscene kept by the
// manager, which must be loaded or playing for its actors to be found. Each function returns the
// number of values it pushed.
bool ArgCount(lua_State* L, int count) { return lua_gettop(L) == count; }
bool ArgCount(lua_State* L, int least, int most) {
    const int count = lua_gettop(L);
    return count >= least && count <= most;
}

// The live reference at index that the manager holds, else null.
CutsceneRef* RefArgument(lua_State* L, int index) {
    // The cast rejects objects of other types and EntryIndex rejects references the manager has
    // dropped, a negative index meaning not held. A non-null result also proves that the manager
    // exists, which is why callers use CutsceneManager::Get() afterwards without testing it.
    CutsceneManager* manager = CutsceneManager::Get();
    auto* ref = RTTICast<CutsceneRef>(LuaToObject(L, index));
    return manager != nullptr && manager->EntryIndex(ref) >= 0 ? ref : nullptr;
}

// An optional boolean: absent or nil gives fallback.
bool OptionalBool(lua_State* L, int index, bool fallback) {
    return lua_isnoneornil(L, index) ? fallback : LuaToBool(L, index);
}

// lua_tonumber gives 0 for a value it cannot convert, so a wrong argument type reads as 0 and
// raises no error; a numeric string such as "2.5" is converted.
float FloatArgument(lua_State* L, int index) { return LuaNumberToFloat(lua_tonumber(L, index)); }

int PushBool(lua_State* L, bool value) {
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

// Lua makes its own copy of the text, so callers may pass a temporary String.
int PushText(lua_State* L, const String& text) {
    lua_pushstring(L, text.CStr());
    return 1;
}

// The Cutscene resource a name argument names, or an empty reference.
RsRefBase ResourceArgument(lua_State* L, int index) {
    // A missing name and an empty one both give the empty reference, so callers need only test
    // IsValid.
    const char* name = LuaGetResourceName(L, index);
    if (name == nullptr || name[0] == '\0')
        return RsRefBase();
    return RsRef<Cutscene>::Resolve(name);
}

// Makes a reference for the resource argument, plays it when play is set
// and pushes it (nil when none was made).
int StartOrLoad(lua_State* L, bool play) {
    // A missing manager, a wrong count or an unusable resource gives the script no value at all,
    // whereas a reference that could not be made or did not survive gives nil.
    CutsceneManager* manager = CutsceneManager::Get();
    if (manager == nullptr || !ArgCount(L, 1, 2))
        return 0;
    const RsRefBase resource = ResourceArgument(L, 1);
    if (!resource.IsValid())
        return 0;
    // The optional second argument goes to the creation, not to the play call, and counts as false
    // when left out.
    CutsceneRef* ref = manager->CreateCutsceneRef(resource, OptionalBool(L, 2, false));
    if (ref != nullptr && play)
        manager->PlayCutscene(*ref, false);
    // A reference that finished at once is gone: nil then.
    LuaPushObject(L, manager->EntryIndex(ref) >= 0 ? ref : nullptr);
    return 1;
}

int StartCutscene(lua_State* L) { return StartOrLoad(L, true); }
// Makes the same reference as StartCutscene but never plays it. The script can set its origin,
// actors and flags first and then call PlayCutscene on it.
int LoadAndPauseCutscene(lua_State* L) { return StartOrLoad(L, false); }

int PlayCutscene(lua_State* L) {
    if (!ArgCount(L, 1, 2))
        return 0;
    if (CutsceneRef* ref = RefArgument(L, 1))
        CutsceneManager::Get()->PlayCutscene(*ref, OptionalBool(L, 2, false));
    return 0;
}

int PauseCutscene(lua_State* L) {
    if (!ArgCount(L, 1))
        return 0;
    if (CutsceneRef* ref = RefArgument(L, 1))
        CutsceneManager::Get()->PauseCutscene(*ref);
    return 0;
}

int StopCutscene(lua_State* L) {
    if (!ArgCount(L, 1, 3))
        return 0;
    // The two options have opposite defaults: the second argument counts as true when absent, the
    // third as false. StopCutscene(ref, nil, true) therefore sets the third and keeps the default
    // of the second.
    if (CutsceneRef* ref = RefArgument(L, 1))
        CutsceneManager::Get()->StopCutscene(*ref, OptionalBool(L, 2, true), OptionalBool(L, 3, false));
    return 0;
}

int StopAllCutscenes(lua_State* L) {
    if (ArgCount(L, 0))
        if (CutsceneManager* manager = CutsceneManager::Get())
            manager->StopAllCutscenes(true);
    return 0;
}

int StopAllCutscenesInDomain(lua_State* L) {
    if (!ArgCount(L, 1))
        return 0;
    // An argument that gives no domain stops nothing; it is not taken to mean every domain.
    Domain* domain = LuaGetDomain(L, 1);
    if (CutsceneManager* manager = CutsceneManager::Get(); manager != nullptr && domain != nullptr)
        manager->StopAllCutscenesInDomain(domain);
    return 0;
}

int SkipAllCutscenes(lua_State* L) {
    if (ArgCount(L, 0))
        if (CutsceneManager* manager = CutsceneManager::Get())
            manager->SkipAllCutscenes();
    return 0;
}

int IsPlaying(lua_State* L) {
    if (!ArgCount(L, 1))
        return 0;
    CutsceneRef* ref = RefArgument(L, 1);
    // A reference that no longer resolves answers false, so scripts can poll with an old one. No
    // value comes back only for a wrong argument count.
    return PushBool(L, ref != nullptr && CutsceneManager::Get()->IsPlaying(ref));
}

int IsCutscenePlaying(lua_State* L) {
    if (!ArgCount(L, 0, 1))
        return 0;
    CutsceneManager* manager = CutsceneManager::Get();
    if (manager == nullptr)
        return PushBool(L, false);
    // With a reference: that cutscene; without (or not an object): any in
    // cutscene mode.
    if (lua_gettop(L) == 1 && LuaToObject(L, 1) != nullptr) {
        // An object that is not a held reference answers false here and does not fall through to
        // the general question below.
        CutsceneRef* ref = RefArgument(L, 1);
        return PushBool(L, ref != nullptr && manager->IsPlaying(ref));
    }
    return PushBool(L, manager->IsCutscenePlaying());
}

int HasCutsceneBeenViewed(lua_State* L) {
    if (!ArgCount(L, 1))
        return 0;
    CutsceneManager* manager = CutsceneManager::Get();
    const RsRefBase resource = ResourceArgument(L, 1);
    // An unknown resource gives no value, so a script can tell it from a cutscene that exists but
    // has not been viewed, which gives false.
    if (manager == nullptr || !resource.IsValid())
        return 0;
    return PushBool(L, manager->HasBeenViewed(resource));
}

int GetCutsceneDuration(lua_State* L) {
    if (!ArgCount(L, 1))
        return 0;
    CutsceneRef* ref = RefArgument(L, 1);
    if (ref == nullptr)
        return 0;
    // The length is the start time of the last command, which is the latest because the load pass
    // sorts by start time. Starts of 0, 2.5 and 7 give 7, and an empty or absent timeline gives 0.
    // Whatever the last command does after it starts is not counted.
    const CutsceneTimeline* timeline = ref->Instance().timeline;
    const float duration =
        timeline != nullptr && !timeline->commands.IsEmpty() ? timeline->commands.Back()->startTime : 0.0f;
    lua_pushnumber(L, duration);
    return 1;
}

int ChainCutscene(lua_State* L) {
    if (!ArgCount(L, 2))
        return 0;
    CutsceneRef* ref = RefArgument(L, 1);
    CutsceneRef* next = RefArgument(L, 2);
    // The link is one way and is set only if both references are held. A second call with the same
    // first reference replaces the earlier link.
    if (ref != nullptr && next != nullptr)
        ref->next = next;
    return 0;
}

int SetOriginPosition(lua_State* L) {
    if (!ArgCount(L, 4))
        return 0;
    if (CutsceneRef* ref = RefArgument(L, 1))
        ref->Instance().originMatrix.SetTranslation(
            vec3(FloatArgument(L, 2), FloatArgument(L, 3), FloatArgument(L, 4)));
    return 0;
}

int SetOriginOrientation(lua_State* L) {
    if (!ArgCount(L, 4))
        return 0;
    // The cutscene keeps its rotation in originRotation as well as having originMatrix, so the
    // angles go through the reference's method and neither member is written here.
    if (CutsceneRef* ref = RefArgument(L, 1))
        ref->SetOriginOrientation(Euler(FloatArgument(L, 2), FloatArgument(L, 3), FloatArgument(L, 4)));
    return 0;
}

int AddNamedEntity(lua_State* L) {
    if (!ArgCount(L, 3))
        return 0;
    CutsceneRef* ref = RefArgument(L, 1);
    if (ref == nullptr)
        return 0;
    // The entity is handed on without a test, so BindActor also receives whatever LuaGetEntity
    // gives for an argument that is not an entity.
    Entity* entity = LuaGetEntity(L, 3);
    ref->Instance().BindActor(Name::Intern(LuaToString(L, 2)), entity);
    return 0;
}

int GetEntityByName(lua_State* L) {
    if (!ArgCount(L, 2))
        return 0;
    CutsceneRef* ref = RefArgument(L, 1);
    if (ref == nullptr)
        return 0;
    // Asks this reference's own instance, so the answer does not depend on which cutscene is
    // current, unlike the debug lookups through FindActor.
    LuaPushObject(L, ref->Instance().GetActor(Name::Intern(LuaToString(L, 2))));
    return 1;
}

int LeaveNonActors(lua_State* L) {
    if (!ArgCount(L, 2))
        return 0;
    if (CutsceneRef* ref = RefArgument(L, 1)) {
        // True empties the list and false puts back the default types. LeaveNonActors(ref, true)
        // followed by one HideNonActorsOfType call thus leaves exactly that one type in the list.
        if (LuaToBool(L, 2))
            ref->Instance().nonActorTypes.Clear();
        else
            ref->Instance().ResetNonActorTypes();
    }
    return 0;
}

int HideNonActorsOfType(lua_State* L) {
    if (!ArgCount(L, 2))
        return 0;
    if (CutsceneRef* ref = RefArgument(L, 1))
        ref->Instance().nonActorTypes.PushBack(Name::Intern(LuaToString(L, 2)));
    return 0;
}

// Takes its reference and changes nothing: LeaveNonActors(true) empties the
// list.
int ClearAllNonActorTypes(lua_State* L) {
    if (ArgCount(L, 1))
        (void)RefArgument(L, 1);
    return 0;
}

int ShutPlayerUp(lua_State* L) {
    if (!ArgCount(L, 2))
        return 0;
    if (CutsceneRef* ref = RefArgument(L, 1))
        ref->Instance().shutPlayerUp = LuaToBool(L, 2);
    return 0;
}

int DetachPlayer(lua_State* L) {
    if (!ArgCount(L, 2))
        return 0;
    if (CutsceneRef* ref = RefArgument(L, 1))
        ref->Instance().detachPlayer = LuaToBool(L, 2);
    return 0;
}

// Shared by the scripted setter and the debug preview so that both set the same pair of flags. No
// function here turns playForever off again.
void MakePlayForever(Cutscene& instance) {
    instance.playForever = true;
    instance.skippable = false;
}

int SetCutscenePlayForever(lua_State* L) {
    if (!ArgCount(L, 1))
        return 0;
    if (CutsceneRef* ref = RefArgument(L, 1))
        MakePlayForever(ref->Instance());
    return 0;
}

int SetCutsceneCanNeverBeSkipped(lua_State* L) {
    if (!ArgCount(L, 1))
        return 0;
    if (CutsceneRef* ref = RefArgument(L, 1)) {
        // Sets a flag of its own besides clearing skippable, so the request stays distinguishable
        // from the cleared skippable that playing forever also leaves.
        ref->Instance().canNeverBeSkipped = true;
        ref->Instance().skippable = false;
    }
    return 0;
}

int SetCutsceneNoSnapCamerasOnCleanUp(lua_State* L) {
    if (!ArgCount(L, 1))
        return 0;
    if (CutsceneRef* ref = RefArgument(L, 1))
        ref->Instance().snapCamerasOnCleanUp = false;
    return 0;
}

// Takes its reference and flag and changes nothing here.
int SetCutsceneDestroyHotrods(lua_State* L) {
    if (ArgCount(L, 2))
        (void)RefArgument(L, 1);
    return 0;
}

int SetCutsceneDomain(lua_State* L) {
    if (!ArgCount(L, 2))
        return 0;
    if (CutsceneRef* ref = RefArgument(L, 1))
        ref->Instance().domain = LuaGetDomain(L, 2);
    return 0;
}

int OverrideAllCutsceneDomains(lua_State* L) {
    if (ArgCount(L, 1))
        if (CutsceneManager* manager = CutsceneManager::Get())
            manager->domainOverride = LuaGetDomain(L, 1);
    return 0;
}

int ClearCutsceneDomainOverride(lua_State* L) {
    if (ArgCount(L, 0))
        if (CutsceneManager* manager = CutsceneManager::Get())
            manager->domainOverride = nullptr;
    return 0;
}

// A light userdata's integer (so -1 and -2 survive), a number truncated and
// clamped (NaN gives 0), else 0.
int SetCutsceneTeamTypeOverride(lua_State* L) {
    if (!ArgCount(L, 2))
        return 0;
    if (CutsceneRef* ref = RefArgument(L, 1))
        ref->Instance().teamTypeOverride = int32_t(LuaToIntOrPointer(L, 2));
    return 0;
}

// ---- debug

// The debug cutscene's entry is loaded to playing: it is then current for
// actor lookups.
Cutscene* LiveDebugCutscene() {
    CutsceneManager* manager = CutsceneManager::Get();
    if (manager == nullptr)
        return nullptr;
    // The range test relies on the order of the state values: kLoaded, kPlaying and any state
    // numbered between them count as live. Reordering those values would change which debug
    // functions work.
    const int32_t state = manager->StateOf(manager->DebugCutscene());
    return state >= CutsceneManager::kLoaded && state <= CutsceneManager::kPlaying
               ? &manager->DebugCutscene()->Instance()
               : nullptr;
}

// Places cutscene's origin at the local player.
void PlaceAtPlayer(CutsceneRef& ref) {
    // Without a local player, or with one that has no transform, the origin stays as it was and
    // the cutscene still plays.
    Entity* player = CutsceneHelpers::Instance().GetLocalPlayer();
    CoTransform* transform = player != nullptr ? player->GetCoTransform() : nullptr;
    if (transform == nullptr)
        return;
    ref.Instance().originMatrix.SetTranslation(transform->GetAbsPosition());
    // Turned into angles because SetOriginOrientation takes an Euler, the same path a script's own
    // angles take.
    ref.SetOriginOrientation(quat::ToEuler(transform->GetAbsOrientation()));
}

// Stops everything, builds the text's cutscene and makes it the debug one.
CutsceneRef* BuildDebugCutscene(lua_State* L) {
    // The steps are ordered: everything is stopped before the new text is loaded, and the debug
    // flag is already set while it loads. SetDebugCutscene is called even when the text gave no
    // reference, so the manager hears of the failure as well. The text has to be the caller's
    // first argument.
    CutsceneManager* manager = CutsceneManager::Get();
    if (manager == nullptr)
        return nullptr;
    manager->StopAllCutscenes(true);
    CutsceneHelpers::Instance().debugCutscene = true;
    CutsceneRef* ref = manager->LoadFromString(LuaToString(L, 1));
    manager->SetDebugCutscene(ref);
    return ref;
}

int RunString(lua_State* L, bool atPlayer) {
    if (!ArgCount(L, 1))
        return 0;
    CutsceneRef* ref = BuildDebugCutscene(L);
    if (ref != nullptr) {
        // The origin is set before playback starts, so commands at time 0 already run relative to
        // the player.
        if (atPlayer)
            PlaceAtPlayer(*ref);
        CutsceneManager::Get()->PlayCutscene(*ref, false);
    }
    LuaPushObject(L, ref);
    return 1;
}

int RunCutsceneString(lua_State* L) { return RunString(L, false); }
int RunCutsceneStringAtPlayer(lua_State* L) { return RunString(L, true); }

int PreviewCutsceneAndPauseAtTime(lua_State* L) {
    if (!ArgCount(L, 2))
        return 0;
    const float time = FloatArgument(L, 2);
    CutsceneRef* ref = BuildDebugCutscene(L);
    if (ref != nullptr)
        CutsceneManager::Get()->PreviewAtTime(time);
    // Previewing can finish the cutscene, so the reference is looked up again and nil is pushed
    // when the manager no longer holds it.
    LuaPushObject(L, CutsceneManager::Get() != nullptr && CutsceneManager::Get()->EntryIndex(ref) >= 0 ? ref : nullptr);
    return 1;
}

int StartCutscenePreview(lua_State* L) {
    CutsceneManager* manager = CutsceneManager::Get();
    if (manager == nullptr || !ArgCount(L, 1, 2))
        return 0;
    const RsRefBase resource = ResourceArgument(L, 1);
    if (!resource.IsValid())
        return 0;
    // Stops only the previous preview, unlike the functions that run a string, which stop every
    // cutscene. A negative index means the previous one has already left the manager and nothing
    // is stopped. The index is used at once because it stands for a place in the manager's
    // entries.
    if (CutsceneRef* previous = manager->DebugCutscene())
        if (const int32_t index = manager->EntryIndex(previous); index >= 0)
            manager->StopCutsceneAt(uint32_t(index), true);
    CutsceneHelpers::Instance().debugCutscene = true;
    CutsceneRef* ref = manager->CreateCutsceneRef(resource, false);
    manager->SetDebugCutscene(ref);
    if (ref != nullptr) {
        // As when running a string, the origin must be in place before the play call below. The
        // second argument asks for it and counts as false when absent.
        if (OptionalBool(L, 2, false))
            PlaceAtPlayer(*ref);
        manager->PlayCutscene(*ref, false);
    }
    LuaPushObject(L, manager->EntryIndex(ref) >= 0 ? ref : nullptr);
    return 1;
}

int SetPreviewCutscenePlayForever(lua_State* L) {
    if (ArgCount(L, 0))
        if (Cutscene* cutscene = LiveDebugCutscene())
            MakePlayForever(*cutscene);
    return 0;
}

// The actor of name, looked up with the debug cutscene current (or none).
Entity* DebugActor(const char* name) {
    // FindActor takes no cutscene, so the scope supplies one for the length of the lookup. With no
    // live debug cutscene the scope is given null and the lookup still takes place.
    CurrentCutscene scope(LiveDebugCutscene());
    return CutsceneHelpers::Instance().FindActor(Name::Intern(name));
}

// The cutscene camera's pose in the debug cutscene's space (world space
// without one): a local read for the console, nothing else depends on it.
bool CameraPose(vec3* position, quat* rotation) {
    Entity* camera = GetCutsceneGameServices().ActiveCamera();
    CoTransform* transform = camera != nullptr ? camera->GetCoTransform() : nullptr;
    // Without a camera or its transform both outputs stay unwritten, so callers may read them only
    // after a true result.
    if (transform == nullptr)
        return false;
    *position = transform->GetAbsPosition();
    *rotation = transform->GetAbsOrientation();
    if (const Cutscene* cutscene = LiveDebugCutscene()) {
        // Undoes the origin: first its translation is subtracted, then its rotation reversed, and
        // swapping the two would give another point. With the origin at (10, 0, 0) unrotated, a
        // camera at (12, 0, 5) reads as (2, 0, 5). The conjugate is the inverse only for a unit
        // quaternion, so originRotation must be normalized. A camera turned exactly like the
        // origin gives the identity rotation.
        const quat inverse = cutscene->originRotation.Conjugate();
        *position = quat::Rotate(*position - cutscene->originMatrix.GetTranslation(), inverse);
        *rotation = quat::Multiply(inverse, *rotation);
    }
    return true;
}

bool ActorPose(const char* name, vec3* position, quat* rotation) {
    // The exact lower-case word is reserved for the active camera, so an actor of that name cannot
    // be reached through this function.
    if (std::string_view(name) == "camera")
        return CameraPose(position, rotation);
    // Must last until the return, so that both the lookup and the local transform are worked out
    // with the same cutscene current.
    CurrentCutscene scope(LiveDebugCutscene());
    Entity* actor = CutsceneHelpers::Instance().FindActor(Name::Intern(name));
    return actor != nullptr && CutsceneHelpers::Instance().GetActorLocalTransform(*actor, rotation, position);
}

int GetCutsceneActorPosition(lua_State* L) {
    if (!ArgCount(L, 1))
        return 0;
    vec3 position;
    quat rotation;
    // An unknown actor gives an empty text, which a console can tell from a real position. The
    // uninitialized vector is read only once ActorPose has returned true.
    if (!ActorPose(LuaToString(L, 1), &position, &rotation))
        return PushText(L, String());
    // Each number has six decimals: (1.5, 0, -2) gives "1.500000, 0.000000, -2.000000".
    return PushText(L, String::Format("%f, %f, %f", double(position.x), double(position.y), double(position.z)));
}

int GetCutsceneActorOrientation(lua_State* L) {
    if (!ArgCount(L, 1))
        return 0;
    vec3 position;
    quat rotation;
    if (!ActorPose(LuaToString(L, 1), &position, &rotation))
        return PushText(L, String());
    // The pose comes back as a quaternion and is turned into three angles, the form
    // SetOriginOrientation also takes.
    const Euler angles = quat::ToEuler(rotation);
    return PushText(L, String::Format("%f, %f, %f", double(angles.x), double(angles.y), double(angles.z)));
}

int ControlCutsceneEntity(lua_State* L) {
    if (!ArgCount(L, 1))
        return 0;
    CutsceneManager* manager = CutsceneManager::Get();
    // Tested on its own because DebugActor would also search with no cutscene current, and control
    // is meant for actors of a live debug cutscene.
    if (manager == nullptr || LiveDebugCutscene() == nullptr)
        return PushBool(L, false);
    Entity* actor = DebugActor(LuaToString(L, 1));
    if (actor == nullptr)
        return PushBool(L, false);
    // Control outlasts this call; EndCutsceneEntityControl ends it and needs no name, as the
    // manager keeps track of it.
    manager->BeginEntityControl(actor);
    return PushBool(L, true);
}

int EndCutsceneEntityControl(lua_State* L) {
    if (ArgCount(L, 0))
        if (CutsceneManager* manager = CutsceneManager::Get())
            manager->EndEntityControl();
    return 0;
}

// Reads the actor's name from argument 1, so each light function must keep the name first. Null
// stands both for an unknown actor and for one without this kind of light, and callers treat the
// two alike.
template <class Light>
Light* DebugLight(lua_State* L) {
    Entity* actor = DebugActor(LuaToString(L, 1));
    return actor != nullptr ? actor->GetComponent<Light>() : nullptr;
}

int GetPointLightProperties(lua_State* L) {
    if (!ArgCount(L, 1))
        return 0;
    const CoPointLight* light = DebugLight<CoPointLight>(L);
    // A missing light gives an empty text, not a row of zeros that would look like real settings.
    if (light == nullptr)
        return PushText(L, String());
    // The 14 numbers stand in the order SetPointLightProperties takes them after the name, so the
    // field at place n is argument n + 1 there: brightness is field 4 and argument 5. Changing the
    // order in one function means changing it in the other.
    return PushText(
        L,
        String::Format("%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f", double(light->color.x), double(light->color.y),
                       double(light->color.z), double(light->brightness), double(light->flickerRate),
                       double(light->flickerScale), double(light->innerColor.x), double(light->innerColor.y),
                       double(light->innerColor.z), double(light->innerBrightness), double(light->innerRadius),
                       double(light->outerRadius), double(light->shadowAttenuation), double(light->specularIntensity)));
}

int SetPointLightProperties(lua_State* L) {
    // One name and 14 numbers. All must be given, since there is no way to leave a single property
    // as it is.
    if (!ArgCount(L, 15))
        return 0;
    CoPointLight* light = DebugLight<CoPointLight>(L);
    if (light == nullptr)
        return 0;
    // Values are written straight into the component without a range check, and a non-numeric
    // argument is stored as 0.
    light->color = vec3(FloatArgument(L, 2), FloatArgument(L, 3), FloatArgument(L, 4));
    light->brightness = FloatArgument(L, 5);
    light->flickerRate = FloatArgument(L, 6);
    light->flickerScale = FloatArgument(L, 7);
    light->innerColor = vec3(FloatArgument(L, 8), FloatArgument(L, 9), FloatArgument(L, 10));
    light->innerBrightness = FloatArgument(L, 11);
    light->innerRadius = FloatArgument(L, 12);
    light->outerRadius = FloatArgument(L, 13);
    light->shadowAttenuation = FloatArgument(L, 14);
    light->specularIntensity = FloatArgument(L, 15);
    return 0;
}

int GetProjectedLightProperties(lua_State* L) {
    if (!ArgCount(L, 1))
        return 0;
    const CoProjectedLight* light = DebugLight<CoProjectedLight>(L);
    if (light == nullptr)
        return PushText(L, String());
    // An unset texture, or one without a name, becomes an empty last field, because a null pointer
    // must not reach %s.
    const char* texture = light->texture.IsValid() ? light->texture.GetName() : nullptr;
    return PushText(L, String::Format("%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%f,%s", double(light->projectionVector.x),
                                      double(light->projectionVector.y), double(light->projectionVector.z),
                                      double(light->upVector.x), double(light->upVector.y), double(light->upVector.z),
                                      double(light->color.x), double(light->color.y), double(light->color.z),
                                      double(light->diameter), double(light->brightness),
                                      double(light->specularIntensity), texture != nullptr ? texture : ""));
}

int SetProjectedLightProperties(lua_State* L) {
    // One name, 12 numbers and the texture name.
    if (!ArgCount(L, 14))
        return 0;
    CoProjectedLight* light = DebugLight<CoProjectedLight>(L);
    if (light == nullptr)
        return 0;
    light->projectionVector = vec3(FloatArgument(L, 2), FloatArgument(L, 3), FloatArgument(L, 4));
    light->upVector = vec3(FloatArgument(L, 5), FloatArgument(L, 6), FloatArgument(L, 7));
    // Argument 8 is the diameter and 9 to 11 are the colour. The diameter is set through its own
    // method, while the vectors and the plain numbers are written directly.
    light->SetDiameter(FloatArgument(L, 8));
    light->color = vec3(FloatArgument(L, 9), FloatArgument(L, 10), FloatArgument(L, 11));
    light->brightness = FloatArgument(L, 12);
    light->specularIntensity = FloatArgument(L, 13);
    // Raised on every call that finds a light, even when the new vectors and diameter equal the
    // old ones. It comes after those writes, so it never announces values still to be stored.
    light->projectionChanged = true;
    const char* texture = LuaToString(L, 14);
    // An empty name clears the texture, which lets the empty last field of
    // GetProjectedLightProperties be passed back unchanged.
    light->SetTexture(texture[0] != '\0' ? TextureRef::Resolve(texture) : TextureRef());
    return 0;
}

}  // namespace

// Binds a script-side table and name to a function above. Those functions are local to this source
// file, so a new one stays out of reach of scripts until it has a line here. Scripts depend on the
// quoted name: changing it breaks them, while renaming the C++ function does not.
YX_SCRIPT_FUNCTION(debug, "PreviewCutsceneAndPauseAtTime", PreviewCutsceneAndPauseAtTime)
YX_SCRIPT_FUNCTION(debug, "RunCutsceneStringAtPlayer", RunCutsceneStringAtPlayer)
YX_SCRIPT_FUNCTION(debug, "RunCutsceneString", RunCutsceneString)
YX_SCRIPT_FUNCTION(debug, "SetPreviewCutscenePlayForever", SetPreviewCutscenePlayForever)
YX_SCRIPT_FUNCTION(debug, "GetCutsceneActorPosition", GetCutsceneActorPosition)
YX_SCRIPT_FUNCTION(debug, "GetCutsceneActorOrientation", GetCutsceneActorOrientation)
YX_SCRIPT_FUNCTION(debug, "ControlCutsceneEntity", ControlCutsceneEntity)
YX_SCRIPT_FUNCTION(debug, "EndCutsceneEntityControl", EndCutsceneEntityControl)
YX_SCRIPT_FUNCTION(debug, "GetPointLightProperties", GetPointLightProperties)
YX_SCRIPT_FUNCTION(debug, "SetPointLightProperties", SetPointLightProperties)
YX_SCRIPT_FUNCTION(debug, "GetProjectedLightProperties", GetProjectedLightProperties)
YX_SCRIPT_FUNCTION(debug, "SetProjectedLightProperties", SetProjectedLightProperties)
YX_SCRIPT_FUNCTION(debug, "StartCutscenePreview", StartCutscenePreview)

YX_SCRIPT_FUNCTION(cutscenes, "StopAllCutscenesInDomain", StopAllCutscenesInDomain)
YX_SCRIPT_FUNCTION(cutscenes, "StopAllCutscenes", StopAllCutscenes)
YX_SCRIPT_FUNCTION(cutscenes, "StartCutscene", StartCutscene)
YX_SCRIPT_FUNCTION(cutscenes, "HasCutsceneBeenViewed", HasCutsceneBeenViewed)
YX_SCRIPT_FUNCTION(cutscenes, "LoadAndPauseCutscene", LoadAndPauseCutscene)
YX_SCRIPT_FUNCTION(cutscenes, "SetOriginPosition", SetOriginPosition)
YX_SCRIPT_FUNCTION(cutscenes, "SetOriginOrientation", SetOriginOrientation)
YX_SCRIPT_FUNCTION(cutscenes, "AddNamedEntity", AddNamedEntity)
YX_SCRIPT_FUNCTION(cutscenes, "GetEntityByName", GetEntityByName)
YX_SCRIPT_FUNCTION(cutscenes, "LeaveNonActors", LeaveNonActors)
YX_SCRIPT_FUNCTION(cutscenes, "HideNonActorsOfType", HideNonActorsOfType)
YX_SCRIPT_FUNCTION(cutscenes, "ShutPlayerUp", ShutPlayerUp)
YX_SCRIPT_FUNCTION(cutscenes, "DetachPlayer", DetachPlayer)
YX_SCRIPT_FUNCTION(cutscenes, "PlayCutscene", PlayCutscene)
YX_SCRIPT_FUNCTION(cutscenes, "IsPlaying", IsPlaying)
YX_SCRIPT_FUNCTION(cutscenes, "GetCutsceneDuration", GetCutsceneDuration)
YX_SCRIPT_FUNCTION(cutscenes, "StopCutscene", StopCutscene)
YX_SCRIPT_FUNCTION(cutscenes, "PauseCutscene", PauseCutscene)
YX_SCRIPT_FUNCTION(cutscenes, "SetCutscenePlayForever", SetCutscenePlayForever)
YX_SCRIPT_FUNCTION(cutscenes, "SetCutsceneCanNeverBeSkipped", SetCutsceneCanNeverBeSkipped)
YX_SCRIPT_FUNCTION(cutscenes, "SetCutsceneNoSnapCamerasOnCleanUp", SetCutsceneNoSnapCamerasOnCleanUp)
YX_SCRIPT_FUNCTION(cutscenes, "SetCutsceneDestroyHotrods", SetCutsceneDestroyHotrods)
YX_SCRIPT_FUNCTION(cutscenes, "SkipAllCutscenes", SkipAllCutscenes)
YX_SCRIPT_FUNCTION(cutscenes, "SetCutsceneDomain", SetCutsceneDomain)
YX_SCRIPT_FUNCTION(cutscenes, "OverrideAllCutsceneDomains", OverrideAllCutsceneDomains)
YX_SCRIPT_FUNCTION(cutscenes, "ClearCutsceneDomainOverride", ClearCutsceneDomainOverride)
YX_SCRIPT_FUNCTION(cutscenes, "ChainCutscene", ChainCutscene)
YX_SCRIPT_FUNCTION(cutscenes, "SetCutsceneTeamTypeOverride", SetCutsceneTeamTypeOverride)
YX_SCRIPT_FUNCTION(cutscenes, "IsCutscenePlaying", IsCutscenePlaying)
YX_SCRIPT_FUNCTION(cutscenes, "ClearAllNonActorTypes", ClearAllNonActorTypes)

}  // namespace Yx
