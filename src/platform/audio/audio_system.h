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

// A DSP unit. Low- and high-pass filter the bus of the category whose
// channel group they were added to; parameter 0 is the cut-off [Units: Hz]
// [Limit: 10 .. 0.45 × the output rate, clamped]. Pitch-shift and echo are
// stored without sound. Released by its user; release takes it off its bus
// at the next block boundary.
enum class AudioDspType : int32_t { LowPass = 0, HighPass = 1, PitchShift = 2, Echo = 3, Count = 4 };
class AudioChannelGroup;
class AudioDsp {
public:
    static constexpr int kMaxParameters = 4;
    AudioDspType Type() const { return m_type; }
    // Non-finite values and a cut-off of 0 Hz or below are refused.
    AudioResult SetParameter(int index, float value);
    AudioResult GetParameter(int index, float* value) const;
    // A bypassed DSP is skipped and keeps its state.
    AudioResult SetBypass(bool bypass);
    AudioResult GetBypass(bool* bypass) const;
    AudioResult Release();

private:
    friend class AudioChannelGroup;
    friend class AudioSystem;
    AudioSystem* m_system = nullptr;
    AudioChannelGroup* m_group = nullptr;  // the group it was added to
    int m_slot = -1;                       // the mixer's filter slot while on a bus
    int m_bus = -1;                        // that bus
    AudioDspType m_type = AudioDspType::LowPass;
    float m_parameters[kMaxParameters] = {};
    bool m_bypass = false;
};

// The channels of an event or a category. Groups of this layer have no
// sub-groups of their own. A group going away takes its DSPs off with it
// (they stay valid for their user to release).
class AudioChannelGroup {
public:
    AudioChannelGroup() = default;
    ~AudioChannelGroup();
    AudioChannelGroup(const AudioChannelGroup&) = delete;
    AudioChannelGroup& operator=(const AudioChannelGroup&) = delete;
    AudioResult GetNumChannels(int* count) const;
    // index checked against the channel count.
    AudioResult GetChannel(int index, uint32_t* channel) const;
    AudioResult GetNumGroups(int* count) const;
    AudioResult GetGroup(int index, AudioChannelGroup** out) const;
    AudioResult AddDsp(AudioDsp* dsp);

private:
    friend class AudioDsp;
    friend class AudioEvent;
    friend class AudioEventParameter;
    friend class AudioEventProject;
    friend class AudioEventSystem;
    AudioVector<uint32_t> m_channels;
    AudioVector<AudioDsp*> m_dsps;
    AudioSystem* m_system = nullptr;  // set for a category's group
    int m_bus = -1;                   // the category's bus; -1: DSPs are stored only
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
    // 5.1 and 7.1 mix 6 and 8 channels in SDL's order (audio_spatial.h);
    // the rest mix stereo.
    AudioResult SetSpeakerMode(AudioSpeakerMode mode);
    AudioSpeakerMode GetSpeakerMode() const { return m_speakerMode; }
    // The channels the mixer writes: 2, 6 or 8.
    int OutputChannels() const;
    AudioResult GetSoftwareFormat(AudioSoftwareFormat* format) const;
    AudioResult SetSoftwareFormat(const AudioSoftwareFormat& format);
    // frames 256..1024 becomes the mixer block; count is stored.
    AudioResult SetDSPBufferSize(uint32_t frames, int count);
    AudioResult SetOutput(AudioOutputKind kind);
    AudioResult SetAdvancedSettings(const AudioAdvancedSettings& settings);
    // dopplerScale 0 turns Doppler off; distanceFactor: units per metre
    // (the speed of sound is 340 × it); rollOffScale multiplies every
    // event's roll-off.
    AudioResult Set3DSettings(float dopplerScale, float distanceFactor, float rollOffScale);
    // speaker 0..7 in SDL's order; an inactive speaker takes no part in the
    // 3D pan. The position is checked, the layout's own angles are kept.
    AudioResult Set3DSpeakerPosition(int speaker, float x, float y, bool active);
    // Listener 0 only. right: the listener's right vector; null takes
    // forward × up (right-handed). The pan uses it, so a caller whose basis
    // is not right-handed passes it.
    AudioResult Set3DListenerAttributes(int listener, const float* position, const float* velocity,
                                        const float* forward, const float* up, const float* right = nullptr);
    AudioResult SetStreamBufferSize(uint32_t bytes, AudioTimeUnit unit);
    // type kAudioSystemDeviceLost: the device stopped (delivered once,
    // inside Update); the layer carries on with the null output's clock.
    using SystemCallback = AudioResult (*)(int type, void* user);
    AudioResult SetCallback(SystemCallback callback, void* user);
    static constexpr int kAudioSystemDeviceLost = 1;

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
    // A head-relative channel's position is in the listener's frame: x
    // along its right, y along its up, z along its forward. velocity null:
    // unchanged (0 at the start).
    AudioResult ChannelSet3DAttributes(uint32_t channel, const float* position, const float* velocity);
    AudioResult ChannelGet3DAttributes(uint32_t channel, float* position) const;
    // direct 0…1 lowers the gain to 1 − 0.75 × direct and low-passes the
    // voice (22000 Hz at 0 down to 1000 Hz at 1); reverb 0…1 lowers the
    // reverb send likewise. Both clamped to 0…1.
    AudioResult ChannelSet3DOcclusion(uint32_t channel, float direct, float reverb);
    // 0 plays as 2D … 1 fully 3D; clamped to 0…1.
    AudioResult ChannelSet3DPanLevel(uint32_t channel, float level);
    // The stored direct occlusion and pan level (diagnostics and tests).
    AudioResult ChannelGet3DOcclusion(uint32_t channel, float* direct, float* panLevel) const;
    AudioResult ChannelSetCallback(uint32_t channel, AudioChannelCallback callback, void* user);

