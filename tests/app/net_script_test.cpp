/*
 * Checks the reader of NetScript text, which parses one record, validates its fields and fills a
 * script with typed values. A good text is read in full and its fields and pad lookup are checked.
 * The refusal test then derives its faulty texts mostly by changing one fragment of that same good
 * text. A refused text must give an error that names the fault and leave the caller's script as it
 * was.
 */
#include "app/net_script.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace Yx {
namespace {

// The refusal cases search this text for exact fragments such as "Humans = 3;", so a change in
// wording or spacing here has to be made there as well. The last action's Second of 0 after 3 is
// accepted: actions need not be in time order, while pad ticks must rise.
constexpr const char kGood[] = R"(NetScript {
    Role = "host"; HostType = 3; Humans = 3; Deadline = 25; Ticks = 300;
    Actions = [
        NetScriptAction { Second = 1.5; Action = "fit"; Kind = 56; Slot = 2; Item = 40; },
        NetScriptAction { Second = 2; Action = "fit"; Kind = 58; Item = -1; },
        NetScriptAction { Second = 3; Action = "ready"; },
        NetScriptAction { Second = 0; Action = "activate"; Map = 1; Mission = 1; },
    ];
    Pads = [
        NetScriptPad { Tick = 10; Buttons = 4; Sticks = <0, 127, 0, 0>; },
        NetScriptPad { Tick = 20; Sticks = <-127, 0, 5, 0>; },
    ];
})";

bool Read(const std::string& text, NetScript& script, String& error) {
    return ReadNetScript(text.data(), text.size(), script, error);
}

TEST(NetScript, ReadsEveryFieldOfAGoodScript) {
    NetScript script;
    String error;
    ASSERT_TRUE(Read(kGood, script, error)) << error.CStr();
    EXPECT_EQ(script.parsedRole, NetScriptRole::kHost);
    EXPECT_EQ(script.hostType, 3);
    EXPECT_EQ(script.humans, 3);
    EXPECT_EQ(script.ticks, 300);
    ASSERT_EQ(script.actions.Count(), 4u);
    EXPECT_EQ(script.actions[0].parsed, NetScriptActionKind::kFit);
    EXPECT_FLOAT_EQ(script.actions[0].second, 1.5f);
    EXPECT_EQ(script.actions[0].item, 40);
    // Kind 58 accepts -1 as its item; the refusal cases show that the same -1 is an error once the
    // kind is 54.
    EXPECT_EQ(script.actions[1].item, -1);
    EXPECT_EQ(script.actions[2].parsed, NetScriptActionKind::kReady);
    EXPECT_EQ(script.actions[3].parsed, NetScriptActionKind::kActivate);
    EXPECT_EQ(script.actions[3].map, 1);
    // A row holds until the next one's tick; before the first, nothing.
    EXPECT_EQ(script.PadAt(9), nullptr);
    ASSERT_NE(script.PadAt(15), nullptr);
    // Tick 15 lies between the rows at 10 and 20, so the row of 10 applies. The last row has no
    // end: tick 400 still gets it, though Ticks is 300.
    EXPECT_EQ(script.PadAt(15)->buttons, 4);
    EXPECT_EQ(script.PadAt(400)->sticks.Get<0>(), -127);
}

// Each fault is refused whole, named by its first line, and the script
// passed in keeps what it held.
TEST(NetScript, RefusesEachFaultWithALineNamingIt) {
    // Changes only the first occurrence of the fragment, so each case differs from the good text
    // in one place and the error can be tied to that change.
    const auto with = [](const char* from, const char* to) {
        std::string text = kGood;
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, std::strlen(from), to);
    };
    // Many values sit just past a limit: 17 humans, a deadline of 601, a stick at -128 where -127
    // is read. A tick of 10 after 10 fails because equal is not rising, and 301 because Ticks is
    // 300. The nan deadline matters since nan compares false with both bounds, so a test for "too
    // small or too large" alone would accept it.
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"", "not a NetScript record"},
        {"Other { }", "not a NetScript record"},
        {with("Humans = 3;", "Humans = 3"), "does not parse"},
        {with("Humans = 3;", "Humans = 99999999999;"), "does not parse"},
        {std::string(kGood) + " NetScript { }", "text follows the record"},
        {with("\"host\"", "\"watch\""), "Role must be host or join"},
        {with("HostType = 3", "HostType = 2"), "HostType must be 3"},
        {with("Humans = 3", "Humans = 0"), "Humans must be 1-16"},
        {with("Humans = 3", "Humans = 17"), "Humans must be 1-16"},
        {with("Deadline = 25", "Deadline = nan"), "Deadline must be 1-600"},
        {with("Deadline = 25", "Deadline = 601"), "Deadline must be 1-600"},
        {with("Ticks = 300", "Ticks = 0"), "Ticks must be 1-100000"},
        {with("Second = 1.5", "Second = -1"), "action 0: Second must be 0-600"},
        {with("Second = 1.5", "Second = inf"), "action 0: Second must be 0-600"},
        {with("Kind = 56", "Kind = 61"), "action 0: Kind must be a part message"},
        {with("Slot = 2", "Slot = 14"), "action 0: Slot 14 does not fit part message 56"},
        {with("Slot = 2", "Slot = -1"), "action 0: Slot -1 does not fit"},
        {with("Kind = 58", "Kind = 54"), "action 1: Item must be an item id"},
        {with("\"ready\"", "\"dance\""), "action 2: Action must be fit, ready or activate"},
        {with("Map = 1", "Map = 0"), "action 3: Map must be positive"},
        {with("Tick = 20", "Tick = 10"), "pad 1: Tick must rise"},
        {with("Tick = 20", "Tick = 301"), "pad 1: Tick must rise and lie within 1-Ticks"},
        {with("Buttons = 4", "Buttons = 262144"), "pad 0: Buttons must be a mask"},
        {with("<-127,", "<-128,"), "pad 1: Sticks must lie within"},
    };
    for (const auto& c : cases) {
        NetScript script;
        // 7 differs from the 3 in the good text, so a reader that wrote fields before it found the
        // fault would be noticed.
        script.humans = 7;
        String error;
        EXPECT_FALSE(Read(c.text, script, error)) << c.error;
        EXPECT_NE(std::strstr(error.CStr(), c.error), nullptr) << "wanted: " << c.error << "\ngot: " << error.CStr();
        EXPECT_EQ(script.humans, 7) << c.error;
    }
}

TEST(NetScript, RefusesAMissingOrOversizedFile) {
    NetScript script;
    String error;
    EXPECT_FALSE(LoadNetScript(String("/nonexistent/net.script"), script, error));
    EXPECT_NE(std::strstr(error.CStr(), "cannot be read"), nullptr) << error.CStr();
    // The stated size is larger than the text itself, so the reader has to refuse it by size
    // before it touches the bytes.
    EXPECT_FALSE(ReadNetScript(kGood, NetScript::kMaxFileBytes + 1, script, error));
}

}  // namespace
}  // namespace Yx
