#include "object/script/script_ordered_iteration.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/array.h"
#include "core/trace.h"
#include "object/script/lua_api.h"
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

// One key with what orders it. Strings and keys without an identity are
// held by the walk's holder table (index held), which keeps them alive and
// their text in place; the others are pushed from the entry itself.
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

bool Same(const WalkKey& a, const WalkKey& b) { return !Less(a, b) && !Less(b, a); }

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

bool NeedsHolder(const WalkKey& key) { return key.rank == kRankString || key.rank == kRankUnordered; }

void PushKey(lua_State* L, const WalkKey& key, int holder) {
    switch (key.rank) {
        case kRankNumber:
            lua_pushnumber(L, key.value.number);
            break;
        case kRankBoolean:
            lua_pushboolean(L, key.order != 0);
            break;
        case kRankEngineValue:
            lua_pushlightuserdata(L, key.value.bits);
            break;
        default:
            lua_rawgeti(L, holder, key.held);
            break;
    }
}

// Logs, once per script position of a Game-world state, a walk over keys
// whose order is the machine's.
void ReportUnordered(lua_State* L, int type) {
    ScriptStateData& data = ScriptStateData::Of(L);
    if (!data.IsLockStep())
        return;
    luaL_where(L, 1);
    const char* position = lua_tostring(L, -1);
    if (data.FirstReportAt(position))
        Trace::Printf(TT_Lua, TL_Warning,
                      "%sstate '%s' walks a table keyed by %s values, whose order differs between machines", position,
                      data.Name(), lua_typename(L, type));
    lua_pop(L, 1);
}

// A table's keys in walk order, and the next one to look at.
// The keys follow the header in the same block.
struct alignas(alignof(WalkKey)) Walk {
    uint32_t count;
    uint32_t cursor;
    // Where next(t, k) keeps it (0: not kept).
    int32_t slot;

    WalkKey* Keys() { return reinterpret_cast<WalkKey*>(this + 1); }
    static size_t SizeFor(uint32_t count) { return sizeof(Walk) + sizeof(WalkKey) * count; }
};
static_assert(sizeof(Walk) % alignof(WalkKey) == 0);

Array<WalkKey>& Scratch() {
    thread_local Array<WalkKey> scratch(kMEMTAG_Lua);
    return scratch;
}

// Collects and sorts the keys of the table at index t, and pushes the
// holder table and the walk (whose environment is the holder).
Walk* PushWalk(lua_State* L, int t) {
    lua_newtable(L);
    const int holder = lua_gettop(L);
    Array<WalkKey>& keys = Scratch();
    keys.Clear();
    int held = 0;
    int unordered = LUA_TNONE;
    lua_pushnil(L);
    while (lua_next(L, t) != 0) {
        lua_pop(L, 1);
        WalkKey key = KeyAt(L, -1);
        if (NeedsHolder(key)) {
            lua_pushvalue(L, -1);
            lua_rawseti(L, holder, ++held);
            key.held = held;
        }
        if (key.rank == kRankUnordered && unordered == LUA_TNONE)
            unordered = key.group;
        if (keys.PushBack(key) < 0)
            luaL_error(L, "not enough memory");
    }
    if (unordered != LUA_TNONE)
        ReportUnordered(L, unordered);
    std::sort(keys.begin(), keys.end(), Less);
    auto* walk = static_cast<Walk*>(lua_newuserdata(L, Walk::SizeFor(keys.Count())));
    walk->count = keys.Count();
    walk->cursor = 0;
    walk->slot = 0;
    if (keys.Count() != 0)
        std::memcpy(static_cast<void*>(walk->Keys()), keys.Data(), sizeof(WalkKey) * keys.Count());
    keys.Clear();
    lua_pushvalue(L, holder);
    lua_setfenv(L, -2);
    return walk;
}

// Pushes the next key of the walk still in the table at index t and its
// value (2), or nil (1).
int Advance(lua_State* L, Walk* walk, int t, int holder) {
    while (walk->cursor < walk->count) {
        const WalkKey& key = walk->Keys()[walk->cursor++];
        PushKey(L, key, holder);
        lua_pushvalue(L, -1);
        lua_rawget(L, t);
        if (!lua_isnil(L, -1))
            return 2;
        lua_pop(L, 2);
    }
    lua_pushnil(L);
    return 1;
}

// Moves the cursor past key; false when the walk never held it.
bool SeekPast(Walk* walk, const WalkKey& key) {
    if (walk->cursor > 0 && walk->cursor <= walk->count && Same(walk->Keys()[walk->cursor - 1], key))
        return true;
    const WalkKey* begin = walk->Keys();
    const WalkKey* after = std::upper_bound(begin, begin + walk->count, key, Less);
    walk->cursor = static_cast<uint32_t>(after - walk->Keys());
    return after != walk->Keys() && Same(after[-1], key);
}

// ---- The snapshots next(t, k) keeps, in a table that is Next's upvalue
// (and, for ForgetTableWalks, in the registry): kept[t] = walk for at most
// kKeptWalks tables, kept[1..kKeptWalks] = those tables, round robin, and
// kept[0] = the slot taken last.

constexpr int kKeptWalks = 4;
char g_keptKey;
constexpr int kKept = lua_upvalueindex(1);

