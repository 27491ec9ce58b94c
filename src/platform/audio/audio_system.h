// The low-level audio system: drivers and formats, sounds (samples, voice
// banks, user PCM streams), channels, DSPs and the mixer with its output.
//
// Ownership: the event system creates and releases the system; sounds and
// DSPs are released by their users. Channels are addressed by 32-bit ids
// (slot | generation << 16) that go stale when their voice ends, so a held
// id never reaches a reused channel.
//
// Threading: every call is made on the main thread. Channel end and sync
// notices are queued by the mixer and delivered inside the event system's
// Update, never on the mixing thread. User stream read callbacks run on the
// layer's stream thread and must not call the layer.
#pragma once
#include <atomic>
#include <cstdint>

#include "platform/audio/audio_types.h"

namespace Yx {

class AudioEventSystem;
class AudioSystem;
class Thread;
class OsCriticalSection;
class OsSemaphore;
class OsEvent;
class AudioMixer;
class AudioOutput;
class AudioStreamRing;
struct AudioPcm;

// Open modes of CreateSound.
inline constexpr uint32_t kAudioOpenNonBlocking = 1u << 0;
inline constexpr uint32_t kAudioOpen3D = 1u << 1;
inline constexpr uint32_t kAudioOpenHeadRelative = 1u << 2;
inline constexpr uint32_t kAudioOpenLoop = 1u << 3;

enum class AudioOpenState : int32_t { Ready = 0, Loading = 1, Error = 2 };
enum class AudioTimeUnit : int32_t { Ms = 1, Pcm = 2 };
enum class AudioChannelCallbackType : int32_t { End = 0, SyncPoint = 1 };
using AudioChannelCallback = AudioResult (*)(uint32_t channel, AudioChannelCallbackType type, uint32_t index,
                                             void* user);

// A user-created stream: mono PCM16 at 11000 Hz by default, fed by read.
class AudioSound;
using AudioStreamRead = AudioResult (*)(AudioSound* sound, void* data, uint32_t bytes);
struct AudioStreamInfo {
    uint32_t lengthBytes = 22000;  // the ring the stream thread keeps filled
    uint32_t channels = 1;         // 1 only
    uint32_t rate = 11000;
    uint32_t decodeFrames = 1024;  // samples per read
    AudioStreamRead read = nullptr;
    void* user = nullptr;
};

// Extra open arguments for a voice bank: the one entry to open (sub-sound
// 0 of the result) and the key the bank was written with.
struct AudioOpenInfo {
    int32_t inclusionIndex = 0;
    const char* key = nullptr;
};

// A sample or stream. Released by its user (Release); a sub-sound belongs
// to its parent and goes with it.
class AudioSound {
public:
    uint32_t Id() const { return m_id; }
    AudioResult GetSubSound(int index, AudioSound** out);
    AudioResult GetOpenState(AudioOpenState* out) const;
    // Ms or Pcm frames of the sound's own timeline; at most 32 points.
    AudioResult AddSyncPoint(uint32_t offset, AudioTimeUnit unit, int* outIndex);
    int SyncPointCount() const { return int(m_syncCount); }
    AudioResult GetLength(uint32_t* ms) const;
    void SetUserData(void* user) { m_user = user; }
    void* GetUserData() const { return m_user; }
    AudioResult Release();

private:
    friend class AudioEventSystem;
    friend class AudioSystem;
    AudioSystem* m_system = nullptr;
    AudioSound* m_parent = nullptr;
    AudioSound* m_sub = nullptr;
    uint32_t m_id = 0;
    uint32_t m_mode = 0;
    std::atomic<int32_t> m_state{0};  // AudioOpenState, written by the loader
    std::atomic<int32_t> m_job{kAudioJobNone};
    AudioResult m_openResult = kAudioOk;
    AudioPcm* m_pcm = nullptr;
    AudioVector<int16_t> m_samples;
    AudioStreamRing* m_ring = nullptr;
    AudioStreamInfo m_stream;
    AudioString m_path;
    AudioString m_key;
    int32_t m_inclusion = 0;
    uint32_t m_syncCount = 0;
    uint32_t m_syncFrames[32] = {};
    void* m_user = nullptr;
    uint64_t m_retireSerial = 0;
};

// A DSP unit. Its processing comes in a later change: parameters are
// checked and stored.
enum class AudioDspType : int32_t { LowPass = 0, HighPass = 1, PitchShift = 2, Echo = 3, Count = 4 };
class AudioDsp {
public:
    static constexpr int kMaxParameters = 4;
    AudioDspType Type() const { return m_type; }
    AudioResult SetParameter(int index, float value);
    AudioResult GetParameter(int index, float* value) const;
    AudioResult SetBypass(bool bypass);
    AudioResult Release();

private:
    friend class AudioSystem;
    AudioSystem* m_system = nullptr;
    AudioDspType m_type = AudioDspType::LowPass;
    float m_parameters[kMaxParameters] = {};
    bool m_bypass = false;
};

// The channels of an event or a category. Groups of this layer have no
// sub-groups of their own.
class AudioChannelGroup {
public:
    AudioResult GetNumChannels(int* count) const;
    // index checked against the channel count.
    AudioResult GetChannel(int index, uint32_t* channel) const;
    AudioResult GetNumGroups(int* count) const;
    AudioResult GetGroup(int index, AudioChannelGroup** out) const;
    AudioResult AddDsp(AudioDsp* dsp);

private:
    friend class AudioEvent;
    friend class AudioEventParameter;
    friend class AudioEventProject;
    friend class AudioEventSystem;
    AudioVector<uint32_t> m_channels;
    AudioVector<AudioDsp*> m_dsps;
};

struct AudioSoftwareFormat {
    int32_t rate = kAudioOutputRate;
    int32_t format = 5;  // float32
    int32_t outputChannels = 0;
    int32_t maxInputChannels = 8;
    int32_t resampler = 1;  // linear
};

struct AudioAdvancedSettings {
    int32_t maxCompressedCodecs = 0;
    int32_t maxAdpcmCodecs = 0;
};

class AudioSystem {
public:
    // Before Init.
    AudioResult GetNumDrivers(int* count) const;
    AudioResult GetDriverInfo(int driver, char* name, int nameLength) const;
    // caps bit 2: hardware emulation (never set here).
    AudioResult GetDriverCaps(int driver, uint32_t* caps, AudioSpeakerMode* mode) const;
    AudioResult SetSpeakerMode(AudioSpeakerMode mode);
    AudioSpeakerMode GetSpeakerMode() const { return m_speakerMode; }
    AudioResult GetSoftwareFormat(AudioSoftwareFormat* format) const;
    AudioResult SetSoftwareFormat(const AudioSoftwareFormat& format);
    // frames 256..1024 becomes the mixer block; count is stored.
    AudioResult SetDSPBufferSize(uint32_t frames, int count);
    AudioResult SetOutput(AudioOutputKind kind);
    AudioResult SetAdvancedSettings(const AudioAdvancedSettings& settings);
    // Stored for the 3D pass to come.
    AudioResult Set3DSettings(float dopplerScale, float distanceFactor, float rollOffScale);
    AudioResult Set3DSpeakerPosition(int speaker, float x, float y, bool active);
    AudioResult Set3DListenerAttributes(int listener, const float* position, const float* velocity,
                                        const float* forward, const float* up);
    AudioResult SetStreamBufferSize(uint32_t bytes, AudioTimeUnit unit);
    using SystemCallback = AudioResult (*)(int type, void* user);
    AudioResult SetCallback(SystemCallback callback, void* user);

