#include "object/script/script_ordered_iteration.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/array.h"
#include "core/trace.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_object_values.h"
#include "object/script/script_state_data.h"

namespace Yx {
namespace {

// The ranks of key kinds, in walk order.
enum Rank : uint8_t {
    kRankNumber,
    kRankString,
    kRankBoolean,
    kRankEngineValue,
    kRankUnordered,
};

// One key with what orders it; held is its index in the order's raw array,
// which keeps it alive (and a string's text in place) while it is sorted.
struct WalkKey {
    uint8_t rank;
    // Engine values: the kind; keys without identity: their type.
    uint8_t group;
    uint32_t length;
    int32_t held;
    // Numbers: the bits made to order as unsigned; strings: the first eight
    // bytes, big-endian; booleans: 0 or 1; engine values: their order;
    // others: the address.
    uint64_t order;
    union {
        double number;
        const char* text;
        void* bits;
    } value;
};

bool Less(const WalkKey& a, const WalkKey& b) {
    if (a.rank != b.rank)
        return a.rank < b.rank;
    if (a.group != b.group)
        return a.group < b.group;
    if (a.order != b.order)
        return a.order < b.order;
    if (a.rank != kRankString)
        return false;
    const uint32_t common = a.length < b.length ? a.length : b.length;
    const int c = std::memcmp(a.value.text, b.value.text, common);
    return c < 0 || (c == 0 && a.length < b.length);
}

uint64_t NumberOrder(double number) {
    uint64_t bits = 0;
    std::memcpy(&bits, &number, sizeof bits);
    return (bits >> 63) != 0 ? ~bits : bits | (uint64_t(1) << 63);
}

uint64_t TextOrder(const char* text, size_t length) {
    uint64_t order = 0;
    for (size_t i = 0; i < 8; ++i)
        order = (order << 8) | (i < length ? static_cast<unsigned char>(text[i]) : 0u);
    return order;
}

// The key at index (not converted: lua_next must see it unchanged).
WalkKey KeyAt(lua_State* L, int index) {
    WalkKey key{};
    const int type = lua_type(L, index);
    switch (type) {
        case LUA_TNUMBER:
            key.rank = kRankNumber;
            key.value.number = lua_tonumber(L, index);
            key.order = NumberOrder(key.value.number);
            break;
        case LUA_TSTRING: {
            size_t length = 0;
            key.rank = kRankString;
            key.value.text = lua_tolstring(L, index, &length);
            key.length = static_cast<uint32_t>(length);
            key.order = TextOrder(key.value.text, length);
            break;
        }
        case LUA_TBOOLEAN:
            key.rank = kRankBoolean;
            key.order = lua_toboolean(L, index) ? 1 : 0;
            break;
        case LUA_TLIGHTUSERDATA: {
            key.value.bits = lua_touserdata(L, index);
            const ScriptValueIdentity identity = IdentifyScriptValue(key.value.bits);
            if (identity.kind != ScriptValueKind::kOther) {
                key.rank = kRankEngineValue;
                key.group = static_cast<uint8_t>(identity.kind);
                key.order = identity.order;
                break;
            }
            [[fallthrough]];
        }
        default:
            key.rank = kRankUnordered;
            key.group = static_cast<uint8_t>(type);
            key.order = reinterpret_cast<uintptr_t>(lua_topointer(L, index));
            break;
    }
    return key;
}

constexpr const char kChunkName[] = "=ordered iteration";

// A walk over keys whose order is the machine's: in a lock-step state a
// script error naming the script position that walks (peers would split
// there); in local work and elsewhere nothing.
void ReportUnordered(lua_State* L, int type) {
    ScriptStateData& data = ScriptStateData::Of(L);
    if (!data.IsGameWorldWork())
        return;
    LuaPushScriptPosition(L, kChunkName);
    lua_pushfstring(L, "state '%s' walks a table keyed by %s values, whose order differs between machines", data.Name(),
                    lua_typename(L, type));
    lua_concat(L, 2);
    lua_error(L);
}

// ---- Orders. An order of a table is a script table {keys, raw, n,
// cursor, objects, unordered, ranks}: its n keys in walk order, and in the
// library's raw order (which tells, in one pass, whether the table still
// has only those keys); where next(t, k) is; whether a key is a table or
// full userdata (whose == may run a metamethod, so comparing them takes
// rawequal); the type of a key without identity, if any (each walk reports
// it); and for each raw position the key's place in walk order (so that the
// same pass finds the first key still there).
enum OrderField {
    kOrderKeys = 1,
    kOrderRaw = 2,
    kOrderCount = 3,
    kOrderCursor = 4,
    kOrderObjects = 5,
    kOrderUnordered = 6,
    kOrderRanks = 7,
    // Set by the walk chunk once it saw the table with keys gone.
    kOrderKeysGone = 8,
};

Array<WalkKey>& Scratch() {
    thread_local Array<WalkKey> scratch(kMEMTAG_Lua);
    return scratch;
}

// Pushes the order of the table at index t.
void PushOrder(lua_State* L, int t) {
    int count = 0;
    lua_pushnil(L);
    while (lua_next(L, t) != 0) {
        lua_pop(L, 1);
        ++count;
    }
    lua_createtable(L, kOrderKeysGone, 0);
    const int order = lua_gettop(L);
    lua_createtable(L, count, 0);
    const int raw = order + 1;
    Array<WalkKey>& keys = Scratch();
    keys.Clear();
    if (!keys.Reserve(static_cast<uint32_t>(count)))
        luaL_error(L, "not enough memory");
    int unordered = LUA_TNONE;
    bool objects = false;
    int held = 0;
    lua_pushnil(L);
    while (lua_next(L, t) != 0) {
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        lua_rawseti(L, raw, ++held);
        objects = objects || lua_type(L, -1) == LUA_TTABLE || lua_type(L, -1) == LUA_TUSERDATA;
        WalkKey key = KeyAt(L, -1);
        key.held = held;
        if (key.rank == kRankUnordered && unordered == LUA_TNONE)
            unordered = key.group;
        keys.PushBack(key);
    }
    std::sort(keys.begin(), keys.end(), Less);
    lua_createtable(L, static_cast<int>(keys.Count()), 0);
    lua_createtable(L, static_cast<int>(keys.Count()), 0);
    for (uint32_t i = 0; i < keys.Count(); ++i) {
        lua_rawgeti(L, raw, keys[i].held);
        lua_rawseti(L, -3, static_cast<int>(i + 1));
        lua_pushnumber(L, i + 1);
        lua_rawseti(L, -2, keys[i].held);
    }
    keys.Clear();
    lua_rawseti(L, order, kOrderRanks);
    lua_rawseti(L, order, kOrderKeys);
    lua_rawseti(L, order, kOrderRaw);
    lua_pushnumber(L, count);
    lua_rawseti(L, order, kOrderCount);
    lua_pushboolean(L, objects);
    lua_rawseti(L, order, kOrderObjects);
    if (unordered != LUA_TNONE) {
        lua_pushnumber(L, unordered);
        lua_rawseti(L, order, kOrderUnordered);
    }
}

// order(t): the order pairs builds when it has none that still holds.
int BuildOrder(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 1);
    PushOrder(L, 1);
    return 1;
}

// report(order): reports the walk of an order with keys without identity.
int ReportOrder(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_rawgeti(L, 1, kOrderUnordered);
    if (lua_isnumber(L, -1))
        ReportUnordered(L, static_cast<int>(lua_tonumber(L, -1)));
    return 0;
}

// ---- next(t, k) keeps the order of the last few tables walked that way,
// in a table that is its upvalue: kept[t] = order for at most kKeptWalks
// tables, kept[1..kKeptWalks] = those tables, round robin, kept[0] = the
// slot taken last. An order's cursor field remembers where it was.

constexpr int kKeptWalks = 4;
constexpr int kKept = lua_upvalueindex(1);
// The script-level first(t) and current(t) of the walk chunk below.
constexpr int kFirst = lua_upvalueindex(2);
constexpr int kCurrent = lua_upvalueindex(3);

// Pushes the order kept for the table at index t and answers true, or
// pushes nothing and answers false.
bool PushKeptOrder(lua_State* L, int t) {
    lua_pushvalue(L, t);
    lua_rawget(L, kKept);
    if (lua_istable(L, -1))
        return true;
    lua_pop(L, 1);
    return false;
}

void DropOrder(lua_State* L, int t) {
    lua_pushvalue(L, t);
    lua_rawget(L, kKept);
    const bool kept = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (!kept)
        return;
    for (int slot = 1; slot <= kKeptWalks; ++slot) {
        lua_rawgeti(L, kKept, slot);
        const bool same = lua_rawequal(L, -1, t) != 0;
        lua_pop(L, 1);
        if (same) {
            lua_pushnil(L);
            lua_rawseti(L, kKept, slot);
        }
    }
    lua_pushvalue(L, t);
    lua_pushnil(L);
    lua_rawset(L, kKept);
}

// forget(t): drops the order kept for t (a traversal of it starts anew).
int ForgetWalk(lua_State* L) {
    DropOrder(L, 1);
    return 0;
}

// Keeps the order at index o for the table at index t, which has none.
void KeepOrder(lua_State* L, int t, int o) {
    lua_rawgeti(L, kKept, 0);
    const int slot = static_cast<int>(lua_tonumber(L, -1)) % kKeptWalks + 1;
    lua_pop(L, 1);
    lua_rawgeti(L, kKept, slot);
    if (!lua_isnil(L, -1)) {
        lua_pushnil(L);
        lua_rawset(L, kKept);
    } else {
        lua_pop(L, 1);
    }
    lua_pushnumber(L, slot);
    lua_rawseti(L, kKept, 0);
    lua_pushvalue(L, t);
    lua_rawseti(L, kKept, slot);
    lua_pushvalue(L, t);
    lua_pushvalue(L, o);
    lua_rawset(L, kKept);
}

int Cursor(lua_State* L, int o) {
    lua_rawgeti(L, o, kOrderCursor);
    const int cursor = static_cast<int>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return cursor;
}

void SetCursor(lua_State* L, int o, int cursor) {
    lua_pushnumber(L, cursor);
    lua_rawseti(L, o, kOrderCursor);
}

// Sets the cursor of the order at index o (whose keys are at index keys) past
// the key at index k; false when the order never held it.
bool SeekPast(lua_State* L, int o, int keys, int k) {
    const int cursor = Cursor(L, o);
    if (cursor > 0) {
        lua_rawgeti(L, keys, cursor);
        const bool same = lua_rawequal(L, -1, k) != 0;
        lua_pop(L, 1);
        if (same)
            return true;
    }
    lua_rawgeti(L, o, kOrderCount);
    int low = 0;
    int high = static_cast<int>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    const WalkKey key = KeyAt(L, k);
    // The first position whose key comes after k.
    while (low < high) {
        const int middle = (low + high) / 2;
        lua_rawgeti(L, keys, middle + 1);
        const bool after = Less(key, KeyAt(L, -1));
        lua_pop(L, 1);
        if (after)
            high = middle;
        else
            low = middle + 1;
    }
    SetCursor(L, o, low);
    if (low == 0)
        return false;
    lua_rawgeti(L, keys, low);
    const bool found = lua_rawequal(L, -1, k) != 0;
    lua_pop(L, 1);
    return found;
}

// Pushes the next key of the order still in the table at index t and its
// value (2), or nil (1).
int Advance(lua_State* L, int t, int o, int keys) {
    lua_rawgeti(L, o, kOrderCount);
    const int count = static_cast<int>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    int cursor = Cursor(L, o);
    while (cursor < count) {
        lua_rawgeti(L, keys, ++cursor);
        lua_pushvalue(L, -1);
        lua_rawget(L, t);
        if (!lua_isnil(L, -1)) {
            SetCursor(L, o, cursor);
            return 2;
        }
        lua_pop(L, 2);
    }
    SetCursor(L, o, cursor);
    lua_pushnil(L);
    return 1;
}

// The library's message, with the function's name even when it is called
// from C (pcall(next, x)), where the library could not name it.
void CheckTable(lua_State* L, const char* function) {
    if (lua_type(L, 1) != LUA_TTABLE)
        luaL_error(L, "bad argument #1 to '%s' (table expected, got %s)", function, luaL_typename(L, 1));
}

int Next(lua_State* L) {
    CheckTable(L, "next");
    lua_settop(L, 2);
    if (lua_isnil(L, 2)) {
        // A traversal starts: an empty table answers at once; otherwise the
        // first key of the table's order (kept while it still covers the
        // table), which sees the keys the table has now.
        if (lua_next(L, 1) == 0) {
            lua_pushnil(L);
            return 1;
        }
        lua_settop(L, 1);
        DropOrder(L, 1);
        lua_pushvalue(L, kFirst);
        lua_insert(L, 1);
        lua_call(L, 1, 2);
        return 2;
    }
    bool kept = PushKeptOrder(L, 1);
    if (kept) {
        lua_rawgeti(L, 3, kOrderKeys);
        kept = lua_istable(L, 4) && SeekPast(L, 3, 4, 2);
    }
    if (!kept) {
        lua_settop(L, 2);
        // The library's own check: a key the table never held raises
        // "invalid key to 'next'"; a cleared one passes.
        lua_pushvalue(L, 2);
        if (lua_next(L, 1) != 0)
            lua_pop(L, 2);
        DropOrder(L, 1);
        lua_pushvalue(L, kCurrent);
        lua_pushvalue(L, 1);
        lua_call(L, 1, 1);
        KeepOrder(L, 1, 3);
        lua_rawgeti(L, 3, kOrderKeys);
        SeekPast(L, 3, 4, 2);
    }
    const int results = Advance(L, 1, 3, 4);
    if (results == 1)
        DropOrder(L, 1);
    return results;
}

// pairs(t), the step of its loop and next(t)'s first key, in script code,
// where the library's raw walk runs as its fastest loop: a table's order
// is kept (for at most kCachedOrders tables, round robin) and reused while
// one raw pass shows that it still covers the table, that is while the
// table has only keys of the order (values may change, keys may have gone
// or come back); otherwise a new one is built.
const char kPairs[] = R"lua(
local next, buildOrder, report, cache, ring, walking, forget = ...
local type, error, rawget, rawequal = type, error, rawget, rawequal
local cachedOrders = 8

-- Whether t has exactly the keys of order, in the same raw order: the
-- common case, a table walked again unchanged (values may differ). The
-- loop variables are named next, so that the library walks them as pairs
-- loops, its fastest.
local function holds(order, t)
  local raw, i = order[2], 0
  if order[5] then
    for k in next, t do
      i = i + 1
      if not rawequal(raw[i], k) then return false end
    end
  else
    -- Without table or userdata keys, == runs no metamethod.
    for k in next, t do
      i = i + 1
      if raw[i] ~= k then return false end
    end
  end
  return i == order[3]
end

-- When order still covers t (every key the raw walk finds in t is one of
-- the order's, met in the order's raw sequence: keys gone or back), the
-- walk-order place of t's first key; else nil.
local function firstPlace(order, t)
  local raw, n, ranks, i = order[2], order[3], order[7], 0
  local best = n + 1
  if order[5] then
    for k in next, t do
      repeat
        i = i + 1
        if i > n then return nil end
      until rawequal(raw[i], k)
      local rank = ranks[i]
      if rank < best then best = rank end
    end
  else
    -- Without table or userdata keys, == runs no metamethod.
    for k in next, t do
      repeat
        i = i + 1
        if i > n then return nil end
      until raw[i] == k
      local rank = ranks[i]
      if rank < best then best = rank end
    end
  end
  return best
end

-- A new order for t, kept in place of old (nil: in the next ring slot).
local function remake(t, old)
  if old == nil then
    local slot = (ring[0] or 0) % cachedOrders + 1
    ring[0] = slot
    local evicted = ring[slot]
    if evicted ~= nil then cache[evicted] = nil end
    ring[slot] = t
  end
  local order = buildOrder(t)
  cache[t] = order
  return order
end

-- firstPlace, after holds while the table was last seen with all its keys;
-- once keys have gone (a table being drained) holds would fail part way
-- each time, so firstPlace alone answers. order[8] marks that.
local function place(order, t)
  if not order[8] then
    if holds(order, t) then return 1 end
    order[8] = true
  end
  return firstPlace(order, t)
end

local function current(t)
  local order = cache[t]
  if order == nil or not place(order, t) then order = remake(t, order) end
  if order[6] then report(order) end
  return order
end

-- The first key of a table that has keys, and its value: from its kept
-- order while that still covers the table, else from a new one.
local function first(t)
  local order = cache[t]
  local at = order ~= nil and place(order, t)
  if not at then order, at = remake(t, order), 1 end
  if order[6] then report(order) end
  local k = order[1][at]
  return k, rawget(t, k)
end

local function step(state)
  local keys, t, i = state[1], state[2], state[3]
  while true do
    i = i + 1
    local k = keys[i]
    if k == nil then
      state[3] = i
      return nil
    end
    local v = rawget(t, k)
    if v ~= nil then
      state[3] = i
      return k, v
    end
  end
end

local function pairs(t)
  if type(t) ~= "table" then
    error("bad argument #1 to 'pairs' (table expected, got " .. type(t) .. ")", 2)
  end
  return step, {current(t)[1], t, 0}, nil
end

local function foreach(t, f)
  for k, v in pairs(t) do
    local r = f(k, v)
    if r ~= nil then return r end
  end
end

-- next(t, k): a traversal's start is answered here (an empty table at
-- once, else its first key), saving a call into the engine and back; the
-- engine's part (continuing traversals, bad arguments) is a tail call, so
-- its errors name the caller's line.
local engineNext
local function orderedNext(...)
  local t, k = ...
  if k == nil and type(t) == "table" then
    if next(t) == nil then return nil end
    if walking[t] ~= nil then forget(t) end
    return first(t)
  end
  return engineNext(...)
