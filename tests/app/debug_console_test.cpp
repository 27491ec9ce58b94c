// The debug console: commands, their results and errors, the log listener
// and its verbosity, line timing and the command route.
#include "app/debug_console.h"

#include <gtest/gtest.h>

#include <string>

#include "core/trace.h"
#include "object/script/lua_api.h"
#include "object/script/script_state.h"
#include "render/device/debug_text_console.h"
#include "render/device/font.h"
#include "render/device/text_queue.h"

namespace Yx {
namespace {

// The script state is a member and the console a raw pointer made on top of it, so the console has
// to go first: TearDown deletes it, and the state is destroyed with the fixture afterwards. The
// console starts open with white text, which the colour and drawing tests count on.
class DebugConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(state.Create());
        ASSERT_TRUE(OpenGameLibraries(state.L()));
        console = new DebugConsole(state.L());
        console->SetTextColour(ConsoleColour{1.0f, 1.0f, 1.0f, 1.0f});
        console->SetOpen(true);
    }
    void TearDown() override {
        delete console;
        // The command route is global, so it goes back to an empty one here; otherwise a later
        // test would still submit through this file's HasSession and SubmitLockStep.
        SetDebugCommandRoute(DebugCommandRoute());
    }

    // What one frame's Draw writes with a 12-pixel debug font: each text
    // and its top, "text@top ".
    std::string Drawn() const {
        static const Font font("debug", 12, 12);
        DebugTextConsole writer;
        writer.font = &font;
        TextQueue queue;
        // Draw takes no queue: its text lands in whichever queue is current. The local queue
        // stands in for one frame, and the previous one is put back before this one goes out of
        // scope, so that no pointer to it stays behind.
        TextQueue* const previous = TextQueue::SetCurrent(&queue);
        console->Draw(writer, 600);
        TextQueue::SetCurrent(previous);
        std::string texts;
        for (const TextItem& item : queue.Items(1))
            texts += std::string(item.text.CStr()) + "@" + std::to_string(item.rect.top) + " ";
        return texts;
    }

    // The texts of the lines, one per line.
    std::string Texts() const {
        std::string texts;
        for (const ConsoleLine& line : console->Lines())
            texts += std::string(line.text.CStr()) + "\n";
        return texts;
    }

    ScriptState state;
    DebugConsole* console = nullptr;
};

TEST_F(DebugConsoleTest, CommandsPrintTheirResultsOrNothing) {
    // The cases run in order on one Lua state: the x that the second sets is read by the third.
    // Several results share one line, joined by ", ", and a command without results prints no line
    // at all.
    const struct {
        const char* command;
        const char* printed;
    } cases[] = {
        {"1+2", "> 3\n"},
        {"x = 5", ""},  // a statement without results
        {"x, 'a', nil", "> 5, a, nil\n"},
        {"(function() end)()", ""},
        {"__currentPlayer", "> 4\n"},
        {"setmetatable({}, {__tostring = function() return {} end})", "> [bad result from tostring]\n"},
    };
    for (const auto& c : cases) {
        console->Clear();
        console->Execute(c.command, 4);
        EXPECT_EQ(Texts(), c.printed) << c.command;
        // Execute has to leave the Lua stack empty in every case, also when a result's __tostring
        // returns something that is no string.
        EXPECT_EQ(lua_gettop(state.L()), 0);
        // The command ran as player 4, which the __currentPlayer case prints; afterwards the index
        // reads -1 again, the value for no player.
        EXPECT_EQ(console->GetCurrentPlayerIndex(), -1) << "__currentPlayer is cleared";
    }
    console->Execute("1+2", -1);
    const ConsoleLine line = console->Lines().Back();
    // A result line lasts 3 seconds and takes the white set in SetUp, hence the green of 1.
    EXPECT_FLOAT_EQ(line.time, 3.0f);
    EXPECT_FLOAT_EQ(line.colour.g, 1.0f);
}

TEST_F(DebugConsoleTest, ErrorsPrintInRedForFiveSeconds) {
    // The first command fails to compile, the second compiles and fails when run. Both ways must
    // end in a single red line.
    for (const char* command : {"1 +", "error('boom')"}) {
        console->Clear();
        console->Execute(command, -1);
        const Array<ConsoleLine> lines = console->Lines();
        ASSERT_EQ(lines.Count(), 1u) << command;
        EXPECT_FLOAT_EQ(lines[0].time, 5.0f);
        EXPECT_FLOAT_EQ(lines[0].colour.g, kConsoleErrorColour.g);
        EXPECT_FLOAT_EQ(lines[0].colour.r, kConsoleErrorColour.r);
    }
    // Clear runs at the start of each turn, so only the line of the last command, the one with
    // 'boom', is left here.
    EXPECT_NE(Texts().find("boom"), std::string::npos);
}

