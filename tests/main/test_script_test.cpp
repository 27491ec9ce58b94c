#include "main/test_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/trace.h"

namespace Yx::test_script {
namespace {

TEST(TestScriptParse, RefusesWhatItCannotRunNamingTheLine) {
    const struct {
        const char* text;
        const char* error;  // null: parses
    } cases[] = {
        {"# only a comment\n\n  wait Level 4 in play  \npress 15\npress 28 10\ndown 17\nup 17\nframes 0\nshot a.png\n"
         "console game.MissionWon()\nshown E / A: use\n",
         nullptr},
        {"shown  \n", "line 1: 'shown' has a missing or wrong value"},
        {"console\n", "line 1: 'console' has a missing or wrong value"},
        {"frames 3\njump 4\n", "line 2: unknown step 'jump'"},
        {"wait\n", "line 1: 'wait' has a missing or wrong value"},
        {"press 0\n", "line 1: 'press 0' has a missing or wrong value"},
        {"press 256\n", "line 1: 'press 256' has a missing or wrong value"},
        {"down 15 3\n", "line 1: 'down 15 3' has a missing or wrong value"},
        {"timeout 0\n", "line 1: 'timeout 0' has a missing or wrong value"},
        {"frames -2\n", "line 1: 'frames -2' has a missing or wrong value"},
    };
    for (const auto& c : cases) {
        std::vector<Step> steps;
        std::string error;
        EXPECT_EQ(Parse(c.text, steps, error), c.error == nullptr) << c.text;
        EXPECT_EQ(error, c.error != nullptr ? c.error : "") << c.text;
    }
    std::vector<Step> steps;
    std::string error;
    ASSERT_TRUE(Parse("wait Level 4 in play\npress 28 10\n", steps, error));
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].text, "Level 4 in play");
    EXPECT_EQ(steps[1].line, 2u);
    EXPECT_EQ(steps[1].hold, 10u);
}

class RecordingHost final : public Host {
public:
    void PostKey(uint32_t code, bool down) override { keys.push_back((down ? "down " : "up ") + std::to_string(code)); }
    void RequestShot(const std::string& path) override { asked.push_back(path); }
    bool ShotWritten(const std::string& path) override { return written; }
    void Close() override { ++closes; }
    bool Console(const std::string& line) override {
        typed.push_back(line);
        return console;
    }
    bool Shows(const std::string& text) override {
        return std::find(showing.begin(), showing.end(), text) != showing.end();
    }
    std::vector<std::string> keys;
    std::vector<std::string> typed;
    bool console = true;
    std::vector<std::string> showing;  // the fields the interface draws
    std::vector<std::string> asked;
    bool written = false;
    int closes = 0;
};

std::vector<Step> Steps(const char* text) {
    std::vector<Step> steps;
    std::string error;
    EXPECT_TRUE(Parse(text, steps, error)) << error;
    return steps;
}

TEST(TestScriptRunner, WaitsOnLinesLoggedSinceTheLastWaitAndTypesKeys) {
    RecordingHost host;
    Runner runner(Steps("wait lobby\npress 15 2\nwait mission\n"), host);
    // A line logged before the wait began still counts; the one it matched
    // does not satisfy the next wait.
    Trace::Printf(TT_Default, TL_Info, "the lobby mission screen opens");
    runner.OnFrame();
    EXPECT_EQ(host.keys, std::vector<std::string>{"down 15"});
    runner.OnFrame();
    runner.OnFrame();
    EXPECT_EQ(host.keys, (std::vector<std::string>{"down 15", "up 15"}));
    runner.OnFrame();
    EXPECT_FALSE(runner.Ended());
    Trace::Printf(TT_Default, TL_Info, "Test switch: a mission line of the script's own");
    runner.OnFrame();
    EXPECT_FALSE(runner.Ended());
    Trace::Printf(TT_Default, TL_Info, "mission 1 starts");
    runner.OnFrame();
    EXPECT_TRUE(runner.Ended());
    EXPECT_FALSE(runner.Failed());
    EXPECT_EQ(host.closes, 1);
}

