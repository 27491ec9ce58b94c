#include "object/script/script_lockstep_guards.h"

#include <cctype>
#include <cstring>
#include <initializer_list>

#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_read_only_globals.h"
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
    if (ScriptStateData::Of(L).IsGameWorldWork() && !IsLockStepCollectorOption(option))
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

// setmetatable(t, mt) as the library's, except that Game-world work may
// not give a table weak values: when a collection drops them depends on
// every allocation of the state, the user interface's included. Written out
// rather than wrapped, so that the library's errors keep naming the script
// position.
int SetMetatable(lua_State* L) {
    const int type = lua_type(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_argcheck(L, type == LUA_TNIL || type == LUA_TTABLE, 2, "nil or table expected");
    // Read-only globals take it as the script's metatable of its own
    // globals (script_read_only_globals.h).
    lua_settop(L, 2);
    if (SetGlobalsMetatable(L, 1))
        return 1;
    if (luaL_getmetafield(L, 1, "__metatable"))
        return luaL_error(L, "cannot change a protected metatable");
    if (type == LUA_TTABLE && ScriptStateData::Of(L).IsGameWorldWork()) {
        lua_getfield(L, 2, "__mode");
        const char* mode = lua_isstring(L, -1) ? lua_tostring(L, -1) : nullptr;
        if (mode != nullptr && std::strchr(mode, 'v') != nullptr)
            return luaL_error(L,
                              "weak values ('__mode' with 'v') vanish when the collector runs, which differs between "
                              "machines");
    }
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

// The registry keys of a lock-step state's value serials, and of those
// local work gives (LocalScriptWork), which count apart.
const char kSerialTable[] = "yx.lockstep.serials";
const char kSerialCounter[] = "yx.lockstep.serial";
const char kLocalSerialTable[] = "yx.lockstep.localserials";
const char kLocalSerialCounter[] = "yx.lockstep.localserial";

// True for the kinds whose library text is their address.
bool HasAddressText(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TTABLE:
        case LUA_TFUNCTION:
        case LUA_TTHREAD:
        case LUA_TUSERDATA:
        case LUA_TLIGHTUSERDATA:
            break;
        default:
            return false;
    }
    if (luaL_getmetafield(L, index, "__tostring")) {
        lua_pop(L, 1);
        return false;
    }
    return true;
}

// Pushes "<type>: #<serial>" for the value at index (an absolute index);
// "<type>: #L<serial>" in local work.
void PushSerialText(lua_State* L, int index) {
    const bool local = ScriptStateData::Of(L).InLocalWork();
    const char* const table = local ? kLocalSerialTable : kSerialTable;
    const char* const counter = local ? kLocalSerialCounter : kSerialCounter;
    lua_getfield(L, LUA_REGISTRYINDEX, table);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_newtable(L);
        lua_pushliteral(L, "k");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, table);
    }
    lua_pushvalue(L, index);
    lua_rawget(L, -2);
    lua_Number serial = lua_tonumber(L, -1);
    lua_pop(L, 1);
    if (serial <= 0) {
        lua_getfield(L, LUA_REGISTRYINDEX, counter);
        serial = lua_tonumber(L, -1) + 1;
        lua_pop(L, 1);
        lua_pushnumber(L, serial);
        lua_setfield(L, LUA_REGISTRYINDEX, counter);
        lua_pushvalue(L, index);
        lua_pushnumber(L, serial);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
    lua_pushfstring(L, local ? "%s: #L%d" : "%s: #%d", luaL_typename(L, index), int(serial));
}

// tostring(v): the library's (upvalue 1), except for a value whose text
// would be its address in a lock-step state.
int ToString(lua_State* L) {
    luaL_checkany(L, 1);
    if (ScriptStateData::Of(L).IsLockStep() && HasAddressText(L, 1)) {
        PushSerialText(L, 1);
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, 1);
    lua_call(L, 1, 1);
    return 1;
}

// string.format(fmt, ...): the library's (upvalue 1); in a lock-step state
// "%p" is refused and values with address texts go as their serial texts.
int Format(lua_State* L) {
    if (ScriptStateData::Of(L).IsLockStep()) {
        const char* format = luaL_checkstring(L, 1);
        for (const char* c = std::strchr(format, '%'); c != nullptr; c = std::strchr(c + 2, '%')) {
            if (c[1] == '\0')
                break;
            const char* conversion = c + 1;
            while (*conversion != '\0' && std::strchr("-+ #0123456789.", *conversion) != nullptr)
                ++conversion;
            if (*conversion == 'p') {
                LuaPushScriptPosition(L);
                lua_pushliteral(L, "string.format('%p') gives an address, which differs between machines");
                lua_concat(L, 2);
                return lua_error(L);
            }
            if (c[1] == '%')
                continue;
        }
        for (int i = 2; i <= lua_gettop(L); ++i) {
            if (HasAddressText(L, i)) {
                PushSerialText(L, i);
                lua_replace(L, i);
            }
        }
    }
    const int arguments = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, arguments, 1);
    return 1;
}

// debug.traceback([thread,] [message [, level]]): the library's (upvalue 1),
// with every "0x" address it printed for a C function turned into "?". On
// the running thread the level counts one more, so that this wrapper's own
// frame is not listed.
int Traceback(lua_State* L) {
    if (lua_type(L, 1) != LUA_TTHREAD) {
        const lua_Number level = luaL_optnumber(L, 2, 1);
        lua_settop(L, 1);
        lua_pushnumber(L, level + 1);
    }
    const int arguments = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, arguments, 1);
    if (lua_type(L, -1) != LUA_TSTRING)
        return 1;
    size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    luaL_Buffer out;
    luaL_buffinit(L, &out);
    for (size_t i = 0; i < length;) {
        const bool address = text[i] == '0' && i + 2 < length && text[i + 1] == 'x' &&
                             std::isxdigit(static_cast<unsigned char>(text[i + 2])) &&
                             (i == 0 || !std::isalnum(static_cast<unsigned char>(text[i - 1])));
        if (!address) {
            luaL_addchar(&out, text[i++]);
            continue;
        }
        i += 2;
        while (i < length && std::isxdigit(static_cast<unsigned char>(text[i])))
            ++i;
        luaL_addchar(&out, '?');
    }
    luaL_pushresult(&out);
    return 1;
}

// Replaces table[name] (a function) by a closure of wrapper over it.
void WrapField(lua_State* L, int table, const char* name, lua_CFunction wrapper) {
    lua_getfield(L, table, name);
    if (lua_isfunction(L, -1)) {
        lua_pushcclosure(L, wrapper, 1);
        lua_setfield(L, table, name);
    } else {
        lua_pop(L, 1);
    }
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
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    WrapField(L, 1, "collectgarbage", CollectGarbage);
    WrapField(L, 1, "tostring", ToString);
    lua_pushcfunction(L, SetMetatable);
    lua_setfield(L, 1, "setmetatable");
    lua_settop(L, 0);
    lua_getglobal(L, LUA_STRLIBNAME);
    if (lua_istable(L, 1))
        WrapField(L, 1, "format", Format);
    lua_settop(L, 0);
    lua_getglobal(L, LUA_DBLIBNAME);
    if (lua_istable(L, 1))
        WrapField(L, 1, "traceback", Traceback);
    lua_settop(L, 0);
    return 0;
}

}  // namespace Yx
