/*
 * Turns 16-bit samples into self-contained frames of 4-bit codes and back. Both directions go
 * through Step, which moves a predictor and a step index by one code. The encoder picks a code in
 * EncodeSample and then runs that same Step, so it predicts from what the decoder will hold, not
 * from the true samples. Its state runs on from frame to frame, and each header records it, so the
 * decoder keeps nothing between frames.
 */
#include "platform/online/voice_codec.h"

#include <algorithm>

namespace Yx {

namespace {

constexpr int16_t kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int8_t kIndexTable[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// One code applied to the state; answers the new sample.
int32_t Step(int32_t& predictor, int32_t& index, uint8_t code) {
    const int32_t step = kStepTable[index];
    // The eighth of a step is added whatever the code. With step 16 and code 5 the delta is 2 + 16
    // + 4 = 22, and the index then rises by 4.
    int32_t delta = step >> 3;
    if (code & 4)
        delta += step;
    if (code & 2)
        delta += step >> 1;
    if (code & 1)
        delta += step >> 2;
    // Both clamps matter: the predictor stays in 16 bits, so the casts to int16_t elsewhere lose
    // nothing, and the index stays inside the 89 entries of kStepTable.
    predictor = std::clamp(code & 8 ? predictor - delta : predictor + delta, -32768, 32767);
    index = std::clamp(index + kIndexTable[code & 15], 0, 88);
    return predictor;
}

uint8_t EncodeSample(int32_t& predictor, int32_t& index, int32_t sample) {
    const int32_t step = kStepTable[index];
    int32_t diff = sample - predictor;
    uint8_t code = 0;
    if (diff < 0) {
        code = 8;
        diff = -diff;
    }
    // Takes off a whole, a half and a quarter step in turn. A difference of 22 at step 16 sets 4
    // and leaves 6, skips 2 (6 < 8) and sets 1 (6 >= 4): code 5.
    if (diff >= step) {
        code |= 4;
        diff -= step;
    }
    if (diff >= step >> 1) {
        code |= 2;
        diff -= step >> 1;
    }
    if (diff >= step >> 2)
        code |= 1;
    Step(predictor, index, code);  // the decoder's state, kept in step
    return code;
}

struct FrameHeader {
    uint32_t count;
    int32_t predictor;
    int32_t index;
};

bool ReadHeader(const uint8_t* at, uint32_t left, FrameHeader& header) {
    if (left < kVoiceFrameHeaderBytes)
        return false;
    header.count = uint32_t(at[0]) | uint32_t(at[1]) << 8;
    // The cast to int16_t restores the sign: bytes FF FF give -1, not 65535.
    header.predictor = int16_t(uint16_t(at[2]) | uint16_t(at[3]) << 8);
    header.index = at[4];
    // The index limit guards the table lookup in Step, and the length test keeps the codes inside
    // the packet.
    return header.count > 0 && header.count <= kVoiceMaxFrameSamples && header.index <= 88 && at[5] == 0 &&
           VoiceFrameBytes(header.count) <= left;
}

}  // namespace

void VoiceEncoder::Reset() {
    m_predictor = 0;
    m_index = 0;
}

uint32_t VoiceEncoder::EncodeFrame(const int16_t* samples, uint32_t count, uint8_t* out, uint32_t capacity) {
    if (count == 0 || count > kVoiceMaxFrameSamples || VoiceFrameBytes(count) > capacity)
        return 0;
    // The header goes out before the loop, because EncodeSample changes the state and the decoder
    // must start from the one before the first sample.
    out[0] = uint8_t(count);
    out[1] = uint8_t(count >> 8);
    out[2] = uint8_t(uint16_t(int16_t(m_predictor)));
    out[3] = uint8_t(uint16_t(int16_t(m_predictor)) >> 8);
    out[4] = uint8_t(m_index);
    out[5] = 0;
    uint8_t* codes = out + kVoiceFrameHeaderBytes;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t code = EncodeSample(m_predictor, m_index, samples[i]);
        // The even sample assigns the whole byte, clearing what out held, so the odd one can be
        // or-ed in. Codes 3 and 10 give A3 in hexadecimal.
        if ((i & 1) == 0)
            codes[i / 2] = code;
        else
            codes[i / 2] = uint8_t(codes[i / 2] | code << 4);
    }
    return VoiceFrameBytes(count);
}

int32_t DecodeVoicePacket(const uint8_t* packet, uint32_t size, int16_t* out, uint32_t capacity) {
    if (packet == nullptr || size == 0)
        return -1;
    // Every header first: a malformed or oversized packet writes nothing.
    uint64_t total = 0;
    for (uint32_t at = 0; at < size;) {
        FrameHeader header;
        if (!ReadHeader(packet + at, size - at, header))
            return -1;
        total += uint64_t(header.count) * sizeof(int16_t);
        at += VoiceFrameBytes(header.count);
    }
    if (total > capacity)
        return -1;
    int16_t* write = out;
    for (uint32_t at = 0; at < size;) {
        FrameHeader header;
        // The result needs no test: the first pass accepted these same bytes.
        ReadHeader(packet + at, size - at, header);
        const uint8_t* codes = packet + at + kVoiceFrameHeaderBytes;
        for (uint32_t i = 0; i < header.count; ++i) {
            const uint8_t code = (i & 1) == 0 ? codes[i / 2] & 15 : codes[i / 2] >> 4;
            *write++ = int16_t(Step(header.predictor, header.index, code));
        }
        at += VoiceFrameBytes(header.count);
    }
    return int32_t(total);
}

}  // namespace Yx
