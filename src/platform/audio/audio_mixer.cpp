/*
 * Turns queued commands into mixed float output. Render cuts the request into blocks; each block
 * applies the waiting commands, routes the buses, reads every playing voice into a stereo scratch
 * buffer, places it on its bus, runs the bus filters from children to parents and adds the reverb
 * last. Commands come in through a locked list, while notices and play positions go out through
 * atomics. A generation number ties commands, notices and positions to one start of a voice slot,
 * because slots are reused.
 */
#include "platform/audio/audio_mixer.h"

#include <cmath>
#include "platform/audio/audio_filters.h"
#include "platform/audio/audio_reverb.h"
#include <cstring>
#include <new>
#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define YX_AUDIO_HAVE_MXCSR 1
#endif

namespace Yx {

// At least one sample, because Push and Pop take indices modulo the capacity.
AudioStreamRing::AudioStreamRing(uint32_t capacity) : m_samples(capacity ? capacity : 1) {}

uint32_t AudioStreamRing::Count() const {
    return uint32_t(m_written.load(std::memory_order_acquire) - m_read.load(std::memory_order_acquire));
}

// For one producer thread beside one consumer thread: each side stores only its own counter. The
// counters run on and are reduced only for indexing. With capacity 8, written 13 and read 10 there
// is room for 5, so a push of 6 takes 5, starting at index 5. The caller must keep what was not
// taken.
uint32_t AudioStreamRing::Push(const int16_t* samples, uint32_t count) {
    uint64_t written = m_written.load(std::memory_order_relaxed);
    uint64_t read = m_read.load(std::memory_order_acquire);
    uint32_t room = Capacity() - uint32_t(written - read);
    uint32_t take = count < room ? count : room;
    for (uint32_t i = 0; i < take; ++i) {
        m_samples[size_t((written + i) % Capacity())] = samples[i];
    }
    // Release order makes the samples visible before the count that announces them.
    m_written.store(written + take, std::memory_order_release);
    return take;
}

// Leaves sample untouched when the ring is empty; ReadVoice relies on that to play silence.
bool AudioStreamRing::Pop(int16_t& sample) {
    uint64_t read = m_read.load(std::memory_order_relaxed);
    if (read == m_written.load(std::memory_order_acquire)) {
        return false;
    }
    sample = m_samples[size_t(read % Capacity())];
    m_read.store(read + 1, std::memory_order_release);
    return true;
}

namespace {
constexpr double kFixedOne = 4294967296.0;  // positions are 32.32 fixed-point source frames
// Maps -32768 to exactly -1; 32767 lands just below 1.
constexpr float kSampleScale = 1.0f / 32768.0f;
}  // namespace

// One playback slot. Start fills it, later commands alter it between blocks, and ReadVoice and
// PlaceVoice advance it. Other threads read only the two published atomics.
struct AudioMixer::Voice {
    bool active = false;
    bool endPending = false;  // the end notice did not fit; retried each block
    uint32_t generation = 0;
    // Also the live settings: gain, pitch, pause and loop commands overwrite these fields.
    AudioVoiceStart start;
    uint64_t position = 0;  // 32.32 source frames
    uint64_t step = 0;
    float fade = 1.0f;
    float fadeStep = 0.0f;
    // Output frames left in the running fade; 0 when none runs.
    uint32_t fadeFrames = 0;
    bool stopAfterFade = false;
    // Index of the first sync point not yet reported.
    uint32_t nextSync = 0;
    int16_t streamCurrent = 0, streamNext = 0;  // the two samples a stream voice interpolates
    // Source frames passed, counting the silent ones of an empty ring.
    uint64_t streamConsumed = 0;
    std::atomic<uint64_t> published{0};
    std::atomic<uint32_t> publishedGeneration{0};  // the start the published frame belongs to
    // Placement: gains per output channel of the left and right source
    // channels. A change glides over one block from current to target.
    float current[2 * kAudioMaxOutputChannels] = {};
    float target[2 * kAudioMaxOutputChannels] = {};
    float send = 0.0f, sendTarget = 0.0f;
    float occlusion = 0.0f;  // one-pole coefficient; 0: no filter
    float lowPass[2] = {};
    bool rendered = false;  // placement changes before the first block apply at once

