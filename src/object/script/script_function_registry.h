// ScriptFunctionRegistry: one fixed-capacity list of script functions per
// script namespace, filled during static initialisation and opened into a
// script state as a table of that name.
//
// A registry is constant-initialised static data with no constructor or
// destructor, so a registration of any source unit may run before or after
// any other static object is constructed. Its entry array holds capacity + 1
// entries and the last is never written: the array always ends with the
// all-zero end mark that luaL_register stops at.
//
// Threading: registrations run on the one thread of static initialisation;
// afterwards the registries are only read, on the main thread.
#pragma once
#include <cstdint>
#include <span>

#include "object/script/lua_api.h"

namespace Yx {

struct ScriptFunctionRegistry {
    // The namespace, and the name of the table it is opened as.
    const char* name;
    // capacity + 1 entries; the first min(count, capacity) are used.
    luaL_Reg* entries;
    // Registration steps that have run: may exceed capacity, since steps past
    // the capacity are counted but stored nowhere.
    uint32_t count;
    uint32_t capacity;
};

// Stores {name, handler} in the registry's next entry, or drops it silently
// when the registry is full; counts it either way. The name text is kept, not
// copied. Allocates nothing and takes no lock.
void RegisterScriptFunction(ScriptFunctionRegistry& registry, const char* name, lua_CFunction handler);

// luaL_register of the registry's entries under tableName (the registry's
// name when null), then pops the table. A table already recorded under that
// name is extended; a global of that name that is not a table raises the
// scripting library's "name conflict for module '%s'". A registry over its
// capacity is reported (an error naming the names dropped) and opens with
// what it holds.
void OpenScriptNamespace(lua_State* L, const ScriptFunctionRegistry& registry, const char* tableName = nullptr);

class ScriptHost {
public:
    // The namespace table name of the entries (ending with an all-zero
    // entry), opened in protected mode: false, reported, when it raised.
    static bool RegisterNamespace(lua_State* L, const char* name, const luaL_Reg* entries);
    // The same for a registry, under its own name; an over-capacity registry
    // is reported as OpenScriptNamespace reports it.
    static bool RegisterNamespace(lua_State* L, const ScriptFunctionRegistry& registry);
};

// An error line when more steps ran than the registry holds: registration
// runs before anything can log, so the count is read when it is opened.
void ReportScriptRegistryOverflow(const ScriptFunctionRegistry& registry);

// The registries of the 25 namespaces, in the order they are opened.
extern ScriptFunctionRegistry g_scriptFunctions_app;
extern ScriptFunctionRegistry g_scriptFunctions_test;
extern ScriptFunctionRegistry g_scriptFunctions_input;
extern ScriptFunctionRegistry g_scriptFunctions_game;
extern ScriptFunctionRegistry g_scriptFunctions_dialog;
extern ScriptFunctionRegistry g_scriptFunctions_rs;
extern ScriptFunctionRegistry g_scriptFunctions_debug;
extern ScriptFunctionRegistry g_scriptFunctions_anim;
extern ScriptFunctionRegistry g_scriptFunctions_sound;
extern ScriptFunctionRegistry g_scriptFunctions_music;
extern ScriptFunctionRegistry g_scriptFunctions_domain;
extern ScriptFunctionRegistry g_scriptFunctions_hud;
extern ScriptFunctionRegistry g_scriptFunctions_setup;
extern ScriptFunctionRegistry g_scriptFunctions_profile;
extern ScriptFunctionRegistry g_scriptFunctions_leaderboard;
extern ScriptFunctionRegistry g_scriptFunctions_session;
extern ScriptFunctionRegistry g_scriptFunctions_history;
extern ScriptFunctionRegistry g_scriptFunctions_cutscenes;
extern ScriptFunctionRegistry g_scriptFunctions_rtti;
extern ScriptFunctionRegistry g_scriptFunctions_global_debug;
extern ScriptFunctionRegistry g_scriptFunctions_video;
extern ScriptFunctionRegistry g_scriptFunctions_oxil;
extern ScriptFunctionRegistry g_scriptFunctions_lobby;
extern ScriptFunctionRegistry g_scriptFunctions_flash;
extern ScriptFunctionRegistry g_scriptFunctions_frontend;

// The 25 registries above, in the order they are opened.
std::span<ScriptFunctionRegistry* const> ScriptFunctionRegistries();

}  // namespace Yx

#define YX_SCRIPT_CONCAT_(a, b) a##b
#define YX_SCRIPT_CONCAT(a, b) YX_SCRIPT_CONCAT_(a, b)

// One registration step, at namespace scope in the unit that defines the
// handler: YX_SCRIPT_FUNCTION(game, "GetAbsPosition", GetAbsPosition).
// Steps of one unit run in declaration order.
#define YX_SCRIPT_FUNCTION(ns, scriptName, handler)                                       \
    [[maybe_unused]] static const bool YX_SCRIPT_CONCAT(s_scriptFunction_, __COUNTER__) = \
        (::Yx::RegisterScriptFunction(::Yx::g_scriptFunctions_##ns, scriptName, handler), true);
