/*
 * Connects the video player to the codec, the full-screen loops, the audio ducking and the script
 * functions. InstallVideoSupport hands the player a table of plain function pointers, through
 * which it opens and plays videos. The script functions reach the player through VideoPlayer::Get
 * on each call and fall back to doing nothing, an empty string or false when there is none.
 */
#include "video/video_support.h"

#include "audio/audio_manager.h"
#include "core/trace.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "platform/video/video_instance_list.h"
#include "platform/video/video_player.h"
#include "render/device/device_ownership.h"
#include "resources/files/file_system.h"
#include "video/bink_video_instance.h"
#include "video/video_fullscreen.h"
#include "video/video_sound.h"

namespace Yx {

namespace {

// Takes "music" and "FX" down to volume 0 and answers the id that StopDucking needs to end it. The
// id is -1 without an audio manager, and stays -1 if DuckCategories does not set it.
int32_t DuckMusicAndEffects() {
    AudioManager* audio = AudioManager::Get();
    if (audio == nullptr)
        return -1;
    static const char* const kCategories[2] = {"music", "FX"};
    static const float kVolumes[2] = {0.0f, 0.0f};
    static const float kFadeTimes[2] = {-1.0f, -1.0f};
    int32_t id = -1;
    audio->DuckCategories(kCategories, kVolumes, kFadeTimes, 2, id);
    return id;
}

void StopDucking(int32_t id) {
    // Looked up again because the audio manager may have gone since the ducking began; then there
    // is nothing to stop.
    if (AudioManager* audio = AudioManager::Get())
        audio->StopDucking(id);
}

// The answer is for the thread that asks, so it must be called on the thread about to use the
// device.
bool CallerOwnsDevice() { return GraphicsDeviceOwnership().IsUsableByCurrentThread(); }

// ---- The video namespace. A call with another number of arguments than
// a function takes returns nothing and does nothing.

// A nil argument counts as absent.
bool OptionalBool(lua_State* L, int index, int count, bool fallback) {
    // For PlayVideo(name, nil, false) the count is 3: argument 2 is nil and takes its fallback,
    // argument 3 reads as false, and argument 4 is past the count and takes its fallback.
    return index > count || lua_isnil(L, index) ? fallback : LuaToBool(L, index);
}

// Blocks the script until the video is over. The playback result is dropped, so a script cannot
// tell a skipped video from one played to its end.
int VideoPlayVideo(lua_State* L) {
    const int count = lua_gettop(L);
    if (count < 1 || count > 4)
        return 0;
    VideoPlayer* player = VideoPlayer::Get();
    if (player == nullptr)
        return 0;
    const char* name = LuaToString(L, 1);
    const bool pausable = OptionalBool(L, 2, count, true);
    const bool skippable = OptionalBool(L, 3, count, true);
    const bool singleTrack = OptionalBool(L, 4, count, false);
    // Scripts name videos inside the data root only.
    const char* why = "";
    // Checked on the script's own name, before MakeReadPath turns it into a path. The check fills
    // why with the reason the warning prints.
    if (!IsPlayableVideoName(name, why)) {
        Trace::Printf(TT_Default, TL_Warning, "video.PlayVideo: the video '%.64s' %s; refused", name, why);
        return 0;
    }
    const String path = MakeReadPath(name);
    if (path.IsEmpty())
        return 0;
    // The override is a setting of the player, not of this video. It is set only after the last
    // early return and put back to -1 below, or later videos would inherit it.
    if (singleTrack)
        player->SetSoundTrackOverride(0);
    player->PlayFullscreen(path.CStr(), pausable, skippable, true, true);
    if (singleTrack)
        player->SetSoundTrackOverride(-1);
    return 0;
}

int VideoEnableSystemBGM(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    // True ends the ducking and false begins it, as in the full-screen loop. A nil is converted
    // like any other value here, not treated as absent.
    if (VideoPlayer* player = VideoPlayer::Get())
        player->DuckGameAudio(LuaToBool(L, 1));
    return 0;
}

int VideoGetVideoFilename(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    const VideoPlayer* player = VideoPlayer::Get();
    // The name is set for the length of subtitled playback and cleared to empty afterwards.
    LuaPushString(L, player != nullptr ? player->VideoPath().CStr() : "");
    return 1;
}

int VideoGetSubtitlesName(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    const VideoPlayer* player = VideoPlayer::Get();
    LuaPushString(L, player != nullptr ? player->SubtitleName().CStr() : "");
    return 1;
}

int VideoPauseFlashBinkEnabled(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    const VideoPlayer* player = VideoPlayer::Get();
    lua_pushboolean(L, player != nullptr && player->FlashVideoPauseEnabled() ? 1 : 0);
    return 1;
}

}  // namespace

void InstallVideoSupport(VideoPlayer& player) {
    // Services not assigned here keep their defaults. SetServices gets the whole table at once,
    // after it is filled.
    VideoPlayerServices services;
    services.openFile = &OpenBinkVideoFile;
    services.openMemory = &OpenBinkVideoMemory;
    services.playFullscreen = &PlayVideoFullscreen;
    services.playFullscreenWithSubtitles = &PlayVideoFullscreenWithSubtitles;
    services.duckGameAudio = &DuckMusicAndEffects;
    services.stopDucking = &StopDucking;
    services.callerOwnsDevice = &CallerOwnsDevice;
    services.freeRenderTargets = &ReleaseVideoQuad;
    services.destroyed = &ReleaseRetiredVideoSounds;
    player.SetServices(services);
}

// The registration order is the script-name table's.
YX_SCRIPT_FUNCTION(video, "PlayVideo", VideoPlayVideo)
YX_SCRIPT_FUNCTION(video, "EnableSystemBGM", VideoEnableSystemBGM)
YX_SCRIPT_FUNCTION(video, "GetVideoFilename", VideoGetVideoFilename)
YX_SCRIPT_FUNCTION(video, "GetSubtitlesName", VideoGetSubtitlesName)
YX_SCRIPT_FUNCTION(video, "PauseFlashBinkEnabled", VideoPauseFlashBinkEnabled)

}  // namespace Yx
