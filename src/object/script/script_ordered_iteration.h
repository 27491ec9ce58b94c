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
// in a state that runs Game-world scripts (SetLockStep) is a script error
// naming the script position that walks, since peers would split there;
// elsewhere it goes on in that order.
//
// Every table walked gets an index: its keys sorted, kept for the last
// few tables walked (Game-world work and this machine's own work apart, so
// that what the interface walks never changes what Game-world scripts are
// answered) and let go by ForgetTableWalks. A traversal (pairs, or next(t)
// then next(t, k)) visits the index's keys in order, skipping keys no
// longer in the table, and at the index's end makes one raw pass that finds
// the keys the index lacks (added since it was made) and appends them,
// sorted, for this and later traversals: no walk needs a pass before its
// first key. So a table's walk order is its keys sorted when first walked,
// then the keys that came later, each batch sorted: the same on every peer
// that ran the same script. `next(t)` answers the first key still there
// from the index's mark, which moves past keys found gone (retiring them:
// a key that comes back counts as new), so a drain through next(t) is
// linear; nested and interleaved traversals, loops left early and keys
// cleared during a traversal behave as with the library's `next`. A key
// the table never held raises the library's "invalid key to 'next'".
// table.isempty(t) answers whether t has no keys with the library's own
// test, never walking the keys: the way to test or drain-loop a table.
//
// Costs (script states run with the compiler off; Release, against the
// library's raw next): a walk is a script-level step per key plus one raw
// pass at its end, where it loses to the library's own loop (a specialised
// instruction, not a call per key); next(t) and table.isempty(t) take
// constant time but for the keys retired.
// Threading: the state's thread.
#pragma once

struct lua_State;

namespace Yx {

// Library opener (see CallLibraryOpener); needs the base and table libraries.
int OpenOrderedIteration(lua_State* L);

// Drops the orders kept for reuse, so that nothing holds the tables they
// were made for (ScriptState::CollectGarbage calls it).
void ForgetTableWalks(lua_State* L);

}  // namespace Yx
