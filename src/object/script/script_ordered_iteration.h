// Table traversal in one order on every peer.
//
// The scripting library keys table slots by string hashes seeded per state
// from the operating system, so its raw `next` visits string keys in a
// different order in every process; peers running the same script would
// diverge. This replaces the globals `next` and `pairs` (and table.foreach)
// with versions that visit keys in one total order: numbers ascending, then
// strings by their bytes, then false and true, then engine values by (kind,
// identity) (integer constants, entities, other objects:
// script_object_values.h), then keys that have no identity of their own
// (tables, functions, full userdata, threads, other light userdata) by type
// and address. Those last differ between machines: a walk that meets them
// in a state that runs Game-world scripts is reported in the log, once per
// script position, so that a desync it causes can be found.
//
// pairs(t) sorts t's keys once, on the C side, into a snapshot that its
// iterator alone holds, so nested and interleaved walks of one table, loops
// left early and keys cleared during a walk behave as with the library's
// `next` and leave nothing behind. `next(t)` finds the first key with one
// pass and no sort; `next(t, k)` continues from a snapshot made when a
// traversal first continues, kept for the last few tables walked that way
// (dropped when their traversal ends, at ForgetTableWalks, or when other
// tables take the place). A key the table never held raises the library's
// "invalid key to 'next'"; one cleared during the traversal continues with
// the keys after it.
//
// Threading: the state's thread.
#pragma once

struct lua_State;

namespace Yx {

// Library opener (see CallLibraryOpener); needs the base and table libraries.
int OpenOrderedIteration(lua_State* L);

// Drops the snapshots that `next(t, k)` keeps, so that nothing holds the
// tables they were made for (a full collection, the script tick).
void ForgetTableWalks(lua_State* L);

}  // namespace Yx
