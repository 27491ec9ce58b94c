/*
 * Plays three videos in a row on a separate thread while the main thread polls HasEnded or waits
 * in Join. Start copies the settings and launches Body, which reports back only through atomics.
 * The player and the functions named in the settings must stay valid until Join returns, and a new
 * Start is refused until then.
 */
#include "app/startup_videos.h"

#include "core/random_generator.h"
#include "core/thread.h"
#include "platform/os/os_time.h"
#include "platform/video/video_player.h"
#include "render/device/device_ownership.h"

namespace Yx {

namespace {

constexpr const char* kRatingVideo = "Data/Binks/ESRB.bik";
constexpr const char* kLogoVideo = "Data/Binks/Vantor_Yx_Logo.bik";
constexpr int32_t kLogoSoundTracks = 3;

}  // namespace

const char* LegalVideoSuffix(int32_t language) {
    static const char* const kSuffixes[] = {"_FR", "_IT", "_DE", "_ES", "_JA"};
    return language >= 1 && language <= 5 ? kSuffixes[language - 1] : "";
}

// Body relies on these positions: its table of steps and its test for the logo at index 2 must
// change along with the order.
void StartupVideoNames(int32_t language, String names[3]) {
    names[0] = kRatingVideo;
    names[1] = String::Format("Data/Binks/Legal%s.bik", LegalVideoSuffix(language));
    names[2] = kLogoVideo;
}

bool ShouldPlayStartupVideos(bool enablePrerenders, bool playOpeningLogo, bool displayStartupDialog) {
    return enablePrerenders && playOpeningLogo && displayStartupDialog;
}

// Body works on this object's members, so destruction blocks until the videos are over.
StartupVideos::~StartupVideos() { Join(); }

bool StartupVideos::Start(const Settings& settings) {
    if (m_thread != nullptr || settings.player == nullptr)
        return false;
    m_settings = settings;
    // The settings and the flag are written before Resume lets Body run, so it cannot see old
    // values.
    m_ended.store(false);
    m_thread = new Thread(this, &StartupVideos::Body, "Video Playback", kDeviceThreadStackSize);
    if (m_thread != nullptr && !m_thread->IsValid()) {
        delete m_thread;
        m_thread = nullptr;
    }
    if (m_thread == nullptr)
        return false;
    m_thread->Resume();
    return true;
}

// A failed Start leaves no thread and counts as ended, so a caller polling this does not hang.
bool StartupVideos::HasEnded() const { return m_thread == nullptr || m_ended.load(); }

void StartupVideos::Join() {
    if (m_thread == nullptr)
        return;
    m_thread->WaitForExit(-1);
    delete m_thread;
    m_thread = nullptr;
}

int32_t StartupVideos::Body() {
    VideoPlayer& player = *m_settings.player;
    String names[3];
    StartupVideoNames(m_settings.language, names);
    auto path = [this](const String& name) {
        return m_settings.resolvePath != nullptr ? m_settings.resolvePath(name.CStr()) : name;
    };
    {
        AutoSwap swap(m_settings.autoSwap);
        struct Step {
            bool skippable;
            bool duck;
        };
        const Step steps[3] = {{false, false}, {true, false}, {true, true}};
        for (int i = 0; i < 3; ++i) {
            if (i == 2) {
                // The logo's music varies from run to run. The draw comes
                // from a generator of this thread: the shared local one is
                // drawn by the main thread meanwhile, and the lock-step one
                // must stay as the game's set-up seeds it.
                const uint64_t counter =
                    m_settings.cycleCounter != nullptr ? m_settings.cycleCounter() : OsReadCycleCounter();
                // Both halves of the counter go into the seed: 0x0000000500000003 gives 3 ^ 5 = 6.
                // A draw of 7 then picks track 7 % 3 = 1.
                RandomGenerator generator(static_cast<uint32_t>(counter) ^ static_cast<uint32_t>(counter >> 32));
                const int32_t track = static_cast<int32_t>(generator.Next() % kLogoSoundTracks);
                m_logoTrack.store(track);
                player.SetSoundTrackOverride(track);
            }
            const VideoResult result =
                player.PlayFullscreen(path(names[i]).CStr(), false, steps[i].skippable, steps[i].duck);
            if (result == VideoResult::Played || result == VideoResult::Skipped)
                m_played.fetch_add(1);
            if (result == VideoResult::Quit)
                break;
        }
        // A quit also leaves the loop through here, so the override is taken back and the swapping
        // stopped before m_ended is raised.
        player.SetSoundTrackOverride(-1);
        swap.Stop();
    }
    m_ended.store(true);
    return 0;
}

}  // namespace Yx
