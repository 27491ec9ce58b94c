#include "app/app_video.h"

#include <memory>

#include "app/yx_app.h"
#include "audio/audio_manager.h"
#include "core/thread.h"
#include "dialogue/strings/string_table_manager.h"
#include "input/input_manager.h"
#include "net/current_session.h"
#include "platform/video/video_player.h"
#include "render/device/graphics_manager.h"
#include "resources/rs_instance_mgr.h"
#include "session/session_manager.h"
#include "video/bink_stream_cache.h"
#include "video/bink_video_instance.h"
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
}

SceneGraph::RenderThreadHooks WithVideoRenderHooks(SceneGraph::RenderThreadHooks hooks) {
    hooks.copyVideoFrames = &CopyVideoFrames;
    hooks.videoRenderUpdate = &UpdateVideos;
    hooks.purgeVideoInstances = &PurgeVideos;
    return hooks;
}

}  // namespace Yx
