// The digest of the game data this process mounted, for the peers of a game
// to compare before they play together: every mounted pack but the language
// pack (a machine's own choice of texts and voices), in mount order, by its
// file name and the stored bytes of its pack and index files (every entry's
// data as stored, and its type, name, sizes and place); then the files of
// the loose read root that the Game world reads (prototypes and scripts
// under Data, gameplay records under Gameplay and Items), by path and bytes
// in a fixed order.
//
// A pack's hash is kept in the per-user folder (kDigestCacheName), keyed by
// its path and its two files' sizes and modification times, so that a
// start-up reads each pack's bytes only once after it changes. Without a
// per-user folder nothing is kept.
//
// Threading: main thread, after the packs are mounted.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/string.h"

namespace Yx {

struct RsDataDigest {
    // One line per pack, "<name> <hash of its bytes> (<bytes> bytes)"
    // ("no packs" when none is mounted), then "loose <hash> (<n> files)".
    String text;
    uint32_t hash = 0;
};

// The cache file's name in the per-user folder.
inline constexpr const char kDigestCacheName[] = "DataDigest.cache";

RsDataDigest Rs_MountedDataDigest();

namespace rs_digest {

// What a cached hash stands for: both files' sizes and modification times.
struct PackStamp {
    int64_t packSize = -1;
    uint64_t packTime = 0;
    int64_t indexSize = -1;
    uint64_t indexTime = 0;
    bool operator==(const PackStamp&) const = default;
};

struct CachedPack {
    std::string path;
    PackStamp stamp;
    uint32_t hash = 0;
    int64_t bytes = 0;
};

// The cache file's text: a header line, then a line "<pack size> <pack time>
// <index size> <index time> <hash> <bytes> <path>" per pack. A text of
// another form reads as no packs, a malformed line is skipped. The file
// is the user's: anything may be in it.
std::vector<CachedPack> ParseDigestCache(const std::string& text);
std::string FormatDigestCache(const std::vector<CachedPack>& packs);

}  // namespace rs_digest

}  // namespace Yx
