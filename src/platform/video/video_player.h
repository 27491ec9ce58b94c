// The video player and its instances. VideoInstance is the interface every
// open video offers; the codec-backed instance lives above this library
// (the video library) and reaches the player through the instance factory
// installed at start-up. Without one the player makes null instances: an
// instance opens for any existing file and shows a solid colour; its frame
// position advances while playing and not paused, and wraps or stops at the
// end as its loop flag says.
//
// Full-screen playback blocks: with a driver installed (the video library's
// loops) it decodes and draws; without one it waits out the configured
// number of frames (none: it returns at once) through the caller's hooks,
// which poll input (any button skips a skippable video) and report a quit
// request.
//
// Threading: the instance list is guarded by the player's lock; an
// instance's decoding state by the codec lock of its implementation, always
// taken after the player's lock. The render thread runs CopyFrames,
// RenderThreadUpdate and PurgeDeletedInstances; any thread opens and
// releases instances. An instance the render thread holds (busy) is only
// marked on release and deleted by the render thread's purge.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/array.h"
#include "core/string.h"
#include "platform/os/os_sync.h"

namespace Yx {

class VideoInstance {
public:
    virtual ~VideoInstance() = default;

    // The operations every video offers. The material, texture and render
    // context are the render library's objects, opaque here.
    virtual void SetLooping(bool looping) = 0;
    virtual bool IsLooping() const = 0;
    // Unpauses (a null instance that ran to its end starts again).
    virtual void Play() = 0;
    virtual void Pause() = 0;
    // Goes to the first frame.
    virtual void Rewind() = 0;
    virtual bool IsPaused() const = 0;
    // Ended, or cannot play.
    virtual bool IsFinished() const = 0;
    // Looping and suspended.
    virtual bool IsParked() const = 0;
    // Stops or resumes decoding; resuming rewinds.
    virtual void SetSuspended(bool suspended) = 0;
    // Shows the video through the material's texture slots; only the first
    // material attached counts.
    virtual void AttachMaterialTarget(void* material) = 0;
    // Each new frame is drawn into texture (null: none).
    virtual void SetRenderTarget(void* texture) = 0;
    // Takes effect at the next open.
    virtual void SetVolume(float volume) = 0;
    // Draws the current frame into the context's colour target.
    virtual void Draw(void* renderContext, bool stretch) = 0;

    // The render thread's steps, run by the player under its lock (the
    // implementation takes its codec lock). A null instance has none.
    // Before a frame begins: readies the frame buffers and holds the video.
    virtual void CopyFrame() {}
    // During the frame: decodes the due frame into the planes.
    virtual void UploadFrame(void* renderContext) { (void)renderContext; }
    // After the frame: holds the video again for the next frame.
    virtual void AfterFrame() {}
    // The frame number the decoder shows (1-based; 0 before any).
    virtual uint32_t CurrentFrame() const { return 0; }

    // The older names, kept for their callers.
    // True when the state changed (pausing a paused video takes no effect).
    bool Pause(bool paused);
    bool IsPlaying() const { return !IsPaused(); }
    // Readies the first frame without playing.
    void Prepare() { Rewind(); }
    void SetLoop(bool loop) { SetLooping(loop); }
    bool Loops() const { return IsLooping(); }
    void SetTargetTexture(void* texture) { SetRenderTarget(texture); }
    void* TargetTexture() const { return m_renderTarget; }

    bool IsOpen() const { return m_open; }
    const String& Path() const { return m_path; }
    // The read-ahead the opener asked for (-1: the default).
    int32_t StartArgument() const { return m_ioSize; }
    float Volume() const { return m_volume; }
    // The sound track the video opened with (-1: none).
    int32_t SoundTrack() const { return m_soundTrack; }

    // The render thread holds the instance for the current frame.
    std::atomic<bool> inUse{false};
    // The render thread deletes it after the frame.
    std::atomic<bool> markedForDeletion{false};
    // The player's frame counter at the last upload.
    uint32_t lastUploadFrame = 0;

protected:
    VideoInstance(const char* path, int32_t ioSize, float volume, int32_t soundTrack)
        : m_path(path != nullptr ? path : ""), m_ioSize(ioSize), m_volume(volume), m_soundTrack(soundTrack) {}

    String m_path;
    void* m_renderTarget = nullptr;
    int32_t m_ioSize;
    float m_volume;
    int32_t m_soundTrack;
    bool m_open = true;
};

// The instance the player makes without a codec: a solid colour, a frame
// position moved by Advance.
class NullVideoInstance final : public VideoInstance {
public:
    NullVideoInstance(const char* path, uint32_t frameCount, uint32_t colour, int32_t ioSize, float volume,
                      int32_t soundTrack);

