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
// function.
//
// Threading: the state's thread.
#pragma once

struct lua_State;

namespace Yx {

// Library opener (see CallLibraryOpener), after base and math.
int OpenLockStepGuards(lua_State* L);

}  // namespace Yx
