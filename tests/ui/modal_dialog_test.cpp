/*
 * Exercises the modal dialog's queue: entries are displayed, answered newest first and reported to
 * their callbacks, while Tick shows or closes the dialog to match what is queued. A counting
 * subclass replaces the real showing and closing, and a file-level vector collects the answers,
 * since the callbacks are plain functions without access to the fixture. The last tests cover the
 * session pause that an empty queue gives back and the lookup of dialogs by handle.
 */
#include "ui/modal_dialog.h"

#include <gtest/gtest.h>

#include <vector>

#include "dialogue/strings/string_table_manager.h"
#include "support/test_support.h"

namespace Yx {
namespace {

struct CountingDialog : ModalDialog {
    void Show() override { ++shows; }
    void Close() override { ++closes; }
    int shows = 0;
    int closes = 0;
};

std::vector<std::pair<int32_t, int32_t>> g_answers;
void Record(int32_t answer, int32_t user) { g_answers.emplace_back(answer, user); }

class ModalDialogTest : public ::testing::Test {
protected:
    // The vector outlives each fixture, so answers of an earlier test would otherwise be counted
    // here.
    void SetUp() override { g_answers.clear(); }

    CountingDialog m_dialog;
};

TEST_F(ModalDialogTest, AnswerRemovesTheNewestEntryFirst) {
    m_dialog.Display("first", "a", 1, &Record, 11);
    m_dialog.Display("second", "b", 2, &Record, 22);
    // Depth is the index of the newest entry, not a count: two entries give 1, an empty queue
    // gives -1.
    EXPECT_EQ(m_dialog.Depth(), 1);
    const uint32_t revision = m_dialog.Revision();
    m_dialog.Answer(0);
    EXPECT_NE(m_dialog.Revision(), revision);
    ASSERT_EQ(g_answers.size(), 1u);
    EXPECT_EQ(g_answers[0], std::make_pair(0, 22));
    ASSERT_NE(m_dialog.Top(), nullptr);
    EXPECT_EQ(m_dialog.Top()->title, u"first");
    m_dialog.Answer(3);
    m_dialog.Answer(4);  // empty queue: no callback
    EXPECT_EQ(g_answers.size(), 2u);
    EXPECT_EQ(m_dialog.Depth(), -1);
}

TEST_F(ModalDialogTest, InvalidUtf8BecomesReplacementCharacter) {
    m_dialog.Display("a\xff", nullptr, 1);
    // The byte 0xFF can't occur in UTF-8, so it alone is replaced and the valid "a" before it is
    // kept.
    EXPECT_EQ(m_dialog.Top()->title, u"a\uFFFD");
    EXPECT_TRUE(m_dialog.Top()->body.IsEmpty());
}

TEST_F(ModalDialogTest, LineCodesWithoutTextGiveEmptyTexts) {
    m_dialog.DisplayLineCodes(LineCode("MENU013TEXT"), LineCode(), 3);  // no string tables
    EXPECT_TRUE(m_dialog.Top()->title.IsEmpty());
    EXPECT_EQ(m_dialog.Top()->mode, 3);
}

ModalDialog* g_requeueTarget = nullptr;
void Requeue(int32_t, int32_t) { g_requeueTarget->Display("again", "", 1); }

// A callback that queues a new entry changes the revision, though the
// queue counter is back where it was.
TEST_F(ModalDialogTest, TickShowsWhatACallbackQueued) {
    g_requeueTarget = &m_dialog;
    m_dialog.Display("t", "b", 1, &Requeue);
    const int32_t depth = m_dialog.Depth();
    const uint32_t revision = m_dialog.Revision();
    m_dialog.Answer(1);
    EXPECT_EQ(m_dialog.Depth(), depth);
    EXPECT_NE(m_dialog.Revision(), revision);
    m_dialog.Tick();
    EXPECT_EQ(m_dialog.shows, 1);
    EXPECT_EQ(m_dialog.Top()->title, u"again");
    m_dialog.Answer(1);
    m_dialog.enabled = false;
    // The queue is empty by now, but a disabled dialog leaves the closing to the first Tick after
    // it is enabled.
    m_dialog.Tick();
    EXPECT_EQ(m_dialog.closes, 0);
    m_dialog.enabled = true;
    m_dialog.Tick();
    EXPECT_EQ(m_dialog.closes, 1);
}

int g_releases = 0;
void CountRelease() { ++g_releases; }

TEST_F(ModalDialogTest, EmptyQueueReleasesAHeldPause) {
    const ModalDialog::ReleaseSessionPause previous = ModalDialog::SetReleaseSessionPause(&CountRelease);
    g_releases = 0;
    // With no pause held this Tick must not call the release function, or the count below would be
    // 2.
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
    // The first dialog is already destroyed, so a larger number shows that its handle was not
    // handed out again.
    EXPECT_GT(next.Handle(), handle);
}

}  // namespace
}  // namespace Yx
