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
// pairs(t) sorts t's keys on the C side into an order (the keys in walk
// order, and in the library's raw order), and its iterator walks that order
// with a position of its own, so nested and interleaved walks of one table,
// loops left early and keys cleared during a walk behave as with the
// library's `next`. The orders of the last few tables walked are kept and
// reused while one raw pass shows that the order still covers the table
// (only keys of the order, values changed, keys gone or back). `next(t)`
// answers nil at once for an empty table, and otherwise the first key of
// the table's order that is still there (an order kept or made as pairs
// does); `next(t, k)` continues from that order, kept for the last few
// tables walked that way with a cursor and dropped when their traversal
// ends. A key the table never held raises the library's "invalid key to
// 'next'"; one cleared during the traversal continues with the keys after
// it. What is kept is bounded (a dozen tables at most) and let go by
// ForgetTableWalks.
//
// Costs (script states run with the compiler off; Release, 1,000 string
// keys, against the library's raw next): a walk takes one raw pass to
// check the kept order and a script-level step per key, which is where it
// loses to the library's own loop (a specialised instruction, not a call
// per key). `next(t)` starts in script code: an empty table costs the
// library's next, a table with keys one raw pass, since the answer is the
// least key and only a pass tells whether one came in since the order was
// made (the library offers no count or change mark); so draining a table
// through next(t) stays quadratic, as the library's own drain is (its raw
// next skips every emptied slot).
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
