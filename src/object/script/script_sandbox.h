// What scripts may not reach: the scripting library's loaders of bytecode
// and files, the registry, other closures' upvalues and locals, hooks.
//
// Scripts are untrusted data (a peer's mission, a downloaded level), and one
// changed byte of bytecode reads or writes arbitrary memory, so no function
// a script can reach loads bytecode, and nothing callable that could is
// kept where a script can find it. load and loadstring are the engine's own,
// text only (LoadScriptBuffer); the base library's dofile and loadfile (the
// file system) and newproxy (finalizers that run at any allocation) are
// gone, as is string.dump; of the debug library only traceback and getinfo
// stay, beside the engine's own debug functions.
#pragma once

struct lua_State;

namespace Yx {

// Library opener (see CallLibraryOpener), after base, string and debug.
int OpenSandbox(lua_State* L);

}  // namespace Yx
