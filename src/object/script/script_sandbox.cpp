#include "object/script/script_sandbox.h"

#include <cstring>

#include "object/script/lua_api.h"
#include "object/script/script_loader.h"
#include "object/script/script_nesting.h"

namespace Yx {
namespace {

const char* const kDebugKept[] = {"traceback", "getinfo"};
const char* const kBaseRemoved[] = {"dofile", "loadfile", "newproxy"};

// Joins what the reader function at index 1 answers until nil or "", and
// leaves the text on the stack; stops once the text passes the limit of a
// chunk (the load then refuses it).
void ReadPieces(lua_State* L) {
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    const size_t limit = ScriptTextLimit();
    for (size_t total = 0; limit == 0 || total <= limit;) {
        {
            ScriptNesting nesting;
            if (!nesting.Entered())
                LuaRaiseNestingError(L);
            lua_pushvalue(L, 1);
            lua_call(L, 0, 1);
        }
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        if (lua_type(L, -1) != LUA_TSTRING)
            luaL_error(L, "reader function must return a string");
        if (lua_objlen(L, -1) == 0) {
            lua_pop(L, 1);
            break;
        }
        total += lua_objlen(L, -1);
        luaL_addvalue(&buffer);
    }
    luaL_pushresult(&buffer);
}

// load(chunk [, chunkname [, mode]]) and loadstring(chunk [, chunkname]):
// the chunk as text, or the pieces a reader function answers; any mode is
// taken as text only. The function, or nil and the message.
int Load(lua_State* L) {
    const char* name = luaL_optstring(L, 2, nullptr);
    const int kind = lua_type(L, 1);
    if (kind == LUA_TSTRING || kind == LUA_TNUMBER) {
        lua_settop(L, 2);
        lua_pushvalue(L, 1);
        if (name == nullptr)
            name = lua_tostring(L, 1);
    } else {
        luaL_checktype(L, 1, LUA_TFUNCTION);
        lua_settop(L, 2);
        ReadPieces(L);
        if (name == nullptr)
            name = "=(load)";
    }
    size_t length = 0;
    const char* text = lua_tolstring(L, 3, &length);
    if (LoadScriptBuffer(L, text, length, name) == 0)
        return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

// getinfo's options without 'f': the function of a frame is never handed
// out, since the stack holds the library's own functions behind the engine's
// wrappers (string.gsub's, table.sort's, string.format's), which a script
// could otherwise call around the bound on nested calls. No options: the
// default's other letters. Anything else passes as it is, for getinfo to
// refuse in its own words.
int InfoOptions(lua_State* L) {
    const int type = lua_type(L, 1);
    if (type == LUA_TNONE || type == LUA_TNIL) {
        lua_pushliteral(L, "lnSu");
        return 1;
    }
    if (!lua_isstring(L, 1)) {
        lua_settop(L, 1);
        return 1;
    }
    size_t length = 0;
    const char* options = lua_tolstring(L, 1, &length);
    luaL_Buffer buffer;
    luaL_buffinit(L, &buffer);
    for (size_t i = 0; i < length; ++i) {
        if (options[i] != 'f')
            luaL_addchar(&buffer, options[i]);
    }
    luaL_pushresult(&buffer);
    return 1;
}

// debug.getinfo([thread,] f, [what]) with InfoOptions' options. The call is
// a tail call, so that levels count from the script's frame as before.
const char kGetInfo[] = R"lua(
local getinfo, options, type = ...
return function(...)
  if type((...)) == "thread" then
    local thread, f, what = ...
    return getinfo(thread, f, options(what))
  end
  local f, what = ...
  return getinfo(f, options(what))
end
)lua";

void SetGlobalFunction(lua_State* L, const char* name, lua_CFunction function) {
    lua_pushcfunction(L, function);
    lua_setfield(L, LUA_GLOBALSINDEX, name);
}

// Clears every field of the table on top whose name is not in kept.
template <size_t N>
void KeepOnly(lua_State* L, const char* const (&kept)[N]) {
    const int table = lua_gettop(L);
    lua_newtable(L);
    const int doomed = table + 1;
    int count = 0;
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        lua_pop(L, 1);
        bool keep = false;
        if (lua_type(L, -1) == LUA_TSTRING)
            for (const char* name : kept)
                keep = keep || std::strcmp(lua_tostring(L, -1), name) == 0;
        if (!keep) {
            lua_pushvalue(L, -1);
            lua_rawseti(L, doomed, ++count);
        }
    }
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, doomed, i);
        lua_pushnil(L);
        lua_rawset(L, table);
    }
    lua_settop(L, table);
}

}  // namespace

int OpenSandbox(lua_State* L) {
    lua_settop(L, 0);
    SetGlobalFunction(L, "load", Load);
    SetGlobalFunction(L, "loadstring", Load);
    for (const char* name : kBaseRemoved) {
        lua_pushnil(L);
        lua_setfield(L, LUA_GLOBALSINDEX, name);
    }
    lua_getglobal(L, LUA_STRLIBNAME);
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        lua_setfield(L, -2, "dump");
    }
    lua_settop(L, 0);
    lua_getglobal(L, LUA_DBLIBNAME);
    if (lua_istable(L, -1)) {
        KeepOnly(L, kDebugKept);
        if (luaL_loadbuffer(L, kGetInfo, sizeof(kGetInfo) - 1, "=sandbox") != 0)
            return lua_error(L);
        lua_getfield(L, 1, "getinfo");
        lua_pushcfunction(L, InfoOptions);
        lua_getglobal(L, "type");
        lua_call(L, 3, 1);
        lua_setfield(L, 1, "getinfo");
    }
    lua_settop(L, 0);
    // The string metatable is every script's string methods: getmetatable
    // answers false for it, so no script can change them for the others.
    lua_pushliteral(L, "");
    if (lua_getmetatable(L, -1)) {
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "__metatable");
    }
    lua_settop(L, 0);
    return 0;
}

}  // namespace Yx
