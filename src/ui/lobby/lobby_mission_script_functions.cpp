// The lobby's hud functions of the mission screen: missions and levels.
// Shared rules in lobby_script_internal.h.
#include "game/rules/lobby_rules.h"
#include "net/rules_level_list.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "profile/game_profile.h"
#include "ui/lobby/lobby_hud_session.h"
#include "ui/lobby/lobby_script_internal.h"
#include "ui/lobby/mech_bay_slots.h"
#include "ui/lobby/oxil_lobby_hud.h"

namespace Yx {
namespace lobby_scripts {
namespace {

using namespace bay;

using namespace lobby_script_internal;

// Answers the mission screen's questions about levels and missions from the rules level list, and
// asks the lobby session for the set-up's mission and for unlocks. Each handler checks its
// argument count, pushes its results and returns how many it pushed, which is how Lua learns the
// number of results. Lists come back as separate return values, not as a table. Map and mission
// ids pass through UnsignedArg, so a negative id is looked up as 0.
constexpr const char* kUnknownLevelName = "europe";

int GetMissions(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    RulesLevelInfo level;
    if (!GetRulesLevelList().FindLevel(UnsignedArg(L, 1), level))
        return 0;
    for (uint32_t id : level.missionIds)
        lua_pushnumber(L, id);
    return int(level.missionIds.Count());
}

bool FindMission(lua_State* L, RulesMissionInfo& mission) {
    return GetRulesLevelList().FindMission(UnsignedArg(L, 1), UnsignedArg(L, 2), mission);
}

int GetMissionName(lua_State* L) {
    if (!Count(L, 2, 2))
        return 0;
    RulesMissionInfo mission;
    // An unknown mission still gives one result, the empty string; only a wrong argument count
    // gives none.
    LuaPushString(L, FindMission(L, mission) ? LineText(mission.nameCode) : "");
    return 1;
}

int IsSurvival(lua_State* L) {
    if (!Count(L, 2, 2))
        return 0;
    RulesMissionInfo mission;
    return PushBool(L, FindMission(L, mission) && mission.survival);
}

int IsCurrentSurvival(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    uint32_t map = 0;
    uint32_t mission = 0;
    RulesMissionInfo info;
    // The order matters: map and mission are filled by SetupMission, and info by FindMission, so
    // each is read only after the call before it succeeded.
    return PushBool(L, GetLobbyHudSession().SetupMission(map, mission) &&
                           GetRulesLevelList().FindMission(map, mission, info) && info.survival);
}

int GetLevels(lua_State* L) {
    if (!Count(L, 0, 0))
        return 0;
    const RulesLevelList& levels = GetRulesLevelList();
    int pushed = 0;
    // Two passes put the putAtFront levels first and keep the list's order within each group: with
    // A, B (front) and C the script gets B, A, C.
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t i = 0; i < levels.LevelCount(); ++i) {
            RulesLevelInfo level;
            if (!levels.FindLevel(levels.LevelIdAt(i), level) || level.missionIds.Count() == 0 ||
                level.putAtFront != (pass == 0))
                continue;
            // The number of levels has no fixed bound, so the Lua stack is grown for each push; if
            // it can't grow, the levels pushed so far are returned.
            if (!lua_checkstack(L, 1))
                return pushed;
            lua_pushnumber(L, level.levelId);
            ++pushed;
        }
    }
    return pushed;
}

int GetLevelName(lua_State* L) {
    if (!Count(L, 1, 1))
        return 0;
    RulesLevelInfo level;
    const bool known = GetRulesLevelList().FindLevel(UnsignedArg(L, 1), level);
    LuaPushString(L, known ? level.name.CStr() : kUnknownLevelName);
    return 1;
}

int GetMissionBullets(lua_State* L) {
    if (!Count(L, 2, 2))
        return 0;
    RulesMissionInfo mission;
    // Room for every bullet is reserved in one go, so the script gets either all of them or
    // nothing. The lookup comes first because it supplies the count.
    if (!FindMission(L, mission) || !lua_checkstack(L, int(mission.bulletCodes.Count())))
        return 0;
    for (int32_t code : mission.bulletCodes)
        LuaPushString(L, LineText(code));
    return int(mission.bulletCodes.Count());
}

int IsMissionAvailable(lua_State* L) {
    if (!Count(L, 2, 2))
        return 0;
    return PushBool(L, GetLobbyHudSession().IsMissionUnlocked(UnsignedArg(L, 1), UnsignedArg(L, 2)));
}

}  // namespace

YX_SCRIPT_FUNCTION(hud, "GetMissions", GetMissions)
YX_SCRIPT_FUNCTION(hud, "GetMissionName", GetMissionName)
YX_SCRIPT_FUNCTION(hud, "IsSurvival", IsSurvival)
YX_SCRIPT_FUNCTION(hud, "IsCurrentSurvival", IsCurrentSurvival)
YX_SCRIPT_FUNCTION(hud, "GetLevels", GetLevels)
YX_SCRIPT_FUNCTION(hud, "GetLevelName", GetLevelName)
YX_SCRIPT_FUNCTION(hud, "GetMissionBullets", GetMissionBullets)
YX_SCRIPT_FUNCTION(hud, "IsMissionAvailable", IsMissionAvailable)

}  // namespace lobby_scripts
}  // namespace Yx
