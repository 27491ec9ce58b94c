/*
 * Tests the background device swap loop and the startup video playback that runs with it, without
 * a real device or real video data. A counting probe stands in for the device hooks, so each test
 * can let the loop run, stop it, and then compare takes with releases and binds with unbinds. The
 * playback tests share a fixture that supplies a player, an empty file for every video name and a
 * fixed cycle counter, which makes the random sound track predictable. Results are read after the
 * loop has been stopped or the playback joined.
 */
#include "app/startup_videos.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "app/auto_swap.h"
#include "core/random_generator.h"
#include "platform/video/video_player.h"
#include "render/scene/data/render_settings_data.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_system.h"

namespace Yx {
namespace {

// Hooks over counters: the device is taken and given back, the binding
// follows the thread that took it, and a period is a yield.
struct SwapProbe {
    // Takes minus releases, so zero at the end means they balance. The fields are atomic because
    // the loop changes them while the test thread reads them.
    std::atomic<int> held{0};
    std::atomic<int> acquires{0};
    std::atomic<bool> bound{false};
    std::atomic<int> binds{0};
    std::atomic<int> unbinds{0};
    std::atomic<bool> quit{false};

    // The lambdas capture nothing and reach the probe through the user pointer, so the probe must
    // outlive any AutoSwap built from these hooks. The tests declare it first for that reason.
    AutoSwap::Hooks Hooks() {
        AutoSwap::Hooks hooks;
        hooks.user = this;
        hooks.acquireDevice = [](void* u) {
            auto* p = static_cast<SwapProbe*>(u);
            p->held.fetch_add(1);
            p->acquires.fetch_add(1);
        };
        hooks.releaseDevice = [](void* u) { static_cast<SwapProbe*>(u)->held.fetch_sub(1); };
        // One flag for the whole probe: it gives the same answer whichever thread asks.
        hooks.boundToThisThread = [](void* u) { return static_cast<SwapProbe*>(u)->bound.load(); };
        hooks.bindToThisThread = [](void* u) {
            auto* p = static_cast<SwapProbe*>(u);
            p->bound = true;
            p->binds.fetch_add(1);
        };
        hooks.unbind = [](void* u) {
            auto* p = static_cast<SwapProbe*>(u);
            p->bound = false;
            p->unbinds.fetch_add(1);
        };
        hooks.waitPeriod = [](void*) { std::this_thread::yield(); };
        hooks.quitting = [](void* u) { return static_cast<SwapProbe*>(u)->quit.load(); };
        return hooks;
    }
};

TEST(AutoSwapConcurrency, CyclesUntilStoppedAndGivesTheBindingBack) {
    SwapProbe probe;
    AutoSwap swap(probe.Hooks());
    ASSERT_TRUE(swap.IsRunning());
    // Waiting for three cycles is what lets the test expect at least three acquires below. There
    // is no timeout, so a loop that never cycles hangs here.
    while (swap.Cycles() < 3)
        std::this_thread::yield();
    swap.Stop();
    EXPECT_FALSE(swap.IsRunning());
    EXPECT_EQ(probe.held.load(), 0);     // every take given back
    EXPECT_EQ(probe.binds.load(), 1);    // bound once, kept while bound
    EXPECT_EQ(probe.unbinds.load(), 1);  // and not left behind
    EXPECT_FALSE(probe.bound.load());
    // A lower bound, because the loop may go round again before the stop takes effect.
    EXPECT_GE(probe.acquires.load(), 3);
}

TEST(AutoSwapConcurrency, QuitEndsTheLoop) {
    SwapProbe probe;
    AutoSwap swap(probe.Hooks());
    probe.quit = true;
    swap.Stop();  // returns because the body ended by itself or by the flag
    EXPECT_EQ(probe.held.load(), 0);
    // Compared with each other and not with 1: the loop may see the flag before it ever binds,
    // which leaves both at 0.
    EXPECT_EQ(probe.binds.load(), probe.unbinds.load());
}

// The game's hooks bind the texture type to the thread while it runs and
// put the earlier binding back when it stops.
TEST(AutoSwapConcurrency, GameHooksBindTheTextureTypeAndRestoreIt) {
    ASSERT_TRUE(Rs_Init());
    Rs_Descriptor& texture = Texture::StaticRsDescriptor();
    // Marker values planted before the loop starts, so that the checks at the end can tell a
    // restored binding from a cleared one.
    texture.boundThread[0] = 77;
    texture.boundThread[1] = 3;
    // Static so that the captureless lambda can reach it. It is set to false separately because a
    // static keeps its value if the test is repeated in one process.
    static std::atomic<bool> s_seenBound{false};
    s_seenBound = false;
    AutoSwap::Hooks hooks = AutoSwap::GameHooks();
    hooks.waitPeriod = [](void*) {
        if (Texture::StaticRsDescriptor().IsBoundThread())
            s_seenBound = true;
        std::this_thread::yield();
    };
    {
        // The inner scope destroys the swap, and so ends its loop, before the binding is checked.
        AutoSwap swap(hooks);
        while (swap.Cycles() < 2)
            std::this_thread::yield();
    }
    EXPECT_TRUE(s_seenBound.load());
    EXPECT_EQ(texture.boundThread[0], 77);
    EXPECT_EQ(texture.boundThread[1], 3);
    // The descriptor is static and outlives this test, so the planted values must not stay in it.
    texture.boundThread[0] = texture.boundThread[1] = -1;
    Rs_Shutdown();
}

TEST(StartupVideos, LegalSuffixByLanguage) {
    // Languages 1, 3 and 5 have a legal video of their own; 0, 6 and the out-of-range -1 all give
    // the plain name.
    const struct {
        int32_t language;
        const char* legal;
    } cases[] = {{0, "Data/Binks/Legal.bik"},    {1, "Data/Binks/Legal_FR.bik"}, {3, "Data/Binks/Legal_DE.bik"},
                 {5, "Data/Binks/Legal_JA.bik"}, {6, "Data/Binks/Legal.bik"},    {-1, "Data/Binks/Legal.bik"}};
    for (const auto& c : cases) {
        String names[3];
        StartupVideoNames(c.language, names);
        EXPECT_STREQ(names[1].CStr(), c.legal) << c.language;
        EXPECT_STREQ(names[0].CStr(), "Data/Binks/ESRB.bik");
        EXPECT_STREQ(names[2].CStr(), "Data/Binks/Vantor_Yx_Logo.bik");
    }
}

// Each switch is turned off once with the others on, so ignoring any one of them fails its own
// line.
TEST(StartupVideos, StartConditionNeedsAllThreeSwitches) {
    EXPECT_TRUE(ShouldPlayStartupVideos(true, true, true));
    EXPECT_FALSE(ShouldPlayStartupVideos(false, true, true));
    EXPECT_FALSE(ShouldPlayStartupVideos(true, false, true));
    EXPECT_FALSE(ShouldPlayStartupVideos(true, true, false));
}

// Every video name resolves to one existing file.
std::string g_videoFile;
// Ignores the name asked for. It reads a global that SetUp fills before any playback starts.
String ResolveToFile(const char*) { return String(g_videoFile.c_str()); }

class StartupVideosConcurrency : public testing::Test {
protected:
    void SetUp() override {
        // One file per test: CTest runs the tests in parallel processes.
        g_videoFile = testing::TempDir() + "startup_videos_" +
                      testing::UnitTest::GetInstance()->current_test_info()->name() + ".bik";
        // The file only has to exist; it stays empty, and the player is told below how many frames
        // to give.
        FILE* f = std::fopen(g_videoFile.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        player = VideoPlayer::Create(false);
        player->SetNullVideoFrames(2);
    }
    void TearDown() override {
        VideoPlayer::Destroy();
        std::remove(g_videoFile.c_str());
    }
    // Call only after SetUp has created the player. The hooks point at the fixture's probe, which
    // outlives the videos object local to each test.
    StartupVideos::Settings Settings() {
        StartupVideos::Settings settings;
        settings.player = player;
        settings.autoSwap = probe.Hooks();
        settings.resolvePath = &ResolveToFile;
        // The high half is 7 and the low half 5, so the expected seed is 5 ^ 7 = 2 on every run.
        settings.cycleCounter = [] { return uint64_t(0x0000000700000005ull); };
        return settings;
    }
    VideoPlayer* player = nullptr;
    SwapProbe probe;
};

TEST_F(StartupVideosConcurrency, PlaysAllThreeAndLeavesTheGameGeneratorsAlone) {
    SimRandom().Seed(1234);
    LocalRandom().Seed(99);
    // The next values are noted before playback; a draw from either generator during it would
    // change what Peek returns afterwards.
    const uint32_t simNext = SimRandom().Peek();
    const uint32_t localNext = LocalRandom().Peek();
    StartupVideos videos;
    ASSERT_TRUE(videos.Start(Settings()));
    videos.Join();
    EXPECT_TRUE(videos.HasEnded());
    EXPECT_EQ(videos.VideosPlayed(), 3u);
    EXPECT_EQ(SimRandom().Peek(), simNext);
    EXPECT_EQ(LocalRandom().Peek(), localNext);
    // The draw is the first value of a generator seeded 5 ^ 7, modulo 3.
    RandomGenerator expected(5u ^ 7u);
    EXPECT_EQ(videos.LogoSoundTrack(), int32_t(expected.Next() % 3));
    EXPECT_EQ(player->SoundTrackOverride(), -1);  // put back after the logo
    EXPECT_EQ(probe.held.load(), 0);
    EXPECT_EQ(probe.binds.load(), probe.unbinds.load());
}

TEST_F(StartupVideosConcurrency, QuitStopsThePlayback) {
    VideoPlaybackHooks hooks;
    // Asks to quit from the first query on, so not even one video counts as played. The hooks are
    // set before Start so that playback sees them from its beginning.
    hooks.quitRequested = [](void*) { return true; };
    player->SetHooks(hooks);
    StartupVideos videos;
    ASSERT_TRUE(videos.Start(Settings()));
    videos.Join();
    EXPECT_EQ(videos.VideosPlayed(), 0u);
    EXPECT_EQ(player->SoundTrackOverride(), -1);
}

TEST(StartupVideos, NothingStartsWithoutAPlayer) {
    StartupVideos videos;
    EXPECT_FALSE(videos.Start(StartupVideos::Settings()));
    // A playback that never started also counts as ended, so code that polls for the end does not
    // wait forever.
    EXPECT_TRUE(videos.HasEnded());
}

}  // namespace
}  // namespace Yx
