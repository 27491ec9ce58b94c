// Mission: its script (loading, properties, events) and the prefetch of the
// script chain's resources.
#include <cstdarg>
#include <cstring>

#include "core/string.h"
#include "core/trace.h"
#include "game/rules/mission.h"
#include "game/rules/mission_script_functions.h"
#include "object/script/lua_api.h"
#include "object/script/lua_call.h"
#include "object/script/script_instruction_budget.h"
#include "object/script/script_loader.h"
#include "object/script/script_nesting.h"
#include "object/script/script_object_values.h"
#include "object/script/script_state.h"
#include "object/script/script_values_to_text.h"
#include "resources/rs_clump.h"

namespace Yx {

namespace {

constexpr const char kMissionSelfKey[] = "__cpp_ref";

// Pushes table[key] (raw); the table is at index.
void PushRawField(lua_State* L, int index, const char* key) {
    const int table = index < 0 ? lua_gettop(L) + 1 + index : index;
    lua_pushstring(L, key);
    lua_rawget(L, table);
}

// table, key -> table[key] with the table's metamethods: run protected, so a
// script's __index that raises costs only this event.
int IndexMissionTable(lua_State* L) {
    lua_gettable(L, 1);
    return 1;
}

}  // namespace

void Mission::LoadScript() {
    if (m_name.IsEmpty())
        return;
    if (!IsPlainMissionName(m_name.CStr())) {
        Trace::Printf(TT_Gameplay, TL_Error, "Mission '%s': not a mission name; the mission has no script",
                      m_name.CStr());
        return;
    }
    ScriptState* state = GameScriptState();
    if (state == nullptr || m_scriptRef >= 0)
        return;
    lua_State* L = state->L();
    const int top = lua_gettop(L);
    const String path = String::Format("Data/Script/Missions/%s.lua", m_name.CStr());
    // The chunk may start missions whose chunks run in turn: one level of
    // the bounded nesting of scripts through C.
    ScriptNesting nesting;
    if (!nesting.Entered()) {
        Trace::Printf(TT_Lua, TL_Error, "Mission '%s' has no script: scripts nested too deeply", m_name.CStr());
        return;
    }
    const int loaded = LuaLoadScript(path.CStr(), L);
    const ScriptInstructionBudget budget(L, EngineCallInstructions(L));
    if (loaded != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        // A mission without a script file is no error (the lobby's has none,
        // so it is for debugging only); a script that fails is.
        const char* message = lua_tostring(L, -1);
        Trace::Printf(TT_Lua, loaded == kScriptLoadFailed ? TL_Spam : TL_Warning, "Mission '%s' has no script: %s",
                      m_name.CStr(), message != nullptr ? message : "(no message)");
        lua_settop(L, top);
        return;
    }
    // A chunk that returned no table leaves the mission without a script.
    if (!lua_istable(L, -1)) {
        Trace::Printf(TT_Lua, TL_Warning, "Mission '%s' has no script: its chunk returned %s, not a table",
                      m_name.CStr(), DescribeScriptValue(L, -1).CStr());
        lua_settop(L, top);
        return;
    }
    m_scriptState = L;
    lua_pushvalue(L, -1);
    m_scriptTable = LuaTableRef(L);
    m_scriptRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_scriptRef);
    lua_pushstring(L, kMissionSelfKey);
    LuaPushObject(L, this);
    lua_rawset(L, -3);
    lua_settop(L, top);
    ReadScriptProperties();
}

void Mission::ReadScriptProperties() {
    if (m_scriptRef < 0 || m_scriptState == nullptr)
        return;
    lua_State* L = m_scriptState;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_scriptRef);
    const struct {
        const char* key;
        bool* flag;
    } flags[] = {
        {"NoLoadingScreen", &noLoadingScreen},
        {"IsCheckpoint", &isCheckpoint},
        {"IsAbortCheckpoint", &isAbortCheckpoint},
        {"IsPersistent", &isPersistent},
        {"IsGoMission", &isGoMission},
        {"IsPrimaryMission", &isPrimaryMission},
        {"IsSkirmishMission", &isSkirmishMission},
    };
    for (const auto& flag : flags) {
        PushRawField(L, -1, flag.key);
        *flag.flag = lua_toboolean(L, -1) != 0;
        lua_pop(L, 1);
    }
    if (isPersistent)
        isAbortCheckpoint = false;
    PushRawField(L, -1, "MissionCode");
    if (lua_type(L, -1) == LUA_TSTRING)
        m_code = Name::Intern(lua_tostring(L, -1));
    lua_settop(L, top);
}

