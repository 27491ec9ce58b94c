#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "object/script/lua_api.h"
#include "object/script/script_state_data.h"
#include "object/script/script_test_support.h"
#include "support/test_support.h"

namespace Yx {
namespace {

using test::ScriptFixture;

// Builds the same table in a state and lists what pairs visits.
const char* const kWalk = R"(
  local t = {}
  for i = 40, 1, -1 do t["key" .. i] = i end
  t[2.5] = "n"; t[-1] = "n"; t[true] = "b"; t[false] = "b"; t[""] = "s"
  t["abcdefgh"] = 1; t["abcdefgh1"] = 1; t["abcdefg"] = 1; t["abcdefgh\0"] = 1
  local seen = {}
  for k in pairs(t) do seen[#seen + 1] = tostring(k):gsub("%z", "0") end
  return table.concat(seen, ",")
)";

std::string Expected() {
    // Numbers, then strings by bytes ("" first, a prefix before its
    // extensions), then false and true.
    std::vector<std::string> strings{"", "abcdefg", "abcdefgh", "abcdefgh1", std::string("abcdefgh\0", 9)};
    for (int i = 1; i <= 40; ++i)
        strings.push_back("key" + std::to_string(i));
    std::sort(strings.begin(), strings.end());
    std::string keys = "-1,2.5,";
    for (std::string s : strings) {
        std::replace(s.begin(), s.end(), '\0', '0');
        keys += s + ",";
    }
    return keys + "false,true";
}

class OrderedIteration : public ScriptFixture {};

// Each state seeds its string hashes anew, so equal orders in two states show
// the order no longer depends on the seed.
TEST_F(OrderedIteration, PairsVisitsKeysInOneOrderInEveryState) {
    ScriptState other;
    ASSERT_TRUE(other.Create());
    ASSERT_TRUE(OpenGameLibraries(other.L()));
    const std::string here = Run(kWalk);
    ASSERT_EQ(here, Expected());
    lua_State* mine = L;
    L = other.L();
    EXPECT_EQ(Run(kWalk), here);
    L = mine;
}

TEST_F(OrderedIteration, TraversalRulesOfNext) {
    ExpectResults({
        // Clearing fields during a traversal is allowed and skips them.
        {"local t = {a=1, b=2, c=3, d=4} local s = '' "
         "for k in pairs(t) do s = s .. k; t.b = nil; t.c = nil end return s",
         "ad"},
        {"return next({})", "nil"},
        {"local t = {x=1} return next(t, 'x')", "nil"},
        {"return next({b = 2, a = 1})", "a, 1"},
        {"return (pcall(next, {a=1}, 'zz'))", "false"},
        {"return select(2, pcall(next, {a=1}, 'zz'))", "invalid key to 'next'"},
        {"return select(2, pcall(pairs, 5))", "bad argument #1 to 'pairs' (table expected, got number)"},
        {"next()", "error: test:1: bad argument #1 to 'next' (table expected, got no value)"},
        {"local s = '' table.foreach({b=1, a=2}, function(k) s = s .. k end) return s", "ab"},
        // The array part comes first, in index order.
        {"local s = '' for k, v in pairs({'x', 'y', z = 1}) do s = s .. k end return s", "12z"},
        // A traversal sees the keys the table has when it starts: those that
        // came after its index was made follow the others.
        {"local t = {b = 1} local k = next(t) t.a = 1 local s = '' for k in next, t do s = s .. k end return s", "ba"},
        {"local t = {c = 1} for k in pairs(t) do end t.b, t.a = 1, 1 local s = ''\n"
         "for k in pairs(t) do s = s .. k end for k in next, t do s = s .. k end return s",
         "cabcab"},
    });
}

// What the library's next allows, the ordered walk allows too: walks of one
// table nested and interleaved, keys cleared anywhere during them.
TEST_F(OrderedIteration, NestedAndInterleavedWalksOfOneTable) {
    ExpectResults({
        // The measured fault: clearing the current key while an inner walk
        // of the same table runs.
        {"local t = {a=1, b=2, c=3} local s = ''\n"
         "for k in pairs(t) do for k2 in pairs(t) do s = s .. k .. k2 .. ' ' end t[k] = nil end\n"
         "return s, next(t)",
         "aa ab ac bb bc cc , nil"},
        {"local t = {a=1, b=2, c=3} local s = ''\n"
         "for k in next, t do for k2 in next, t do s = s .. k .. k2 .. ' ' end t[k] = nil end\n"
         "return s, next(t)",
         "aa ab ac bb bc cc , nil"},
        // Two manual traversals of one table, interleaved.
        {"local t = {a=1, b=2, c=3} local x, y = next(t), next(t) local s = ''\n"
         "while x or y do s = s .. tostring(x) .. tostring(y) .. ' ' "
         "if x then x = next(t, x) end if y then y = next(t, y) if y then y = next(t, y) end end end return s",
         "aa bc cnil "},
        // A key cleared behind the cursor, then the traversal goes on.
        {"local t = {a=1, b=2, c=3, d=4} local s = '' local k = next(t)\n"
         "while k do s = s .. k t[k] = nil k = next(t, k) end return s, next(t)",
         "abcd, nil"},
        // The drain idiom.
        {"local t = {} for i = 1, 50 do t['k' .. i] = i end local n = 0\n"
         "local k = next(t) while k ~= nil do t[k] = nil n = n + 1 k = next(t) end return n, next(t)",
         "50, nil"},
        // More manual traversals at once than snapshots are kept.
        {"local ts, ks, s = {}, {}, ''\n"
         "for i = 1, 6 do ts[i] = {a = i, b = i, c = i} ks[i] = next(ts[i]) end\n"
         "for round = 1, 3 do for i = 1, 6 do if ks[i] then s = s .. ks[i] ks[i] = next(ts[i], ks[i]) end end end\n"
         "return s",
         "aaaaaabbbbbbcccccc"},
    });
}

// A walk reuses the order of the table's last walk only while the table
// has exactly the same keys.
TEST_F(OrderedIteration, KeptOrdersFollowTheTable) {
    ExpectResults({
        {"local t = {a = 1, b = 2} local s = ''\n"
         "for k, v in pairs(t) do s = s .. k .. v end t.a = 5\n"
         "for k, v in pairs(t) do s = s .. k .. v end t.b = nil t.c = 3\n"
         "for k, v in pairs(t) do s = s .. k .. v end return s",
         "a1b2a5b2a5c3"},
        // Keys whose == runs a metamethod are told apart by identity.
        {"local mt = {__eq = function() return true end}\n"
         "local a, b = setmetatable({}, mt), setmetatable({}, mt) local t = {[a] = 1}\n"
         "for k in pairs(t) do end t[a] = nil t[b] = 2\n"
         "local found for k, v in pairs(t) do found = rawequal(k, b) and v end return found",
         "2"},
        // More tables than orders are kept, each walked twice.
        {"local ts, s = {}, '' for i = 1, 12 do ts[i] = {x = i, y = i} end\n"
         "for round = 1, 2 do for i = 1, 12 do for k, v in pairs(ts[i]) do s = s .. k end ts[i].z = 0 end end\n"
         "return #s, s:sub(1, 4), s:sub(-6)",
         "60, xyxy, xyzxyz"},
    });
}

// Loops left early, over tables whose keys refer back to them (which a
// weak-keyed cache of orders can never let go), leave nothing behind.
TEST_F(OrderedIteration, EarlyExitsLeaveNothingBehind) {
    Run("function Round()\n"
        "  local t = {}\n"
        "  for i = 1, 200 do t[{owner = t, i = i}] = i; t['k' .. i] = {t} end\n"
        "  for k in pairs(t) do break end\n"
        "  local function first() for k, v in pairs(t) do return k end end first()\n"
        "  local k = next(t) k = next(t, k)\n"
        "end");
    m_state.CollectGarbage();
    const size_t before = m_state.MemoryInUse();
    Run("for i = 1, 100 do Round() end");
    m_state.CollectGarbage();
    EXPECT_LE(m_state.MemoryInUse(), before + 16 * 1024);
}

// Keys whose order is the machine's: in a Game-world state every way of
// walking them is a script error naming the line that walks; elsewhere the
// walk goes on.
TEST_F(OrderedIteration, UnorderedKeysAreAScriptErrorInALockStepState) {
    const char* const walks[] = {
        "local t = {[{}] = 1, x = 3}\nfor k in pairs(t) do end",
        "local t = {[print] = 2}\nlocal k = next(t)",
        "local t = {[print] = 2, y = 1}\nlocal k = next(t, 'y')",
        "local t = {[coroutine.create(print)] = 1}\ntable.foreach(t, print)",
    };
    for (const char* walk : walks) {
        SCOPED_TRACE(walk);
        m_state.SetLockStep(false);
        EXPECT_EQ(Run(walk), "");
        m_state.SetLockStep(true);
        const std::string error = Run(walk);
        EXPECT_EQ(error.find("error: test:2: state 'script' walks a table keyed by "), 0u) << error;
        EXPECT_NE(error.find("values, whose order differs between machines"), std::string::npos) << error;
    }
    // Keys that have an order of their own walk as before.
    EXPECT_EQ(Run("local s = '' for k in pairs({b = 1, [2] = 0, a = 1}) do s = s .. k end return s"), "2ab");
}

// next(t) answers the first key of the table's index still there: keys
// gone are passed (for good: one that comes back is new), keys added since
// the index was made come once the index's own are gone.
TEST_F(OrderedIteration, NextOfATableFollowsItsIndex) {
    ExpectResults({
        {"local t = {c = 1, b = 2} for k in pairs(t) do end return next(t)", "b, 2"},
        {"local t = {c = 1, b = 2} for k in pairs(t) do end t.b = nil return next(t)", "c, 1"},
        {"local t = {c = 1, b = 2} for k in pairs(t) do end t.b = nil t.b = 5 return next(t)", "b, 5"},
        {"local t = {c = 1, b = 2} for k in pairs(t) do end t.a = 0 return next(t)", "b, 2"},
        {"local t = {c = 1} for k in pairs(t) do end t.c = nil return next(t)", "nil"},
        {"local t = {c = 1, b = 2} local k = next(t) t.a = 0 return next(t, k)", "c, 1"},
        // A table being drained, then given a key that sorts first: it comes
        // after the keys left.
        {"local t = {c = 1, b = 2, d = 3} local k = next(t) t[k] = nil k = next(t) t.a = 0 return k, next(t)",
         "c, c, 1"},
        // A key passed by next(t) and put back comes once the others are gone,
        // and a walk sees it.
        {"local t = {a = 1, b = 2} t.a = nil next(t) t.a = 3 local s = ''\n"
         "for k, v in pairs(t) do s = s .. k .. v end t.b = nil return s, next(t)",
         "b2a3, a, 3"},
        // A queue: keys pushed while others are drained come out after them.
        {"local t, n, s = {}, 0, '' for i = 1, 3 do t[i] = i end\n"
         "while not table.isempty(t) do local k = next(t) s = s .. k t[k] = nil n = n + 1\n"
         "  if n <= 3 then t[10 - n] = 0 end end return s",
         "123789"},
    });
}

// Walks of one table in Game-world work and in this machine's own work keep
// their indexes apart: what the interface walks changes nothing the
// Game-world scripts are answered.
TEST_F(OrderedIteration, LocalWorkLeavesGameWorldAnswersAlone) {
    m_state.SetLockStep(true);
    Run("shared = {b = 1} for k in pairs(shared) do end shared.a = 1");
    {
        LocalScriptWork local(L);
        EXPECT_EQ(Run("return next(shared)"), "a, 1");
    }
    EXPECT_EQ(Run("return next(shared)"), "b, 1");
}

TEST_F(OrderedIteration, IsEmptyAnswersWithoutWalking) {
    ExpectResults({
        {"return table.isempty({}), table.isempty({1}), table.isempty({x = false})", "true, false, false"},
        {"local t = {x = 1} t.x = nil return table.isempty(t)", "true"},
        {"table.isempty(5)", "error: test:1: bad argument #1 to 'isempty' (table expected, got number)"},
    });
}

// A drain through next(t) runs script instructions in proportion to the
// keys; a pass over the table for each key would run some n²/2.
int64_t g_hookCalls = 0;
constexpr int kHookEvery = 1000;

TEST_F(OrderedIteration, DrainThroughNextIsLinear) {
    constexpr int kKeys = 20000;
    Run("drained = {} for i = 1, " + std::to_string(kKeys) + " do drained['k' .. i] = i end");
    g_hookCalls = 0;
    lua_sethook(
        L, [](lua_State* S, lua_Debug*) {
            if (++g_hookCalls > 100 * kKeys / kHookEvery)
                luaL_error(S, "more than 100 instructions a key");
        },
        LUA_MASKCOUNT, kHookEvery);
    EXPECT_EQ(Run("local t, n = drained, 0\n"
                  "local k = next(t) while k ~= nil do t[k] = nil n = n + 1 k = next(t) end\n"
                  "return n, table.isempty(t)"),
              "20000, true");
    lua_sethook(L, nullptr, 0, 0);
}

}  // namespace
}  // namespace Yx
