/*
 * Turns interleaved float samples into a RIFF WAVE image in memory and back. Both directions go
 * through little helpers that move integers one byte at a time, lowest byte first, so neither host
 * byte order nor alignment matters. The writer checks its arguments, lays down a header whose
 * sizes are computed up front, then appends the samples. The reader walks the chunks in file
 * order, takes the format first and returns as soon as it has converted a data chunk.
 */
#include "platform/audio/audio_wav.h"

#include <cmath>
#include <cstring>

#include "core/trace.h"
#include "platform/audio/audio_file_format.h"

namespace Yx {

namespace {

// Appends the low bytes of value, lowest first: Put(out, 0x1234, 2) adds 0x34, then 0x12. Higher
// bytes are dropped.
void Put(AudioBytes& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(uint8_t(value >> (8 * i)));
    }
}
void PutTag(AudioBytes& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }
// The inverse of Put for up to 4 bytes. The caller must already have checked that those bytes
// exist.
uint32_t Get(const uint8_t* at, int bytes) {
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value |= uint32_t(at[i]) << (8 * i);
    }
    return value;
}
AudioResult WaveFail(const char* what, const char* why) {
    Trace::Printf(TT_Sound, TL_Error, "%s: %s", what ? what : "wave file", why);
    return kAudioErrFormat;
}

}  // namespace

AudioResult WriteAudioWav(const float* samples, uint32_t frames, uint32_t channels, uint32_t rate,
                          AudioWavFormat format, AudioBytes& out) {
    out.clear();
    if (channels < 1 || channels > kAudioMaxChannels || (frames && !samples)) {
        return kAudioErrInvalidArgument;
    }
    const uint32_t sampleBytes = format == AudioWavFormat::Pcm16 ? 2 : 4;
    // Widened before multiplying, since frames * channels * sampleBytes can pass 32 bits.
    const uint64_t dataBytes = uint64_t(frames) * channels * sampleBytes;
    // The RIFF size field counts headerBytes, at most 50, plus the data in 32 bits. Holding back
    // 64 keeps that sum from wrapping.
    if (dataBytes > 0xFFFFFFFFull - 64) {
        return kAudioErrInvalidArgument;
    }
    const bool isFloat = format == AudioWavFormat::Float32;
    // Float data carries a fact chunk, as the format asks of non-PCM data.
    const uint32_t headerBytes = isFloat ? 4 + 8 + 18 + 8 + 4 + 8 : 4 + 8 + 16 + 8;
    out.reserve(size_t(8 + headerBytes + dataBytes));
    PutTag(out, "RIFF");
    Put(out, headerBytes + dataBytes, 4);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put(out, isFloat ? 18 : 16, 4);
    Put(out, uint32_t(format), 2);
    Put(out, channels, 2);
    Put(out, rate, 4);
    Put(out, uint64_t(rate) * channels * sampleBytes, 4);
    Put(out, channels * sampleBytes, 2);
    Put(out, sampleBytes * 8, 2);
    if (isFloat) {
        Put(out, 0, 2);
        PutTag(out, "fact");
        Put(out, 4, 4);
        Put(out, frames, 4);
    }
    PutTag(out, "data");
    Put(out, dataBytes, 4);
    const uint64_t count = uint64_t(frames) * channels;
    for (uint64_t i = 0; i < count; ++i) {
        float value = samples[i];
        if (isFloat) {
            uint32_t bits;
            std::memcpy(&bits, &value, 4);
            Put(out, bits, 4);
        } else {
            // NaN becomes silence and the rest is clamped first, because the result has to fit
            // int16_t. The scale is 32767, so 1.0 gives 32767 and -1.0 gives -32767.
            value = std::isnan(value) ? 0.0f : (value > 1.0f ? 1.0f : (value < -1.0f ? -1.0f : value));
            Put(out, uint16_t(int16_t(std::lrint(value * 32767.0f))), 2);
        }
    }
    return kAudioOk;
}

AudioResult ReadAudioWav(const uint8_t* bytes, size_t size, const char* what, AudioWavData& out) {
    // Clears old contents. On a failure the format fields may already be filled, but samples stays
    // empty.
    out = AudioWavData();
    if (!bytes || size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0) {
        return WaveFail(what, "not a RIFF WAVE file");
    }
    uint32_t bits = 0;
    bool haveFormat = false;
    size_t at = 12;
    // Here at never exceeds size, so the unsigned subtraction cannot wrap.
    while (size - at >= 8) {
        const uint8_t* chunk = bytes + at;
        const uint64_t chunkSize = Get(chunk + 4, 4);
        if (chunkSize > size - at - 8) {
            return WaveFail(what, "a chunk runs past the end of the file");
        }
        const uint8_t* body = chunk + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (chunkSize < 16) {
                return WaveFail(what, "short format chunk");
            }
            uint32_t tag = Get(body, 2);
            out.channels = Get(body + 2, 2);
            out.rate = Get(body + 4, 4);
            bits = Get(body + 14, 2);
            if (!((tag == 1 && bits == 16) || (tag == 3 && bits == 32))) {
                return WaveFail(what, "only 16-bit PCM and 32-bit float data are read");
            }
            out.format = tag == 1 ? AudioWavFormat::Pcm16 : AudioWavFormat::Float32;
            if (out.channels < 1 || out.channels > kAudioMaxChannels || out.rate < kAudioMinRate ||
                out.rate > kAudioMaxRate) {
                return WaveFail(what, "channels or rate out of range");
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!haveFormat) {
                return WaveFail(what, "data before the format chunk");
            }
            // bits is 16 or 32 by now, and haveFormat guards this division and the one by channels
            // from zero.
            const uint64_t sampleBytes = bits / 8;
            const uint64_t count = chunkSize / sampleBytes;
            if (count / out.channels > kAudioMaxFrames) {
                return WaveFail(what, "longer than ten minutes at 48 kHz");
            }
            // Drops a trailing partial frame: 10 bytes of 16-bit stereo are 5 samples, of which 4
            // are kept.
            out.samples.resize(size_t(count - count % out.channels));
            for (size_t i = 0; i < out.samples.size(); ++i) {
                if (out.format == AudioWavFormat::Pcm16) {
                    // Dividing by 32768 maps -32768 to exactly -1. A written 1.0 therefore reads
                    // back as 32767 / 32768, just under 1.
                    out.samples[i] = float(int16_t(Get(body + 2 * i, 2))) / 32768.0f;
                } else {
                    uint32_t word = Get(body + 4 * i, 4);
                    std::memcpy(&out.samples[i], &word, 4);
                }
            }
            return kAudioOk;
        }
        // Chunks are padded to an even length, and the pad byte is not part of chunkSize.
        at += 8 + size_t(chunkSize) + (chunkSize & 1);
        // An odd last chunk without its pad byte puts at one past size, and size - at would then
        // wrap to a huge number.
        if (at > size) {
            break;
        }
    }
    return WaveFail(what, "no data chunk");
}

}  // namespace Yx
