/*
 * Reads an enumeration argument, accepting a number or a light userdata that IdentifyScriptValue
 * classes as an integer.
 */
#include "object/script/script_enum_args.h"

#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_object_values.h"

namespace Yx {

int LuaCheckIntOrPointer(lua_State* L, int index, const char* what) {
    // Unlike lua_isnumber, lua_type does not count text such as "5" as a number.
    const int type = lua_type(L, index);
    const bool enumValue =
        type == LUA_TLIGHTUSERDATA && IdentifyScriptValue(lua_touserdata(L, index)).kind == ScriptValueKind::kInteger;
    if (type != LUA_TNUMBER && !enumValue)
        LuaArgError(L, index, what);
    return LuaToIntOrPointer(L, index);
}

}  // namespace Yx
