/*
 * Checks how script variables of a movie view are written, made, removed and read, both through a
 * VarRef and through the view's own calls. The fixture builds a fresh view from one text
 * description for each test, and Describe turns a value into text so that a whole array can be
 * compared in one line. A write goes through either route to the same variable, and a refused
 * write answers false and leaves the old value in place. Some refusals also add a line to the
 * fixture's log, which the tests count.
 */
#include "platform/flash/var_ref.h"

#include <gtest/gtest.h>

#include <string>

#include "core/utf.h"
#include "platform/flash/kit_test_fixture.h"
#include "platform/flash/kit_value.h"

namespace Yx {
namespace {

using flashkit::MovieView;
using flashkit::Ref;
using flashkit::Value;
using flashkit::VarRef;

// The starting state for each test. The kind given here does not bind a variable later: a number
// may replace the boolean. g_iLocked is the one read-only entry, and g_Navigator.buttons is a
// member of the object declared just before it.
const char* const kVariables = R"(FlashMovieDescription {
    Variables = [
        { Path = "g_bFlag"; Kind = "boolean"; Value = "false"; },
        { Path = "g_iScore"; Kind = "number"; Value = "5"; },
        { Path = "g_sName"; Kind = "string"; Value = "Ann"; },
        { Path = "g_aList"; Kind = "array"; },
        { Path = "g_iLocked"; Kind = "number"; Value = "7"; ReadOnly = true; },
        { Path = "g_Navigator"; Kind = "object"; },
        { Path = "g_Navigator.buttons"; Kind = "array"; },
    ];
})";

// A value as text: numbers with %g, strings quoted in UTF-8, arrays in
// brackets.
std::string Describe(const Value* value) {
    // Null stands for a variable that does not exist, which is kept apart from one that exists but
    // is undefined.
    if (value == nullptr)
        return "absent";
    switch (value->GetKind()) {
        case Value::Kind::kUndefined:
            return "undefined";
        case Value::Kind::kNull:
            return "null";
        case Value::Kind::kBool:
            return value->BoolValue() ? "true" : "false";
        case Value::Kind::kNumber: {
            char text[32];
            std::snprintf(text, sizeof(text), "%g", value->NumberValue());
            return text;
        }
        case Value::Kind::kString: {
            const std::u16string_view units = value->StringValue();
            // Converted in two passes: the call with no buffer answers the length in bytes, and
            // the second call fills a string of that size.
            std::string utf8(Utf16ToUtf8(units.data(), units.size(), nullptr, 0), '\0');
            Utf16ToUtf8(units.data(), units.size(), utf8.data(), utf8.size());
            return "\"" + utf8 + "\"";
        }
        // Elements are described by recursion, so an array within an array gives nested brackets.
        // Elements skipped by a write past the end show as undefined, as in
        // [undefined,undefined,3].
        case Value::Kind::kArray: {
            std::string text = "[";
            for (uint32_t i = 0; i < value->ArrayCount(); ++i)
                text += (i > 0 ? "," : "") + Describe(value->Element(i));
            return text + "]";
        }
        case Value::Kind::kObject:
            return "object";
    }
    // Reached only when the kind is none of those listed, since each case above returns.
    return "?";
}

// Holds the view that the tests write to. The base fixture is set up before the view is made, and
// the view is let go before the base is torn down, so the view never outlives what the base
// provides.
class VarRefTest : public test::FlashKitTest {
protected:
    void SetUp() override {
        FlashKitTest::SetUp();
        view = FlashKitTest::View(kVariables);
        ASSERT_TRUE(view);
    }
    void TearDown() override {
        view.Reset();
        FlashKitTest::TearDown();
    }
    Ref<MovieView> view;
};

