// RIFF WAVE files: the offline output's writer and the tools' reader.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/audio/audio_types.h"

namespace Yx {

enum class AudioWavFormat : uint32_t { Pcm16 = 1, Float32 = 3 };

// Writes frames of interleaved samples as a WAVE file; PCM16 clips to
// [-1, 1] and rounds to nearest.
AudioResult WriteAudioWav(const float* samples, uint32_t frames, uint32_t channels, uint32_t rate,
                          AudioWavFormat format, AudioBytes& out);

struct AudioWavData {
    uint32_t rate = 0;
    uint32_t channels = 0;
    AudioWavFormat format = AudioWavFormat::Pcm16;
    AudioVector<float> samples;  // interleaved, frames * channels
    uint32_t Frames() const { return channels ? uint32_t(samples.size() / channels) : 0; }
};

// Reads PCM16 or float32 WAVE data, checking every chunk against the size
// and the layer's limits on rate, channels and length.
AudioResult ReadAudioWav(const uint8_t* bytes, size_t size, const char* what, AudioWavData& out);

}  // namespace Yx
