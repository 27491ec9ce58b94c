/*
 * Lets Lua scripts make entities from prototypes, apply a prototype to an existing entity and drop
 * the compiled ones. Each handler checks its argument count first, then turns stack slots into
 * engine objects. LuaGetPrototype does the name lookup for both handlers that take a prototype,
 * and a null from it becomes a nil or false answer.
 */
#include "object/script/script_lib_prototype.h"

#include "core/euler.h"
#include "core/quat.h"
#include "core/vec3.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/prototype/compiled_prototype.h"
#include "object/prototype/prototype.h"
#include "object/prototype/prototype_library.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_object_args.h"

namespace Yx {

RTTIPrototype* LuaGetPrototype(lua_State* L, int index) {
    const char* name = LuaGetTaggedName(L, index, "Proto");
    return name != nullptr ? FindPrototypeByName(name) : nullptr;
}

namespace {

// Reads three consecutive slots from first on. The braces fix the order of evaluation, so the
// slots are checked from left to right.
vec3 NumberArguments(lua_State* L, int first) {
    return {LuaNumberToFloat(LuaCheckNumber(L, first)), LuaNumberToFloat(LuaCheckNumber(L, first + 1)),
            LuaNumberToFloat(LuaCheckNumber(L, first + 2))};
}

int CreateEntity(lua_State* L) {
    const int count = lua_gettop(L);
    // Numbers come in whole triples: 5 arguments read slots 3 to 5 as the position, 8 also read
    // slots 6 to 8 as the angles, and 3, 4, 6 or 7 are refused.
    if (count != 1 && count != 2 && count != 5 && count != 8)
        return 0;
    RTTIPrototype* prototype = LuaGetPrototype(L, 1);
    Domain* domain = count >= 2 ? LuaGetDomain(L, 2) : nullptr;
    const vec3 position = count >= 5 ? NumberArguments(L, 3) : vec3();
    const quat rotation = count >= 8 ? quat::FromEuler(Euler(NumberArguments(L, 6))) : quat();
    if (prototype == nullptr) {
        LuaPushObject(L, nullptr);
        return 1;
    }
    LuaPushObject(L, Prototype::CreateEntity(position, prototype, domain != nullptr ? domain : Domain::GetDefault(),
                                             Prototype::kCreate_AddToWorld, rotation));
    return 1;
}

int ApplyPrototype(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    Entity* entity = LuaGetEntity(L, 1);
    RTTIPrototype* prototype = LuaGetPrototype(L, 2);
    // Apply runs only when both lookups succeeded; a null on either side answers false.
    lua_pushboolean(L, entity != nullptr && prototype != nullptr && prototype->Apply(*entity));
    return 1;
}

int DestroyCompiledPrototypesFromScript(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    DestroyCompiledPrototypes();
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(rtti, "CreateEntity", CreateEntity)
YX_SCRIPT_FUNCTION(game, "ApplyPrototype", ApplyPrototype)
YX_SCRIPT_FUNCTION(game, "DestroyCompiledPrototypes", DestroyCompiledPrototypesFromScript)

}  // namespace Yx