    // Source frames per output frame. A source at half the output rate with pitch 1 advances 0.5
    // frames, a step of 2147483648. The lower limit of 1 matters because ReadVoice divides by the
    // step; the upper limit is 64 frames. Without a stream, start.pcm must be set.
    void SetStep() {
        uint32_t rate = start.stream ? start.streamRate : start.pcm->rate;
        double ratio = double(rate) / kAudioOutputRate * double(start.pitch);
        double fixed = ratio * kFixedOne;
        step = fixed < 1.0 ? 1 : (fixed > 64.0 * kFixedOne ? uint64_t(64.0 * kFixedOne) : uint64_t(fixed));
    }
    // Finds the first sync point at or after the position, which needs syncFrames in ascending
    // order. With points at 100 and 500 and the position at 300, nextSync becomes 1.
    void ResetSync() {
        uint64_t frame = position >> 32;
        nextSync = 0;
        while (nextSync < start.syncCount && start.syncFrames[nextSync] < frame) {
            ++nextSync;
        }
    }
};

// A node of the bus tree. A parent has a lower index than its child, except bus 0, which is its
// own parent; RouteBuses and RenderBlock walk the array in index order on that ground.
struct AudioMixer::Bus {
    uint16_t parent = kAudioBusMaster;
    int16_t buffer = -1;  // a block of m_busMemory while the bus has filters
    uint8_t dspCount = 0;
    int16_t dsps[kAudioMaxBusDsps] = {};  // slots in the order they were added
    float* to = nullptr;                  // this block: where its voices mix
    bool own = false;                     // this block: to is its own buffer (an unbypassed filter)
};

// A filter slot; kind None marks it as free, and set or remove commands for a free slot are
// ignored.
struct AudioMixer::Dsp {
    AudioFilterKind kind = AudioFilterKind::None;
    uint16_t bus = 0;
    bool bypass = false;
    float cutoff = 0.0f;
    AudioBiquad section;
};

AudioMixer::AudioMixer(int maxVoices, int blockFrames, int channels) {
    m_voiceCount = maxVoices < 1 ? 1 : (maxVoices > 4096 ? 4096 : maxVoices);
    m_blockFrames = blockFrames < kAudioMinBlockFrames
                        ? kAudioMinBlockFrames
                        : (blockFrames > kAudioMaxBlockFrames ? kAudioMaxBlockFrames : blockFrames);
    // Any channel count other than 6 or 8 falls back to the default layout.
    m_channels = channels == 6 || channels == 8 ? channels : kAudioOutputChannels;
    void* voices = Memory::New(sizeof(Voice) * size_t(m_voiceCount), kMEMTAG_Sound);
    m_voices = static_cast<Voice*>(voices);
    for (int i = 0; i < m_voiceCount; ++i) {
        // Built in place in raw memory, since the atomics in a Voice cannot be copied or moved.
        new (&m_voices[i]) Voice();
    }
    m_buses = static_cast<Bus*>(Memory::New(sizeof(Bus) * kAudioMaxBuses, kMEMTAG_Sound));
    for (int i = 0; i < kAudioMaxBuses; ++i) {
        new (&m_buses[i]) Bus();
    }
    m_dsps = static_cast<Dsp*>(Memory::New(sizeof(Dsp) * kAudioMaxDsps, kMEMTAG_Sound));
    for (int i = 0; i < kAudioMaxDsps; ++i) {
        new (&m_dsps[i]) Dsp();
    }
    // The scratch buffers are sized for the largest block, whatever block size was chosen; this
    // one holds left and right pairs.
    m_source = static_cast<float*>(Memory::New(sizeof(float) * 2 * kAudioMaxBlockFrames, kMEMTAG_Sound));
    m_reverbInput = static_cast<float*>(Memory::New(sizeof(float) * kAudioMaxBlockFrames, kMEMTAG_Sound));
    m_busMemory = static_cast<float*>(Memory::New(
        sizeof(float) * size_t(m_channels) * kAudioMaxBlockFrames * kAudioMaxFilteredBuses, kMEMTAG_Sound));
    for (int i = 0; i < kAudioMaxFilteredBuses; ++i) {
        // Filled in descending order because buffers are taken from the end: buffer 0 goes out
        // first.
        m_freeBuffers[i] = int16_t(kAudioMaxFilteredBuses - 1 - i);
    }
    m_reverb = AudioNew<AudioReverb>();
    m_notices = static_cast<AudioMixNotice*>(Memory::New(sizeof(AudioMixNotice) * kNoticeCapacity, kMEMTAG_Sound));
    // The two lists trade places at every block, so both get the reserve.
    m_pending.reserve(256);
    m_taking.reserve(256);
}

AudioMixer::~AudioMixer() {
    for (int i = 0; i < m_voiceCount; ++i) {
        // Matches the placement new of the constructor. Buses and filters hold plain data, so
        // freeing their memory is enough.
        m_voices[i].~Voice();
    }
    Memory::Free(m_voices);
    Memory::Free(m_buses);
    Memory::Free(m_dsps);
    Memory::Free(m_source);
    Memory::Free(m_reverbInput);
    Memory::Free(m_busMemory);
    AudioDelete(m_reverb);
    Memory::Free(m_notices);
}

// Returns the command's serial number. Once m_applied has reached it, the command has been carried
// out.
uint64_t AudioMixer::Push(const AudioMixCommand& command) {
    OsLock lock(m_lock);
    m_pending.push_back(command);
    return ++m_pushed;
}

// The reading end of the notice ring, for one thread at a time. It copies up to max notices in the
// order they were written.
uint32_t AudioMixer::PopNotices(AudioMixNotice* out, uint32_t max) {
    uint32_t read = m_noticeRead.load(std::memory_order_relaxed);
    uint32_t write = m_noticeWrite.load(std::memory_order_acquire);
    uint32_t count = 0;
    while (read != write && count < max) {
        out[count++] = m_notices[read % kNoticeCapacity];
        ++read;
    }
    // Stored after the copies, as it hands the slots back to Notify for overwriting.
    m_noticeRead.store(read, std::memory_order_release);
    return count;
}

// The source frame a voice has reached, or 0 while its start has not been applied or after the
// slot went to another start.
uint64_t AudioMixer::VoiceFrame(int voice, uint32_t generation) const {
    if (voice < 0 || voice >= m_voiceCount) {
        return 0;
    }
    // The slot may still hold the frame of the voice it played before.
    if (m_voices[voice].publishedGeneration.load(std::memory_order_acquire) != generation) {
        return 0;
    }
    return m_voices[voice].published.load(std::memory_order_acquire);
}

// Sets the callback RenderBlock makes before reading each stream voice. Both members are written
// without a lock, so this must not run beside Render.
void AudioMixer::SetStreamWait(StreamWait wait, void* user) {
    m_streamWait = wait;
    m_streamWaitUser = user;
}

// The writing end of the notice ring, called while rendering. When the ring is full, an End marks
// its voice so that RenderBlock tries again in the next block, because the other side needs to
// learn that the slot is free.
void AudioMixer::Notify(const AudioMixNotice& notice) {
    uint32_t write = m_noticeWrite.load(std::memory_order_relaxed);
    if (write - m_noticeRead.load(std::memory_order_acquire) >= kNoticeCapacity) {
        if (notice.kind == AudioMixNotice::End) {
            m_voices[notice.voice].endPending = true;
        }
        return;  // a sync point nobody drained in time is dropped
    }
    m_notices[write % kNoticeCapacity] = notice;
    m_noticeWrite.store(write + 1, std::memory_order_release);
}

void AudioMixer::ApplyCommands() {
    uint64_t serial;
    {
        OsLock lock(m_lock);
        // Swapping keeps the lock short: Push never waits for commands to be carried out. The
        // serial is read under the same lock, so it matches the list just taken.
        m_taking.swap(m_pending);
        serial = m_pushed;
    }
    for (const AudioMixCommand& command : m_taking) {
        Apply(command);
    }
    m_taking.clear();
    // Published after the whole batch, so whoever sees the serial can count on its effects.
    m_applied.store(serial, std::memory_order_release);
}

// Handles the commands that address a bus or filter slot instead of a voice. Indices out of range
// are ignored.
void AudioMixer::ApplyBusCommand(const AudioMixCommand& command) {
    switch (command.kind) {
        case AudioMixCommand::BusParent:
            if (command.a < uint32_t(kAudioMaxBuses)) {
                // Only a lower index is accepted as parent, which also rules out cycles. Bus 3 may
                // go under bus 1; asked to go under bus 5, it goes under the master.
                m_buses[command.a].parent = command.b < command.a ? uint16_t(command.b) : kAudioBusMaster;
            }
            break;
        case AudioMixCommand::DspAdd: {
            if (command.a >= uint32_t(kAudioMaxDsps) || command.b >= uint32_t(kAudioMaxBuses)) {
                break;
            }
            Bus& bus = m_buses[command.b];
            if (bus.dspCount >= kAudioMaxBusDsps || (bus.buffer < 0 && m_freeBufferCount == 0)) {
                break;  // the main thread keeps within both limits
            }
            Dsp& dsp = m_dsps[command.a];
            // Clears the filter history, so nothing of the slot's former use is heard.
            dsp = Dsp();
            dsp.kind = AudioFilterKind(uint8_t(command.values[0]));
            dsp.bus = uint16_t(command.b);
            dsp.cutoff = command.value;
            // Immediate, since a new filter has no earlier cut-off to glide from.
            dsp.section.Set(dsp.kind == AudioFilterKind::HighPass ? AudioHighPass(dsp.cutoff) : AudioLowPass(dsp.cutoff),
                            true);
            // The first filter of a bus claims a buffer, and the bus keeps it even while all its
            // filters are bypassed.
            if (bus.buffer < 0) {
                bus.buffer = m_freeBuffers[--m_freeBufferCount];
            }
            bus.dsps[bus.dspCount++] = int16_t(command.a);
            break;
        }
        case AudioMixCommand::DspSet: {
            if (command.a >= uint32_t(kAudioMaxDsps) || m_dsps[command.a].kind == AudioFilterKind::None) {
                break;
            }
            Dsp& dsp = m_dsps[command.a];
            dsp.bypass = command.values[0] != 0.0f;
            // A command that changes only the bypass leaves the coefficients alone; a new cut-off
            // glides in over the next processed block.
            if (command.value != dsp.cutoff) {
                dsp.cutoff = command.value;
                dsp.section.Set(
                    dsp.kind == AudioFilterKind::HighPass ? AudioHighPass(dsp.cutoff) : AudioLowPass(dsp.cutoff), false);
            }
            break;
        }
        case AudioMixCommand::DspRemove: {
            if (command.a >= uint32_t(kAudioMaxDsps) || m_dsps[command.a].kind == AudioFilterKind::None) {
                break;
            }
            Dsp& dsp = m_dsps[command.a];
            Bus& bus = m_buses[dsp.bus];
            // Closes the gap and keeps the order of the rest: removing 7 from 4, 7, 2 leaves 4, 2.
            int kept = 0;
            for (int i = 0; i < bus.dspCount; ++i) {
                if (bus.dsps[i] != int16_t(command.a)) {
                    bus.dsps[kept++] = bus.dsps[i];
                }
            }
            bus.dspCount = uint8_t(kept);
            // Without filters the bus mixes straight into its parent's target, so its buffer goes
            // back to the free list.
            if (kept == 0 && bus.buffer >= 0) {
                m_freeBuffers[m_freeBufferCount++] = bus.buffer;
                bus.buffer = -1;
            }
            dsp = Dsp();
            break;
        }
        case AudioMixCommand::Reverb:
            if (m_reverb) {
                m_reverb->SetProperties(command.values);
            }
            break;
        default:
            break;
    }
}

void AudioMixer::Apply(const AudioMixCommand& command) {
    // Relies on the order of the enum: every kind from BusParent on is a bus, filter or reverb
    // command.
    if (command.kind >= AudioMixCommand::BusParent) {
        ApplyBusCommand(command);
        return;
    }
    if (command.voice >= m_voiceCount) {
        return;
    }
    Voice& voice = m_voices[command.voice];
    // Start is accepted whatever the slot was doing and resets all that the former voice left
    // there.
    if (command.kind == AudioMixCommand::Start) {
        voice.active = true;
        voice.endPending = false;
        voice.generation = command.generation;
        voice.start = command.start;
        voice.position = 0;
        voice.streamConsumed = 0;
        // A stream begins with two silent samples; the first real one enters as the position
        // crosses into frame 1.
        voice.streamCurrent = voice.streamNext = 0;
        // A fade-in of 480 frames starts at 0 and adds 1/480 after each frame; without one the
        // voice starts at full level.
        voice.fade = command.start.fadeInFrames ? 0.0f : 1.0f;
        voice.fadeFrames = command.start.fadeInFrames;
        voice.fadeStep = voice.fadeFrames ? 1.0f / float(voice.fadeFrames) : 0.0f;
        voice.stopAfterFade = false;
        voice.nextSync = 0;
        voice.SetStep();
        // The frame is reset before the generation is published, so a reader that sees the new
        // generation cannot get the old voice's frame.
        voice.published.store(0, std::memory_order_release);
        voice.publishedGeneration.store(command.generation, std::memory_order_release);
        // Until told otherwise a voice plays 2D: left to the front left,
        // right to the front right, no reverb, no occlusion.
        std::memset(voice.target, 0, sizeof(voice.target));
        // The first kAudioMaxOutputChannels gains belong to the left source channel, the second
        // half to the right one.
        voice.target[0] = 1.0f;
        voice.target[kAudioMaxOutputChannels + 1] = 1.0f;
        std::memcpy(voice.current, voice.target, sizeof(voice.current));
        voice.send = voice.sendTarget = 0.0f;
        voice.occlusion = 0.0f;
        voice.lowPass[0] = voice.lowPass[1] = 0.0f;
        voice.rendered = false;
        return;
    }
    // Drops commands meant for an earlier start of this slot, or for a voice that has already
    // ended.
    if (!voice.active || voice.generation != command.generation) {
        return;
    }
    switch (command.kind) {
        case AudioMixCommand::Stop:
            voice.active = false;
            Notify({AudioMixNotice::End, command.voice, voice.generation, 0});
            break;
        case AudioMixCommand::Fade:
            // A paused voice is not rendered, so its fade would never finish; it ends at once
            // instead.
            if (command.a == 0 || voice.start.paused) {
                voice.active = false;
                Notify({AudioMixNotice::End, command.voice, voice.generation, 0});
            } else {
                voice.fadeFrames = command.a;
                // Fades from the present level, so a fade-out can interrupt a fade-in without a
                // jump. From 0.5 over 100 frames the step is -0.005.
                voice.fadeStep = -voice.fade / float(command.a);
                voice.stopAfterFade = true;
            }
            break;
        case AudioMixCommand::Gain:
            voice.start.gain = command.value;
            break;
        case AudioMixCommand::Pitch:
            voice.start.pitch = command.value;
            voice.SetStep();
            break;
        case AudioMixCommand::Pause:
            voice.start.paused = command.value != 0.0f;
            break;
        case AudioMixCommand::Loop:
            voice.start.loopStart = command.a;
            voice.start.loopEnd = command.b;
            voice.start.loopMode = command.loopMode;
            break;
        case AudioMixCommand::KeyOff:
            // Releases only a sustain loop: the voice plays on past the loop end to the end of the
            // sound. Other loop modes keep looping.
            if (voice.start.loopMode == AudioLoopMode::Sustain) {
                voice.start.loopMode = AudioLoopMode::None;
            }
            break;
        case AudioMixCommand::Seek:
            // Streams ignore seeks, since their ring can only be read forwards.
            if (!voice.start.stream) {
                voice.position = uint64_t(command.a) << 32;
                voice.ResetSync();
            }
            break;
        case AudioMixCommand::Spatial:
            std::memcpy(voice.target, command.values, sizeof(voice.target));
            voice.sendTarget = command.value;
            // Before the first block there is nothing to glide from; otherwise a voice would
            // audibly slide out of the default 2D placement.
            if (!voice.rendered) {
                std::memcpy(voice.current, voice.target, sizeof(voice.current));
                voice.send = voice.sendTarget;
            }
            break;
        case AudioMixCommand::Occlusion:
            // Switching the filter on starts it from silence instead of what it held when last
            // used.
            if (voice.occlusion == 0.0f && command.value != 0.0f) {
                voice.lowPass[0] = voice.lowPass[1] = 0.0f;
            }
            voice.occlusion = command.value;
            break;
        default:
            break;
    }
}

// Fills m_source with resampled stereo frames, gain and fade applied, by linear interpolation
// between neighbouring source frames. Returns the number of frames made; fewer than asked means
// the voice ended, and active is then false. Long plain stretches go through a tight loop, while
// fades, loop ends, sync points and streams take the frame-by-frame path below it.
uint32_t AudioMixer::ReadVoice(Voice& voice, uint32_t frames) {
    float* out = m_source;
    uint32_t produced = frames;
    const AudioVoiceStart& s = voice.start;
    const bool stream = s.stream != nullptr;
    const uint32_t channels = stream ? 1 : s.pcm->channels;
    const uint32_t length = stream ? 0 : s.pcm->frames;
    const int16_t* samples = stream ? nullptr : s.pcm->samples;
    // A loop range that is empty or reaches past the sound is ignored. For streams length is 0, so
    // they never loop here.
    const bool looping = s.loopMode != AudioLoopMode::None && s.loopEnd > s.loopStart && s.loopEnd <= length;
    // Mono sources read the same sample for both sides.
    const uint32_t right = channels > 1 ? 1 : 0;
    for (uint32_t f = 0; f < frames; ++f) {
        if (!stream && voice.fadeFrames == 0) {
            // Up to the frame before a loop end or the sound's end, and short
            // of the next sync point, frames need none of the checks below.
            uint64_t bound = looping ? s.loopEnd : length;
            // One frame less, because interpolation also reads the following frame.
            bound = bound > 0 ? bound - 1 : 0;
            if (voice.nextSync < s.syncCount && s.syncFrames[voice.nextSync] < bound) {
                bound = s.syncFrames[voice.nextSync];
            }
            const uint64_t limit = bound << 32;
            if (voice.position < limit) {
                // The number of steps that start before the limit, rounded up. From position 0
                // with a step of 1.5 and a limit of 9 frames this is 6: the last read starts at
                // 7.5 and touches frames 7 and 8.
                uint64_t span = (limit - voice.position + voice.step - 1) / voice.step;
                span = span < frames - f ? span : frames - f;
                const float gain = s.gain * voice.fade;
                uint64_t position = voice.position;
                float* to = out + 2 * size_t(f);
                for (uint64_t k = 0; k < span; ++k) {
                    const int16_t* a = samples + (position >> 32) * channels;
                    const int16_t* b = a + channels;
                    const float t = float(uint32_t(position)) * float(1.0 / kFixedOne);
                    to[2 * k] = (float(a[0]) + (float(b[0]) - float(a[0])) * t) * kSampleScale * gain;
                    to[2 * k + 1] = (float(a[right]) + (float(b[right]) - float(a[right])) * t) * kSampleScale * gain;
                    position += voice.step;
                }
                voice.position = position;
                // One less than the span, as the outer loop adds the last one.
                f += uint32_t(span) - 1;
                continue;
            }
        }
        uint64_t frame = voice.position >> 32;
        if (looping && s.loopMode != AudioLoopMode::None && frame >= s.loopEnd) {
            // Subtracting the loop length keeps the fraction, so the pitch stays even: in a loop
            // from 100 to 200, position 200.5 becomes 100.5.
            voice.position -= uint64_t(s.loopEnd - s.loopStart) << 32;
            frame = voice.position >> 32;
            // Makes the sync points inside the loop fire again on each pass.
            voice.ResetSync();
        }
        float left;
        float rightValue;
        const float t = float(uint32_t(voice.position)) * float(1.0 / kFixedOne);
        if (stream) {
            left = (float(voice.streamCurrent) + (float(voice.streamNext) - float(voice.streamCurrent)) * t) *
                   kSampleScale;
            rightValue = left;
        } else {
            if (frame >= length) {
                voice.active = false;
                produced = f;
                break;
            }
            uint64_t next = frame + 1;
            if (next >= length || (s.loopMode != AudioLoopMode::None && looping && next >= s.loopEnd)) {
                // The last frame of a loop blends into the loop start, so the seam is smooth; the
                // last frame of a sound without a loop blends with itself instead of reading past
                // the end.
                next = (s.loopMode != AudioLoopMode::None && looping) ? s.loopStart : frame;
            }
            const int16_t* a = samples + frame * channels;
            const int16_t* b = samples + next * channels;
            left = (float(a[0]) + (float(b[0]) - float(a[0])) * t) * kSampleScale;
            rightValue = (float(a[right]) + (float(b[right]) - float(a[right])) * t) * kSampleScale;
        }
        const float gain = s.gain * voice.fade;
        out[2 * f] = left * gain;
        out[2 * f + 1] = rightValue * gain;
        // The fade moves after the frame is written: a fade-out over 4 frames from full level
        // plays 1, 0.75, 0.5 and 0.25, then ends.
        if (voice.fadeFrames) {
            voice.fade += voice.fadeStep;
            if (--voice.fadeFrames == 0) {
                // Sets the exact end level, free of the rounding of the added steps.
                voice.fade = voice.stopAfterFade ? 0.0f : 1.0f;
                if (voice.stopAfterFade) {
                    voice.active = false;
                    voice.position += voice.step;
                    produced = f + 1;
                    break;
                }
            }
        }
        // A loop, because one step can pass several points: arriving at frame 8 from frame 4
        // reports points at 5 and 6 together.
        while (voice.nextSync < s.syncCount && s.syncFrames[voice.nextSync] <= frame) {
            Notify({AudioMixNotice::Sync, uint16_t(&voice - m_voices), voice.generation, voice.nextSync});
            ++voice.nextSync;
        }
        uint64_t before = voice.position >> 32;
        voice.position += voice.step;
        if (stream) {
            // Takes one sample for each whole source frame crossed: moving from 2.75 to 4.25 takes
            // two.
            for (uint64_t k = before; k < (voice.position >> 32); ++k) {
                voice.streamCurrent = voice.streamNext;
                int16_t sample = 0;
                s.stream->Pop(sample);  // an empty ring plays silence
                voice.streamNext = sample;
                ++voice.streamConsumed;
            }
        }
    }
    // Streams publish their own counter because the whole part of position has only 32 bits.
    voice.published.store(stream ? voice.streamConsumed : (voice.position >> 32), std::memory_order_release);
    return produced;
}

// Mixes the frames ReadVoice left in m_source into to, and their share for the reverb into
// m_reverbInput. Both are added to, so the caller must have cleared them for this block. Gains run
// from current to target across the given frames.
void AudioMixer::PlaceVoice(Voice& voice, float* to, uint32_t frames) {
    // The voice ended before its first frame; returning here also avoids dividing by zero below.
    if (frames == 0) {
        std::memcpy(voice.current, voice.target, sizeof(voice.current));
        voice.send = voice.sendTarget;
        return;
    }
    // Raw voices reach only the first two output channels.
    const int channels = voice.start.bus == kAudioBusRaw ? 2 : m_channels;
    const size_t stride = size_t(m_channels);
    float* source = m_source;
    if (voice.occlusion != 0.0f) {
        const float k = voice.occlusion;
        float l = voice.lowPass[0];
        float r = voice.lowPass[1];
        for (uint32_t f = 0; f < frames; ++f) {
            // Each frame moves the memory by k towards the input: with k 0.25 and a steady input
            // of 1 it goes 0, 0.25, 0.4375. Filtering in place means the reverb send below is
            // muffled as well.
            l += k * (source[2 * f] - l);
            r += k * (source[2 * f + 1] - r);
            source[2 * f] = l;
            source[2 * f + 1] = r;
        }
        voice.lowPass[0] = l;
        voice.lowPass[1] = r;
    }
    const bool gliding = std::memcmp(voice.current, voice.target, sizeof(voice.current)) != 0;
    const float* left = voice.current;
    const float* right = voice.current + kAudioMaxOutputChannels;
    if (m_channels == 2) {
        // Both output channels in one pass: the common case.
        // Gains in locals: the output could alias the voice for all the
        // compiler knows.
        const float step = 1.0f / float(frames);
        const float* goal = voice.target;
        const float l0 = left[0], l1 = left[1], r0 = right[0], r1 = right[1];
        const float dl0 = gliding ? (goal[0] - l0) * step : 0.0f;
        const float dl1 = gliding ? (goal[1] - l1) * step : 0.0f;
        const float dr0 = gliding ? (goal[kAudioMaxOutputChannels] - r0) * step : 0.0f;
        const float dr1 = gliding ? (goal[kAudioMaxOutputChannels + 1] - r1) * step : 0.0f;
        const float* __restrict in = source;
        float* __restrict out = to;
        // Two frames at a time: the gains of frame f are g + d × (f + 1),
        // the same operations as the scalar tail, so the two agree.
        uint32_t f = 0;
#if YX_AUDIO_HAVE_MXCSR
        const __m128 gainL = _mm_setr_ps(l0, l1, l0, l1);
        const __m128 gainR = _mm_setr_ps(r0, r1, r0, r1);
        const __m128 stepL = _mm_setr_ps(dl0, dl1, dl0, dl1);
        const __m128 stepR = _mm_setr_ps(dr0, dr1, dr0, dr1);
        for (; f + 2 <= frames; f += 2) {
            // Counted from 1 so that the last frame lands on the target: four frames from 0 to 1
            // play 0.25, 0.5, 0.75 and 1.
            const __m128 k = _mm_setr_ps(float(f + 1), float(f + 1), float(f + 2), float(f + 2));
            const __m128 v = _mm_loadu_ps(in + 2 * f);
            // Gives L0 L0 L1 L1, and the next line R0 R0 R1 R1, so that each sample meets its
            // gains for both outputs.
            const __m128 ls = _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 0, 0));
            const __m128 rs = _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 1, 1));
            const __m128 gl = _mm_add_ps(gainL, _mm_mul_ps(stepL, k));
            const __m128 gr = _mm_add_ps(gainR, _mm_mul_ps(stepR, k));
            const __m128 sum = _mm_add_ps(_mm_mul_ps(ls, gl), _mm_mul_ps(rs, gr));
            _mm_storeu_ps(out + 2 * f, _mm_add_ps(_mm_loadu_ps(out + 2 * f), sum));
        }
