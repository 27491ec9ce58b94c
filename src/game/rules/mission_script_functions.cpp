// The mission script functions of the game namespace: outcomes, ending,
// objectives, lookups of the game mission's tree, domains, object-set
// phases, cutscene preloads and the cancel-triggers flag.
//
// Every function checks its argument count first ("exactly n": any other
// count does nothing and returns no value), ignores a value that is not a
// mission, and does nothing (returning no value) without a game mission:
// the root mission of the current session's rules. None raises a script
// error.
#include <cmath>

#include "cutscene/cutscene_manager.h"
#include "game/rules/game_rules.h"
#include "game/rules/mission.h"
#include "game/rules/mission_script_functions.h"
#include "game/rules/rules_application.h"
#include "object/entity/domain.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"
#include "object/script/script_object_values.h"
#include "resources/rs_clump.h"

namespace Yx {

namespace {

// Set by a script since the game started; otherwise the configuration's.
bool g_cancelTriggersSet = false;
// Read only while g_cancelTriggersSet is true. SetCancelTriggersEnabled writes both together, so
// this initial value never reaches a caller.
bool g_cancelTriggers = true;

// Null both without current rules and when the rules have no root mission, so callers test a
// single pointer.
Mission* CurrentGameMission() {
    GameRules* rules = GameRules::Current();
    return rules != nullptr ? rules->GetRootMission() : nullptr;
}

// The return value is the number of results Lua takes from the stack. LuaPushMission refuses a
// null mission, one without a script table and one whose table lives in another Lua state, so a
// mission that exists but has no script also yields no value here.
int PushMissionOrNothing(lua_State* L, const Mission* mission) { return LuaPushMission(L, mission) ? 1 : 0; }

int PushMissionOrNil(lua_State* L, const Mission* mission) {
    // A refused push leaves the stack as it was, so the nil becomes the single result and the
    // count of 1 holds on both paths.
    if (!LuaPushMission(L, mission))
        lua_pushnil(L);
    return 1;
}

// A coordinate argument: absent, not a number or not finite counts as 0.
float FiniteArgument(lua_State* L, int index) {
    // lua_tonumber gives 0 for an absent or unconvertible argument but converts a numeric string,
    // so "12" counts as 12. The finite test comes after the narrowing to float, so it also catches
    // a number that only stops being finite there.
    const float value = LuaNumberToFloat(lua_tonumber(L, index));
    return std::isfinite(value) ? value : 0.0f;
}

int ScriptPrintMissionTree(lua_State*) {
    if (const Mission* root = CurrentGameMission())
        root->PrintTree(0);
    return 0;
}

// Exactly one argument, a mission: operation on it.
template <void (Mission::*Operation)()>
int ScriptOnMission(lua_State* L) {
    // Lua gives each call of a C function its own stack holding just the arguments, so the top
    // index is the argument count.
    if (lua_gettop(L) != 1)
        return 0;
    if (Mission* mission = LuaGetMission(L, 1))
        (mission->*Operation)();
    return 0;
}

// Exactly two arguments, an objective's index (truncated toward zero) and a
// mission: operation on that objective.
template <void (Mission::*Operation)(int32_t)>
int ScriptOnObjective(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    // A first argument that does not convert to a number reads as 0, so the operation then runs on
    // index 0.
    if (Mission* mission = LuaGetMission(L, 2))
        (mission->*Operation)(LuaNumberToInt(lua_tonumber(L, 1)));
    return 0;
}

// Without a mission argument: the game mission's active mission.
int ScriptCompleteMission(lua_State* L) {
    const int count = lua_gettop(L);
    if (count > 1)
        return 0;
    // One argument that is not a live mission ends up as null here too, so CompleteMission(nil)
    // goes on to the active mission just as CompleteMission() does.
    Mission* mission = count == 1 ? LuaGetMission(L, 1) : nullptr;
    if (mission == nullptr) {
        const Mission* root = CurrentGameMission();
        mission = root != nullptr ? root->GetActiveMission() : nullptr;
    }
    if (mission != nullptr)
        mission->Complete();
    return 0;
}

int ScriptInstawinMission(lua_State*) {
    // Completes the root of the tree itself, where CompleteMission without an argument picks the
    // active mission.
    if (Mission* root = CurrentGameMission())
        root->Complete();
    return 0;
}

int ScriptEndMission(lua_State* L) {
    const int count = lua_gettop(L);
    if (count < 1 || count > 2)
        return 0;
    // The second argument is read only when it was passed; with one argument End receives false.
    if (Mission* mission = LuaGetMission(L, 1))
        mission->End(count == 2 && LuaToBool(L, 2));
    return 0;
}

int ScriptAddObjective(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    Mission* mission = LuaGetMission(L, 2);
    if (mission == nullptr)
        return 0;
    // The text comes first and the mission second, the same order as in ScriptOnObjective. The
    // script gets back whatever number AddObjective returned.
    lua_pushnumber(L, lua_Number(mission->AddObjective(LuaToString(L, 1))));
    return 1;
}

int ScriptGetMissionName(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const Mission* mission = LuaGetMission(L, 1);
    if (mission == nullptr)
        return 0;
    // Lua makes its own copy of the text, so the script's string does not depend on the mission
    // staying alive.
    lua_pushstring(L, mission->GetName().CStr());
    return 1;
}

int ScriptIsMissionStarted(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const Mission* mission = LuaGetMission(L, 1);
    if (mission == nullptr)
        return 0;
    // True only while the status is kMS_Active: an ended mission gives false, just like an
    // unstarted one. A value that is no mission returned earlier without a result.
    lua_pushboolean(L, mission->Status() == kMS_Active);
    return 1;
}

int ScriptGetGameMission(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    return PushMissionOrNothing(L, CurrentGameMission());
}

int ScriptGetGoMission(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    const Mission* root = CurrentGameMission();
    return PushMissionOrNothing(L, root != nullptr ? root->GetGoMission() : nullptr);
}

int ScriptGetExclusiveMission(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    const Mission* root = CurrentGameMission();
    if (root == nullptr)
        return 0;
    // With a game mission the script always gets one value, nil if there is no exclusive mission
    // to push; without a game mission it gets none.
    return PushMissionOrNil(L, root->GetExclusiveMission());
}

// A name that was never interned names no mission; a non-string argument
// searches the empty name.
int ScriptGetMission(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    Mission* root = CurrentGameMission();
    if (root == nullptr)
        return 0;
    Name name;
    // The type is tested exactly because lua_tolstring would also accept a number and turn it into
    // a string in place. A number therefore leaves the name empty.
    if (lua_type(L, 1) == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(L, 1, &length);
        name = Name::Intern(text, int32_t(length), kNAME_Lookup);
        // An empty result for a text with characters means the lookup found nothing. Without this
        // test an unknown name would go on to search for the empty name.
        if (name.IsEmpty() && length > 0)
            return PushMissionOrNil(L, nullptr);
    }
    return PushMissionOrNil(L, root->FindByName(name));
}

int ScriptGetMissionParent(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const Mission* mission = LuaGetMission(L, 1);
    return PushMissionOrNothing(L, mission != nullptr ? mission->GetParent() : nullptr);
}

int ScriptGetActiveMission(lua_State* L) {
    const Mission* root = CurrentGameMission();
    return PushMissionOrNothing(L, root != nullptr ? root->GetActiveMission() : nullptr);
}

int ScriptGetPrimaryMission(lua_State* L) {
    const Mission* root = CurrentGameMission();
    return PushMissionOrNothing(L, root != nullptr ? root->GetPrimaryMission() : nullptr);
}

int ScriptGetDomainForMission(lua_State* L) {
    const int count = lua_gettop(L);
    if (count < 1 || count > 2)
        return 0;
    const Mission* mission = LuaGetMission(L, 1);
    Domain* domain = mission != nullptr ? mission->GetDomain() : nullptr;
    // The inherited domain stands in only when the mission has none of its own and the second
    // argument is not true. So for a mission without its own domain, GetDomainForMission(m) gives
    // the inherited one and GetDomainForMission(m, true) gives nil.
    if (mission != nullptr && domain == nullptr && !(count == 2 && LuaToBool(L, 2)))
        domain = mission->GetInheritedDomain();
    if (domain != nullptr)
        LuaPushObject(L, domain);
    else
        lua_pushnil(L);
    return 1;
}

int ScriptClearDomain(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    if (Domain* domain = LuaGetDomain(L, 1))
        domain->DestroyEntities();
    return 0;
}

int ScriptLoadMissionDataState(lua_State* L) {
    const int count = lua_gettop(L);
    if (count < 2 || count > 5)
        return 0;
    Mission* mission = LuaGetMission(L, 1);
    if (mission == nullptr)
        return 0;
    // A text that was never interned names no phase (and is not the empty
    // name, which unloads every set).
    Name state;
    if (lua_type(L, 2) == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(L, 2, &length);
        state = Name::Intern(text, int32_t(length), kNAME_Lookup);
        // Returns before LoadDataState, so a misspelt phase leaves the sets as they are. A second
        // argument that is not a string skips this block and goes on with the empty name.
        if (state.IsEmpty() && length > 0)
            return 0;
    }
    vec3 offset(0.0f, 0.0f, 0.0f);
    // The count is tested as well because lua_isnil is false for an absent argument. Missing
    // coordinates read as 0: a third argument of 10 alone gives the offset (10, 0, 0), while a nil
    // third argument ignores the fourth and fifth.
    if (count >= 3 && !lua_isnil(L, 3))
        offset = vec3(FiniteArgument(L, 3), FiniteArgument(L, 4), FiniteArgument(L, 5));
    mission->LoadDataState(state, offset);
    return 0;
}

int ScriptPreloadMissionCutscene(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    Mission* mission = LuaGetMission(L, 1);
    const char* name = LuaGetResourceName(L, 2);
    if (mission == nullptr || name == nullptr)
        return 0;
    const RsRef<Cutscene> cutscene = RsRef<Cutscene>::Resolve(name);
    RsClumpInstance* clump = cutscene.IsValid() ? RsClumpInstance::Create(cutscene) : nullptr;
    if (clump == nullptr)
        return 0;
    // The reference is taken before the prefetch and is not released here; it goes with the clump
    // to the mission.
    clump->AddRef(1);
    clump->Prefetch(1);
    mission->AddCutsceneClump(clump);
    return 0;
}

int ScriptEnableCancelTriggers(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    SetCancelTriggersEnabled(LuaToBool(L, 1));
    return 0;
}

int ScriptAreCancelTriggersEnabled(lua_State* L) {
    lua_pushboolean(L, AreCancelTriggersEnabled());
    return 1;
}

}  // namespace

bool AreCancelTriggersEnabled() {
    // While no script has set the flag, the configuration is read at each call, so a change to it
    // shows at once.
    return g_cancelTriggersSet ? g_cancelTriggers : GetRulesStartupConfig().enableCancelTriggers;
}

void SetCancelTriggersEnabled(bool enabled) {
    // From here on the script's choice hides the configuration, even where both agree, until
    // ResetCancelTriggers.
    g_cancelTriggers = enabled;
    g_cancelTriggersSet = true;
}

// Clearing the marker is enough: the old value stays in g_cancelTriggers but is not read before
// the next set overwrites it.
void ResetCancelTriggers() { g_cancelTriggersSet = false; }

// The ScriptOnMission and ScriptOnObjective entries take the Mission method as a template
// argument, so each one is a plain function of a lua_State, like the handwritten ones. A method
// registered this way must match the template's signature exactly.
YX_SCRIPT_FUNCTION(game, "PrintMissionTree", ScriptPrintMissionTree)
YX_SCRIPT_FUNCTION(game, "FailMission", ScriptOnMission<&Mission::Fail>)
YX_SCRIPT_FUNCTION(game, "CancelMission", ScriptOnMission<&Mission::Cancel>)
YX_SCRIPT_FUNCTION(game, "CompleteMission", ScriptCompleteMission)
YX_SCRIPT_FUNCTION(game, "InstawinMission", ScriptInstawinMission)
YX_SCRIPT_FUNCTION(game, "EndMission", ScriptEndMission)
YX_SCRIPT_FUNCTION(game, "AddObjective", ScriptAddObjective)
YX_SCRIPT_FUNCTION(game, "CompleteObjective", ScriptOnObjective<&Mission::CompleteObjective>)
YX_SCRIPT_FUNCTION(game, "RemoveObjective", ScriptOnObjective<&Mission::RemoveObjective>)
YX_SCRIPT_FUNCTION(game, "RemoveAllObjectives", ScriptOnMission<&Mission::RemoveAllObjectives>)
YX_SCRIPT_FUNCTION(game, "GetMissionName", ScriptGetMissionName)
YX_SCRIPT_FUNCTION(game, "IsMissionStarted", ScriptIsMissionStarted)
YX_SCRIPT_FUNCTION(game, "GetGameMission", ScriptGetGameMission)
YX_SCRIPT_FUNCTION(game, "GetGoMission", ScriptGetGoMission)
YX_SCRIPT_FUNCTION(game, "GetExclusiveMission", ScriptGetExclusiveMission)
YX_SCRIPT_FUNCTION(game, "GetMission", ScriptGetMission)
YX_SCRIPT_FUNCTION(game, "GetMissionParent", ScriptGetMissionParent)
YX_SCRIPT_FUNCTION(game, "GetActiveMission", ScriptGetActiveMission)
YX_SCRIPT_FUNCTION(game, "GetPrimaryMission", ScriptGetPrimaryMission)
YX_SCRIPT_FUNCTION(game, "GetDomainForMission", ScriptGetDomainForMission)
YX_SCRIPT_FUNCTION(game, "ClearDomain", ScriptClearDomain)
YX_SCRIPT_FUNCTION(game, "LoadMissionDataState", ScriptLoadMissionDataState)
YX_SCRIPT_FUNCTION(game, "PreloadMissionCutscene", ScriptPreloadMissionCutscene)
YX_SCRIPT_FUNCTION(game, "EnableCancelTriggers", ScriptEnableCancelTriggers)
YX_SCRIPT_FUNCTION(game, "AreCancelTriggersEnabled", ScriptAreCancelTriggersEnabled)

}  // namespace Yx
