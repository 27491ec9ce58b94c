#include "net/net_leaderboard.h"

namespace Yx {

void NetLeaderboardEntry::ClearValues() {
    values.Clear();
    keys.Clear();
    scoreKey = -1;
}

void NetLeaderboardEntry::SetInt32(uint32_t key, int32_t value, bool isScore) {
    if (values.Set(key, NetTypedParam::Int32(value)))
        keys.PushBack(key);
    if (isScore)
        scoreKey = int32_t(key);
}

void NetLeaderboardEntry::RemoveValue(uint32_t key) {
    values.Remove(key);
    keys.Remove(key);
    if (scoreKey == int32_t(key))
        scoreKey = -1;
}

NetLeaderboardQuery::NetLeaderboardQuery(const Array<uint64_t>& listed, int32_t queryArgument)
    : kind(kUsers), argument(queryArgument) {
    users.Assign(listed);
}

NetLeaderboardQuery::NetLeaderboardQuery(int32_t queryKind, int32_t queryArgument)
    : kind(queryKind), argument(queryArgument) {}

void NetLeaderboardQuery::SetUser(const uint64_t* id) {
    hasUser = id != nullptr;
    user = id != nullptr ? *id : 0;
}

}  // namespace Yx