#endif
        // Takes the odd last frame, or the whole block without SSE.
        for (; f < frames; ++f) {
            const float k = float(f + 1);
            const float l = in[2 * f];
            const float r = in[2 * f + 1];
            out[2 * f] += l * (l0 + dl0 * k) + r * (r0 + dr0 * k);
            out[2 * f + 1] += l * (l1 + dl1 * k) + r * (r1 + dr1 * k);
        }
    }
    // Only for layouts of 6 or 8 channels, one output channel at a time.
    for (int c = 0; c < channels && m_channels != 2; ++c) {
        const float gl = left[c];
        const float gr = right[c];
        const float stepL = gliding ? (voice.target[c] - gl) / float(frames) : 0.0f;
        const float stepR = gliding ? (voice.target[kAudioMaxOutputChannels + c] - gr) / float(frames) : 0.0f;
        // Skips outputs this voice does not reach, as is usual with surround placement.
        if (!gliding && gl == 0.0f && gr == 0.0f) {
            continue;
        }
        float* out = to + c;
        if (!gliding) {
            if (gr == 0.0f) {
                for (uint32_t f = 0; f < frames; ++f) {
                    out[f * stride] += source[2 * f] * gl;
                }
            } else if (gl == 0.0f) {
                for (uint32_t f = 0; f < frames; ++f) {
                    out[f * stride] += source[2 * f + 1] * gr;
                }
            } else {
                for (uint32_t f = 0; f < frames; ++f) {
                    out[f * stride] += source[2 * f] * gl + source[2 * f + 1] * gr;
                }
            }
            continue;
        }
        for (uint32_t f = 0; f < frames; ++f) {
            const float a = gl + stepL * float(f + 1);
            const float b = gr + stepR * float(f + 1);
            out[f * stride] += source[2 * f] * a + source[2 * f + 1] * b;
        }
    }
    // Testing both values lets a send that drops to 0 still fade out over this block.
    if (voice.send != 0.0f || voice.sendTarget != 0.0f) {
        const float send = voice.send;
        const float step = (voice.sendTarget - send) / float(frames);
        const float* __restrict in = source;
        float* __restrict reverb = m_reverbInput;
        for (uint32_t f = 0; f < frames; ++f) {
            // The reverb gets a mono average, taken before the placement gains, so panning does
            // not change it.
            reverb[f] += (in[2 * f] + in[2 * f + 1]) * 0.5f * (send + step * float(f + 1));
        }
    }
    // The glide is complete after one block, however short.
    std::memcpy(voice.current, voice.target, sizeof(voice.current));
    voice.send = voice.sendTarget;
}

