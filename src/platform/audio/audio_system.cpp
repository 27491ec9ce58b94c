// The audio system's life, its drivers and settings, the listener and the
// fence, update and notices the game thread sees.
#include "platform/audio/audio_system.h"

#include <cmath>
#include <cstring>

#include "core/thread.h"
#include "core/trace.h"
#include "platform/audio/audio_event_system.h"
#include "platform/audio/audio_output.h"
#include "platform/audio/audio_spatial.h"
#include "platform/audio/audio_system_channel.h"

namespace Yx {

// The strings are literals, so callers must not free them. A value outside the cases falls through
// to the last return; a new result code needs its own case here.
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

// Creates the output but does not open it; Init does that once a mixer exists. m_output can be
// null after this, which is why the methods that use it before Init test it.
AudioSystem::AudioSystem(const AudioSettings& settings) : m_settings(settings) {
    m_settings.virtualChannels =
        settings.virtualChannels < 1 ? 1 : (settings.virtualChannels > 4096 ? 4096 : settings.virtualChannels);
    m_output = NewAudioOutput(m_settings.output, m_settings.clock, m_settings.failures);
    m_streamLock = AudioNew<OsCriticalSection>();
    m_loader = settings.loader;
}

// Shutdown goes first, so the output is closed and the stream thread has ended before any sound is
// released. Sub-sounds are skipped because they are released through their parent, as in
// AudioSound::Release. Only m_ownLoader is deleted; a loader handed in through the settings stays
// with the caller.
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

// Builds the mixer from the speaker mode and block size set so far, then opens the output on it. A
// non-null m_mixer marks the system as running, so a second Init is refused until Shutdown has
// cleared it. The checks up to the two failure switches return before anything is allocated, so
// the caller can change the speaker mode or output and try again.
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
    // Replaces the clamped setting with the real count, which Shutdown and DeliverNotices use as
    // the length of m_channels.
    m_settings.virtualChannels = maxChannels;
    m_mixer = AudioNew<AudioMixer>(maxChannels, m_settings.dspBufferFrames, AudioSpeakerChannels(m_speakerMode));
    m_channels = static_cast<Channel*>(Memory::New(sizeof(Channel) * size_t(maxChannels), kMEMTAG_Sound));
    if (!m_mixer || !m_channels) {
        Shutdown();
        return kAudioErrMemory;
    }
    // Memory::New gives raw storage, so each channel is constructed in place here and destroyed by
    // hand in Shutdown.
    for (int i = 0; i < maxChannels; ++i) {
        new (&m_channels[i]) Channel();
    }
    m_mixer->SetStreamWait(&AudioSystem::WaitForStream, this);
    // Opened last, because the output gets the mixer here and the channels and the stream wait
    // have to be in place by then.
    if (AudioResult result = m_output->Open(m_mixer)) {
        Shutdown();
        return result;
    }
    return kAudioOk;
}

// Takes things down from the consumer inwards: the output that pulls from the mixer, then the
// stream thread, then the channels and the mixer. Each pointer is nulled, so the call from the
// destructor after an earlier Shutdown skips what is already gone, and a null m_mixer lets Init
// run again.
void AudioSystem::Shutdown() {
    if (m_output) {
        m_output->Close();
    }
    if (m_streamThread) {
        // The flag is set before the wake, otherwise the thread could wake, see no reason to stop
        // and wait again. The semaphores are deleted only after the thread has ended, as it may
        // still be using them.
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
    // Emptied before the index check, so a bad driver index still leaves the caller a valid empty
    // string.
    name[0] = '\0';
    if (!m_output || driver < 0 || driver >= m_output->DriverCount()) {
        return kAudioErrIndex;
    }
    const char* injected = driver == 0 ? m_settings.failures.driverName : nullptr;
    std::strncpy(name, injected ? injected : m_output->DriverName(driver), size_t(nameLength - 1));
    // strncpy writes no terminator when the name fills the space, so it is set here. With
    // nameLength 1 nothing is copied and the result is empty.
    name[nameLength - 1] = '\0';
    return kAudioOk;
}

// Both outputs are optional and may be null. Driver 0 answers with the mode from the failure
// settings, the others with stereo.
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
    // Only stored: Init hands the channel count to the mixer, so a change made while it runs has
    // no effect on that mixer. The range check above relies on the order of the enum.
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
    // The mixer takes its block size when Init constructs it, so a later change would leave the
    // settings and the mixer disagreeing.
    if (m_mixer) {
        return kAudioErrInvalidArgument;  // before Init only
    }
    m_settings.dspBufferFrames = int32_t(frames);
    m_dspBufferCount = count;
    return kAudioOk;
}

