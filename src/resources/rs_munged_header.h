// The munged asset file (".~c"): a 64-byte big-endian header, then the
// stored bytes (the extra part and the data part, stored or deflated). Its
// header, the checks that decide whether a munged file may be used, and the
// names of the munged file and its dependency list.
//
//   0 "yxcf" | 4 version 5 (u16) | 6 platform (u16; 0 "Win", 1 "360",
//   2 "PS3") | 8 type version | 12 type hash | 16 layout signature |
//   20 zero (3) | 23 kind (1 stored, 2 deflate) | 24 data size |
//   28 stored size | 32 extra size | 36 hash record (16) | 52 zero (12)
#pragma once
#include <cstdint>

#include "core/string.h"
#include "resources/rs_file.h"

namespace Yx {

struct Rs_Descriptor;

inline constexpr uint32_t kMungedHeaderBytes = 64;
inline constexpr uint16_t kMungedVersion = 5;
inline constexpr uint16_t kMungedPlatformWin = 0;
// No munged resource is larger: sizes past it are corrupt, and the buffers
// sized from them stay well inside 32 bits.
inline constexpr uint64_t kMungedMaxBytes = 256ull << 20;

// The out-of-date reasons.
inline constexpr const char* kMungedMissing = "Missing/invalid";
inline constexpr const char* kMungedErrorOpening = "Error opening";
inline constexpr const char* kMungedOodSource = "OOD src";
inline constexpr const char* kMungedOodParams = "OOD params";
inline constexpr const char* kMungedParamsOverride = "Params override";
inline constexpr const char* kMungedBadHeader = "Bad header";

struct RsMungedHeader {
    uint16_t version = kMungedVersion;
    uint16_t platform = kMungedPlatformWin;
    uint32_t typeVersion = 0;
    uint32_t typeHash = 0;
    uint32_t layoutSignature = 0;
    uint8_t kind = 1;
    uint32_t dataSize = 0;
    uint32_t storedSize = 0;
    uint32_t extraSize = 0;
    RsHashRecord hash = {};

    // A header for descriptor's current version, hash and signature.
    static RsMungedHeader For(const Rs_Descriptor& descriptor);
    // False when the magic is not "yxcf" (the other fields are read as they
    // are).
    bool Parse(const uint8_t* bytes);
    void Write(uint8_t* bytes) const;
    // Usable for descriptor on platform: version 5, the platform, the type's
    // version, layout signature and hash, and kind 1 or 2.
    bool Matches(const Rs_Descriptor& descriptor, uint16_t platform) const;
    // The sizes fit a file of fileSize bytes: the stored bytes are what
    // follows the header, and neither they nor the expanded parts exceed
    // kMungedMaxBytes.
    bool FitsFile(int64_t fileSize) const;
    // The read information a pack entry of the same header would have.
    void FillReadInfo(RsReadInfo& info) const;
};

// Why a munged file written at mungedTime is stale, or null when it is not:
// a newer source ("OOD src"), newer munging parameters ("OOD params"), or
// parameters that refuse it ("Params override"). Times are file times; 0
// means unknown and is never newer.
const char* Rs_MungedStaleReason(uint64_t sourceTime, uint64_t paramsTime, bool paramsAccept, uint64_t mungedTime);
// A dependency at mungedTime or later makes the munged file stale.
inline bool Rs_DependencyIsNewer(uint64_t dependencyTime, uint64_t mungedTime) { return dependencyTime >= mungedTime; }

// The munged file name of an entry: the entry name without its extension,
// '.', the type's extension text (without a leading '.') and "~c". Empty for
// an absolute entry name.
String Rs_MungedName(const char* entryName, const Rs_Descriptor& descriptor);
// The dependency list beside a munged path: a path ending in '~' and one
// character gets 'd' for that character ("…~c" → "…~d"); any other path gets
// ".dep" appended.
String Rs_DependencyListPath(const char* mungedPath);
// The per-asset munging parameters of a source path: its extension replaced
// by the type's extension text and "~m".
String Rs_AssetParamsPath(const char* sourcePath, const Rs_Descriptor& descriptor);
// Kind 2 (deflate) unless the type is a text record of at most 4,095 bytes,
// or the parameters forbid compression.
uint8_t Rs_MungedKind(const Rs_Descriptor& descriptor, uint64_t dataSize, bool compressionAllowed);

}  // namespace Yx
