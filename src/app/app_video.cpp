#include "app/app_video.h"

#include <memory>

#include "app/yx_app.h"
#include "audio/audio_manager.h"
#include "core/thread.h"
#include "dialogue/strings/string_table_manager.h"
#include "game/player/video_subtitle_seam.h"
#include "input/input_manager.h"
#include "net/current_session.h"
#include "platform/video/video_player.h"
#include "render/device/graphics_manager.h"
#include "resources/rs_instance_mgr.h"
#include "render/scene/data/flash_render_snapshot.h"
#include "session/session_manager.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/flash_movie_instance.h"
#include "ui/flash/flash_video_background.h"
#include "video/bink_stream_cache.h"
#include "video/bink_video_instance.h"
#include "video/video_fullscreen.h"
#include "video/video_sound.h"
#include "video/video_support.h"

namespace Yx {

namespace {

// Loads and unloads the resource system finishes per pass.
constexpr uint32_t kPassCompletions = 4;
constexpr uint32_t kPassUnloads = 20;

uint32_t PollVideoInput(void*, float seconds) {
    InputManager& input = InputManager::Get();
    // Window events are the main thread's; elsewhere the devices are read
    // without dispatching them.
    input.Devices().PollDevices(IsMainThread());
    input.Update(seconds);
    const ControllerState& state = input.GetActiveControllerState();
    uint32_t bits = 0;
    for (uint8_t pressed : state.pressed)
        bits |= pressed != 0 ? kVideoInputAny : 0u;
    bits |= state.pressed[kButton_Start] != 0 ? kVideoInputStart : 0u;
    bits |= state.pressed[kButton_B] != 0 ? kVideoInputB : 0u;
    bits |= input.IsGamepadMode() ? kVideoInputGamepadMode : 0u;
    return bits;
}

void UpdateVideoSystems(void*, float seconds) {
    if (AudioManager* audio = AudioManager::Get())
        audio->Update(seconds);
    if (IsMainThread())
        ReleaseRetiredVideoSounds();
    if (Rs_InstanceMgr* resources = Rs_InstanceMgr::Get())
        resources->ServiceThread(nullptr, kPassCompletions, kPassUnloads, false, -1);
    // The connections stay served while a video blocks the game: the
    // session's update runs its transport and never steps the Game world.
    if (IsMainThread()) {
        if (SessionManager* sessions = SessionManager::Get())
            sessions->Update(seconds);
    }
}

bool VideoPauseForFocusLoss(void*) { return SessionManager::Get() != nullptr && ShouldPauseForFocusLoss(); }

bool VideoQuitRequested(void*) { return YxApp::IsQuitting(); }

void PumpVideoMessages(void*) {
    if (!IsMainThread())
        return;
    if (GraphicsManager* graphics = GraphicsManager::Get())
        graphics->PumpMessages(PumpForm::kStandAsideWhenDisabled);
}

void CopyVideoFrames() {
    if (VideoPlayer* player = VideoPlayer::Get())
        player->CopyFrames();
}

void UpdateVideos() {
    VideoPlayer* player = VideoPlayer::Get();
    GraphicsManager* graphics = GraphicsManager::Get();
    if (player != nullptr && graphics != nullptr)
        player->RenderThreadUpdate(graphics->FrameContext());
}

// The string tables tell which sound-track pair carries the voice language.
void SetVideoSoundTrackPair(uint32_t pairIndex) {
    if (VideoPlayer* player = VideoPlayer::Get())
        player->SetSoundTrackPair(int32_t(pairIndex));
}

void PurgeVideos() {
    if (VideoPlayer* player = VideoPlayer::Get())
        player->PurgeDeletedInstances();
}

// ---- The overlay of subtitled full-screen playback: the movie
// "UI/Flash/Video/Video" plays the player's video through its image
// "BinkVideoBackground" (the loop draws the frames) and shows over them the
// line of the video's subtitles that covers the frame shown.

constexpr const char* kVideoOverlayMovie = "UI/Flash/Video/Video";
// Above every other movie: the video covers the screen.
constexpr int32_t kVideoOverlayLayer = 65535;

struct VideoOverlayState {
    Array<VideoSubtitleEntry> subtitles{kMEMTAG_Flash};
    // The line shown ("" none), written only when it changes.
    String shown;
};

VideoOverlayState& OverlayState() {
    static VideoOverlayState state;
    return state;
}

void CloseVideoOverlay(void* handle) {
    auto* movie = static_cast<FlashMovieInstance*>(handle);
    FlashManager* flash = FlashManager::Get();
    if (movie == nullptr || flash == nullptr)
        return;
    OsLock lock(FlashLock());
    flash->PopInputFocus(movie);
    movie->DetachVideoBackground();
    flash->ReleaseMovie(movie, true);
    OverlayState().subtitles.Clear();
    OverlayState().shown = String();
}

void* OpenVideoOverlay() {
    FlashManager* flash = FlashManager::Get();
    const VideoPlayer* player = VideoPlayer::Get();
    if (flash == nullptr || player == nullptr)
        return nullptr;
    OsLock lock(FlashLock());
    const DUIMovieRef ref = DUIMovieRef::Resolve(kVideoOverlayMovie);
    FlashMovieInstance* movie = flash->CreateMovie(ref, 0, false);
    movie = movie != nullptr ? flash->LoadMovie(false, kVideoOverlayLayer, movie, ref) : nullptr;
    if (movie == nullptr)
        return nullptr;
    movie->updateGroup = kFlashGroupFrame;
    flash->PushInputFocus(movie);
    movie->SetVisible(true);
    // The loop draws the video; the movie's subtitles go over it.
    movie->SetTransparentBackground(true);
    // The player ducks nothing for this form: the movie's video does.
    movie->videoDucksAudio = true;
    if (!movie->AttachVideoBackground() || !movie->StartVideoFile(player->VideoPath().CStr(), false, 0)) {
        CloseVideoOverlay(movie);
        return nullptr;
    }
    VideoOverlayState& state = OverlayState();
    state.subtitles.Clear();
    state.shown = String();
    // A video without subtitles plays without them.
    GetVideoSubtitleSource().Lookup(player->SubtitleName().CStr(), state.subtitles);
    movie->Advance(0.0f);
    return movie;
}

VideoInstance* VideoOverlayVideo(void* handle) {
    auto* movie = static_cast<FlashMovieInstance*>(handle);
    OsLock lock(FlashLock());
    return movie->record.videoBackground != nullptr ? movie->record.videoBackground->video : nullptr;
}

bool VideoOverlayFinished(void* handle) { return static_cast<FlashMovieInstance*>(handle)->IsVideoFinished(); }

void* CaptureVideoOverlay(void* handle) {
    auto* movie = static_cast<FlashMovieInstance*>(handle);
    FlashManager* flash = FlashManager::Get();
    return flash != nullptr ? flash->CaptureSnapshot(1, &movie) : nullptr;
}

bool DrawVideoOverlay(void* snapshot, RenderContext& context) {
    return static_cast<FlashRenderSnapshot*>(snapshot)->Render(context);
}

void ReleaseVideoOverlaySnapshot(void* snapshot) { static_cast<FlashRenderSnapshot*>(snapshot)->Release(); }

// The subtitle covering the frame shown (the latest to start when two
// overlap), as its line code's key; the movie's translator shows its text.
void UpdateVideoOverlay(void* handle, float seconds) {
    auto* movie = static_cast<FlashMovieInstance*>(handle);
    const VideoPlayer* player = VideoPlayer::Get();
    VideoOverlayState& state = OverlayState();
    const double frame = player != nullptr ? double(player->PublishedFrame()) : 0.0;
    const VideoSubtitleEntry* covering = nullptr;
    for (const VideoSubtitleEntry& entry : state.subtitles)
        if (!entry.lineCode.IsEmpty() && frame >= entry.startFrame && frame < entry.startFrame + entry.length &&
            (covering == nullptr || entry.startFrame >= covering->startFrame))
            covering = &entry;
    const String line = covering != nullptr ? String::Format("*%s", covering->lineCode.CStr()) : String();
    OsLock lock(FlashLock());
    if (line != state.shown) {
        movie->SetString(Name::Intern("g_Subtitle"), line.CStr());
        state.shown = line;
    }
    movie->Advance(seconds);
    movie->ServiceVideo();
}

void PauseVideoOverlay(void* handle, bool paused) {
    auto* movie = static_cast<FlashMovieInstance*>(handle);
    OsLock lock(FlashLock());
    movie->videoPaused = paused;
    movie->ServiceVideo();
}

// The frame game.getCurrentFrame reads: the full-screen video's, published
// by the player; the subtitle resources as the players' source reads them.
class AppVideoSubtitles : public VideoSubtitleSource {
public:
    explicit AppVideoSubtitles(const VideoSubtitleSource& resources) : m_resources(resources) {}
    int32_t Lookup(const char* name, Array<VideoSubtitleEntry>& out) const override {
        return m_resources.Lookup(name, out);
    }
    double FullscreenVideoFrame() const override {
        const VideoPlayer* player = VideoPlayer::Get();
        return player != nullptr && player->IsPlaying() ? double(player->PublishedFrame()) : 0.0;
    }

private:
    const VideoSubtitleSource& m_resources;
};

}  // namespace

void UpdateAppVideo() { ReleaseRetiredVideoSounds(); }

bool ShouldPauseForFocusLoss() {
    if (IsMultiplayerGame())
        return false;
    const YxApp* app = YxApp::Current();
    return app != nullptr && (!app->IsActive() || app->IsMinimized());
}

void InstallAppVideo(VideoPlayer& player) {
    InstallVideoSupport(player);
    // Video files stream through the resource system's I/O queue.
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    static std::unique_ptr<RsVideoIoQueue> s_queue;
    VideoCodecEnvironment environment = GetVideoCodecEnvironment();
    if (resources != nullptr && resources->Io() != nullptr) {
        s_queue = std::make_unique<RsVideoIoQueue>(*resources->Io());
        environment.ioQueue = s_queue.get();
    }
    // Sound tracks play through the audio layer's streams.
    environment.makeSink = &MakeVideoAudioSink;
    SetVideoCodecEnvironment(environment);
    VideoPlaybackHooks hooks;
    hooks.pollInput = &PollVideoInput;
    hooks.updateSystems = &UpdateVideoSystems;
    hooks.pauseForFocusLoss = &VideoPauseForFocusLoss;
    hooks.quitRequested = &VideoQuitRequested;
    hooks.pumpMessages = &PumpVideoMessages;
    player.SetHooks(hooks);
    StringTableManager::SetVideoSoundTrackSlot(&SetVideoSoundTrackPair);
    VideoOverlay overlay;
    overlay.open = &OpenVideoOverlay;
    overlay.video = &VideoOverlayVideo;
    overlay.videoFinished = &VideoOverlayFinished;
    overlay.captureSnapshot = &CaptureVideoOverlay;
    overlay.drawSnapshot = &DrawVideoOverlay;
    overlay.releaseSnapshot = &ReleaseVideoOverlaySnapshot;
    overlay.update = &UpdateVideoOverlay;
    overlay.setPaused = &PauseVideoOverlay;
    overlay.close = &CloseVideoOverlay;
    SetVideoOverlay(overlay);
    static AppVideoSubtitles s_subtitles(GetVideoSubtitleSource());
    if (&GetVideoSubtitleSource() != &s_subtitles)
        SetVideoSubtitleSource(&s_subtitles);
}

SceneGraph::RenderThreadHooks WithVideoRenderHooks(SceneGraph::RenderThreadHooks hooks) {
    hooks.copyVideoFrames = &CopyVideoFrames;
    hooks.videoRenderUpdate = &UpdateVideos;
    hooks.purgeVideoInstances = &PurgeVideos;
    return hooks;
}

}  // namespace Yx