end

local function setEngineNext(f) engineNext = f end

return pairs, foreach, first, current, orderedNext, setEngineNext
)lua";

char g_orderTablesKey;

// Pushes a new table and keeps it in the registry's list of order tables,
// which ForgetTableWalks empties.
void PushOrderTable(lua_State* L) {
    lua_pushlightuserdata(L, &g_orderTablesKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushlightuserdata(L, &g_orderTablesKey);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_rawseti(L, -3, static_cast<int>(lua_objlen(L, -3)) + 1);
    lua_remove(L, -2);
}

}  // namespace

int OpenOrderedIteration(lua_State* L) {
    lua_settop(L, 0);
    // 1: the orders next(t, k) keeps.
    PushOrderTable(L);
    if (luaL_loadbuffer(L, kPairs, sizeof(kPairs) - 1, kChunkName) != 0)
        return lua_error(L);
    lua_getglobal(L, "next");
    lua_pushcfunction(L, BuildOrder);
    lua_pushcfunction(L, ReportOrder);
    PushOrderTable(L);
    PushOrderTable(L);
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 1);
    lua_pushcclosure(L, ForgetWalk, 1);
    // 2 pairs, 3 foreach, 4 first, 5 current, 6 next, 7 the setter of next's engine part.
    lua_call(L, 7, 6);
    lua_getglobal(L, LUA_TABLIBNAME);
    lua_getfield(L, -1, "foreach");
    if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, 3);
        lua_setfield(L, 8, "foreach");
    }
    lua_settop(L, 7);
    // The engine's part of next; its upvalues: the kept orders, first and
    // current.
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 4);
    lua_pushvalue(L, 5);
    lua_pushcclosure(L, Next, 3);
    lua_call(L, 1, 0);
    lua_pushvalue(L, 6);
    lua_setfield(L, LUA_GLOBALSINDEX, "next");
    lua_pushvalue(L, 2);
    lua_setfield(L, LUA_GLOBALSINDEX, "pairs");
    lua_settop(L, 0);
    return 0;
}

void ForgetTableWalks(lua_State* L) {
    lua_pushlightuserdata(L, &g_orderTablesKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        const int tables = lua_gettop(L);
        for (int i = 1; i <= static_cast<int>(lua_objlen(L, tables)); ++i) {
            lua_rawgeti(L, tables, i);
            const int table = lua_gettop(L);
            // Clearing existing fields during a walk is allowed.
            lua_pushnil(L);
            while (lua_next(L, table) != 0) {
                lua_pop(L, 1);
                lua_pushvalue(L, -1);
                lua_pushnil(L);
                lua_rawset(L, table);
            }
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

}  // namespace Yx
