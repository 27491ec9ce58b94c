// The attached characters' script functions (namespace game).
#include "game/components/co_attach_character.h"
#include "object/entity/entity.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_lib_prototype.h"
#include "object/script/script_object_args.h"
#include "object/script/script_object_values.h"

namespace Yx {

namespace {

// game.GetAttachedCharacters(entity): a table whose element i is entry i's
// character, or false while it has none; nothing without the component.
int GetAttachedCharactersScript(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    CoAttachCharacter* attach = CoAttachCharacter::Of(LuaGetEntity(L, 1));
    if (attach == nullptr)
        return 0;
    const Array<AttachInfo> entries = attach->characterAttachInfo;
    lua_createtable(L, int(entries.Count()), 0);
    int index = 1;
    for (const AttachInfo& entry : entries) {
        if (const Entity* character = entry.character.Peek())
            LuaPushObject(L, character);
        else
            lua_pushboolean(L, 0);
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

// game.ReplaceAttachedCharacter(entity, prototype, joint): a joint that is
// not a string names the entries without a joint.
int ReplaceAttachedCharacterScript(lua_State* L) {
    if (lua_gettop(L) != 3)
        return 0;
    CoAttachCharacter* attach = CoAttachCharacter::Of(LuaGetEntity(L, 1));
    if (attach == nullptr)
        return 0;
    RTTIPrototype* prototype = LuaGetPrototype(L, 2);
    if (prototype == nullptr)
        return 0;
    const Name joint = lua_type(L, 3) == LUA_TSTRING ? Name::Intern(LuaToString(L, 3)) : Name();
    attach->ReplaceCharacter(joint, prototype);
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "GetAttachedCharacters", GetAttachedCharactersScript)
YX_SCRIPT_FUNCTION(game, "ReplaceAttachedCharacter", ReplaceAttachedCharacterScript)

}  // namespace Yx