    // The output's monotonic millisecond clock.
    uint32_t GetTickMs() const;
    // Offline output: mixes frames of OutputChannels interleaved into out.
    AudioResult Render(float* out, uint32_t frames);
    // Bytes under the "Sound" tag now.
    int64_t GetCurrentBytes() const;
    int VirtualChannels() const { return m_settings.virtualChannels; }
    bool IsInitialised() const { return m_mixer != nullptr; }
    const AudioSettings& Settings() const { return m_settings; }

private:
    friend class AudioChannelGroup;
    friend class AudioDsp;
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
    // An event's distances (min and max put in order) and reverb send.
    void SetChannelSpace(uint32_t channel, float minDistance, float maxDistance, float rollOff, float reverbSend);
    // Channels of events: the event system supplies the bus gain and pitch
    // and the mixer bus of the event's category.
    AudioResult StartVoice(const AudioPcm* pcm, AudioSound* sound, float busGain, float pitch, uint32_t fadeInMs,
                           uint32_t loopStart, uint32_t loopEnd, int loopMode, bool paused, void* owner,
                           uint32_t* channel, uint16_t bus = 0);
    // The category tree in the mixer: bus = 1 + category, parent likewise.
    void SetBusParent(int bus, int parent);
    // Clamped reverb fields (audio_reverb.h), sent when they change.
    void SetReverbFields(const float* fields);
    AudioResult AttachDsp(int bus, AudioDsp& dsp);
    void DetachDsp(AudioDsp& dsp);
    void SendDsp(const AudioDsp& dsp);
    // Places every channel for the listener now (gains, send, occlusion,
    // Doppler pitch) and sends what changed.
    void Spatialise();
    void SendPitch(Channel& channel);
    // Polls the output; a stopped device is reported once and replaced by
    // the null output.
    void CheckDevice();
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
    float m_3d[3] = {1.0f, 1.0f, 1.0f};  // Doppler scale, distance factor, roll-off scale
    float m_listener[15] = {0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 1, 0, 1, 0, 0};  // position, velocity, forward, up, right
    bool m_speakerActive[8] = {true, true, true, true, true, true, true, true};
    float m_reverbSent[8] = {};
    bool m_reverbSentOnce = false;
    bool m_dspSlots[128] = {};
    uint8_t m_busDsps[256] = {};
    int m_filteredBuses = 0;
    uint32_t m_tickOffset = 0;  // added to the null output's clock once the device is lost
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
