// What the standard libraries would tell scripts that differs between two
// runs of the same script, or between machines.
//
// math.random and math.randomseed are the scripting library's own generator,
// shared by every script of a state (the user interface's too) and seeded
// by whoever calls randomseed: no script of the game uses them, so every
// state goes without them. collectgarbage's answers ("count", "step",
// "isrunning", the old pause and step multiplier) depend on the memory the
// machine's allocator and collector history give: in a lock-step state
// (ScriptState::SetLockStep) only the options that answer nothing that
// could differ ("collect", "stop", "restart") are kept, and any other is a
// script error naming the option; other states keep the library's whole
// function. Weak values are refused there too (setmetatable with a __mode
// holding 'v'): when they vanish is the collector's history. Weak keys stay:
// a key that can still be named is never dropped, and walking keys without
// an order is refused already. In local work (LocalScriptWork) these checks
// do not apply, and the serials below count apart.
//
// A value's text must not be its address either: in a lock-step state,
// tostring and string.format's "%s" name a table, function, thread or
// userdata without __tostring as "<type>: #<n>", n its serial in this state
// (given in order of first sight, never reused, kept in a weak table so a
// value's text outlives no value), and "%p" is a script error. Tracebacks
// show "?" where the library would print a C function's address, in every
// state.
//
// Threading: the state's thread.
#pragma once

struct lua_State;

namespace Yx {

// Library opener (see CallLibraryOpener), after base and math.
int OpenLockStepGuards(lua_State* L);

}  // namespace Yx
