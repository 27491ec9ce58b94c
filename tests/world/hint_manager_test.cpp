// Gameplay hints: testing and choosing in list order, the 4-second display,
// requests, disabled hints, cutscenes, the local "GameHints" option that
// gates the drawing only, and the script functions.
#include "world/hint_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogue/line_codes/line_code_ids.h"
#include "object/script/script_test_support.h"
#include "profile/data/game_options.h"
#include "ui/flash/local_game_options.h"
#include "ui/hud.h"
#include "ui/ui_test_support.h"
#include "world/level_rules.h"

namespace Yx {
namespace hint_manager_test {
namespace {

// A hint whose condition the test sets; counts its tests.
class TestHint final : public Hint {
public:
    bool IsConditionMet() override {
        ++tests;
        return met;
    }
    bool met = false;
    int tests = 0;
};

bool g_cutscene = false;
GameOptions g_options;

class HintManagerTest : public test::ScriptFixtureOn<> {
protected:
    void SetUp() override {
        test::ScriptFixtureOn<>::SetUp();
        m_previousQuery = HintManager::SetCutscenePlayingQuery([] { return g_cutscene; });
        m_previousOptions = SetLocalGameOptionsSource([] { return static_cast<const GameOptions*>(&g_options); });
        m_previousHud = Hud::SetLocal(&hud);
        g_cutscene = false;
        g_options = GameOptions();
        for (const char* name : {"First", "Second", "Third"}) {
            auto* hint = new TestHint;
            hint->text = LineCode((std::string("HINT_") + name).c_str());
            hint->intervalWhenMet = 1.0f;
            hint->intervalWhenNotMet = 2.0f;
            hints.push_back(hint);
            ASSERT_TRUE(manager.AddHint(Name::Intern(name), hint));
        }
    }
    void TearDown() override {
        Hud::SetLocal(m_previousHud);
        SetLocalGameOptionsSource(m_previousOptions);
        HintManager::SetCutscenePlayingQuery(m_previousQuery);
        test::ScriptFixtureOn<>::TearDown();
    }
    // The hint on screen by its place in the list (from 1), 0 for none.
    int Current() const {
        for (size_t i = 0; i < hints.size(); ++i)
            if (manager.CurrentHint() == hints[i])
                return int(i) + 1;
        return 0;
    }
    // The hint slot's first line on the HUD, empty for none.
    std::string Drawn() const {
        const LineCodeSlot& slot = hud.Slot(kLCP_Hint);
        return slot.active && !slot.lines.IsEmpty() ? slot.lines[0].text.CStr() : "";
    }

