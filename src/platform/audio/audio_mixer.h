// The PCM mixer: voices with a fixed-point source position, linear
// interpolation, loop regions, sync points and a fade envelope, summed into
// float32 stereo at 48000 Hz.
//
// Threading: the main thread sends commands (Push), which the mixing
// thread takes at the next block boundary under one short lock; the mixing
// thread answers with notices (ends, sync points) through a lock-free
// single-producer, single-consumer queue that the main thread drains
// (PopNotices). Render runs on one mixing thread at a time.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/audio/audio_types.h"
#include "platform/os/os_sync.h"

namespace Yx {

// Samples a voice reads: PCM16 interleaved, immutable while any voice plays it.
struct AudioPcm {
    const int16_t* samples = nullptr;
    uint32_t frames = 0;
    uint32_t channels = 1;
    uint32_t rate = kAudioOutputRate;
};

// A mono PCM16 ring between a producer (the stream thread) and the mixer.
class AudioStreamRing {
public:
    explicit AudioStreamRing(uint32_t capacity);
    uint32_t Capacity() const { return uint32_t(m_samples.size()); }
    uint32_t Count() const;
    // Producer side. Answers the samples taken.
    uint32_t Push(const int16_t* samples, uint32_t count);
    // Consumer side. False when empty.
    bool Pop(int16_t& sample);

private:
    AudioVector<int16_t> m_samples;
    std::atomic<uint64_t> m_written{0};
    std::atomic<uint64_t> m_read{0};
};

inline constexpr int kAudioMaxSyncPoints = 32;

enum class AudioLoopMode : uint8_t { None = 0, Forever = 1, Sustain = 2 };

struct AudioVoiceStart {
    const AudioPcm* pcm = nullptr;  // or stream
    AudioStreamRing* stream = nullptr;
    uint32_t streamRate = 0;
    float gain = 1.0f;                    // linear, product of the volume chain; mute is 0
    float pitch = 1.0f;                   // factor
    uint32_t fadeInFrames = 0;            // output frames
    uint32_t loopStart = 0, loopEnd = 0;  // source frames
    AudioLoopMode loopMode = AudioLoopMode::None;
    bool paused = false;
    uint32_t syncCount = 0;
    uint32_t syncFrames[kAudioMaxSyncPoints] = {};  // ascending source frames
};

struct AudioMixCommand {
    enum Kind : uint8_t { Start, Stop, Fade, Gain, Pitch, Pause, Loop, KeyOff, Seek };
    Kind kind = Stop;
    uint16_t voice = 0;
    uint32_t generation = 0;
    float value = 0.0f;     // Gain, Pitch; Pause as 0/1
    uint32_t a = 0, b = 0;  // Fade: frames; Loop: start, end; Seek: frame
    AudioLoopMode loopMode = AudioLoopMode::None;
    AudioVoiceStart start;  // Start
};

struct AudioMixNotice {
    enum Kind : uint8_t { End, Sync };
    Kind kind = End;
    uint16_t voice = 0;
    uint32_t generation = 0;
    uint32_t index = 0;  // Sync: the point's index
};

class AudioMixer {
public:
    // maxVoices 1..4096; blockFrames 256..1024 (clamped).
    AudioMixer(int maxVoices, int blockFrames);
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    int MaxVoices() const { return m_voiceCount; }
    int BlockFrames() const { return m_blockFrames; }

    // Main thread. Answers the serial of this command; AppliedSerial reaches
    // it once the mixer has taken the command.
    uint64_t Push(const AudioMixCommand& command);
    uint64_t AppliedSerial() const { return m_applied.load(std::memory_order_acquire); }
    // Main thread: takes up to max notices.
    uint32_t PopNotices(AudioMixNotice* out, uint32_t max);
    // Any thread: the voice's source frame after the last block (0 when idle).
    uint64_t VoiceFrame(int voice) const;
    uint64_t FramesRendered() const { return m_rendered.load(std::memory_order_acquire); }

    // The mixing thread: writes frames of interleaved stereo, in blocks.
    // Flush-to-zero is on while it mixes and the caller's mode is restored.
    // A wait hook, when set, is called before each block for every stream
    // voice whose ring is short (the offline outputs fill streams in step).
    void Render(float* out, uint32_t frames);
    using StreamWait = void (*)(void* user, AudioStreamRing* ring);
    void SetStreamWait(StreamWait wait, void* user);

private:
    struct Voice;
    void ApplyCommands();
    void Apply(const AudioMixCommand& command);
    void MixVoice(Voice& voice, float* out, uint32_t frames);
    void Notify(const AudioMixNotice& notice);
    void RenderBlock(float* out, uint32_t frames);

    int m_voiceCount;
    int m_blockFrames;
    Voice* m_voices;
    OsCriticalSection m_lock;
    AudioVector<AudioMixCommand> m_pending;  // under m_lock
    AudioVector<AudioMixCommand> m_taking;   // mixing thread only
    uint64_t m_pushed = 0;                   // under m_lock
    std::atomic<uint64_t> m_applied{0};
    std::atomic<uint64_t> m_rendered{0};
    // Notice ring: the mixer writes, the main thread reads.
    static constexpr uint32_t kNoticeCapacity = 4096;
    AudioMixNotice* m_notices;
    std::atomic<uint32_t> m_noticeWrite{0};
    std::atomic<uint32_t> m_noticeRead{0};
    StreamWait m_streamWait = nullptr;
    void* m_streamWaitUser = nullptr;
};

}  // namespace Yx
