#include "object/script/script_ordered_iteration.h"

#include <cstdint>
#include <cstring>

#include "object/script/lua_api.h"

namespace Yx {
namespace {

int Rank(lua_State* L, int index) {
    switch (lua_type(L, index)) {
        case LUA_TNUMBER:
            return 0;
        case LUA_TSTRING:
            return 1;
        case LUA_TBOOLEAN:
            return 2;
        case LUA_TLIGHTUSERDATA:
            return 3;
        default:
            return 4;
    }
}

// before(a, b): the strict order of keys. Strings compare by bytes, not by
// the C library's collation, which depends on the machine's locale.
int KeyBefore(lua_State* L) {
    const int ra = Rank(L, 1);
    const int rb = Rank(L, 2);
    bool before = false;
    if (ra != rb) {
        before = ra < rb;
    } else if (ra == 0) {
        before = lua_tonumber(L, 1) < lua_tonumber(L, 2);
    } else if (ra == 1) {
        size_t la = 0;
        size_t lb = 0;
        const char* a = lua_tolstring(L, 1, &la);
        const char* b = lua_tolstring(L, 2, &lb);
        const int c = std::memcmp(a, b, la < lb ? la : lb);
        before = c < 0 || (c == 0 && la < lb);
    } else if (ra == 2) {
        before = !lua_toboolean(L, 1) && lua_toboolean(L, 2);
    } else if (ra == 3) {
        before = reinterpret_cast<uintptr_t>(lua_touserdata(L, 1)) < reinterpret_cast<uintptr_t>(lua_touserdata(L, 2));
    }
    lua_pushboolean(L, before);
    return 1;
}

// Called with the raw next and the key order; answers the ordered next and
// pairs. A traversal sorts the table's keys once, at next(t, nil), and keeps
// them (weakly, per table) until it ends; keys set to nil meanwhile are
// skipped, as Lua allows clearing fields during a traversal.
const char kSource[] = R"lua(
local rawnext, before = ...
local rawget, type, error, sort, setmetatable = rawget, type, error, table.sort, setmetatable
local orders = setmetatable({}, { __mode = "k" })

local function order(t)
  local keys, n = {}, 0
  local k = rawnext(t)
  while k ~= nil do
    n = n + 1
    keys[n] = k
    k = rawnext(t, k)
  end
  sort(keys, before)
  local at = {}
  for i = 1, n do at[keys[i]] = i end
  local o = { keys = keys, at = at, n = n }
  orders[t] = o
  return o
end

local function next(t, k)
  if type(t) ~= "table" then
    error("bad argument #1 to 'next' (table expected, got " .. type(t) .. ")", 2)
  end
  local o, i
  if k == nil then
    o, i = order(t), 0
  else
    o = orders[t]
    i = o and o.at[k]
    if i == nil then
      o = order(t)
      i = o.at[k]
      if i == nil then error("invalid key to 'next'", 2) end
    end
  end
  local keys = o.keys
  for j = i + 1, o.n do
    local key = keys[j]
    local value = rawget(t, key)
    if value ~= nil then return key, value end
  end
  orders[t] = nil
  return nil
end

local function pairs(t)
  if type(t) ~= "table" then
    error("bad argument #1 to 'pairs' (table expected, got " .. type(t) .. ")", 2)
  end
  return next, t, nil
end

if type(table.foreach) == "function" then
  table.foreach = function(t, f)
    for k, v in next, t do
      local r = f(k, v)
      if r ~= nil then return r end
    end
  end
end

return next, pairs
)lua";

}  // namespace

int OpenOrderedIteration(lua_State* L) {
    if (luaL_loadbuffer(L, kSource, sizeof(kSource) - 1, "=ordered iteration") != 0)
        return lua_error(L);
    lua_getfield(L, LUA_GLOBALSINDEX, "next");
    lua_pushcfunction(L, KeyBefore);
    lua_call(L, 2, 2);
    lua_setfield(L, LUA_GLOBALSINDEX, "pairs");
    lua_setfield(L, LUA_GLOBALSINDEX, "next");
    return 0;
}

}  // namespace Yx
