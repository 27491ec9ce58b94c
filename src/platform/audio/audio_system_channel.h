// The system's record of a channel: what callers set and what the mixer
// was last sent. Private to the system's sources.
#pragma once
#include <cstdint>

#include "platform/audio/audio_mixer.h"
#include "platform/audio/audio_system.h"

namespace Yx {

struct AudioSystem::Channel {
    uint16_t generation = 1;
    bool busy = false;
    AudioSound* sound = nullptr;
    const AudioPcm* pcm = nullptr;
    uint32_t rate = kAudioOutputRate;
    void* owner = nullptr;  // the event playing it
    float volume = 1.0f;
    float busGain = 1.0f;
    float busPitch = 1.0f;
    bool mute = false;
    bool paused = false;
    uint32_t mode = 0;
    float position[3] = {};
    float velocity[3] = {};
    float occlusion[2] = {};
    float panLevel = 1.0f;
    float minDistance = 1.0f, maxDistance = 10000.0f, rollOff = 1.0f;
    float reverbSend = -1.0f;  // below 0: 1 for 3D voices, 0 for 2D ones
    uint16_t bus = kAudioBusMaster;
    // What the mixer was last sent, so an unchanged placement sends nothing;
    // a voice starts 2D (left to front left, right to front right).
    float sentGains[2 * kAudioMaxOutputChannels] = {1.0f, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f};
    float sentSend = 0.0f;
    float sentOcclusion = 0.0f;
    float sentPitch = 1.0f;
    float doppler = 1.0f;
    AudioChannelCallback callback = nullptr;
    void* user = nullptr;
};

}  // namespace Yx
