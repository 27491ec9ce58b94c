/*
 * Puts a depth limit on script calls that pass through C, using one counter per thread.
 * OpenNestingBounds swaps library functions for wrappers: the Lua chunk hands string.gsub and
 * table.sort counted closures, and coroutine.resume and coroutine.wrap both run through Resume.
 * Each of these C functions holds a ScriptNesting on its frame while the script runs, so the level
 * is given back when the frame ends. A refused level is raised as a script error by the callbacks
 * and handed back as an error value by Resume.
 */
#include "object/script/script_nesting.h"

#include "core/trace.h"
#include "object/script/lua_api.h"
#include "platform/os/os_thread.h"

namespace Yx {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Our instrumented frames grow; the scripting library's own do not.
constexpr size_t kSanitizerStackScale = 2;
#else
constexpr size_t kSanitizerStackScale = 1;
#endif

// Shared by every Lua state and coroutine run on this thread, since they all use the same C stack.
thread_local int t_depth = 0;

// ---- Counted callbacks.

// Upvalue 1 called with the arguments, one level deeper.
int CountedCall(lua_State* L) {
    ScriptNesting nesting;
    if (!nesting.Entered())
        LuaRaiseNestingError(L);
    const int count = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    // Puts the function under its arguments, so after the call the stack holds nothing but its
    // results and lua_gettop is their count.
    lua_insert(L, 1);
    lua_call(L, count, LUA_MULTRET);
    return lua_gettop(L);
}

// Upvalue 1 (a table) indexed by the first argument, metamethods included,
// one level deeper: what string.gsub does with a table replacement.
int CountedIndex(lua_State* L) {
    ScriptNesting nesting;
    if (!nesting.Entered())
        LuaRaiseNestingError(L);
    // string.gsub passes every capture, but a table replacement is looked up by the first one
    // alone.
    lua_settop(L, 1);
    lua_gettable(L, lua_upvalueindex(1));
    return 1;
}

// a < b, metamethods included, one level deeper: table.sort's own order.
int CountedLess(lua_State* L) {
    ScriptNesting nesting;
    if (!nesting.Entered())
        LuaRaiseNestingError(L);
    lua_pushboolean(L, lua_lessthan(L, 1, 2));
    return 1;
}

int MakeCountedCall(lua_State* L) {
    lua_settop(L, 1);
    lua_pushcclosure(L, CountedCall, 1);
    return 1;
}

int MakeCountedIndex(lua_State* L) {
    lua_settop(L, 1);
    lua_pushcclosure(L, CountedIndex, 1);
    return 1;
}

// True when an argument has a __tostring that string.format would call.
int HasToString(lua_State* L) {
    const int count = lua_gettop(L);
    bool found = false;
    for (int i = 1; i <= count && !found; ++i) {
        const int type = lua_type(L, i);
        // lua_getmetatable pushes nothing when it answers 0, so skipping here leaves the stack
        // level; otherwise the metatable and the field are popped below.
        if ((type != LUA_TTABLE && type != LUA_TUSERDATA) || !lua_getmetatable(L, i))
            continue;
        lua_pushliteral(L, "__tostring");
        lua_rawget(L, -2);
        found = !lua_isnil(L, -1);
        lua_pop(L, 2);
    }
    lua_pushboolean(L, found);
    return 1;
}

// The library functions keep their names in error messages: the wrappers
// tail-call them, so the script's own call is the caller they see.
const char kWrappers[] = R"lua(
local gsub, sort, format, counted, countedIndex, countedLess, hasToString = ...
local type, rawget, select = type, rawget, select
local function countedGsub(...)
  local s, pattern, replacement = ...
  local kind = type(replacement)
  if kind == "function" then
    return gsub(s, pattern, counted(replacement), select(4, ...))
  elseif kind == "table" then
    return gsub(s, pattern, countedIndex(replacement), select(4, ...))
  end
  return gsub(...)
end
local function countedSort(...)
  local t, less = ...
  if type(less) == "function" then
    return sort(t, counted(less), select(3, ...))
  elseif less == nil and type(t) == "table" then
    -- Elements compare only with their own type: the first decides
    -- whether a metamethod can run.
    local kind = type(rawget(t, 1))
    if kind == "table" or kind == "userdata" then return sort(t, countedLess) end
  end
  return sort(...)
end
local countedFormat = counted(format)
local function checkedFormat(...)
  if hasToString(...) then return countedFormat(...) end
  return format(...)
end
return countedGsub, countedSort, checkedFormat
)lua";

// ---- Coroutines resumed one level deeper.

const char* CoroutineStatus(lua_State* L, lua_State* co) {
    if (L == co)
        return "running";
    switch (lua_status(co)) {
        case LUA_YIELD:
            return "suspended";
        case 0: {
            lua_Debug frame;
            // Status 0 covers a coroutine not started, finished or waiting on one it resumed: an
            // active frame means the last, an empty stack means finished, and a function still on
            // the stack means not started.
            if (lua_getstack(co, 0, &frame) > 0)
                return "normal";
            return lua_gettop(co) == 0 ? "dead" : "suspended";
        }
        default:
            return "dead";
    }
}

