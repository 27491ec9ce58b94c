// Making sounds and streams, loading bank sounds, DSP units, and releasing them.
#include <cmath>
#include <cstring>

#include "core/thread.h"
#include "core/trace.h"
#include "platform/audio/audio_event_system.h"
#include "platform/audio/audio_loader.h"
#include "platform/audio/audio_output.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/audio_system_channel.h"
#include "platform/audio/audio_wav.h"

namespace Yx {

// Makes sounds from memory, files or a read callback, and frees them once neither the loader nor
// the mixer needs them. A file sound is a parent whose samples sit in a sub-sound made by
// LoadBankSound, run directly or as a loader job. A stream has a ring instead, which one shared
// thread fills under m_streamLock and WaitForStream asks to top up. ReleaseSound makes the id
// stale at once but only retires the object; FreeRetired deletes it after the mixer's fence has
// passed.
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

// Runs on the caller's thread for a blocking open and in the loader's job otherwise. It reports
// through m_openResult and m_state rather than a return value, and leaves m_sub null on failure.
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
    // The first four bytes choose the reader. A wave file ignores the key and the inclusion index;
    // a bank needs the index to be inside its entry table.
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
                    // Clamps before the cast, because converting an out-of-range float or a NaN to
                    // an integer is undefined. 1.0 scales to 32768 and becomes 32767, -1.0 fits as
                    // -32768, and NaN becomes silence.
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
                    // Bank samples are little-endian 16-bit: bytes 0x34 0x12 give 0x1234, and 0xFF
                    // 0xFF gives -1. Building them from bytes needs no alignment of the entry's
                    // offset.
                    sub->m_samples[i] = int16_t(uint16_t(at[2 * i] | at[2 * i + 1] << 8));
                }
                pcm->frames = entry.frames;
                pcm->channels = entry.channels;
                pcm->rate = entry.rate;
            }
            // Taken only after the vector has its final size; a later resize could move the
            // samples and leave this pointer dangling.
            pcm->samples = sub->m_samples.data();
            sub->m_pcm = pcm;
        }
    }
    sound->m_sub = sub;
    sound->m_openResult = result;
    // Must stay the last write: the release order makes m_sub and m_openResult visible to a thread
    // that reads the new state with acquire.
    sound->m_state.store(int32_t(result == kAudioOk ? AudioOpenState::Ready : AudioOpenState::Error),
                         std::memory_order_release);
}

void AudioSystem::LoadJob(void* user) {
    AudioSound* sound = static_cast<AudioSound*>(user);
    // False means FreeRetired cancelled the job and dropped its pointer, so this side is the
    // sound's last owner. Nothing has been loaded yet, so there is no sub-sound to free.
    if (!AudioJobBegin(sound->m_job)) {
        AudioDelete(sound);  // released before its load ran
        return;
    }
    sound->m_system->LoadBankSound(sound);
    // An owner waiting in AudioJobCancel may free the sound right after this store, so nothing may
    // touch it afterwards.
    AudioJobEnd(sound->m_job);
}

// A blocking open returns the load's result and leaves the out pointer null on failure. A
// non-blocking one returns success before the file is read, and a later failure shows only in the
// sound's state and m_openResult.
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
            // The layer's own loader is made on the first non-blocking open, and only if none was
            // injected; m_ownLoader marks it as the system's.
            m_ownLoader = AudioNew<AudioThreadLoader>();
            m_loader = m_ownLoader;
        }
        sound->m_id = NewSoundId(sound);
        // Must be set before Submit, since a loader may run the job inside that call.
        // AudioJobBegin accepts only a pending job, and LoadJob would otherwise delete the sound
        // as cancelled.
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
    // The id is taken only after a good load, so a failed blocking open never uses a sound slot.
    sound->m_id = NewSoundId(sound);
    *out = sound;
    return kAudioOk;
}

AudioResult AudioSystem::CreateStream(const AudioStreamInfo& info, AudioSound** out) {
    if (!out) {
        return kAudioErrInvalidArgument;
    }
    *out = nullptr;
    // Samples are 16-bit mono, so lengthBytes / 2 is the ring's size in frames. Reads of 1024
    // frames need at least 4096 bytes. The two-read minimum also lets WaitForStream finish:
    // filling stops only when less than one read is free, which leaves the ring at least half
    // full.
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
    // The thread starts with the first stream. Its semaphore and event must exist before it
    // resumes, as it waits on the semaphore at once.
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
    // Comes after the sound is in the list, so the pass it triggers fills the new ring before
    // anyone asks for data.
    m_streamWake->Release();
    *out = sound;
    return kAudioOk;
}

