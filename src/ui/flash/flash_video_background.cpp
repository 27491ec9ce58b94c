// The video background of a movie (FlashMovieInstance's video operations).
#include "ui/flash/flash_video_background.h"

#include <cstring>

#include "audio/audio_manager.h"
#include "core/memory.h"
#include "core/trace.h"
#include "platform/video/video_player.h"
#include "render/device/device_ownership.h"
#include "render/device/graphics_manager.h"
#include "resources/files/file_system.h"
#include "ui/flash/flash_kit_state.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/flash_movie_instance.h"
#include "ui/flash/flash_recording_renderer.h"
#include "ui/flash/flash_texture.h"

namespace Yx {

namespace {

// Answers null when the manager, its kit state or the renderer is absent, so callers test one
// pointer instead of three.
FlashRecordingRenderer* KitRenderer() {
    const FlashManager* manager = FlashManager::Get();
    const FlashKitState* kit = manager != nullptr ? manager->KitState() : nullptr;
    return kit != nullptr ? kit->renderer.Get() : nullptr;
}

}  // namespace

void* FlashVideoBackground::operator new(size_t size) noexcept { return Memory::New(size, kMEMTAG_Flash); }

void FlashVideoBackground::operator delete(void* block) { Memory::Free(block); }

// Calling it again is harmless: a movie with a background answers true at once. The record is
// written last, so a failed attach leaves it null and a later call can try again.
bool FlashMovieInstance::AttachVideoBackground() {
    OsLock lock(FlashLock());
    if (record.videoBackground != nullptr)
        return true;
    flashkit::ImageResource* image = FindImage(kVideoBackgroundImage);
    FlashRecordingRenderer* renderer = KitRenderer();
    GraphicsManager* graphics = GraphicsManager::Get();
    if (image == nullptr || renderer == nullptr || graphics == nullptr)
        return false;
    auto* background = new FlashVideoBackground;
    if (background == nullptr)
        return false;
    background->texture = flashkit::Ref<FlashTexture>::Adopt(renderer->NewTexture());
    {
        // The borrow covers only the texture's creation and ends with this block, before the
        // binding and the error handling.
        DeviceBorrow borrow;
        background->target =
            graphics->CreateTexture(kTEXFMT_8888, image->Width(), image->Height(), 1, kTextureRenderTarget);
    }
    if (!background->texture || background->target == nullptr ||
        !background->texture->BindEngineTexture(background->target)) {
        // Without a FlashTexture there is no handle to own the target, so it has to be given back
        // here directly.
        if (!background->texture && background->target != nullptr)
            graphics->ReleaseTexture(&background->target);
        delete background;
        return false;
    }
    // The background keeps the image so that DetachVideoBackground can give it another texture
    // before this one goes.
    background->image.Reset(image);
    image->ShowTexture(background->texture.Get());
    record.videoBackground = background;
    return true;
}

// Turns a name into a path and leaves the playing to StartVideoFile. StopVideo and StartVideoFile
// take FlashLock() again while it is held here, so the lock has to be one that its thread can
// re-enter.
bool FlashMovieInstance::StartVideo(const char* name, bool loops, int32_t startArgument) {
    OsLock lock(FlashLock());
    FlashVideoBackground* background = record.videoBackground;
    if (background == nullptr || name == nullptr)
        return false;
    // Stopping comes before the name is checked, so a refused name or an empty path also ends the
    // video that was playing.
    StopVideo();
    const char* why = "";
    if (!IsPlayableVideoName(name, why)) {
        if (!background->refusalReported)
            Trace::Printf(TT_Gui, TL_Warning, "Flash: movie '%s' asked for the video '%.64s', which %s; refused",
                          fileName.CStr(), name, why);
        background->refusalReported = true;
        return false;
    }
    const String path = MakeReadPath(name);
    return !path.IsEmpty() && StartVideoFile(path.CStr(), loops, startArgument);
}

bool FlashMovieInstance::StartVideoFile(const char* path, bool loops, int32_t startArgument) {
    OsLock lock(FlashLock());
    FlashVideoBackground* background = record.videoBackground;
    if (background == nullptr || path == nullptr || path[0] == '\0')
        return false;
    StopVideo();
    VideoPlayer* player = VideoPlayer::Get();
    VideoInstance* video = player != nullptr ? player->OpenInstance(path, startArgument) : nullptr;
    if (video == nullptr)
        return false;
    // The target and the loop setting are in place before Play, so the video has somewhere to draw
    // from its start.
    video->SetTargetTexture(background->target);
    background->video = video;
    video->SetLoop(loops);
    // Ducking waits until the instance is open, so a failed open leaves the sound alone.
    // audioDucked records that there is something for StopVideo to undo.
    if (videoDucksAudio) {
        if (AudioManager* audio = AudioManager::Get()) {
            audio->DuckMusicAndEffects(background->duckingId);
            audioDucked = true;
        }
    }
    video->Play();
    return true;
}

// Empties the background's video field under the lock, then releases the instance through the
// local pointer. A second call finds null and releases nothing.
void FlashMovieInstance::StopVideo() {
    VideoInstance* video = nullptr;
    {
        OsLock lock(FlashLock());
        FlashVideoBackground* background = record.videoBackground;
        if (background == nullptr)
            return;
        video = background->video;
        background->video = nullptr;
        // Tests what was done, not the videoDucksAudio setting, so ducking ends even if the
        // setting changed during play. The id returns to -1 even when the audio manager is gone.
        if (audioDucked) {
            if (AudioManager* audio = AudioManager::Get())
                audio->StopDucking(background->duckingId);
            background->duckingId = -1;
            audioDucked = false;
        }
    }
    if (video != nullptr) {
        if (VideoPlayer* player = VideoPlayer::Get())
            player->ReleaseInstance(video);
    }
}

// True also when there is no background or no video, so a caller waiting for the end does not hang
// after a failed start.
bool FlashMovieInstance::IsVideoFinished() const {
    OsLock lock(FlashLock());
    const FlashVideoBackground* background = record.videoBackground;
    return background == nullptr || background->video == nullptr || background->video->IsFinished();
}

void FlashMovieInstance::DetachVideoBackground() {
    OsLock lock(FlashLock());
    FlashVideoBackground* background = record.videoBackground;
    if (background == nullptr)
        return;
    // The video draws into the target, so it is stopped before the texture that owns the target is
    // released.
    StopVideo();
    if (background->image) {
        // The default texture where there is one, else the image's own.
        flashkit::Ref<FlashTexture> fallback;
        FlashRecordingRenderer* renderer = KitRenderer();
        const GraphicsManager* graphics = GraphicsManager::Get();
        if (renderer != nullptr && graphics != nullptr && graphics->DefaultTexture().IsValid()) {
            fallback = flashkit::Ref<FlashTexture>::Adopt(renderer->NewTexture());
            // A failed binding drops the fallback, which sends the image to its own texture below.
            if (fallback && !fallback->BindResource(graphics->DefaultTexture()))
                fallback.Reset();
        }
        if (fallback)
            background->image->ShowTexture(fallback.Get());
        else
            background->image->ShowOwnTexture();
    }
    record.videoBackground = nullptr;
    // The texture's release (recorded now, applied by the render thread)
    // hands the render target back to the graphics manager.
    delete background;
}

// Runs a pending request first, then the pause state, then the end of play, so a video started
// here gets the current pause setting in the same call.
void FlashMovieInstance::ServiceVideo() {
    OsLock lock(FlashLock());
    if (!videoRequest.IsEmpty()) {
        // The request is moved out and the field emptied before the start, so each request is
        // tried once, even when the start fails.
        const String request = static_cast<String&&>(videoRequest);
        videoRequest = String();
        StartVideo(request.CStr(), videoLoops, videoStartArgument);
    }
    FlashVideoBackground* background = record.videoBackground;
    VideoInstance* video = background != nullptr ? background->video : nullptr;
    if (video == nullptr)
        return;
    if (video->IsPaused() != videoPaused)
        video->Pause(videoPaused);
    // Stopping a finished video also ends its ducking, so music and effects come back without a
    // call from the movie.
    if (video->IsFinished())
        StopVideo();
}

}  // namespace Yx
