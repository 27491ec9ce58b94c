// RsPackIndex: the contents of a pack's index file (".~h"), read and checked
// as a whole before the pack uses any of it, and the bit fields of its table
// of contents.
//
// Index file, all numbers big-endian: an 88-byte header ("yxpf", version 5),
// then at the offsets the header gives: the type table, the name block, the
// table of contents (two 64-bit words per entry), one 16-bit hash index per
// entry and the 16-byte hash records.
//
// Ownership and threading: a plain value; the reader fills it on one thread.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/string.h"
#include "resources/rs_file.h"

namespace Yx {

class File;
struct Rs_Descriptor;

inline constexpr uint32_t kRsPackVersion = 5;
inline constexpr uint32_t kRsPackHeaderBytes = 88;
inline constexpr uint8_t kRsPackFlagUnaligned = 1;
// Kept of a type's name, terminator included.
inline constexpr uint32_t kRsPackTypeNameBytes = 64;

// Format limits of a table-of-contents entry.
inline constexpr uint32_t kRsPackExtraBits = 18;
inline constexpr uint32_t kRsPackNameOffsetBits = 21;
inline constexpr uint32_t kRsPackDataBits = 24;
inline constexpr uint32_t kRsPackKindBits = 3;
inline constexpr uint32_t kRsPackTypeBits = 7;
inline constexpr uint32_t kRsPackStoredBits = 23;
inline constexpr uint32_t kRsPackOffsetBits = 29;
inline constexpr uint64_t kRsPackMaxExtra = (uint64_t(1) << kRsPackExtraBits) - 1;
inline constexpr uint64_t kRsPackMaxNameOffset = (uint64_t(1) << kRsPackNameOffsetBits) - 1;
inline constexpr uint64_t kRsPackMaxData = (uint64_t(1) << kRsPackDataBits) - 1;
inline constexpr uint64_t kRsPackMaxTypes = uint64_t(1) << kRsPackTypeBits;
inline constexpr uint64_t kRsPackMaxStored = (uint64_t(1) << kRsPackStoredBits) - 1;
inline constexpr uint64_t kRsPackMaxOffset = (uint64_t(1) << kRsPackOffsetBits) - 1;
// Hash indices are 16 bits.
inline constexpr uint64_t kRsPackMaxHashRecords = uint64_t(1) << 16;

// The header in host order.
struct RsPackHeader {
    uint8_t magic[4];
    uint8_t version;
    uint8_t flags;
    uint16_t mustBeZero;
    uint64_t typeTableOffset;
    uint64_t nameBlockOffset;
    uint32_t typeCount;
    uint32_t nameBlockSize;
    uint32_t entryCount;
    uint32_t reserved0;
    uint64_t carried[2];
    uint64_t tocOffset;
    uint64_t hashIndexOffset;
    uint64_t hashTableOffset;
    uint32_t hashCount;
    uint32_t reserved1;
};

struct RsPackType {
    char name[kRsPackTypeNameBytes];
    uint32_t words[3];
};

// One table-of-contents entry: the fields of its two words.
struct RsPackEntry {
    uint64_t w0;
    uint64_t w1;

    uint32_t ExtraSize() const { return uint32_t((w0 >> 1) & kRsPackMaxExtra); }
    uint32_t NameOffset() const { return uint32_t((w0 >> 19) & kRsPackMaxNameOffset); }
    uint32_t DataSize() const { return uint32_t(w0 >> 40); }
    uint32_t Kind() const { return uint32_t((w1 >> 2) & 7); }
    uint32_t TypeIndex() const { return uint32_t((w1 >> 5) & (kRsPackMaxTypes - 1)); }
    uint32_t StoredSize() const { return uint32_t((w1 >> 12) & kRsPackMaxStored); }
    uint64_t Offset() const { return w1 >> 35; }

    // The words of an entry; false when a field is past its limit.
    static bool Make(uint64_t extraSize, uint64_t nameOffset, uint64_t dataSize, uint32_t kind, uint32_t typeIndex,
                     uint64_t storedSize, uint64_t offset, RsPackEntry& out);
};

struct RsPackIndex {
    RsPackHeader header = {};
    Array<RsPackType> types{kMEMTAG_RsrcSystem};
    // The registered descriptor of each type.
    Array<const Rs_Descriptor*> descriptors{kMEMTAG_RsrcSystem};
    // nameBlockSize bytes and one terminator more.
    Array<char> names = Array<char>(kMEMTAG_RsrcPaths);
    Array<RsPackEntry> entries{kMEMTAG_RsrcSystem};
    Array<uint16_t> hashIndex = Array<uint16_t>(kMEMTAG_RsrcSystem);
    Array<RsHashRecord> hashes{kMEMTAG_RsrcSystem};

    // Reads and checks the whole index file: every section inside the file,
    // every count against the bytes behind it before anything is allocated,
    // every type registered, every entry's type index, name offset and hash
    // index in range, and (when dataFileSize is not -1) every entry inside
    // the data file. False with the reason in error, the index then empty.
    bool Read(File& file, int64_t dataFileSize, String& error);
    // The entries' checks against a data file of size bytes.
    bool CheckDataFile(uint64_t size, String& error) const;
    void Clear();
};

}  // namespace Yx
