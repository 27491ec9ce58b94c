#include "object/script/script_table_positions.h"

#include <initializer_list>

#include "object/script/lua_api.h"

namespace Yx {
namespace {

// The checks run before the library's functions, which are tail-called so
// that they name themselves in their own argument errors. A position that
// is no number is left for them to refuse.
const char kChecked[] = R"lua(
local insert, remove, type, select, tonumber, error = ...
local function checkedInsert(...)
  if select("#", ...) == 3 then
    local t, pos = ...
    local p = type(t) == "table" and tonumber(pos)
    if p and not (p >= 1 and p <= #t + 1) then
      error("bad argument #2 to 'insert' (position out of bounds)", 2)
    end
  end
  return insert(...)
end
local function checkedRemove(...)
  local t, pos = ...
  local p = pos ~= nil and type(t) == "table" and tonumber(pos)
  if p and p ~= #t and not (p >= 1 and p <= #t + 1) then
    error("bad argument #2 to 'remove' (position out of bounds)", 2)
  end
  return remove(...)
end
return checkedInsert, checkedRemove
)lua";

}  // namespace

int OpenTablePositionChecks(lua_State* L) {
    lua_settop(L, 0);
    lua_getglobal(L, LUA_TABLIBNAME);
    if (!lua_istable(L, 1))
        return luaL_error(L, "the table library is not open");
    if (luaL_loadbuffer(L, kChecked, sizeof(kChecked) - 1, "=table positions") != 0)
        return lua_error(L);
    lua_getfield(L, 1, "insert");
    lua_getfield(L, 1, "remove");
    for (const char* name : {"type", "select", "tonumber", "error"})
        lua_getglobal(L, name);
    lua_call(L, 6, 2);
    lua_setfield(L, 1, "remove");
    lua_setfield(L, 1, "insert");
    lua_settop(L, 0);
    return 0;
}

}  // namespace Yx
