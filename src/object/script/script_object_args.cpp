/*
 * Turns script arguments into engine objects at two strictnesses. LuaGetRTTIObject and
 * LuaGetEntity raise an argument error for a value that names no live object of the wanted type,
 * while LuaFindEntity and LuaGetDomain answer null and leave the choice to the caller. All of them
 * resolve light userdata through LuaToObject and strings through names that already exist.
 */
#include "object/script/script_object_args.h"

#include "core/name.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/rtti_type.h"
#include "object/script/script_args.h"

namespace Yx {
namespace {

// A string can name the object when an entity could be of the wanted type.
bool AcceptsEntityName(const RTTIType* type) {
    const RTTIType& entity = Entity::StaticType();
    // Both directions count: a base of Entity, which an entity satisfies, and a class derived from
    // it, for which LuaGetRTTIObject's IsA test still has to decide.
    return type == nullptr || entity.IsDerivedFrom(*type) || type->IsDerivedFrom(entity);
}

const char* ExpectedName(const RTTIType* type) { return type != nullptr ? type->CStr() : "RTTIObject"; }

}  // namespace

Entity* FindEntityByName(const char* name) {
    // Lookup only: a script's text never enters the name table.
    const Name key = Name::Intern(name, -1, kNAME_Lookup);
    return key.IsEmpty() ? nullptr : EntityWorld::FindNamed(key);
}

RTTIObject* LuaGetRTTIObject(lua_State* L, int index, const RTTIType* type) {
    RTTIObject* object = nullptr;
    switch (lua_type(L, index)) {
        case LUA_TNONE:
        case LUA_TNIL:
            return nullptr;
        case LUA_TLIGHTUSERDATA:
            object = LuaToObject(L, index);
            // The value of an entity that is gone gets its own message; other values that resolve
            // to nothing fall through to the general error below.
            if (object == nullptr && LuaIsEntityValue(L, index))
                LuaArgError(L, index, ExpectedName(type), "nonexistent entity");
            break;
        case LUA_TSTRING:
            if (!AcceptsEntityName(type))
                break;
            object = FindEntityByName(lua_tostring(L, index));
            if (object == nullptr)
                LuaArgError(L, index, ExpectedName(type), "nonexistent entity name");
            break;
        default:
            break;
    }
    // Has to come before the type test, which uses the object.
    if (object == nullptr)
        LuaArgError(L, index, ExpectedName(type));
    if (type != nullptr && !object->IsA(*type))
        LuaArgError(L, index, ExpectedName(type), object->GetType().CStr());
    return object;
}

Entity* LuaGetEntity(lua_State* L, int index) {
    // The cast holds because the object is null or has passed the IsA test.
    return static_cast<Entity*>(LuaGetRTTIObject(L, index, &Entity::StaticType()));
}

Entity* LuaFindEntity(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TLIGHTUSERDATA:
            return RTTICast<Entity>(LuaToObject(L, index));
        case LUA_TSTRING:
            return FindEntityByName(lua_tostring(L, index));
        default:
            return nullptr;
    }
}

Domain* LuaGetDomain(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TLIGHTUSERDATA:
            return RTTICast<Domain>(LuaToObject(L, index));
        case LUA_TSTRING: {
            const Name name = Name::Intern(lua_tostring(L, index), -1, kNAME_Lookup);
            if (name.IsEmpty())
                return nullptr;
            Domain* domain = Domain::Find(name);
            return domain != nullptr ? domain : KnownDomainTable::Find(name);
        }
        default:
            return nullptr;
    }
}

}  // namespace Yx
