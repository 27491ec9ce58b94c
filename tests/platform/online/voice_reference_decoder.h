// A plain IMA-ADPCM decoder written from the algorithm's description, kept
// apart from the engine's codec: the codec's tests and benchmark hold the
// engine's decoder against it. Frames as voice_codec.h lays them out; no
// checking (the input is the tests' own).
#pragma once
#include <cstdint>
#include <vector>

namespace Yx::test {

inline std::vector<int16_t> ReferenceDecodeImaAdpcm(const std::vector<uint8_t>& packet) {
    static const int steps[89] = {
        7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
        31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
        130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
        544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
        2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
        9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
    static const int indexShift[8] = {-1, -1, -1, -1, 2, 4, 6, 8};
    std::vector<int16_t> out;
    size_t at = 0;
    while (at + 6 <= packet.size()) {
        const int count = packet[at] | packet[at + 1] << 8;
        int predictor = int16_t(packet[at + 2] | packet[at + 3] << 8);
        int index = packet[at + 4];
        for (int i = 0; i < count; ++i) {
            const uint8_t byte = packet[at + 6 + size_t(i / 2)];
            const int code = i % 2 == 0 ? byte & 15 : byte >> 4;
            const int step = steps[index];
            int delta = step >> 3;
            if (code & 4)
                delta += step;
            if (code & 2)
                delta += step >> 1;
            if (code & 1)
                delta += step >> 2;
            predictor += code & 8 ? -delta : delta;
            predictor = predictor < -32768 ? -32768 : predictor > 32767 ? 32767 : predictor;
            index += indexShift[code & 7];
            index = index < 0 ? 0 : index > 88 ? 88 : index;
            out.push_back(int16_t(predictor));
        }
        at += 6 + size_t(count + 1) / 2;
    }
    return out;
}

}  // namespace Yx::test
