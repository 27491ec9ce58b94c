#include "object/script/script_engine_math.h"

#include "core/math_util.h"
#include "object/script/lua_api.h"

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

}  // namespace

int OpenEngineMath(lua_State* L) {
    luaL_register(L, LUA_MATHLIBNAME, kTrigonometry);
    lua_pop(L, 1);
    return 0;
}

}  // namespace Yx
