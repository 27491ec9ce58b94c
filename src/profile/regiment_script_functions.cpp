// The regiment's functions of the game namespace: the lobby's regiment
// screen reads the active profile's regiment, its totals and the challenge
// tables. A function of one argument answers nothing for another count;
// optional arguments are booleans and count only when given. Without a
// profile the functions answer zeros, empty names, level 1 or false.
// Member indices are numbers and statistics numbers or enumeration values;
// anything else, or one out of range, answers the function's default.
// Challenge levels are positions in their challenge's list (0: the first).
// A member's 64-bit id never reaches a script.
//
// Machine-local presentation: nothing here reaches the Game world.
#include <array>
#include <cmath>

#include "core/math_util.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "profile/game_layer_profile_access.h"
#include "profile/item_script_values.h"
#include "profile/regiment_manager.h"

namespace Yx {
namespace regiment_script {
namespace {

RegimentManager* Regiment() {
    GameLayerProfileAccess* profile = ActiveGameLayerProfile();
    return profile != nullptr ? profile->Regiment() : nullptr;
}

// A finite number truncated toward zero, or -1 (which names nothing) for
// anything else; values beyond every table are held at 2^31.
int64_t IndexArg(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TNUMBER)
        return -1;
    const lua_Number value = lua_tonumber(L, index);
    if (!std::isfinite(value))
        return -1;
    if (value >= 2147483648.0)
        return 2147483648ll;
    return value <= -1.0 ? -1 : int64_t(value);
}

// A statistic: an enumeration value (light userdata) or a number.
int64_t StatisticArg(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TLIGHTUSERDATA)
        return LuaToIntOrPointer(L, index);
    return IndexArg(L, index);
}

// The optional personal flag: false when absent; nothing for more than
// one argument.
bool PersonalArg(lua_State* L, bool& personal) {
    const int count = lua_gettop(L);
    personal = count == 1 && LuaToBool(L, 1);
    return count <= 1;
}

int PushNumbers(lua_State* L, const std::array<uint32_t, kRCST_Num>& values) {
    lua_checkstack(L, kRCST_Num + 1);
    for (uint32_t value : values)
        lua_pushnumber(L, lua_Number(value));
    return kRCST_Num;
}

// The 11 integers, then the float truncated.
int PushStats(lua_State* L, const RegimentStats& stats) {
    std::array<uint32_t, kRCST_Num> values{};
    for (uint32_t i = 0; i < RegimentStats::kIntStats && i < stats.intStats.Count(); ++i)
        values[i] = stats.intStats[i];
    const int64_t scrap = stats.floatStats.IsEmpty() ? 0 : FloatToInt64Saturating(stats.floatStats[0]);
    values[kRCST_ScrapCollected] = scrap <= 0 ? 0 : scrap >= 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(scrap);
    return PushNumbers(L, values);
}

int GetRegimentReqState(lua_State* L) {
    const RegimentManager* regiment = Regiment();
    lua_pushnumber(L, lua_Number(regiment != nullptr ? regiment->RequestState() : 0));
    return 1;
}

int GetRegimentStats(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const RegimentManager* regiment = Regiment();
    return PushStats(L, regiment != nullptr ? regiment->GetMember(IndexArg(L, 1)) : RegimentStats());
}

// A total as the lobby compares them: the regimental or the personal one,
// now or before the last refresh.
const RegimentStats& TotalOf(const RegimentManager& regiment, bool personal, bool old) {
    if (old)
        return personal ? regiment.OldPersonalTotal() : regiment.OldTotal();
    return personal ? regiment.playerPersonalTotal : regiment.playerTotal;
}

int PushTotal(lua_State* L, bool old) {
    bool personal = false;
    if (!PersonalArg(L, personal))
        return 0;
    const RegimentManager* regiment = Regiment();
    return PushStats(L, regiment != nullptr ? TotalOf(*regiment, personal, old) : RegimentStats());
}

int GetRegimentPlayerOldTotal(lua_State* L) { return PushTotal(L, true); }
int GetRegimentPlayerTotal(lua_State* L) { return PushTotal(L, false); }

int GetRegimentSize(lua_State* L) {
    const RegimentManager* regiment = Regiment();
    lua_pushnumber(L, lua_Number(regiment != nullptr ? regiment->Members().Count() : 0));
    return 1;
}

int GetRegimentPlayerName(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const RegimentManager* regiment = Regiment();
    const String name = regiment != nullptr ? regiment->GetMemberName(IndexArg(L, 1)) : String();
    LuaPushString(L, name.CStr());
    return 1;
}

int GetRegimentPlayerLevel(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const RegimentManager* regiment = Regiment();
    lua_pushnumber(L, lua_Number(regiment != nullptr ? regiment->GetMemberLevel(IndexArg(L, 1)) : 1));
    return 1;
}

int GetRegimentReady(lua_State* L) {
    const RegimentManager* regiment = Regiment();
    lua_pushboolean(L, regiment != nullptr && !regiment->IsPending() ? 1 : 0);
    return 1;
}

int GetRegimentPlayerRanks(lua_State* L) {
    bool personal = false;
    if (!PersonalArg(L, personal))
        return 0;
    const RegimentManager* regiment = Regiment();
    if (regiment == nullptr)
        return PushNumbers(L, {});
    return PushNumbers(L, RegimentManager::ComputeLevels(RegimentChallengeTable(personal),
                                                         TotalOf(*regiment, personal, false)));
}

int GetRegimentRankStat(lua_State* L) {
    const int count = lua_gettop(L);
    if (count < 1 || count > 2)
        return 0;
    const int64_t statistic = StatisticArg(L, 1);
    const bool personal = count == 2 && LuaToBool(L, 2);
    int pushed = 0;
    if (statistic >= 0 && statistic < kRCST_Num) {
        const Array<RegimentChallengeReward>& levels = RegimentChallengeTable(personal)[size_t(statistic)];
        lua_checkstack(L, int(levels.Count()) + 2);
        for (const RegimentChallengeReward& level : levels) {
            lua_pushnumber(L, lua_Number(level.rewardedAmount));
            ++pushed;
        }
    }
    lua_pushnumber(L, 0);
    return pushed + 1;
}

int GetChallengeLoot(lua_State* L) {
    if (lua_gettop(L) != 3)
        return 0;
    const bool personal = LuaToBool(L, 1);
    const int64_t statistic = StatisticArg(L, 2);
    const int64_t level = IndexArg(L, 3);
    MechItemRef mech;
    uint32_t experience = 0;
    uint32_t cash = 0;
    if (!RegimentManager::GetChallengeReward(level, personal, statistic, mech, experience, cash)) {
        lua_pushnumber(L, 0);
        lua_pushnumber(L, 0);
        return 2;
    }
    const RegimentChallengeReward& reward = RegimentChallengeTable(personal)[size_t(statistic)][uint32_t(level)];
    lua_pushnumber(L, lua_Number(reward.rewardedAmount));
    lua_pushnumber(L, lua_Number(experience));
    const MechItem* item = mech.IsValid() ? mech.Get() : nullptr;
    return item != nullptr ? 2 + PushItemScriptValues(L, *item) : 2;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "GetRegimentReqState", GetRegimentReqState)
YX_SCRIPT_FUNCTION(game, "GetRegimentStats", GetRegimentStats)
YX_SCRIPT_FUNCTION(game, "GetRegimentPlayerOldTotal", GetRegimentPlayerOldTotal)
YX_SCRIPT_FUNCTION(game, "GetRegimentPlayerTotal", GetRegimentPlayerTotal)
YX_SCRIPT_FUNCTION(game, "GetRegimentSize", GetRegimentSize)
YX_SCRIPT_FUNCTION(game, "GetRegimentPlayerName", GetRegimentPlayerName)
YX_SCRIPT_FUNCTION(game, "GetRegimentPlayerLevel", GetRegimentPlayerLevel)
YX_SCRIPT_FUNCTION(game, "GetRegimentReady", GetRegimentReady)
YX_SCRIPT_FUNCTION(game, "GetRegimentPlayerRanks", GetRegimentPlayerRanks)
YX_SCRIPT_FUNCTION(game, "GetRegimentRankStat", GetRegimentRankStat)
YX_SCRIPT_FUNCTION(game, "GetChallengeLoot", GetChallengeLoot)

}  // namespace regiment_script
}  // namespace Yx
