/*
 * Answers script calls that need no engine state, and registers the handlers under their script
 * names. A handler pushes its answer and returns how many results it pushed; returning 0 gives the
 * script no value, which reads as nil in an expression. The variants that check the argument count
 * pass on to the plain ones when it fits. ScriptNotAvailable is the one handler with state: it
 * looks up its own registry entry by the name of the running call and remembers which entries have
 * warned.
 */
#include "script_api/fixed_answer_script_functions.h"

#include <cstring>
#include <mutex>

#include "core/array.h"
#include "core/trace.h"
#include "object/script/lua_api.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_lib_global_debug.h"

namespace Yx {

// The arguments may stay on the stack below the answer: Lua takes as many values from the top as
// the return value says. The script gets the number 1, not true.
int ScriptAnswerOne(lua_State* L) {
    lua_pushnumber(L, 1);
    return 1;
}

int ScriptAnswerPlatform(lua_State* L) {
    // On entry the stack holds just the arguments, so its height is their count. An explicit nil
    // counts too: a call with (nil) has one argument and gets no answer here.
    if (lua_gettop(L) != 0)
        return 0;
    lua_pushliteral(L, "PC");
    return 1;
}

// A real false differs from no result: both fail a condition, but only this one equals false in a
// comparison.
int ScriptAnswerFalse(lua_State* L) {
    lua_pushboolean(L, 0);
    return 1;
}

int ScriptAnswerFalseWithoutArguments(lua_State* L) { return lua_gettop(L) == 0 ? ScriptAnswerFalse(L) : 0; }

// A call with (nil) passes one argument and gets false; a call with () gets nothing.
int ScriptAnswerFalseWithOneArgument(lua_State* L) { return lua_gettop(L) == 1 ? ScriptAnswerFalse(L) : 0; }

// Zero, one or two arguments give false; a third, even a nil, gives nothing.
int ScriptAnswerFalseWithUpToTwoArguments(lua_State* L) { return lua_gettop(L) <= 2 ? ScriptAnswerFalse(L) : 0; }

int ScriptAnswerTrueWithoutArguments(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    lua_pushboolean(L, 1);
    return 1;
}

int ScriptAnswerOneWithoutArguments(lua_State* L) { return lua_gettop(L) == 0 ? ScriptAnswerOne(L) : 0; }

// The number 0 counts as true in a Lua condition, so scripts have to compare it.
int ScriptAnswerZero(lua_State* L) {
    lua_pushnumber(L, 0);
    return 1;
}

namespace {

// The registry and entry of this handler under the name the running call
// used; null when the call came through another name.
const luaL_Reg* NotAvailableEntry(lua_State* L, const char*& ns) {
    lua_Debug ar;
    // Level 0 is the running function, and "n" asks for the name its caller used. Lua finds that
    // name from the calling code and leaves it null when there is none, as for a call made from C.
    if (lua_getstack(L, 0, &ar) == 0 || lua_getinfo(L, "n", &ar) == 0 || ar.name == nullptr)
        return nullptr;
    for (const ScriptFunctionRegistry* registry : ScriptFunctionRegistries()) {
        // Clamped so that a count beyond the table's capacity cannot lead past its end: count 70
        // with capacity 64 scans 64 entries.
        const uint32_t count = registry->count < registry->capacity ? registry->count : registry->capacity;
        for (uint32_t i = 0; i < count; ++i) {
            const luaL_Reg& entry = registry->entries[i];
            // Many names share this handler, so the function alone does not identify the entry;
            // the name alone could match an entry served by another handler. A script that stores
            // the function in a local f and calls f() reports the name "f", which matches nothing
            // unless it is registered too.
            if (entry.func == ScriptNotAvailable && std::strcmp(entry.name, ar.name) == 0) {
                // Lua's name carries no namespace, so it is taken from the registry where the
                // first match was found.
                ns = registry->name;
                return &entry;
            }
        }
    }
    return nullptr;
}

}  // namespace

int ScriptNotAvailable(lua_State* L) {
    // Script states may run on more than one thread (loading, the game).
    static std::mutex lock;
    // Shared by all script states and kept between calls, so a name that warned in one state stays
    // quiet in the others. Entries are told apart by address, which keeps equal names in two
    // registries separate.
    static Array<const luaL_Reg*> warned(kMEMTAG_Object);
    // Stays "?" when no entry matches.
    const char* ns = "?";
    const luaL_Reg* entry = NotAvailableEntry(L, ns);
    {
        // Checking and adding happen under one lock, so two threads calling the same name at once
        // yield one warning. The lock is released before the message is printed.
        std::lock_guard<std::mutex> guard(lock);
        for (const luaL_Reg* seen : warned)
            if (seen == entry)
                return 0;
        // A null entry is remembered like the rest: calls through unregistered names share a
        // single "?.?" warning.
        warned.PushBack(entry);
    }
    Trace::Printf(TT_Lua, TL_Warning, "%s.%s is not available", ns, entry != nullptr ? entry->name : "?");
    return 0;
}

}  // namespace Yx