// Pushes the walk kept for the table at index t and answers it, or pushes
// nothing and answers null.
Walk* PushKeptWalk(lua_State* L, int t) {
    lua_pushvalue(L, t);
    lua_rawget(L, kKept);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return nullptr;
    }
    return static_cast<Walk*>(lua_touserdata(L, -1));
}

void DropWalk(lua_State* L, int t) {
    Walk* walk = PushKeptWalk(L, t);
    if (walk == nullptr)
        return;
    lua_pop(L, 1);
    lua_pushnil(L);
    lua_rawseti(L, kKept, walk->slot);
    lua_pushvalue(L, t);
    lua_pushnil(L);
    lua_rawset(L, kKept);
}

// Keeps the walk at index w for the table at index t, which has none.
void KeepWalk(lua_State* L, int t, int w) {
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
    lua_pushvalue(L, w);
    lua_rawset(L, kKept);
    static_cast<Walk*>(lua_touserdata(L, w))->slot = slot;
}

// next(t): the first key in walk order, one pass, no sort.
int FirstKey(lua_State* L) {
    lua_settop(L, 1);
    lua_pushnil(L);  // 2: the best key so far
    WalkKey best{};
    bool found = false;
    int unordered = LUA_TNONE;
    lua_pushnil(L);
    while (lua_next(L, 1) != 0) {
        lua_pop(L, 1);
        const WalkKey key = KeyAt(L, -1);
        if (key.rank == kRankUnordered && unordered == LUA_TNONE)
            unordered = key.group;
        if (!found || Less(key, best)) {
            best = key;
            found = true;
            lua_pushvalue(L, -1);
            lua_replace(L, 2);
        }
    }
    if (unordered != LUA_TNONE)
        ReportUnordered(L, unordered);
    if (!found)
        return 1;
    lua_pushvalue(L, 2);
    lua_rawget(L, 1);
    return 2;
}

// The library's message, with the function's name even when it is called
// from C (pcall(pairs, x)), where the library could not name it.
void CheckTable(lua_State* L, const char* function) {
    if (lua_type(L, 1) != LUA_TTABLE)
        luaL_error(L, "bad argument #1 to '%s' (table expected, got %s)", function, luaL_typename(L, 1));
}

int Next(lua_State* L) {
    CheckTable(L, "next");
    lua_settop(L, 2);
    if (lua_isnil(L, 2)) {
        // A traversal starts: it sees the keys the table has now.
        DropWalk(L, 1);
        return FirstKey(L);
    }
    const WalkKey key = KeyAt(L, 2);
    Walk* walk = PushKeptWalk(L, 1);
    if (walk == nullptr || !SeekPast(walk, key)) {
        lua_settop(L, 2);
        // The library's own check: a key the table never held raises
        // "invalid key to 'next'"; a cleared one passes.
        lua_pushvalue(L, 2);
        if (lua_next(L, 1) != 0)
            lua_pop(L, 2);
        DropWalk(L, 1);
        walk = PushWalk(L, 1);
        lua_remove(L, 3);
        KeepWalk(L, 1, 3);
        SeekPast(walk, key);
    }
    lua_getfenv(L, 3);
    const int results = Advance(L, walk, 1, 4);
    if (results == 1)
        DropWalk(L, 1);
    return results;
}

// The iterator of one pairs(t): upvalues the holder and the walk.
int PairsStep(lua_State* L) {
    CheckTable(L, "pairs");
    auto* walk = static_cast<Walk*>(lua_touserdata(L, lua_upvalueindex(2)));
    return Advance(L, walk, 1, lua_upvalueindex(1));
}

int Pairs(lua_State* L) {
    CheckTable(L, "pairs");
    lua_settop(L, 1);
    PushWalk(L, 1);
    lua_pushcclosure(L, PairsStep, 2);
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    return 3;
}

const char kForeach[] = R"lua(
local pairs = ...
return function(t, f)
  for k, v in pairs(t) do
    local r = f(k, v)
    if r ~= nil then return r end
  end
end
)lua";

}  // namespace

int OpenOrderedIteration(lua_State* L) {
    lua_createtable(L, kKeptWalks + 1, kKeptWalks);
    lua_pushlightuserdata(L, &g_keptKey);
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_pushcclosure(L, Next, 1);
    lua_setfield(L, LUA_GLOBALSINDEX, "next");
    lua_pushcfunction(L, Pairs);
    lua_setfield(L, LUA_GLOBALSINDEX, "pairs");
    lua_getglobal(L, LUA_TABLIBNAME);
    lua_getfield(L, -1, "foreach");
    if (lua_isfunction(L, -1)) {
        if (luaL_loadbuffer(L, kForeach, sizeof(kForeach) - 1, "=ordered iteration") != 0)
            return lua_error(L);
        lua_pushcfunction(L, Pairs);
        lua_call(L, 1, 1);
        lua_setfield(L, -3, "foreach");
    }
    lua_pop(L, 2);
    return 0;
}

void ForgetTableWalks(lua_State* L) {
    lua_pushlightuserdata(L, &g_keptKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1)) {
        const int kept = lua_gettop(L);
        // Clearing existing fields during the walk is allowed.
        lua_pushnil(L);
        while (lua_next(L, kept) != 0) {
            lua_pop(L, 1);
            lua_pushvalue(L, -1);
            lua_pushnil(L);
            lua_rawset(L, kept);
        }
    }
    lua_pop(L, 1);
}

}  // namespace Yx
