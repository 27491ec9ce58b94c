/*
 * Flattens one mech item into seven Lua values, resolving its line codes to texts and blanking an
 * ability text that the lookup answers with the missing marker.
 */
#include "profile/item_script_values.h"

#include <cstring>

#include "game/mechs/data/mech_item.h"
#include "object/script/script_args.h"
#include "profile/save_storage.h"

namespace Yx {

namespace {

constexpr const char* kMissingText = "<unknown linecode>";

// A line code's text, with the missing-text marker as an empty text.
const char* AbilityText(const LineCode& code) {
    const char* text = SaveStorage::LookupText(code.id);
    return std::strcmp(text, kMissingText) == 0 ? "" : text;
}

}  // namespace

int PushItemScriptValues(lua_State* L, const MechItem& item) {
    lua_checkstack(L, 8);
    lua_pushnumber(L, lua_Number(item.lootID));
    LuaPushString(L, SaveStorage::LookupText(item.description.id));
    LuaPushString(L, SaveStorage::LookupText(item.friendlyName.id));
    lua_pushnumber(L, lua_Number(item.power));
    lua_pushnumber(L, lua_Number(item.slotCount));
    LuaPushString(L, AbilityText(item.ability1));
    LuaPushString(L, AbilityText(item.ability2));
    // Must equal the pushes above: a script function returning this count hands Lua that many
    // values from the stack's top.
    return 7;
}

}  // namespace Yx
