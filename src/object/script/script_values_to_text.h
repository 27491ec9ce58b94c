// ScriptValuesToText: every value on a script stack as one line of text.
#pragma once

struct lua_State;

namespace Yx {

class String;

// Converts each stack value, bottom first, with the global tostring and joins
// the texts with ", ". A conversion that raises gives "[error running
// tostring: <message>]", one that answers no string "[bad result from
// tostring]". The stack is left as it was. Main thread of the state.
void ScriptValuesToText(lua_State* L, String& out);

// The value at index for a log line, without calling into scripts:
// "nothing" (nil or none), "true", "the number 42", "the string 'abc'"
// (at most 32 bytes, each byte outside printable ASCII as '?'), otherwise
// "a <type>" ("a function"). The stack is unchanged.
String DescribeScriptValue(lua_State* L, int index);

}  // namespace Yx
