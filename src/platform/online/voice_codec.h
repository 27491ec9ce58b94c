// The compressed voice of the online platform: 4-bit IMA-ADPCM of 16-bit
// mono PCM at 11000 Hz, in frames of at most 1024 bytes. A frame is a
// six-byte header (sample count, little-endian 16 bits; the predictor's
// start value, signed 16 bits; the step index, 0 to 88; a zero byte) and
// then the samples' codes, two to a byte, low nibble first. Each frame
// carries the decoder's state, so frames decode on their own; a packet is
// one or more frames back to back.
//
// Decoding reads bytes that came from another player: a frame whose header
// does not match its length, or a packet whose samples would not fit the
// destination, is refused whole and writes nothing.
//
// Threading: none of its own; an encoder belongs to one caller.
#pragma once
#include <cstdint>

namespace Yx {

inline constexpr uint32_t kVoiceSampleRate = 11000;
inline constexpr uint32_t kVoiceFrameHeaderBytes = 6;
inline constexpr uint32_t kVoiceMaxFrameBytes = 1024;
// The samples one frame of kVoiceMaxFrameBytes holds.
inline constexpr uint32_t kVoiceMaxFrameSamples = (kVoiceMaxFrameBytes - kVoiceFrameHeaderBytes) * 2;

// The bytes of a frame of count samples.
constexpr uint32_t VoiceFrameBytes(uint32_t count) { return kVoiceFrameHeaderBytes + (count + 1) / 2; }

class VoiceEncoder {
public:
    // Encodes count samples (at most kVoiceMaxFrameSamples) as one frame
    // into out (capacity bytes); answers the frame's bytes, 0 when it does
    // not fit or count is 0 or too many.
    uint32_t EncodeFrame(const int16_t* samples, uint32_t count, uint8_t* out, uint32_t capacity);
    // Back to the start state.
    void Reset();

private:
    int32_t m_predictor = 0;
    int32_t m_index = 0;
};

// Decodes a packet of frames into out (capacity bytes of 16-bit samples);
// answers the bytes written, or -1 for a malformed packet or one whose
// samples would not fit (nothing written then).
int32_t DecodeVoicePacket(const uint8_t* packet, uint32_t size, int16_t* out, uint32_t capacity);

}  // namespace Yx
