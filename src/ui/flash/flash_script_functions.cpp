// The flash namespace: movie scripts drive the video of the movie whose
// command is running (the manager's current movie), the screen's blur and
// full-screen flags, and spoken lines. Every function checks its argument
// count and otherwise does nothing; without a current movie (a level
// script's call) the movie functions do nothing and the queries answer
// their defaults (a video is done, not paused).
#include <climits>
#include <cmath>

#include "audio/audio_manager.h"
#include "audio/data/sound_cue.h"
#include "dialogue/line_codes/line_code.h"
#include "dialogue/strings/string_table_manager.h"
#include "object/script/lua_api.h"
#include "object/script/script_args.h"
#include "object/script/script_function_registry.h"
#include "render/device/graphics_manager.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/flash_movie_instance.h"

namespace Yx {

namespace {

constexpr int kMaxRunVideoArguments = 5;

FlashMovieInstance* CurrentFlashMovie() {
    FlashManager* manager = FlashManager::Get();
    return manager != nullptr ? manager->CurrentMovie() : nullptr;
}

// The start argument: truncated toward zero, saturated; -1 when absent or
// not a number.
int32_t StartArgument(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TNUMBER)
        return -1;
    return LuaNumberToInt(lua_tonumber(L, index));
}

int FlashRunVideo(lua_State* L) {
    const int count = lua_gettop(L);
    if (count < 1 || count > kMaxRunVideoArguments)
        return 0;
    OsLock lock(FlashLock());
    FlashMovieInstance* movie = CurrentFlashMovie();
    if (movie == nullptr)
        return 0;
    // Argument 4 is read by older movies and means nothing.
    movie->videoRequest = String(LuaToString(L, 1));
    movie->videoLoops = LuaToBool(L, 2);
    movie->videoStartArgument = StartArgument(L, 3);
    movie->videoDucksAudio = LuaToBool(L, 5);
    movie->videoPaused = false;
    return 0;
}

int FlashStopVideo(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    OsLock lock(FlashLock());
    if (FlashMovieInstance* movie = CurrentFlashMovie())
        movie->StopVideo();
    return 0;
}

int FlashIsVideoDone(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    OsLock lock(FlashLock());
    const FlashMovieInstance* movie = CurrentFlashMovie();
    lua_pushboolean(L, movie == nullptr || movie->IsVideoFinished());
    return 1;
}

int FlashPauseVideo(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    OsLock lock(FlashLock());
    if (FlashMovieInstance* movie = CurrentFlashMovie())
        movie->videoPaused = LuaToBool(L, 1);
    return 0;
}

int FlashScaleVideo(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    OsLock lock(FlashLock());
    if (FlashMovieInstance* movie = CurrentFlashMovie())
        movie->fitToScreen = LuaToBool(L, 1);
    return 0;
}

int FlashIsVideoPaused(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    OsLock lock(FlashLock());
    const FlashMovieInstance* movie = CurrentFlashMovie();
    lua_pushboolean(L, movie != nullptr && movie->videoPaused);
    return 1;
}

int FlashIsNativeResolution(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    const GraphicsManager* graphics = GraphicsManager::Get();
    lua_pushboolean(L, graphics != nullptr && graphics->IsWidescreen());
    return 1;
}

int FlashSetBlurBackBuffer(lua_State* L) {
    if (lua_gettop(L) != 1)
        return 0;
    if (FlashManager* manager = FlashManager::Get())
        manager->SetBlurRequested(LuaToBool(L, 1));
    return 0;
}

int FlashSayLine(lua_State* L) {
    const int count = lua_gettop(L);
    if (count < 1 || count > 2)
        return 0;
    FlashManager* manager = FlashManager::Get();
    AudioManager* audio = AudioManager::Get();
    if (manager == nullptr || audio == nullptr)
        return 0;
    // Omitted or nil: the previous line stops.
    const bool stopPrevious = count < 2 || lua_isnil(L, 2) || LuaToBool(L, 2);
    if (stopPrevious)
        audio->StopSoundNow(manager->LastLine());
    const LineCode line(LuaToString(L, 1));
    const StringTableManager* tables = StringTableManager::Get();
    const SoundCue* cue = tables != nullptr && line.IsValid() ? tables->GetLineCodeCue(line.id) : nullptr;
    if (cue != nullptr && cue->IsValid())
        manager->LastLine() = audio->PlaySound(*cue);
    return 0;
}

int FlashStopLastLine(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    FlashManager* manager = FlashManager::Get();
    AudioManager* audio = AudioManager::Get();
    if (manager != nullptr && audio != nullptr)
        audio->StopSoundNow(manager->LastLine());
    return 0;
}

int FlashSetTerminateFullScreenBlocking(lua_State* L) {
    if (lua_gettop(L) != 0)
        return 0;
    if (FlashManager* manager = FlashManager::Get())
        manager->SetTerminateFullScreenBlocking(true);
    return 0;
}

}  // namespace

// The registration order is the script-name table's.
YX_SCRIPT_FUNCTION(flash, "runVideo", FlashRunVideo)
YX_SCRIPT_FUNCTION(flash, "stopVideo", FlashStopVideo)
YX_SCRIPT_FUNCTION(flash, "isVideoDone", FlashIsVideoDone)
YX_SCRIPT_FUNCTION(flash, "pauseVideo", FlashPauseVideo)
YX_SCRIPT_FUNCTION(flash, "scaleVideo", FlashScaleVideo)
YX_SCRIPT_FUNCTION(flash, "isVideoPaused", FlashIsVideoPaused)
YX_SCRIPT_FUNCTION(flash, "isNativeResolution", FlashIsNativeResolution)
YX_SCRIPT_FUNCTION(flash, "setBlurBackBuffer", FlashSetBlurBackBuffer)
YX_SCRIPT_FUNCTION(flash, "SayLine", FlashSayLine)
YX_SCRIPT_FUNCTION(flash, "StopLastLine", FlashStopLastLine)
YX_SCRIPT_FUNCTION(flash, "SetTerminateFullScreenBlocking", FlashSetTerminateFullScreenBlocking)

}  // namespace Yx
