// The game namespace's modal-dialog functions on the game's dialog.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/game_script_test_util.h"
#include "ui/modal_dialog.h"

namespace Yx {
namespace {

std::vector<std::pair<int32_t, int32_t>> g_answers;
void Record(int32_t answer, int32_t user) { g_answers.emplace_back(answer, user); }

class ModalDialogFunctions : public ::testing::Test {
protected:
    void SetUp() override {
        g_answers.clear();
        // SetGameDialog hands back the dialog registered before, and TearDown puts it back, so no
        // pointer to m_dialog outlives the fixture.
        m_previous = ModalDialog::SetGameDialog(&m_dialog);
    }
    void TearDown() override { ModalDialog::SetGameDialog(m_previous); }

    ModalDialog m_dialog;
    ModalDialog* m_previous = nullptr;
};

TEST_F(ModalDialogFunctions, QueueAnswerAndAsk) {
    test::RunGameScript("game.DisplayModalDialog('one', 'x') game.DisplayModalDialog('two', 5) return 0");
    // Depth is the index of the top entry, not a count: two queued entries give 1, and an empty
    // queue gives -1.
    EXPECT_EQ(m_dialog.Depth(), 1);
    EXPECT_TRUE(m_dialog.Top()->body.IsEmpty());                       // a non-string is empty text
    test::RunGameScript("game.DisplayModalDialog('three') return 0");  // wrong count
    EXPECT_EQ(m_dialog.Depth(), 1);
    test::RunGameScript("game.CloseModalDialog(0) return 0");
    EXPECT_EQ(m_dialog.Top()->title, u"one");

    EXPECT_EQ(test::RunGameScript("return game.IsModalDialogActive()"), 1.0);
    EXPECT_EQ(test::RunGameScript("return game.IsModalDialogActive(-1)"), 1.0);
    EXPECT_EQ(test::RunGameScript("return game.IsModalDialogActive(987654)"), 0.0);
    // Too many arguments answer -1, which a script can tell apart from the 0 of an inactive or
    // unknown dialog.
    EXPECT_EQ(test::RunGameScript("return game.IsModalDialogActive(1, 2)"), -1.0);

    ModalDialog other;
    other.Display("o", "o", 1, &Record, 5);
    const std::string close = "game.CloseModalDialog(2.9, " + std::to_string(other.Handle()) + ") return 0";
    // The second argument picks the dialog by handle, so the answer goes to other and not to the
    // game's dialog. 2.9 is cut to 2, not rounded, and arrives with the user value 5.
    test::RunGameScript(close.c_str());
    ASSERT_EQ(g_answers.size(), 1u);
    EXPECT_EQ(g_answers[0], std::make_pair(2, 5));
    // An unknown handle and a call without arguments both close nothing: 'one' is still queued, so
    // the depth stays 0.
    test::RunGameScript("game.CloseModalDialog(1, 987654) game.CloseModalDialog() return 0");
    EXPECT_EQ(m_dialog.Depth(), 0);
}

}  // namespace
}  // namespace Yx
