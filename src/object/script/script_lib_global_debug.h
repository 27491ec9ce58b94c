// The global_debug namespace, opened into the globals table:
//   SetOutputLevel(tag, level)  the trace level of a tag (TT_All: every tag)
//   Trace(tag, level, text)     one log line under the tag and level
//   TestTrace(tag, level)       true when such a line would be written
//   GenerateMemoryDump(name)    no-op
// Tags and levels are the TT_ and TL_ constants (or numbers). A wrong
// argument count does nothing and answers no value.
#pragma once

struct lua_State;

namespace Yx {

// The shared no-op handler: does nothing and answers no value, whatever the
// arguments (GenerateMemoryDump; the debug namespace's RsLogLabel and
// StartHavokMovie).
int ScriptNoOp(lua_State* L);

}  // namespace Yx
