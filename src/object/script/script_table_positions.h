// table.insert and table.remove with their position checked first.
//
// The library moves elements one by one from the position it is given to
// the table's end inside one C call, and takes a position of 2^53, NaN or
// -2^31 as the integer -2^31: about 2^31 steps that no hook can interrupt.
// Positions are therefore held to what later versions of the language
// allow (insert: 1 <= pos <= #t + 1; remove: pos == #t or 1 <= pos <= #t + 1),
// and anything else is the script error "bad argument #2 to 'insert'
// (position out of bounds)" at the caller's line.
#pragma once

struct lua_State;

namespace Yx {

// Library opener (see CallLibraryOpener), after table.
int OpenTablePositionChecks(lua_State* L);

}  // namespace Yx
