// OnlineHub: statistics, achievements and leaderboards.
#include <algorithm>
#include <cstring>

#include "platform/online/online_hub.h"
#include "platform/online/online_hub_state.h"

namespace Yx {

namespace {

// At most this many achievements per user.
constexpr uint32_t kMaxAchievements = 1024;

bool IsStatName(const char* name) {
    if (name == nullptr)
        return false;
    const size_t length = std::strlen(name);
    return length >= 1 && length <= kAchievementMaxNameBytes;
}

OnlineEvent StatsEvent(OnlineEventKind kind, uint64_t user, uint32_t appId) {
    OnlineEvent event = HubEvent(kind, user);
    event.value = int32_t(appId);
    return event;
}

// Rank order: higher score first, then the lower user id.
bool RanksBefore(const HubScore& a, const HubScore& b) {
    return a.score != b.score ? a.score > b.score : a.user < b.user;
}

LeaderboardEntry EntryAt(const HubLeaderboard& board, uint32_t index) {
    const HubScore& score = board.scores[index];
    LeaderboardEntry entry;
    entry.user = score.user;
    entry.globalRank = int32_t(index + 1);
    entry.score = score.score;
    std::memcpy(entry.details, score.details, sizeof entry.details);
    return entry;
}

HubLeaderboard* FindBoard(Array<HubLeaderboard>& boards, uint64_t handle) {
    return handle >= 1 && handle <= boards.Count() ? &boards[uint32_t(handle - 1)] : nullptr;
}

// Queues the download result of entries and keeps them for TakeDownload.
OnlineCall QueueDownload(OnlineHubState& hub, HubUser& user, HubDownload&& download) {
    OnlineEvent event;
    event.kind = OnlineEventKind::kEntriesDownloaded;
    event.value = int32_t(download.entries.Count());
    // The download is known by its call's handle.
    const OnlineCall call = hub.nextCall++;
    event.call = call;
    event.handle = call;
    hub.Queue(user, event);
    download.call = call;
    user.downloads.PushBack(static_cast<HubDownload&&>(download));
    return call;
}

}  // namespace

bool OnlineHub::RequestCurrentStats(uint64_t user) {
    OsLock lock(m->lock);
    HubUser* record = m->ActiveUser(user);
    if (record == nullptr)
        return false;
    m->Queue(*record, StatsEvent(OnlineEventKind::kStatsReceived, user, m->settings.appId));
    return true;
}

bool OnlineHub::SetAchievement(uint64_t user, const char* name) {
    OsLock lock(m->lock);
    HubUser* record = m->ActiveUser(user);
    if (record == nullptr || !IsStatName(name))
        return false;
    for (HubAchievement& achievement : record->achievements) {
        if (std::strcmp(achievement.name.CStr(), name) == 0) {
            achievement.set = true;
            return true;
        }
    }
    if (record->achievements.Count() >= kMaxAchievements)
        return false;
    HubAchievement achievement;
    achievement.name.Assign(name);
    achievement.set = true;
    return record->achievements.PushBack(static_cast<HubAchievement&&>(achievement)) >= 0;
}

bool OnlineHub::StoreStats(uint64_t user) {
    OsLock lock(m->lock);
    HubUser* record = m->ActiveUser(user);
    if (record == nullptr)
        return false;
    for (HubAchievement& achievement : record->achievements)
        achievement.stored = achievement.stored || achievement.set;
    m->Queue(*record, StatsEvent(OnlineEventKind::kStatsStored, user, m->settings.appId));
    return true;
}

bool OnlineHub::IsAchievementStored(uint64_t user, const char* name) const {
    OsLock lock(m->lock);
    const HubUser* record = m->FindUser(user);
    if (record == nullptr || name == nullptr)
        return false;
    for (const HubAchievement& achievement : record->achievements)
        if (std::strcmp(achievement.name.CStr(), name) == 0)
            return achievement.stored;
    return false;
}

bool OnlineHub::AddLeaderboard(const char* name) {
    OsLock lock(m->lock);
    if (!IsStatName(name))
        return false;
    for (const HubLeaderboard& board : m->leaderboards)
        if (std::strcmp(board.name.CStr(), name) == 0)
            return false;
    HubLeaderboard board;
    board.name.Assign(name);
    return m->leaderboards.PushBack(static_cast<HubLeaderboard&&>(board)) >= 0;
}

OnlineCall OnlineHub::FindLeaderboard(uint64_t user, const char* name) {
    OsLock lock(m->lock);
    HubUser* record = m->ActiveUser(user);
    if (record == nullptr)
        return kOnlineCallFailed;
    OnlineEvent event;
    event.kind = OnlineEventKind::kLeaderboardFound;
    for (uint32_t i = 0; name != nullptr && i < m->leaderboards.Count(); ++i)
        if (std::strcmp(m->leaderboards[i].name.CStr(), name) == 0)
            event.handle = i + 1;
    return m->QueueResult(*record, event);
}

OnlineCall OnlineHub::UploadLeaderboardScore(uint64_t user, uint64_t leaderboard, LeaderboardUpload method,
                                             int32_t score, const int32_t* details, int32_t detailCount) {
    OsLock lock(m->lock);
    HubUser* record = m->ActiveUser(user);
    HubLeaderboard* board = FindBoard(m->leaderboards, leaderboard);
    const bool methodKnown = method == LeaderboardUpload::kKeepBest || method == LeaderboardUpload::kForceUpdate;
    if (record == nullptr || board == nullptr || !methodKnown || detailCount < 0 ||
        detailCount > kLeaderboardDetailCount || (details == nullptr && detailCount > 0))
        return kOnlineCallFailed;

    HubScore entry;
    entry.user = user;
    entry.score = score;
    if (detailCount > 0)
        std::memcpy(entry.details, details, sizeof(int32_t) * uint32_t(detailCount));
    bool changed = true;
    uint32_t index = 0;
    while (index < board->scores.Count() && board->scores[index].user != user)
        ++index;
    if (index == board->scores.Count())
        board->scores.PushBack(entry);
    else if (method == LeaderboardUpload::kKeepBest && board->scores[index].score >= score)
        changed = false;
    else
        board->scores[index] = entry;
    std::stable_sort(board->scores.begin(), board->scores.end(), RanksBefore);

    OnlineEvent event;
    event.kind = OnlineEventKind::kScoreUploaded;
    event.change = changed ? 1 : 0;
    for (uint32_t i = 0; i < board->scores.Count(); ++i)
        if (board->scores[i].user == user)
            event.value = int32_t(i + 1);
    return m->QueueResult(*record, event);
}

OnlineCall OnlineHub::DownloadLeaderboardEntries(uint64_t user, uint64_t leaderboard, LeaderboardRequest request,
                                                 int32_t start, int32_t end) {
    OsLock lock(m->lock);
    HubUser* record = m->ActiveUser(user);
    const HubLeaderboard* board = FindBoard(m->leaderboards, leaderboard);
    if (record == nullptr || board == nullptr || uint8_t(request) > uint8_t(LeaderboardRequest::kFriends))
        return kOnlineCallFailed;

    HubDownload download;
    const int64_t count = board->scores.Count();
    if (request == LeaderboardRequest::kFriends) {
        for (uint32_t i = 0; i < board->scores.Count(); ++i)
            if (board->scores[i].user == user || m->AreFriends(*record, board->scores[i].user))
                download.entries.PushBack(EntryAt(*board, i));
        return QueueDownload(*m, *record, static_cast<HubDownload&&>(download));
    }
    // Ranks first to last, 1-based and inclusive.
    int64_t first = start;
    int64_t last = end;
    if (request == LeaderboardRequest::kGlobalAroundUser) {
        int64_t rank = 0;
        for (uint32_t i = 0; i < board->scores.Count() && rank == 0; ++i)
            if (board->scores[i].user == user)
                rank = int64_t(i) + 1;
        first = rank != 0 ? rank + start : 1;
        last = rank != 0 ? rank + end : 0;
    }
    first = std::max<int64_t>(first, 1);
    last = std::min(last, count);
    for (int64_t rank = first; rank <= last; ++rank)
        download.entries.PushBack(EntryAt(*board, uint32_t(rank - 1)));
    return QueueDownload(*m, *record, static_cast<HubDownload&&>(download));
}

OnlineCall OnlineHub::DownloadLeaderboardEntriesForUsers(uint64_t user, uint64_t leaderboard, const uint64_t* users,
                                                         int32_t count) {
    OsLock lock(m->lock);
    HubUser* record = m->ActiveUser(user);
    const HubLeaderboard* board = FindBoard(m->leaderboards, leaderboard);
    if (record == nullptr || board == nullptr || count < 0 || count > kLeaderboardMaxUsers ||
        (users == nullptr && count > 0))
        return kOnlineCallFailed;
    HubDownload download;
    for (uint32_t i = 0; count > 0 && i < board->scores.Count(); ++i)
        if (std::find(users, users + count, board->scores[i].user) != users + count)
            download.entries.PushBack(EntryAt(*board, i));
    return QueueDownload(*m, *record, static_cast<HubDownload&&>(download));
}

}  // namespace Yx
