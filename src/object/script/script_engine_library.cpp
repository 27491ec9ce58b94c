/*
 * Fills a script state with the engine's function tables and named constants.
 * OpenEngineScriptLibrary works in a fixed order: registries become tables, enumeration values and
 * the constant arrays become globals, and rtti is opened before its IterEntities is replaced.
 * SetConstants and SetEnumGlobal both write through lua_setglobal, so a later step overwrites an
 * earlier global of the same name.
 */
#include "object/script/script_engine_library.h"

#include <cstdint>
#include <typeinfo>

#include "core/name.h"
#include "core/trace.h"
#include "object/reflection/enum_registry.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_lib_rtti.h"

namespace Yx {
namespace {

struct ScriptConstant {
    const char* name;
    int value;
};

// The TL_ and TT_ values follow the trace enumerators of the same names, while the RG_ and EG_
// values are literals that change only when edited here.
const ScriptConstant kTraceConstants[] = {
    {"TL_Error", TL_Error},
    {"TL_Warning", TL_Warning},
    {"TL_Info", TL_Info},
    {"TL_Spam", TL_Spam},
    {"TL_ToolsSpam", TL_ToolsSpam},
    {"TL_Default", TL_Default},
    // TT_Core and TT_Object (the core runtime's and the object model's)
    // have no script names.
    {"TT_Default", TT_Default},
    {"TT_Gameplay", TT_Gameplay},
    {"TT_SAI", TT_SAI},
    {"TT_AIAvatar", TT_AIAvatar},
    {"TT_Camera", TT_Camera},
    {"TT_Physics", TT_Physics},
    {"TT_Havok", TT_Havok},
    {"TT_Anim", TT_Anim},
    {"TT_Net", TT_Net},
    {"TT_Voice", TT_Voice},
    {"TT_Render", TT_Render},
    {"TT_Sound", TT_Sound},
    {"TT_VoiceEvent", TT_VoiceEvent},
    {"TT_Lua", TT_Lua},
    {"TT_Sim", TT_Sim},
    {"TT_Resource", TT_Resource},
    {"TT_Streaming", TT_Streaming},
    {"TT_Messaging", TT_Messaging},
    {"TT_Particle", TT_Particle},
    {"TT_Collada", TT_Collada},
    {"TT_Verlet", TT_Verlet},
    {"TT_Gui", TT_Gui},
    {"TT_Munge", TT_Munge},
    {"TT_Input", TT_Input},
    {"TT_DebugEvent", TT_DebugEvent},
    {"TT_SPU", TT_SPU},
    {"TT_Tile", TT_Tile},
    {"TT_MSUserResearch", TT_MSUserResearch},
    {"TT_All", TT_All},
    {"RG_Misc", 0},
    {"RG_Gameplay", 1},
    {"RG_Melee", 2},
    {"RG_Collision", 3},
    {"RG_TerrainCollision", 4},
    {"RG_LocalCollision", 5},
    {"RG_Navigation", 6},
    {"RG_ObstacleAvoidance", 7},
    {"RG_CollisionQuery", 8},
    {"RG_Vehicle", 9},
    {"RG_ContinuousWorld", 10},
    {"RG_Squads", 11},
    {"RG_TargetRating", 12},
    {"RG_Annotations", 13},
    {"RG_NonEntityCollision", 14},
    {"RG_SoundEnvironment", 15},
    {"RG_SoundEmitter", 16},
    {"RG_SoundInstance", 17},
    {"RG_SoundVoice", 18},
    {"RG_Effects", 19},
    {"RG_Camera", 20},
    {"RG_SAI", 21},
    {"RG_TriggerVolume", 22},
    {"RG_NavigationSystem", 23},
    {"RG_DynamicCollision", 24},
    {"EG_LocalPlayerOnly", 0},
    {"EG_Players", 1},
    {"EG_Characters", 2},
    {"EG_Vehicles", 3},
    {"EG_Squads", 4},
    {"EG_Units", 5},
    {"EG_Misc", 6},
    {"EG_Fixed", 7},
    {"EG_TransformOnly", 8},
};

// The numbering skips 1, so an entry's position in the array does not give its value.
const ScriptConstant kInputStreamConstants[] = {
    {"INPUTSTREAM_Realtime", 0},
    {"INPUTSTREAM_Deterministic", 2},
    {"INPUTSTREAM_Lua", 3},
    {"INPUTSTREAM_LuaRealtime", 4},
};

// The array's length is deduced from its type, so these tables need no end mark, unlike the
// luaL_Reg lists.
template <size_t N>
void SetConstants(lua_State* L, const ScriptConstant (&constants)[N]) {
    for (const ScriptConstant& constant : constants) {
        LuaPushIntOrPointer(L, constant.value);
        lua_setglobal(L, constant.name);
    }
}

// The enumeration's type is ignored: when two enumerations share a value name, the one visited
// last sets the global.
void SetEnumGlobal(void* context, const std::type_info&, const Name& name, int32_t value) {
    lua_State* L = static_cast<lua_State*>(context);
    LuaPushIntOrPointer(L, value);
    lua_setglobal(L, name.CStr());
}

}  // namespace

void SetEnumGlobals(lua_State* L) { EnumRegistry::ForEachValue(SetEnumGlobal, L); }

int OpenEngineScriptLibrary(lua_State* L) {
    // app to cutscenes: the first 18, opened as tables of their own names.
    for (const ScriptFunctionRegistry* registry : ScriptFunctionRegistries().first(18))
        OpenScriptNamespace(L, *registry);
    SetEnumGlobals(L);
    SetConstants(L, kTraceConstants);
    OpenScriptNamespace(L, g_scriptFunctions_rtti);
    // IterEntities again, now carrying the entity iterator's step.
    lua_getglobal(L, "rtti");
    // The step function is pushed first because lua_pushcclosure pops it and makes it upvalue 1 of
    // the new ScriptIterEntities closure.
    lua_pushcfunction(L, ScriptEntityIteratorStep);
    lua_pushcclosure(L, ScriptIterEntities, 1);
    lua_setfield(L, -2, "IterEntities");
    lua_pop(L, 1);
    // Under "_G" the functions become plain globals; without that argument they would land in a
    // table called global_debug.
    OpenScriptNamespace(L, g_scriptFunctions_global_debug, "_G");
    SetConstants(L, kInputStreamConstants);
    return 0;
}

}  // namespace Yx
