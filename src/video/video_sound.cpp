#include "video/video_sound.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "audio/audio_manager.h"
#include "core/thread.h"
#include "core/trace.h"
#include "platform/audio/audio_system.h"
#include "platform/os/os_sync.h"

namespace Yx {

namespace {

// Samples the layer reads at a time, and its ring: four reads.
constexpr uint32_t kReadFrames = 512;
// The most a sink queues ahead of the layer: two seconds of its rate.
constexpr uint32_t kQueueSeconds = 2;

// What the layer's stream thread reads: it lives until the stream is
// released, after the sink that fed it is gone.
struct VideoSoundFeed {
    OsCriticalSection lock;
    std::vector<int16_t> queue;  // a ring
    size_t head = 0;
    size_t count = 0;
    AudioSystem* layer = nullptr;
    AudioSound* sound = nullptr;
    uint32_t channel = 0;
    bool hasChannel = false;

    static AudioResult Read(AudioSound* sound, void* data, uint32_t bytes) {
        auto* feed = static_cast<VideoSoundFeed*>(sound->GetUserData());
        int16_t* out = static_cast<int16_t*>(data);
        const size_t wanted = bytes / sizeof(int16_t);
        OsLock lock(feed->lock);
        const size_t n = std::min(wanted, feed->count);
        for (size_t i = 0; i < n; ++i)
            out[i] = feed->queue[(feed->head + i) % feed->queue.size()];
        std::fill(out + n, out + wanted, int16_t(0));
        feed->head = feed->queue.empty() ? 0 : (feed->head + n) % feed->queue.size();
        feed->count -= n;
        return kAudioOk;
    }
};

OsCriticalSection& RetiredLock() {
    static OsCriticalSection lock;
    return lock;
}
std::vector<VideoSoundFeed*>& Retired() {
    static std::vector<VideoSoundFeed*> feeds;
    return feeds;
}
std::atomic<uint32_t> g_streams{0};

class VideoAudioSink final : public VideoSoundSink {
public:
    ~VideoAudioSink() override {
        if (m_feed == nullptr)
            return;
        // The layer may be reading the feed now: it goes with its stream.
        OsLock lock(RetiredLock());
        Retired().push_back(m_feed);
    }

    void Start(uint32_t track, uint32_t rate) override {
        (void)track;
        AudioManager* audio = AudioManager::Get();
        AudioSystem* layer = audio != nullptr ? audio->LowLevelSystem() : nullptr;
        if (m_feed != nullptr || layer == nullptr || !layer->IsInitialised())
            return;
        auto* feed = new VideoSoundFeed;
        feed->queue.resize(size_t(rate) * kQueueSeconds);
        feed->layer = layer;
        AudioStreamInfo info;
        info.channels = 1;
        info.rate = rate;
        info.decodeFrames = kReadFrames;
        info.lengthBytes = 4 * kReadFrames * uint32_t(sizeof(int16_t));
        info.read = &VideoSoundFeed::Read;
        info.user = feed;
        if (layer->CreateStream(info, &feed->sound) != kAudioOk || feed->sound == nullptr) {
            Trace::Printf(TT_Default, TL_Warning, "A video's %u Hz sound track cannot be played", rate);
            delete feed;
            return;
        }
        // On the layer's own bus: no category's volume or ducking reaches it.
        if (layer->PlaySound(feed->sound, false, &feed->channel) == kAudioOk) {
            feed->hasChannel = true;
            layer->ChannelSetVolume(feed->channel, 1.0f);
        }
        g_streams.fetch_add(1);
        m_feed = feed;
    }

    void Submit(uint32_t, const int16_t* samples, size_t count, uint32_t, int32_t volume) override {
        if (m_feed == nullptr || samples == nullptr)
            return;
        const int32_t scale = std::clamp(volume, 0, 32768);
        OsLock lock(m_feed->lock);
        std::vector<int16_t>& queue = m_feed->queue;
        // A full queue (the layer is not reading) drops the newest samples.
        const size_t room = queue.size() - m_feed->count;
        const size_t n = std::min(count, room);
        size_t at = (m_feed->head + m_feed->count) % queue.size();
        for (size_t i = 0; i < n; ++i) {
            queue[at] = int16_t(int32_t(samples[i]) * scale / 32768);
            at = at + 1 == queue.size() ? 0 : at + 1;
        }
        m_feed->count += n;
    }

private:
    VideoSoundFeed* m_feed = nullptr;
};

}  // namespace

VideoSoundSink* MakeVideoAudioSink() {
    // The streams of videos closed since go back first (the main thread's
    // work: the start-up video thread leaves them to it).
    if (IsMainThread())
        ReleaseRetiredVideoSounds();
    return new VideoAudioSink;
}

void ReleaseRetiredVideoSounds() {
    std::vector<VideoSoundFeed*> feeds;
    {
        OsLock lock(RetiredLock());
        feeds.swap(Retired());
    }
    for (VideoSoundFeed* feed : feeds) {
        // Once Release returns the layer reads the feed no more.
        if (feed->hasChannel)
            feed->layer->ChannelStop(feed->channel);
        feed->sound->Release();
        delete feed;
        g_streams.fetch_sub(1);
    }
}

uint32_t VideoSoundStreamCount() { return g_streams.load(); }

}  // namespace Yx