    HintManager manager;
    std::vector<TestHint*> hints;
    Hud hud;
    test::RunningGame game;

private:
    HintManager::CutscenePlayingQuery m_previousQuery = nullptr;
    LocalGameOptionsSource m_previousOptions = nullptr;
    Hud* m_previousHud = nullptr;
};

TEST_F(HintManagerTest, TheEarlierOfTwoRequestsShowsForFourSecondsAndTheLaterIsDropped) {
    manager.ActivateHintOnce(Name::Intern("Second"));
    manager.ActivateHintOnce(Name::Intern("Third"));
    manager.Update(0.5f);
    EXPECT_EQ(Current(), 2);
    EXPECT_EQ(Drawn(), "*HINT_Second");
    EXPECT_FALSE(hints[2]->requested);
    EXPECT_FLOAT_EQ(hints[1]->lastShown, 0.5f);
    EXPECT_FLOAT_EQ(hints[1]->countdown, 2.0f);
    manager.Update(3.9f);
    EXPECT_EQ(Current(), 2);
    manager.Update(0.2f);  // past 4 s
    EXPECT_EQ(Current(), 0);
    // Neither polling nor requested: never tested, never shown.
    for (TestHint* hint : hints)
        EXPECT_EQ(hint->tests, 0);
}

TEST_F(HintManagerTest, APollingHintIsTestedOnItsCountdownAndShownWhenMet) {
    hints[0]->polling = true;
    hints[0]->countdown = 1.0f;
    manager.Update(0.5f);
    EXPECT_EQ(hints[0]->tests, 0);
    manager.Update(0.5f);  // at 0: tested, not met
    EXPECT_EQ(hints[0]->tests, 1);
    EXPECT_FLOAT_EQ(hints[0]->countdown, 2.0f);
    hints[0]->met = true;
    manager.Update(2.0f);
    EXPECT_EQ(hints[0]->tests, 2);
    EXPECT_EQ(Current(), 1);
    EXPECT_FALSE(hints[0]->ready);
}

TEST_F(HintManagerTest, DisabledHintsIgnoreRequestsAndEnablingDoesNotShowThem) {
    manager.DisableHint(Name::Intern("First"));
    manager.ActivateHintOnce(Name::Intern("First"));
    manager.EnableHint(Name::Intern("First"));
    manager.Update(0.1f);
    EXPECT_EQ(Current(), 0);
    manager.ActivateHintOnce(Name::Intern("Nobody"));  // unknown: nothing
    manager.ActivateHintOnce(Name::Intern("Third"));
    manager.DisableAllHints();
    manager.Update(0.1f);
    EXPECT_EQ(Current(), 0);
}

TEST_F(HintManagerTest, DuringACutsceneTheTimerRunsButNothingIsChosen) {
    manager.ActivateHintOnce(Name::Intern("First"));
    manager.Update(0.1f);
    ASSERT_EQ(Current(), 1);
    g_cutscene = true;
    manager.ActivateHintOnce(Name::Intern("Second"));
    manager.Update(5.0f);
    EXPECT_EQ(Current(), 0);
    EXPECT_TRUE(hints[1]->requested);
    g_cutscene = false;
    manager.Update(0.1f);
    EXPECT_EQ(Current(), 2);
}

// Hints off in the local options: nothing is drawn, yet the hint holds
// the display for its 4 seconds as on every other peer.
TEST_F(HintManagerTest, TheOptionGatesTheDrawingOnly) {
    g_options.gameHints = false;
    manager.ActivateHintOnce(Name::Intern("First"));
    manager.Update(0.1f);
    EXPECT_EQ(Current(), 1);
    EXPECT_EQ(Drawn(), "");
    manager.enabled = false;
    manager.ActivateHintOnce(Name::Intern("Second"));
    manager.Update(10.0f);
    EXPECT_EQ(Current(), 1);  // a disabled manager does nothing at all
}

TEST_F(HintManagerTest, ScriptFunctions) {
    class Rules final : public LevelRules {
    public:
        HintManager* GetHintManager() const override { return hints; }
        HintManager* hints = nullptr;
    } rules;
    LevelRules* previous = SetLevelRules(&rules);
    ExpectResults({{"game.ActivateHintOnce('First')", ""}});
    EXPECT_FALSE(hints[0]->requested);  // no current game's manager
    rules.hints = &manager;
    ExpectResults({{"game.ActivateHintOnce('First', 2) game.ActivateHintOnce(7)", ""}});
    EXPECT_FALSE(hints[0]->requested);
    ExpectResults({{"game.ActivateHintOnce('First') game.DisableHint('Second')", ""}});
    EXPECT_TRUE(hints[0]->requested);
    EXPECT_FALSE(hints[1]->enabled);
    ExpectResults({{"game.EnableHint('Second') game.DisableAllHints(1)", ""}});
    EXPECT_TRUE(hints[1]->enabled);
    ExpectResults({{"game.DisableAllHints()", ""}});
    EXPECT_FALSE(hints[0]->enabled);
    EXPECT_FALSE(hints[0]->requested);
    SetLevelRules(previous);
}

}  // namespace
}  // namespace hint_manager_test
}  // namespace Yx
