// Reading script function arguments and pushing results, and the one helper
// that raises script errors.
//
// Script functions check their argument count first and return no value
// when it is wrong. Integers (enumeration values, constants, input codes)
// travel as light userdata whose pointer is the integer: int -> intptr_t ->
// void* and back, so negative values survive. Light userdata carrying
// objects are checked against the live-object registry before any use.
//
// A script error raised here unwinds the C++ frames of the handler with
// their destructors (the scripting library is built for C++ unwinding on
// this platform), so handlers may hold engine objects when they raise.
#pragma once
#include <cstdint>

#include "core/trace.h"
#include "object/script/lua_api.h"

namespace Yx {

// The script truth of an argument: nil, false and an absent argument are
// false, everything else true.
bool LuaToBool(lua_State* L, int index);
// The argument when it is a string, else "".
const char* LuaToString(lua_State* L, int index);
// A light userdata's integer, a number truncated toward zero, else 0.
int LuaToIntOrPointer(lua_State* L, int index);
// A number truncated toward zero, clamped to int (NaN gives 0).
int LuaNumberToInt(lua_Number value);
// A number as a float: a finite number beyond float's range clamps to the
// largest float of its sign (a plain conversion would be undefined);
// infinities and NaN stay what they are.
float LuaNumberToFloat(lua_Number value);
// The argument as a number (numeric strings convert); anything else raises
// the argument error.
lua_Number LuaCheckNumber(lua_State* L, int index);
// A name: a string, or the name of a {tag, name} table; else null. The
// text lives as long as the argument.
const char* LuaGetTaggedName(lua_State* L, int index, const char* tag);
// LuaGetTaggedName with the tag "Resource".
const char* LuaGetResourceName(lua_State* L, int index);

// A light userdata carrying value.
void LuaPushIntOrPointer(lua_State* L, int value);
// The text, or nil for null.
void LuaPushString(lua_State* L, const char* text);

// Pushes / sets (from the top, popped) a global without metamethods, so C++
// code outside a protected call cannot be made to raise by a metatable on
// the globals table. The push finds the standard names too
// (script_read_only_globals.h); the set writes the globals table's own
// field.
void LuaRawGetGlobal(lua_State* L, const char* name);
void LuaRawSetGlobal(lua_State* L, const char* name);

// The type of an argument as error messages name it: the reflected type of a
// live object, else the scripting library's type name.
const char* LuaArgTypeName(lua_State* L, int index);
// The name the running script function was called by, or "?".
const char* LuaFunctionName(lua_State* L);

// Pushes "<chunk>:<line>: " of the nearest calling script frame (C frames
// and frames of the chunk named skipSource passed over), or "" when there is
// none: the position a script error names when C wrappers stand between.
void LuaPushScriptPosition(lua_State* L, const char* skipSource = nullptr);
// Raises a script error with the script position and the formatted text
// (at most 511 bytes). Never returns.
[[noreturn]] void LuaRaiseError(lua_State* L, const char* format, ...) YX_PRINTF_FORMAT(2, 3);
// Raises "<function> arg <index>: expected <expected>, got <got>"; got null
// names the argument's type.
[[noreturn]] void LuaArgError(lua_State* L, int index, const char* expected, const char* got = nullptr);

}  // namespace Yx
