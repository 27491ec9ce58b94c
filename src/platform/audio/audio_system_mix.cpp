// The system's side of the mix: placing channels for the listener, the
// category buses' filters, the reverb block and a lost device. Main thread.
#include <cmath>
#include <cstring>

#include "core/trace.h"
#include "platform/audio/audio_event_system.h"
#include "platform/audio/audio_filters.h"
#include "platform/audio/audio_output.h"
#include "platform/audio/audio_reverb.h"
#include "platform/audio/audio_spatial.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/audio_system_channel.h"

namespace Yx {

namespace {
// Holds the main thread's picture of channels, bus filters and reverb, and turns changes in it
// into commands pushed to the mixer. Spatialise walks the busy channels, works out speaker gains,
// reverb send, occlusion and pitch from the listener's state, and pushes just the values that
// differ from those last sent. Filters are booked here by slot, so SendDsp and DetachDsp do
// nothing until AttachDsp has given the unit one. CheckDevice replaces a stopped output with a
// null one on the same mixer and keeps the millisecond count continuous.
float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
}  // namespace

// Stores the values without a command; the next Spatialise turns them into gains. A negative
// reverbSend is kept as it is: a placed 3D channel reads it as a full send of 1, the others as 0.
void AudioSystem::SetChannelSpace(uint32_t id, float minDistance, float maxDistance, float rollOff, float reverbSend) {
    Channel* channel = Find(id);
    if (!channel) {
        return;
    }
    // Distances given the wrong way round are swapped, so 50 and 10 are stored as 10 and 50.
    channel->minDistance = minDistance < maxDistance ? minDistance : maxDistance;
    channel->maxDistance = minDistance < maxDistance ? maxDistance : minDistance;
    channel->rollOff = rollOff;
    channel->reverbSend = reverbSend;
}

void AudioSystem::SetBusParent(int bus, int parent) {
    if (!m_mixer || bus <= 0 || bus >= kAudioMaxBuses) {
        return;
    }
    AudioMixCommand command;
    command.kind = AudioMixCommand::BusParent;
    command.a = uint32_t(bus);
    // A parent must have a lower number than its child, which rules out cycles. Bus 5 may go under
    // 3, but bus 3 under 5 falls back to bus 0.
    command.b = parent > 0 && parent < bus ? uint32_t(parent) : 0u;
    m_mixer->Push(command);
}

void AudioSystem::SetReverbFields(const float* fields) {
    // The comparison is by bytes against the last block sent. m_reverbSentOnce lets the first
    // block through even if it happens to match the array's starting contents.
    if (!m_mixer || (m_reverbSentOnce && std::memcmp(fields, m_reverbSent, sizeof(m_reverbSent)) == 0)) {
        return;
    }
    std::memcpy(m_reverbSent, fields, sizeof(m_reverbSent));
    m_reverbSentOnce = true;
    AudioMixCommand command;
    command.kind = AudioMixCommand::Reverb;
    std::memcpy(command.values, fields, sizeof(float) * kReverbFieldCount);
    m_mixer->Push(command);
}

// Books a filter slot on this side and tells the mixer which one to use. Other unit types and
// buses out of range succeed without a slot, so later SendDsp and DetachDsp calls skip them.
AudioResult AudioSystem::AttachDsp(int bus, AudioDsp& dsp) {
    const bool filter = dsp.m_type == AudioDspType::LowPass || dsp.m_type == AudioDspType::HighPass;
    if (!filter || bus < 0 || bus >= kAudioMaxBuses) {
        return kAudioOk;  // stored without sound
    }
    if (!m_mixer) {
        return kAudioErrUninitialized;
    }
    int slot = 0;
    while (slot < kAudioMaxDsps && m_dspSlots[slot]) {
        ++slot;
    }
    // The limit on filtered buses counts only for a bus's first filter; a bus that already has one
    // may take another while its own limit and the slots allow.
    if (slot == kAudioMaxDsps || m_busDsps[bus] >= kAudioMaxBusDsps ||
        (m_busDsps[bus] == 0 && m_filteredBuses >= kAudioMaxFilteredBuses)) {
        Trace::Printf(TT_Sound, TL_Error,
                      "AudioChannelGroup::AddDsp: no room for another filter (%d per bus, %d buses, %d in all)",
                      kAudioMaxBusDsps, kAudioMaxFilteredBuses, kAudioMaxDsps);
        return kAudioErrMemory;
    }
    m_dspSlots[slot] = true;
    m_filteredBuses += m_busDsps[bus] == 0 ? 1 : 0;
    ++m_busDsps[bus];
    dsp.m_slot = slot;
    dsp.m_bus = bus;
    AudioMixCommand command;
    command.kind = AudioMixCommand::DspAdd;
    command.a = uint32_t(slot);
    command.b = uint32_t(bus);
    command.value = AudioClampCutoff(dsp.m_parameters[0]);
    command.values[0] = float(dsp.m_type == AudioDspType::HighPass ? AudioFilterKind::HighPass : AudioFilterKind::LowPass);
    m_mixer->Push(command);
    // DspAdd carries the cut-off and the kind but no bypass state, so a unit bypassed before it
    // was attached needs a second command.
    if (dsp.m_bypass) {
        SendDsp(dsp);
    }
    return kAudioOk;
}

void AudioSystem::DetachDsp(AudioDsp& dsp) {
    if (dsp.m_slot < 0) {
        return;
    }
    if (m_mixer) {
        // Commands apply in order, so the slot may be reused at once.
        AudioMixCommand command;
        command.kind = AudioMixCommand::DspRemove;
        command.a = uint32_t(dsp.m_slot);
        m_mixer->Push(command);
    }
    m_dspSlots[dsp.m_slot] = false;
    // The bus gives back its place among the filtered buses only when its last filter goes: from 2
    // filters to 1 m_filteredBuses stays, from 1 to 0 it drops.
    if (m_busDsps[dsp.m_bus] > 0 && --m_busDsps[dsp.m_bus] == 0) {
        --m_filteredBuses;
    }
    dsp.m_slot = -1;
    dsp.m_bus = -1;
}

void AudioSystem::SendDsp(const AudioDsp& dsp) {
    if (!m_mixer || dsp.m_slot < 0) {
        return;
    }
    AudioMixCommand command;
    command.kind = AudioMixCommand::DspSet;
    command.a = uint32_t(dsp.m_slot);
    command.value = AudioClampCutoff(dsp.m_parameters[0]);
    // In DspSet values[0] is the bypass flag, while in DspAdd the same field holds the filter
    // kind.
    command.values[0] = dsp.m_bypass ? 1.0f : 0.0f;
    m_mixer->Push(command);
}

void AudioSystem::SendPitch(Channel& channel) {
    const float pitch = channel.busPitch * channel.doppler;
    // An exact comparison is enough, since unchanged factors give the same product again.
    if (pitch == channel.sentPitch) {
        return;
    }
    channel.sentPitch = pitch;
    AudioMixCommand command;
    command.kind = AudioMixCommand::Pitch;
    // The voice number is the distance from the start of m_channels, so the reference must be to
    // an element of that array, not a copy.
    command.voice = uint16_t(&channel - m_channels);
    command.generation = channel.generation;
    command.value = pitch;
    m_mixer->Push(command);
}

void AudioSystem::Spatialise() {
    if (!m_mixer) {
        return;
    }
    const AudioSpeakerLayout layout = AudioLayoutFor(m_speakerMode, m_speakerActive);
    const float* listener = &m_listener[0];
    const float* listenerVelocity = &m_listener[3];
    const float* forward = &m_listener[6];
    const float* up = &m_listener[9];
    const float* right = &m_listener[12];
    constexpr int kWide = kAudioMaxOutputChannels;
    for (int i = 0; i < m_settings.virtualChannels; ++i) {
        Channel& channel = m_channels[i];
        if (!channel.busy) {
            continue;
        }
        // Two rows of kWide gains, one for each source channel. The start values send the first to
        // output 0 and the second to output 1, which is what an unplaced channel keeps.
        float gains[2 * kWide] = {};
        gains[0] = 1.0f;
        gains[kWide + 1] = 1.0f;
        float send = channel.reverbSend > 0.0f ? channel.reverbSend : 0.0f;
        float doppler = 1.0f;
        // Channels on the raw bus are never placed, even if opened as 3D.
        const bool is3D = (channel.mode & kAudioOpen3D) != 0 && channel.bus != kAudioBusRaw;
        if (is3D) {
            const bool headRelative = (channel.mode & kAudioOpenHeadRelative) != 0;
            float x;
            float y;
            float z;
            if (headRelative) {
                // Along the listener's right, up and forward, as the audio
                // manager's listener space has it.
                x = channel.position[0];
                y = channel.position[1];
                z = channel.position[2];
            } else {
                const float d[3] = {channel.position[0] - listener[0], channel.position[1] - listener[1],
                                    channel.position[2] - listener[2]};
                // Projects the offset onto the listener's axes. Height (y) counts towards the
                // distance below, but the pan uses only x and z.
                x = Dot(d, right);
                y = Dot(d, up);
                z = Dot(d, forward);
                doppler = AudioDopplerFactor(listener, listenerVelocity, channel.position, channel.velocity, m_3d[0],
                                             m_3d[1]);
            }
            const float distance = std::sqrt(x * x + y * y + z * z);
            const float attenuation =
                AudioDistanceGain(distance, channel.minDistance, channel.maxDistance, channel.rollOff * m_3d[2]);
            float pan[kWide];
            AudioPan(layout, x, z, pan);
            // A mono downmix of the source goes to the panned speakers.
            const float level = channel.panLevel;
            // panLevel blends the unplaced gains with the placed ones. With level 0.5, attenuation
            // 0.8 and pan[0] 1, placed is 0.4, so output 0 takes 0.7 of the first source channel
            // and 0.2 of the second.
            for (int c = 0; c < kWide; ++c) {
                const float placed = 0.5f * attenuation * pan[c];
                gains[c] = (1.0f - level) * gains[c] + level * placed;
                gains[kWide + c] = (1.0f - level) * gains[kWide + c] + level * placed;
            }
            send = (channel.reverbSend >= 0.0f ? channel.reverbSend : 1.0f) * attenuation;
        }
        const float direct = channel.occlusion[0];
        // Full occlusion leaves a quarter of the level; 0.4 leaves 0.7. The reverb send is dimmed
        // separately by occlusion[1].
        if (direct > 0.0f) {
            for (float& gain : gains) {
                gain *= 1.0f - 0.75f * direct;
            }
        }
        send *= 1.0f - 0.75f * channel.occlusion[1];
        if (std::memcmp(gains, channel.sentGains, sizeof(gains)) != 0 || send != channel.sentSend) {
            std::memcpy(channel.sentGains, gains, sizeof(gains));
            channel.sentSend = send;
            AudioMixCommand command;
            command.kind = AudioMixCommand::Spatial;
            command.voice = uint16_t(i);
            command.generation = channel.generation;
            command.value = send;
            std::memcpy(command.values, gains, sizeof(gains));
            m_mixer->Push(command);
        }
        const float coefficient = AudioOcclusionCoefficient(direct);
        if (coefficient != channel.sentOcclusion) {
            channel.sentOcclusion = coefficient;
            AudioMixCommand command;
            command.kind = AudioMixCommand::Occlusion;
            command.voice = uint16_t(i);
            command.generation = channel.generation;
            command.value = coefficient;
            m_mixer->Push(command);
        }
        // SendPitch multiplies by the stored factor, so it must be set first.
        channel.doppler = doppler;
        SendPitch(channel);
    }
}

void AudioSystem::CheckDevice() {
    if (!m_output || !m_output->DeviceLost()) {
        return;
    }
    Trace::Printf(TT_Sound, TL_Warning, "The audio device stopped: sound carries on without output");
    // Read while the old output still stands; the offset below is set so that the new output's
    // count continues from this value.
    const uint32_t now = GetTickMs();
    m_output->Close();
    // Default failures are passed so that injected ones do not hit the replacement too.
    AudioOutput* replacement = NewAudioOutput(AudioOutputKind::Null, m_settings.clock, AudioFailures());
    if (!replacement || replacement->Open(m_mixer) != kAudioOk) {
        // With no replacement the closed output stays in m_output, so the pointer remains set.
        DeleteAudioOutput(replacement);
        replacement = nullptr;
    }
    if (replacement) {
        DeleteAudioOutput(m_output);
        m_output = replacement;
        m_settings.output = AudioOutputKind::Null;
        m_tickOffset = now - m_output->Milliseconds();
    }
    // Called after the swap, so the handler finds the new output in place, and also when no
    // replacement could be opened.
    if (m_callback) {
        m_callback(kAudioSystemDeviceLost, m_callbackUser);
    }
}

}  // namespace Yx
