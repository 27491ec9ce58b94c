// The game namespace's saved-game functions: named saves and the automatic
// save through the local profile, and the checkpoint the rules keep.
//
// A save file is this machine's: the rules refuse to restore one, and take
// no checkpoint, in a game of several players, so no peer moves alone. A
// restore runs at the rules' next tick, never inside the calling script: it
// deletes the mission tree, whose own script may be the caller.
// File names are the profile storage's plain names (it refuses any other).
// Wrong argument counts answer nothing; a name that is not a string is a
// script error. Without rules, profile or level the answer is false.
#include "core/string.h"
#include "game/rules/game_rules.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "profile/data/save_game_data.h"
#include "profile/game_profile.h"
#include "profile/save_storage.h"
#include "world/level/level.h"

namespace Yx {
namespace {

const char* SaveNameArgument(lua_State* L) {
    if (lua_type(L, 1) != LUA_TSTRING)
        LuaArgError(L, 1, "save name");
    return lua_tostring(L, 1);
}

int PushSaveAnswer(lua_State* L, bool value) {
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

// Reads the save (the automatic one for a null name) through the local
// profile into the rules' checkpoint text, restored at the next tick.
bool RestoreSaveFile(const char* name) {
    GameRules* rules = GameRules::Current();
    GameProfile* profile = GameProfile::GetLocal();
    if (rules == nullptr || profile == nullptr)
        return false;
    String text;
    bool read = false;
    if (name != nullptr) {
        read = profile->LoadSaveGame(name, text);
    } else {
        GameProfile::LockScope lock(*profile);
        SaveStorage* storage = profile->Storage();
        read = storage != nullptr && storage->ReadAutoSave(text);
    }
    if (!read || text.IsEmpty())
        return false;
    rules->SetCheckpointText(text);
    rules->RequestTextRestore();
    return true;
}

// Writes the local player's saved game under name while a level is loaded.
bool WriteSaveFile(const char* name) {
    GameRules* rules = GameRules::Current();
    if (rules == nullptr || Level::Current() == nullptr)
        return false;
    SaveGameData data;
    rules->FillSaveGameData(data, true);
    return rules->WriteSavedGameText(data, name);
}

// game.LoadSaveGame(name): true when the save was read (restored at the
// next tick).
int ScriptLoadSaveGame(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    return PushSaveAnswer(L, RestoreSaveFile(SaveNameArgument(L)));
}

// game.WriteSaveGame(name): true when the save was queued for writing.
int ScriptWriteSaveGame(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    return PushSaveAnswer(L, WriteSaveFile(SaveNameArgument(L)));
}

// game.LoadAutoSave()
int ScriptLoadAutoSave(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    return PushSaveAnswer(L, RestoreSaveFile(nullptr));
}

// game.WriteAutoSave()
int ScriptWriteAutoSave(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    const bool written = WriteSaveFile(SaveStorage::kAutoSaveName);
    if (GameProfile* profile = written ? GameProfile::GetLocal() : nullptr)
        profile->SetHasAutoSave(true);
    return PushSaveAnswer(L, written);
}

// game.RestoreLastCheckpoint(): the checkpoint the rules hold, else the
// automatic save's, restored at the next tick; true when there was one.
int ScriptRestoreLastCheckpoint(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    GameRules* rules = GameRules::Current();
    if (rules == nullptr)
        return PushSaveAnswer(L, false);
    if (rules->CheckpointText().IsEmpty())
        return PushSaveAnswer(L, RestoreSaveFile(nullptr));
    rules->RequestTextRestore();
    return PushSaveAnswer(L, true);
}

// game.RequestCheckpointLoad(): the next tick restores the checkpoint text.
int ScriptRequestCheckpointLoad(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    if (GameRules* rules = GameRules::Current())
        rules->RequestTextRestore();
    return 0;
}

}  // namespace

YX_SCRIPT_FUNCTION(game, "LoadSaveGame", ScriptLoadSaveGame)
YX_SCRIPT_FUNCTION(game, "WriteSaveGame", ScriptWriteSaveGame)
YX_SCRIPT_FUNCTION(game, "LoadAutoSave", ScriptLoadAutoSave)
YX_SCRIPT_FUNCTION(game, "WriteAutoSave", ScriptWriteAutoSave)
YX_SCRIPT_FUNCTION(game, "RestoreLastCheckpoint", ScriptRestoreLastCheckpoint)
YX_SCRIPT_FUNCTION(game, "RequestCheckpointLoad", ScriptRequestCheckpointLoad)

}  // namespace Yx