TEST_F(DebugConsoleTest, LogMessagesFollowTheVerbosityThatScriptsToggle) {
    // At the default verbosity an info message leaves no line, so lines[0] below is the warning
    // and lines[1] the error.
    Trace::Printf(TT_Default, TL_Info, "quiet info");
    Trace::Printf(TT_Default, TL_Warning, "a warning");
    Trace::Printf(TT_Default, TL_Error, "an error");
    EXPECT_EQ(Texts(), "a warning\nan error\n");
    const Array<ConsoleLine> lines = console->Lines();
    EXPECT_FLOAT_EQ(lines[0].time, 3.0f);
    // An error from the log stays for 10 seconds, twice as long as the error of a typed command,
    // though both are red.
    EXPECT_FLOAT_EQ(lines[1].time, 10.0f);
    EXPECT_FLOAT_EQ(lines[1].colour.g, kConsoleErrorColour.g);

    console->Clear();
    console->Execute("app.IsConsoleSpamEnabled()", -1);
    // The toggle returns nothing and so prints nothing; the two lines expected below come from the
    // queries before and after it.
    console->Execute("app.ToggleConsoleSpam()", -1);
    console->Execute("app.IsConsoleSpamEnabled()", -1);
    EXPECT_EQ(Texts(), "> false\n> true\n");
    EXPECT_EQ(console->Verbosity(), DebugConsole::kSpamVerbosity);
    console->Clear();
    Trace::Printf(TT_Default, TL_Info, "loud info");
    EXPECT_EQ(Texts(), "loud info\n");
    console->Execute("app.ToggleConsoleSpam()", -1);
    EXPECT_EQ(console->Verbosity(), DebugConsole::kDefaultVerbosity);
}

TEST_F(DebugConsoleTest, LinesRunOutUnlessSticky) {
    // The time is in seconds, and a negative one makes the line sticky: Update does not run it
    // down.
    console->Print("short", ConsoleColour(), 1.0f);
    console->Print("sticky", ConsoleColour(), -1.0f);
    console->Update(0.5f);
    EXPECT_EQ(Texts(), "short\nsticky\n");
    // The clock moved by only 1/30 although the step was 0.5, so a long frame is capped for it.
    // The lines still lose the full step: "short" had 1.0, and 0.5 + 0.6 = 1.1 ends it below,
    // which two capped steps would not.
    EXPECT_FLOAT_EQ(console->Clock(), 1.0f / 30.0f);
    console->Update(0.6f);
    EXPECT_EQ(Texts(), "sticky\n");
    console->Update(100.0f);
    EXPECT_EQ(Texts(), "sticky\n");
    console->Clear();
    EXPECT_EQ(Texts(), "");
}

// The first line starts at 610 and each drawn line moves the next one down by its own height: 610
// + 10 = 620, then 620 + 30 = 650, then 650 + 10 = 660. The unmeasured line adds nothing to the
// sum of 60 and takes no room.
TEST(DebugConsoleDrawTest, LinesSitAboveTheBottomLeftAndFadeUnlessSticky) {
    // Measured heights by text; 0 is a failed measurement.
    const struct {
        const char* text;
        float time;
        bool sticky;
        int32_t height;
        bool drawn;
        int32_t y;
        float alpha;
    } cases[] = {
        // 720 - one line (10) - the heights (60) - the margin (40).
        {"sticky", -1.0f, true, 10, true, 610, 0.5f},  // keeps its own alpha
        {"unmeasured", 5.0f, false, 0, false, 0, 0.0f},
        {"wrapped", 2.0f, false, 30, true, 620, 1.0f},  // three lines tall
        {"fading", 0.25f, false, 10, true, 650, 0.5f},
        {"run out", 0.0f, false, 10, true, 660, 0.0f},
    };
    Array<ConsoleLine> lines;
    for (const auto& c : cases) {
        ConsoleLine line;
        line.text = c.text;
        line.time = c.time;
        line.sticky = c.sticky;
        // The fade replaces this alpha of 0.5 and does not multiply it: with 2 seconds left the
        // line is at 1.0, with 0.25 seconds at 0.5, with none at 0. Only the sticky line keeps the
        // 0.5.
        line.colour = ConsoleColour{0.1f, 0.2f, 0.3f, 0.5f};
        lines.PushBack(line);
    }
    // Stands in for the font: it finds the height by comparing the text itself, not the pointer.
    // The -1 is reached only for a text that is not in the table.
    const auto measure = [&cases](const char* text) {
        for (const auto& c : cases)
            if (std::string(text) == c.text)
                return c.height;
        return -1;
    };
    const Array<PlacedConsoleLine> placed = PlaceConsoleLines(lines, 10, 720, measure);
    // Moves on only for the cases that are drawn, so the placed lines must come in the order of
    // the input, without gaps.
    uint32_t next = 0;
    for (const auto& c : cases) {
        if (!c.drawn)
            continue;
        ASSERT_LT(next, placed.Count()) << c.text;
        const PlacedConsoleLine& line = placed[next++];
        EXPECT_STREQ(line.text, c.text);
        EXPECT_EQ(line.x, 40) << c.text;
        EXPECT_EQ(line.y, c.y) << c.text;
        EXPECT_FLOAT_EQ(line.colour.a, c.alpha) << c.text;
        EXPECT_FLOAT_EQ(line.colour.g, 0.2f) << c.text;
    }
    EXPECT_EQ(next, placed.Count()) << "the unmeasured line is left out";
}

