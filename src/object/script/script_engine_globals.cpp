/*
 * Gives scripts print, loadfile and dofile that go through the engine's log and resource loader;
 * both loaders call LoadScriptResource, but LoadFile returns a failure as values where DoFile
 * raises it.
 */
#include "object/script/script_engine_globals.h"

#include "core/string.h"
#include "core/trace.h"
#include "object/script/lua_api.h"
#include "object/script/script_loader.h"
#include "object/script/script_nesting.h"
#include "object/script/script_read_only_globals.h"
#include "object/script/script_values_to_text.h"

namespace Yx {
namespace {

int Print(lua_State* L) {
    String text;
    ScriptValuesToText(L, text);
    Trace::Printf(TT_Lua, TL_Info, "%s", text.CStr());
    return 0;
}

int LoadFile(lua_State* L) {
    size_t length = 0;
    const char* name = luaL_checklstring(L, 1, &length);
    if (LoadScriptResource(L, name, length) == 0)
        return 1;
    // The message is on top; nil goes in beneath it, so the script receives nil, then the message.
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

int DoFile(lua_State* L) {
    size_t length = 0;
    const char* name = luaL_checklstring(L, 1, &length);
    // Drops extra arguments so that only the name lies below the chunk: with 3 results the top is
    // 4, and 4 - 1 are returned.
    lua_settop(L, 1);
    if (LoadScriptResource(L, name, length) != 0)
        lua_error(L);
    ScriptNesting nesting;
    if (!nesting.Entered())
        LuaRaiseNestingError(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - 1;
}

const luaL_Reg kGlobals[] = {
    {"print", Print},
    {"loadfile", LoadFile},
    {"dofile", DoFile},
    {nullptr, nullptr},
};

}  // namespace

int OpenEngineGlobals(lua_State* L) {
    for (const luaL_Reg* global = kGlobals; global->name != nullptr; ++global) {
        lua_pushcfunction(L, global->func);
        SetStandardGlobal(L, global->name);
    }
    return 0;
}

}  // namespace Yx
