// Leaderboard records: one row to write to a named leaderboard
// (NetLeaderboardEntry, which the session's registration uploads) and one
// read request (NetLeaderboardQuery, which the leaderboard reader runs).
//
// Plain data, copied deeply. Threading: main thread.
#pragma once
#include <cstdint>

#include "core/array.h"
#include "core/hash_table.h"
#include "core/string.h"
#include "net/net_typed_param.h"

namespace Yx {

// How an upload treats a stored score (the platform's methods).
enum NetLeaderboardUploadMode : int32_t {
    kNetLeaderboardUpload_KeepBest = 1,
    kNetLeaderboardUpload_Force = 2,
};

struct NetLeaderboardEntry {
    NetLeaderboardEntry() = default;
    explicit NetLeaderboardEntry(int32_t entryId) : id(entryId) {}

    int32_t id = -1;
    String name;
    HashTable<uint32_t, NetTypedParam> values{kMEMTAG_TitleMisc};
    Array<uint32_t> keys = Array<uint32_t>(kMEMTAG_TitleMisc);
    int32_t scoreKey = -1;
    int32_t uploadMode = kNetLeaderboardUpload_KeepBest;

    // Frees the values, empties the keys; no score key.
    void ClearValues();
    // A 32-bit integer under key; with isScore the key becomes the score key.
    void SetInt32(uint32_t key, int32_t value, bool isScore = false);
    // Removes the value under key, from the keys too; the score key goes
    // with it.
    void RemoveValue(uint32_t key);
};

// The upload form of an entry: its score and its details block.
//
// The score is the value under the score key as a 32-bit integer: integers
// up to 32 bits widened, a 64-bit integer's low word, a float truncated
// toward zero (saturated; NaN is 0); a text, a missing value or a value
// shorter than its type scores 0.
int32_t NetLeaderboardScore(const NetLeaderboardEntry& entry);
// Values one details block holds: a count byte and five bytes each in 256.
inline constexpr uint32_t kNetLeaderboardMaxDetails = 51;
inline constexpr uint32_t kNetLeaderboardDetailBytes = 256;
// The details: a zeroed 256-byte block holding the number of values
// written (one byte), then for every value but the score that has at least
// one byte, in key order, its key's low byte and the first four bytes of
// its value (zeros beyond a shorter value), at most 51 values; read as 64
// little-endian integers. Answers the values written.
uint32_t NetLeaderboardDetails(const NetLeaderboardEntry& entry, int32_t details[kNetLeaderboardDetailBytes / 4]);

struct NetLeaderboardQuery {
    // Request kinds: a global range, the friends, the range around the
    // user, the one user, the listed users.
    enum Kind : int32_t {
        kGlobal = 1,
        kFriends = 2,
        kAroundUser = 3,
        kUser = 4,
        kUsers = 5,
    };
    static constexpr int32_t kDefaultRowCount = 100;

    // A kind-5 query of the listed users (copied), with the argument.
    NetLeaderboardQuery(const Array<uint64_t>& users, int32_t argument);
    // A query of a kind, with the argument and no users.
    NetLeaderboardQuery(int32_t queryKind, int32_t argument);

    int32_t kind = kUsers;
    // The kind byte of the rows read.
    int32_t argument = 0;
    String name;
    int32_t rowCount = kDefaultRowCount;
    int32_t firstRow = 1;
    bool hasUser = false;
    uint64_t user = 0;
    Array<int32_t> columns = Array<int32_t>(kMEMTAG_TitleMisc);
    int32_t scoreKey = -1;
    Array<uint64_t> users = Array<uint64_t>(kMEMTAG_TitleMisc);

    // A copy of the id, or no user for null.
    void SetUser(const uint64_t* id);
};

}  // namespace Yx
