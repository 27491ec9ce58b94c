// Table traversal in one order on every peer.
//
// The Lua library keys table slots by string ids seeded per state from the
// operating system, so the raw `next` visits string keys in a different order
// in every process; peers running the same script would diverge. This
// replaces the globals `next` and `pairs` (and `table.foreach`) with versions
// that visit keys in a fixed order: numbers ascending, then strings by their
// bytes, then false and true, then light userdata by value (engine constants
// carry integers), then every other key in raw order — tables, functions and
// full userdata are ordered by address in any Lua and must not drive the
// simulation.
#pragma once

struct lua_State;

namespace Yx {

// Library opener (see CallLibraryOpener); needs the base and table libraries.
int OpenOrderedIteration(lua_State* L);

}  // namespace Yx
