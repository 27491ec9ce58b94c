// The event-project (.fev) and voice-bank (.fsb) files: their in-memory
// model, the checked readers and the writers the tools and tests use.
//
// Both are little-endian. Every count, offset and size is checked against
// the bytes present in 64-bit arithmetic before anything is allocated, and
// unknown versions are refused. Names are kept for the tools; the run time
// finds events by index and id only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/audio/audio_types.h"

namespace Yx {

// Version 2 adds each event's reverb send; version 1 files still read
// (their events send as their 3D flag says).
inline constexpr uint32_t kAudioProjectVersion = 2;
inline constexpr uint32_t kAudioBankVersion = 1;
inline constexpr uint32_t kAudioMinRate = 8000;
inline constexpr uint32_t kAudioMaxRate = 192000;
inline constexpr uint32_t kAudioMaxChannels = 8;
inline constexpr uint32_t kAudioMaxFrames = 600u * 48000u;  // ten minutes at 48 kHz
inline constexpr uint32_t kAudioMaxCurvePoints = 64;
inline constexpr uint32_t kAudioWaveFormatPcm16 = 1;

// Event flags.
inline constexpr uint32_t kAudioEvent3D = 1u << 0;
inline constexpr uint32_t kAudioEventHeadRelative = 1u << 1;
inline constexpr uint32_t kAudioEventLooping = 1u << 2;
inline constexpr uint32_t kAudioEventProgrammer = 1u << 3;

enum AudioStealMode : uint32_t { kAudioStealOldest = 0, kAudioStealNone = 1 };
enum AudioLayerSelection : uint32_t { kAudioSelectFirst = 0, kAudioSelectRandom = 1 };

struct AudioCategoryDef {
    AudioString name;     // the last component: "Boss" of "FX/Boss"
    int32_t parent = -1;  // index of an earlier category; -1 for "Master"
    float volume = 1.0f;  // linear
    float pitch = 0.0f;   // octaves
};

struct AudioGroupDef {
    AudioString name;
    int32_t parent = -1;  // index of an earlier group; -1 for a top group
    uint32_t indexInParent = 0;
    uint32_t firstEvent = 0, eventCount = 0;
    uint32_t firstWave = 0, waveCount = 0;
};

struct AudioParameterDef {
    AudioString name;
    float minimum = 0.0f, maximum = 1.0f;
    uint32_t keyOff = 0;  // 1: keying it off releases the sustain loops
};

struct AudioCurvePoint {
    float x = 0.0f;
    float gain = 1.0f;  // linear
};

struct AudioLayerDef {
    AudioVector<uint32_t> waves;  // project wave indices; empty for a programmer sound
    uint32_t selection = kAudioSelectFirst;
    float gain = 1.0f;
    int32_t parameter = -1;                     // the curve's parameter, -1 for none
    AudioVector<AudioCurvePoint> curve;         // x ascending
    uint32_t sustainStart = 0, sustainEnd = 0;  // frames of the wave; equal: no sustain loop
};

struct AudioEventDef {
    AudioString name;
    uint32_t localId = 0;  // below 65536
    uint32_t group = 0;
    uint32_t category = 0;
    uint32_t flags = 0;
    float minDistance = 1.0f, maxDistance = 10000.0f, rollOff = 1.0f;
    float reverbSend = -1.0f;  // 0..1; below 0: 1 for a 3D event, 0 for a 2D one
    float volume = 1.0f, pitch = 0.0f;  // linear; octaves
    uint32_t fadeInMs = 0, fadeOutMs = 0;
    uint32_t maxPlaybacks = 1;  // 1..256
    uint32_t stealMode = kAudioStealOldest;
    AudioVector<AudioParameterDef> parameters;
    AudioVector<AudioLayerDef> layers;
};

struct AudioReverbDef {
    AudioString name;
    AudioVector<float> properties;
};

struct AudioWaveDef {
    uint32_t rate = 48000;
    uint32_t channels = 1;
    uint32_t frames = 0;
    uint32_t loopStart = 0, loopEnd = 0;  // frames; equal: the whole wave
    uint64_t dataOffset = 0;              // bytes into the data block, PCM16 interleaved
    uint64_t dataSize = 0;
};

struct AudioProjectData {
    uint32_t keyCheck = 0;  // AudioKeyCheck of the key; 0 = none
    AudioVector<AudioCategoryDef> categories;
    AudioVector<AudioGroupDef> groups;
    AudioVector<AudioEventDef> events;
    AudioVector<AudioReverbDef> reverbs;
    AudioVector<AudioWaveDef> waves;
    AudioBytes data;
};

struct AudioBankEntry {
    uint64_t offset = 0;  // bytes from the start of the file
    uint32_t size = 0;
    uint32_t frames = 0;
    uint32_t rate = 0;
    uint32_t channels = 0;
    uint32_t format = kAudioWaveFormatPcm16;
};

struct AudioBankData {
    uint32_t keyCheck = 0;
    AudioVector<AudioBankEntry> entries;
};

// The check word of a key: the CRC-32 of its bytes; 0 for an empty key.
uint32_t AudioKeyCheck(const char* key);

// Reads a project. key may be null. what names the file in messages.
// Errors are logged and answered; out is then unspecified.
AudioResult ReadAudioProject(const uint8_t* bytes, size_t size, const char* key, const char* what,
                             AudioProjectData& out);
// Reads a bank's directory; the entries stay in the file's bytes.
AudioResult ReadAudioBank(const uint8_t* bytes, size_t size, const char* key, const char* what, AudioBankData& out);

// Writes the project as a file. The data offsets of the waves must lie in
// data; categories, groups and events are written as given. version 1
// leaves the reverb sends out (for tests of older files).
AudioResult WriteAudioProject(const AudioProjectData& project, AudioBytes& out,
                              uint32_t version = kAudioProjectVersion);
// One entry per wave of PCM16 samples (interleaved, frames * channels).
struct AudioBankWave {
    const int16_t* samples = nullptr;
    uint32_t frames = 0;
    uint32_t rate = 0;
    uint32_t channels = 1;
};
AudioResult WriteAudioBank(const AudioBankWave* waves, uint32_t count, uint32_t keyCheck, AudioBytes& out);

}  // namespace Yx