TEST_F(VarRefTest, SetsFollowTheVariableRules) {
    enum Op { kBool, kNumber, kString, kWString };
    // One write and what must be true after it. The op picks which of number, text and wide is
    // used; a boolean is taken from number as nonzero. An index of -1 addresses the whole
    // variable, 0 and up an element of it. The after text is compared for refused writes too,
    // which proves that they change nothing.
    struct Case {
        const char* path;
        Op op;
        double number;
        const char* text;
        const char16_t* wide;
        int32_t index;
        bool applied;
        const char* after;
    };
    // The rows share one view and run in order, so each starts from what earlier ones left. For
    // g_aList, index 0 makes [true], index 3 fills the gap at 1 and 2 with undefined, and index 1
    // then replaces one of those. g_iScore goes from 12.5 to an array and back to the number 8, so
    // moving rows changes the expected text.
    const Case cases[] = {
        {"g_bFlag", kBool, 1, nullptr, nullptr, -1, true, "true"},
        {"g_iScore", kNumber, 12.5, nullptr, nullptr, -1, true, "12.5"},
        {"g_sName", kString, 0, "Zo\xC3\xAB", nullptr, -1, true, "\"Zo\xC3\xAB\""},
        {"g_sName", kString, 0,
         "a\xFF"
         "b",
         nullptr, -1, true,
         "\"a\xEF\xBF\xBD"
         "b\""},  // invalid UTF-8
        {"g_sName", kWString, 0, nullptr, u"\u03A9mega \U0001F600", -1, true, "\"\xCE\xA9mega \xF0\x9F\x98\x80\""},
        {"g_iScore", kNumber, 3, nullptr, nullptr, 2, true, "[undefined,undefined,3]"},  // a scalar becomes an array
        {"g_aList", kBool, 1, nullptr, nullptr, 0, true, "[true]"},
        {"g_aList", kString, 0, "x", nullptr, 3, true, "[true,undefined,undefined,\"x\"]"},
        {"g_aList", kNumber, 9, nullptr, nullptr, 1, true, "[true,9,undefined,\"x\"]"},
        {"g_aList", kNumber, 9, nullptr, nullptr, 65536, false, "[true,9,undefined,\"x\"]"},  // past the array cap
        {"g_iLocked", kNumber, 1, nullptr, nullptr, -1, false, "7"},                          // read-only
        {"g_bFlag", kNumber, 4, nullptr, nullptr, -1, true, "4"},                             // any kind replaces any
        {"_global.template", kWString, 0, nullptr, u"card", -1, true, "\"card\""},
        {"_root.g_iScore", kNumber, 8, nullptr, nullptr, -1, true, "8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " -> " + c.after);
        VarRef ref(view.Get(), c.path);
        ASSERT_TRUE(ref.IsValid());
        bool applied = false;
        switch (c.op) {
            case kBool:
                applied = ref.SetBool(c.number != 0, c.index);
                break;
            case kNumber:
                applied = ref.SetNumber(c.number, c.index);
                break;
            case kString:
                applied = ref.SetString(c.text, c.index);
                break;
            case kWString:
                applied = ref.SetWString(c.wide, c.index);
                break;
        }
        EXPECT_EQ(applied, c.applied);
        // Read by path and again through the reference: the first would miss a write that went to
        // a detached value, the second a reference left behind when the variable changed its kind.
        EXPECT_EQ(Describe(view->Get(c.path)), c.after);
        EXPECT_EQ(Describe(ref.Get()), c.after);  // the reference sees what the view holds
    }
    EXPECT_EQ(view->Get("template"), nullptr);  // _global is apart from the root
    // One log line for the refused element, however often it is tried.
    VarRef list(view.Get(), "g_aList");
    // The table's write at index 65536 already logged its line for g_aList. This one at 70000 is
    // refused without adding another, and the total of 1 also shows that the read-only refusal in
    // the table logged nothing.
    EXPECT_FALSE(list.SetNumber(1, 70000));
    EXPECT_EQ(log.lines.size(), 1u);
}

// A path counts as undeclared when the description does not name it. Making a reference is enough
// to create and list it: g_Hud.health is never set, yet it appears in the list.
TEST_F(VarRefTest, UndeclaredVariablesAreMadeAndListed) {
    VarRef declared(view.Get(), "g_iScore");
    VarRef misspelt(view.Get(), "g_iScroe");
    VarRef nested(view.Get(), "g_Hud.health");
    ASSERT_TRUE(misspelt.IsValid());
    ASSERT_NE(view->Get("g_iScroe"), nullptr);
    EXPECT_TRUE(view->Get("g_iScroe")->IsUndefined());  // made without a value
    EXPECT_TRUE(misspelt.SetNumber(1));
    EXPECT_TRUE(view->SetVariable("g_sOther", Value::Bool(true)));
    EXPECT_TRUE(view->SetVariable("g_iScore", Value::Number(2)));
    // A second reference to a path already listed adds no second entry.
    VarRef again(view.Get(), "g_iScroe");

    std::vector<std::string> listed;
    for (const flashkit::KitString& path : view->UndeclaredWrites())
        listed.emplace_back(path.CStr());
    // The paths stand in the order they were first used. The parent g_Hud gets no entry of its
    // own, and g_iScore is left out because it was declared.
    EXPECT_EQ(listed, (std::vector<std::string>{"g_iScroe", "g_Hud.health", "g_sOther"}));
    EXPECT_GT(allocator.DebugAllocations(), 0);  // the list is a diagnostic record
}

TEST_F(VarRefTest, RemovedVariablesIgnoreSets) {
    // Both references are made before the removal, so what follows tests handles whose variable
    // has gone: sets answer false, Get answers null, and the variable is not brought back by them.
    VarRef score(view.Get(), "g_iScore");
    VarRef buttons(view.Get(), "g_Navigator.buttons");
    ASSERT_TRUE(view->Remove("g_iScore"));
    ASSERT_TRUE(view->Remove("g_Navigator"));  // takes its members with it
    EXPECT_FALSE(score.SetNumber(1));
    EXPECT_FALSE(buttons.SetNumber(1, 0));
    EXPECT_EQ(score.Get(), nullptr);
    EXPECT_EQ(view->Get("g_iScore"), nullptr);
    // A new reference makes the variable anew.
    VarRef fresh(view.Get(), "g_iScore");
    EXPECT_TRUE(fresh.SetNumber(3));
    EXPECT_EQ(Describe(view->Get("g_iScore")), "3");
    // A path below a number names nothing, so there is nothing to remove.
    EXPECT_FALSE(view->Remove("g_iScore.nothing"));

    // Read-only can also be set at run time. It then blocks writes through a reference and through
    // the view alike, even when the new value is of another kind.
    ASSERT_TRUE(view->SetReadOnly("g_sName"));
    EXPECT_FALSE(VarRef(view.Get(), "g_sName").SetString("x"));
    EXPECT_FALSE(view->SetVariable("g_sName", Value::Number(1)));
    EXPECT_EQ(Describe(view->Get("g_sName")), "\"Ann\"");
}

TEST_F(VarRefTest, ArraysAreWrittenByRange) {
    const Value values[] = {Value::Number(1), Value::Number(2), Value::Bool(true)};
    // The arguments are the first index, the values and their count. Starting at 2 in an empty
    // array leaves elements 0 and 1 undefined.
    EXPECT_TRUE(view->SetVariableArray("g_Navigator.buttons", 2, values, 3));
    EXPECT_EQ(Describe(view->Get("g_Navigator.buttons")), "[undefined,undefined,1,2,true]");
    // A shorter write replaces just its own range; the elements behind it stay and the array is
    // not cut.
    EXPECT_TRUE(view->SetVariableArray("g_Navigator.buttons", 0, values, 1));
    EXPECT_EQ(Describe(view->Get("g_Navigator.buttons")), "[1,undefined,1,2,true]");
    EXPECT_TRUE(view->SetVariableArray("g_iScore", 0, values, 2));  // a scalar becomes an array
    EXPECT_EQ(Describe(view->Get("g_iScore")), "[1,2]");

    // Three values from 65534 would reach index 65536, one more than the last allowed, so the
    // whole range is refused rather than written in part.
    EXPECT_FALSE(view->SetVariableArray("g_Navigator.buttons", 65534, values, 3));
    // In 32 bits 0xFFFFFFFF + 3 wraps round to 2, so a check on that sum alone would let this
    // range through.
    EXPECT_FALSE(view->SetVariableArray("g_Navigator.buttons", 0xFFFFFFFFu, values, 3));
    EXPECT_EQ(log.lines.size(), 1u);  // once per variable
    // This comes after the log count, so the count covers the two range refusals alone.
    EXPECT_FALSE(view->SetVariableArray("g_iLocked", 0, values, 1));
    EXPECT_EQ(Describe(view->Get("g_Navigator.buttons")), "[1,undefined,1,2,true]");

    Value copy;
    ASSERT_TRUE(view->GetVariable("g_Navigator.buttons", copy));
    EXPECT_EQ(Describe(&copy), "[1,undefined,1,2,true]");
    EXPECT_FALSE(view->GetVariable("g_none", copy));
}

// An array's length is set like the language's own: cut, grown with
// undefined elements, or a new empty array.
TEST_F(VarRefTest, TheArrayLengthCutsAndGrows) {
    VarRef list(view.Get(), "g_aList");
    EXPECT_TRUE(list.SetNumber(1, 0) && list.SetNumber(2, 1) && list.SetNumber(3, 2));
    EXPECT_TRUE(list.SetArrayLength(1));
    EXPECT_EQ(Describe(list.Get()), "[1]");
    // The elements cut off before do not come back: the new second element is undefined, not the 2
    // it once held.
    EXPECT_TRUE(list.SetArrayLength(2));
    EXPECT_EQ(Describe(list.Get()), "[1,undefined]");
    VarRef score(view.Get(), "g_iScore");
    // On a number, setting a length drops the number and leaves an array of that length, here an
    // empty one.
    EXPECT_TRUE(score.SetArrayLength(0));
    EXPECT_EQ(Describe(score.Get()), "[]");
    EXPECT_FALSE(VarRef(view.Get(), "g_iLocked").SetArrayLength(1));
    EXPECT_FALSE(list.SetArrayLength(MovieView::kMaxArrayElements + 1));
    EXPECT_EQ(Describe(list.Get()), "[1,undefined]");
    // A reference bound to no view refuses the call.
    EXPECT_FALSE(VarRef().SetArrayLength(1));
}

TEST_F(VarRefTest, PathsAreCheckedBeforeUse) {
    // The two limits: 255 characters in a path, and sixteen names joined by dots. The table tries
    // both at the limit and one past it.
    const std::string longest(255, 'a');
    const std::string sixteen = "a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p";
    struct Case {
        std::string path;
        bool valid;
    };
    // Names may hold letters, digits, underscore and dollar. Empty names, spaces, hyphens,
    // brackets and non-ASCII bytes are refused, and so are _root and _global alone, since each is
    // a prefix that needs a variable after it.
    const Case cases[] = {
        {"g_a", true},          {"_global.x", true},     {"a$b.C_9", true}, {longest, true}, {sixteen, true},
        {longest + "a", false}, {sixteen + ".q", false}, {"", false},       {"a..b", false}, {".a", false},
        {"a.", false},          {"a b", false},          {"a-b", false},    {"a[1]", false}, {"_root", false},
        {"_global", false},     {"a\xC3\xA9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        flashkit::VariablePath path;
        // The parser, the reference and the view's setter must agree on each path, so that a path
        // refused in one place cannot slip in through another.
        EXPECT_EQ(path.Parse(c.path), c.valid);
        EXPECT_EQ(VarRef(view.Get(), c.path).IsValid(), c.valid);
        EXPECT_EQ(view->SetVariable(c.path, Value::Number(1)), c.valid);
    }
    // Through a variable that holds a scalar, nothing is made.
    EXPECT_FALSE(VarRef(view.Get(), "g_iScore.x").IsValid());
    // A null view gives an invalid reference, and setting through one that was never bound answers
    // false.
    EXPECT_FALSE(VarRef(nullptr, "g_iScore").IsValid());
    EXPECT_FALSE(VarRef().SetNumber(1));
}

}  // namespace
}  // namespace Yx
