// SaveContainer: the layout every save file shares. All words are 32-bit
// little-endian:
//
//   0   magic (four letters, first letter in the lowest byte)
//   4   version | 0x80000000
//   8   payload length ^ kScrambleWord      (an empty payload: a raw 0, and
//                                            the file ends here)
//   12  compressed length ^ kScrambleWord
//   16  the payload as one zlib stream (level 2), scrambled
//
// Scrambling XORs each whole 32-bit word of the compressed bytes with
// kScrambleWord and the 1 to 3 bytes after the last whole word with the
// word's bytes, lowest first; descrambling is the same operation.
//
// An older plain layout (version word without bit 31: a 32-bit length of
// the text including its terminator, then the text) is read, never written.
//
// Every length read from a file is checked against the file's size and a
// fixed cap before anything is allocated; a stream that does not inflate to
// exactly the stored length is damaged.
#pragma once
#include <cstdint>

#include "core/string.h"

namespace Yx {

class Stream;

// Outcomes of save operations. The values are what the status word holds
// and what the message table is indexed by.
enum SaveStatus : int32_t {
    kSAVE_Ok = 0,
    kSAVE_DeviceNotFound = 1,
    kSAVE_NotFound = 2,
    kSAVE_Access = 3,
    kSAVE_DeviceRemoved = 4,
    kSAVE_NoFreeSpace = 5,
    kSAVE_Corrupt = 6,
    kSAVE_Incompatible = 7,  // the container reader's own failure; reads report it as kSAVE_Corrupt
    kSAVE_OwnerWrite = 8,
    kSAVE_WriteFailed = 9,
};

class SaveContainer {
public:
    // Users' saves on disk depend on this word: it never changes.
    static constexpr uint32_t kScrambleWord = 0x6D3A9C55;
    static constexpr uint32_t kVersionBit = 0x80000000u;
    static constexpr int kCompressionLevel = 2;
    // The largest payload written or read: 64 MiB, less what a String's
    // count and terminator need.
    static constexpr uint32_t kMaxPayloadLength = (1u << 26) - 2;
    // zlib expands at most this much per input byte.
    static constexpr uint32_t kMaxInflateRatio = 1032;
    static constexpr uint32_t kHeaderSize = 16;

    // The magic word of four letters.
    static constexpr uint32_t Magic(const char (&letters)[5]) {
        return uint32_t(uint8_t(letters[0])) | uint32_t(uint8_t(letters[1])) << 8 |
               uint32_t(uint8_t(letters[2])) << 16 | uint32_t(uint8_t(letters[3])) << 24;
    }

    // Writes the container of payload into stream. False when the stream
    // took fewer bytes than given, the payload is longer than
    // kMaxPayloadLength, memory ran out or compression failed.
    static bool Write(Stream& stream, uint32_t magic, uint32_t version, const String& payload);
    // Reads a container of the given magic and version from stream, which
    // holds exactly the file (from its first byte). kSAVE_Ok with the text in
    // payload, else kSAVE_Incompatible with payload emptied.
    static SaveStatus Read(Stream& stream, uint32_t magic, uint32_t version, String& payload);

    // XORs bytes with the scramble word (its own inverse).
    static void Scramble(uint8_t* bytes, uint32_t count);
};

}  // namespace Yx
