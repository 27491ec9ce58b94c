// System notices shown from the profile's requested level, and the
// platform's join requests for this or another local user.
#include <gtest/gtest.h>

#include "net/loopback_session.h"
#include "net/setup_data.h"
#include "profile/game_profile.h"
#include "session/session_manager.h"
#include "ui/modal_dialog.h"

namespace Yx {
namespace {

class NoticeFixture : public ::testing::Test {
protected:
    NoticeFixture() {
        m_previousProfile = GameProfile::SetLocal(&profile);
        m_previousDialog = ModalDialog::SetGameDialog(&dialog);
    }
    ~NoticeFixture() override {
        GameProfile::SetLocal(m_previousProfile);
        ModalDialog::SetGameDialog(m_previousDialog);
    }
    GameProfile profile;
    ModalDialog dialog;
    OxilSessionManager manager;

private:
    GameProfile* m_previousProfile = nullptr;
    ModalDialog* m_previousDialog = nullptr;
};

// A level is shown once; once its dialog closed, the same level shows again.
TEST_F(NoticeFixture, ANoticeLevelIsShownOnceAndAgainAfterItsDialogClosed) {
    profile.RaiseNotice(5);
    manager.Update(0.016f);
    EXPECT_EQ(manager.NoticesShown(), 1u);
    EXPECT_EQ(profile.ShownNotice(), 5);
    ASSERT_TRUE(dialog.IsActive());
    manager.Update(0.016f);
    EXPECT_EQ(manager.NoticesShown(), 1u);
    profile.RaiseNotice(4);  // never lowers the level asked for
    EXPECT_EQ(profile.RequestedNotice(), 5);

    dialog.Answer(0);
    EXPECT_EQ(profile.RequestedNotice(), 0);
    manager.Update(0.016f);
    EXPECT_EQ(profile.ShownNotice(), 0);
    EXPECT_EQ(manager.NoticesShown(), 1u);
    profile.RaiseNotice(5);
    manager.Update(0.016f);
    EXPECT_EQ(manager.NoticesShown(), 2u);
    // Levels outside 1-6 show nothing.
    dialog.Answer(0);
    profile.RaiseNotice(9);
    manager.Update(0.016f);
    EXPECT_EQ(manager.NoticesShown(), 2u);
}

// A join request for another local user selects that user's profile at the
// reset that follows; inside a level the reset waits for the game's end.
TEST_F(NoticeFixture, AJoinRequestForAnotherUserSwitchesTheProfileAtTheNextReset) {
    SetupData setup;
    PlayerSetupData human;
    human.kind = kST_Human;
    setup.AppendPlayer(human);
    manager.Stack().PushLocal(std::make_unique<LoopbackNetwork>(1, setup), 0);
    manager.SetLevelReady(true);
    manager.NotifierCallbacks().OnJoinRequested(1);
    EXPECT_EQ(manager.RequestedProfile(), 1);
    EXPECT_EQ(manager.LocalUserIndex(), 0);
    EXPECT_TRUE(manager.GetCurrentSession()->IsQuitting());

    manager.Reset();
    EXPECT_EQ(manager.LocalUserIndex(), 1);
    EXPECT_EQ(profile.UserIndex(), 1);
    EXPECT_EQ(manager.RequestedProfile(), -1);
    EXPECT_EQ(manager.Stack().CountSessions(), 0);

    // The same user outside a level: reset at once, the profile kept.
    manager.SetLevelReady(false);
    manager.NotifierCallbacks().OnJoinRequested(1);
    EXPECT_EQ(manager.LocalUserIndex(), 1);
    EXPECT_EQ(manager.RequestedProfile(), -1);
}

}  // namespace
}  // namespace Yx