namespace {

using namespace Yx;

// In each namespace's registration order.
YX_SCRIPT_FUNCTION(app, "InNorthAmerica", ScriptAnswerTrueWithoutArguments)
YX_SCRIPT_FUNCTION(app, "IsSystemUIActive", ScriptAnswerFalse)
YX_SCRIPT_FUNCTION(app, "ToggleDebugUI", ScriptNoOp)
YX_SCRIPT_FUNCTION(app, "HideDebugUI", ScriptNoOp)
YX_SCRIPT_FUNCTION(app, "GetFullScreenDefault", ScriptAnswerTrueWithoutArguments)
YX_SCRIPT_FUNCTION(app, "GetVSyncDefault", ScriptAnswerTrueWithoutArguments)
YX_SCRIPT_FUNCTION(app, "GetShadowMappingDefault", ScriptAnswerTrueWithoutArguments)
YX_SCRIPT_FUNCTION(app, "GetSSAODefault", ScriptAnswerTrueWithoutArguments)
YX_SCRIPT_FUNCTION(app, "GetFXAADefault", ScriptAnswerTrueWithoutArguments)
YX_SCRIPT_FUNCTION(app, "GetBloomDefault", ScriptAnswerTrueWithoutArguments)

YX_SCRIPT_FUNCTION(game, "GetMissionStory", ScriptAnswerOne)
YX_SCRIPT_FUNCTION(game, "WriteProfileSaveGame", ScriptNoOp)
YX_SCRIPT_FUNCTION(game, "SetNumThreads", ScriptNoOp)
YX_SCRIPT_FUNCTION(game, "GetPlatform", ScriptAnswerPlatform)
YX_SCRIPT_FUNCTION(game, "GetDevBuild", ScriptAnswerFalse)
YX_SCRIPT_FUNCTION(game, "RecordCheckpoint", ScriptNoOp)

YX_SCRIPT_FUNCTION(debug, "DefaultToLocal", ScriptAnswerFalseWithoutArguments)
YX_SCRIPT_FUNCTION(debug, "PrintNotification", ScriptNoOp)
YX_SCRIPT_FUNCTION(debug, "RsLogLabel", ScriptNoOp)
YX_SCRIPT_FUNCTION(debug, "PrintStackTrace", ScriptNoOp)
YX_SCRIPT_FUNCTION(debug, "PrintLocalVariables", ScriptNoOp)
YX_SCRIPT_FUNCTION(debug, "TestAssert", ScriptNoOp)
YX_SCRIPT_FUNCTION(debug, "TestErrorMessage", ScriptNoOp)
YX_SCRIPT_FUNCTION(debug, "DumpContext", ScriptNoOp)
YX_SCRIPT_FUNCTION(debug, "StartHavokMovie", ScriptNoOp)
YX_SCRIPT_FUNCTION(debug, "StopMovie", ScriptNoOp)
YX_SCRIPT_FUNCTION(debug, "DebugRender_GetGroupEnabled", ScriptAnswerFalseWithOneArgument)
YX_SCRIPT_FUNCTION(debug, "DumpComponentAccess", ScriptNoOp)
YX_SCRIPT_FUNCTION(debug, "SetBreakAlloc", ScriptNoOp)
YX_SCRIPT_FUNCTION(debug, "SetNumPhysicsThreads", ScriptNoOp)
YX_SCRIPT_FUNCTION(debug, "DRR", ScriptNoOp)
YX_SCRIPT_FUNCTION(debug, "StartProfiling", ScriptAnswerFalseWithUpToTwoArguments)
YX_SCRIPT_FUNCTION(debug, "StopProfiling", ScriptNoOp)
YX_SCRIPT_FUNCTION(debug, "WatchAsset", ScriptNoOp)
YX_SCRIPT_FUNCTION(debug, "ClearWatchedAssets", ScriptNoOp)
YX_SCRIPT_FUNCTION(debug, "AssetInfo", ScriptNoOp)
YX_SCRIPT_FUNCTION(debug, "ReloadRenderAssets", ScriptNoOp)
YX_SCRIPT_FUNCTION(debug, "DumpUsedAssets", ScriptNoOp)
YX_SCRIPT_FUNCTION(debug, "QueryMemoryStatistics", ScriptNoOp)
YX_SCRIPT_FUNCTION(debug, "DumpWatchedAllocs", ScriptNoOp)
YX_SCRIPT_FUNCTION(debug, "DumpStackTrackedAllocs", ScriptNoOp)
YX_SCRIPT_FUNCTION(debug, "SetTrackNewStacks", ScriptNoOp)
YX_SCRIPT_FUNCTION(debug, "SetMemTypeToTrack", ScriptNoOp)
YX_SCRIPT_FUNCTION(debug, "DumpAllocCounts", ScriptNoOp)
YX_SCRIPT_FUNCTION(debug, "StartProfileCapture", ScriptNoOp)
YX_SCRIPT_FUNCTION(debug, "StopProfileCapture", ScriptNoOp)

YX_SCRIPT_FUNCTION(hud, "ShowGuide", ScriptNoOp)

YX_SCRIPT_FUNCTION(setup, "CycleMissionSet", ScriptNoOp)
YX_SCRIPT_FUNCTION(setup, "CycleMissionStory", ScriptNoOp)
YX_SCRIPT_FUNCTION(setup, "viewInvites", ScriptNoOp)
YX_SCRIPT_FUNCTION(setup, "addTeam", ScriptAnswerZero)

YX_SCRIPT_FUNCTION(profile, "UnlockAvatarAward", ScriptNoOp)
YX_SCRIPT_FUNCTION(profile, "IsSysUIActive", ScriptAnswerFalseWithoutArguments)
YX_SCRIPT_FUNCTION(profile, "GetVoiceVolumeDefault", ScriptAnswerOneWithoutArguments)
YX_SCRIPT_FUNCTION(profile, "GetMusicVolumeDefault", ScriptAnswerOneWithoutArguments)
YX_SCRIPT_FUNCTION(profile, "GetFXVolumeDefault", ScriptAnswerOneWithoutArguments)
YX_SCRIPT_FUNCTION(profile, "GetCameraInvertYDefault", ScriptAnswerFalseWithoutArguments)
YX_SCRIPT_FUNCTION(profile, "GetRumbleDefault", ScriptAnswerTrueWithoutArguments)
YX_SCRIPT_FUNCTION(profile, "GetVoiceEnabledDefault", ScriptAnswerTrueWithoutArguments)
YX_SCRIPT_FUNCTION(profile, "GetPushToTalkEnabledDefault", ScriptAnswerTrueWithoutArguments)
YX_SCRIPT_FUNCTION(profile, "DeleteCorruptedSave", ScriptNoOp)
YX_SCRIPT_FUNCTION(profile, "GetSubtitlesDefault", ScriptAnswerTrueWithoutArguments)
YX_SCRIPT_FUNCTION(profile, "IsGuest", ScriptAnswerFalse)
YX_SCRIPT_FUNCTION(profile, "ShowMyParty", ScriptNoOp)
YX_SCRIPT_FUNCTION(profile, "ShowPartyManagement", ScriptNoOp)
YX_SCRIPT_FUNCTION(profile, "GetPartySize", ScriptAnswerZero)
YX_SCRIPT_FUNCTION(profile, "InviteParty", ScriptNoOp)

YX_SCRIPT_FUNCTION(flash, "videoEnableLoadBalancedIO", ScriptNoOp)

YX_SCRIPT_FUNCTION(frontend, "ShowBuildLabel", ScriptAnswerFalse)

// Names no subsystem gives behaviour to yet: each warns once that it is not
// available, so that a later decision can give any of them a handler.
YX_SCRIPT_FUNCTION(game, "ClearSaveGames", ScriptNotAvailable)
YX_SCRIPT_FUNCTION(game, "CoScript_Init", ScriptNotAvailable)
YX_SCRIPT_FUNCTION(game, "CoScript_GetScriptFromEntity", ScriptNotAvailable)
YX_SCRIPT_FUNCTION(debug, "GetArrayElementMetadata", ScriptNotAvailable)
YX_SCRIPT_FUNCTION(debug, "Defer", ScriptNotAvailable)
YX_SCRIPT_FUNCTION(debug, "SetTerrainDebugEnabled", ScriptNotAvailable)
YX_SCRIPT_FUNCTION(debug, "GetTerrainDebugEnabled", ScriptNotAvailable)
YX_SCRIPT_FUNCTION(debug, "SetTerrainDebugLevel", ScriptNotAvailable)
YX_SCRIPT_FUNCTION(debug, "CycleTerrainDebugLevel", ScriptNotAvailable)
YX_SCRIPT_FUNCTION(debug, "ProfileComponentTick", ScriptNotAvailable)
YX_SCRIPT_FUNCTION(debug, "TestEntityHandles", ScriptNotAvailable)
YX_SCRIPT_FUNCTION(hud, "ShowSellScreen", ScriptNotAvailable)
YX_SCRIPT_FUNCTION(hud, "PreviewMissions", ScriptNotAvailable)
YX_SCRIPT_FUNCTION(setup, "IsMapValid", ScriptNotAvailable)

}  // namespace