// Decides for this block where each bus mixes. With bus 5 under bus 2 under bus 0 and a filter
// only on bus 2, voices of bus 5 go straight into the buffer of bus 2.
void AudioMixer::RouteBuses(float* out) {
    // Parents come before children: a bus with filters mixes into its own
    // buffer, the others into wherever their parent's voices go.
    const size_t block = size_t(m_channels) * kAudioMaxBlockFrames;
    for (int i = 0; i < kAudioMaxBuses; ++i) {
        Bus& bus = m_buses[i];
        bool filtered = false;
        for (int d = 0; d < bus.dspCount; ++d) {
            // A bus whose filters are all bypassed is routed as if it had none.
            filtered = filtered || !m_dsps[bus.dsps[d]].bypass;
        }
        bus.own = filtered;
        if (filtered) {
            bus.to = m_busMemory + size_t(bus.buffer) * block;
        } else {
            bus.to = i == 0 ? out : m_buses[bus.parent].to;
        }
    }
}

// Renders one block of at most m_blockFrames frames. Commands come first, so they take effect at
// block boundaries, and routing comes before clearing because it decides which bus buffers are in
// use.
void AudioMixer::RenderBlock(float* out, uint32_t frames) {
    ApplyCommands();
    const size_t samples = size_t(m_channels) * frames;
    std::memset(out, 0, sizeof(float) * samples);
    RouteBuses(out);
    for (int i = 0; i < kAudioMaxBuses; ++i) {
        if (m_buses[i].own) {
            std::memset(m_buses[i].to, 0, sizeof(float) * samples);
        }
    }
    std::memset(m_reverbInput, 0, sizeof(float) * frames);
    for (int i = 0; i < m_voiceCount; ++i) {
        Voice& voice = m_voices[i];
        // Checked before the active test, since a voice with an End outstanding has usually
        // stopped.
        if (voice.endPending) {
            voice.endPending = false;
            Notify({AudioMixNotice::End, uint16_t(i), voice.generation, 0});
        }
        if (!voice.active || voice.start.paused) {
            continue;
        }
        if (voice.start.stream && m_streamWait) {
            m_streamWait(m_streamWaitUser, voice.start.stream);
        }
        const uint32_t produced = ReadVoice(voice, frames);
        const uint16_t bus = voice.start.bus;
        // Raw voices bypass every bus, the master's filters included; an unknown bus index falls
        // back to the master.
        float* to = bus == kAudioBusRaw ? out : m_buses[bus < kAudioMaxBuses ? bus : 0].to;
        PlaceVoice(voice, to, produced);
        voice.rendered = true;
        // ReadVoice ended the voice in this block; its last frames are already mixed.
        if (!voice.active) {
            Notify({AudioMixNotice::End, uint16_t(i), voice.generation, 0});
        }
    }
    // Children before parents: each filtered bus runs its chain in the
    // order the filters were added and adds into its parent's target.
    for (int i = kAudioMaxBuses - 1; i >= 0; --i) {
        Bus& bus = m_buses[i];
        if (!bus.own) {
            continue;
        }
        for (int d = 0; d < bus.dspCount; ++d) {
            Dsp& dsp = m_dsps[bus.dsps[d]];
            if (!dsp.bypass) {
                dsp.section.Process(bus.to, frames, m_channels);
            }
        }
        // The master has no parent to add into, so its filtered buffer goes to the output.
        float* parent = i == 0 ? out : m_buses[bus.parent].to;
        for (size_t k = 0; k < samples; ++k) {
            parent[k] += bus.to[k];
        }
    }
    // Added after the buses, so bus filters do not touch the reverb's output.
    if (m_reverb && m_reverb->Audible()) {
        m_reverb->Process(m_reverbInput, out, frames, m_channels);
    }
    m_rendered.fetch_add(frames, std::memory_order_acq_rel);
}

// Overwrites out with frames interleaved frames. With a block size of 256, a request for 1000
// becomes three blocks of 256 and one of 232. A request for 0 frames leaves the commands queued.
void AudioMixer::Render(float* out, uint32_t frames) {
#if YX_AUDIO_HAVE_MXCSR
    const unsigned int saved = _mm_getcsr();
    // Decaying filter and reverb tails run into denormal numbers, which are slow to compute on
    // many processors.
    _mm_setcsr(saved | 0x8000u);  // flush-to-zero; the rounding mode stays
#endif
    while (frames > 0) {
        uint32_t block = frames < uint32_t(m_blockFrames) ? frames : uint32_t(m_blockFrames);
        RenderBlock(out, block);
        out += size_t(m_channels) * block;
        frames -= block;
    }
#if YX_AUDIO_HAVE_MXCSR
    // The control word belongs to the calling thread, so its former state is put back.
    _mm_setcsr(saved);
#endif
}

}  // namespace Yx