    void SetLooping(bool looping) override { m_loop = looping; }
    bool IsLooping() const override { return m_loop; }
    void Play() override;
    using VideoInstance::Pause;
    void Pause() override { m_paused = true; }
    void Rewind() override { m_frame = 0; }
    bool IsPaused() const override { return m_paused; }
    bool IsFinished() const override { return !m_loop && m_frame >= m_frameCount; }
    bool IsParked() const override { return m_loop && m_suspended; }
    void SetSuspended(bool suspended) override;
    void AttachMaterialTarget(void* material) override;
    void SetRenderTarget(void* texture) override { m_renderTarget = texture; }
    void SetVolume(float volume) override { m_volume = volume; }
    void Draw(void*, bool) override {}
    uint32_t CurrentFrame() const override { return m_frame + 1; }

    // Moves on by whole frames while playing and not suspended.
    void Advance(uint32_t frames);
    uint32_t Frame() const { return m_frame; }
    uint32_t FrameCount() const { return m_frameCount; }
    // The colour every frame shows (0xAARRGGBB).
    uint32_t SolidColour() const { return m_colour; }
    void* MaterialTarget() const { return m_material; }

private:
    void* m_material = nullptr;
    uint32_t m_frameCount;
    uint32_t m_colour;
    uint32_t m_frame = 0;
    bool m_paused = true;
    bool m_loop = false;
    bool m_suspended = false;
};

enum class VideoResult : uint8_t {
    Played,     // ran to its end
    Skipped,    // a button ended it
    Quit,       // the application is quitting
    NotPlayed,  // playback is off or the file is missing
};

// Buttons full-screen playback reacts to, as pollInput answers them.
enum VideoInputBits : uint32_t {
    kVideoInputAny = 0x1,          // any button went down
    kVideoInputStart = 0x2,        // the start button went down this frame
    kVideoInputB = 0x4,            // the B button went down this frame
    kVideoInputGamepadMode = 0x8,  // a gamepad is the active device
};

// What full-screen playback calls once per pass. Null members do nothing
// (no button, no quit, no wait, no focus loss).
struct VideoPlaybackHooks {
    // Polls the devices (without dispatching their events) and runs the
    // input update; true when any button went down. Used when pollInput is
    // null.
    bool (*pollButtons)(void* user) = nullptr;
    // Polls the devices and updates input by seconds; answers VideoInputBits.
    uint32_t (*pollInput)(void* user, float seconds) = nullptr;
    // Updates audio by seconds, lets the resource system finish a few loads
    // and unloads, and serves the session's connections without stepping
    // the game (nothing outside a session).
    void (*updateSystems)(void* user, float seconds) = nullptr;
    // Whether play is held for focus loss (a session exists and says so).
    bool (*pauseForFocusLoss)(void* user) = nullptr;
    bool (*quitRequested)(void* user) = nullptr;
    // On the main thread: pumps the window's messages.
    void (*pumpMessages)(void* user) = nullptr;
    // Waits one pass's time.
    void (*waitFrame)(void* user) = nullptr;
    // Monotonic seconds (null: the performance counter).
    double (*nowSeconds)(void* user) = nullptr;
    void* user = nullptr;
};

class VideoPlayer;

// What the video library installs: the codec-backed instances, the loops
// that decode and draw full screen, and the game audio's ducking. Null
// members keep the null behaviour.
struct VideoPlayerServices {
    // Opens a file (ioSize -1: the default read-ahead) or a block of memory
    // (the bytes are copied); null when it cannot be opened.
    VideoInstance* (*openFile)(const char* path, int32_t ioSize, bool degamma, float volume,
                               int32_t soundTrack) = nullptr;
    VideoInstance* (*openMemory)(const uint8_t* bytes, size_t size, bool degamma, float volume,
                                 int32_t soundTrack) = nullptr;
    VideoResult (*playFullscreen)(VideoPlayer& player, const char* path, bool pausable, bool skippable,
                                  bool duckGameAudio, bool degamma) = nullptr;
    VideoResult (*playFullscreenWithSubtitles)(VideoPlayer& player, const char* path) = nullptr;
    // Starts a ducking of the game's music and effects (answers its id) and
    // ends one.
    int32_t (*duckGameAudio)() = nullptr;
    void (*stopDucking)(int32_t id) = nullptr;
    // The calling thread holds the graphics device (the render thread is not
    // drawing); null: never.
    bool (*callerOwnsDevice)() = nullptr;
    // The device's targets are going: the implementation's own render
    // objects let go.
    void (*freeRenderTargets)() = nullptr;
    // The player and its instances are gone: what they held elsewhere is
    // given back, on the destroying thread.
    void (*destroyed)() = nullptr;
};

class VideoPlayer {
public:
    // audioEnabled: whether videos may play sound.
    static VideoPlayer* Create(bool audioEnabled);
    // Deletes every instance and the player, then frees the render targets.
    static void Destroy();
    static void DestroyGlobal() { Destroy(); }
    static VideoPlayer* Get();

