// Engine objects as script values: an identity, never an address.
//
// A script value that names an engine object is a light userdata whose
// 64 bits carry a kind tag above bit 47 (where no user-space address and no
// integer constant reaches, so kinds are never mistaken for one another)
// and an identity below:
//
//   integer constant   the int sign-extended (enumeration values, TL_ and
//                      the other constants; tags 0 and all ones)
//   entity             kScriptEntityTag | the entity's handle: resolved
//                      through the handle table, so a destroyed entity's
//                      value resolves to nothing, never to a later entity
//   other object       kScriptObjectTag | a serial of the script state
//                      (components, domains, states, actions, messages,
//                      prototypes): taken from a per-state counter when the
//                      object first reaches the state, never reused, and
//                      resolved through the registry of exposed objects
//
// The same object pushed twice is the same value (table keys and == work).
// Handles count in their table's order and serials in the order the
// state's scripts first saw the objects, so both are the same on every peer
// with the same Game-world history; the ordered table walk ranks these
// values by (kind, identity). Every reader of a script value goes through
// LuaToObject; nothing reads an address out of one.
#pragma once
#include <cstdint>

#include "object/script/lua_api.h"

namespace Yx {

class RTTIObject;

inline constexpr uint64_t kScriptEntityTag = uint64_t(1) << 48;
inline constexpr uint64_t kScriptObjectTag = uint64_t(2) << 48;

enum class ScriptValueKind : uint8_t {
    kInteger,  // an integer constant
    kEntity,   // an entity handle
    kObject,   // a serial of the state
    kOther,    // anything else a light userdata can hold (no fixed order)
};

struct ScriptValueIdentity {
    ScriptValueKind kind;
    // Orders values of one kind: the integer (offset to count from 0), the
    // handle as (table, index, generation), the serial.
    uint64_t order;
};

// What a light userdata's bits are.
ScriptValueIdentity IdentifyScriptValue(const void* value);

// Pushes object's value (nil for null). Main thread of the state.
void LuaPushObject(lua_State* L, const RTTIObject* object);
// The live object the value at index names; null for anything else (nil,
// numbers, constants, values whose object is gone).
RTTIObject* LuaToObject(lua_State* L, int index);
// True when the value at index names an entity (live or not).
bool LuaIsEntityValue(lua_State* L, int index);

}  // namespace Yx
