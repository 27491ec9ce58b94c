#include "object/script/script_ordered_iteration.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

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

// ---- Indexes. The index of a table is a script table {keys, raw, n, pos,
// objects, unordered, mark, seen}: its n keys in walk order (a sorted run,
// then the runs of keys appended since, each sorted), the keys in the
// library's raw order when last seen (one pass then tells whether the
// table changed), each key's place in keys, whether a key is a table or
// full userdata (whose == may run a metamethod, so comparing them takes
// rawequal), the type of a key without identity, if any (each walk reports
// it), the place from which next(t) looks for the table's first key, and
// the table's key count when last seen.
enum IndexField {
    kIndexKeys = 1,
    kIndexRaw = 2,
    kIndexCount = 3,
    kIndexPlaces = 4,
    kIndexObjects = 5,
    kIndexUnordered = 6,
    kIndexMark = 7,
    kIndexSeen = 8,
};

Array<WalkKey>& Scratch() {
    thread_local Array<WalkKey> scratch(kMEMTAG_Lua);
    return scratch;
}

// Sorts the n keys of the array at index list in place (they stay
// referenced by it while their texts are compared); answers whether one is
// a table or full userdata and the type of the first key without identity
// (LUA_TNONE when none).
std::pair<bool, int> SortKeys(lua_State* L, int list, int n) {
    Array<WalkKey>& keys = Scratch();
    keys.Clear();
    if (!keys.Reserve(static_cast<uint32_t>(n)))
        luaL_error(L, "not enough memory");
    bool objects = false;
    int unordered = LUA_TNONE;
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, list, i);
        objects = objects || lua_type(L, -1) == LUA_TTABLE || lua_type(L, -1) == LUA_TUSERDATA;
        WalkKey key = KeyAt(L, -1);
        lua_pop(L, 1);
        key.held = i;
        if (key.rank == kRankUnordered && unordered == LUA_TNONE)
            unordered = key.group;
        keys.PushBack(key);
    }
    std::sort(keys.begin(), keys.end(), Less);
    // Each key's old slot, by its new place; then the keys moved through
    // the stack in one sweep (the list keeps them alive meanwhile).
    lua_createtable(L, n, 0);
    const int sorted = lua_gettop(L);
    for (int i = 0; i < n; ++i) {
        lua_rawgeti(L, list, keys[static_cast<uint32_t>(i)].held);
        lua_rawseti(L, sorted, i + 1);
    }
    keys.Clear();
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, sorted, i);
        lua_rawseti(L, list, i);
    }
    lua_pop(L, 1);
    return {objects, unordered};
}

// index(t): a new index of t, sorted whole.
int BuildIndex(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 1);
    int count = 0;
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        lua_pop(L, 1);
        ++count;
    }
    lua_createtable(L, kIndexSeen, 0);
    lua_createtable(L, count, 0);
    lua_createtable(L, count, 0);
    lua_createtable(L, 0, count);
    const int index = 2, keys = 3, raw = 4, places = 5;
    int held = 0;
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        lua_pop(L, 1);
        lua_pushvalue(L, -1);
        lua_rawseti(L, raw, ++held);
        lua_pushvalue(L, -1);
        lua_rawseti(L, keys, held);
    }
    const auto [objects, unordered] = SortKeys(L, keys, count);
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, keys, i);
        lua_pushnumber(L, i);
        lua_rawset(L, places);
    }
    lua_rawseti(L, index, kIndexPlaces);
    lua_rawseti(L, index, kIndexRaw);
    lua_rawseti(L, index, kIndexKeys);
    lua_pushnumber(L, count);
    lua_rawseti(L, index, kIndexCount);
    lua_pushnumber(L, count);
    lua_rawseti(L, index, kIndexSeen);
    lua_pushnumber(L, 1);
    lua_rawseti(L, index, kIndexMark);
    lua_pushboolean(L, objects);
    lua_rawseti(L, index, kIndexObjects);
    if (unordered != LUA_TNONE) {
        lua_pushnumber(L, unordered);
        lua_rawseti(L, index, kIndexUnordered);
    }
    return 1;
}

// sort(list, n): sorts the list's n keys; answers objects and the type of a
// key without identity (nil when none).
int SortList(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const int n = static_cast<int>(luaL_checknumber(L, 2));
    const auto [objects, unordered] = SortKeys(L, 1, n);
    lua_pushboolean(L, objects);
    if (unordered != LUA_TNONE)
        lua_pushnumber(L, unordered);
    else
        lua_pushnil(L);
    return 2;
}

