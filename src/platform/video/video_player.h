// The video player and its instances. This one is the null player: it reads
// no video data. An instance opens for any existing file and shows a solid
// colour; its frame position advances while playing and not paused, and
// wraps or stops at the end as its loop flag says. Full-screen playback
// waits out the configured number of frames (none: it returns at once)
// through the caller's hooks, which poll input (any button skips a skippable
// video) and report a quit request.
//
// Threading: instances and the list are guarded by the player's lock;
// PlayFullscreen runs on the thread that calls it (the start-up video
// thread) and touches no instance. The sound-track override is written by
// one thread (the video thread) and read by any.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/array.h"
#include "core/string.h"
#include "platform/os/os_sync.h"

namespace Yx {

class VideoInstance {
public:
    bool IsOpen() const { return m_open; }
    // True when the state changed (pausing a paused video takes no effect).
    bool Pause(bool paused);
    bool IsPaused() const { return m_paused; }
    // Starts from the current frame; a finished video starts again.
    void Play();
    bool IsPlaying() const { return m_playing; }
    // Readies the first frame without playing.
    void Prepare();
    void SetLoop(bool loop) { m_loop = loop; }
    bool Loops() const { return m_loop; }
    // The texture the frames go to, owned by the render side.
    void SetTargetTexture(void* texture) { m_target = texture; }
    void* TargetTexture() const { return m_target; }
    // Moves on by whole frames while playing and not paused.
    void Advance(uint32_t frames);
    uint32_t Frame() const { return m_frame; }
    uint32_t FrameCount() const { return m_frameCount; }
    // The colour every frame shows (0xAARRGGBB).
    uint32_t SolidColour() const { return m_colour; }
    const String& Path() const { return m_path; }
    // It ran to its end and does not loop.
    bool IsFinished() const { return !m_loop && m_frame >= m_frameCount; }
    // What the opener passed as the start argument (-1: the default).
    int32_t StartArgument() const { return m_startArgument; }

    bool inUse = false;
    bool markedForDeletion = false;

private:
    friend class VideoPlayer;
    VideoInstance(const char* path, uint32_t frameCount, uint32_t colour, int32_t startArgument);

    String m_path;
    void* m_target = nullptr;
    uint32_t m_frameCount;
    uint32_t m_colour;
    uint32_t m_frame = 0;
    int32_t m_startArgument;
    bool m_open = true;
    bool m_paused = false;
    bool m_playing = false;
    bool m_loop = false;
    bool m_prepared = false;
};

enum class VideoResult : uint8_t {
    Played,     // ran to its end
    Skipped,    // a button ended it
    Quit,       // the application is quitting
    NotPlayed,  // playback is off or the file is missing
};

// What full-screen playback calls once per frame. Null members do nothing
// (no button, no quit, no wait).
struct VideoPlaybackHooks {
    // Polls the devices (without dispatching their events) and runs the
    // input update; true when any button went down.
    bool (*pollButtons)(void* user) = nullptr;
    bool (*quitRequested)(void* user) = nullptr;
    // Waits one frame's time.
    void (*waitFrame)(void* user) = nullptr;
    void* user = nullptr;
};

class VideoPlayer {
public:
    // audioEnabled: whether videos may play sound.
    static VideoPlayer* Create(bool audioEnabled);
    static void Destroy();
    static VideoPlayer* Get();

    // Null when the file does not exist. startArgument tunes how the file is
    // read (-1: the default read-ahead); the null player keeps it. The
    // instance belongs to the player until ReleaseInstance.
    VideoInstance* OpenInstance(const char* path, int32_t startArgument = -1);
    void ReleaseInstance(VideoInstance* instance);
    // The render side's safe point: deletes the instances marked for
    // deletion that it no longer draws (in use cleared). Answers how many.
    uint32_t ReleaseMarkedInstances();
    // Lets go of every instance's target texture (the device is going).
    void FreeRenderTargets();
    uint32_t InstanceCount() const;

    // Blocks until the video ends, is skipped (when skippable) or the
    // application quits. duckGameAudio lowers the game's sound meanwhile.
    VideoResult PlayFullscreen(const char* path, bool pausable, bool skippable, bool duckGameAudio,
                               bool openFlag = false);
    VideoResult PlayFullscreenWithSubtitles(const char* path);

    void SetHooks(const VideoPlaybackHooks& hooks) { m_hooks = hooks; }
    // Nothing plays while off.
    void SetPlaybackEnabled(bool enabled) { m_playbackEnabled.store(enabled); }
    bool PlaybackEnabled() const { return m_playbackEnabled.load(); }
    bool IsPlaying() const { return m_playing.load(); }
    bool AudioEnabled() const { return m_audioEnabled; }
    bool GameAudioDucked() const { return m_ducked.load(); }
    // -1: the video's own sound track; otherwise the track of the next video
    // opened.
    void SetSoundTrackOverride(int32_t track) { m_soundTrack.store(track); }
    int32_t SoundTrackOverride() const { return m_soundTrack.load(); }
    // The null player's length of a video in frames, 0 = none.
    void SetNullVideoFrames(uint32_t frames) { m_nullFrames = frames; }

    OsCriticalSection& Lock() { return m_lock; }

private:
    explicit VideoPlayer(bool audioEnabled);
    ~VideoPlayer();

    mutable OsCriticalSection m_lock;
    Array<VideoInstance*> m_instances;
    VideoPlaybackHooks m_hooks;
    std::atomic<bool> m_playbackEnabled{true};
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_ducked{false};
    std::atomic<int32_t> m_soundTrack{-1};
    uint32_t m_nullFrames = 0;
    bool m_audioEnabled;
};

}  // namespace Yx
