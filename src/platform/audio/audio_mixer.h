// The PCM mixer: voices with a fixed-point source position, linear
// interpolation, loop regions, sync points and a fade envelope; each voice
// is placed on the output channels by a gain matrix (its 2D or 3D pan), may
// run an occlusion low-pass and send to the reverb, and mixes into its
// bus. Buses form a tree down to the master; a bus with filters mixes into
// a buffer of its own, runs them and adds into its parent, one without
// mixes straight into its parent's buffer. The raw-stream bus goes to the
// front pair unfiltered. The reverb's response is added last.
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

class AudioReverb;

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

// Bus 0 is the master; a category's bus is 1 + its index. The raw-stream
// bus stands outside the tree.
inline constexpr int kAudioMaxBuses = 256;
inline constexpr uint16_t kAudioBusMaster = 0;
inline constexpr uint16_t kAudioBusRaw = 0xFFFF;
inline constexpr int kAudioMaxDsps = 128;         // filter slots in use at once
inline constexpr int kAudioMaxFilteredBuses = 32;  // buses with filters at once
inline constexpr int kAudioMaxBusDsps = 8;         // filters on one bus

enum class AudioFilterKind : uint8_t { None = 0, LowPass = 1, HighPass = 2 };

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
    uint16_t bus = kAudioBusMaster;
    uint32_t syncCount = 0;
    uint32_t syncFrames[kAudioMaxSyncPoints] = {};  // ascending source frames
};

struct AudioMixCommand {
    enum Kind : uint8_t {
        Start,
        Stop,
        Fade,
        Gain,
        Pitch,
        Pause,
        Loop,
        KeyOff,
        Seek,
        Spatial,    // values: 8 gains of the left source channel, then 8 of the right; value: reverb send
        Occlusion,  // value: the one-pole coefficient, 0 for none
        BusParent,  // a: bus, b: its parent (a parent not below the bus reads as the master)
        DspAdd,     // a: slot, b: bus; loopMode carries nothing; value: cut-off; values[0]: AudioFilterKind
        DspSet,     // a: slot; value: cut-off; values[0]: bypass 0/1
        DspRemove,  // a: slot
        Reverb,     // values: the clamped property fields
    };
    Kind kind = Stop;
    uint16_t voice = 0;
    uint32_t generation = 0;
    float value = 0.0f;     // Gain, Pitch; Pause as 0/1
    uint32_t a = 0, b = 0;  // Fade: frames; Loop: start, end; Seek: frame
    float values[2 * kAudioMaxOutputChannels] = {};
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
    // maxVoices 1..4096; blockFrames 256..1024 (clamped); channels 2, 6 or 8.
    AudioMixer(int maxVoices, int blockFrames, int channels = kAudioOutputChannels);
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    int MaxVoices() const { return m_voiceCount; }
    int BlockFrames() const { return m_blockFrames; }
    int OutputChannels() const { return m_channels; }

    // Main thread. Answers the serial of this command; AppliedSerial reaches
    // it once the mixer has taken the command.
    uint64_t Push(const AudioMixCommand& command);
    uint64_t AppliedSerial() const { return m_applied.load(std::memory_order_acquire); }
    // Main thread: takes up to max notices.
    uint32_t PopNotices(AudioMixNotice* out, uint32_t max);
    // Any thread: the voice's source frame after the last block (0 when idle,
    // and for a start of generation that no block has mixed yet).
    uint64_t VoiceFrame(int voice, uint32_t generation) const;
    uint64_t FramesRendered() const { return m_rendered.load(std::memory_order_acquire); }

    // The mixing thread: writes frames of OutputChannels interleaved, in blocks.
    // Flush-to-zero is on while it mixes and the caller's mode is restored.
    // A wait hook, when set, is called before each block for every stream
    // voice whose ring is short (the offline outputs fill streams in step).
    void Render(float* out, uint32_t frames);
    using StreamWait = void (*)(void* user, AudioStreamRing* ring);
    void SetStreamWait(StreamWait wait, void* user);

private:
    struct Voice;
    struct Bus;
    struct Dsp;
    void ApplyCommands();
    void Apply(const AudioMixCommand& command);
    void ApplyBusCommand(const AudioMixCommand& command);
    // Reads the voice's next frames into m_source (gain and fade applied);
    // answers how many it produced before it ended.
    uint32_t ReadVoice(Voice& voice, uint32_t frames);
    void PlaceVoice(Voice& voice, float* to, uint32_t frames);
    void RouteBuses(float* out);
    void Notify(const AudioMixNotice& notice);
    void RenderBlock(float* out, uint32_t frames);

    int m_voiceCount;
    int m_blockFrames;
    int m_channels;
    Voice* m_voices;
    Bus* m_buses;
    Dsp* m_dsps;
    float* m_source;        // one voice's block, stereo
    float* m_reverbInput;   // the block's reverb sends, mono
    float* m_busMemory;     // kAudioMaxFilteredBuses blocks of m_channels
    int16_t m_freeBuffers[kAudioMaxFilteredBuses];
    int m_freeBufferCount = kAudioMaxFilteredBuses;
    AudioReverb* m_reverb;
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
