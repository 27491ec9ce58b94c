/*
 * Checks how C++ handlers read their arguments from the Lua stack and how they raise script
 * errors. Two small handlers are opened as the library probe and called from script chunks, whose
 * results or error texts are compared. Other tests put values straight on the stack and pass them
 * through the readers, or call the float conversion with no Lua state at all.
 */
#include "object/script/script_args.h"
#include "object/script/script_object_args.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/memory.h"
#include "core/string.h"
#include "object/reflection/rtti_define.h"
#include "object/script/script_test_support.h"

namespace Yx::test {
namespace {

// Gives the error messages a live object to describe. They report its class name, ArgProbe, where
// userdata that only carries an integer is reported as userdata.
class ArgProbe : public RTTIObject {
    YX_RTTI_DECLARE(ArgProbe)
};
YX_RTTI_DEFINE(ArgProbe, RTTIObject)

int NeedString(lua_State* L) {
    // The count is tested before the type, so a wrong count returns no results and raises nothing.
    if (lua_gettop(L) != 1)
        return 0;
    // The test is on the exact type: the number 5 is refused although Lua could convert it to
    // text. LuaArgError does not return, so the lines below see only a string.
    if (lua_type(L, 1) != LUA_TSTRING)
        LuaArgError(L, 1, "string");
    lua_pushvalue(L, 1);
    return 1;
}

// Holds heap objects while it raises: their destructors must still run.
int RaiseHoldingObjects(lua_State* L) {
    String text("a text long enough to live on the heap, not in any small buffer");
    Array<int> numbers;
    // The push gives the array storage of its own, so both objects own memory when the error is
    // raised.
    numbers.PushBack(1);
    // Control leaves here by the raise, with no return after it. text is still alive while its
    // characters are formatted into the message.
    LuaRaiseError(L, "raised while holding %s", text.CStr());
}

// The pair of nulls ends the list, as Lua's registration arrays require.
const luaL_Reg kProbes[] = {
    {"NeedString", NeedString},
    {"RaiseHoldingObjects", RaiseHoldingObjects},
    {nullptr, nullptr},
};

class ScriptArgs : public ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        ASSERT_TRUE(m_state.OpenLibrary("probe", kProbes));
        LuaPushObject(L, &m_probe);
        lua_setglobal(L, "liveObject");
        LuaPushIntOrPointer(L, 5);
        lua_setglobal(L, "five");
    }
    ArgProbe m_probe;
};

// The message names the function as the caller wrote it, so a call through the local f reports f
// instead of NeedString. The prefix test:1: is the chunk and its line.
TEST_F(ScriptArgs, ArgumentErrorMessages) {
    ExpectResults({
        {"probe.NeedString(5)", "error: test:1: NeedString arg 1: expected string, got number"},
        {"probe.NeedString(nil)", "error: test:1: NeedString arg 1: expected string, got nil"},
        {"probe.NeedString({})", "error: test:1: NeedString arg 1: expected string, got table"},
        {"probe.NeedString(true)", "error: test:1: NeedString arg 1: expected string, got boolean"},
        {"probe.NeedString(liveObject)", "error: test:1: NeedString arg 1: expected string, got ArgProbe"},
        {"probe.NeedString(five)", "error: test:1: NeedString arg 1: expected string, got userdata"},
        {"local f = probe.NeedString f(print)", "error: test:1: f arg 1: expected string, got function"},
        // A wrong count answers nothing and raises nothing.
        {"return probe.NeedString(1, 2)", ""},
        {"return probe.NeedString('ok')", "ok"},
    });
}

TEST_F(ScriptArgs, RaisingHandlerLeaksNothing) {
    const int64_t strings = Memory::TagStats(kMEMTAG_String).count;
    const int64_t containers = Memory::TagStats(kMEMTAG_Container).count;
    // The prefix "false, " is seven characters and shows that pcall caught the error. Repeating
    // the call makes a leak of one object per raise show up as a difference of 50 in the counts
    // below.
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(Run("return pcall(probe.RaiseHoldingObjects)").substr(0, 7), "false, ");
    EXPECT_EQ(Memory::TagStats(kMEMTAG_String).count, strings);
    EXPECT_EQ(Memory::TagStats(kMEMTAG_Container).count, containers);
}

TEST_F(ScriptArgs, ReadingArguments) {
    // The chunk leaves its thirteen results at indexes 1 to 13, which the rows below rely on.
    // kSFR_Missing is an undefined global and so arrives as nil.
    ASSERT_EQ(luaL_dostring(L,
                            "return 2.9, -2.9, 1e300, -1e300, 0/0, '7', nil, false, 0, "
                            "kSFR_Missing, {'Resource', 'Data/x.tex'}, {'Resource'}, {'Other', 'x'}"),
              0);
    LuaPushIntOrPointer(L, -1);  // 14
    // The readers never raise here but fall back to 0, false, empty text or null. The string '7'
    // is not turned into an integer, yet it counts as text and as a resource name. The number 0 is
    // true, by Lua's rule. A table names a resource only when it is tagged 'Resource' and has a
    // second element.
    struct Case {
        int index;
        int intOrPointer;
        bool truth;
        const char* text;
        const char* resource;
    } cases[] = {
        {1, 2, true, "", nullptr},         {2, -2, true, "", nullptr},      {3, INT32_MAX, true, "", nullptr},
        {4, INT32_MIN, true, "", nullptr}, {5, 0, true, "", nullptr},       {6, 0, true, "7", "7"},
        {7, 0, false, "", nullptr},        {8, 0, false, "", nullptr},      {9, 0, true, "", nullptr},
        {10, 0, false, "", nullptr},       {11, 0, true, "", "Data/x.tex"}, {12, 0, true, "", nullptr},
        {13, 0, true, "", nullptr},        {14, -1, true, "", nullptr},     {20, 0, false, "", nullptr},  // absent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(LuaToIntOrPointer(L, c.index), c.intOrPointer);
        EXPECT_EQ(LuaToBool(L, c.index), c.truth);
        EXPECT_STREQ(LuaToString(L, c.index), c.text);
        const char* resource = LuaGetResourceName(L, c.index);
        if (c.resource == nullptr)
            EXPECT_EQ(resource, nullptr);
        else
            EXPECT_STREQ(resource, c.resource);
    }
    lua_settop(L, 0);
}

// Numbers beyond float's range clamp, as the integer readers clamp, instead
// of an undefined conversion.
TEST(LuaNumberToFloat, ClampsToTheFloatRange) {
    constexpr float kLargest = std::numeric_limits<float>::max();
    // Infinity passes through unchanged, unlike the finite 1e300, which becomes the largest float.
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    const struct {
        double number;
        float expected;
    } cases[] = {
        {1.5, 1.5f},
        {-2.25, -2.25f},
        {1e300, kLargest},
        {-1e300, -kLargest},
        {double(kLargest), kLargest},
        {kInfinity, float(kInfinity)},
        {-kInfinity, -float(kInfinity)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(LuaNumberToFloat(c.number), c.expected);
    }
    // Tested apart from the table because NaN compares unequal to itself and would fail EXPECT_EQ.
    EXPECT_TRUE(std::isnan(LuaNumberToFloat(std::nan(""))));
}

}  // namespace
}  // namespace Yx::test