// Each release of m_streamWake buys one pass over all streams. The quit flag is looked at only
// after a wake, so stopping the thread takes the flag first and then a release.
int32_t AudioSystem::StreamThreadMain() {
    AudioVector<int16_t> scratch;
    for (;;) {
        m_streamWake->Wait();
        if (m_streamQuit.load(std::memory_order_acquire)) {
            return 0;
        }
        {
            // Held across the read callbacks, so ReleaseSound cannot take a stream off the list
            // while its callback is running.
            OsLock lock(*m_streamLock);
            for (AudioSound* sound : m_streams) {
                AudioStreamRing& ring = *sound->m_ring;
                const uint32_t chunk = sound->m_stream.decodeFrames;
                scratch.resize(chunk);
                // Pushes whole reads only. With a capacity of 4096, 2500 frames held and reads of
                // 1024, one read fits and the remaining 572 free frames wait for a later pass.
                while (ring.Capacity() - ring.Count() >= chunk) {
                    // The scratch buffer is shared by all streams and still holds the previous
                    // read, which a short or failed callback would otherwise repeat.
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

// Keeps a stream's ring at least half full on the mixing side. How it does so depends on the
// output: a device only posts a request, the others block until the data is there.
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
        // The count is tested again after every wait, because the event may have been set by a
        // pass that ended earlier. Releasing before each wait guarantees another pass, and so
        // another signal.
        self->m_streamWake->Release();
        self->m_streamFilled->Wait();
    }
}

// The unit starts without a bus, and AttachDsp gives it a slot later. Types other than the two
// filters can be made too, but attaching them has no audible effect.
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
    // The low 16 bits hold the slot plus one and the high 16 its generation: 0x00030005 is slot 4,
    // generation 3. Low bits of 0 wrap to a huge slot here and are refused by the test below.
    const size_t slot = size_t(id & 0xFFFF) - 1;
    *out = (id & 0xFFFF) != 0 && slot < m_sounds.size() && m_soundGenerations[slot] == (id >> 16) ? m_sounds[slot]
                                                                                                  : nullptr;
    return *out ? kAudioOk : kAudioErrInvalidHandle;
}

// An id of 0 marks a sound already released or a sub-sound, which never gets an id and is freed
// with its parent; both are ignored.
void AudioSystem::ReleaseSound(AudioSound* sound) {
    if (!sound || sound->m_id == 0) {
        return;
    }
    // Channels playing it or its sub-sound stop at the next block; the
    // samples are freed once the mixer has taken that stop.
    for (int i = 0; m_channels && i < m_settings.virtualChannels; ++i) {
        Channel& channel = m_channels[i];
        if (channel.busy && (channel.sound == sound || (sound->m_sub && channel.sound == sound->m_sub))) {
            // Channel ids carry the index in the low 16 bits and the generation above, so channel
            // 5 in generation 2 is 0x00020005.
            ChannelStop(uint32_t(i) | uint32_t(channel.generation) << 16);
        }
    }
    // The stream thread must lose sight of the sound before its ring can be freed, hence the lock
    // around the removal.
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
    // Taken after the stops above, so that passing this fence means the mixer has handled them.
    sound->m_retireSerial = Fence();
    m_retired.push_back(sound);
    FreeRetired(false);
}

// With all false, frees only sounds whose load has ended and whose fence has passed, leaving the
// rest for a later call. With all true the fence is not consulted, so the mixer must no longer be
// reading the samples.
void AudioSystem::FreeRetired(bool all) {
    for (size_t i = 0; i < m_retired.size();) {
        AudioSound* sound = m_retired[i];
        bool loading = sound->m_state.load(std::memory_order_acquire) == int32_t(AudioOpenState::Loading);
        // Waits out a load that is already running. A job that has not begun is cancelled instead
        // and deletes the sound itself, so the entry is only dropped from the list.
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
            // The last entry fills the gap, and i stays put so that the moved entry is checked as
            // well.
            m_retired[i] = m_retired.back();
            m_retired.pop_back();
        } else {
            ++i;
        }
    }
}

}  // namespace Yx
