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
// pairs(t) sorts t's keys on the C side into an order (the keys in walk
// order, and in the library's raw order), and its iterator walks that order
// with a position of its own, so nested and interleaved walks of one table,
// loops left early and keys cleared during a walk behave as with the
// library's `next`. The order of the
// last few tables walked is kept and reused while one raw pass finds
// exactly the same keys (values may change). `next(t)` finds the first key
// with one pass and no sort; `next(t, k)` continues from an order made when
// a traversal first continues, kept for the last few tables walked that way
// and dropped when their traversal ends. A key the table never held raises
// the library's "invalid key to 'next'"; one cleared during the traversal
// continues with the keys after it. What is kept is bounded (a dozen tables
// at most) and let go by ForgetTableWalks.
//
// Costs (script states run with the compiler off): a walk takes one C call
// and a script-level step per key; `next(t)` on a table that has keys, and
// so the idiom that drains a table through `next(t)`, looks at every key,
// since the library tells nothing of the writes that would show a table
// unchanged.
//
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
