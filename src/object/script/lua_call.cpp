/*
 * Turns a format string and C variable arguments into one protected Lua call. The format is
 * checked and counted first, so a bad one pushes nothing; then the arguments go on the stack, the
 * call runs under a nesting guard and an instruction budget, and the results are stored. One
 * va_list runs through both halves, so the result pointers must directly follow the argument
 * values. The called function keeps its entry slot throughout, and the stack is cut back to that
 * slot at the end.
 */
#include "object/script/lua_call.h"

#include <cstring>

#include "core/trace.h"
#include "object/reflection/rtti_object.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_created_objects.h"
#include "object/script/script_instruction_budget.h"
#include "object/script/script_nesting.h"
#include "object/script/script_object_args.h"

namespace Yx {
namespace {

constexpr const char* kArgumentLetters = "bdefniksuv";
constexpr const char* kResultLetters = "bdefiu";

// Counts the arguments and results; false for a letter outside the tables.
bool ParseFormat(const char* format, int& argCount, int& resultCount) {
    argCount = 0;
    resultCount = 0;
    bool results = false;
    for (const char* c = format; *c != '\0'; ++c) {
        if (*c == '/' && !results) {
            // Only the first slash switches tables; a second one is looked up as a result letter
            // and refused. "if/b" counts two arguments and one result.
            results = true;
        } else if (std::strchr(results ? kResultLetters : kArgumentLetters, *c) != nullptr) {
            ++(results ? resultCount : argCount);
        } else {
            return false;
        }
    }
    return true;
}

// The list is taken by reference so that each read moves the caller's position too. Variable
// arguments arrive promoted, which is why a bool is read as int and a float as double.
void PushArgument(lua_State* L, char letter, va_list& args, int entryTop) {
    switch (letter) {
        case 'b':
            lua_pushboolean(L, va_arg(args, int) != 0);
            break;
        case 'd':
        case 'f':
            lua_pushnumber(L, va_arg(args, double));
            break;
        case 'e': {
            LuaPushObject(L, va_arg(args, const RTTIObject*));
            break;
        }
        case 'n':
            lua_pushnil(L);
            break;
        case 'i':
            lua_pushnumber(L, va_arg(args, int));
            break;
        case 'k': {
            int index = va_arg(args, int);
            // Arguments already pushed have moved the top, so a relative index is made absolute
            // from the entry height: with entryTop 5, -1 becomes 5 and -5 becomes 1.
            // Pseudo-indices, at or below LUA_REGISTRYINDEX, pass unchanged.
            if (index < 0 && index > LUA_REGISTRYINDEX)
                index = entryTop + index + 1;
            lua_pushvalue(L, index);
            break;
        }
        case 's':
            LuaPushString(L, va_arg(args, const char*));
            break;
        case 'u':
            lua_pushlightuserdata(L, va_arg(args, void*));
            break;
        case 'v':
            if (const char* name = va_arg(args, const char*))
                LuaRawGetGlobal(L, name);
            else
                lua_pushnil(L);
            break;
    }
}

// Conversions follow Lua's rules: a 0 is true for 'b', and a value that is no number stores 0 for
// 'd', 'f' and 'i'.
void StoreResult(lua_State* L, char letter, int index, va_list& args) {
    switch (letter) {
        case 'b':
            *va_arg(args, bool*) = lua_toboolean(L, index) != 0;
            break;
        case 'd':
            *va_arg(args, double*) = lua_tonumber(L, index);
            break;
        case 'f':
            *va_arg(args, float*) = LuaNumberToFloat(lua_tonumber(L, index));
            break;
        case 'i':
            *va_arg(args, int*) = LuaNumberToInt(lua_tonumber(L, index));
            break;
        case 'u':
            *va_arg(args, void**) = lua_type(L, index) == LUA_TLIGHTUSERDATA ? lua_touserdata(L, index) : nullptr;
            break;
        case 'e':
            // Scripts hand back arbitrary values: only a live object is passed on.
            *va_arg(args, RTTIObject**) = LuaToObject(L, index);
            break;
    }
}

// The log line of a call that ran past its instruction budget, naming the
// function at index by where it is defined.
void ReportSpentCall(lua_State* L, int index) {
    lua_Debug info;
    lua_pushvalue(L, index);
    // The ">" option pops the pushed copy, keeping the stack balanced. A C function has
    // linedefined -1 and a main chunk 0, so both take the line without a place.
    if (lua_getinfo(L, ">S", &info) != 0 && info.linedefined > 0)
        Trace::Printf(TT_Lua, TL_Error, "script call ended at its instruction budget: the function at %s:%d",
                      info.short_src, info.linedefined);
    else
        Trace::Printf(TT_Lua, TL_Error, "script call ended at its instruction budget");
}

}  // namespace

bool LuaCallWithFormatV(int selfRef, va_list argList, lua_State* L, const char* format) {
    int argCount = 0;
    int resultCount = 0;
    if (format == nullptr || !ParseFormat(format, argCount, resultCount))
        return false;
    const int entryTop = lua_gettop(L);
    if (entryTop == 0 || !lua_isfunction(L, entryTop))
        return false;
    // The three extra slots cover the function copy, the self value and one temporary.
    if (!lua_checkstack(L, argCount + resultCount + 3))
        return false;
    ScriptNesting nesting;
    if (!nesting.Entered()) {
        LuaPushNestingError(L);
        Trace::Printf(TT_Lua, TL_Error, "script error: %s", lua_tostring(L, -1));
        lua_pop(L, 1);
        return false;
    }
    // A copy is walked, so the caller's list keeps its position.
    va_list args;
    va_copy(args, argList);
    // lua_pcall consumes the function it calls; calling a copy leaves the original at entryTop for
    // ReportSpentCall and for the caller.
    lua_pushvalue(L, entryTop);
    if (selfRef != kLuaNoSelf) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, selfRef);
        ++argCount;
    }
    const char* c = format;
    for (; *c != '\0' && *c != '/'; ++c)
        PushArgument(L, *c, args, entryTop);
    bool ok = false;
    bool spent = false;
    {
        const ScriptInstructionBudget budget(L, EngineCallInstructions(L));
        ok = lua_pcall(L, argCount, resultCount, 0) == 0;
        // Spent must be read before the scope ends the budget.
        spent = budget.Spent();
    }
    if (!ok) {
        const char* message = lua_tostring(L, -1);
        Trace::Printf(TT_Lua, TL_Error, "script error: %s", message != nullptr ? message : "(no message)");
        if (spent)
            ReportSpentCall(L, entryTop);
    } else if (*c == '/') {
        // lua_pcall pads missing results with nil, so each letter has a slot. With entryTop 3 and
        // "i/bf", the bool comes from slot 4 and the float from slot 5.
        int index = entryTop + 1;
        for (++c; *c != '\0'; ++c)
            StoreResult(L, *c, index++, args);
    }
    va_end(args);
    lua_settop(L, entryTop);
    return ok;
}

bool LuaCallWithFormat(int selfRef, lua_State* L, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const bool ok = LuaCallWithFormatV(selfRef, args, L, format);
    va_end(args);
    return ok;
}

void ScriptSystem_Tick(lua_State* L, float seconds) {
    ReleaseScriptCreatedObjects();
    LuaRawGetGlobal(L, "ScriptSystem_Tick");
    if (lua_isfunction(L, -1))
        LuaCallWithFormat(kLuaNoSelf, L, "f", static_cast<double>(seconds));
    // The call leaves the function in place, so one pop suits both the function and the
    // non-function case.
    lua_pop(L, 1);
}

}  // namespace Yx
