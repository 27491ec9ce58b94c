// Calling script functions from C++ with arguments and results described by
// a format of letters, and the per-tick call of the script host.
#pragma once
#include <cstdarg>

struct lua_State;

namespace Yx {

// selfRef of a call without a self argument.
inline constexpr int kLuaNoSelf = -2;

// Calls the function on top of the stack in protected mode. When selfRef is
// not kLuaNoSelf, the registry value selfRef is passed first. Then one
// argument per letter of format, read from the variable arguments:
//   b  int (truth)              d, f  double (a float is promoted)
//   e  const RTTIObject* (nil for null)     n  nil (reads nothing)
//   i  int                      k  int: a copy of that stack slot (indices
//                                  as they were on entry; -1 is the function)
//   s  const char* (nil for null)            u  void* light userdata
//   v  const char*: the value of the global of that name
// After "/", one result per letter, stored through a pointer:
//   b bool*, d double*, f float*, i int* (truncated toward zero),
//   u void** (a light userdata, else null),
//   e RTTIObject** (a live object, else null).
// Answers false without calling when the format has any other letter or the
// top value is not a function, and false when the call raised (the error is
// logged and dropped); true otherwise. The stack is left as it was on entry,
// the function included. Main thread of the state.
bool LuaCallWithFormat(int selfRef, lua_State* L, const char* format, ...);
bool LuaCallWithFormatV(int selfRef, va_list args, lua_State* L, const char* format);

// Frees what scripts created and left unowned since the last tick, then
// calls the global function ScriptSystem_Tick with the tick length (seconds)
// when the global is a function; an error it raises is logged and ignored.
void ScriptSystem_Tick(lua_State* L, float seconds);

}  // namespace Yx
