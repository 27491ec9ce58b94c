#include "app/loading_monitor.h"

#include <gtest/gtest.h>

#include <atomic>

namespace Yx {
namespace {

// One cycle is one millisecond.
uint64_t g_now = 0;
float g_fade = 0.0f;
int g_presents = 0;
uint64_t Clock() { return g_now; }
float Fade() { return g_fade; }
void NoSleep(uint32_t) {}
void CountPresent(const FlashSnapshot&, const FlashSnapshot*) { ++g_presents; }

const TextureRef kBlack{0x51};
const TextureRef kPicture{0x91};

LoadingMonitor::Hooks TestHooks() {
    LoadingMonitor::Hooks hooks;
    hooks.cycleCounter = &Clock;
    hooks.secondsPerCycle = 0.001;
    hooks.idleWaitMs = 0;
    hooks.sleep = &NoSleep;
    hooks.fadeLevel = &Fade;
    hooks.present = &CountPresent;
    hooks.blackTexture = kBlack;
    hooks.startThread = false;
    return hooks;
}

Array<Name> Tips(std::initializer_list<const char*> names) {
    Array<Name> tips;
    for (const char* name : names)
        tips.PushBack(Name::Intern(name));
    return tips;
}

class LoadingMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_now = 1000;
        g_fade = 0.0f;
        g_presents = 0;
    }
    // Heartbeats every gapMs, one draw step each.
    void Beat(LoadingMonitor& monitor, int count, uint64_t gapMs) {
        for (int i = 0; i < count; ++i) {
            g_now += gapMs;
            monitor.Heartbeat();
            monitor.RunIteration();
        }
    }
};

TEST_F(LoadingMonitorTest, StartIsRefusedBeforeActivationAndWhileRequested) {
    LoadingMonitor monitor(TestHooks());
    EXPECT_FALSE(monitor.Start(kPicture, true, nullptr, nullptr));
    EXPECT_EQ(monitor.RequestedState(), kLoadingNone);
    monitor.Activate();
    EXPECT_TRUE(monitor.Start(kPicture, true, nullptr, nullptr));
    EXPECT_TRUE(IsLoadingScreenVisible());
    EXPECT_FALSE(monitor.Start(kBlack, false, nullptr, nullptr));
    EXPECT_EQ(monitor.BackgroundTexture(), kPicture);
}

TEST_F(LoadingMonitorTest, UnheldScreenEndsAfterSteadyHeartbeatsOnly) {
    LoadingMonitor monitor(TestHooks());
    monitor.Activate();
    monitor.RunIteration();  // takes Activate's heartbeat
    ASSERT_TRUE(monitor.Start(TextureRef(), true, nullptr, nullptr));
    EXPECT_FALSE(monitor.Stop());
    monitor.RunIteration();  // enters the screen and counts Start's heartbeat
    EXPECT_EQ(monitor.AppliedState(), kLoadingScreen);
    FlashMovie* movie = monitor.LoadingMovie();
    EXPECT_TRUE(movie->IsVisible());
    EXPECT_STREQ(movie->GetVariable("bShowTip"), "true");
    EXPECT_STREQ(movie->GetVariable("bShowBG"), "true");  // the black texture is valid
    EXPECT_EQ(movie->ImageOf("LoadingTexture"), kBlack.Value());

    // A gap above 0.2 s starts the count again.
    Beat(monitor, 3, 100);
    g_now += 300;
    monitor.RunIteration();
    Beat(monitor, 4, 100);
    EXPECT_EQ(monitor.RequestedState(), kLoadingScreen);
    Beat(monitor, 1, 100);
    EXPECT_EQ(monitor.RequestedState(), kLoadingNone);
    EXPECT_FALSE(IsLoadingScreenVisible());
    EXPECT_GT(g_presents, 0);
    monitor.RunIteration();
    EXPECT_FALSE(movie->IsVisible());
}

TEST_F(LoadingMonitorTest, HeldScreenStaysUntilStopped) {
    LoadingMonitor monitor(TestHooks());
    monitor.Activate();
    ASSERT_TRUE(monitor.Start(kPicture, false, nullptr, nullptr, true));
    EXPECT_TRUE(monitor.IsHeld());
    Beat(monitor, 10, 10);
    EXPECT_EQ(monitor.RequestedState(), kLoadingScreen);
    EXPECT_TRUE(monitor.Stop());
    EXPECT_FALSE(IsLoadingScreenVisible());
    EXPECT_FALSE(monitor.Stop());
}

TEST_F(LoadingMonitorTest, QuietMainThreadWithFullFadeShowsAScreenWithoutTip) {
    LoadingMonitor monitor(TestHooks());
    monitor.Activate();
    monitor.RunIteration();  // takes Activate's heartbeat
    g_fade = 0.99f;
    monitor.RunIteration();
    EXPECT_EQ(monitor.RequestedState(), kLoadingNone);
    g_fade = 1.0f;
    monitor.Heartbeat();
    monitor.RunIteration();  // a heartbeat arrived: nothing
    EXPECT_EQ(monitor.RequestedState(), kLoadingNone);
    monitor.RunIteration();
    EXPECT_EQ(monitor.RequestedState(), kLoadingScreen);
    EXPECT_TRUE(IsLoadingScreenVisible());
    EXPECT_FALSE(monitor.IsHeld());
    monitor.RunIteration();
    EXPECT_STREQ(monitor.LoadingMovie()->GetVariable("bShowTip"), "false");
}

FlashMovie* g_lastScripted = nullptr;
FlashMovie* MakeScripted(uint32_t) { return g_lastScripted = new FlashMovie("Scripted", 4, 30.0f); }

