// The start-up videos: the rating, legal and logo videos, played full screen
// on the "Video Playback" thread while the main thread goes on loading, with
// AutoSwap beside them.
//
// Start and HasEnded/Wait/Join are called by the main thread; the body runs
// on the video thread, which alone writes the player's sound-track override.
#pragma once
#include <atomic>
#include <cstdint>

#include "app/auto_swap.h"
#include "core/string.h"
#include "core/thread.h"

namespace Yx {

class VideoPlayer;

// The legal video's language suffix: "_FR" for 1, "_IT" 2, "_DE" 3, "_ES" 4,
// "_JA" 5; empty for any other language.
const char* LegalVideoSuffix(int32_t language);
// The three videos' names in the order they play.
void StartupVideoNames(int32_t language, String names[3]);

class StartupVideos {
public:
    // resolvePath turns a data name into the file to open (the read root's
    // full path; null: the name as given). cycleCounter seeds the draw of
    // the logo's sound track (null: the processor's cycle counter).
    struct Settings {
        VideoPlayer* player = nullptr;
        int32_t language = 0;
        AutoSwap::Hooks autoSwap;
        String (*resolvePath)(const char* name) = nullptr;
        uint64_t (*cycleCounter)() = nullptr;
    };

    ~StartupVideos();

    // Creates and resumes "Video Playback". False when the thread could not
    // be made (start-up then goes on without videos).
    bool Start(const Settings& settings);
    bool IsStarted() const { return m_thread != nullptr; }
    // True once the body has returned (or nothing was started).
    bool HasEnded() const;
    // Waits without limit for the thread and deletes it.
    void Join();

    // The sound track drawn for the logo (-1 until drawn).
    int32_t LogoSoundTrack() const { return m_logoTrack.load(); }
    uint32_t VideosPlayed() const { return m_played.load(); }

private:
    int32_t Body();

    Settings m_settings;
    Thread* m_thread = nullptr;
    std::atomic<bool> m_ended{false};
    std::atomic<int32_t> m_logoTrack{-1};
    std::atomic<uint32_t> m_played{0};
};

// Whether start-up plays the videos: enablePrerenders, playOpeningLogo and
// bDisplayStartupDialog all set.
bool ShouldPlayStartupVideos(bool enablePrerenders, bool playOpeningLogo, bool displayStartupDialog);

}  // namespace Yx