    // Sounds. path is read through the injected reader: a voice bank entry
    // (openInfo picks it) or a WAVE file. A non-blocking open answers at
    // once; the sound's open state reads Loading until the loader ran.
    AudioResult CreateSound(const char* path, uint32_t mode, const AudioOpenInfo* openInfo, AudioSound** out);
    // A sound over PCM16 samples (copied), interleaved.
    AudioResult CreateSoundFromPcm(const int16_t* samples, uint32_t frames, uint32_t channels, uint32_t rate,
                                   uint32_t mode, AudioSound** out);
    AudioResult CreateStream(const AudioStreamInfo& info, AudioSound** out);
    AudioResult CreateDSPByType(AudioDspType type, AudioDsp** out);
    // The sound of a 32-bit id (AudioSound::Id), for callers that keep ids
    // rather than pointers; kAudioErrInvalidHandle once it is released.
    AudioResult GetSound(uint32_t id, AudioSound** out) const;

    // Channels.
    AudioResult PlaySound(AudioSound* sound, bool paused, uint32_t* channel);
    // The channel at a slot, for passes over every channel; index checked.
    AudioResult GetChannel(int index, uint32_t* channel) const;
    AudioResult ChannelStop(uint32_t channel);
    AudioResult ChannelIsPlaying(uint32_t channel, bool* playing) const;
    AudioResult ChannelSetVolume(uint32_t channel, float volume);
    AudioResult ChannelGetVolume(uint32_t channel, float* volume) const;
    AudioResult ChannelSetPaused(uint32_t channel, bool paused);
    AudioResult ChannelGetPaused(uint32_t channel, bool* paused) const;
    AudioResult ChannelSetMute(uint32_t channel, bool mute);
    // Milliseconds of the sound's own timeline.
    AudioResult ChannelGetPosition(uint32_t channel, uint32_t* ms) const;
    AudioResult ChannelSetPosition(uint32_t channel, uint32_t ms);
    // The region repeats until the channel stops; endMs inclusive.
    AudioResult ChannelSetLoopPoints(uint32_t channel, uint32_t startMs, uint32_t endMs);
    AudioResult ChannelGetMode(uint32_t channel, uint32_t* mode) const;
    AudioResult ChannelSet3DAttributes(uint32_t channel, const float* position, const float* velocity);
    AudioResult ChannelGet3DAttributes(uint32_t channel, float* position) const;
    AudioResult ChannelSet3DOcclusion(uint32_t channel, float direct, float reverb);
    AudioResult ChannelSet3DPanLevel(uint32_t channel, float level);
    // The stored direct occlusion and pan level (diagnostics and tests).
    AudioResult ChannelGet3DOcclusion(uint32_t channel, float* direct, float* panLevel) const;
    AudioResult ChannelSetCallback(uint32_t channel, AudioChannelCallback callback, void* user);