TEST_F(LoadingMonitorTest, ScriptedScreenEndsWhenItsMovieHidesItself) {
    LoadingMonitor::Hooks hooks = TestHooks();
    hooks.createScriptedMovie = &MakeScripted;
    LoadingMonitor monitor(hooks);
    EXPECT_TRUE(monitor.StartMovieScreen(0x71));  // no activation needed
    EXPECT_FALSE(monitor.StartMovieScreen(0x71));
    EXPECT_EQ(g_lastScripted->Layer(), kScriptedLoadingLayer);
    EXPECT_STREQ(g_lastScripted->GetVariable("RefreshTips"), "true");
    monitor.RunIteration();
    EXPECT_EQ(monitor.ScriptedMovie(), g_lastScripted);
    g_lastScripted->SetVisible(false);
    monitor.RunIteration();
    EXPECT_EQ(monitor.RequestedState(), kLoadingNone);
    EXPECT_FALSE(IsLoadingScreenVisible());
    monitor.RunIteration();
    EXPECT_EQ(monitor.ScriptedMovie(), nullptr);

    // Stopped before the thread took it over: the next one replaces it.
    EXPECT_TRUE(monitor.StartMovieScreen(0x71));
    EXPECT_TRUE(monitor.Stop());
    EXPECT_TRUE(monitor.StartMovieScreen(0x71));
    monitor.RunIteration();
    EXPECT_EQ(monitor.ScriptedMovie(), g_lastScripted);
}

TEST_F(LoadingMonitorTest, TipsDefaultKeepAndReplaceWithoutStaleElements) {
    LoadingMonitor monitor(TestHooks());
    ASSERT_EQ(monitor.GeneralTips().Count(), 2u);
    EXPECT_STREQ(monitor.GeneralTips()[0].CStr(), "LTIP001TEXT");

    FlashMovie movie("m", 1, 15.0f);
    const Array<Name> three = Tips({"A", "B", "C"});
    const Array<Name> one = Tips({"D"});
    monitor.SetTips(&three, &one);
    monitor.SetTips(nullptr, nullptr);  // kept
    monitor.PushTips(&movie);
    EXPECT_EQ(movie.ArrayLength("GeneralTips"), 3u);
    EXPECT_STREQ(movie.GetVariable("SpecificTips[0]"), "D");

    monitor.SetTips(&one, nullptr);
    monitor.PushTips(&movie);
    EXPECT_EQ(movie.ArrayLength("GeneralTips"), 1u);
    EXPECT_STREQ(movie.GetVariable("GeneralTips[0]"), "D");
    EXPECT_EQ(movie.GetVariable("GeneralTips[2]"), nullptr);
}

TEST_F(LoadingMonitorTest, HeartbeatPutsTheBlackTextureBackWhenIdle) {
    LoadingMonitor monitor(TestHooks());
    monitor.Activate();
    monitor.SetBackgroundTexture(kPicture);
    monitor.Heartbeat();
    EXPECT_EQ(monitor.BackgroundTexture(), kPicture);
    monitor.SetResetBackgroundWhenIdle(true);
    monitor.Heartbeat();
    EXPECT_EQ(monitor.BackgroundTexture(), kBlack);
    EXPECT_EQ(monitor.LoadingMovie()->ImageOf("LoadingTexture"), kBlack.Value());
}

// Shown time at which the indicator hides, for a save ending at endAt.
uint32_t HiddenAt(uint32_t endAt) {
    LoadingMonitor monitor(TestHooks());
    monitor.Activate();
    monitor.SetSaving(true);
    EXPECT_TRUE(monitor.SavingMovie()->IsVisible());
    uint32_t last = 1;
    for (int step = 0; step < 1000; ++step) {
        if (last >= endAt)
            monitor.SetSaving(false);
        monitor.RunIteration();
        if (monitor.SavingShownTime() == 0) {
            EXPECT_FALSE(monitor.SavingMovie()->IsVisible());
            return last + LoadingMonitor::kSavingStep;
        }
        last = monitor.SavingShownTime();
    }
    return 0;
}

TEST_F(LoadingMonitorTest, SavingIndicatorThresholds) {
    const struct {
        uint32_t endAt;
        uint32_t minHide;
        uint32_t maxHide;
    } cases[] = {{500, 1000, 1016}, {1500, 3100, 3116}, {3300, 3300, 3332}};
    for (const auto& c : cases) {
        const uint32_t hidden = HiddenAt(c.endAt);
        EXPECT_GE(hidden, c.minHide) << c.endAt;
        EXPECT_LE(hidden, c.maxHide) << c.endAt;
    }
}

// The thread's own endings and the main thread's Start and Stop race; the
// visible flag must always agree with the final requested state.
TEST(LoadingMonitorConcurrency, StartsAndStopsRacingTheThreadAreNeverLost) {
    LoadingMonitor::Hooks hooks;
    hooks.sleep = &NoSleep;
    hooks.idleWaitMs = 1980;  // heartbeats wake it
    LoadingMonitor monitor(hooks);
    monitor.Activate();
    for (int round = 0; round < 300; ++round) {
        monitor.Start(kPicture, true, nullptr, nullptr, round % 3 == 0);
        for (int beat = 0; beat < 6; ++beat)
            monitor.Heartbeat();
        if (round % 5 == 0)
            monitor.Stop();
        if (round % 7 == 0)
            monitor.StartMovieScreen(0x71);
        if (round % 7 == 3)
            monitor.Stop();
        OsLock lock(LoadingLock());
        ASSERT_EQ(IsLoadingScreenVisible(), monitor.RequestedState() != kLoadingNone) << round;
    }
}

}  // namespace
}  // namespace Yx
