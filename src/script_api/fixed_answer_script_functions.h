// Script functions whose whole behaviour is a fixed answer. Each reads only
// its argument count, never an argument, so nothing a script passes can reach
// further. One handler per answer serves every name that gives it; the no-op
// is the object model's ScriptNoOp.
#pragma once

struct lua_State;

namespace Yx {

// 1, whatever the arguments.
int ScriptAnswerOne(lua_State* L);
// "PC" without arguments, else nothing.
int ScriptAnswerPlatform(lua_State* L);
// false, whatever the arguments.
int ScriptAnswerFalse(lua_State* L);
// false without arguments, else nothing.
int ScriptAnswerFalseWithoutArguments(lua_State* L);
// false with exactly one argument, else nothing.
int ScriptAnswerFalseWithOneArgument(lua_State* L);
// false with at most two arguments, else nothing.
int ScriptAnswerFalseWithUpToTwoArguments(lua_State* L);
// true without arguments, else nothing.
int ScriptAnswerTrueWithoutArguments(lua_State* L);
// 1 without arguments, else nothing.
int ScriptAnswerOneWithoutArguments(lua_State* L);
// 0, whatever the arguments.
int ScriptAnswerZero(lua_State* L);
// A name no subsystem gives behaviour yet: answers nothing, whatever the
// arguments, and warns once per name "<namespace>.<name> is not available"
// (the name the script called it by; "?.?" when that is no registered name
// of this handler).
int ScriptNotAvailable(lua_State* L);

}  // namespace Yx
