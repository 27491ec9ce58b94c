/*
 * Owns the open video instances and decides when each may be deleted. Installed services supply
 * codec-backed instances and the full-screen loops; without them, null instances and PlayNull
 * stand in. New instances enter the list through List under m_lock, and ReleaseInstance either
 * deletes one or marks it for a later pass. On the render thread a frame runs CopyFrames,
 * RenderThreadUpdate, then PurgeDeletedInstances, sharing that lock. Sound and ducking state is
 * atomic, and the subtitle texts have a lock of their own.
 */
#include "platform/video/video_player.h"

#include "core/trace.h"
#include "platform/os/os_file.h"

namespace Yx {

namespace {

// What every null frame shows: opaque black, as a video's first frame would
// before it decodes.
constexpr uint32_t kNullVideoColour = 0xFF000000u;

VideoPlayer* g_player = nullptr;

bool IsFile(const char* path) {
    bool isFolder = false;
    return path != nullptr && OsPathExists(path, &isFolder) && !isFolder;
}

}  // namespace

// Answers whether anything changed, not whether the video is now paused: pausing a paused one
// gives false.
bool VideoInstance::Pause(bool paused) {
    if (IsPaused() == paused)
        return false;
    if (paused)
        Pause();
    else
        Play();
    return true;
}

NullVideoInstance::NullVideoInstance(const char* path, uint32_t frameCount, uint32_t colour, int32_t ioSize,
                                     float volume, int32_t soundTrack)
    : VideoInstance(path, ioSize, volume, soundTrack), m_frameCount(frameCount), m_colour(colour) {}

// A video that does not loop rests at m_frame == m_frameCount once it ends, so it has to go back
// to 0 here to play again.
void NullVideoInstance::Play() {
    if (m_frame >= m_frameCount)
        m_frame = 0;
    m_paused = false;
}

// The early return matters: without it, resuming a video that was never suspended would rewind it.
// The paused state is left as it was.
void NullVideoInstance::SetSuspended(bool suspended) {
    if (suspended == m_suspended)
        return;
    m_suspended = suspended;
    if (!suspended)
        Rewind();
}

void NullVideoInstance::AttachMaterialTarget(void* material) {
    if (m_material == nullptr)
        m_material = material;
}

// The sum is taken in 64 bits so that a large step cannot wrap. With 10 frames, going 5 on from
// frame 8 gives 13: a looping video lands on frame 3, any other stops at 10 and counts as
// finished. The zero test also guards the remainder.
void NullVideoInstance::Advance(uint32_t frames) {
    if (m_paused || m_suspended || m_frameCount == 0)
        return;
    const uint64_t next = static_cast<uint64_t>(m_frame) + frames;
    if (next < m_frameCount) {
        m_frame = static_cast<uint32_t>(next);
    } else if (m_loop) {
        m_frame = static_cast<uint32_t>(next % m_frameCount);
    } else {
        // At its end a video is finished, not paused (as the codec's is).
        m_frame = m_frameCount;
    }
}

VideoPlayer::VideoPlayer(bool audioEnabled) : m_audioEnabled(audioEnabled) {}

// Takes no lock and ignores inUse, so the render thread must be done with the player before this
// runs.
VideoPlayer::~VideoPlayer() {
    for (uint32_t i = m_instances.Count(); i-- > 0;)
        delete m_instances[i];
}

VideoPlayer* VideoPlayer::Create(bool audioEnabled) {
    if (g_player == nullptr)
        g_player = new VideoPlayer(audioEnabled);
    return g_player;
}

// g_player is cleared first, so Get answers null during the teardown. The two callbacks are copied
// out because m_services dies with the player, and they run only after every instance is gone.
void VideoPlayer::Destroy() {
    VideoPlayer* player = g_player;
    g_player = nullptr;
    if (player == nullptr)
        return;
    void (*freeTargets)() = player->m_services.freeRenderTargets;
    void (*destroyed)() = player->m_services.destroyed;
    delete player;
    if (freeTargets != nullptr)
        freeTargets();
    if (destroyed != nullptr)
        destroyed();
}

VideoPlayer* VideoPlayer::Get() { return g_player; }

// Silence wins over the override, and a volume that is not a number counts as silent. With pair 1
// the track is 2 with profanity on and 3 with it off.
int32_t VideoPlayer::SoundTrackFor(float volume) const {
    if (!(volume > 0.0f) || !m_audioEnabled)
        return -1;
    const int32_t override = m_soundTrack.load();
    if (override != -1)
        return override;
    return 2 * m_soundTrackPair.load() + (m_profanity.load() ? 0 : 1);
}

// A failed open passes through as null and is not listed. Both open methods may already hold
// m_lock when they call this, so the lock has to allow its own thread in again.
VideoInstance* VideoPlayer::List(VideoInstance* instance) {
    if (instance == nullptr)
        return nullptr;
    OsLock lock(m_lock);
    m_instances.PushBack(instance);
    return instance;
}

VideoInstance* VideoPlayer::OpenInstance(const char* path, int32_t ioSize, bool degamma) {
    const float volume = VideoVolume();
    const int32_t track = SoundTrackFor(volume);
    if (m_services.openFile != nullptr) {
        // The player's lock is held around the open, so a render-thread pass
        // never meets a half-made instance; the codec lock comes after it.
        OsLock lock(m_lock);
        return List(m_services.openFile(path, ioSize, degamma, volume, track));
    }
    if (!IsFile(path)) {
        Trace::Printf(TT_Default, TL_Warning, "Video '%s' not found", path != nullptr ? path : "");
        return nullptr;
    }
    // A video of no frames still shows one.
    return List(new NullVideoInstance(path, m_nullFrames != 0 ? m_nullFrames : 1, kNullVideoColour, ioSize, volume,
                                      track));
}

VideoInstance* VideoPlayer::OpenInstanceForFlash(const uint8_t* bytes, size_t size, bool degamma) {
    if (bytes == nullptr || size == 0)
        return nullptr;
    const float volume = VideoVolume();
    const int32_t track = SoundTrackFor(volume);
    if (m_services.openMemory != nullptr) {
        OsLock lock(m_lock);
        return List(m_services.openMemory(bytes, size, degamma, volume, track));
    }
    // Without a codec the bytes are not read; the instance gets an empty path and the default
    // read-ahead.
    return List(new NullVideoInstance("", m_nullFrames != 0 ? m_nullFrames : 1, kNullVideoColour, -1, volume, track));
}

uint32_t VideoPlayer::ReleaseMarkedInstances() {
    Array<VideoInstance*> done;
    {
        OsLock lock(m_lock);
        // Walking down from the end means a removal can only move instances that were already
        // looked at.
        for (uint32_t i = m_instances.Count(); i-- > 0;) {
            VideoInstance* instance = m_instances[i];
            if (instance->markedForDeletion && !instance->inUse) {
                done.PushBack(instance);
                m_instances.RemoveAt(i);
            }
        }
        // Deleted under the lock: the codec-backed instance takes the codec
        // lock, which always comes after this one.
        for (VideoInstance* instance : done)
            delete instance;
    }
    return done.Count();
}

void VideoPlayer::ReleaseInstance(VideoInstance* instance) {
    if (instance == nullptr)
        return;
    // Asked before the lock is taken, so the callback does not run under it. Without the callback
    // the caller counts as not owning the device, and a held instance is then only marked.
    const bool ownsDevice = m_services.callerOwnsDevice != nullptr && m_services.callerOwnsDevice();
    OsLock lock(m_lock);
    // Something the player never handed out, or released twice, is left
    // alone rather than freed.
    bool listed = false;
    // Compares addresses without touching the instance, which may already have been deleted.
    for (VideoInstance* listedInstance : m_instances)
        listed = listed || listedInstance == instance;
    if (!listed)
        return;
    if (instance->inUse && !ownsDevice) {
        instance->markedForDeletion = true;
        return;
    }
    m_instances.Remove(instance);
    delete instance;
}

void VideoPlayer::FreeRenderTargets() {
    {
        OsLock lock(m_lock);
        for (VideoInstance* instance : m_instances)
            instance->SetRenderTarget(nullptr);
    }
    if (m_services.freeRenderTargets != nullptr)
        m_services.freeRenderTargets();
}

uint32_t VideoPlayer::InstanceCount() const {
    OsLock lock(m_lock);
    return m_instances.Count();
}

// The lock ends on return. A caller that goes on using the instance while other threads may
// release it must hold Lock() itself.
VideoInstance* VideoPlayer::InstanceAt(uint32_t index) const {
    OsLock lock(m_lock);
    return index < m_instances.Count() ? m_instances[index] : nullptr;
}

void VideoPlayer::CopyFrames() {
    OsLock lock(m_lock);
    for (VideoInstance* instance : m_instances)
        instance->CopyFrame();
}

void VideoPlayer::RenderThreadUpdate(void* renderContext) {
    OsLock lock(m_lock);
    // One upload per instance per rendered frame; a wrap of the counter only
    // uploads once more.
    const uint32_t frame = m_frameCounter.fetch_add(1) + 1;
    for (VideoInstance* instance : m_instances) {
        if (instance->markedForDeletion || instance->lastUploadFrame == frame)
            continue;
        instance->UploadFrame(renderContext);
        instance->lastUploadFrame = frame;
    }
}

// inUse is not tested, because this runs on the thread that holds the instances, after its frame.
// On a removal the index stays put, since another instance now sits there.
void VideoPlayer::PurgeDeletedInstances() {
    OsLock lock(m_lock);
    for (uint32_t i = 0; i < m_instances.Count();) {
        VideoInstance* instance = m_instances[i];
        if (instance->markedForDeletion) {
            m_instances.RemoveAt(i);
            delete instance;
            continue;
        }
        instance->AfterFrame();
        ++i;
    }
}

void VideoPlayer::DuckGameAudio(bool restore) {
    if (restore) {
        // The exchange hands the id to one caller only, so two restores cannot stop the same
        // ducking twice.
        const int32_t id = m_duckingId.exchange(-1);
        if (id != -1 && m_services.stopDucking != nullptr)
            m_services.stopDucking(id);
        m_ducked.store(false);
        return;
    }
    if (m_services.duckGameAudio != nullptr) {
        // A ducking still held is ended first, so no entry outlives its id.
        const int32_t previous = m_duckingId.exchange(m_services.duckGameAudio());
        // duckGameAudio has run by now as the argument of the exchange, so the new ducking starts
        // before the previous one stops.
        if (previous != -1 && m_services.stopDucking != nullptr)
            m_services.stopDucking(previous);
    }
    m_ducked.store(true);
}

String VideoPlayer::VideoPath() const {
    OsLock lock(m_textLock);
    return m_videoPath;
}

String VideoPlayer::SubtitleName() const {
    OsLock lock(m_textLock);
    return m_subtitleName;
}

// Both texts change under one lock, but VideoPath and SubtitleName take it separately, so a reader
// calling both may get texts from two different videos.
void VideoPlayer::SetSubtitledVideo(const String& path, const String& subtitleName) {
    OsLock lock(m_textLock);
    m_videoPath = path;
    m_subtitleName = subtitleName;
}

VideoResult VideoPlayer::PlayFullscreen(const char* path, bool pausable, bool skippable, bool duckGameAudio,
                                        bool degamma) {
    if (!PlaybackEnabled())
        return VideoResult::NotPlayed;
    if (m_services.playFullscreen != nullptr)
        return m_services.playFullscreen(*this, path, pausable, skippable, duckGameAudio, degamma);
    return PlayNull(path, skippable, duckGameAudio);
}

// Each exit from the loop is a break, so the ducking and the playing flag are undone whatever
// ended it. Switching playback off midway still answers Played.
VideoResult VideoPlayer::PlayNull(const char* path, bool skippable, bool duckGameAudio) {
    if (!IsFile(path)) {
        Trace::Printf(TT_Default, TL_Warning, "Video '%s' not found", path != nullptr ? path : "");
        return VideoResult::NotPlayed;
    }
    m_playing.store(true);
    if (duckGameAudio)
        DuckGameAudio(false);
    VideoResult result = VideoResult::Played;
    for (uint32_t frame = 0;; ++frame) {
        if (!PlaybackEnabled())
            break;
        // Quit is tested before a press, and a press before the end. With m_nullFrames at 3 the
        // loop polls four times and waits three; at 0 it polls once, so even then a quit or a skip
        // can be reported.
        if (m_hooks.quitRequested != nullptr && m_hooks.quitRequested(m_hooks.user)) {
            result = VideoResult::Quit;
            break;
        }
        bool pressed = false;
        if (m_hooks.pollInput != nullptr)
            pressed = (m_hooks.pollInput(m_hooks.user, 0.0f) & kVideoInputAny) != 0;
        else if (m_hooks.pollButtons != nullptr)
            pressed = m_hooks.pollButtons(m_hooks.user);
        if (skippable && pressed) {
            result = VideoResult::Skipped;
            break;
        }
        if (frame >= m_nullFrames)
            break;
        if (m_hooks.waitFrame != nullptr)
            m_hooks.waitFrame(m_hooks.user);
    }
    if (duckGameAudio)
        DuckGameAudio(true);
    m_playing.store(false);
    return result;
}

// The null fallback is skippable and ducks the game audio.
VideoResult VideoPlayer::PlayFullscreenWithSubtitles(const char* path) {
    if (!PlaybackEnabled())
        return VideoResult::NotPlayed;
    if (m_services.playFullscreenWithSubtitles != nullptr)
        return m_services.playFullscreenWithSubtitles(*this, path);
    return PlayNull(path, true, true);
}

}  // namespace Yx