// seek(keys, n, k): how many of the n sorted keys come up to k (a
// traversal goes on after that place).
int SeekSorted(lua_State* L) {
    const int n = static_cast<int>(luaL_checknumber(L, 2));
    const WalkKey key = KeyAt(L, 3);
    int low = 0;
    int high = n;
    while (low < high) {
        const int middle = (low + high) / 2;
        lua_rawgeti(L, 1, middle + 1);
        const bool after = Less(key, KeyAt(L, -1));
        lua_pop(L, 1);
        if (after)
            high = middle;
        else
            low = middle + 1;
    }
    lua_pushnumber(L, low);
    return 1;
}

// report(index): reports the walk of an index with keys without identity.
int ReportIndex(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_rawgeti(L, 1, kIndexUnordered);
    if (lua_isnumber(L, -1))
        ReportUnordered(L, static_cast<int>(lua_tonumber(L, -1)));
    return 0;
}

// indexes(): the kept indexes of the work running now: Game-world work and
// this machine's own work keep theirs apart, so that what the interface
// walks never changes what Game-world scripts are answered.
int IndexesOfWork(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(ScriptStateData::Of(L).InLocalWork() ? 2 : 1));
    return 1;
}

// pairs(t), next(t, k) and table.isempty(t), in script code, where the
// library's raw walk runs as its fastest loop. Every table walked has an
// index, kept for the last kKeptIndexes tables (round robin, Game-world
// work apart from local work). A traversal visits the index's keys from
// its start (pairs, next(t)) in order, skipping keys no longer in the
// table; at the index's end one raw pass finds the keys the index lacks
// (added since it was made) and appends them, sorted, for this and later
// traversals. next(t) answers the first key still there from the index's
// mark, which moves past keys found gone, so draining a table through
// next(t) is linear; the keys it passes are retired (a key that comes back
// is a new one, appended at the end). An index grown far past the table
// is compacted at a traversal's start, its order kept. Nothing here may
// depend on what the collector does or on addresses, except the order of
// keys without identity, which a Game-world walk refuses.
const char kWalks[] = R"lua(
local next, build, report, sort, seek, indexes = ...
local type, error, rawget, rawequal, pcall, select = type, error, rawget, rawequal, pcall, select
local keptIndexes = 16
-- Stands in the keys of an index for a key retired: no table holds it.
local retired = {}
-- The raw order of an index that retired keys: one that no table matches,
-- so that the next raw pass looks at every key.
local unknownRaw = {retired}

