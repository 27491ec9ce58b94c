// The standard libraries and the base library's functions, read-only to
// scripts: every script of a state shares them, so no script may change
// `table.insert`, `math.floor`, `tostring` or the global `string` for the
// others.
//
// Each library table (string, table, math, coroutine, debug) is reached
// through a view: an empty table whose reads fall through to the library and
// whose writes, rawset's included, are script errors ("cannot set
// math.floor: the math library is read-only"); a walk over a view finds
// nothing. The standard names themselves (the base functions, _G, _VERSION
// and the libraries' views) live behind the globals table: a script reads
// them as before, one metamethod step away, while its own globals stay plain
// fields of the globals table, read and written directly. Assigning a
// standard name, by `name = value`, `_G.name = value` or rawset, is a script
// error ("cannot set tostring: the standard library's names are read-only");
// every other global is the script's to define. A view's metatable says
// false to getmetatable and refuses setmetatable; the globals take a
// script's metatable for its own globals (SetGlobalsMetatable).
//
// Engine code installs functions before the opener runs (the sandbox, the
// lock-step guards, the ordered walk's next and pairs), or afterwards through
// SetStandardGlobal; a namespace the engine extends later (debug) is written
// through the library's own table (luaL_register finds it in the loaded
// libraries).
//
// Threading: the state's own thread, like every call on it.
#pragma once

struct lua_State;

namespace Yx {

// Library opener (see CallLibraryOpener), after every other change to the
// standard libraries and the base functions.
int OpenReadOnlyStandardLibraries(lua_State* L);

// setmetatable(globals, mt) for globals made read-only here: mt (a table or
// nil, on top of the stack, popped) becomes the script's own metatable of
// them: its __index answers names that are neither globals nor standard, and
// its __newindex takes new globals that are not standard names (a function
// called with the globals, the name and the value, or a table given them).
// getmetatable(globals) answers it. False (nothing popped) for any other
// table at index, which setmetatable treats as usual.
bool SetGlobalsMetatable(lua_State* L, int globals);

// Sets the global name to the value on top of the stack (popped) as a
// standard name: after OpenReadOnlyStandardLibraries behind the globals,
// read-only to scripts; before it, a plain global.
void SetStandardGlobal(lua_State* L, const char* name);

// Pushes the global name without metamethods: the globals table's own field,
// else the standard name's value (nil when neither holds one).
void PushRawGlobal(lua_State* L, const char* name);

}  // namespace Yx
