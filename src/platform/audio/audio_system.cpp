#include "platform/audio/audio_system.h"

#include <cmath>
#include <cstring>

#include "core/thread.h"
#include "core/trace.h"
#include "platform/audio/audio_event_system.h"
#include "platform/audio/audio_file_format.h"
#include "platform/audio/audio_loader.h"
#include "platform/audio/audio_mixer.h"
#include "platform/audio/audio_output.h"
#include "platform/audio/audio_spatial.h"
#include "platform/audio/audio_system_channel.h"
#include "platform/audio/audio_wav.h"
#include "platform/os/os_sync.h"

namespace Yx {

namespace {

uint32_t MsToFrames(uint32_t ms, uint32_t rate) { return uint32_t(uint64_t(ms) * rate / 1000); }

}  // namespace

const char* AudioResultText(AudioResult result) {
    switch (result) {
        case kAudioOk:
            return "no error";
        case kAudioErrInvalidArgument:
            return "invalid argument";
        case kAudioErrInvalidHandle:
            return "invalid or stale handle";
        case kAudioErrIndex:
            return "index out of range";
        case kAudioErrFileNotFound:
            return "file not found";
        case kAudioErrFormat:
            return "bad file format";
        case kAudioErrKey:
            return "wrong key";
        case kAudioErrNotReady:
            return "not ready";
        case kAudioErrNoDriver:
            return "no driver";
        case kAudioErrOutputInit:
            return "the output could not start";
        case kAudioErrMemory:
            return "out of memory";
        case kAudioErrMaxPlaybacks:
            return "too many playbacks";
        case kAudioErrUninitialized:
            return "not initialised";
        case kAudioErrBusy:
            return "in use";
        case kAudioErrNoSound:
            return "no sound to play";
        case kAudioErrOutputCreateBuffer:
            return "the output could not create its buffer";
        case kAudioErrNotFound:
            return "not found";
    }
    return "unknown error";
}


// ---- sounds

AudioResult AudioSound::GetSubSound(int index, AudioSound** out) {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = nullptr;
    AudioOpenState state;
    GetOpenState(&state);
    if (state == AudioOpenState::Loading) {
        return kAudioErrNotReady;
    }
    if (state == AudioOpenState::Error) {
        return m_openResult;
    }
    if (index != 0 || !m_sub) {
        return kAudioErrIndex;
    }
    *out = m_sub;
    return kAudioOk;
}

AudioResult AudioSound::GetOpenState(AudioOpenState* out) const {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = AudioOpenState(m_state.load(std::memory_order_acquire));
    return kAudioOk;
}

AudioResult AudioSound::AddSyncPoint(uint32_t offset, AudioTimeUnit unit, int* outIndex) {
    if (!m_pcm) {
        return m_ring ? kAudioErrInvalidArgument : kAudioErrNotReady;
    }
    uint32_t frame = unit == AudioTimeUnit::Ms ? MsToFrames(offset, m_pcm->rate) : offset;
    if ((unit != AudioTimeUnit::Ms && unit != AudioTimeUnit::Pcm) || frame > m_pcm->frames) {
        return AudioArgumentError("AudioSound::AddSyncPoint", "offset beyond the sound or unknown unit");
    }
    if (m_syncCount >= uint32_t(kAudioMaxSyncPoints)) {
        return kAudioErrMemory;
    }
    // Kept in ascending order; the index answered is the point's place.
    uint32_t at = m_syncCount;
    while (at > 0 && m_syncFrames[at - 1] > frame) {
        m_syncFrames[at] = m_syncFrames[at - 1];
        --at;
    }
    m_syncFrames[at] = frame;
    ++m_syncCount;
    if (outIndex) {
        *outIndex = int(at);
    }
    return kAudioOk;
}

AudioResult AudioSound::GetLength(uint32_t* ms) const {
    if (!ms) {
        return kAudioErrInvalidArgument;
    }
    *ms = 0;
    if (m_ring) {
        *ms = 0xFFFFFFFFu;  // a stream has no end
        return kAudioOk;
    }
    const AudioSound* sound = m_pcm ? this : m_sub;
    if (m_state.load(std::memory_order_acquire) != int32_t(AudioOpenState::Ready) || !sound || !sound->m_pcm) {
        return kAudioErrNotReady;
    }
    *ms = uint32_t(uint64_t(sound->m_pcm->frames) * 1000 / sound->m_pcm->rate);
    return kAudioOk;
}

AudioResult AudioSound::Release() {
    if (m_parent) {
        return m_parent->Release();
    }
    m_system->ReleaseSound(this);
    return kAudioOk;
}

// ---- DSP

AudioResult AudioDsp::SetParameter(int index, float value) {
    if (index < 0 || index >= kMaxParameters) {
        return kAudioErrIndex;
    }
    if (!std::isfinite(value)) {
        return AudioArgumentError("AudioDsp::SetParameter", "non-finite value");
    }
    // A cut-off at or below 0 Hz would make the section unstable.
    const bool filter = m_type == AudioDspType::LowPass || m_type == AudioDspType::HighPass;
    if (filter && index == 0 && !(value > 0.0f)) {
        return AudioArgumentError("AudioDsp::SetParameter", "cut-off at or below 0 Hz");
    }
    m_parameters[index] = value;
    if (m_slot >= 0) {
        m_system->SendDsp(*this);
    }
    return kAudioOk;
}

AudioResult AudioDsp::GetParameter(int index, float* value) const {
    if (index < 0 || index >= kMaxParameters) {
        return kAudioErrIndex;
    }
    if (!value) {
        return kAudioErrInvalidArgument;
    }
    *value = m_parameters[index];
    return kAudioOk;
}

AudioResult AudioDsp::SetBypass(bool bypass) {
    m_bypass = bypass;
    if (m_slot >= 0) {
        m_system->SendDsp(*this);
    }
    return kAudioOk;
}

AudioResult AudioDsp::GetBypass(bool* bypass) const {
    if (!bypass) {
        return kAudioErrInvalidArgument;
    }
    *bypass = m_bypass;
    return kAudioOk;
}

AudioResult AudioDsp::Release() {
    if (m_slot >= 0) {
        m_system->DetachDsp(*this);
    }
    if (m_group) {
        AudioVector<AudioDsp*>& dsps = m_group->m_dsps;
        for (size_t i = 0; i < dsps.size(); ++i) {
            if (dsps[i] == this) {
                dsps.erase(dsps.begin() + ptrdiff_t(i));
                break;
            }
        }
        m_group = nullptr;
    }
    AudioDelete(this);
    return kAudioOk;
}

// ---- channel groups

AudioResult AudioChannelGroup::GetNumChannels(int* count) const {
    if (!count) {
        return kAudioErrInvalidArgument;
    }
    *count = int(m_channels.size());
    return kAudioOk;
}

AudioResult AudioChannelGroup::GetChannel(int index, uint32_t* channel) const {
    if (!channel) {
        return kAudioErrInvalidArgument;
    }
    if (index < 0 || size_t(index) >= m_channels.size()) {
        *channel = 0;
        return kAudioErrIndex;
    }
    *channel = m_channels[size_t(index)];
    return kAudioOk;
}

AudioResult AudioChannelGroup::GetNumGroups(int* count) const {
    if (!count) {
        return kAudioErrInvalidArgument;
    }
    *count = 0;
    return kAudioOk;
}

AudioResult AudioChannelGroup::GetGroup(int, AudioChannelGroup** out) const {
    if (out) {
        *out = nullptr;
    }
    return kAudioErrIndex;
}

AudioChannelGroup::~AudioChannelGroup() {
    for (AudioDsp* dsp : m_dsps) {
        if (dsp->m_slot >= 0 && m_system) {
            m_system->DetachDsp(*dsp);
        }
        dsp->m_group = nullptr;
    }
}

AudioResult AudioChannelGroup::AddDsp(AudioDsp* dsp) {
    if (!dsp) {
        return kAudioErrInvalidArgument;
    }
    if (dsp->m_group) {
        return AudioArgumentError("AudioChannelGroup::AddDsp", "the DSP is in a group already");
    }
    if (m_system && m_bus >= 0) {
        if (AudioResult result = m_system->AttachDsp(m_bus, *dsp)) {
            return result;
        }
    }
    dsp->m_group = this;
    m_dsps.push_back(dsp);
    return kAudioOk;
}

// ---- the system

AudioSystem::AudioSystem(const AudioSettings& settings) : m_settings(settings) {
    m_settings.virtualChannels =
        settings.virtualChannels < 1 ? 1 : (settings.virtualChannels > 4096 ? 4096 : settings.virtualChannels);
    m_output = NewAudioOutput(m_settings.output, m_settings.clock, m_settings.failures);
    m_streamLock = AudioNew<OsCriticalSection>();
    m_loader = settings.loader;
}

AudioSystem::~AudioSystem() {
    Shutdown();
    for (AudioSound* sound : m_sounds) {
        if (sound && !sound->m_parent) {
            ReleaseSound(sound);
        }
    }
    AudioDelete(m_ownLoader);  // runs what is queued, so no job outlives its sound
    m_ownLoader = nullptr;
    m_loader = nullptr;
    FreeRetired(true);
    DeleteAudioOutput(m_output);
    AudioDelete(m_streamLock);
}

AudioResult AudioSystem::Init(int maxChannels) {
    if (m_mixer) {
        return kAudioErrInvalidArgument;
    }
    if (maxChannels < 1 || maxChannels > 4096) {
        return AudioArgumentError("AudioSystem::Init", "channel count out of range");
    }
    if (!m_output) {
        return kAudioErrMemory;
    }
    if (m_settings.failures.bufferFailsWhenWide && m_speakerMode > kAudioSpeakerStereo) {
        return kAudioErrOutputCreateBuffer;
    }
    if (m_settings.failures.bufferFailsOnDevice && m_output->Kind() != AudioOutputKind::Null) {
        return kAudioErrOutputCreateBuffer;
    }
    m_settings.virtualChannels = maxChannels;
    m_mixer = AudioNew<AudioMixer>(maxChannels, m_settings.dspBufferFrames, AudioSpeakerChannels(m_speakerMode));
    m_channels = static_cast<Channel*>(Memory::New(sizeof(Channel) * size_t(maxChannels), kMEMTAG_Sound));
    if (!m_mixer || !m_channels) {
        Shutdown();
        return kAudioErrMemory;
    }
    for (int i = 0; i < maxChannels; ++i) {
        new (&m_channels[i]) Channel();
    }
    m_mixer->SetStreamWait(&AudioSystem::WaitForStream, this);
    if (AudioResult result = m_output->Open(m_mixer)) {
        Shutdown();
        return result;
    }
    return kAudioOk;
}

void AudioSystem::Shutdown() {
    if (m_output) {
        m_output->Close();
    }
    if (m_streamThread) {
        m_streamQuit.store(true, std::memory_order_release);
        m_streamWake->Release();
        m_streamThread->WaitForExit(-1);
        delete m_streamThread;
        m_streamThread = nullptr;
        AudioDelete(m_streamWake);
        AudioDelete(m_streamFilled);
        m_streamWake = nullptr;
        m_streamFilled = nullptr;
    }
    if (m_channels) {
        for (int i = 0; i < m_settings.virtualChannels; ++i) {
            m_channels[i].~Channel();
        }
        Memory::Free(m_channels);
        m_channels = nullptr;
    }
    AudioDelete(m_mixer);
    m_mixer = nullptr;
}

AudioResult AudioSystem::GetNumDrivers(int* count) const {
    if (!count) {
        return kAudioErrInvalidArgument;
    }
    *count = m_output ? m_output->DriverCount() : 0;
    return kAudioOk;
}

AudioResult AudioSystem::GetDriverInfo(int driver, char* name, int nameLength) const {
    if (!name || nameLength < 1) {
        return kAudioErrInvalidArgument;
    }
    name[0] = '\0';
    if (!m_output || driver < 0 || driver >= m_output->DriverCount()) {
        return kAudioErrIndex;
    }
    const char* injected = driver == 0 ? m_settings.failures.driverName : nullptr;
    std::strncpy(name, injected ? injected : m_output->DriverName(driver), size_t(nameLength - 1));
    name[nameLength - 1] = '\0';
    return kAudioOk;
}

AudioResult AudioSystem::GetDriverCaps(int driver, uint32_t* caps, AudioSpeakerMode* mode) const {
    if (!m_output || driver < 0 || driver >= m_output->DriverCount()) {
        return kAudioErrIndex;
    }
    if (caps) {
        *caps = 0;
    }
    if (mode) {
        *mode = driver == 0 ? m_settings.failures.driverMode : kAudioSpeakerStereo;
    }
    return kAudioOk;
}

AudioResult AudioSystem::SetSpeakerMode(AudioSpeakerMode mode) {
    if (mode < kAudioSpeakerRaw || mode > kAudioSpeaker7Point1) {
        return AudioArgumentError("AudioSystem::SetSpeakerMode", "unknown mode");
    }
    m_speakerMode = mode;
    return kAudioOk;
}

AudioResult AudioSystem::GetSoftwareFormat(AudioSoftwareFormat* format) const {
    if (!format) {
        return kAudioErrInvalidArgument;
    }
    *format = m_format;
    return kAudioOk;
}

AudioResult AudioSystem::SetSoftwareFormat(const AudioSoftwareFormat& format) {
    if (format.rate < int32_t(kAudioMinRate) || format.rate > int32_t(kAudioMaxRate) || format.maxInputChannels < 1 ||
        format.maxInputChannels > int32_t(kAudioMaxChannels)) {
        return AudioArgumentError("AudioSystem::SetSoftwareFormat", "rate or channels out of range");
    }
    // The mixer runs at 48000 Hz whatever is asked; the rest is kept.
    m_format = format;
    m_settings.maxInputChannels = format.maxInputChannels;
    return kAudioOk;
}

AudioResult AudioSystem::SetDSPBufferSize(uint32_t frames, int count) {
    if (frames < uint32_t(kAudioMinBlockFrames) || frames > uint32_t(kAudioMaxBlockFrames) || count < 1) {
        return AudioArgumentError("AudioSystem::SetDSPBufferSize", "block size out of 256..1024");
    }
    if (m_mixer) {
        return kAudioErrInvalidArgument;  // before Init only
    }
    m_settings.dspBufferFrames = int32_t(frames);
    m_dspBufferCount = count;
    return kAudioOk;
}

AudioResult AudioSystem::SetOutput(AudioOutputKind kind) {
    if (m_mixer) {
        return kAudioErrInvalidArgument;
    }
    if (kind != AudioOutputKind::Null && kind != AudioOutputKind::Offline && kind != AudioOutputKind::Sdl) {
        return AudioArgumentError("AudioSystem::SetOutput", "unknown output");
    }
    if (m_output && m_output->Kind() == kind) {
        return kAudioOk;
    }
    DeleteAudioOutput(m_output);
    m_settings.output = kind;
    m_output = NewAudioOutput(kind, m_settings.clock, m_settings.failures);
    return m_output ? kAudioOk : kAudioErrMemory;
}

AudioResult AudioSystem::SetAdvancedSettings(const AudioAdvancedSettings& settings) {
    if (settings.maxCompressedCodecs < 0 || settings.maxAdpcmCodecs < 0) {
        return AudioArgumentError("AudioSystem::SetAdvancedSettings", "negative codec count");
    }
    m_advanced = settings;
    return kAudioOk;
}

AudioResult AudioSystem::Set3DSettings(float dopplerScale, float distanceFactor, float rollOffScale) {
    if (!std::isfinite(dopplerScale) || !std::isfinite(distanceFactor) || !std::isfinite(rollOffScale)) {
        return AudioArgumentError("AudioSystem::Set3DSettings", "non-finite value");
    }
    m_3d[0] = dopplerScale;
    m_3d[1] = distanceFactor;
    m_3d[2] = rollOffScale;
    return kAudioOk;
}

AudioResult AudioSystem::Set3DSpeakerPosition(int speaker, float x, float y, bool active) {
    if (speaker < 0 || speaker >= 8) {
        return kAudioErrIndex;
    }
    if (!std::isfinite(x) || !std::isfinite(y)) {
        return AudioArgumentError("AudioSystem::Set3DSpeakerPosition", "non-finite position");
    }
    m_speakerActive[speaker] = active;
    return kAudioOk;
}

int AudioSystem::OutputChannels() const {
    return m_mixer ? m_mixer->OutputChannels() : AudioSpeakerChannels(m_speakerMode);
}

AudioResult AudioSystem::Set3DListenerAttributes(int listener, const float* position, const float* velocity,
                                                 const float* forward, const float* up, const float* right) {
    if (listener != 0) {
        return kAudioErrIndex;
    }
    if (!AudioFinite3(position) || !AudioFinite3(velocity) || !AudioFinite3(forward) || !AudioFinite3(up) ||
        !AudioFinite3(right)) {
        return AudioArgumentError("AudioSystem::Set3DListenerAttributes", "non-finite vector");
    }
    const float* parts[5] = {position, velocity, forward, up, right};
    for (int i = 0; i < 5; ++i) {
        if (parts[i]) {
            std::memcpy(&m_listener[3 * i], parts[i], 3 * sizeof(float));
        }
    }
    if (!right && (forward || up)) {
        // Right-handed: right = forward × up.
        const float* f = &m_listener[6];
        const float* u = &m_listener[9];
        m_listener[12] = f[1] * u[2] - f[2] * u[1];
        m_listener[13] = f[2] * u[0] - f[0] * u[2];
        m_listener[14] = f[0] * u[1] - f[1] * u[0];
    }
    return kAudioOk;
}

AudioResult AudioSystem::SetStreamBufferSize(uint32_t bytes, AudioTimeUnit) {
    if (bytes < 1024 || bytes > (1u << 24)) {
        return AudioArgumentError("AudioSystem::SetStreamBufferSize", "size out of 1 KiB..16 MiB");
    }
    m_settings.streamBufferBytes = bytes;
    return kAudioOk;
}

AudioResult AudioSystem::SetCallback(SystemCallback callback, void* user) {
    m_callback = callback;
    m_callbackUser = user;
    return kAudioOk;
}

bool AudioSystem::WithinBudget(uint64_t bytes, const char* what) const {
    const uint64_t budget = uint64_t(m_settings.soundMemoryMB > 0 ? m_settings.soundMemoryMB : 0) << 20;
    const uint64_t used = uint64_t(GetCurrentBytes());
    if (used + bytes > budget) {
        Trace::Printf(TT_Sound, TL_Error, "%s: %llu bytes more would pass the sound memory budget of %d MB", what,
                      static_cast<unsigned long long>(bytes), m_settings.soundMemoryMB);
        return false;
    }
    return true;
}

bool AudioSystem::HasSoundSlot() const {
    if (m_sounds.size() < 0xFFFF) {
        return true;
    }
    for (const AudioSound* sound : m_sounds) {
        if (!sound) {
            return true;
        }
    }
    Trace::Printf(TT_Sound, TL_Error, "AudioSystem: 65535 sounds are open already");
    return false;
}

uint32_t AudioSystem::NewSoundId(AudioSound* sound) {
    size_t slot = 0;
    while (slot < m_sounds.size() && m_sounds[slot]) {
        ++slot;
    }
    if (slot == m_sounds.size()) {
        m_sounds.push_back(nullptr);
        m_soundGenerations.push_back(0);
    }
    m_sounds[slot] = sound;
    return uint32_t(slot + 1) | uint32_t(m_soundGenerations[slot]) << 16;
}

AudioResult AudioSystem::CreateSoundFromPcm(const int16_t* samples, uint32_t frames, uint32_t channels, uint32_t rate,
                                            uint32_t mode, AudioSound** out) {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = nullptr;
    if ((!samples && frames) || channels < 1 || channels > uint32_t(m_settings.maxInputChannels) ||
        channels > kAudioMaxChannels || rate < kAudioMinRate || rate > kAudioMaxRate || frames > kAudioMaxFrames) {
        return AudioArgumentError("AudioSystem::CreateSoundFromPcm", "channels, rate or length out of range");
    }
    if (!HasSoundSlot() || !WithinBudget(uint64_t(frames) * channels * 2, "AudioSystem::CreateSoundFromPcm")) {
        return kAudioErrMemory;
    }
    AudioSound* sound = AudioNew<AudioSound>();
    AudioPcm* pcm = AudioNew<AudioPcm>();
    if (!sound || !pcm) {
        AudioDelete(sound);
        AudioDelete(pcm);
        return kAudioErrMemory;
    }
    sound->m_system = this;
    sound->m_mode = mode;
    sound->m_samples.assign(samples, samples + size_t(frames) * channels);
    pcm->samples = sound->m_samples.data();
    pcm->frames = frames;
    pcm->channels = channels;
    pcm->rate = rate;
    sound->m_pcm = pcm;
    sound->m_id = NewSoundId(sound);
    *out = sound;
    return kAudioOk;
}

void AudioSystem::LoadBankSound(AudioSound* sound) {
    AudioBytes bytes;
    AudioResult result = kAudioOk;
    AudioSound* sub = nullptr;
    if (m_settings.failures.openFails || !m_settings.reader ||
        !m_settings.reader->ReadFile(sound->m_path.c_str(), bytes)) {
        Trace::Printf(TT_Sound, TL_Error, "%s: cannot be read", sound->m_path.c_str());
        result = kAudioErrFileNotFound;
    }
    AudioBankData bank;
    AudioWavData wav;
    const bool isWave = bytes.size() >= 4 && std::memcmp(bytes.data(), "RIFF", 4) == 0;
    if (result == kAudioOk && !WithinBudget(bytes.size(), sound->m_path.c_str())) {
        result = kAudioErrMemory;
    }
    if (result == kAudioOk && isWave) {
        result = ReadAudioWav(bytes.data(), bytes.size(), sound->m_path.c_str(), wav);
    } else if (result == kAudioOk) {
        result = ReadAudioBank(bytes.data(), bytes.size(), sound->m_key.c_str(), sound->m_path.c_str(), bank);
        if (result == kAudioOk && (sound->m_inclusion < 0 || size_t(sound->m_inclusion) >= bank.entries.size())) {
            result = kAudioErrIndex;
        }
    }
    if (result == kAudioOk) {
        sub = AudioNew<AudioSound>();
        AudioPcm* pcm = AudioNew<AudioPcm>();
        if (!sub || !pcm) {
            AudioDelete(sub);
            AudioDelete(pcm);
            sub = nullptr;
            result = kAudioErrMemory;
        } else {
            sub->m_system = this;
            sub->m_parent = sound;
            sub->m_mode = sound->m_mode;
            if (isWave) {
                sub->m_samples.resize(wav.samples.size());
                for (size_t i = 0; i < wav.samples.size(); ++i) {
                    float v = wav.samples[i] * 32768.0f;
                    v = std::isnan(v) ? 0.0f : (v > 32767.0f ? 32767.0f : (v < -32768.0f ? -32768.0f : v));
                    sub->m_samples[i] = int16_t(v);
                }
                pcm->frames = wav.Frames();
                pcm->channels = wav.channels;
                pcm->rate = wav.rate;
            } else {
                const AudioBankEntry& entry = bank.entries[size_t(sound->m_inclusion)];
                const uint8_t* at = bytes.data() + entry.offset;
                sub->m_samples.resize(size_t(entry.frames) * entry.channels);
                for (size_t i = 0; i < sub->m_samples.size(); ++i) {
                    sub->m_samples[i] = int16_t(uint16_t(at[2 * i] | at[2 * i + 1] << 8));
                }
                pcm->frames = entry.frames;
                pcm->channels = entry.channels;
                pcm->rate = entry.rate;
            }
            pcm->samples = sub->m_samples.data();
            sub->m_pcm = pcm;
        }
    }
    sound->m_sub = sub;
    sound->m_openResult = result;
    sound->m_state.store(int32_t(result == kAudioOk ? AudioOpenState::Ready : AudioOpenState::Error),
                         std::memory_order_release);
}

void AudioSystem::LoadJob(void* user) {
    AudioSound* sound = static_cast<AudioSound*>(user);
    if (!AudioJobBegin(sound->m_job)) {
        AudioDelete(sound);  // released before its load ran
        return;
    }
    sound->m_system->LoadBankSound(sound);
    AudioJobEnd(sound->m_job);
}

AudioResult AudioSystem::CreateSound(const char* path, uint32_t mode, const AudioOpenInfo* openInfo, AudioSound** out) {
    if (!out || !path) {
        return kAudioErrInvalidArgument;
    }
    *out = nullptr;
    if (!HasSoundSlot()) {
        return kAudioErrMemory;
    }
    AudioSound* sound = AudioNew<AudioSound>();
    if (!sound) {
        return kAudioErrMemory;
    }
    sound->m_system = this;
    sound->m_mode = mode;
    sound->m_path = path;
    sound->m_inclusion = openInfo ? openInfo->inclusionIndex : 0;
    sound->m_key = openInfo && openInfo->key ? openInfo->key : "";
    sound->m_state.store(int32_t(AudioOpenState::Loading), std::memory_order_release);
    if (mode & kAudioOpenNonBlocking) {
        if (!m_loader) {
            m_ownLoader = AudioNew<AudioThreadLoader>();
            m_loader = m_ownLoader;
        }
        sound->m_id = NewSoundId(sound);
        sound->m_job.store(kAudioJobPending, std::memory_order_release);
        m_loader->Submit(&AudioSystem::LoadJob, sound);
        *out = sound;
        return kAudioOk;
    }
    LoadBankSound(sound);
    if (sound->m_openResult != kAudioOk) {
        AudioResult result = sound->m_openResult;
        AudioDelete(sound->m_sub ? sound->m_sub->m_pcm : nullptr);
        AudioDelete(sound->m_sub);
        AudioDelete(sound);
        return result;
    }
    sound->m_id = NewSoundId(sound);
    *out = sound;
    return kAudioOk;
}

AudioResult AudioSystem::CreateStream(const AudioStreamInfo& info, AudioSound** out) {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = nullptr;
    if (!info.read || info.channels != 1 || info.rate < kAudioMinRate || info.rate > kAudioMaxRate ||
        info.decodeFrames < 16 || info.lengthBytes / 2 < 2 * info.decodeFrames || info.lengthBytes > (1u << 24)) {
        return AudioArgumentError("AudioSystem::CreateStream",
                                  "a mono stream with a read callback and a ring of two reads");
    }
    if (!m_mixer) {
        return kAudioErrUninitialized;
    }
    if (!HasSoundSlot()) {
        return kAudioErrMemory;
    }
    AudioSound* sound = AudioNew<AudioSound>();
    AudioStreamRing* ring = AudioNew<AudioStreamRing>(info.lengthBytes / 2);
    if (!sound || !ring) {
        AudioDelete(sound);
        AudioDelete(ring);
        return kAudioErrMemory;
    }
    sound->m_system = this;
    sound->m_stream = info;
    sound->m_user = info.user;
    sound->m_ring = ring;
    sound->m_id = NewSoundId(sound);
    if (!m_streamThread) {
        m_streamQuit.store(false, std::memory_order_release);
        m_streamWake = AudioNew<OsSemaphore>(0, 0x7FFFFFFF);
        m_streamFilled = AudioNew<OsEvent>(false, false);
        m_streamThread = new Thread(this, &AudioSystem::StreamThreadMain, "Audio stream");
        if (m_streamThread) {
            m_streamThread->Resume();
        }
    }
    {
        OsLock lock(*m_streamLock);
        m_streams.push_back(sound);
    }
    m_streamWake->Release();
    *out = sound;
    return kAudioOk;
}

int32_t AudioSystem::StreamThreadMain() {
    AudioVector<int16_t> scratch;
    for (;;) {
        m_streamWake->Wait();
        if (m_streamQuit.load(std::memory_order_acquire)) {
            return 0;
        }
        {
            OsLock lock(*m_streamLock);
            for (AudioSound* sound : m_streams) {
                AudioStreamRing& ring = *sound->m_ring;
                const uint32_t chunk = sound->m_stream.decodeFrames;
                scratch.resize(chunk);
                while (ring.Capacity() - ring.Count() >= chunk) {
                    std::memset(scratch.data(), 0, chunk * sizeof(int16_t));
                    // A failed read plays as silence: the ring always advances.
                    sound->m_stream.read(sound, scratch.data(), chunk * uint32_t(sizeof(int16_t)));
                    ring.Push(scratch.data(), chunk);
                }
            }
        }
        m_streamFilled->Set();
    }
}

void AudioSystem::WaitForStream(void* user, AudioStreamRing* ring) {
    AudioSystem* self = static_cast<AudioSystem*>(user);
    if (!self->m_streamThread) {
        return;
    }
    if (self->m_output->Kind() == AudioOutputKind::Sdl) {
        // The device's thread never waits: it asks for more and plays what is there.
        if (ring->Count() < ring->Capacity() / 2) {
            self->m_streamWake->Release();
        }
        return;
    }
    // Null and offline mixing is not real time: wait for the stream thread,
    // so renders hold the same samples run after run.
    while (ring->Count() < ring->Capacity() / 2) {
        self->m_streamWake->Release();
        self->m_streamFilled->Wait();
    }
}

AudioResult AudioSystem::CreateDSPByType(AudioDspType type, AudioDsp** out) {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = nullptr;
    if (int32_t(type) < 0 || type >= AudioDspType::Count) {
        return AudioArgumentError("AudioSystem::CreateDSPByType", "unknown type");
    }
    AudioDsp* dsp = AudioNew<AudioDsp>();
    if (!dsp) {
        return kAudioErrMemory;
    }
    dsp->m_system = this;
    dsp->m_type = type;
    if (type == AudioDspType::LowPass || type == AudioDspType::HighPass) {
        dsp->m_parameters[0] = 5000.0f;  // the cut-off until one is set [Hz]
    }
    *out = dsp;
    return kAudioOk;
}

AudioResult AudioSystem::GetSound(uint32_t id, AudioSound** out) const {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    const size_t slot = size_t(id & 0xFFFF) - 1;
    *out = (id & 0xFFFF) != 0 && slot < m_sounds.size() && m_soundGenerations[slot] == (id >> 16) ? m_sounds[slot]
                                                                                                  : nullptr;
    return *out ? kAudioOk : kAudioErrInvalidHandle;
}

void AudioSystem::ReleaseSound(AudioSound* sound) {
    if (!sound || sound->m_id == 0) {
        return;
    }
    // Channels playing it or its sub-sound stop at the next block; the
    // samples are freed once the mixer has taken that stop.
    for (int i = 0; m_channels && i < m_settings.virtualChannels; ++i) {
        Channel& channel = m_channels[i];
        if (channel.busy && (channel.sound == sound || (sound->m_sub && channel.sound == sound->m_sub))) {
            ChannelStop(uint32_t(i) | uint32_t(channel.generation) << 16);
        }
    }
    if (sound->m_ring) {
        OsLock lock(*m_streamLock);
        for (size_t i = 0; i < m_streams.size(); ++i) {
            if (m_streams[i] == sound) {
                m_streams.erase(m_streams.begin() + ptrdiff_t(i));
                break;
            }
        }
    }
    const size_t slot = size_t(sound->m_id & 0xFFFF) - 1;
    m_sounds[slot] = nullptr;
    ++m_soundGenerations[slot];  // a held id goes stale
    sound->m_id = 0;
    sound->m_retireSerial = Fence();
    m_retired.push_back(sound);
    FreeRetired(false);
}

void AudioSystem::FreeRetired(bool all) {
    for (size_t i = 0; i < m_retired.size();) {
        AudioSound* sound = m_retired[i];
        bool loading = sound->m_state.load(std::memory_order_acquire) == int32_t(AudioOpenState::Loading);
        if (all && loading && !AudioJobCancel(sound->m_job)) {
            m_retired[i] = m_retired.back();  // its job frees it
            m_retired.pop_back();
            continue;
        }
        loading = loading && !all;
        if (!loading && (all || FencePassed(sound->m_retireSerial))) {
            if (sound->m_sub) {
                AudioDelete(sound->m_sub->m_pcm);
                AudioDelete(sound->m_sub);
            }
            AudioDelete(sound->m_pcm);
            AudioDelete(sound->m_ring);
            AudioDelete(sound);
            m_retired[i] = m_retired.back();
            m_retired.pop_back();
        } else {
            ++i;
        }
    }
}

AudioSystem::Channel* AudioSystem::Find(uint32_t channel) const {
    const uint32_t slot = channel & 0xFFFF;
    if (!m_channels || slot >= uint32_t(m_settings.virtualChannels)) {
        return nullptr;
    }
    Channel& record = m_channels[slot];
    return record.busy && record.generation == (channel >> 16) ? &record : nullptr;
}

AudioResult AudioSystem::StartVoice(const AudioPcm* pcm, AudioSound* sound, float busGain, float pitch,
                                    uint32_t fadeInMs, uint32_t loopStart, uint32_t loopEnd, int loopMode, bool paused,
                                    void* owner, uint32_t* out, uint16_t bus) {
    *out = 0;
    if (!m_mixer) {
        return kAudioErrUninitialized;
    }
    if (pcm && pcm->channels > uint32_t(m_settings.maxInputChannels)) {
        return AudioArgumentError("AudioSystem::PlaySound", "more channels than maxInputChannels");
    }
    int slot = -1;
    for (int i = 0; i < m_settings.virtualChannels; ++i) {
        if (!m_channels[i].busy) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        return kAudioErrMaxPlaybacks;  // the voice limit
    }
    Channel& channel = m_channels[slot];
    const uint16_t generation = channel.generation;
    channel = Channel();
    channel.generation = generation;
    channel.busy = true;
    channel.sound = sound;
    channel.pcm = pcm;
    channel.rate = pcm ? pcm->rate : (sound && sound->m_ring ? sound->m_stream.rate : kAudioOutputRate);
    channel.owner = owner;
    channel.busGain = busGain;
    channel.busPitch = pitch;
    channel.paused = paused;
    channel.mode = sound ? sound->m_mode : 0;
    channel.bus = sound && sound->m_ring ? kAudioBusRaw : (bus < kAudioMaxBuses ? bus : kAudioBusMaster);
    channel.sentPitch = pitch;
    AudioMixCommand command;
    command.kind = AudioMixCommand::Start;
    command.voice = uint16_t(slot);
    command.generation = generation;
    AudioVoiceStart& start = command.start;
    start.pcm = pcm;
    if (sound && sound->m_ring) {
        start.stream = sound->m_ring;
        start.streamRate = sound->m_stream.rate;
    }
    start.gain = busGain;
    start.pitch = pitch;
    start.fadeInFrames = MsToFrames(fadeInMs, kAudioOutputRate);
    start.loopStart = loopStart;
    start.loopEnd = loopEnd;
    start.loopMode = AudioLoopMode(loopMode);
    start.paused = paused;
    start.bus = channel.bus;
    if (sound) {
        start.syncCount = sound->m_syncCount;
        std::memcpy(start.syncFrames, sound->m_syncFrames, sizeof(start.syncFrames));
    }
    m_mixer->Push(command);
    *out = uint32_t(slot) | uint32_t(generation) << 16;
    return kAudioOk;
}

AudioResult AudioSystem::PlaySound(AudioSound* sound, bool paused, uint32_t* channel) {
    if (!sound || !channel) {
        return kAudioErrInvalidArgument;
    }
    *channel = 0;
    if (sound->m_id == 0 && !sound->m_parent) {
        return kAudioErrInvalidHandle;
    }
    AudioOpenState state;
    sound->GetOpenState(&state);
    if (state != AudioOpenState::Ready) {
        return state == AudioOpenState::Loading ? kAudioErrNotReady : sound->m_openResult;
    }
    AudioSound* playing = sound->m_pcm || sound->m_ring ? sound : sound->m_sub;
    if (!playing) {
        return kAudioErrNotReady;
    }
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    int loopMode = 0;
    if ((playing->m_mode & kAudioOpenLoop) && playing->m_pcm) {
        loopEnd = playing->m_pcm->frames;
        loopMode = int(AudioLoopMode::Forever);
    }
    return StartVoice(playing->m_pcm, playing, 1.0f, 1.0f, 0, loopStart, loopEnd, loopMode, paused, nullptr, channel);
}

AudioResult AudioSystem::GetChannel(int index, uint32_t* channel) const {
    if (!channel) {
        return kAudioErrInvalidArgument;
    }
    *channel = 0;
    if (!m_channels) {
        return kAudioErrUninitialized;
    }
    if (index < 0 || index >= m_settings.virtualChannels) {
        return kAudioErrIndex;
    }
    *channel = uint32_t(index) | uint32_t(m_channels[index].generation) << 16;
    return m_channels[index].busy ? kAudioOk : kAudioErrInvalidHandle;
}

void AudioSystem::SendGain(Channel& channel) {
    AudioMixCommand command;
    command.kind = AudioMixCommand::Gain;
    command.voice = uint16_t(&channel - m_channels);
    command.generation = channel.generation;
    command.value = channel.mute ? 0.0f : channel.volume * channel.busGain;
    m_mixer->Push(command);
}

void AudioSystem::SetBus(uint32_t id, float gain, float pitch) {
    Channel* channel = Find(id);
    if (!channel) {
        return;
    }
    channel->busGain = gain;
    SendGain(*channel);
    channel->busPitch = pitch;
    SendPitch(*channel);
}

void AudioSystem::FadeOut(uint32_t id, uint32_t ms) {
    if (Channel* channel = Find(id)) {
        AudioMixCommand command;
        command.kind = AudioMixCommand::Fade;
        command.voice = uint16_t(id & 0xFFFF);
        command.generation = channel->generation;
        command.a = MsToFrames(ms, kAudioOutputRate);
        m_mixer->Push(command);
    }
}

void AudioSystem::KeyOff(uint32_t id) {
    if (Channel* channel = Find(id)) {
        AudioMixCommand command;
        command.kind = AudioMixCommand::KeyOff;
        command.voice = uint16_t(id & 0xFFFF);
        command.generation = channel->generation;
        m_mixer->Push(command);
    }
}

void AudioSystem::DetachChannel(uint32_t id) {
    if (Channel* channel = Find(id)) {
        channel->owner = nullptr;
    }
}

AudioResult AudioSystem::ChannelStop(uint32_t id) {
    Channel* channel = Find(id);
    if (!channel) {
        return kAudioErrInvalidHandle;
    }
    AudioMixCommand command;
    command.kind = AudioMixCommand::Stop;
    command.voice = uint16_t(id & 0xFFFF);
    command.generation = channel->generation;
    m_mixer->Push(command);
    return kAudioOk;
}

AudioResult AudioSystem::ChannelIsPlaying(uint32_t id, bool* playing) const {
    if (!playing) {
        return kAudioErrInvalidArgument;
    }
    *playing = Find(id) != nullptr;
    return *playing ? kAudioOk : kAudioErrInvalidHandle;
}

AudioResult AudioSystem::ChannelSetVolume(uint32_t id, float volume) {
    if (!std::isfinite(volume) || volume < 0.0f) {
        return AudioArgumentError("AudioSystem::ChannelSetVolume", "volume not finite or below 0");
    }
    Channel* channel = Find(id);
    if (!channel) {
        return kAudioErrInvalidHandle;
    }
    channel->volume = volume;
    SendGain(*channel);
    return kAudioOk;
}

AudioResult AudioSystem::ChannelGetVolume(uint32_t id, float* volume) const {
    const Channel* channel = Find(id);
    if (!volume) {
        return kAudioErrInvalidArgument;
    }
    if (!channel) {
        return kAudioErrInvalidHandle;
    }
    *volume = channel->volume;
    return kAudioOk;
}

AudioResult AudioSystem::ChannelSetPaused(uint32_t id, bool paused) {
    Channel* channel = Find(id);
    if (!channel) {
        return kAudioErrInvalidHandle;
    }
    channel->paused = paused;
    AudioMixCommand command;
    command.kind = AudioMixCommand::Pause;
    command.voice = uint16_t(id & 0xFFFF);
    command.generation = channel->generation;
    command.value = paused ? 1.0f : 0.0f;
    m_mixer->Push(command);
    return kAudioOk;
}

AudioResult AudioSystem::ChannelGetPaused(uint32_t id, bool* paused) const {
    const Channel* channel = Find(id);
    if (!paused) {
        return kAudioErrInvalidArgument;
    }
    if (!channel) {
        return kAudioErrInvalidHandle;
    }
    *paused = channel->paused;
    return kAudioOk;
}

AudioResult AudioSystem::ChannelSetMute(uint32_t id, bool mute) {
    Channel* channel = Find(id);
    if (!channel) {
        return kAudioErrInvalidHandle;
    }
    channel->mute = mute;
    SendGain(*channel);
    return kAudioOk;
}

AudioResult AudioSystem::ChannelGetPosition(uint32_t id, uint32_t* ms) const {
    const Channel* channel = Find(id);
    if (!ms) {
        return kAudioErrInvalidArgument;
    }
    *ms = 0;
    if (!channel) {
        return kAudioErrInvalidHandle;
    }
    *ms = uint32_t(m_mixer->VoiceFrame(int(id & 0xFFFF), channel->generation) * 1000 / channel->rate);
    return kAudioOk;
}

AudioResult AudioSystem::ChannelSetPosition(uint32_t id, uint32_t ms) {
    Channel* channel = Find(id);
    if (!channel) {
        return kAudioErrInvalidHandle;
    }
    const uint32_t frame = MsToFrames(ms, channel->rate);
    if (!channel->pcm || frame >= channel->pcm->frames) {
        return AudioArgumentError("AudioSystem::ChannelSetPosition", "position beyond the sound");
    }
    AudioMixCommand command;
    command.kind = AudioMixCommand::Seek;
    command.voice = uint16_t(id & 0xFFFF);
    command.generation = channel->generation;
    command.a = frame;
    m_mixer->Push(command);
    return kAudioOk;
}

AudioResult AudioSystem::ChannelSetLoopPoints(uint32_t id, uint32_t startMs, uint32_t endMs) {
    Channel* channel = Find(id);
    if (!channel) {
        return kAudioErrInvalidHandle;
    }
    if (!channel->pcm) {
        return kAudioErrInvalidArgument;
    }
    const uint32_t start = MsToFrames(startMs, channel->rate);
    uint32_t end = MsToFrames(endMs, channel->rate) + 1;  // the end millisecond is inside the loop
    end = end > channel->pcm->frames ? channel->pcm->frames : end;
    if (start >= end) {
        return AudioArgumentError("AudioSystem::ChannelSetLoopPoints", "the loop is empty or beyond the sound");
    }
    AudioMixCommand command;
    command.kind = AudioMixCommand::Loop;
    command.voice = uint16_t(id & 0xFFFF);
    command.generation = channel->generation;
    command.a = start;
    command.b = end;
    command.loopMode = AudioLoopMode::Forever;
    m_mixer->Push(command);
    return kAudioOk;
}

void AudioSystem::AddChannelMode(uint32_t id, uint32_t bits) {
    if (Channel* channel = Find(id)) {
        channel->mode |= bits;
    }
}

AudioResult AudioSystem::ChannelGetMode(uint32_t id, uint32_t* mode) const {
    const Channel* channel = Find(id);
    if (!mode) {
        return kAudioErrInvalidArgument;
    }
    if (!channel) {
        return kAudioErrInvalidHandle;
    }
    *mode = channel->mode;
    return kAudioOk;
}

AudioResult AudioSystem::ChannelSet3DAttributes(uint32_t id, const float* position, const float* velocity) {
    if (!AudioFinite3(position) || !AudioFinite3(velocity)) {
        return AudioArgumentError("AudioSystem::ChannelSet3DAttributes", "non-finite position or velocity");
    }
    Channel* channel = Find(id);
    if (!channel) {
        return kAudioErrInvalidHandle;
    }
    if (position) {
        std::memcpy(channel->position, position, sizeof(channel->position));
    }
    if (velocity) {
        std::memcpy(channel->velocity, velocity, sizeof(channel->velocity));
    }
    return kAudioOk;
}

AudioResult AudioSystem::ChannelGet3DAttributes(uint32_t id, float* position) const {
    const Channel* channel = Find(id);
    if (!position) {
        return kAudioErrInvalidArgument;
    }
    if (!channel) {
        return kAudioErrInvalidHandle;
    }
    std::memcpy(position, channel->position, sizeof(channel->position));
    return kAudioOk;
}

AudioResult AudioSystem::ChannelSet3DOcclusion(uint32_t id, float direct, float reverb) {
    if (!std::isfinite(direct) || !std::isfinite(reverb)) {
        return AudioArgumentError("AudioSystem::ChannelSet3DOcclusion", "non-finite occlusion");
    }
    Channel* channel = Find(id);
    if (!channel) {
        return kAudioErrInvalidHandle;
    }
    channel->occlusion[0] = direct < 0.0f ? 0.0f : (direct > 1.0f ? 1.0f : direct);
    channel->occlusion[1] = reverb < 0.0f ? 0.0f : (reverb > 1.0f ? 1.0f : reverb);
    return kAudioOk;
}

AudioResult AudioSystem::ChannelSet3DPanLevel(uint32_t id, float level) {
    if (!std::isfinite(level)) {
        return AudioArgumentError("AudioSystem::ChannelSet3DPanLevel", "non-finite level");
    }
    Channel* channel = Find(id);
    if (!channel) {
        return kAudioErrInvalidHandle;
    }
    channel->panLevel = level < 0.0f ? 0.0f : (level > 1.0f ? 1.0f : level);
    return kAudioOk;
}

AudioResult AudioSystem::ChannelGet3DOcclusion(uint32_t id, float* direct, float* panLevel) const {
    const Channel* channel = Find(id);
    if (!direct || !panLevel) {
        return kAudioErrInvalidArgument;
    }
    if (!channel) {
        return kAudioErrInvalidHandle;
    }
    *direct = channel->occlusion[0];
    *panLevel = channel->panLevel;
    return kAudioOk;
}

AudioResult AudioSystem::ChannelSetCallback(uint32_t id, AudioChannelCallback callback, void* user) {
    Channel* channel = Find(id);
    if (!channel) {
        return kAudioErrInvalidHandle;
    }
    channel->callback = callback;
    channel->user = user;
    return kAudioOk;
}

uint64_t AudioSystem::Fence() {
    if (!m_mixer) {
        return 0;
    }
    AudioMixCommand command;
    command.voice = 0xFFFF;  // no voice: only its serial counts
    return m_mixer->Push(command);
}

bool AudioSystem::FencePassed(uint64_t serial) const { return !m_mixer || m_mixer->AppliedSerial() >= serial; }

uint32_t AudioSystem::GetTickMs() const { return m_output ? m_output->Milliseconds() + m_tickOffset : 0; }

AudioResult AudioSystem::Render(float* out, uint32_t frames) {
    if (!m_mixer) {
        return kAudioErrUninitialized;
    }
    Spatialise();
    return m_output->Render(out, frames);
}

int64_t AudioSystem::GetCurrentBytes() const { return Memory::TagStats(kMEMTAG_Sound).bytes; }

void AudioSystem::Update(float dt) {
    if (!m_mixer) {
        return;
    }
    CheckDevice();
    Spatialise();
    m_output->Advance(dt);
    DeliverNotices();
    FreeRetired(false);
}

void AudioSystem::DeliverNotices() {
    AudioMixNotice notices[64];
    for (;;) {
        const uint32_t count = m_mixer->PopNotices(notices, 64);
        for (uint32_t i = 0; i < count; ++i) {
            const AudioMixNotice& notice = notices[i];
            if (notice.voice >= m_settings.virtualChannels) {
                continue;
            }
            Channel& channel = m_channels[notice.voice];
            if (!channel.busy || channel.generation != notice.generation) {
                continue;
            }
            const uint32_t id = uint32_t(notice.voice) | uint32_t(notice.generation) << 16;
            if (notice.kind == AudioMixNotice::Sync) {
                if (channel.owner) {
                    m_events->OnSyncPoint(id, notice.index, channel.owner);
                } else if (channel.callback) {
                    channel.callback(id, AudioChannelCallbackType::SyncPoint, notice.index, channel.user);
                }
                continue;
            }
            // The voice ended: the channel is free for the next play, and
            // the id held by anyone goes stale.
            void* owner = channel.owner;
            AudioChannelCallback callback = channel.callback;
            void* user = channel.user;
            channel.busy = false;
            channel.generation = uint16_t(channel.generation == 0xFFFF ? 1 : channel.generation + 1);
            if (owner) {
                m_events->OnChannelEnd(id, owner);
            } else if (callback) {
                callback(id, AudioChannelCallbackType::End, 0, user);
            }
        }
        if (count < 64) {
            break;
        }
    }
}

}  // namespace Yx
