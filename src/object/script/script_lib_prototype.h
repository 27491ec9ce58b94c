// Prototypes for scripts: the prototype argument, and the script functions
// that make entities from prototypes or apply them.
//
//   rtti.CreateEntity(prototype [, domain [, x, y, z [, pitch, yaw, roll]]])
//       a new entity of the prototype in the domain (the default domain
//       when absent or unknown) at the position and orientation (degrees),
//       added to the Game world; nil when it cannot be made
//   game.ApplyPrototype(entity, prototype)
//       applies the prototype to the entity where it stands; true when
//       everything applied
//   game.DestroyCompiledPrototypes()
//       frees every compiled prototype
//
// A wrong argument count does nothing and answers no value.
#pragma once

#include "object/script/lua_api.h"

namespace Yx {

class RTTIPrototype;

// The prototype a script argument names: a prototype name, or a
// {"Proto", name} table; null for anything else or an unknown name.
RTTIPrototype* LuaGetPrototype(lua_State* L, int index);

}  // namespace Yx
