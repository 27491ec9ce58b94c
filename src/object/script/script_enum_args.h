// Reading an enumeration value from a script argument: scripts pass the
// value of an enumeration's global (an integer as light userdata) or a
// plain number.
#pragma once

struct lua_State;

namespace Yx {

// LuaToIntOrPointer of a number or an enumeration's value; anything else
// (an object's value too) raises the argument error naming what.
int LuaCheckIntOrPointer(lua_State* L, int index, const char* what);

}  // namespace Yx
