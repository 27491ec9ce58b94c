// Voices started on channels and the calls that steer a playing channel.
#include <cmath>
#include <cstring>

#include "core/thread.h"
#include "platform/audio/audio_event_system.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/audio_system_channel.h"
#include "platform/audio/audio_system_internal.h"

namespace Yx {

// Starts voices on channel slots and steers them by id, keeping one record per slot and passing
// changes to the mixer as commands. Calls that take an id resolve it through Find, which answers
// null before the channels exist, for a slot out of range, for a free slot, or when the id's upper
// 16 bits differ from the slot's generation. StartVoice fills a free record and pushes Start;
// later calls change the record, push a command tagged with slot and generation, or both. The 3D
// setters only store values, which Spatialise places and sends later.
AudioSystem::Channel* AudioSystem::Find(uint32_t channel) const {
    const uint32_t slot = channel & 0xFFFF;
    if (!m_channels || slot >= uint32_t(m_settings.virtualChannels)) {
        return nullptr;
    }
    Channel& record = m_channels[slot];
    return record.busy && record.generation == (channel >> 16) ? &record : nullptr;
}

// Shared start path for PlaySound and for event voices. out must not be null; it reads 0 on every
// failure. The record is marked busy before the mixer sees the Start command, so a second start in
// the same frame cannot pick the same slot.
AudioResult AudioSystem::StartVoice(const AudioPcm* pcm, AudioSound* sound, float busGain, float pitch,
                                    uint32_t fadeInMs, uint32_t loopStart, uint32_t loopEnd, int loopMode, bool paused,
                                    void* owner, uint32_t* out, uint16_t bus) {
    *out = 0;
    if (!m_mixer) {
        return kAudioErrUninitialized;
    }
    // A user stream arrives with a null pcm and skips this check.
    if (pcm && pcm->channels > uint32_t(m_settings.maxInputChannels)) {
        return AudioArgumentError("AudioSystem::PlaySound", "more channels than maxInputChannels");
    }
    // The first free slot wins. When all are busy the start is refused; no playing voice is stolen
    // for it.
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
    // Resetting the record clears the last voice's volume, callback, occlusion and 3D state. The
    // generation has to survive the reset, since it is what tells old ids of this slot from the
    // new one.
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
    // A stream goes to the raw bus whatever bus the caller asked for; for other sounds a bus
    // number outside the mixer's range falls back to the master bus.
    channel.bus = sound && sound->m_ring ? kAudioBusRaw : (bus < kAudioMaxBuses ? bus : kAudioBusMaster);
    // The Start command below already carries this pitch, so the record counts it as sent.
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
    // The bus gain alone is the full gain here, because a fresh record has volume 1 and is not
    // muted.
    start.gain = busGain;
    start.pitch = pitch;
    start.fadeInFrames = MsToFrames(fadeInMs, kAudioOutputRate);
    start.loopStart = loopStart;
    start.loopEnd = loopEnd;
    start.loopMode = AudioLoopMode(loopMode);
    start.paused = paused;
    start.bus = channel.bus;
    // The whole array is copied and syncCount tells how many entries count. Points added to the
    // sound after this are not in the command.
    if (sound) {
        start.syncCount = sound->m_syncCount;
        std::memcpy(start.syncFrames, sound->m_syncFrames, sizeof(start.syncFrames));
    }
    // The id packs slot and generation: slot 3 at generation 2 gives 0x00020003. Slot 0 at
    // generation 1 gives 0x00010000, which stays distinct from the 0 that means no channel.
    m_mixer->Push(command);
    *out = uint32_t(slot) | uint32_t(generation) << 16;
    return kAudioOk;
}

// Plays a sound directly, without an owning event, fade or bus adjustment.
AudioResult AudioSystem::PlaySound(AudioSound* sound, bool paused, uint32_t* channel) {
    if (!sound || !channel) {
        return kAudioErrInvalidArgument;
    }
    *channel = 0;
    // A sub-sound may have no id of its own, so an id of 0 is refused only when there is no parent
    // either.
    if (sound->m_id == 0 && !sound->m_parent) {
        return kAudioErrInvalidHandle;
    }
    AudioOpenState state;
    sound->GetOpenState(&state);
    // A sound still loading can be tried again later; a failed one returns the result stored when
    // its open failed.
    if (state != AudioOpenState::Ready) {
        return state == AudioOpenState::Loading ? kAudioErrNotReady : sound->m_openResult;
    }
    // A sound with neither samples nor a ring is a container, and its sub-sound is played in its
    // place.
    AudioSound* playing = sound->m_pcm || sound->m_ring ? sound : sound->m_sub;
    if (!playing) {
        return kAudioErrNotReady;
    }
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    int loopMode = 0;
    // The loop flag is read from the sound that really plays, not from the container. The loop end
    // is exclusive, so the frame count covers the whole sound. Streams get no loop region.
    if ((playing->m_mode & kAudioOpenLoop) && playing->m_pcm) {
        loopEnd = playing->m_pcm->frames;
        loopMode = int(AudioLoopMode::Forever);
    }
    return StartVoice(playing->m_pcm, playing, 1.0f, 1.0f, 0, loopStart, loopEnd, loopMode, paused, nullptr, channel);
}

// A free slot still writes its id but answers kAudioErrInvalidHandle, so a pass over all slots
// must check the result, not the id.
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

// channel must be an element of m_channels, as its slot is worked out from its address. Mute sends
// 0 without touching the stored volume, so unmuting brings it back: volume 0.5 on a bus gain of
// 0.8 sends 0.4 again.
void AudioSystem::SendGain(Channel& channel) {
    AudioMixCommand command;
    command.kind = AudioMixCommand::Gain;
    command.voice = uint16_t(&channel - m_channels);
    command.generation = channel.generation;
    command.value = channel.mute ? 0.0f : channel.volume * channel.busGain;
    m_mixer->Push(command);
}

// A stale id is ignored. The caller's own volume and mute stay in force, because SendGain combines
// them with the new bus gain.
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
        // Fades are counted in output frames, like the fade-in of StartVoice; seek and loop
        // positions use the sound's own rate instead.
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

// The voice plays on; only the link to its event is cut, and the mixer is told nothing.
void AudioSystem::DetachChannel(uint32_t id) {
    if (Channel* channel = Find(id)) {
        channel->owner = nullptr;
    }
}

// Only queues the command. The record stays busy on return, so ChannelIsPlaying can still answer
// true straight after a stop.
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

// A paused channel counts as playing. An ended one gives false together with
// kAudioErrInvalidHandle, so that result is an ordinary answer here.
AudioResult AudioSystem::ChannelIsPlaying(uint32_t id, bool* playing) const {
    if (!playing) {
        return kAudioErrInvalidArgument;
    }
    *playing = Find(id) != nullptr;
    return *playing ? kAudioOk : kAudioErrInvalidHandle;
}

// A negative volume is refused, not clamped, and there is no upper limit.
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

// Gives the caller's own volume, without bus gain or mute.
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
    // The record changes at once, so ChannelGetPaused reports the last request even if the mixer
    // has yet to take the command.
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

// Source frames are turned into milliseconds at the sound's rate, rounded down: frame 55125 at
// 44100 Hz reads 1250.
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
    // Streams have no samples to seek in and are refused too. The sound's exact length is already
    // out of range: 500 ms at 22050 Hz is frame 11025, which a sound of 11025 frames does not
    // have.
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

// The region loops forever whatever mode the sound was opened with. The channel's mode is left
// alone, so ChannelGetMode does not show the loop.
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
    // Clamping comes before the comparison, so one test catches both reversed points and a start
    // past the sound. For 1000 to 2000 ms at 22050 Hz the range is 22050 to 44101, cut to 44100 in
    // a two-second sound.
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

// Bits are only added, and only to this voice; the sound's own mode is unchanged. StartVoice
// overwrites the mode, so this has to follow the start.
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
    // Both vectors are checked before either is stored, so a bad velocity leaves the old position
    // in place.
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
    // This must come before the clamps: NaN fails both comparisons there and would be stored as it
    // is. Infinity is refused too, not clamped to 1.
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

// Gives the values after clamping, so a direct occlusion set as 1.4 reads back as 1.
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

// A channel holds one callback, and a new call replaces it together with its user pointer.
// StartVoice clears both, so each new voice on the slot needs its own call.
AudioResult AudioSystem::ChannelSetCallback(uint32_t id, AudioChannelCallback callback, void* user) {
    Channel* channel = Find(id);
    if (!channel) {
        return kAudioErrInvalidHandle;
    }
    channel->callback = callback;
    channel->user = user;
    return kAudioOk;
}

}  // namespace Yx
