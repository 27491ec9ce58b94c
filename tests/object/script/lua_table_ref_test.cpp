/*
 * Reads typed settings out of Lua tables that C++ holds by registry reference, and checks when the
 * caller's default is used instead. A table is reached by global name, by the reference
 * RefSubTable returns, or from the top of the stack. The getters look at the value's type on each
 * read, and a wrong type is traced with a warning. With tracking on, reading a named key also
 * removes it from the table, so ValidateKeys can tell how many keys are left.
 */
#include "object/script/lua_table_ref.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "object/script/script_args.h"
#include "object/script/script_test_support.h"
#include "support/test_support.h"

namespace Yx::test {
namespace {

using LuaTableRefTest = ScriptFixture;

// The metatable's __index raises, so each read of an absent key also shows that the lookup
// bypasses metamethods. Conversions are lenient in places: the text '12.5' reads as a float and
// the number 2.75 reads as text, but a boolean does not become a string.
TEST_F(LuaTableRefTest, Getters) {
    test::TraceCapture quiet;  // the wrong types' warnings
    Run("config = {flag = true, off = false, rate = 2.75, negative = -2.75, numeric = '12.5',"
        "word = 'yes', list = {'a', 7, 'c'}, sub = {inner = 1}}"
        "setmetatable(config, {__index = function() error('metamethod ran') end})");
    // Only C++ can make this integer-carrying userdata, so it is published as a global first and
    // then copied into the table by a script.
    LuaPushIntOrPointer(L, -1);
    lua_setglobal(L, "minusOne");
    Run("config.enum = minusOne");
    LuaTableRef config = LuaTableRef::FromGlobal(L, "config");
    ASSERT_TRUE(config.IsValid());
    EXPECT_FALSE(config.Track());

    EXPECT_TRUE(config.GetBool("flag", false));
    EXPECT_FALSE(config.GetBool("off", true));
    EXPECT_TRUE(config.GetBool("absent", true));
    EXPECT_EQ(config.GetFloat("rate", 0), 2.75f);
    EXPECT_EQ(config.GetFloat("numeric", 0), 12.5f);
    EXPECT_EQ(config.GetFloat("absent", 9), 9.0f);
    EXPECT_EQ(config.GetInt("rate", 0), 2);
    // Truncation is toward zero: -2.75 gives -2, not the -3 of rounding down.
    EXPECT_EQ(config.GetInt("negative", 0), -2);
    EXPECT_EQ(config.GetInt("absent", 4), 4);
    // GetIntOrEnum takes the userdata form as well as a plain number, which is truncated like
    // GetInt. The text 'yes' is neither, so the default 3 comes back.
    EXPECT_EQ(config.GetIntOrEnum("enum", 3), -1);
    EXPECT_EQ(config.GetIntOrEnum("rate", 3), 2);
    EXPECT_EQ(config.GetIntOrEnum("word", 3), 3);
    EXPECT_STREQ(config.GetString("word").CStr(), "yes");
    EXPECT_STREQ(config.GetString("rate").CStr(), "2.75");
    EXPECT_STREQ(config.GetString("flag").CStr(), "");
    EXPECT_STREQ(config.GetString("absent").CStr(), "");
    // Raw reads: the script's metatable never runs (outside a protected
    // call its error would end the process).
    EXPECT_EQ(config.GetInt("absent", 5), 5);

    // RefSubTable answers a registry reference, and this constructor wraps it. For anything but a
    // table it answers -1, the same value an invalid LuaTableRef reports.
    LuaTableRef list(L, config.RefSubTable("list"));
    ASSERT_TRUE(list.IsValid());
    EXPECT_STREQ(list.GetStringAt(1).CStr(), "a");
    EXPECT_EQ(list.GetIntAt(2), 7);
    EXPECT_EQ(list.GetIntAt(9, -5), -5);
    // Element access counts from 1 as Lua does, so in this list of three, index 4 is absent.
    EXPECT_STREQ(list.GetStringAt(4).CStr(), "");
    EXPECT_EQ(list.RefSubTableAt(1), -1);
    EXPECT_EQ(config.RefSubTable("word"), -1);
    LuaTableRef sub(L, config.RefSubTable("sub"));
    EXPECT_EQ(sub.GetInt("inner", 0), 1);
    // The reads above, failed ones included, have left the stack as they found it.
    EXPECT_EQ(lua_gettop(L), 0);
}

// A value of the wrong type keeps the default, with one warning naming the
// key, the value's type and the default; nil is no error.
TEST_F(LuaTableRefTest, WrongTypesKeepTheDefaultAndAreLogged) {
    // The values sit on the edges of what converts. 1e39 exceeds the largest float and clamps
    // without a warning, while 1e300 read as an int is refused. Low truncates to -2147483648,
    // which still fits. Assigning nil leaves the key Nothing absent.
    Run("UsePackfiles = {} flag = 'yes' net = {UploadPort = 1e300, MaxNetworkStrikes = 0/0, Ping = 1e39,"
        "Loss = 0/0, Name = {}, Sub = 5, Mode = 'x', Low = -2147483648.5, High = 2147483647, Nothing = nil}");
    LuaTableRef globals = LuaTableRef::FromGlobal(L, "_G");
    // Tracking removes keys as they are read, so the rows below read each key once. Keys of the
    // globals table appear in warnings bare, those of net with the prefix net.
    globals.SetTrack(true);
    LuaTableRef net = LuaTableRef::FromGlobal(L, "net");
    net.SetTrack(true);
    const struct {
        // The getters return different types, so each closure turns its result into text.
        // std::to_string makes a bool 0 or 1 and prints 0.5f as 0.500000. The Ping row compares
        // with the largest float and reports 1 for a match.
        std::function<std::string()> read;
        const char* expected;
        const char* warning;  // null: none
    } cases[] = {
        {[&] { return std::to_string(globals.GetBool("UsePackfiles", false)); }, "0",
         "Key UsePackfiles holds a table, not a boolean: the default false is kept"},
        {[&] { return std::to_string(globals.GetBool("flag", true)); }, "1",
         "Key flag holds a string yes, not a boolean: the default true is kept"},
        {[&] { return std::to_string(net.GetInt("UploadPort", 2126)); }, "2126",
         "Key net.UploadPort holds a number 1e+300, not a number in the int range: the default 2126 is kept"},
        {[&] { return std::to_string(net.GetInt("MaxNetworkStrikes", 3)); }, "3",
         "Key net.MaxNetworkStrikes holds a number nan, not a number in the int range: the default 3 is kept"},
        {[&] { return std::to_string(net.GetFloat("Ping", 700.0f) == std::numeric_limits<float>::max()); }, "1",
         nullptr},
        {[&] { return std::to_string(net.GetFloat("Loss", 0.5f)); }, "0.500000",
         "Key net.Loss holds a number nan, not a number other than NaN: the default 0.5 is kept"},
        {[&] { return std::string(net.GetString("Name").CStr()); }, "",
         "Key net.Name holds a table, not a string: the default \"\" is kept"},
        {[&] { return std::to_string(net.RefSubTable("Sub")); }, "-1",
         "Key net.Sub holds a number 5, not a table: the default (none) is kept"},
        {[&] { return std::to_string(net.GetIntOrEnum("Mode", 1)); }, "1",
         "Key net.Mode holds a string x, not a number or enumeration: the default 1 is kept"},
        {[&] { return std::to_string(net.GetInt("Low", 7)); }, "-2147483648", nullptr},
        {[&] { return std::to_string(net.GetInt("High", 7)); }, "2147483647", nullptr},
        {[&] { return std::to_string(net.GetInt("Nothing", 7)); }, "7", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // A new capture for each row, so the line count below belongs to a single read and would
        // show a doubled or stray warning.
        test::TraceCapture trace;
        EXPECT_EQ(c.read(), c.expected);
        EXPECT_EQ(trace.Lines().size(), c.warning != nullptr ? 1u : 0u);
        if (c.warning != nullptr) {
            EXPECT_TRUE(trace.Contains(c.warning));
        }
    }
}

TEST_F(LuaTableRefTest, TrackFlagConsumesKeysItReads) {
    Run("count = 3 name = 'n' list = {1, 2} keep = 1");
    LuaTableRef globals = LuaTableRef::FromGlobal(L, "_G");
    globals.SetTrack(true);
    // Taken as a baseline, because the globals table also holds names this test did not put there.
    const uint32_t before = globals.ValidateKeys();
    EXPECT_EQ(globals.GetInt("count", 0), 3);
    EXPECT_EQ(globals.GetInt("count", -1), -1);  // consumed by the first read
    EXPECT_STREQ(globals.GetString("name").CStr(), "n");
    // The read removes list from the globals, but the registry reference keeps the table itself
    // alive, so its elements can still be read.
    LuaTableRef list(L, globals.RefSubTable("list"));
    EXPECT_EQ(list.GetIntAt(1), 1);
    EXPECT_EQ(list.GetIntAt(1), 1);  // elements are not tracked
    EXPECT_FALSE(globals.GetBool("missing", false));
    // Three keys went: count, name and list. The failed read of missing and the second read of
    // count removed nothing.
    EXPECT_EQ(globals.ValidateKeys(), before - 3);
    EXPECT_EQ(Run("return count, name, type(list), keep"), "nil, nil, nil, 1");
}

// An object without a table must answer as if all keys were absent, with no warning or error
// needed to tell the caller. IsValid and a Reference of -1 are the ways to notice it.
TEST_F(LuaTableRefTest, NoTableGivesDefaults) {
    Run("notATable = 5");
    LuaTableRef none = LuaTableRef::FromGlobal(L, "notATable");
    EXPECT_EQ(none.Reference(), -1);
    EXPECT_TRUE(none.GetBool("x", true));
    EXPECT_EQ(none.GetInt("x", 8), 8);
    EXPECT_STREQ(none.GetString("x").CStr(), "");
    EXPECT_EQ(none.RefSubTable("x"), -1);
    EXPECT_EQ(none.GetIntAt(1, 2), 2);
    EXPECT_EQ(none.ValidateKeys(), 0u);
    lua_pushnumber(L, 1);
    // This constructor takes the value on top of the stack and pops it even when it is no table,
    // as the depth of 0 below shows.
    LuaTableRef fromStack(L);
    EXPECT_FALSE(fromStack.IsValid());
    EXPECT_EQ(lua_gettop(L), 0);

    // A referenced value swapped for another kind gives defaults, not a
    // misread.
    Run("t = {x = 1}");
    LuaTableRef swapped = LuaTableRef::FromGlobal(L, "t");
    swapped.SetTrack(true);
    lua_pushnumber(L, 42);
    // Overwrites the registry slot behind the object's back and pops the 42. The reference number
    // still looks valid, so only a type check at the time of each read can catch the change.
    lua_rawseti(L, LUA_REGISTRYINDEX, swapped.Reference());
    EXPECT_EQ(swapped.GetInt("x", 9), 9);
    EXPECT_EQ(swapped.GetIntAt(1, 8), 8);
    EXPECT_EQ(swapped.ValidateKeys(), 0u);
    EXPECT_EQ(lua_gettop(L), 0);
}

}  // namespace
}  // namespace Yx::test