const char* Mission::ScriptString(const char* key) const {
    if (m_scriptRef < 0 || m_scriptState == nullptr)
        return nullptr;
    lua_State* L = m_scriptState;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_scriptRef);
    PushRawField(L, -1, key);
    // The table holds the string, so its text outlives the pop.
    const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    lua_settop(L, top);
    return text;
}

bool Mission::CallScript(const char* event, const char* format, ...) {
    if (m_scriptRef < 0 || m_scriptState == nullptr || event == nullptr)
        return false;
    BusyScope busy(*this);
    lua_State* L = m_scriptState;
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_scriptRef);
    // A plain table is read raw; one with a metatable through its
    // metamethods, which may raise, so protected.
    if (lua_getmetatable(L, -1) == 0) {
        // Without a metatable the ordinary read is a raw one and cannot
        // raise.
        lua_getfield(L, -1, event);
    } else {
        lua_settop(L, top);
        lua_pushcfunction(L, &IndexMissionTable);
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_scriptRef);
        lua_pushstring(L, event);
    }
    if (lua_gettop(L) == top + 3 && lua_pcall(L, 2, 1, 0) != 0) {
        const char* message = lua_tostring(L, -1);
        Trace::Printf(TT_Lua, TL_Error, "Mission '%s': reading %s: %s", m_name.CStr(), event,
                      message != nullptr ? message : "(no message)");
        lua_settop(L, top);
        return false;
    }
    bool handled = false;
    if (lua_isfunction(L, -1)) {
        va_list args;
        va_start(args, format);
        handled = LuaCallWithFormatV(m_scriptRef, args, L, format != nullptr ? format : "");
        va_end(args);
    }
    lua_settop(L, top);
    return handled;
}

void Mission::PrefetchScriptResources() {
    if (m_name.IsEmpty() || !IsPlainMissionName(m_name.CStr()))
        return;
    const String own = String::Format("Missions/%s.lua", m_name.CStr());
    RsClumpInstance* merged = RsClumpInstance::CreateByName(own.CStr());
    if (m_scriptRef >= 0 && m_scriptState != nullptr) {
        lua_State* L = m_scriptState;
        const int top = lua_gettop(L);
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_scriptRef);
        PushRawField(L, -1, "Parent");
        // A chain that loops back on itself ends after kMaxScriptParents.
        for (uint32_t depth = 0; lua_istable(L, -1); ++depth) {
            if (depth == kMaxScriptParents) {
                Trace::Printf(TT_Gameplay, TL_Warning, "Mission '%s': more than %u script parents; the rest skipped",
                              m_name.CStr(), kMaxScriptParents);
                break;
            }
            PushRawField(L, -1, "Type");
            if (lua_type(L, -1) == LUA_TSTRING) {
                String type;
                for (const char* c = lua_tostring(L, -1); *c != '\0'; ++c)
                    type.AppendChar(*c == '.' ? '/' : *c);
                type.Append(".lua");
                if (RsClumpInstance* parent = RsClumpInstance::CreateByName(type.CStr())) {
                    if (merged == nullptr) {
                        merged = new RsClumpInstance;
                        merged->Init(m_name.CStr());
                    }
                    parent->AddMembersTo(*merged);
                    delete parent;
                }
            }
            lua_pop(L, 1);
            PushRawField(L, -1, "Parent");
            lua_remove(L, -2);
        }
        lua_settop(L, top);
    }
    if (merged == nullptr)
        return;
    merged->AddRef(1);
    merged->Prefetch(1);
    if (RsClumpInstance** held = m_scriptClumps.Find(m_name)) {
        delete *held;
        *held = merged;
    } else {
        m_scriptClumps.Set(m_name, merged);
    }
}

Mission* LuaGetMission(lua_State* L, int index) {
    if (!lua_istable(L, index))
        return nullptr;
    const int top = lua_gettop(L);
    PushRawField(L, index, kMissionSelfKey);
    // Only an engine object value that names a live Mission counts: a
    // number, another object or a value whose mission is gone gives none.
    Mission* mission = lua_islightuserdata(L, -1) ? RTTICast<Mission>(LuaToObject(L, -1)) : nullptr;
    lua_settop(L, top);
    return mission;
}

bool LuaPushMission(lua_State* L, const Mission* mission) {
    if (mission == nullptr || mission->ScriptRef() < 0 || mission->ScriptLuaState() != L)
        return false;
    lua_rawgeti(L, LUA_REGISTRYINDEX, mission->ScriptRef());
    return true;
}

}  // namespace Yx
