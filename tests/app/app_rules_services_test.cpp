#include "app/app_rules_services.h"

#include <gtest/gtest.h>

#include "app/oxil_app.h"
#include "app/screen_text.h"
#include "app/test_oxil_app.h"
#include "net/current_session.h"
#include "net/session_double.h"
#include "session/session_script_functions.h"
#include "ui/modal_dialog.h"

namespace Yx {
namespace {

int32_t g_answer = -1;

// What the rules ask of the shell: a pause while a menu is open, never in a
// multiplayer game; dialogs on the game's dialog; text labels on the panel
// list; installed with the script hooks and removed with them.
TEST(AppRulesApplication, AnswersForTheGameApplication) {
    test::TestOxilApp app;
    test::ScreenMenu menu;
    AppRulesApplication rules(app);
    EXPECT_FALSE(rules.ShouldPauseGame());
    menu.screen = 1;
    EXPECT_TRUE(rules.ShouldPauseGame());
    test::SessionDouble session(2);
    GameSession* previous = SetCurrentGameSession(&session);
    EXPECT_FALSE(rules.ShouldPauseGame());
    SetCurrentGameSession(previous);
    EXPECT_EQ(rules.HiddenTestSwitch(), app.Config().hiddenTestSwitch);

    EXPECT_FALSE(rules.DisplayModalDialog("t", "b", 0, nullptr, 0));  // no game dialog
    ModalDialog dialog;
    ModalDialog* previousDialog = ModalDialog::SetGameDialog(&dialog);
    EXPECT_TRUE(rules.DisplayModalDialog(
        "t", "b", 1, [](int32_t answer, int32_t) { g_answer = answer; }, 0));
    dialog.Answer(2);
    EXPECT_EQ(g_answer, 2);
    ModalDialog::SetGameDialog(previousDialog);

    const int32_t label = rules.CreateTextLabel(nullptr, nullptr);
    ASSERT_GE(label, 0);
    rules.SetTextLabel(label, "Wave 3", 10.0f, 20.0f);
    const auto* text = RTTICast<TextLabel>(Panels()[uint32_t(label)]);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->text.CStr(), "Wave 3");
    rules.DeleteAllPanels();
    EXPECT_TRUE(Panels().IsEmpty());

    app.InstallAppScriptHooks();
    EXPECT_NE(&GetRulesApplication(), static_cast<RulesApplication*>(&rules));
    menu.screen = 0;
    EXPECT_FALSE(GetRulesApplication().ShouldPauseGame());
    menu.screen = 1;
    EXPECT_TRUE(GetRulesApplication().ShouldPauseGame());
    app.RemoveAppScriptHooks();
    EXPECT_FALSE(GetRulesApplication().ShouldPauseGame());
}

// The movies' pause question follows the window and the application's own
// pause (its pause menu asked for or open).
TEST(AppRulesApplication, MoviesPauseWithThePauseMenu) {
    test::TestOxilApp app;
    app.InstallAppScriptHooks();
    const SessionFlashPauseQuery query = SetSessionFlashPauseQuery(nullptr);
    SetSessionFlashPauseQuery(query);
    ASSERT_NE(query, nullptr);
    EXPECT_FALSE(query());
    app.RequestPauseMenu();
    EXPECT_TRUE(query());
    app.RemoveAppScriptHooks();
}

}  // namespace
}  // namespace Yx
