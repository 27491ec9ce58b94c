// A blocking full-screen video in a game of two peers: each pass of the
// loop serves the session's connections through the player's hook, so a
// video longer than the connections' time-out ends with the peers still
// linked; a loop that left them unserved has the other peer drop this one.
// Two sockets on the in-process online hub and the sample clip; the pass
// clock, the video's clock and the sockets' time all run on one virtual
// clock, so nothing waits. Without a graphics device no frame is drawn, so
// the video is ended by a quit after 2.5 s, past the 1 s time-out.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "net/socket_world.h"
#include "platform/video/video_codec.h"
#include "platform/video/video_player.h"
#include "resources/files/file_system.h"
#include "support/test_support.h"
#include "video/bink_video_instance.h"
#include "video/video_fullscreen.h"
#include "video/video_support.h"

namespace Yx {
namespace {

// The one clock of the test [s].
double g_now = 0.0;

class VirtualVideoClock : public VideoClock {
public:
    uint64_t NowMicroseconds() const override { return uint64_t(g_now * 1.0e6); }
};

struct Served {
    test::SocketWorld* world = nullptr;
    int videoPeer = 0;
    // The loop serves the video machine's connections (the other machine
    // runs its frames regardless).
    bool serve = true;
};

TEST(VideoSessionService, AVideoLongerThanTheTimeOutEndsWithThePeersStillLinkedOnlyWhenServed) {
    for (const bool serve : {true, false}) {
        SCOPED_TRACE(serve ? "served" : "unserved");
        test::TraceCapture quiet;
        test::SocketWorld world;
        const int a = world.AddPeer();
        const int b = world.AddPeer();
        world.Link(a, b);
        world.Socket(a).SetTimeout(1000);
        world.Socket(b).SetTimeout(1000);
        world.Run(16);  // pings have gone both ways
        world.Take(a);
        world.Take(b);

        g_now = 0.0;
        static VirtualVideoClock s_clock;
        const VideoCodecEnvironment previous = GetVideoCodecEnvironment();
        VideoCodecEnvironment environment;
        environment.clock = &s_clock;  // files read whole, no sound
        SetVideoCodecEnvironment(environment);
        VideoPlayer* player = VideoPlayer::Create(false);
        ASSERT_NE(player, nullptr);
        InstallVideoSupport(*player);
        static Served s_served;
        s_served = Served{&world, a, serve};
        VideoPlaybackHooks hooks;
        hooks.user = &s_served;
        hooks.nowSeconds = [](void*) { return g_now; };
        hooks.waitFrame = [](void*) { g_now += 1.0 / 30.0; };
        hooks.quitRequested = [](void*) { return g_now > 2.5; };
        hooks.updateSystems = [](void* user, float seconds) {
            auto& served = *static_cast<Served*>(user);
            if (served.serve) {
                served.world->Step(seconds);
                return;
            }
            served.world->SetSilent(served.videoPeer, true);
            served.world->Step(seconds);
            served.world->SetSilent(served.videoPeer, false);
        };
        player->SetHooks(hooks);
        const std::string path = std::string(YX_TEST_WORLD_DATA) + "/Data/Binks/Sample.bik";
        EXPECT_EQ(PlayVideoFullscreen(*player, path.c_str(), false, false, false, false), VideoResult::Quit);
        VideoPlayer::Destroy();
        SetVideoCodecEnvironment(previous);

        const int32_t seen = world.Socket(b).FindConnection(world.Id(a));
        if (serve) {
            ASSERT_GE(seen, 0);
            EXPECT_EQ(world.Socket(b).OwnerState(seen, test::kKeyA), kNetLink_Connected);
            EXPECT_TRUE(world.Take(b).empty());
        } else {
            EXPECT_LT(seen, 0);
            EXPECT_FALSE(world.Take(b).empty());  // b heard a leave
        }
    }
}

}  // namespace
}  // namespace Yx