// Swaps the output object, which is possible only before Init, while no mixer is tied to it.
// Asking for the current kind keeps the existing object. If the new one cannot be created,
// m_output stays null and Init answers kAudioErrMemory.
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
    // All three are checked before any is written, so a refused call leaves the former settings
    // whole.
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
    // Only the active flag is kept; the azimuths come from the fixed tables in AudioLayoutFor.
    m_speakerActive[speaker] = active;
    return kAudioOk;
}

// Before Init this is the count that Init would use; after it, the count the mixer was built with,
// even if the speaker mode was set again.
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
    // m_listener holds five vectors in this order: position at 0, velocity at 3, forward at 6, up
    // at 9 and right at 12. A null entry leaves its three stored floats as they were.
    const float* parts[5] = {position, velocity, forward, up, right};
    for (int i = 0; i < 5; ++i) {
        if (parts[i]) {
            std::memcpy(&m_listener[3 * i], parts[i], 3 * sizeof(float));
        }
    }
    // Worked from the stored vectors, so a call that gives just one of forward and up pairs it
    // with the one kept from before. Forward (0, 0, -1) and up (0, 1, 0) give right (1, 0, 0). The
    // result is not normalised.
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

// The unit is ignored and the size is taken as bytes.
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
    // The shift turns megabytes into bytes, in 64 bits so that 4096 MB and more fit. A zero or
    // negative setting gives a budget of 0. Reaching the budget exactly is allowed, and nothing is
    // reserved: the check compares against what is allocated at this moment.
    const uint64_t budget = uint64_t(m_settings.soundMemoryMB > 0 ? m_settings.soundMemoryMB : 0) << 20;
    const uint64_t used = uint64_t(GetCurrentBytes());
    if (used + bytes > budget) {
        Trace::Printf(TT_Sound, TL_Error, "%s: %llu bytes more would pass the sound memory budget of %d MB", what,
                      static_cast<unsigned long long>(bytes), m_settings.soundMemoryMB);
        return false;
    }
    return true;
}

// Callers need this before NewSoundId, which does not check the limit itself. Ids keep slot + 1 in
// 16 bits, so 65535 slots are the most that fit; a full table still passes if one entry has been
// emptied.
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

// Takes the lowest empty slot, or grows both vectors together so they share their indexes. The low
// half of the id is slot + 1, which keeps an id from being 0; the high half is the slot's
// generation. Slot 4 at generation 2 gives 0x00020005.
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

// Marks a point in the command queue. The caller keeps the serial and asks FencePassed whether the
// mixer has got that far. Without a mixer the serial is 0 and FencePassed answers true, so nobody
// waits for a mixer that is gone. Init allows 4096 channels at most, so 0xFFFF cannot be a real
// voice.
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
    // Placement is refreshed before rendering, so the frames use the latest listener and source
    // positions.
    Spatialise();
    return m_output->Render(out, frames);
}

int64_t AudioSystem::GetCurrentBytes() const { return Memory::TagStats(kMEMTAG_Sound).bytes; }

// The order matters: voices are placed before the output advances, and notices are collected after
// it, so what ended during this step is reported in the same call. Without a mixer there is
// nothing to do.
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

// Runs on the caller's thread and drains the notices in batches of 64. A notice is dropped when
// its voice is out of range, its channel is idle or the generation differs, since it then belongs
// to an earlier play.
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
            // Voice 3 at generation 2 gives 0x00020003. Unlike a sound id, the low half is the
            // index itself, with nothing added.
            const uint32_t id = uint32_t(notice.voice) | uint32_t(notice.generation) << 16;
            if (notice.kind == AudioMixNotice::Sync) {
                // An owner takes precedence: when one is set, the event system gets the notice and
                // the channel's own callback is not called.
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
            // Wraps from 0xFFFF to 1 and skips 0, so voice 0 does not get the id 0 after a wrap.
            channel.generation = uint16_t(channel.generation == 0xFFFF ? 1 : channel.generation + 1);
            if (owner) {
                m_events->OnChannelEnd(id, owner);
            } else if (callback) {
                callback(id, AudioChannelCallbackType::End, 0, user);
            }
        }
        // A short batch means the queue was empty at that moment. A full one may have left more
        // behind, so exactly 64 notices cost one further pass.
        if (count < 64) {
            break;
        }
    }
}

}  // namespace Yx
