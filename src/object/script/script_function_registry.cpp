/*
 * Collects script functions into fixed arrays during static initialisation and later opens them as
 * tables in a script state. RegisterScriptFunction fills the arrays that YX_SCRIPT_NAMESPACE
 * defines; OpenScriptNamespace and ScriptHost::RegisterNamespace hand them to luaL_register. The
 * first lets a script error propagate to its caller, the second catches it and returns false.
 * Opening a registry by either path first reports dropped names, since registration itself only
 * counts them.
 */
#include "object/script/script_function_registry.h"

#include "core/trace.h"

namespace Yx {

// Counting goes on past the capacity so that the excess can be reported: with capacity 5 and 7
// registrations, entries 0 to 4 are kept, count is 7 and 2 names are dropped.
void RegisterScriptFunction(ScriptFunctionRegistry& registry, const char* name, lua_CFunction handler) {
    const uint32_t count = registry.count;
    if (count < registry.capacity) {
        registry.entries[count].name = name;
        registry.entries[count].func = handler;
    }
    registry.count = count + 1;
}

void ReportScriptRegistryOverflow(const ScriptFunctionRegistry& registry) {
    if (registry.count > registry.capacity)
        Trace::Printf(TT_Lua, TL_Error, "script namespace '%s' is over its capacity of %u: %u names dropped",
                      registry.name, registry.capacity, registry.count - registry.capacity);
}

void OpenScriptNamespace(lua_State* L, const ScriptFunctionRegistry& registry, const char* tableName) {
    ReportScriptRegistryOverflow(registry);
    luaL_register(L, tableName != nullptr ? tableName : registry.name, registry.entries);
    lua_pop(L, 1);
}

namespace {

// Runs under lua_pcall with the name at index 1 and the entries at index 2, so a name conflict
// becomes a status that RegisterNamespace can report.
int RegisterProtected(lua_State* L) {
    luaL_register(L, lua_tostring(L, 1), static_cast<const luaL_Reg*>(lua_touserdata(L, 2)));
    return 0;
}

}  // namespace

bool ScriptHost::RegisterNamespace(lua_State* L, const char* name, const luaL_Reg* entries) {
    const int top = lua_gettop(L);
    lua_pushcfunction(L, RegisterProtected);
    lua_pushstring(L, name);
    lua_pushlightuserdata(L, const_cast<luaL_Reg*>(entries));
    const int status = lua_pcall(L, 2, 0, 0);
    if (status != 0) {
        const char* message = lua_tostring(L, -1);
        Trace::Printf(TT_Lua, TL_Error, "opening script namespace '%s' failed: %s", name,
                      message != nullptr ? message : "(no message)");
    }
    // Drops the error message only after it is logged: the text belongs to the Lua string, which
    // may be collected once it leaves the stack.
    lua_settop(L, top);
    return status == 0;
}

bool ScriptHost::RegisterNamespace(lua_State* L, const ScriptFunctionRegistry& registry) {
    ReportScriptRegistryOverflow(registry);
    return RegisterNamespace(L, registry.name, registry.entries);
}

// Zero-initialised arrays and constant-initialised registries: complete before
// any dynamic initialiser runs.
#define YX_SCRIPT_NAMESPACE(ns, capacity)                          \
    static constinit luaL_Reg s_entries_##ns[(capacity) + 1] = {}; \
    constinit ScriptFunctionRegistry g_scriptFunctions_##ns = {#ns, s_entries_##ns, 0, (capacity)};

// The array gets one entry more than the number given: app holds up to 255 functions in 256
// entries, and the last stays zero.
YX_SCRIPT_NAMESPACE(app, 255)
YX_SCRIPT_NAMESPACE(test, 20)
YX_SCRIPT_NAMESPACE(input, 16)
YX_SCRIPT_NAMESPACE(game, 750)
YX_SCRIPT_NAMESPACE(dialog, 20)
YX_SCRIPT_NAMESPACE(rs, 10)
YX_SCRIPT_NAMESPACE(debug, 512)
YX_SCRIPT_NAMESPACE(anim, 10)
YX_SCRIPT_NAMESPACE(sound, 25)
YX_SCRIPT_NAMESPACE(music, 25)
YX_SCRIPT_NAMESPACE(domain, 15)
YX_SCRIPT_NAMESPACE(hud, 127)
YX_SCRIPT_NAMESPACE(setup, 80)
YX_SCRIPT_NAMESPACE(profile, 105)
YX_SCRIPT_NAMESPACE(leaderboard, 50)
YX_SCRIPT_NAMESPACE(session, 50)
YX_SCRIPT_NAMESPACE(history, 50)
YX_SCRIPT_NAMESPACE(cutscenes, 40)
YX_SCRIPT_NAMESPACE(rtti, 50)
YX_SCRIPT_NAMESPACE(global_debug, 5)
YX_SCRIPT_NAMESPACE(video, 5)
YX_SCRIPT_NAMESPACE(oxil, 20)
YX_SCRIPT_NAMESPACE(lobby, 40)
YX_SCRIPT_NAMESPACE(flash, 50)
YX_SCRIPT_NAMESPACE(frontend, 50)

std::span<ScriptFunctionRegistry* const> ScriptFunctionRegistries() {
    // The order matters: OpenEngineScriptLibrary opens the first 18 by position, so a namespace
    // inserted before cutscenes would push cutscenes out of that range.
    static ScriptFunctionRegistry* const kRegistries[] = {
        &g_scriptFunctions_app,      &g_scriptFunctions_test,         &g_scriptFunctions_input,
        &g_scriptFunctions_game,     &g_scriptFunctions_dialog,       &g_scriptFunctions_rs,
        &g_scriptFunctions_debug,    &g_scriptFunctions_anim,         &g_scriptFunctions_sound,
        &g_scriptFunctions_music,    &g_scriptFunctions_domain,       &g_scriptFunctions_hud,
        &g_scriptFunctions_setup,    &g_scriptFunctions_profile,      &g_scriptFunctions_leaderboard,
        &g_scriptFunctions_session,  &g_scriptFunctions_history,      &g_scriptFunctions_cutscenes,
        &g_scriptFunctions_rtti,     &g_scriptFunctions_global_debug, &g_scriptFunctions_video,
        &g_scriptFunctions_oxil,     &g_scriptFunctions_lobby,        &g_scriptFunctions_flash,
        &g_scriptFunctions_frontend,
    };
    return kRegistries;
}

}  // namespace Yx