TEST(TestScriptRunner, AWaitThatTimesOutOrAPictureNeverDrawnFailsTheRun) {
    for (const char* text : {"timeout 5\nwait never logged\nframes 1\n", "timeout 5\nshot a.png\n"}) {
        RecordingHost host;
        Runner runner(Steps(text), host);
        for (int frame = 0; frame < 10; ++frame)
            runner.OnFrame();
        EXPECT_TRUE(runner.Ended()) << text;
        EXPECT_TRUE(runner.Failed()) << text;
        EXPECT_EQ(host.closes, 1) << text;
    }
    // A console line no console takes fails the run at once.
    RecordingHost host;
    host.console = false;
    Runner runner(Steps("console game.MissionWon()\nframes 5\n"), host);
    runner.OnFrame();
    EXPECT_EQ(host.typed, std::vector<std::string>{"game.MissionWon()"});
    EXPECT_TRUE(runner.Ended());
    EXPECT_TRUE(runner.Failed());
}

// A sign's prompt logs no line: the step looks at what the interface shows
// each frame, and a text never shown fails the run at its timeout.
TEST(TestScriptRunner, AShownStepWaitsUntilTheInterfaceShowsTheText) {
    RecordingHost host;
    Runner runner(Steps("timeout 4\nshown E / A: use\npress 18 1\n"), host);
    host.showing = {"Commander", "W A S D: walk     E / A: use a station"};
    runner.OnFrame();
    runner.OnFrame();
    EXPECT_TRUE(host.keys.empty());
    host.showing.push_back("E / A: use");
    runner.OnFrame();
    EXPECT_EQ(host.keys, std::vector<std::string>{"down 18"});
    RecordingHost never;
    Runner failing(Steps("timeout 4\nshown E / A: use\npress 18 1\n"), never);
    for (int frame = 0; frame < 6; ++frame)
        failing.OnFrame();
    EXPECT_TRUE(failing.Ended());
    EXPECT_TRUE(failing.Failed());
    EXPECT_TRUE(never.keys.empty());
}

// A script may end on the quit it asked for: the game closes while the
// key is still down, and the quit's line counts once it has closed. A run
// that closed with other steps left has not ended.
TEST(TestScriptRunner, AQuitThatClosesTheGameMidPressEndsTheScript) {
    RecordingHost host;
    Runner runner(Steps("press 28 10\nwait Quit asked for\n"), host);
    runner.OnFrame();
    Trace::Printf(TT_Default, TL_Info, "Quit asked for from the menu");
    runner.Settle();
    EXPECT_TRUE(runner.Ended());
    EXPECT_FALSE(runner.Failed());
    RecordingHost other;
    Runner unfinished(Steps("press 28 10\nframes 5\nwait Quit asked for\n"), other);
    unfinished.OnFrame();
    Trace::Printf(TT_Default, TL_Info, "Quit asked for from the menu");
    unfinished.Settle();
    EXPECT_FALSE(unfinished.Ended());
}

// The first frames presented after a shot step began may have been built
// before it: the picture kept is the third, the two before it are asked
// for under names of their own.
TEST(TestScriptRunner, APictureIsOfTheThirdFramePresentedAfterItsStep) {
    RecordingHost host;
    Runner runner(Steps("shot a.png\nconsole print(1)\n"), host);
    runner.OnFrame();
    EXPECT_EQ(host.asked, std::vector<std::string>{"a.png.early0.png"});
    runner.OnFrame();
    EXPECT_EQ(host.asked.size(), 1u);
    host.written = true;
    for (int frame = 0; frame < 3; ++frame)
        runner.OnFrame();
    EXPECT_EQ(host.asked, (std::vector<std::string>{"a.png.early0.png", "a.png.early1.png", "a.png"}));
    EXPECT_EQ(host.typed, std::vector<std::string>{"print(1)"});
    EXPECT_TRUE(runner.Ended());
    EXPECT_FALSE(runner.Failed());
}

}  // namespace
}  // namespace Yx::test_script
