/*
 * Drives a modal dialog's queue directly and through the game's script functions. Display adds an
 * entry, Close takes the newest one off and passes the answer with that entry's user value to its
 * callback, and Tick brings the visible state in line with the queue. The fixture registers a
 * counting dialog as the game's dialog, which is how scripts called without a handle reach it.
 * Callbacks are plain functions, so their results land in globals that have to be reset before
 * each use.
 */
#include "app/modal_dialog.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/game_script_test_util.h"

namespace Yx {
namespace {

// Replaces the real showing and hiding with counters, so a test can tell how often Tick switched
// the dialog on or off.
struct CountingDialog : ModalDialog {
    void Show() override { ++shows; }
    void Hide() override { ++hides; }
    int shows = 0;
    int hides = 0;
};

std::vector<std::pair<int32_t, int32_t>> g_answers;
void Record(int32_t answer, int32_t user) { g_answers.emplace_back(answer, user); }

class ModalDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_answers.clear();
        m_previous = ModalDialog::SetGameDialog(&m_dialog);
    }
    void TearDown() override { ModalDialog::SetGameDialog(m_previous); }

    CountingDialog m_dialog;
    ModalDialog* m_previous = nullptr;
};

TEST_F(ModalDialogTest, CloseAnswersTheNewestEntryFirst) {
    m_dialog.Display("first", "a", 1, &Record, 11);
    m_dialog.Display("second", "b", 2, &Record, 22);
    EXPECT_EQ(m_dialog.Depth(), 1);
    m_dialog.Close(0);
    ASSERT_EQ(g_answers.size(), 1u);
    EXPECT_EQ(g_answers[0], std::make_pair(0, 22));
    ASSERT_NE(m_dialog.Top(), nullptr);
    EXPECT_EQ(m_dialog.Top()->title, u"first");
    // This answers "first", the one entry left, and brings the record to two answers. The next
    // Close must leave that count alone.
    m_dialog.Close(3);
    m_dialog.Close(4);  // empty queue: no callback
    EXPECT_EQ(g_answers.size(), 2u);
    EXPECT_EQ(m_dialog.Depth(), -1);
}

TEST_F(ModalDialogTest, InvalidUtf8BecomesReplacementCharacter) {
    // The byte 0xff cannot occur in UTF-8, so it alone is replaced by U+FFFD and the "a" before it
    // is kept. A null body becomes empty text.
    m_dialog.Display("a\xff", nullptr, 1);
    EXPECT_EQ(m_dialog.Top()->title, u"a\uFFFD");
    EXPECT_TRUE(m_dialog.Top()->body.IsEmpty());
}

// The string table's stand-in: one line has text.
const char* LineText(LineCode code) { return code == LineCode("MENU013TEXT") ? "Quit?" : nullptr; }

TEST_F(ModalDialogTest, LineCodesWithoutTextGiveEmptyTexts) {
    m_dialog.DisplayLineCodes(LineCode("MENU013TEXT"), LineCode(), 3);  // no lookup installed
    EXPECT_TRUE(m_dialog.Top()->title.IsEmpty());
    // The lookup is shared by all dialogs, so the previous one is kept and put back at the end; a
    // lookup left installed would break the check above that expects none.
    const ModalDialog::LineCodeText previous = ModalDialog::SetLineCodeText(&LineText);
    // LineText returns null for the second code, which must end as empty text just like a missing
    // lookup.
    m_dialog.DisplayLineCodes(LineCode("MENU013TEXT"), LineCode("MENU999TEXT"), 3);
    EXPECT_EQ(m_dialog.Top()->title, u"Quit?");
    EXPECT_TRUE(m_dialog.Top()->body.IsEmpty());
    EXPECT_EQ(m_dialog.Top()->mode, 3);
    ModalDialog::SetLineCodeText(previous);
}

ModalDialog* g_requeueTarget = nullptr;
// Queues a new entry while Close is still running the old entry's callback. The target is a global
// because a plain function pointer cannot capture the dialog.
void Requeue(int32_t, int32_t) { g_requeueTarget->Display("again", "", 1); }

