/*
 * Converts between script stack values and C++ values, and builds the errors that script functions
 * raise. The readers test a value's type before converting it, because the library's own
 * conversions would rewrite a number on the stack or answer null. The error path runs from
 * LuaCheckNumber or another caller through LuaArgError, which names function and argument, to
 * LuaRaiseError, which adds the position and unwinds.
 */
#include "object/script/script_args.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "object/reflection/rtti_object.h"
#include "object/reflection/rtti_type.h"
#include "object/script/script_object_values.h"
#include "object/script/script_read_only_globals.h"

namespace Yx {

bool LuaToBool(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }

const char* LuaToString(lua_State* L, int index) {
    // lua_tostring would turn a number into a string in its stack slot, so the type is tested
    // first and a number gives "".
    return lua_type(L, index) == LUA_TSTRING ? lua_tostring(L, index) : "";
}

int LuaNumberToInt(lua_Number value) {
    if (!(value == value))
        return 0;
    // Both limits are taken out before the cast, which is undefined for a value outside int's
    // range.
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int>(value);
}

int LuaToIntOrPointer(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TLIGHTUSERDATA: {
            // Only constants carry integers; an object's value is no number.
            const ScriptValueIdentity identity = IdentifyScriptValue(lua_touserdata(L, index));
            // The order counts up from INT32_MIN: 0 gives -2147483648 and 2147483648 gives 0. The
            // sum is made in 64 bits so it cannot overflow.
            return identity.kind == ScriptValueKind::kInteger ? static_cast<int>(int64_t(identity.order) + INT32_MIN)
                                                              : 0;
        }
        case LUA_TNUMBER:
            return LuaNumberToInt(lua_tonumber(L, index));
        default:
            return 0;
    }
}

float LuaNumberToFloat(lua_Number value) {
    constexpr lua_Number kLargest = std::numeric_limits<float>::max();
    constexpr lua_Number kInfinity = std::numeric_limits<lua_Number>::infinity();
    // 1e300 becomes the largest float, while infinity fails the second test and reaches the plain
    // cast below.
    if (value > kLargest && value < kInfinity)
        return std::numeric_limits<float>::max();
    if (value < -kLargest && value > -kInfinity)
        return -std::numeric_limits<float>::max();
    return static_cast<float>(value);
}

lua_Number LuaCheckNumber(lua_State* L, int index) {
    if (!lua_isnumber(L, index))
        LuaArgError(L, index, "number");
    return lua_tonumber(L, index);
}

const char* LuaGetTaggedName(lua_State* L, int index, const char* tag) {
    const int type = lua_type(L, index);
    if (type == LUA_TSTRING)
        return lua_tostring(L, index);
    if (type != LUA_TTABLE)
        return nullptr;
    // Raw reads: a metatable of the script's must not run here.
    lua_rawgeti(L, index, 1);
    const bool tagged = lua_type(L, -1) == LUA_TSTRING && std::strcmp(lua_tostring(L, -1), tag) == 0;
    // Popped before the next read, so a negative index names the table again.
    lua_pop(L, 1);
    if (!tagged)
        return nullptr;
    lua_rawgeti(L, index, 2);
    // The table keeps the string alive after the pop.
    const char* name = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    lua_pop(L, 1);
    return name;
}

const char* LuaGetResourceName(lua_State* L, int index) { return LuaGetTaggedName(L, index, "Resource"); }

void LuaPushIntOrPointer(lua_State* L, int value) {
    // Widening through intptr_t extends the sign, so -1 comes back as -1 when the pointer is
    // narrowed.
    lua_pushlightuserdata(L, reinterpret_cast<void*>(static_cast<intptr_t>(value)));
}

void LuaPushString(lua_State* L, const char* text) {
    if (text != nullptr)
        lua_pushstring(L, text);
    else
        lua_pushnil(L);
}

void LuaRawGetGlobal(lua_State* L, const char* name) { PushRawGlobal(L, name); }

void LuaRawSetGlobal(lua_State* L, const char* name) {
    lua_pushstring(L, name);
    // lua_rawset wants the key below the value, and the value was on top before the name was
    // pushed.
    lua_insert(L, -2);
    lua_rawset(L, LUA_GLOBALSINDEX);
}

const char* LuaArgTypeName(lua_State* L, int index) {
    if (const RTTIObject* object = LuaToObject(L, index))
        return object->GetType().CStr();
    return luaL_typename(L, index);
}

const char* LuaFunctionName(lua_State* L) {
    lua_Debug ar;
    // Level 0 is the running function. Its name is derived from the call site, so it can be null.
    if (lua_getstack(L, 0, &ar) == 0 || lua_getinfo(L, "n", &ar) == 0 || ar.name == nullptr)
        return "?";
    return ar.name;
}

void LuaPushScriptPosition(lua_State* L, const char* skipSource) {
    lua_Debug frame;
    for (int level = 1; lua_getstack(L, level, &frame) != 0; ++level) {
        // A C function reports currentline -1 and is passed over.
        if (lua_getinfo(L, "Sl", &frame) == 0 || frame.currentline < 0 ||
            (skipSource != nullptr && std::strcmp(frame.source, skipSource) == 0))
            continue;
        lua_pushfstring(L, "%s:%d: ", frame.short_src, frame.currentline);
        return;
    }
    lua_pushliteral(L, "");
}

void LuaRaiseError(lua_State* L, const char* format, ...) {
    // A fixed buffer: nothing here needs a destructor when the error unwinds.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    luaL_where(L, 1);
    // Lua copies the text here, so the buffer may go away when the error unwinds.
    lua_pushstring(L, text);
    lua_concat(L, 2);
    lua_error(L);
    __builtin_unreachable();
}

void LuaArgError(lua_State* L, int index, const char* expected, const char* got) {
    LuaRaiseError(L, "%s arg %d: expected %s, got %s", LuaFunctionName(L), index, expected,
                  got != nullptr ? got : LuaArgTypeName(L, index));
}

}  // namespace Yx