// Resumes co with the top count values of L. The results on L and their
// count, or -1 with the error value on L.
int Resume(lua_State* L, lua_State* co, int count) {
    const char* status = CoroutineStatus(L, co);
    if (status[0] != 's') {
        lua_pushfstring(L, "cannot resume %s coroutine", status);
        return -1;
    }
    if (!lua_checkstack(co, count))
        luaL_error(L, "too many arguments to resume");
    ScriptNesting nesting;
    // Checked before the arguments move, so a refused coroutine is left as it was and can be
    // resumed later at a lower depth.
    if (!nesting.Entered()) {
        LuaPushNestingError(L);
        return -1;
    }
    lua_xmove(L, co, count);
    const int result = lua_resume(co, count);
    if (result == 0 || result == LUA_YIELD) {
        const int results = lua_gettop(co);
        // One slot more than the results, for the boolean that CoroutineResume adds.
        if (!lua_checkstack(L, results + 1))
            luaL_error(L, "too many results to resume");
        lua_xmove(co, L, results);
        return results;
    }
    lua_xmove(co, L, 1);
    return -1;
}

int CoroutineResume(lua_State* L) {
    lua_State* co = lua_tothread(L, 1);
    luaL_argcheck(L, co != nullptr, 1, "coroutine expected");
    const int results = Resume(L, co, lua_gettop(L) - 1);
    lua_pushboolean(L, results >= 0);
    // Moves the boolean under what Resume left: with 3 results it goes to index -4 and 4 values
    // are returned; on failure it goes under the error value and 2 are returned.
    lua_insert(L, results >= 0 ? -(results + 1) : -2);
    return results >= 0 ? results + 1 : 2;
}

int WrappedStep(lua_State* L) {
    const int results = Resume(L, lua_tothread(L, lua_upvalueindex(1)), lua_gettop(L));
    if (results >= 0)
        return results;
    // A string error gets the caller's position put in front; an error value such as a table
    // passes on unchanged.
    if (lua_isstring(L, -1)) {
        luaL_where(L, 1);
        lua_insert(L, -2);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

int CoroutineWrap(lua_State* L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_State* co = lua_newthread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, co, 1);
    // The thread becomes the closure's upvalue, which keeps it from being collected while the wrap
    // function can still be called.
    lua_pushcclosure(L, WrappedStep, 1);
    return 1;
}

}  // namespace

// With the limit at 200, depth 199 enters and becomes 200, and the next attempt is refused without
// touching the count.
ScriptNesting::ScriptNesting() : m_entered(t_depth < kMaxScriptNesting) {
    if (m_entered)
        ++t_depth;
}

ScriptNesting::~ScriptNesting() {
    // A refused level was never added, so taking it off would let later calls nest too deep.
    if (m_entered)
        --t_depth;
}

int ScriptNesting::Depth() { return t_depth; }

void LuaPushNestingError(lua_State* L) {
    lua_pushfstring(L, "C stack overflow (script calls nested through C deeper than %d)", kMaxScriptNesting);
}

void LuaRaiseNestingError(lua_State* L) {
    luaL_where(L, 1);
    LuaPushNestingError(L);
    lua_concat(L, 2);
    lua_error(L);
    __builtin_unreachable();
}

bool ThreadHasScriptStack() {
    // 200 levels of 12288 bytes plus 524288 make 2981888 bytes, doubled to 5963776 under the
    // sanitizers.
    const size_t needed = kScriptThreadStackSize * kSanitizerStackScale;
    const size_t stack = OsCurrentThreadStackSize();
    // A thread whose stack the OS does not report is given the benefit.
    if (stack == 0 || stack >= needed)
        return true;
    Trace::Printf(TT_Lua, TL_Error, "this thread's stack of %zu bytes is too small to run scripts (%zu needed)", stack,
                  needed);
    return false;
}

int OpenNestingBounds(lua_State* L) {
    lua_settop(L, 0);
    lua_getglobal(L, LUA_STRLIBNAME);
    lua_getglobal(L, LUA_TABLIBNAME);
    if (!lua_istable(L, 1) || !lua_istable(L, 2))
        return luaL_error(L, "the string and table libraries are not open");
    if (luaL_loadbuffer(L, kWrappers, sizeof(kWrappers) - 1, "=nesting bounds") != 0)
        return lua_error(L);
    // These seven values are pushed in the order of the chunk's locals, and its three results come
    // back with format on top, hence the reversed assignments.
    lua_getfield(L, 1, "gsub");
    lua_getfield(L, 2, "sort");
    lua_getfield(L, 1, "format");
    lua_pushcfunction(L, MakeCountedCall);
    lua_pushcfunction(L, MakeCountedIndex);
    lua_pushcfunction(L, CountedLess);
    lua_pushcfunction(L, HasToString);
    lua_call(L, 7, 3);
    lua_setfield(L, 1, "format");
    lua_setfield(L, 2, "sort");
    lua_setfield(L, 1, "gsub");
    lua_settop(L, 0);

    lua_getglobal(L, "coroutine");
    if (lua_istable(L, -1)) {
        lua_pushcfunction(L, CoroutineResume);
        lua_setfield(L, -2, "resume");
        lua_pushcfunction(L, CoroutineWrap);
        lua_setfield(L, -2, "wrap");
    }
    lua_settop(L, 0);
    return 0;
}

}  // namespace Yx