-- Keeps index for t in the ring of the work running now, in place of old
-- (nil: in the ring's next slot).
local function keep(ring, t, index, old)
  if old == nil then
    local slot = (ring[0] or 0) % keptIndexes + 1
    ring[0] = slot
    local evicted = ring[slot]
    if evicted ~= nil then ring[evicted] = nil end
    ring[slot] = t
  end
  ring[t] = index
  return index
end

-- index with what it holds for keys no longer in t dropped, its order kept.
local function compact(index, t)
  local keys, places, n = index[1], index[4], index[3]
  local newKeys, newPlaces, m = {}, {}, 0
  for i = 1, n do
    local k = keys[i]
    if places[k] == i and rawget(t, k) ~= nil then
      m = m + 1
      newKeys[m] = k
      newPlaces[k] = m
    end
  end
  return {newKeys, index[2], m, newPlaces, index[5], index[6], 1, index[8]}
end

-- The index of t for a traversal's start, made or compacted as needed.
local function indexOf(t)
  local ring = indexes()
  local index = ring[t]
  if index == nil then
    index = keep(ring, t, build(t))
  elseif index[3] > 2 * index[8] + 16 then
    index = keep(ring, t, compact(index, t), index)
  end
  if index[6] then report(index) end
  return index
end

-- One raw pass over t at the end of index: appends the keys index lacks
-- (sorted) and answers whether there were any.
local function extend(index, t)
  local raw, i = index[2], 0
  if index[5] then
    for k in next, t do
      i = i + 1
      if not rawequal(raw[i], k) then i = -1 break end
    end
  else
    -- Without table or userdata keys, == runs no metamethod.
    for k in next, t do
      i = i + 1
      if raw[i] ~= k then i = -1 break end
    end
  end
  -- The same keys in the same raw order as when last seen.
  if i == index[8] then return false end
  local keys, places, n = index[1], index[4], index[3]
  local added, m = {}, 0
  raw, i = {}, 0
  for k in next, t do
    i = i + 1
    raw[i] = k
    local at = places[k]
    if at == nil or not rawequal(keys[at], k) then
      m = m + 1
      added[m] = k
    end
  end
  index[2], index[8] = raw, i
  if m == 0 then return false end
  local objects, unordered = sort(added, m)
  for j = 1, m do
    local k = added[j]
    keys[n + j] = k
    places[k] = n + j
  end
  index[3] = n + m
  if objects then index[5] = true end
  if unordered and not index[6] then
    index[6] = unordered
  end
  if index[6] then report(index) end
  return true
end

-- The first key after place i of index still in t, and its value; at the
-- index's end the keys it lacks are appended once and walked too.
local function after(index, t, i)
  local keys, extended = index[1], false
  while true do
    i = i + 1
    local k = keys[i]
    if k == nil then
      if extended or not extend(index, t) then return nil end
      extended = true
      keys = index[1]
      i = i - 1
    else
      local v = rawget(t, k)
      if v ~= nil then return k, v, i end
    end
  end
end

-- The step of pairs over the state {index, t, place, keys, extended}.
local function step(state)
  local keys, t, i = state[4], state[2], state[3]
  while true do
    i = i + 1
    local k = keys[i]
    if k == nil then
      if state[5] or not extend(state[1], t) then
        state[3] = i - 1
        return nil
      end
      state[5] = true
      i = i - 1
    else
      local v = rawget(t, k)
      if v ~= nil then
        state[3] = i
        return k, v
      end
    end
  end
end

local function pairs(t)
  if type(t) ~= "table" then
    error("bad argument #1 to 'pairs' (table expected, got " .. type(t) .. ")", 2)
  end
  local index = indexOf(t)
  return step, {index, t, 0, index[1], false}, nil
end

local function foreach(t, f)
  for k, v in pairs(t) do
    local r = f(k, v)
    if r ~= nil then return r end
  end
end

-- next(t): the first key still there from the mark, retiring those gone.
local function first(t)
  local index = indexOf(t)
  local keys, i = index[1], index[7]
  while true do
    local k = keys[i]
    if k == nil then
      -- Only keys the index lacks are left.
      extend(index, t)
      keys = index[1]
      if keys[i] == nil then
        -- Keys came back behind the mark.
        index = keep(indexes(), t, build(t), index)
        keys, i = index[1], 1
      end
    else
      local v = rawget(t, k)
      if v ~= nil then
        index[7] = i
        return k, v
      end
      if k ~= retired then
        keys[i] = retired
        index[2] = unknownRaw
      end
      i = i + 1
    end
  end
end

-- next(t, k) from the place of k in t's index; a key the index does not
-- know (its index let go, say) continues from its place in a new one.
local function continue(t, k)
  local ring = indexes()
  local index = ring[t]
  local at = index ~= nil and index[4][k]
  if not at then
    if not pcall(next, t, k) then error("invalid key to 'next'", 2) end
    index = keep(ring, t, build(t), index)
    at = seek(index[1], index[3], k)
  end
  if index[6] then report(index) end
  local key, v = after(index, t, at)
  if key == nil then return nil end
  return key, v
end

local function orderedNext(...)
  local t, k = ...
  if type(t) ~= "table" then
    local got = select("#", ...) == 0 and "no value" or type(t)
    error("bad argument #1 to 'next' (table expected, got " .. got .. ")", 2)
  end
  if k == nil then
    if next(t) == nil then return nil end
    -- The usual case without first's calls: the kept index needs neither
    -- compacting nor a report, and the key at its mark is still there.
    local index = indexes()[t]
    if index ~= nil and not index[6] and index[3] <= 2 * index[8] + 16 then
      local mark = index[1][index[7]]
      if mark ~= nil then
        local v = rawget(t, mark)
        if v ~= nil then return mark, v end
      end
    end
    return first(t)
  end
  return continue(t, k)
end

-- Whether t has no keys: the library's own test, no walk of its keys.
local function isempty(t)
  if type(t) ~= "table" then
    error("bad argument #1 to 'isempty' (table expected, got " .. type(t) .. ")", 2)
  end
  return next(t) == nil
end

return pairs, foreach, orderedNext, isempty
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
    if (luaL_loadbuffer(L, kWalks, sizeof(kWalks) - 1, kChunkName) != 0)
        return lua_error(L);
    lua_getglobal(L, "next");
    lua_pushcfunction(L, BuildIndex);
    lua_pushcfunction(L, ReportIndex);
    lua_pushcfunction(L, SortList);
    lua_pushcfunction(L, SeekSorted);
    // The kept indexes: Game-world work's, then local work's.
    PushOrderTable(L);
    PushOrderTable(L);
    lua_pushcclosure(L, IndexesOfWork, 2);
    // 1 pairs, 2 foreach, 3 next, 4 isempty.
    lua_call(L, 6, 4);
    lua_getglobal(L, LUA_TABLIBNAME);
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "foreach");
        if (lua_isfunction(L, -1)) {
            lua_pushvalue(L, 2);
            lua_setfield(L, 5, "foreach");
        }
        lua_pop(L, 1);
        lua_pushvalue(L, 4);
        lua_setfield(L, 5, "isempty");
    }
    lua_pushvalue(L, 3);
    lua_setfield(L, LUA_GLOBALSINDEX, "next");
    lua_pushvalue(L, 1);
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
