#include "object/script/script_lockstep_guards.h"

#include <cstring>
#include <initializer_list>

#include "object/script/lua_api.h"
#include "object/script/script_state_data.h"

namespace Yx {
namespace {

// The collector's options whose answers are the same on every machine.
const char* const kLockStepCollectorOptions[] = {"collect", "stop", "restart"};

bool IsLockStepCollectorOption(const char* option) {
    for (const char* kept : kLockStepCollectorOptions)
        if (std::strcmp(option, kept) == 0)
            return true;
    return false;
}

// collectgarbage(option, ...): the library's function (upvalue 1), with the
// options of a lock-step state checked first.
int CollectGarbage(lua_State* L) {
    const char* option = luaL_optstring(L, 1, "collect");
    if (ScriptStateData::Of(L).IsLockStep() && !IsLockStepCollectorOption(option))
        return luaL_error(L,
                          "collectgarbage('%s') answers what differs between machines; a lock-step state keeps "
                          "'collect', 'stop' and 'restart'",
                          option);
    const int arguments = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, arguments, LUA_MULTRET);
    return lua_gettop(L);
}

}  // namespace

int OpenLockStepGuards(lua_State* L) {
    lua_settop(L, 0);
    lua_getglobal(L, LUA_MATHLIBNAME);
    if (lua_istable(L, 1)) {
        for (const char* name : {"random", "randomseed"}) {
            lua_pushnil(L);
            lua_setfield(L, 1, name);
        }
    }
    lua_settop(L, 0);
    lua_getglobal(L, "collectgarbage");
    if (lua_isfunction(L, 1)) {
        lua_pushcclosure(L, CollectGarbage, 1);
        lua_setglobal(L, "collectgarbage");
    }
    lua_settop(L, 0);
    return 0;
}

}  // namespace Yx
