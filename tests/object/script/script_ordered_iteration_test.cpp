#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "object/script/script_test_support.h"

namespace Yx {
namespace {

using test::ScriptFixture;

// Builds the same table in a state and lists what pairs visits.
const char* const kWalk = R"(
  local t = {}
  for i = 40, 1, -1 do t["key" .. i] = i end
  t[2.5] = "n"; t[-1] = "n"; t[true] = "b"; t[false] = "b"; t[""] = "s"
  local seen = {}
  for k in pairs(t) do seen[#seen + 1] = tostring(k) end
  return table.concat(seen, ",")
)";

std::string Expected() {
    // Numbers, then strings by bytes ("" first), then false and true.
    std::vector<std::string> strings{""};
    for (int i = 1; i <= 40; ++i)
        strings.push_back("key" + std::to_string(i));
    std::sort(strings.begin(), strings.end());
    std::string keys = "-1,2.5,";
    for (const std::string& s : strings)
        keys += s + ",";
    return keys + "false,true";
}

class OrderedIteration : public ScriptFixture {};

// Each state seeds its string ids anew, so equal orders in two states show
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
        {"return (pcall(next, {a=1}, 'zz'))", "false"},
        {"return select(2, pcall(pairs, 5))", "bad argument #1 to 'pairs' (table expected, got number)"},
        {"local s = '' table.foreach({b=1, a=2}, function(k) s = s .. k end) return s", "ab"},
        // The array part comes first, in index order.
        {"local s = '' for k, v in pairs({'x', 'y', z = 1}) do s = s .. k end return s", "12z"},
    });
}

}  // namespace
}  // namespace Yx