TEST_F(DebugConsoleTest, DrawWritesTheLinesWithTheDebugFontIntoTheFrame) {
    const Font font("debug", 12, 12);
    TextQueue queue;
    TextQueue* const previous = TextQueue::SetCurrent(&queue);
    DebugTextConsole writer;
    console->Print("first", ConsoleColour{1.0f, 0.0f, 0.0f, 1.0f}, 0.25f);
    console->Print("", ConsoleColour(), 3.0f);  // measures nothing: not drawn
    console->Print("second", ConsoleColour{0.0f, 1.0f, 0.0f, 1.0f}, -1.0f);
    console->Draw(writer, 600);
    EXPECT_TRUE(queue.Items(1).IsEmpty()) << "nothing without a font";
    writer.font = &font;
    console->Draw(writer, 600);
    // Restored before the checks, because a failing ASSERT_EQ leaves the test at once and would
    // keep a dead local queue as the current one.
    TextQueue::SetCurrent(previous);

    const Array<TextItem>& items = queue.Items(1);
    ASSERT_EQ(items.Count(), 2u);
    // 600 - 12 - 24 - 40.
    EXPECT_STREQ(items[0].text.CStr(), "first");
    EXPECT_EQ(items[0].rect.left, 40);
    EXPECT_EQ(items[0].rect.top, 524);
    // With 0.25 seconds left the line is half faded, although it was printed with an alpha of 1.
    // The sticky second line keeps its full alpha.
    EXPECT_FLOAT_EQ(items[0].colour.a, 0.5f);
    EXPECT_STREQ(items[1].text.CStr(), "second");
    EXPECT_EQ(items[1].rect.top, 536);
    EXPECT_FLOAT_EQ(items[1].colour.g, 1.0f);
    EXPECT_FLOAT_EQ(items[1].colour.a, 1.0f);
}

// A closed console (a player's screen) draws none of its lines but keeps
// them: opened, it shows what came while it was closed.
TEST_F(DebugConsoleTest, AClosedConsoleDrawsNothingAndKeepsItsLines) {
    console->SetOpen(false);
    console->Print("warning", ConsoleColour(), 3.0f);
    EXPECT_EQ(Drawn(), "");
    EXPECT_EQ(console->Lines().Count(), 1u);
    console->SetOpen(true);
    // One line of 12 pixels: 600 - 12 - 12 - 40 = 536. A single line lands there in the other
    // drawing tests too.
    EXPECT_EQ(Drawn(), "warning@536 ");
}

// Each frame draws the lines of that moment, whichever came or ran out
// since the last (Draw keeps its own copy between frames).
TEST_F(DebugConsoleTest, EachDrawShowsTheLinesOfItsFrame) {
    const auto drawn = [&] { return Drawn(); };
    console->Print("a", ConsoleColour(), 1.0f);
    console->Print("b", ConsoleColour(), 3.0f);
    console->Print("c", ConsoleColour(), 1.0f);
    EXPECT_EQ(drawn(), "a@512 b@524 c@536 ");
    // Takes the 1 second of a and c and leaves b with 1 of its 3. The oldest line is on top, so
    // with three lines the first top is 600 - 12 - 36 - 40 = 512, before and after.
    console->Update(2.0f);  // a and c run out
    console->Print("d", ConsoleColour(), -1.0f);
    console->Print("e", ConsoleColour(), 3.0f);
    EXPECT_EQ(drawn(), "b@512 d@524 e@536 ");
    console->Clear();
    EXPECT_EQ(drawn(), "");
    console->Print("f", ConsoleColour(), 3.0f);
    EXPECT_EQ(drawn(), "f@536 ");
}