    // Null when the file cannot be opened. ioSize tunes how the file is read
    // (-1: the default read-ahead). The instance belongs to the player until
    // ReleaseInstance.
    VideoInstance* OpenInstance(const char* path, int32_t ioSize = -1, bool degamma = true);
    // A video held in memory (a video resource's bytes, copied).
    VideoInstance* OpenInstanceForFlash(const uint8_t* bytes, size_t size, bool degamma = true);
    // Deletes at once unless the render thread holds it and the caller does
    // not own the device: then marks it, and the render thread's purge
    // deletes it after the frame. Null and unknown instances are ignored.
    void ReleaseInstance(VideoInstance* instance);
    // Deletes the marked instances the render side no longer holds (the
    // main thread's safe point when no render thread runs). Answers how
    // many.
    uint32_t ReleaseMarkedInstances();
    // Lets go of every instance's target texture and the implementation's
    // render objects (the device is going).
    void FreeRenderTargets();
    uint32_t InstanceCount() const;
    VideoInstance* InstanceAt(uint32_t index) const;

    // The render thread's three steps of each frame it draws.
    void CopyFrames();
    void RenderThreadUpdate(void* renderContext);
    void PurgeDeletedInstances();
    uint32_t FrameCounter() const { return m_frameCounter.load(); }

    // Blocks until the video ends, is skipped (when skippable) or the
    // application quits. duckGameAudio silences the game's music and
    // effects meanwhile.
    VideoResult PlayFullscreen(const char* path, bool pausable, bool skippable, bool duckGameAudio,
                               bool degamma = true);
    VideoResult PlayFullscreenWithSubtitles(const char* path);

    // false: ducks the game's music and effects; true: ends that ducking.
    void DuckGameAudio(bool restore);
    int32_t DuckingId() const { return m_duckingId.load(); }

    void SetHooks(const VideoPlaybackHooks& hooks) { m_hooks = hooks; }
    const VideoPlaybackHooks& Hooks() const { return m_hooks; }
    void SetServices(const VideoPlayerServices& services) { m_services = services; }
    const VideoPlayerServices& Services() const { return m_services; }
    // Nothing plays while off.
    void SetPlaybackEnabled(bool enabled) { m_playbackEnabled.store(enabled); }
    bool PlaybackEnabled() const { return m_playbackEnabled.load(); }
    bool IsPlaying() const { return m_playing.load(); }
    void SetPlaying(bool playing) { m_playing.store(playing); }
    bool AudioEnabled() const { return m_audioEnabled; }
    bool GameAudioDucked() const { return m_ducked.load(); }

    // The sound track a video opens with at volume: none (-1) at volume 0
    // or below; the override when set; else 2 x the pair + (profanity ? 0 :
    // 1).
    int32_t SoundTrackFor(float volume) const;
    // -1: the video's own sound track; otherwise the track of the next video
    // opened.
    void SetSoundTrackOverride(int32_t track) { m_soundTrack.store(track); }
    int32_t SoundTrackOverride() const { return m_soundTrack.load(); }
    void SetSoundTrackPair(int32_t pair) { m_soundTrackPair.store(pair); }
    int32_t SoundTrackPair() const { return m_soundTrackPair.load(); }
    void SetProfanity(bool on) { m_profanity.store(on); }
    bool Profanity() const { return m_profanity.load(); }
    void SetVideoVolume(float volume) { m_videoVolume.store(volume); }
    float VideoVolume() const { return m_videoVolume.load(); }

    // The subtitled video's path and subtitle name (empty outside it), the
    // Flash video pause switch, and the subtitled video's frame number.
    String VideoPath() const;
    String SubtitleName() const;
    void SetSubtitledVideo(const String& path, const String& subtitleName);
    bool FlashVideoPauseEnabled() const { return m_flashPause.load(); }
    void SetFlashVideoPauseEnabled(bool on) { m_flashPause.store(on); }
    float PublishedFrame() const { return m_publishedFrame.load(); }
    void PublishFrame(float frame) { m_publishedFrame.store(frame); }

    // The null player's length of a video in frames, 0 = none.
    void SetNullVideoFrames(uint32_t frames) { m_nullFrames = frames; }

    OsCriticalSection& Lock() { return m_lock; }

private:
    explicit VideoPlayer(bool audioEnabled);
    ~VideoPlayer();
    VideoInstance* List(VideoInstance* instance);
    VideoResult PlayNull(const char* path, bool skippable, bool duckGameAudio);

    mutable OsCriticalSection m_lock;
    Array<VideoInstance*> m_instances;
    VideoPlaybackHooks m_hooks;
    VideoPlayerServices m_services;
    std::atomic<uint32_t> m_frameCounter{0};
    std::atomic<bool> m_playbackEnabled{true};
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_ducked{false};
    std::atomic<int32_t> m_soundTrack{-1};
    std::atomic<int32_t> m_soundTrackPair{0};
    std::atomic<bool> m_profanity{true};
    std::atomic<float> m_videoVolume{1.0f};
    std::atomic<int32_t> m_duckingId{-1};
    std::atomic<bool> m_flashPause{false};
    std::atomic<float> m_publishedFrame{0.0f};
    mutable OsCriticalSection m_textLock;
    String m_videoPath;
    String m_subtitleName;
    uint32_t m_nullFrames = 0;
    bool m_audioEnabled;
};

}  // namespace Yx
