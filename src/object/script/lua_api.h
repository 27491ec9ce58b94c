// The scripting library's C API (Lua 5.1, served by LuaJIT): the one place
// that includes its headers, with C linkage.
#pragma once
#include <lua.hpp>
