/*
 * Plays a video in a blocking loop on the calling thread, once plain and once inside an overlay
 * movie. Each pass presents a frame, steps the video, services input and the other systems by the
 * elapsed time, then waits and pumps messages. The plain loop asks the instance whether it has
 * ended, while the subtitled loop asks the movie through g_overlay, which SetVideoOverlay must
 * have filled first. Both end early when playback is disabled, a quit is requested or the device
 * is lost, and then undo the player state they set.
 */
#include "video/video_fullscreen.h"

#include <algorithm>
#include <cstring>

#include "core/seam_registry.h"
#include "core/trace.h"
#include "platform/os/os_thread.h"
#include "platform/os/os_time.h"
#include "render/device/device_ownership.h"
#include "render/device/graphics_manager.h"
#include "render/device/render_context.h"
#include "video/bink_video_instance.h"

namespace Yx {

namespace {

// Each member is tested for null before it is called, so a partly filled overlay works. The loops
// read it directly, so replacing it during playback changes the very next call.
VideoOverlay g_overlay;
YX_SEAM("SetVideoOverlay", "video", g_overlay.open != nullptr);

// The pass clock: the hooks' when given, else the performance counter.
class PassClock {
public:
    // Reading the clock here makes the first Elapsed count from construction. The hooks are kept
    // by reference and must outlive the clock.
    explicit PassClock(const VideoPlaybackHooks& hooks) : m_hooks(hooks) { m_last = Now(); }
    // Seconds since the previous call (or the start), at most a pass's cap.
    float Elapsed() {
        const double now = Now();
        // A pass of 0.25 s answers 0.1 and a clock that stepped back answers 0. The excess is
        // dropped rather than carried over, since m_last takes the real time.
        const double elapsed = std::clamp(now - m_last, 0.0, double(kVideoMaxPassSeconds));
        m_last = now;
        return float(elapsed);
    }
    double Now() const {
        if (m_hooks.nowSeconds != nullptr)
            return m_hooks.nowSeconds(m_hooks.user);
        return double(OsPerformanceCounter()) / double(OsPerformanceFrequency());
    }

private:
    const VideoPlaybackHooks& m_hooks;
    double m_last = 0.0;
};

// The input, the other systems and the window, once per pass. Answers the
// input bits.
uint32_t ServicePass(const VideoPlaybackHooks& hooks, float seconds) {
    uint32_t input = 0;
    // pollInput wins when both hooks are set. With neither, the bits stay 0 and no input can pause
    // or skip.
    if (hooks.pollInput != nullptr)
        input = hooks.pollInput(hooks.user, seconds);
    else if (hooks.pollButtons != nullptr && hooks.pollButtons(hooks.user))
        input = kVideoInputAny | kVideoInputB;  // any button skips
    if (hooks.updateSystems != nullptr)
        hooks.updateSystems(hooks.user, seconds);
    return input;
}

void WaitPass(const VideoPlaybackHooks& hooks) {
    // Without a hook, the sleep keeps the loop from spinning through passes at full speed.
    if (hooks.waitFrame != nullptr)
        hooks.waitFrame(hooks.user);
    else
        OsSleep(5);
}

bool QuitRequested(const VideoPlaybackHooks& hooks) {
    return hooks.quitRequested != nullptr && hooks.quitRequested(hooks.user);
}

// Draws one frame of video into the back buffer and presents it. False when
// no frame could be begun.
bool PresentFrame(GraphicsManager* graphics, RenderContext* context, BinkVideoInstance* video, bool drawVideo,
                  void* snapshot, bool& snapshotDrew) {
    snapshotDrew = false;
    if (graphics == nullptr || context == nullptr || !graphics->BeginFrame(context)) {
        // Nothing can be shown now: the video still keeps its time, so a
        // device that never draws does not hold the loop for ever.
        if (video != nullptr) {
            OsLock lock(VideoCodecLock());
            video->Upload(nullptr);
            video->AdvanceFrame();
        }
        return false;
    }
    {
        // The codec lock covers upload and draw only. It is dropped before the overlay draws and
        // the buffers swap, so decoding is not held up by the present.
        OsLock lock(VideoCodecLock());
        if (video != nullptr)
            video->Upload(context);
        context->SetBackBufferTarget();
        // With drawVideo false the frame is still uploaded; only its draw into the back buffer is
        // left out.
        if (video != nullptr && drawVideo)
            video->DrawTo(*context, false);
    }
    // Drawn after the video, so the movie lies over it.
    if (snapshot != nullptr && g_overlay.drawSnapshot != nullptr)
        snapshotDrew = g_overlay.drawSnapshot(snapshot, *context);
    graphics->EndFrame();
    graphics->SwapBuffers();
    if (video != nullptr) {
        OsLock lock(VideoCodecLock());
        // Stepped only after the swap, so the frame just uploaded is the one presented.
        video->AdvanceFrame();
    }
    return true;
}

// The manager's current frame context is preferred, then its first one. Null is a valid answer:
// PresentFrame then draws nothing but keeps the video moving.
RenderContext* DeviceContext(GraphicsManager* graphics) {
    if (graphics == nullptr)
        return nullptr;
    if (RenderContext* context = graphics->FrameContext())
        return context;
    return graphics->FirstRenderContext();
}

}  // namespace

void SetVideoOverlay(const VideoOverlay& overlay) { g_overlay = overlay; }

const VideoOverlay& GetVideoOverlay() { return g_overlay; }

String VideoSubtitleName(const char* path) {
    if (path == nullptr)
        return String();
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    // Searching from the last part keeps a dot in a folder name from counting. "a.b/intro.en.bik"
    // gives "intro.en", and a name without a dot is returned whole.
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr ? String(name, int(dot - name)) : String(name);
}

// NotPlayed comes only from the two returns before any player state changes. Every later way out
// runs through the same release and restore code below. Disabled playback and a lost device also
// answer Played, as only a skip or a quit changes the result.
VideoResult PlayVideoFullscreen(VideoPlayer& player, const char* path, bool pausable, bool skippable,
                                bool duckGameAudio, bool degamma) {
    if (!player.PlaybackEnabled())
        return VideoResult::NotPlayed;
    VideoInstance* instance = player.OpenInstance(path, -1, degamma);
    if (instance == nullptr)
        return VideoResult::NotPlayed;
    // Null for an instance of another kind. PresentFrame accepts that and presents without a
    // video.
    auto* video = dynamic_cast<BinkVideoInstance*>(instance);
    const VideoPlaybackHooks& hooks = player.Hooks();
    player.SetPlaying(true);
    if (duckGameAudio)
        player.DuckGameAudio(false);
    instance->Play();
    VideoResult result = VideoResult::Played;
    {
        // The borrow ends with this block, so the instance is released while the device is still
        // held, and the game audio comes back afterwards.
        DeviceBorrow borrow;
        GraphicsManager* graphics = GraphicsManager::Get();
        RenderContext* context = DeviceContext(graphics);
        PassClock clock(hooks);
        bool focusPaused = false;
        while (!instance->IsFinished()) {
            if (!player.PlaybackEnabled())
                break;
            bool unused = false;
            PresentFrame(graphics, context, video, true, nullptr, unused);
            const uint32_t input = ServicePass(hooks, clock.Elapsed());
            // Start has one meaning per pass. In gamepad mode it toggles the pause; otherwise it
            // skips a skippable video and toggles the pause of one that cannot be skipped. B skips
            // in either mode. The pollButtons fallback sets B but not Start, so it can skip but
            // never pause.
            if (pausable && (input & kVideoInputStart) != 0 && ((input & kVideoInputGamepadMode) != 0 || !skippable))
                instance->Pause(!instance->IsPaused());
            if (skippable && ((input & kVideoInputB) != 0 ||
                              ((input & kVideoInputStart) != 0 && (input & kVideoInputGamepadMode) == 0))) {
                result = VideoResult::Skipped;
                break;
            }
            if (QuitRequested(hooks)) {
                result = VideoResult::Quit;
                break;
            }
            if (graphics != nullptr && graphics->IsDeviceLost())
                break;
            WaitPass(hooks);
            // Focus loss holds the video; only what it held is resumed, so a
            // video paused by its button stays paused.
            if (hooks.pauseForFocusLoss != nullptr) {
                if (hooks.pauseForFocusLoss(hooks.user)) {
                    if (!instance->IsPaused()) {
                        instance->Pause();
                        focusPaused = true;
                    }
                } else if (focusPaused) {
                    instance->Play();
                    focusPaused = false;
                }
            }
            if (hooks.pumpMessages != nullptr)
                hooks.pumpMessages(hooks.user);
            // Asked a second time because pumping messages may have raised the quit since the
            // first check.
            if (QuitRequested(hooks)) {
                result = VideoResult::Quit;
                break;
            }
        }
        // Reads the current frame, so it must come before the instance is released.
        Trace::Printf(TT_Default, TL_Info, "Video '%s' %s at frame %u", path,
                      result == VideoResult::Skipped ? "skipped"
                      : result == VideoResult::Quit  ? "ended by a quit"
                                                     : "played",
                      instance->CurrentFrame());
        player.ReleaseInstance(instance);
    }
    if (duckGameAudio)
        player.DuckGameAudio(true);
    player.SetPlaying(false);
    return result;
}

VideoResult PlayVideoFullscreenWithSubtitles(VideoPlayer& player, const char* path) {
    if (!player.PlaybackEnabled())
        return VideoResult::NotPlayed;
    String videoPath(path != nullptr ? path : "");
    player.SetFlashVideoPauseEnabled(false);
    // Must precede open, which starts the video named by the player's path.
    player.SetSubtitledVideo(videoPath, VideoSubtitleName(videoPath.CStr()));
    void* movie = g_overlay.open != nullptr ? g_overlay.open() : nullptr;
    // SetPlaying has not been called yet, so only the names and the pause flag are put back.
    if (movie == nullptr) {
        Trace::Printf(TT_Default, TL_Warning, "Video '%s': the overlay movie cannot be made; not played",
                      videoPath.CStr());
        player.SetSubtitledVideo(String(), String());
        player.SetFlashVideoPauseEnabled(false);
        return VideoResult::NotPlayed;
    }
    const VideoPlaybackHooks& hooks = player.Hooks();
    player.SetPlaying(true);
    VideoResult result = VideoResult::Played;
    // Without a video the loop is passed over, the movie is closed at once and the result is still
    // Played.
    VideoInstance* instance = g_overlay.video != nullptr ? g_overlay.video(movie) : nullptr;
    if (instance != nullptr) {
        auto* video = dynamic_cast<BinkVideoInstance*>(instance);
        instance->Play();
        DeviceBorrow borrow;
        GraphicsManager* graphics = GraphicsManager::Get();
        RenderContext* context = DeviceContext(graphics);
        PassClock clock(hooks);
        // Read only when the movie is updated, so it also covers passes that drew nothing: after
        // two such passes of 0.02 s, the next update gets 0.06 s. The 0.1 s cap still applies.
        PassClock movieClock(hooks);
        player.PublishFrame(0.0f);
        bool first = true;
        // Without a videoFinished member, only disabled playback, a quit or a lost device ends the
        // loop.
        while (g_overlay.videoFinished == nullptr || !g_overlay.videoFinished(movie)) {
            if (!player.PlaybackEnabled())
                break;
            void* snapshot = g_overlay.captureSnapshot != nullptr ? g_overlay.captureSnapshot(movie) : nullptr;
            bool drew = false;
            // The first pass shows nothing: the movie has not drawn yet.
            if (PresentFrame(graphics, context, video, !first, first ? nullptr : snapshot, drew)) {
                // The first presented frame updates the movie although no snapshot was drawn;
                // later updates need one that drew. first stays set until a frame could really be
                // begun.
                const bool shown = first || drew;
                first = false;
                player.PublishFrame(float(instance->CurrentFrame()));
                if (shown && g_overlay.update != nullptr)
                    g_overlay.update(movie, movieClock.Elapsed());
            }
            if (snapshot != nullptr && g_overlay.releaseSnapshot != nullptr)
                g_overlay.releaseSnapshot(snapshot);
            // The input bits are dropped, so no button skips or pauses this form. The call still
            // polls and keeps the other systems running.
            ServicePass(hooks, clock.Elapsed());
            WaitPass(hooks);
            // Passed on every pass in both directions, so the movie resumes by itself when the
            // focus returns.
            if (hooks.pauseForFocusLoss != nullptr && g_overlay.setPaused != nullptr)
                g_overlay.setPaused(movie, hooks.pauseForFocusLoss(hooks.user));
            if (hooks.pumpMessages != nullptr)
                hooks.pumpMessages(hooks.user);
            if (QuitRequested(hooks)) {
                result = VideoResult::Quit;
                break;
            }
            if (graphics != nullptr && graphics->IsDeviceLost())
                break;
        }
    }
    player.SetSubtitledVideo(String(), String());
    // The device borrow has already ended. The instance is not released here because it belongs to
    // the movie, and close gives back both.
    if (g_overlay.close != nullptr)
        g_overlay.close(movie);
    player.SetFlashVideoPauseEnabled(false);
    player.SetPlaying(false);
    return result;
}

}  // namespace Yx
