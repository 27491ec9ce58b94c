// The rtti namespace: reflection for scripts (objects and their types,
// attributes, entities, components, enumerations, messages, states and
// actions). Objects travel as light userdata (script_object_values.h); an
// entity argument may also be an entity's name. A type name (IsA,
// IterEntities) names a class or, when no class has that name, a library
// prototype, whose entities are of its run-time type. A wrong argument count
// does nothing and answers no value; an argument of the wrong kind raises
// the argument error.
#pragma once

struct lua_State;

namespace Yx {

// IterEntities([type name]): with more than one argument no values; else
// the step function (its upvalue), the type name (a string; "" for another
// non-nil value; nil) and -1, for a generic for loop.
int ScriptIterEntities(lua_State* L);
// The step: (type name or nil, index) -> the next index and the next live
// entity of the Game world (of that class or prototype when a name is
// given), or no values at the end. A name that names neither ends the loop
// at once.
int ScriptEntityIteratorStep(lua_State* L);

}  // namespace Yx
