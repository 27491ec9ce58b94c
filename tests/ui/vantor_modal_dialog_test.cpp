/*
 * Runs the modal dialog and the system message display with a scripted menu, a pad and counting
 * callbacks in place of the real application. The dialog tests follow one path: Display stacks an
 * entry, Tick brings the movie in line with the top entry, Answer settles that entry, and the next
 * Tick shows what lies beneath or lets everything go. The fixture installs the callbacks before a
 * test and puts the former ones back after it, with the counts in one static object. The display
 * tests need no Tick, since SetMessage itself loads the movie.
 */
#include "ui/vantor_modal_dialog.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"
#include "ui/flash/flash_fixture.h"
#include "ui/main_menu.h"
#include "ui/ui_services.h"
#include "ui/ui_test_support.h"
#include "ui/vantor_sys_display.h"

namespace Yx {
namespace {

// The menu under the dialogs, on a screen the test chooses.
class MenuDouble : public MainMenu {
public:
    // Set hands back the menu it replaces and the destructor reinstates it, so nested doubles must
    // be destroyed in reverse order of construction.
    MenuDouble() : m_previous(MainMenu::Set(this)) {}
    ~MenuDouble() override { MainMenu::Set(m_previous); }
    int32_t Screen() const override { return screen; }
    int32_t screen = 0;

private:
    MainMenu* m_previous;
};

// What the dialogs ask of the application and the session: counted.
struct SessionCounts {
    // The service callbacks capture nothing, so they reach the counts through this single object.
    // It outlives each test, which is why SetUp, and each case of a table, assigns a fresh value
    // first.
    static SessionCounts& Get() {
        static SessionCounts counts;
        return counts;
    }
    bool paused = false;
    int requests = 0;
    int releases = 0;
    int menuClosed = 0;
};

class VantorModalDialogTest : public test::FlashFixture {
protected:
    // An empty list leaves the dialogs no movie to find, which is how the derived fixture makes
    // loading fail.
    std::vector<test::TestMovie> Movies() const override {
        if (!WithMovies())
            return {};
        return {{VantorModalDialog::kMovieName, test::Description()},
                {VantorSysDisplay::kMovieName, test::Description()}};
    }
    virtual bool WithMovies() const { return true; }
    void SetUp() override {
        test::FlashFixture::SetUp();
        SessionCounts::Get() = SessionCounts();
        UiAppServices app;
        app.isGamePaused = [] { return SessionCounts::Get().paused; };
        app.requestSessionPause = [] { ++SessionCounts::Get().requests; };
        // Each setter returns what it replaced; TearDown hands these values back in the opposite
        // order, before the base fixture goes down.
        m_previousApp = SetUiAppServices(app);
        UiPlayerServices player;
        player.markMenuClosed = [] { ++SessionCounts::Get().menuClosed; };
        m_previousPlayer = SetUiPlayerServices(player);
        m_previousRelease = ModalDialog::SetReleaseSessionPause([] { ++SessionCounts::Get().releases; });
    }
    void TearDown() override {
        ModalDialog::SetReleaseSessionPause(m_previousRelease);
        SetUiPlayerServices(m_previousPlayer);
        SetUiAppServices(m_previousApp);
        test::FlashFixture::TearDown();
    }
    std::string Title(const VantorModalDialog& dialog) { return Text(dialog.Movie(), "g_sTitle"); }

    test::OnePadPlayer pad;
    UiAppServices m_previousApp;
    UiPlayerServices m_previousPlayer;
    ModalDialog::ReleaseSessionPause m_previousRelease = nullptr;
};

TEST_F(VantorModalDialogTest, TheNewestEntryShowsAndAnsweringItShowsTheOneBefore) {
    VantorModalDialog dialog(kFlashGlobalDialogLayer);
    dialog.Display("First", "one", 1);
    dialog.Display("Second", "two", 3);
    // Both entries are in before the first Tick, so "First" waits under "Second" without having
    // been shown.
    dialog.Tick();
    FlashMovieInstance* movie = dialog.Movie();
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->layer, kFlashGlobalDialogLayer);
    EXPECT_TRUE(movie->takesInput);
    EXPECT_EQ(manager->GetInputFocus(), movie);
    EXPECT_EQ(Title(dialog), "Second");
    EXPECT_EQ(Number(movie, "g_iMode"), 3.0);
    EXPECT_EQ(Number(movie, "g_iHandle"), double(dialog.Handle()));
    EXPECT_EQ(pad.BlockCount(), 1);
    EXPECT_EQ(SessionCounts::Get().requests, 0);  // no game runs

