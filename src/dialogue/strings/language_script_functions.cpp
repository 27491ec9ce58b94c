// The language and story functions of the game and debug namespaces. The
// answers are local facts (this player's option, the installed voice banks):
// a script that branches on them leaves lock-step, so mission scripts never
// do, and SetLanguage changes only the local player's languages.
#include "dialogue/strings/string_table_manager.h"
#include "object/reflection/enum_registry.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"

namespace Yx {

namespace {

void PushLanguageName(lua_State* L, int32_t language) {
    const Name* name = EnumRegistry::FindName(typeid(Languages), language);
    LuaPushString(L, name != nullptr ? name->CStr() : nullptr);
}

int GameSetLanguage(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    // Anything but an enumeration value or a number means language 0.
    const int language = LuaToIntOrPointer(L, 1);
    if (StringTableManager* tables = StringTableManager::Get()) {
        tables->LoadVoiceLanguage(language);
        tables->LoadTextLanguage(language);
    }
    return 0;
}

int GameGetCurrentLanguage(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    const StringTableManager* tables = StringTableManager::Get();
    PushLanguageName(L, tables != nullptr ? tables->VoiceLanguage() : kLanguageNone);
    return 1;
}

int GameGetLanguages(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    const StringTableManager* tables = StringTableManager::Get();
    const uint32_t count = tables != nullptr ? tables->AvailableCount() : 0;
    lua_checkstack(L, int(count));
    for (uint32_t i = 0; i < count; ++i)
        PushLanguageName(L, tables->AvailableLanguage(i));
    return int(count);
}

// Kept for the scripts that call it: the texts have no such form, so its
// argument changes nothing.
int DebugEnableLeet(lua_State*) { return 0; }

int DebugIsLeetEnabled(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    lua_pushboolean(L, 0);
    return 1;
}

int DebugAddStory(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    // A resource name, resolved without loading: a name no resource has is
    // refused at once.
    const StoryRef story = StoryRef::Resolve(LuaToString(L, 1));
    if (StringTableManager* tables = StringTableManager::Get())
        tables->AddStory(story);
    return 0;
}

int DebugResetToBaseStory(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    if (StringTableManager* tables = StringTableManager::Get())
        tables->ResetToBaseStory();
    return 0;
}

}  // namespace

}  // namespace Yx

YX_SCRIPT_FUNCTION(game, "SetLanguage", Yx::GameSetLanguage)
YX_SCRIPT_FUNCTION(game, "GetCurrentLanguage", Yx::GameGetCurrentLanguage)
YX_SCRIPT_FUNCTION(game, "GetLanguages", Yx::GameGetLanguages)
YX_SCRIPT_FUNCTION(debug, "EnableLeet", Yx::DebugEnableLeet)
YX_SCRIPT_FUNCTION(debug, "IsLeetEnabled", Yx::DebugIsLeetEnabled)
YX_SCRIPT_FUNCTION(debug, "AddStory", Yx::DebugAddStory)
YX_SCRIPT_FUNCTION(debug, "ResetToBaseStory", Yx::DebugResetToBaseStory)
