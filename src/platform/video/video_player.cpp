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

VideoInstance::VideoInstance(const char* path, uint32_t frameCount, uint32_t colour, int32_t startArgument)
    : m_path(path), m_frameCount(frameCount), m_colour(colour), m_startArgument(startArgument) {}

bool VideoInstance::Pause(bool paused) {
    if (m_paused == paused)
        return false;
    m_paused = paused;
    return true;
}

void VideoInstance::Play() {
    if (m_frame >= m_frameCount)
        m_frame = 0;
    m_playing = true;
}

void VideoInstance::Prepare() {
    m_prepared = true;
    m_frame = 0;
}

void VideoInstance::Advance(uint32_t frames) {
    if (!m_playing || m_paused || m_frameCount == 0)
        return;
    const uint64_t next = static_cast<uint64_t>(m_frame) + frames;
    if (next < m_frameCount) {
        m_frame = static_cast<uint32_t>(next);
    } else if (m_loop) {
        m_frame = static_cast<uint32_t>(next % m_frameCount);
    } else {
        m_frame = m_frameCount;
        m_playing = false;
    }
}

VideoPlayer::VideoPlayer(bool audioEnabled) : m_audioEnabled(audioEnabled) {}

VideoPlayer::~VideoPlayer() {
    for (VideoInstance* instance : m_instances)
        delete instance;
}

VideoPlayer* VideoPlayer::Create(bool audioEnabled) {
    if (g_player == nullptr)
        g_player = new VideoPlayer(audioEnabled);
    return g_player;
}

void VideoPlayer::Destroy() {
    delete g_player;
    g_player = nullptr;
}

VideoPlayer* VideoPlayer::Get() { return g_player; }

VideoInstance* VideoPlayer::OpenInstance(const char* path, int32_t startArgument) {
    if (!IsFile(path)) {
        Trace::Printf(TT_Default, TL_Warning, "Video '%s' not found", path != nullptr ? path : "");
        return nullptr;
    }
    // A video of no frames still shows one.
    VideoInstance* instance =
        new VideoInstance(path, m_nullFrames != 0 ? m_nullFrames : 1, kNullVideoColour, startArgument);
    OsLock lock(m_lock);
    m_instances.PushBack(instance);
    return instance;
}

uint32_t VideoPlayer::ReleaseMarkedInstances() {
    Array<VideoInstance*> done;
    {
        OsLock lock(m_lock);
        for (uint32_t i = m_instances.Count(); i-- > 0;) {
            VideoInstance* instance = m_instances[i];
            if (instance->markedForDeletion && !instance->inUse) {
                done.PushBack(instance);
                m_instances.RemoveAt(i);
            }
        }
    }
    for (VideoInstance* instance : done)
        delete instance;
    return done.Count();
}

void VideoPlayer::ReleaseInstance(VideoInstance* instance) {
    if (instance == nullptr)
        return;
    bool owned = false;
    {
        OsLock lock(m_lock);
        owned = m_instances.Remove(instance);
    }
    // Something the player never handed out, or released twice, is left
    // alone rather than freed.
    if (owned)
        delete instance;
}

void VideoPlayer::FreeRenderTargets() {
    OsLock lock(m_lock);
    for (VideoInstance* instance : m_instances)
        instance->SetTargetTexture(nullptr);
}

uint32_t VideoPlayer::InstanceCount() const {
    OsLock lock(m_lock);
    return m_instances.Count();
}

VideoResult VideoPlayer::PlayFullscreen(const char* path, bool pausable, bool skippable, bool duckGameAudio, bool) {
    (void)pausable;  // the null player has no pause screen to show
    if (!PlaybackEnabled())
        return VideoResult::NotPlayed;
    if (!IsFile(path)) {
        Trace::Printf(TT_Default, TL_Warning, "Video '%s' not found", path != nullptr ? path : "");
        return VideoResult::NotPlayed;
    }
    m_playing.store(true);
    m_ducked.store(duckGameAudio);
    VideoResult result = VideoResult::Played;
    for (uint32_t frame = 0;; ++frame) {
        if (m_hooks.quitRequested != nullptr && m_hooks.quitRequested(m_hooks.user)) {
            result = VideoResult::Quit;
            break;
        }
        const bool pressed = m_hooks.pollButtons != nullptr && m_hooks.pollButtons(m_hooks.user);
        if (skippable && pressed) {
            result = VideoResult::Skipped;
            break;
        }
        if (frame >= m_nullFrames)
            break;
        if (m_hooks.waitFrame != nullptr)
            m_hooks.waitFrame(m_hooks.user);
    }
    m_ducked.store(false);
    m_playing.store(false);
    return result;
}

VideoResult VideoPlayer::PlayFullscreenWithSubtitles(const char* path) {
    return PlayFullscreen(path, false, true, true);
}

}  // namespace Yx
