// OpenEngineScriptLibrary: the script host's engine library, the last entry
// of the game state's library list.
//
// In this order it opens the namespaces app, test, input, game, dialog, rs,
// debug (extending the standard debug table), anim, sound, music, domain,
// hud, setup, profile, leaderboard, session, history and cutscenes; sets the
// enumeration globals and the TL_, TT_, RG_ and EG_ constants; opens rtti and
// gives its IterEntities the entity iterator as an upvalue; opens
// global_debug into the globals table; and last sets the INPUTSTREAM_
// constants. Every constant is a light userdata carrying its integer.
#pragma once

struct lua_State;

namespace Yx {

// A library opener (one argument, its name; answers no values). Raises when
// a namespace name is held by a global that is not a table. Main thread.
int OpenEngineScriptLibrary(lua_State* L);
// The same opener under the name the application uses.
inline int OpenScriptNamespaces(lua_State* L) { return OpenEngineScriptLibrary(L); }

// Every value name of every registered enumeration as a global carrying its
// value (also used by the configuration's scratch state).
void SetEnumGlobals(lua_State* L);

}  // namespace Yx
