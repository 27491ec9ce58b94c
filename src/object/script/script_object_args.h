// Script arguments that name engine objects: reflected objects, entities
// (also by name), domains.
//
// Objects travel to scripts as identities, never addresses
// (script_object_values.h, which also pushes them): a value whose object is
// gone resolves to nothing and is answered with the argument error.
#pragma once

#include "object/script/lua_api.h"
#include "object/script/script_object_values.h"

namespace Yx {

class Domain;
class Entity;
class RTTIObject;
class RTTIType;

// The argument as an object of type (or derived from it; any reflected
// object when type is null). A string names an entity when an entity could
// be of that type. Nil or an absent argument gives null. Anything else
// raises "<function> arg <index>: expected <type>, got <what>", where what
// is the value's type (an object's type name), "nonexistent entity name"
// or, for the value of an entity that is gone, "nonexistent entity".
RTTIObject* LuaGetRTTIObject(lua_State* L, int index, const RTTIType* type);
// LuaGetRTTIObject for an entity.
Entity* LuaGetEntity(lua_State* L, int index);
// The entity an argument names (a live entity's value or the name of an
// existing entity); null for anything else. Never raises.
Entity* LuaFindEntity(lua_State* L, int index);
// A live Domain object, or the name of one (the domain-name table, then the
// known domains); else null. Never raises.
Domain* LuaGetDomain(lua_State* L, int index);

// The live entity registered under name in a world's name table (worlds in
// index order), or null.
Entity* FindEntityByName(const char* name);

}  // namespace Yx