    // The output's monotonic millisecond clock.
    uint32_t GetTickMs() const;
    // Offline output: mixes frames of stereo into out.
    AudioResult Render(float* out, uint32_t frames);
    // Bytes under the "Sound" tag now.
    int64_t GetCurrentBytes() const;
    int VirtualChannels() const { return m_settings.virtualChannels; }
    bool IsInitialised() const { return m_mixer != nullptr; }
    const AudioSettings& Settings() const { return m_settings; }

private:
    friend class AudioEventGroup;
    friend class AudioEventParameter;
    friend class AudioEventProject;
    friend class AudioEventSystem;
    friend class AudioSound;
    struct Channel;
    struct Retired;

    explicit AudioSystem(const AudioSettings& settings);
    ~AudioSystem();
    AudioResult Init(int maxChannels);
    void Shutdown();
    void Update(float dt);
    void DeliverNotices();
    void FreeRetired(bool all);
    // A serial the mixer passes once it has taken every command sent so far:
    // samples that voices read may be freed after that.
    uint64_t Fence();
    bool FencePassed(uint64_t serial) const;
    Channel* Find(uint32_t channel) const;
    // Adds open-mode bits to a channel's mode (an event's 3-D voices).
    void AddChannelMode(uint32_t channel, uint32_t bits);
    // Channels of events: the event system supplies the bus gain and pitch.
    AudioResult StartVoice(const AudioPcm* pcm, AudioSound* sound, float busGain, float pitch, uint32_t fadeInMs,
                           uint32_t loopStart, uint32_t loopEnd, int loopMode, bool paused, void* owner,
                           uint32_t* channel);
    void SetBus(uint32_t channel, float gain, float pitch);
    void FadeOut(uint32_t channel, uint32_t ms);
    void KeyOff(uint32_t channel);
    // The channel stops reporting to its event (whose project is going).
    void DetachChannel(uint32_t channel);
    void SendGain(Channel& channel);
    void ReleaseSound(AudioSound* sound);
    void LoadBankSound(AudioSound* sound);
    static void LoadJob(void* user);
    int32_t StreamThreadMain();
    static void WaitForStream(void* user, AudioStreamRing* ring);
    // Ids address at most 65535 sounds at once.
    bool HasSoundSlot() const;
    uint32_t NewSoundId(AudioSound* sound);
    // False, logged, when bytes more would take the "Sound" tag past soundMemoryMB.
    bool WithinBudget(uint64_t bytes, const char* what) const;

    AudioSettings m_settings;
    AudioSpeakerMode m_speakerMode = kAudioSpeakerStereo;
    AudioSoftwareFormat m_format;
    AudioAdvancedSettings m_advanced;
    float m_3d[3] = {1.0f, 1.0f, 1.0f};
    float m_listener[12] = {};
    int m_dspBufferCount = 4;
    SystemCallback m_callback = nullptr;
    void* m_callbackUser = nullptr;
    AudioOutput* m_output = nullptr;
    AudioMixer* m_mixer = nullptr;
    Channel* m_channels = nullptr;
    AudioVector<AudioSound*> m_sounds;         // by slot; null for free slots
    AudioVector<uint16_t> m_soundGenerations;  // ids are slot + 1 | generation << 16
    AudioVector<AudioSound*> m_streams;        // user streams, guarded by m_streamLock
    AudioVector<AudioSound*> m_retired;        // released sounds waiting for the mixer to let go
    AudioLoader* m_loader = nullptr;
    AudioLoader* m_ownLoader = nullptr;
    Thread* m_streamThread = nullptr;
    OsCriticalSection* m_streamLock = nullptr;
    OsSemaphore* m_streamWake = nullptr;
    OsEvent* m_streamFilled = nullptr;
    std::atomic<bool> m_streamQuit{false};
    AudioEventSystem* m_events = nullptr;
};

}  // namespace Yx