TEST_F(ModalDialogTest, TickShowsWhatACallbackQueued) {
    g_requeueTarget = &m_dialog;
    m_dialog.Display("t", "b", 1, &Requeue);
    // The entry queued by the callback must survive this Close, so the following Tick finds
    // "again" on top and shows the dialog once.
    m_dialog.Close(1);
    m_dialog.Tick();
    EXPECT_EQ(m_dialog.shows, 1);
    EXPECT_EQ(m_dialog.Top()->title, u"again");
    m_dialog.Close(1);
    m_dialog.enabled = false;
    // The queue is empty now, but a disabled dialog skips the hide. The change is not lost: the
    // first Tick after enabling carries it out.
    m_dialog.Tick();
    EXPECT_EQ(m_dialog.hides, 0);
    m_dialog.enabled = true;
    m_dialog.Tick();
    EXPECT_EQ(m_dialog.hides, 1);
}

int g_releases = 0;
void CountRelease() { ++g_releases; }

TEST_F(ModalDialogTest, EmptyQueueReleasesAHeldPause) {
    const ModalDialog::ReleaseSessionPause previous = ModalDialog::SetReleaseSessionPause(&CountRelease);
    g_releases = 0;
    // With no pause held, an empty queue must release nothing; the final count of 1 covers this
    // Tick too.
    m_dialog.Tick();
    m_dialog.heldPause = true;
    m_dialog.Tick();
    m_dialog.Tick();  // given back once, not every frame
    EXPECT_EQ(g_releases, 1);
    EXPECT_FALSE(m_dialog.heldPause);
    ModalDialog::SetReleaseSessionPause(previous);
}

TEST_F(ModalDialogTest, HandlesAreRegisteredAndNeverReused) {
    int32_t handle = 0;
    {
        ModalDialog other;
        handle = other.Handle();
        EXPECT_EQ(ModalDialog::Find(handle), &other);
    }
    EXPECT_EQ(ModalDialog::Find(handle), nullptr);
    ModalDialog next;
    // Handles keep rising even after a dialog is gone, so an old handle kept by a script cannot
    // reach a newer dialog.
    EXPECT_GT(next.Handle(), handle);
}

TEST_F(ModalDialogTest, ScriptFunctions) {
    test::RunGameScript("game.DisplayModalDialog('one', 'x') game.DisplayModalDialog('two', 5) return 0");
    EXPECT_EQ(m_dialog.Depth(), 1);
    EXPECT_TRUE(m_dialog.Top()->body.IsEmpty());                       // a non-string is empty text
    test::RunGameScript("game.DisplayModalDialog('three') return 0");  // wrong count
    EXPECT_EQ(m_dialog.Depth(), 1);
    test::RunGameScript("game.CloseModalDialog(0) return 0");
    EXPECT_EQ(m_dialog.Top()->title, u"one");

    EXPECT_EQ(test::RunGameScript("return game.IsModalDialogActive()"), 1.0);
    EXPECT_EQ(test::RunGameScript("return game.IsModalDialogActive(-1)"), 1.0);
    EXPECT_EQ(test::RunGameScript("return game.IsModalDialogActive(987654)"), 0.0);
    EXPECT_EQ(test::RunGameScript("return game.IsModalDialogActive(1, 2)"), -1.0);

    CountingDialog other;
    other.Display("o", "o", 1, &Record, 5);
    const std::string close = "game.CloseModalDialog(2.9, " + std::to_string(other.Handle()) + ") return 0";
    test::RunGameScript(close.c_str());
    ASSERT_EQ(g_answers.size(), 1u);
    EXPECT_EQ(g_answers[0], std::make_pair(2, 5));
    test::RunGameScript("game.CloseModalDialog(1, 987654) game.CloseModalDialog() return 0");
    EXPECT_EQ(m_dialog.Depth(), 0);
}

}  // namespace
}  // namespace Yx