// The two route functions take no context, so the tests steer them and read what was sent through
// these globals. They outlive a test, so each test sets the ones it depends on first.
bool g_hasSession = false;
bool g_lockStep = false;
std::string g_sent;
bool HasSession() { return g_hasSession; }
// Returning false means the command was not taken for lock-step, and SubmitCommand then runs it on
// the spot; returning true means it was taken and must not run here as well.
bool SubmitLockStep(const char* text) {
    if (!g_lockStep)
        return false;
    g_sent = text;
    return true;
}

TEST_F(DebugConsoleTest, SubmittedCommandsNeedASessionAndGoLockStepUnlessLocal) {
    // TearDown leaves an empty route behind, so this also shows that a route without functions is
    // tolerated: the command is dropped without a line.
    console->SubmitCommand("1", false);  // no route at all
    EXPECT_EQ(Texts(), "");
    SetDebugCommandRoute(DebugCommandRoute{HasSession, SubmitLockStep});
    g_hasSession = false;
    console->SubmitCommand("2", false);
    EXPECT_EQ(Texts(), "");
    g_hasSession = true;
    g_lockStep = false;
    // Without lock-step the command runs at once, and as no player's: __currentPlayer is -1.
    console->SubmitCommand("__currentPlayer", false);
    EXPECT_EQ(Texts(), "> -1\n");
    console->Clear();
    g_lockStep = true;
    console->SubmitCommand("3", false);
    EXPECT_EQ(Texts(), "");
    EXPECT_EQ(g_sent, "3");
    // The second argument marks the command as local, so it runs here and prints although
    // lock-step would have taken it.
    console->SubmitCommand("4", true);
    EXPECT_EQ(Texts(), "> 4\n");
}

// game.QueueCommand: a console line (this machine's work) is submitted and
// goes lock-step; Game-world work, which every peer runs alike, runs the
// command at once as player 0's instead of sending it once per peer.
TEST_F(DebugConsoleTest, QueueCommandSubmitsFromTheConsoleAndRunsAtOnceFromTheGameWorld) {
    SetDebugCommandRoute(DebugCommandRoute{HasSession, SubmitLockStep});
    g_hasSession = true;
    g_lockStep = true;
    g_sent.clear();
    console->Execute("game.QueueCommand('__currentPlayer')", -1);
    EXPECT_EQ(g_sent, "__currentPlayer");
    EXPECT_EQ(Texts(), "");
    // From here on the script state counts as the Game world, which is what makes QueueCommand run
    // its text directly and leave the route alone.
    state.SetLockStep(true);
    g_sent.clear();
    // The outer command runs as player 3 and the queued one as player 0, so the line is 0 * 10 =
    // 0; had the player been passed on, it would be 30.
    console->Execute("game.QueueCommand('__currentPlayer * 10')", 3);
    EXPECT_EQ(g_sent, "");
    EXPECT_EQ(Texts(), "> 0\n");
    console->Clear();
    // A wrong count does nothing; a command that is no string is an error.
    console->Execute("game.QueueCommand()", 3);
    EXPECT_EQ(Texts(), "");
    console->Execute("game.QueueCommand(42)", 3);
    EXPECT_NE(Texts().find("arg 1: expected string, got number"), std::string::npos) << Texts();
}

TEST_F(DebugConsoleTest, TheCurrentPlayerGlobal) {
    console->SetCurrentPlayerGlobal(true);
    EXPECT_EQ(console->GetCurrentPlayerIndex(), -1);
    console->Execute("__currentPlayer = 2", -1);
    // Switching the global off sets it to nil even though a script has overwritten it in between.
    console->SetCurrentPlayerGlobal(false);
    lua_getglobal(state.L(), "__currentPlayer");
    EXPECT_TRUE(lua_isnil(state.L(), -1));
    lua_pop(state.L(), 1);
    EXPECT_EQ(DebugConsole::Current(), console);
}

}  // namespace
}  // namespace Yx
