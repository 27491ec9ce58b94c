// The script host's global functions, stored in "_G" after the base library:
//   print(...)      one line of the values (ScriptValuesToText) to the log
//   loadfile(name)  the chunk of a script resource, or nil and the message
//   dofile(name)    loadfile, then runs the chunk and answers its results
//
// The base library's own loadfile and dofile read the file system and load
// bytecode; scripts are untrusted data, so they reach scripts only through
// the resource system, and no loader accepts a binary chunk (the sandbox,
// script_sandbox.h, gives load and loadstring).
#pragma once

struct lua_State;

namespace Yx {

// A library opener (called with its name as the one argument; answers no
// values). Main thread of the state.
int OpenEngineGlobals(lua_State* L);

}  // namespace Yx
