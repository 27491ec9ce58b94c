/*
 * Lets scripts set a trace tag's level, ask whether a line would be logged and write one.
 */
#include "object/script/script_lib_global_debug.h"

#include "core/trace.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"

namespace Yx {

// Takes any arguments and answers nothing. It sits outside the unnamed namespace, so other source
// files can link to it.
int ScriptNoOp(lua_State*) { return 0; }

namespace {

int SetOutputLevel(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    TraceTag::SetLevel(LuaToIntOrPointer(L, 1), LuaToIntOrPointer(L, 2));
    return 0;
}

int TraceLine(lua_State* L) {
    if (lua_gettop(L) != 3)
        return 0;
    // lua_isstring also accepts numbers. Any other value is logged as its type name, such as
    // "table", so text is never null.
    const char* text = lua_isstring(L, 3) ? lua_tostring(L, 3) : luaL_typename(L, 3);
    Trace::Printf(LuaToIntOrPointer(L, 1), LuaToIntOrPointer(L, 2), "%s", text);
    return 0;
}

// What a script asks before it builds an expensive line.
int TestTrace(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    lua_pushboolean(L, Trace::IsEnabled(LuaToIntOrPointer(L, 1), LuaToIntOrPointer(L, 2)));
    return 1;
}

}  // namespace

YX_SCRIPT_FUNCTION(global_debug, "SetOutputLevel", SetOutputLevel)
YX_SCRIPT_FUNCTION(global_debug, "GenerateMemoryDump", ScriptNoOp)
YX_SCRIPT_FUNCTION(global_debug, "TestTrace", TestTrace)
YX_SCRIPT_FUNCTION(global_debug, "Trace", TraceLine)

}  // namespace Yx
