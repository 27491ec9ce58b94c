#include "audio/music_player.h"

#include <gtest/gtest.h>

namespace Yx {
namespace {

class MusicPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        MusicSet set;
        set.name = String("Audio/Music/FrontEnd");
        set.states.PushBack(String("Splash"));
        set.states.PushBack(String("Menu"));
        frontEnd = player.RegisterSet(set);
        set.name = String("Audio/Music/Battle");
        battle = player.RegisterSet(set);
    }
    void TearDown() override { player.Clear(); }

    MusicPlayer& player = MusicPlayer::Get();
    const MusicSet* frontEnd = nullptr;
    const MusicSet* battle = nullptr;
};

TEST_F(MusicPlayerTest, GotoStateOnlyForAStateOfTheCurrentSetNotAlreadyNext) {
    EXPECT_FALSE(player.GotoState("Splash"));  // nothing current
    player.SetCurrent(player.FindSet("Audio/Music/FrontEnd"), false);
    ASSERT_EQ(player.Current(), frontEnd);
    EXPECT_FALSE(player.GotoState("Victory"));
    EXPECT_FALSE(player.GotoState(nullptr));
    EXPECT_TRUE(player.GotoState("Splash"));
    player.Update(0.5f);
    EXPECT_FLOAT_EQ(player.TransitionTimer(), 0.5f);
    // Asked again while it is the next state: the timer runs on.
    EXPECT_FALSE(player.GotoState("Splash"));
    EXPECT_FLOAT_EQ(player.TransitionTimer(), 0.5f);
    EXPECT_TRUE(player.GotoState("Menu"));
    EXPECT_FLOAT_EQ(player.TransitionTimer(), 0.0f);
    EXPECT_STREQ(player.NextState(), "Menu");
}

TEST_F(MusicPlayerTest, ReselectingTheCurrentSetKeepsItsStates) {
    player.SetCurrent(frontEnd, false);
    player.GotoState("Splash");
    const uint32_t changes = player.SetChanges();
    player.SetCurrent(frontEnd, true);
    EXPECT_STREQ(player.NextState(), "Splash");
    EXPECT_EQ(player.SetChanges(), changes);
    player.SetCurrent(battle, false);
    EXPECT_STREQ(player.NextState(), "");
    EXPECT_EQ(player.SetChanges(), changes + 1);
}

// A state is requested only when it is not the current one; without a set
// every state counts as current. No state plays, so none becomes current.
TEST_F(MusicPlayerTest, RequestStateAsksForAStateOfTheSetThatIsNotCurrent) {
    EXPECT_TRUE(player.IsCurrentState("Splash"));
    EXPECT_FALSE(player.RequestState("Splash"));
    EXPECT_EQ(player.GetCurrentStateData(), nullptr);
    player.SetCurrent(frontEnd, false);
    EXPECT_FALSE(player.IsCurrentState("Splash"));
    EXPECT_TRUE(player.RequestState("Splash"));
    EXPECT_STREQ(player.NextState(), "Splash");
    EXPECT_FALSE(player.RequestState("Victory"));
    EXPECT_EQ(player.GetCurrentStateData(), nullptr);
}

// A player installed in the process's place answers Get until removed.
TEST(MusicPlayer, AnInstalledPlayerTakesTheProcesssPlace) {
    MusicPlayer& own = MusicPlayer::Get();
    MusicPlayer other;
    EXPECT_EQ(MusicPlayer::Install(&other), nullptr);
    EXPECT_EQ(&MusicPlayer::Get(), &other);
    EXPECT_EQ(MusicPlayer::Install(nullptr), &other);
    EXPECT_EQ(&MusicPlayer::Get(), &own);
}

TEST_F(MusicPlayerTest, RegisteringANameAgainReplacesTheSetInPlace) {
    MusicSet again;
    again.name = String("Audio/Music/FrontEnd");
    again.states.PushBack(String("Credits"));
    EXPECT_EQ(player.RegisterSet(again), frontEnd);
    EXPECT_TRUE(frontEnd->HasState("Credits"));
    EXPECT_FALSE(frontEnd->HasState("Splash"));
    EXPECT_EQ(player.FindSet("Audio/Music/None"), nullptr);
}

}  // namespace
}  // namespace Yx
