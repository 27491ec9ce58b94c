/*
 * Replaces functions in the standard math table. OpenEngineMath overwrites the trigonometric
 * entries outright, then wraps each kExponential entry in a closure that holds the library's
 * function as upvalue 1. On each call the wrapper asks ScriptStateData whether the state is in
 * lock step, and picks the core's function or the upvalue accordingly.
 */
#include "object/script/script_engine_math.h"

#include "core/math_util.h"
#include "object/script/lua_api.h"
#include "object/script/script_state_data.h"

namespace Yx {
namespace {

template <double (*Function)(double)>
int Unary(lua_State* L) {
    lua_pushnumber(L, Function(luaL_checknumber(L, 1)));
    return 1;
}

int Atan2(lua_State* L) {
    lua_pushnumber(L, Atan2D(luaL_checknumber(L, 1), luaL_checknumber(L, 2)));
    return 1;
}

const luaL_Reg kTrigonometry[] = {
    {"sin", Unary<SinD>},   {"cos", Unary<CosD>},   {"tan", Unary<TanD>}, {"asin", Unary<AsinD>},
    {"acos", Unary<AcosD>}, {"atan", Unary<AtanD>}, {"atan2", Atan2},     {nullptr, nullptr},
};

double SqrtOf(double x) { return Sqrt(x); }

// The core's function in a lock-step state, else the library's (upvalue 1).
// The arguments are checked here in both cases, so that an error names the
// function and the script position as the library's would.
template <double (*Function)(double)>
int LockStepUnary(lua_State* L) {
    const lua_Number x = luaL_checknumber(L, 1);
    // Tested on each call rather than at opening, so a state put in lock step later changes over
    // without reopening the library.
    if (ScriptStateData::Of(L).IsLockStep()) {
        lua_pushnumber(L, Function(x));
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushnumber(L, x);
    lua_call(L, 1, 1);
    return 1;
}

int LockStepPow(lua_State* L) {
    const lua_Number x = luaL_checknumber(L, 1);
    const lua_Number y = luaL_checknumber(L, 2);
    if (ScriptStateData::Of(L).IsLockStep()) {
        lua_pushnumber(L, PowD(x, y));
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushnumber(L, x);
    lua_pushnumber(L, y);
    lua_call(L, 2, 1);
    return 1;
}

const luaL_Reg kExponential[] = {
    {"exp", LockStepUnary<ExpD>},   {"log", LockStepUnary<LogD>},   {"log10", LockStepUnary<Log10D>},
    {"sinh", LockStepUnary<SinhD>}, {"cosh", LockStepUnary<CoshD>}, {"tanh", LockStepUnary<TanhD>},
    {"sqrt", LockStepUnary<SqrtOf>}, {"pow", LockStepPow},          {nullptr, nullptr},
};

}  // namespace

int OpenEngineMath(lua_State* L) {
    // Extends the existing math table and leaves it on the stack for the loop below.
    luaL_register(L, LUA_MATHLIBNAME, kTrigonometry);
    for (const luaL_Reg* entry = kExponential; entry->name != nullptr; ++entry) {
        // The math library must already be open: a missing entry would become a nil upvalue, which
        // fails only when a state outside lock step calls it.
        lua_getfield(L, -1, entry->name);
        lua_pushcclosure(L, entry->func, 1);
        lua_setfield(L, -2, entry->name);
    }
    lua_pop(L, 1);
    return 0;
}

}  // namespace Yx

