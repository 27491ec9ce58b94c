// The debug namespace's tools over the script host itself: pausing the
// calling thread, collecting the script state, a held test entity, state
// machine listings, trace levels and test allocations.
//
// Wrong argument counts answer nothing; an argument of the wrong kind is a
// script error. What changes only this machine (a pause, the log, the
// allocator) never reaches the Game world; where a Game-world script would
// stall every peer or read an answer of this machine alone, it is logged.
#include <cstring>
#include <mutex>

#include "core/array.h"
#include "core/memory.h"
#include "core/trace.h"
#include "object/entity/action.h"
#include "object/entity/component.h"
#include "object/entity/entity.h"
#include "object/entity/entity_ref.h"
#include "object/entity/state.h"
#include "object/entity/state_machine.h"
#include "object/reflection/rtti_type.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_machine_local.h"
#include "object/script/script_object_args.h"
#include "object/script/script_object_values.h"
#include "object/script/script_state_data.h"
#include "platform/os/os_thread.h"

namespace Yx {
namespace {

// A longer pause is a mistake, not a measurement.
constexpr lua_Number kMaxSleepMilliseconds = 5000;
// debug.Allocate holds at most this much, so a script loop cannot take the
// machine's memory.
constexpr size_t kMaxHeldBytes = size_t(1) << 30;

// debug.Sleep(milliseconds): pauses the calling thread (0 to 5000 ms). Never
// inside the lock-step simulation, where it would stall every peer.
int DebugSleep(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const lua_Number milliseconds = LuaCheckNumber(L, 1);
    if (ScriptStateData::Of(L).IsGameWorldWork()) {
        static bool warned = false;
        if (!warned) {
            warned = true;
            Trace::Printf(TT_Sim, TL_Warning, "debug.Sleep is ignored in a lock-step game: it would stall every peer");
        }
        return 0;
    }
    if (milliseconds > 0)
        OsSleep(uint32_t(milliseconds < kMaxSleepMilliseconds ? milliseconds : kMaxSleepMilliseconds));
    return 0;
}

// debug.GarbageCollect(): a full collection of the calling state; the
// kilobytes before and after go to the log.
int DebugGarbageCollect(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    const int before = lua_gc(L, LUA_GCCOUNT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    Trace::Printf(TT_Lua, TL_Info, "script garbage collected: %d KiB before, %d KiB after", before,
                  lua_gc(L, LUA_GCCOUNT, 0));
    return 0;
}

// The entity debug.TestEnt holds; released at exit before the handle tables.
EntityRef& DebugTestEntity() {
    static EntityRef held;
    return held;
}

// debug.TestEnt(entity or nil): holds the entity (nil lets it go) and answers
// the entity now held, nil when it is gone.
int DebugTestEnt(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    Entity* entity = LuaGetEntity(L, 1);
    if (entity != nullptr)
        DebugTestEntity().Set(entity);
    else
        DebugTestEntity().Reset();
    Entity* held = DebugTestEntity().Get();
    if (held == nullptr)
        lua_pushnil(L);
    else
        LuaPushObject(L, held);
    return 1;
}

void DebugListActions(const Action& action, int depth) {
    for (const Action* child = action.FirstChild(); child != nullptr; child = child->NextSibling()) {
        Trace::Printf(TT_Lua, TL_Info, "%*s%s (%s)", 2 * depth, "", child->GetType().CStr(),
                      Action::StatusName(child->GetStatus()));
        DebugListActions(*child, depth + 1);
    }
}

// debug.STActions(entity): logs each state machine of the entity's
// components: its current state and the tree of running actions. Answers
// the number of state machines.
int DebugStateActions(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const Entity* entity = LuaGetEntity(L, 1);
    if (entity == nullptr)
        return 0;
    int machines = 0;
    for (uint32_t i = 0; i < entity->ComponentCount(); ++i) {
        const Component* component = entity->ComponentAt(i);
        StateMachine* machine = component != nullptr ? component->GetStateMachine() : nullptr;
        if (machine == nullptr)
            continue;
        ++machines;
        const State* state = machine->GetCurrentState();
        Trace::Printf(TT_Lua, TL_Info, "%s %s: state %s", entity->GetName().CStr(), component->GetType().CStr(),
                      state != nullptr ? state->GetType().CStr() : "(none)");
        DebugListActions(machine->GetRootAction(), 1);
    }
    lua_pushnumber(L, machines);
    return 1;
}

// A trace tag by number or by name ("TT_Camera" or "Camera"); -1 for none.
int DebugTraceTagArgument(lua_State* L, int index) {
    if (lua_type(L, index) == LUA_TNUMBER) {
        const int tag = LuaNumberToInt(lua_tonumber(L, index));
        return tag >= 0 && tag < kTraceTagCount ? tag : -1;
    }
    if (lua_type(L, index) != LUA_TSTRING)
        LuaArgError(L, index, "trace tag name or number");
    const char* name = lua_tostring(L, index);
    for (int tag = 0; tag < kTraceTagCount; ++tag) {
        const char* tagName = TraceTag::Name(tag);
        if (std::strcmp(tagName, name) == 0 ||
            (std::strncmp(tagName, "TT_", 3) == 0 && std::strcmp(tagName + 3, name) == 0))
            return tag;
    }
    return -1;
}

// debug.GCL(tag): the tag's trace level; nil for an unknown tag.
int DebugGetChannelLevel(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const int tag = DebugTraceTagArgument(L, 1);
    if (tag < 0)
        return 0;
    YX_SCRIPT_MACHINE_LOCAL(L, "debug.GCL");
    lua_pushnumber(L, TraceTag::GetLevel(tag));
    return 1;
}

// debug.SCL(tag, level): sets the tag's trace level (TL_Error 0 to
// TL_ToolsSpam 4); true when the tag and level exist.
int DebugSetChannelLevel(lua_State* L) {
    if (lua_gettop(L) != 2)
        return 0;
    const int tag = DebugTraceTagArgument(L, 1);
    const lua_Number level = LuaCheckNumber(L, 2);
    const bool valid = tag >= 0 && level >= int(TL_Error) && level <= int(TL_ToolsSpam);
    if (valid)
        TraceTag::SetLevel(tag, int(level));
    lua_pushboolean(L, valid);
    return 1;
}

// The blocks debug.Allocate holds until debug.FreeWastedMemory.
struct HeldBlocks {
    std::mutex lock;
    Array<void*> blocks{kMEMTAG_DebugUI};
    size_t bytes = 0;
};
HeldBlocks& DebugHeldBlocks() {
    static HeldBlocks held;
    return held;
}

// debug.Allocate(bytes): takes and holds a block (up to 1 GiB held in
// all), to see how the game behaves with less memory; true when taken.
int DebugAllocate(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    const lua_Number requested = LuaCheckNumber(L, 1);
    HeldBlocks& held = DebugHeldBlocks();
    std::lock_guard<std::mutex> guard(held.lock);
    bool taken = false;
    if (requested >= 1 && requested <= lua_Number(kMaxHeldBytes - held.bytes)) {
        const size_t bytes = size_t(requested);
        if (void* block = Memory::New(bytes, kMEMTAG_DebugUI)) {
            held.blocks.PushBack(block);
            held.bytes += bytes;
            taken = true;
        }
    }
    YX_SCRIPT_MACHINE_LOCAL(L, "debug.Allocate");
    lua_pushboolean(L, taken);
    return 1;
}

// debug.FreeWastedMemory(): gives back every block debug.Allocate holds;
// answers the bytes freed.
int DebugFreeWastedMemory(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    HeldBlocks& held = DebugHeldBlocks();
    std::lock_guard<std::mutex> guard(held.lock);
    for (void* block : held.blocks)
        Memory::Free(block);
    const size_t freed = held.bytes;
    held.blocks.Clear();
    held.bytes = 0;
    YX_SCRIPT_MACHINE_LOCAL(L, "debug.FreeWastedMemory");
    lua_pushnumber(L, lua_Number(freed));
    return 1;
}

}  // namespace

YX_SCRIPT_FUNCTION(debug, "Sleep", DebugSleep)
YX_SCRIPT_FUNCTION(debug, "GarbageCollect", DebugGarbageCollect)
YX_SCRIPT_FUNCTION(debug, "TestEnt", DebugTestEnt)
YX_SCRIPT_FUNCTION(debug, "STActions", DebugStateActions)
YX_SCRIPT_FUNCTION(debug, "GCL", DebugGetChannelLevel)
YX_SCRIPT_FUNCTION(debug, "SCL", DebugSetChannelLevel)
YX_SCRIPT_FUNCTION(debug, "Allocate", DebugAllocate)
YX_SCRIPT_FUNCTION(debug, "FreeWastedMemory", DebugFreeWastedMemory)

}  // namespace Yx
