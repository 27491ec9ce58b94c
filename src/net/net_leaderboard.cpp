/*
 * Builds leaderboard rows and read requests, and turns a row into the two things an upload takes:
 * a 32-bit score and a fixed block of details. Values live in a table, while a separate key list
 * gives the order in which the details are packed; the setters keep the two in step. The score key
 * picks the value that becomes the score and is left out of the details.
 */
#include "net/net_leaderboard.h"

#include <cmath>
#include <cstring>

namespace Yx {

void NetLeaderboardEntry::ClearValues() {
    values.Clear();
    keys.Clear();
    scoreKey = -1;
}

void NetLeaderboardEntry::SetInt32(uint32_t key, int32_t value, bool isScore) {
    if (values.Set(key, NetTypedParam::Int32(value)))
        keys.PushBack(key);
    // Without isScore an earlier score key stays, even when this call overwrites the value under
    // it.
    if (isScore)
        scoreKey = int32_t(key);
}

void NetLeaderboardEntry::RemoveValue(uint32_t key) {
    values.Remove(key);
    keys.Remove(key);
    // A score key left behind would make a value set later under the same key the score again.
    if (scoreKey == int32_t(key))
        scoreKey = -1;
}

// A negative score key means none, so a key used for the score has to fit a non-negative int32_t.
int32_t NetLeaderboardScore(const NetLeaderboardEntry& entry) {
    const NetTypedParam* value = entry.scoreKey >= 0 ? entry.values.Find(uint32_t(entry.scoreKey)) : nullptr;
    if (value == nullptr)
        return 0;
    switch (value->type) {
        case kNTP_Int8:
        case kNTP_Int16:
        case kNTP_Int32:
            return int32_t(value->Number());
        case kNTP_Int64: {
            constexpr uint32_t kLowBytes = 4;
            if (value->data.Count() < 8)
                return 0;
            // The low word is put together byte by byte, lowest first: 0x100000005 scores 5.
            uint32_t low = 0;
            for (uint32_t i = 0; i < kLowBytes; ++i)
                low |= uint32_t(value->data[i]) << (8 * i);
            return int32_t(low);
        }
        case kNTP_Float32:
        case kNTP_Float64: {
            const double number = std::trunc(value->Number());
            if (std::isnan(number))
                return 0;
            // The limits and NaN are handled before the cast, since converting a double outside
            // the int32_t range is undefined. So -2.7 scores -2 and 3e9 scores INT32_MAX.
            if (number >= 2147483647.0)
                return INT32_MAX;
            if (number <= -2147483648.0)
                return INT32_MIN;
            return int32_t(number);
        }
        default:
            return 0;
    }
}

uint32_t NetLeaderboardDetails(const NetLeaderboardEntry& entry, int32_t details[kNetLeaderboardDetailBytes / 4]) {
    constexpr uint32_t kValueBytes = 4;
    // The count byte and 51 records of five bytes fill it exactly: 1 + 51 * 5 = 256. Raising the
    // maximum alone would write past the end.
    uint8_t block[kNetLeaderboardDetailBytes] = {};
    uint32_t written = 0;
    uint32_t at = 1;
    for (uint32_t key : entry.keys) {
        if (written == kNetLeaderboardMaxDetails)
            break;
        const NetTypedParam* value = entry.values.Find(key);
        if (int32_t(key) == entry.scoreKey || value == nullptr || value->data.IsEmpty())
            continue;
        block[at++] = uint8_t(key);
        const uint32_t size = value->data.Count() < kValueBytes ? value->data.Count() : kValueBytes;
        std::memcpy(block + at, value->data.Data(), size);
        // Moves on by the full four bytes even for a shorter value; the rest is zero from the
        // initializer.
        at += kValueBytes;
        ++written;
    }
    block[0] = uint8_t(written);
    // A single value with bytes 2C 01 00 00 under key 7 makes the block start 01 07 2C 01, so
    // details[0] is 0x012C0701.
    for (uint32_t i = 0; i < kNetLeaderboardDetailBytes / 4; ++i)
        details[i] = int32_t(uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 |
                             uint32_t(block[4 * i + 2]) << 16 | uint32_t(block[4 * i + 3]) << 24);
    return written;
}

NetLeaderboardQuery::NetLeaderboardQuery(const Array<uint64_t>& listed, int32_t queryArgument)
    : kind(kUsers), argument(queryArgument) {
    users.Assign(listed);
}

NetLeaderboardQuery::NetLeaderboardQuery(int32_t queryKind, int32_t queryArgument)
    : kind(queryKind), argument(queryArgument) {}

void NetLeaderboardQuery::SetUser(const uint64_t* id) {
    // Kept apart from the id, so that a user whose id is 0 differs from no user.
    hasUser = id != nullptr;
    user = id != nullptr ? *id : 0;
}

}  // namespace Yx
