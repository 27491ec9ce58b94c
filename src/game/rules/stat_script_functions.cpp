// The stat functions of the game namespace: they set, add, test and read
// the game statistics, and empty the team statistics. Each checks its
// argument count first and does nothing (returning nothing) on another; a
// nil index counts as absent, a number index is truncated.
//
// A script sets booleans, numbers (as float) and strings; the getters read
// bool, float, unsigned int and String values, so the local player's int
// and team values ("MyPlayerID", "MyTeam") never reach a script.
#include <cstdint>

#include "game/rules/stat_list.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"

namespace Yx {

namespace {

// The statistic named by argument 1 as it is interned, or the empty name
// when no statistic can have that name (a read makes no name).
Name StatNameToRead(lua_State* L) { return Name::Intern(LuaToString(L, 1), -1, kNAME_Lookup); }

// name, value: a boolean, a number or a string; other values, and a name
// that is not a string or is empty, set nothing.
void SetOrAdd(lua_State* L, bool append) {
    const Name name = Name::Intern(LuaToString(L, 1));
    if (name.IsEmpty())
        return;
    StatTable& stats = StatStore::Game();
    switch (lua_type(L, 2)) {
        case LUA_TBOOLEAN:
            stats.Set(name, lua_toboolean(L, 2) != 0, append);
            break;
        case LUA_TNUMBER:
            stats.Set(name, LuaNumberToFloat(lua_tonumber(L, 2)), append);
            break;
        case LUA_TSTRING: {
            size_t length = 0;
            const char* text = lua_tolstring(L, 2, &length);
            stats.Set(name, String(text, int(length)), append);
            break;
        }
        default:
            break;
    }
}

int SetStat(lua_State* L) {
    if (lua_gettop(L) == 2)
        SetOrAdd(L, false);
    return 0;
}

int AddStat(lua_State* L) {
    if (lua_gettop(L) == 2)
        SetOrAdd(L, true);
    return 0;
}

// name [, index]: the count is 1 or 2.
bool ReadArguments(lua_State* L, Name& name, int32_t& index) {
    const int count = lua_gettop(L);
    if (count != 1 && count != 2)
        return false;
    name = StatNameToRead(L);
    index = count == 2 && !lua_isnil(L, 2) ? LuaNumberToInt(lua_tonumber(L, 2)) : -1;
    return true;
}

// The value of type T at the arguments' statistic and index, else
// fallback; false on a wrong argument count.
template <class T>
bool ReadStat(lua_State* L, T& value, const T& fallback) {
    Name name;
    int32_t index = -1;
    if (!ReadArguments(L, name, index))
        return false;
    if (name.IsEmpty() || !StatStore::Game().Get(name, value, index))
        value = fallback;
    return true;
}

int HasStat(lua_State* L) {
    Name name;
    int32_t index = -1;
    if (!ReadArguments(L, name, index))
        return 0;
    lua_pushboolean(L, !name.IsEmpty() && StatStore::Game().Has(name, index) ? 1 : 0);
    return 1;
}

int GetBoolStat(lua_State* L) {
    bool value = false;
    if (!ReadStat(L, value, false))
        return 0;
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

int GetFloatStat(lua_State* L) {
    float value = -1.0f;
    if (!ReadStat(L, value, -1.0f))
        return 0;
    lua_pushnumber(L, lua_Number(value));
    return 1;
}

int GetUIntStat(lua_State* L) {
    uint32_t value = 0;
    if (!ReadStat(L, value, 0u))
        return 0;
    lua_pushnumber(L, lua_Number(value));
    return 1;
}

int GetStringStat(lua_State* L) {
    String value;
    if (!ReadStat(L, value, String()))
        return 0;
    lua_pushlstring(L, value.CStr(), size_t(value.Length()));
    return 1;
}

int ClearTeamStats(lua_State* L) {
    if (lua_gettop(L) == 0)
        ClearStatTables(StatStore::Teams());
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "SetStat", SetStat)
YX_SCRIPT_FUNCTION(game, "AddStat", AddStat)
YX_SCRIPT_FUNCTION(game, "HasStat", HasStat)
YX_SCRIPT_FUNCTION(game, "GetBoolStat", GetBoolStat)
YX_SCRIPT_FUNCTION(game, "GetFloatStat", GetFloatStat)
YX_SCRIPT_FUNCTION(game, "GetUIntStat", GetUIntStat)
YX_SCRIPT_FUNCTION(game, "GetStringStat", GetStringStat)
YX_SCRIPT_FUNCTION(game, "ClearTeamStats", ClearTeamStats)

}  // namespace Yx