    dialog.Answer(1);
    dialog.Tick();
    // The entry beneath reuses the same movie instance; only its variables are written again.
    EXPECT_EQ(dialog.Movie(), movie);
    EXPECT_EQ(Title(dialog), "First");
    dialog.Answer(1);
    dialog.Tick();
    // With no entry left, one Tick gives up the movie, the input focus and the pad's block
    // together.
    EXPECT_EQ(dialog.Movie(), nullptr);
    EXPECT_EQ(manager->GetInputFocus(), nullptr);
    EXPECT_EQ(pad.BlockCount(), 0);
    EXPECT_EQ(SessionCounts::Get().menuClosed, 0);  // outside a game
}

// An answered entry replaced in the same frame shows its successor's texts.
TEST_F(VantorModalDialogTest, AnEntryQueuedByAnAnswerIsShown) {
    // Being static, the pointer can be used inside the callback without a capture, and the
    // callback needs it to reach the dialog.
    static VantorModalDialog* target = nullptr;
    VantorModalDialog dialog;
    target = &dialog;
    dialog.Display("Sure?", "", 3, [](int32_t, int32_t) { target->Display("Saved", "", 1); });
    dialog.Tick();
    dialog.Answer(1);
    dialog.Tick();
    EXPECT_EQ(Title(dialog), "Saved");
}

TEST_F(VantorModalDialogTest, AMenuDialogHidesTheMenuAndGivesItBackWhenItCloses) {
    // One menu serves all the cases, so a flag left set by one dialog would show up in the next
    // case.
    MenuDouble menu;
    const struct {
        const char* what;
        bool game;
        bool pausing;
        bool paused;
        int32_t screen;
        int requests;
    } cases[] = {
        {"over the pause menu, in a game, pausing", true, true, false, MainMenu::kPauseMenuScreen, 1},
        {"over the pause menu, in a paused game, pausing", true, true, true, MainMenu::kPauseMenuScreen, 1},
        {"over the leaderboards, in a paused game, not pausing", true, false, true, MainMenu::kLeaderboardsScreen, 0},
        {"outside a game", false, true, false, MainMenu::kPauseMenuScreen, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SessionCounts::Get() = SessionCounts();
        SessionCounts::Get().paused = c.paused;
        menu.screen = c.screen;
        // Declared before the dialog, the game is destroyed after it, so the dialog never outlives
        // the game it ran in.
        std::unique_ptr<test::RunningGame> game(c.game ? new test::RunningGame : nullptr);
        VantorModalDialog dialog;
        dialog.Display("Quit?", "", VantorModalDialog::kMenuMode, nullptr, 0, c.pausing);
        dialog.Tick();
        EXPECT_TRUE(menu.MenusBlocked());
        // The screen alone decides what is hidden: the last case hides the pause menu though no
        // game runs.
        EXPECT_EQ(menu.PauseMenuHidden(), c.screen == MainMenu::kPauseMenuScreen);
        EXPECT_EQ(menu.ScreenMovieHidden(), c.screen == MainMenu::kLeaderboardsScreen);
        // A request needs both a running game and a pausing dialog. The second case still asks
        // although the game is already paused; the third does not pause and the fourth has no
        // game, so both expect 0.
        EXPECT_EQ(SessionCounts::Get().requests, c.requests);
        dialog.Answer(0);
        dialog.Tick();
        EXPECT_FALSE(menu.MenusBlocked());
        EXPECT_FALSE(menu.PauseMenuHidden());
        EXPECT_FALSE(menu.ScreenMovieHidden());
        EXPECT_EQ(SessionCounts::Get().releases, c.requests);  // what was taken is given back
        // Closing is reported for any dialog in a game, pausing or not: the third case has 0
        // requests but 1 report.
        EXPECT_EQ(SessionCounts::Get().menuClosed, c.game ? 1 : 0);
    }
}

class VantorModalDialogWithoutMovie : public VantorModalDialogTest {
protected:
    bool WithMovies() const override { return false; }
};

// A dialog whose movie does not load tries again every frame, taking the
// pad's block and the pause once, and gives both back once.
TEST_F(VantorModalDialogWithoutMovie, AFailedLoadTakesTheBlockAndThePauseOnce) {
    test::TraceCapture quiet;
    test::RunningGame game;
    VantorModalDialog dialog;
    dialog.Display("Lost", "", 1, nullptr, 0, true);
    for (int frame = 0; frame < 3; ++frame)
        dialog.Tick();
    EXPECT_EQ(dialog.Movie(), nullptr);
    EXPECT_EQ(pad.BlockCount(), 1);
    EXPECT_EQ(SessionCounts::Get().requests, 1);
    dialog.Answer(1);
    // The second Tick has nothing left to close; a repeated release would make the count 2 here.
    dialog.Tick();
    dialog.Tick();
    EXPECT_EQ(pad.BlockCount(), 0);
    EXPECT_EQ(SessionCounts::Get().releases, 1);
    EXPECT_FALSE(dialog.InputBlockTaken());
}

TEST_F(VantorModalDialogTest, TheSystemDisplayLoadsWithItsFirstMessage) {
    VantorSysDisplay* display = VantorSysDisplay::Create();
    ASSERT_EQ(VantorSysDisplay::Create(), display);
    // Creating the display loads nothing; the movie comes with the first message.
    EXPECT_EQ(display->Movie(), nullptr);
    display->SetMessage("Player 2 joined");
    FlashMovieInstance* movie = display->Movie();
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->layer, kFlashGlobalDialogLayer);
    EXPECT_FALSE(movie->takesInput);
    // The movie has already been advanced once when SetMessage returns, with no frame run by the
    // test.
    EXPECT_EQ(movie->advanceCount, 1);
    EXPECT_EQ(Text(movie, "g_Message"), "Player 2 joined");
    // An empty message clears the text but keeps the movie loaded.
    display->SetMessage("");
    EXPECT_EQ(display->Movie(), movie);
    EXPECT_EQ(Text(movie, "g_Message"), "");
    VantorSysDisplay::Destroy();
    EXPECT_EQ(VantorSysDisplay::Get(), nullptr);
}

// The manager's shut-down frees every movie: the display neither writes to
// nor releases its old one, and loads it anew in the next manager.
TEST_F(VantorModalDialogTest, TheSystemDisplayOutlivesItsFlashManager) {
    VantorSysDisplay* display = VantorSysDisplay::Create();
    display->SetMessage("first");
    ASSERT_NE(display->Movie(), nullptr);
    FlashManager::Shutdown();
    EXPECT_EQ(display->Movie(), nullptr);
    // Without a manager the message is dropped quietly and no movie appears.
    display->SetMessage("no manager");
    EXPECT_EQ(display->Movie(), nullptr);
    // The fixture's pointer still names the manager that was shut down, so it must be replaced
    // before anything is called through it.
    manager = FlashManager::Create(nullptr);
    ASSERT_NE(manager, nullptr);
    ASSERT_TRUE(manager->InitKit());
    // A new manager alone does not bring the movie back; the next SetMessage does.
    EXPECT_EQ(display->Movie(), nullptr);
    display->SetMessage("second");
    ASSERT_NE(display->Movie(), nullptr);
    EXPECT_EQ(Text(display->Movie(), "g_Message"), "second");
    VantorSysDisplay::Destroy();
}

TEST_F(VantorModalDialogWithoutMovie, TheSystemDisplayWithoutItsMovieDoesNothing) {
    test::TraceCapture quiet;
    VantorSysDisplay* display = VantorSysDisplay::Create();
    display->SetMessage("lost");
    EXPECT_EQ(display->Movie(), nullptr);
    // The display is a single shared object, so each test destroys its own; otherwise the next
    // Create would return one that had already been used.
    VantorSysDisplay::Destroy();
}

}  // namespace
}  // namespace Yx
