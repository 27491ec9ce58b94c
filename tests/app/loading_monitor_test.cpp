/*
 * Drives the loading screen's monitor first by hand and then with its own thread. In the stepped
 * tests hooks stand in for the clock, the fade level, sleeping and presenting; the test calls
 * Heartbeat as the main thread would and RunIteration as the monitor's thread would, which makes
 * each change of state repeatable. Start, StartMovieScreen and Stop change the requested state,
 * and a following iteration carries it over to the movies. The last two tests let the thread run
 * and check what the loading lock and the Flash lock protect.
 */
#include "app/loading_monitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "object/script/lua_api.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_state.h"
#include "ui/flash/flash_fixture.h"

namespace Yx {
namespace {

// One cycle is one millisecond.
uint64_t g_now = 0;
float g_fade = 0.0f;
int g_presents = 0;
uint64_t Clock() { return g_now; }
float Fade() { return g_fade; }
void NoSleep(uint32_t) {}
void CountPresent(FlashRenderSnapshot*, uint32_t) { ++g_presents; }

const TextureRef kBlack{0x51};
const TextureRef kPicture{0x91};

LoadingMonitor::Hooks TestHooks() {
    LoadingMonitor::Hooks hooks;
    hooks.cycleCounter = &Clock;
    // Makes a step of 200 in g_now count as 0.2 s.
    hooks.secondsPerCycle = 0.001;
    hooks.idleWaitMs = 0;
    hooks.sleep = &NoSleep;
    hooks.fadeLevel = &Fade;
    hooks.present = &CountPresent;
    hooks.blackTexture = kBlack;
    // Without a thread nothing happens between calls, so a test decides when each iteration runs.
    hooks.startThread = false;
    return hooks;
}

Array<Name> Tips(std::initializer_list<const char*> names) {
    Array<Name> tips;
    for (const char* name : names)
        tips.PushBack(Name::Intern(name));
    return tips;
}

// Declares the variables the tests read back from a movie. The built-in loading movie and
// "Scripted" share it, as the monitor sets tips on both.
const std::string kLoadingMovie = test::Description(
    "Variables = [ { Path = \"bShowTip\"; Kind = \"boolean\"; }, { Path = \"bShowBG\"; Kind = \"boolean\"; }, "
    "{ Path = \"iFramesSinceStarted\"; Kind = \"number\"; }, { Path = \"RefreshTips\"; Kind = \"boolean\"; }, "
    "{ Path = \"GeneralTips\"; Kind = \"array\"; }, { Path = \"SpecificTips\"; Kind = \"array\"; } ];");

// The monitor's movies come from the Flash manager of the fixture.
class LoadingMonitorTest : public test::FlashFixture {
protected:
    std::vector<test::TestMovie> Movies() const override {
        return {{"UI/Flash/Loading/Loading", kLoadingMovie},
                {"UI/Flash/Saving/Saving", test::Description()},
                {"Scripted", kLoadingMovie}};
    }
    void SetUp() override {
        test::FlashFixture::SetUp();
        g_now = 1000;
        g_fade = 0.0f;
        g_presents = 0;
    }
    static uint32_t ScriptedRef() { return DUIMovieRef::Resolve("Scripted").Value(); }
    static uint32_t ArrayCount(const FlashMovieInstance* movie, const char* path) {
        const flashkit::Value* value = movie->View()->Get(path);
        // A path the movie lacks counts as an empty array.
        return value != nullptr ? value->ArrayCount() : 0;
    }
    // Heartbeats every gapMs, one draw step each.
    void Beat(LoadingMonitor& monitor, int count, uint64_t gapMs) {
        for (int i = 0; i < count; ++i) {
            // The clock moves before the heartbeat, so the iteration that follows sees a gap of
            // gapMs.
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
    // The refused call must leave the running screen alone, which is why the background is still
    // kPicture below.
    EXPECT_FALSE(monitor.Start(kBlack, false, nullptr, nullptr));
    EXPECT_EQ(monitor.BackgroundTexture(), kPicture);
}

TEST_F(LoadingMonitorTest, UnheldScreenEndsAfterSteadyHeartbeatsOnly) {
    LoadingMonitor monitor(TestHooks());
    monitor.Activate();
    monitor.RunIteration();  // takes Activate's heartbeat
    ASSERT_TRUE(monitor.Start(TextureRef(), true, nullptr, nullptr));
    // Stop answers false for a screen that is not held, and the screen stays: it ends through
    // heartbeats.
    EXPECT_FALSE(monitor.Stop());
    monitor.RunIteration();  // enters the screen and counts Start's heartbeat
    EXPECT_EQ(monitor.AppliedState(), kLoadingScreen);
    FlashMovieInstance* movie = monitor.LoadingMovie();
    ASSERT_NE(movie, nullptr);
    EXPECT_TRUE(movie->IsVisible());
    EXPECT_EQ(movie->layer, kLoadingMovieLayer);
    EXPECT_EQ(Text(movie, "bShowTip"), "true");
    // The black stand-in is no picture: a screen that outlasts a slow start
    // must not black out the world's frames.
    EXPECT_EQ(Text(movie, "bShowBG"), "false");

    // A gap above 0.2 s starts the count again.
    Beat(monitor, 3, 100);
    // Time passes without a heartbeat. The count had reached four (the one from Start and three
    // beats) and is lost: four further beats do not end the screen, the fifth does.
    g_now += 300;
    monitor.RunIteration();
    Beat(monitor, 4, 100);
    EXPECT_EQ(monitor.RequestedState(), kLoadingScreen);
    Beat(monitor, 1, 100);
    EXPECT_EQ(monitor.RequestedState(), kLoadingNone);
    EXPECT_FALSE(IsLoadingScreenVisible());
    EXPECT_GT(g_presents, 0);
    // The requested state is already none; it takes one more iteration for the movie to be asked
    // to hide.
    monitor.RunIteration();
    EXPECT_FALSE(movie->requestedVisible);
}

TEST_F(LoadingMonitorTest, HeldScreenStaysUntilStopped) {
    LoadingMonitor monitor(TestHooks());
    monitor.Activate();
    ASSERT_TRUE(monitor.Start(kPicture, false, nullptr, nullptr, true));
    EXPECT_TRUE(monitor.IsHeld());
    // Ten quick beats would have ended a screen that is not held, which needs five.
    Beat(monitor, 10, 10);
    EXPECT_EQ(Text(monitor.LoadingMovie(), "bShowBG"), "true");  // a picture of its own
    EXPECT_EQ(monitor.RequestedState(), kLoadingScreen);
    EXPECT_TRUE(monitor.Stop());
    EXPECT_FALSE(IsLoadingScreenVisible());
    // Nothing is left to stop, so the second call reports false.
    EXPECT_FALSE(monitor.Stop());
}

TEST_F(LoadingMonitorTest, QuietMainThreadWithFullFadeShowsAScreenWithoutTip) {
    LoadingMonitor monitor(TestHooks());
    monitor.Activate();
    monitor.RunIteration();  // takes Activate's heartbeat
    g_fade = 0.99f;
    // Quiet, but not fully faded: 0.99 is not enough to bring up a screen.
    monitor.RunIteration();
    EXPECT_EQ(monitor.RequestedState(), kLoadingNone);
    // The clock stands still in this test, so quiet means that no heartbeat came between two
    // iterations, not that some time went by.
    g_fade = 1.0f;
    monitor.Heartbeat();
    monitor.RunIteration();  // a heartbeat arrived: nothing
    EXPECT_EQ(monitor.RequestedState(), kLoadingNone);
    monitor.RunIteration();
    EXPECT_EQ(monitor.RequestedState(), kLoadingScreen);
    EXPECT_TRUE(IsLoadingScreenVisible());
    // A screen the monitor started by itself is not held, so steady heartbeats can end it without
    // a Stop.
    EXPECT_FALSE(monitor.IsHeld());
    monitor.RunIteration();
    EXPECT_EQ(Text(monitor.LoadingMovie(), "bShowTip"), "false");
}

TEST_F(LoadingMonitorTest, ScriptedScreenEndsWhenItsMovieHidesItself) {
    LoadingMonitor monitor(TestHooks());
    EXPECT_TRUE(monitor.StartMovieScreen(ScriptedRef()));  // no activation needed
    EXPECT_FALSE(monitor.StartMovieScreen(ScriptedRef()));
    // The iteration takes over the movie that StartMovieScreen asked for; ScriptedMovie gives it
    // out from then on.
    monitor.RunIteration();
    FlashMovieInstance* scripted = monitor.ScriptedMovie();
    ASSERT_NE(scripted, nullptr);
    EXPECT_EQ(scripted->layer, kScriptedLoadingLayer);
    EXPECT_EQ(Text(scripted, "RefreshTips"), "true");
    EXPECT_EQ(scripted->advanceCount, 3);  // twice when made, once drawn
    scripted->SetVisible(false);
    // Ending takes two iterations: this one notices the hidden movie and clears the requested
    // state, the next one lets go of the movie.
    monitor.RunIteration();
    EXPECT_EQ(monitor.RequestedState(), kLoadingNone);
    EXPECT_FALSE(IsLoadingScreenVisible());
    monitor.RunIteration();
    EXPECT_EQ(monitor.ScriptedMovie(), nullptr);
    EXPECT_EQ(manager->ActiveMovies().Count(), 0u);

    // Stopped before the thread took it over: the next one replaces it.
    EXPECT_TRUE(monitor.StartMovieScreen(ScriptedRef()));
    EXPECT_TRUE(monitor.Stop());
    EXPECT_TRUE(monitor.StartMovieScreen(ScriptedRef()));
    // Still a single movie: the one from the stopped request was not left behind next to the new
    // one.
    EXPECT_EQ(manager->ActiveMovies().Count(), 1u);
    monitor.RunIteration();
    EXPECT_NE(monitor.ScriptedMovie(), nullptr);
}

TEST_F(LoadingMonitorTest, TipsDefaultKeepAndReplaceWithoutStaleElements) {
    LoadingMonitor monitor(TestHooks());
    // These two tips are there before SetTips has been called.
    ASSERT_EQ(monitor.GeneralTips().Count(), 2u);
    EXPECT_STREQ(monitor.GeneralTips()[0].CStr(), "LTIP001TEXT");

    FlashMovieInstance* movie = Open("Scripted");
    ASSERT_NE(movie, nullptr);
    const Array<Name> three = Tips({"A", "B", "C"});
    const Array<Name> one = Tips({"D"});
    monitor.SetTips(&three, &one);
    // Null means no change for that list, so the three general tips and the one specific tip are
    // still pushed.
    monitor.SetTips(nullptr, nullptr);  // kept
    monitor.PushTips(movie);
    EXPECT_EQ(ArrayCount(movie, "GeneralTips"), 3u);
    EXPECT_EQ(ArrayCount(movie, "SpecificTips"), 1u);

    // The array in the movie goes from three elements to one. If it were only overwritten from the
    // front, B and C would still be shown after D.
    monitor.SetTips(&one, nullptr);
    monitor.PushTips(movie);
    EXPECT_EQ(ArrayCount(movie, "GeneralTips"), 1u);
    flashkit::KitString first;
    movie->View()->Get("GeneralTips")->Element(0)->AppendText(first);
    EXPECT_EQ(first.View(), "D");
    EXPECT_EQ(Text(movie, "RefreshTips"), "true");
}

TEST_F(LoadingMonitorTest, HeartbeatPutsTheBlackTextureBackWhenIdle) {
    LoadingMonitor monitor(TestHooks());
    monitor.Activate();
    // Set without a screen being requested, so the monitor is idle. The first heartbeat leaves the
    // picture alone because the reset is off by default.
    monitor.SetBackgroundTexture(kPicture);
    monitor.Heartbeat();
    EXPECT_EQ(monitor.BackgroundTexture(), kPicture);
    monitor.SetResetBackgroundWhenIdle(true);
    monitor.Heartbeat();
    EXPECT_EQ(monitor.BackgroundTexture(), kBlack);
}

// Shown time at which the indicator hides, for a save ending at endAt.
uint32_t HiddenAt(uint32_t endAt) {
    LoadingMonitor monitor(TestHooks());
    EXPECT_NE(monitor.SavingMovie(), nullptr);
    monitor.Activate();
    monitor.SetSaving(true);
    monitor.SavingMovie()->Advance(0.0f);  // applies the requested visibility
    EXPECT_TRUE(monitor.SavingMovie()->IsVisible());
    EXPECT_FALSE(monitor.SavingMovie()->View()->IsPlaying());
    uint32_t last = 1;
    // The bound keeps an indicator that never hides from looping forever; the 0 returned then
    // fails the lower limit of each case.
    for (int step = 0; step < 1000; ++step) {
        // Once endAt is reached this is called again on each step, so repeating it must not
        // restart or prolong the indicator.
        if (last >= endAt)
            monitor.SetSaving(false);
        monitor.RunIteration();
        if (monitor.SavingShownTime() == 0) {
            monitor.SavingMovie()->Advance(0.0f);
            EXPECT_FALSE(monitor.SavingMovie()->IsVisible());
            // The shown time falls back to 0 on hiding, so the moment is worked out as the last
            // time seen plus one step.
            return last + LoadingMonitor::kSavingStep;
        }
        last = monitor.SavingShownTime();
    }
    return 0;
}

TEST_F(LoadingMonitorTest, SavingIndicatorThresholds) {
    // How long the indicator stays depends on when the save ends. One that ends at 500 is shown
    // until about 1000, one that ends at 1500 until about 3100, and one that ends at 3300 is
    // already past both marks and hides almost at once.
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

// A script's custom screen names its movie: a name the packs hold starts
// the scripted screen, an unknown one nothing.
TEST_F(LoadingMonitorTest, AScriptsCustomScreenStartsTheMovieItNames) {
    // The script function is given only a movie name, so it needs the process's monitor, not a
    // local one.
    LoadingMonitor* monitor = LoadingMonitor::Create(TestHooks());
    ScriptState state;
    ASSERT_TRUE(state.Create());
    ASSERT_TRUE(OpenGameLibraries(state.L()));
    ASSERT_TRUE(ScriptHost::RegisterNamespace(state.L(), g_scriptFunctions_frontend));
    // The unknown name has to come first: after the other chunk the state would already be
    // kLoadingScripted.
    for (const auto& [chunk, expected] : {std::pair{"app.StartCustomLoadingScreen('UI/Flash/Loading/Custom')", kLoadingNone},
                                          std::pair{"app.StartCustomLoadingScreen('Scripted')", kLoadingScripted}}) {
        ASSERT_EQ(luaL_loadstring(state.L(), chunk), 0) << chunk;
        ASSERT_EQ(state.PCall(0, 0), 0) << chunk;
        EXPECT_EQ(monitor->RequestedState(), expected) << chunk;
    }
    // Removes the process's monitor so that it does not outlive this test.
    LoadingMonitor::Destroy();
}

using LoadingMonitorConcurrency = LoadingMonitorTest;

// The thread's own endings and the main thread's Start and Stop race; the
// visible flag must always agree with the final requested state.
TEST_F(LoadingMonitorConcurrency, StartsAndStopsRacingTheThreadAreNeverLost) {
    // Not TestHooks: the monitor starts its own thread here and uses its default clock.
    LoadingMonitor::Hooks hooks;
    hooks.sleep = &NoSleep;
    hooks.idleWaitMs = 1980;  // heartbeats wake it
    LoadingMonitor monitor(hooks);
    monitor.Activate();
    for (int round = 0; round < 300; ++round) {
        // Every third round holds the screen. In the others the six heartbeats are enough for the
        // thread to end it, possibly while the calls below are being made.
        monitor.Start(kPicture, true, nullptr, nullptr, round % 3 == 0);
        for (int beat = 0; beat < 6; ++beat)
            monitor.Heartbeat();
        if (round % 5 == 0)
            monitor.Stop();
        if (round % 7 == 0)
            monitor.StartMovieScreen(ScriptedRef());
        if (round % 7 == 3)
            monitor.Stop();
        // Flag and requested state are compared under the lock that guards their change; otherwise
        // the thread could end the screen between the two reads.
        OsLock lock(LoadingLock());
        ASSERT_EQ(IsLoadingScreenVisible(), monitor.RequestedState() != kLoadingNone) << round;
    }
}

// Atomic because the monitor's thread adds to it while the test reads it.
std::atomic<int> g_displays{0};
void CountDisplays(FlashRenderSnapshot*, uint32_t displayed) { g_displays.fetch_add(int(displayed)); }

// The thread advances and captures the loading movie under the Flash lock
// while the main thread writes its variables under the same lock.
TEST_F(LoadingMonitorConcurrency, TheThreadDisplaysTheMoviesTheMainThreadWrites) {
    LoadingMonitor::Hooks hooks;
    hooks.sleep = &NoSleep;
    hooks.present = &CountDisplays;
    // Reset before the monitor exists, when no thread can be counting.
    g_displays = 0;
    LoadingMonitor monitor(hooks);
    monitor.Activate();
    // Held, so the screen cannot end by itself while the test writes to its movie.
    ASSERT_TRUE(monitor.Start(kPicture, true, nullptr, nullptr, true));
    FlashMovieInstance* movie = monitor.LoadingMovie();
    ASSERT_NE(movie, nullptr);
    const Name frames = Name::Intern("iFramesSinceStarted");
    const Name tips = Name::Intern("GeneralTips");
    // Entering the loading screen resets the counter on the thread: write
    // only once it has shown a frame, and at least once, so that the last
    // write is the value read back however the threads are scheduled.
    for (int spins = 0; g_displays.load() == 0 && spins < 100000000; ++spins)
        std::this_thread::yield();
    // The wait above is bounded, so a thread that never displays anything fails here instead of
    // hanging the test.
    ASSERT_GT(g_displays.load(), 0);
    const int first = g_displays.load();
    int writes = 0;
    // Runs until the thread has shown 20 more frames, so that writes and draws really overlap; the
    // limit on writes ends the loop if the thread stalls.
    for (; writes < 1000000 && (writes == 0 || g_displays.load() < first + 20); ++writes) {
        movie->SetNumber(frames, float(writes));
        // The handle is looked up and used within one hold of the lock, so the thread cannot
        // advance the movie in between.
        OsLock lock(FlashLock());
        if (FlashVarHandle* handle = movie->GetVar(tips))
            handle->SetString("tip", writes % 4);
        std::this_thread::yield();
    }
    EXPECT_GE(g_displays.load(), first + 20);
    EXPECT_TRUE(monitor.Stop());
    OsLock lock(FlashLock());
    // The loop adds one after the last write: after three writes, 0, 1 and 2, writes is 3 and the
    // movie must hold 2.
    EXPECT_EQ(Number(movie, "iFramesSinceStarted"), double(writes - 1));
}

}  // namespace
}  // namespace Yx
