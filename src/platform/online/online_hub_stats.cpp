// OnlineHub: statistics, achievements and leaderboards.
#include <algorithm>
#include <cstring>

#include "platform/online/online_hub.h"
#include "platform/online/online_hub_state.h"

namespace Yx {

namespace {

// At most this many achievements per user.
constexpr uint32_t kMaxAchievements = 1024;

// Accepts names of 1 to kOnlineMaxNameBytes bytes, not counting the terminator; null and empty
// names are refused. Achievement names and board names both go through here.
bool IsStatName(const char* name) {
    if (name == nullptr)
        return false;
    const size_t length = std::strlen(name);
    return length >= 1 && length <= kOnlineMaxNameBytes;
}

// Whether a failure switch can fail a call of op that way.
bool Fails(OnlineOp op, OnlineFailure how) {
    switch (op) {
        case OnlineOp::kRequestStats:
        case OnlineOp::kDownloadEntries:
            return how == OnlineFailure::kFailure || how == OnlineFailure::kIoFailure;
        case OnlineOp::kStoreStats:
            return how != OnlineFailure::kNotFound;
        case OnlineOp::kFindLeaderboard:
            return true;
    }
    // Reached only when op holds a value outside the enumerators, which no failure fits.
    return false;
}

// The application id travels in the event's value, cast to a signed 32-bit number.
OnlineEvent StatsEvent(OnlineEventKind kind, uint64_t user, uint32_t appId) {
    OnlineEvent event = HubEvent(kind, user);
    event.value = int32_t(appId);
    return event;
}

// Rank order: higher score first, then the lower user id.
bool RanksBefore(const HubScore& a, const HubScore& b) {
    // The user id makes the order total: a board keeps one entry per user, so no two entries tie
    // and each has exactly one rank.
    return a.score != b.score ? a.score > b.score : a.user < b.user;
}

// The index must be below the board's count. Since scores are kept in rank order, the rank is
// simply index + 1: the entry at index 0 has globalRank 1.
LeaderboardEntry EntryAt(const HubLeaderboard& board, uint32_t index) {
    const HubScore& score = board.scores[index];
    LeaderboardEntry entry;
    entry.user = score.user;
    entry.globalRank = int32_t(index + 1);
    entry.score = score.score;
    std::memcpy(entry.details, score.details, sizeof entry.details);
    return entry;
}

// A handle is a board's position plus 1, so handle 3 is boards[2], and 0 or anything above the
// count gives null. The range test comes before the narrowing cast, so a large 64-bit handle
// cannot wrap onto a real board.
HubLeaderboard* FindBoard(Array<HubLeaderboard>& boards, uint64_t handle) {
    return handle >= 1 && handle <= boards.Count() ? &boards[uint32_t(handle - 1)] : nullptr;
}

// The reverse of FindBoard: the 1-based position of the first board with this name, or 0 for a
// null or unknown name. Handles handed out stay right only while no board is removed from the
// array or moved within it.
uint64_t BoardHandle(const Array<HubLeaderboard>& boards, const char* name) {
    for (uint32_t i = 0; name != nullptr && i < boards.Count(); ++i)
        if (std::strcmp(boards[i].name.CStr(), name) == 0)
            return i + 1;
    return 0;
}

// Puts the user's entry on the board at its rank (the board stays in rank
// order); false when a keep-best upload left a better score in place.
bool PutEntry(HubLeaderboard& board, const HubScore& entry, LeaderboardUpload method) {
    uint32_t index = 0;
    while (index < board.scores.Count() && board.scores[index].user != entry.user)
        ++index;
    if (index < board.scores.Count()) {
        // An equal score also counts as not better, so under kKeepBest the old entry stays, with
        // its old details.
        if (method == LeaderboardUpload::kKeepBest && board.scores[index].score >= entry.score)
            return false;
        board.scores.RemoveAt(index);
    }
    if (board.scores.PushBack(entry) < 0)
        return false;
    // The new entry sits last while the rest is still sorted, so the search leaves it out and the
    // rotation moves it into place. With scores 50, 40, 30 and a new 45, the search stops at 40
    // and the rotation turns 50, 40, 30, 45 into 50, 45, 40, 30.
    HubScore* at = std::upper_bound(board.scores.begin(), board.scores.end() - 1, entry, RanksBefore);
    std::rotate(at, board.scores.end() - 1, board.scores.end());
    return true;
}

// Queues the download result of entries and keeps them for TakeDownload.
OnlineCall QueueDownload(OnlineHubState& hub, HubUser& user, HubDownload&& download) {
    // The entries were copied from the board when the call was made, so later uploads do not alter
    // them. The failure switch is consulted before the count is taken, so a failed download
    // reports 0 entries.
    OnlineFailure how = OnlineFailure::kFailure;
    const bool failed = hub.TakeFailure(user, OnlineOp::kDownloadEntries, how);
    if (failed)
        download.entries.Clear();
    OnlineEvent event;
    event.kind = OnlineEventKind::kEntriesDownloaded;
    event.success = !failed;
    event.value = int32_t(download.entries.Count());
    // The download is known by its call's handle.
    const OnlineCall call = hub.nextCall++;
    event.call = call;
    event.handle = call;
    hub.QueueStat(user, event);
    download.call = call;
    // Kept under the same call number as the event, which is how FailBoardCalls pairs an
    // undelivered report with its entries.
    user.downloads.PushBack(static_cast<HubDownload&&>(download));
    return call;
}

}  // namespace

// ---- OnlineHubState: statistics --------------------------------------------

HubUser* OnlineHubState::StatsUser(uint64_t id) {
    HubUser* user = ActiveUser(id);
    return user != nullptr && user->interfaces.stats ? user : nullptr;
}

// With a latency of 50 ms, a report made at hub time 1000 is due at 1050 and stays in delayed
// until ReleaseDue runs with now at 1050 or later. Without latency it goes straight to the user's
// queue.
void OnlineHubState::QueueStat(HubUser& user, const OnlineEvent& event) {
    if (settings.callLatencyMs == 0) {
        Queue(user, event);
        return;
    }
    HubDelayed report;
    report.dueAt = now + settings.callLatencyMs;
    report.event = event;
    user.delayed.PushBack(report);
}

// The event is taken by value so that the new handle can be written into it; the caller gets the
// same handle back to match the result with its call.
OnlineCall OnlineHubState::QueueStatResult(HubUser& user, OnlineEvent event) {
    event.call = nextCall++;
    QueueStat(user, event);
    return event.call;
}

void OnlineHubState::ReleaseDue() {
    for (HubUser& user : users) {
        // In the order they were made: a later latency may not overtake.
        uint32_t due = 0;
        // Counting stops at the first report that is not due. With due times 500 and 300, in that
        // order, nothing is released at 400, and both go out together at 500.
        while (due < user.delayed.Count() && user.delayed[due].dueAt <= now)
            ++due;
        for (uint32_t i = 0; i < due; ++i)
            Queue(user, user.delayed[i].event);
        // Removes the released reports from the front, so the ones still waiting keep their order.
        for (uint32_t i = 0; i < due; ++i)
            user.delayed.RemoveAt(0);
    }
}

// Switches of one op are used up in the order FailNext added them, one per call. When none is set,
// how is left untouched, so callers initialise it first.
bool OnlineHubState::TakeFailure(HubUser& user, OnlineOp op, OnlineFailure& how) {
    for (uint32_t i = 0; i < user.failures.Count(); ++i) {
        if (user.failures[i].op == op) {
            how = user.failures[i].how;
            user.failures.RemoveAt(i);
            return true;
        }
    }
    return false;
}

// Rewrites reports in place instead of dropping them: the visitor always answers true, so every
// affected call still gets its result. Reports already delivered are out of reach.
void OnlineHubState::FailBoardCalls(HubUser& user, uint64_t board) {
    VisitUndelivered(user, [&](OnlineEvent& event) {
        if (event.kind == OnlineEventKind::kLeaderboardFound && (board == 0 || event.handle == board)) {
            event.success = false;
            event.handle = 0;
        } else if (event.kind == OnlineEventKind::kEntriesDownloaded) {
            // The download event carries its call and not its board, so the board has to be looked
            // up in the user's kept downloads. The entries are cleared together with the event's
            // count, which keeps the two in agreement.
            for (HubDownload& download : user.downloads) {
                if (download.call == event.call && (board == 0 || download.board == board)) {
                    download.entries.Clear();
                    event.success = false;
                    event.value = 0;
                }
            }
        }
        return true;
    });
}

// ---- OnlineHub: statistics, achievements, leaderboards ---------------------

bool OnlineHub::RequestCurrentStats(uint64_t user) {
    // Each public method here holds the lock for its whole body, as the state's functions it calls
    // expect.
    OsLock lock(m->lock);
    HubUser* record = m->StatsUser(user);
    if (record == nullptr)
        return false;
    OnlineEvent event = StatsEvent(OnlineEventKind::kStatsReceived, user, m->settings.appId);
    OnlineFailure how = OnlineFailure::kFailure;
    // Both kinds of failure allowed for this op look the same in the report, so how is not read.
    // The method still returns true, since that only says the request was started.
    event.success = !m->TakeFailure(*record, OnlineOp::kRequestStats, how);
    m->QueueStat(*record, event);
    return true;
}

bool OnlineHub::SetAchievementNames(const char* const* names, uint32_t count) {
    OsLock lock(m->lock);
    if (names == nullptr && count > 0)
        return false;
    // All names are checked before the old list is cleared, so a refused call changes nothing.
    for (uint32_t i = 0; i < count; ++i)
        if (!IsStatName(names[i]))
            return false;
    m->achievementNames.Clear();
    for (uint32_t i = 0; i < count; ++i)
        m->achievementNames.PushBack(String(names[i]));
    // Set even for a count of 0, after which SetAchievement refuses every name instead of
    // accepting any.
    m->achievementsSet = true;
    return true;
}

bool OnlineHub::FailNext(uint64_t user, OnlineOp op, OnlineFailure how) {
    OsLock lock(m->lock);
    HubUser* record = m->FindUser(user);
    // Both enums are range-checked as numbers, because a caller can cast any value into them. The
    // user only has to exist: a switch can be set before logging on.
    if (record == nullptr || uint8_t(op) > uint8_t(OnlineOp::kDownloadEntries) ||
        uint8_t(how) > uint8_t(OnlineFailure::kIoFailure) || !Fails(op, how))
        return false;
    return record->failures.PushBack(HubFailSwitch{op, how}) >= 0;
}

bool OnlineHub::SetAchievement(uint64_t user, const char* name) {
    OsLock lock(m->lock);
    HubUser* record = m->StatsUser(user);
    if (record == nullptr || !IsStatName(name))
        return false;
    // Once the application's names are given, an achievement must match one of them exactly, byte
    // for byte.
    if (m->achievementsSet) {
        bool known = false;
        for (const String& achievement : m->achievementNames)
            known = known || std::strcmp(achievement.CStr(), name) == 0;
        if (!known)
            return false;
    }
    // Setting an achievement again succeeds and leaves its stored flag alone. As this search comes
    // before the limit check, names the user already has still work when the list is full.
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
    HubUser* record = m->StatsUser(user);
    if (record == nullptr)
        return false;
    OnlineEvent event = StatsEvent(OnlineEventKind::kStatsStored, user, m->settings.appId);
    OnlineFailure how = OnlineFailure::kFailure;
    if (m->TakeFailure(*record, OnlineOp::kStoreStats, how)) {
        // A failed store keeps nothing; what was set waits for the next.
        event.success = false;
        // A change of 1 tells a store refused for want of space from other failures, which report
        // 0.
        event.change = how == OnlineFailure::kNoSpace ? 1 : 0;
    } else {
        // Moves what was set to stored; the flag is never taken back here, so storing twice does
        // no harm.
        for (HubAchievement& achievement : record->achievements)
            achievement.stored = achievement.stored || achievement.set;
    }
    m->QueueStat(*record, event);
    return true;
}

// Answers for a user who is logged off as well, and stays false for an achievement that is set but
// not yet stored.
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
    if (!IsStatName(name) || BoardHandle(m->leaderboards, name) != 0)
        return false;
    HubLeaderboard board;
    board.name.Assign(name);
    return m->leaderboards.PushBack(static_cast<HubLeaderboard&&>(board)) >= 0;
}

bool OnlineHub::ResetLeaderboard(const char* name) {
    OsLock lock(m->lock);
    const uint64_t handle = BoardHandle(m->leaderboards, name);
    if (handle == 0)
        return false;
    // Only the scores go; the board keeps its place, so its handle stays valid. Undelivered finds
    // and downloads of it are then turned into failures for all users, so no result with entries
    // from before the reset is handed out.
    m->leaderboards[uint32_t(handle - 1)].scores.Clear();
    for (HubUser& user : m->users)
        m->FailBoardCalls(user, handle);
    return true;
}

uint64_t OnlineHub::LeaderboardHandle(const char* name) const {
    OsLock lock(m->lock);
    return BoardHandle(m->leaderboards, name);
}

bool OnlineHub::SetLeaderboardEntry(uint64_t leaderboard, uint64_t user, int32_t score,
                                    const int32_t (&details)[kLeaderboardDetailCount]) {
    OsLock lock(m->lock);
    HubLeaderboard* board = FindBoard(m->leaderboards, leaderboard);
    // The user must exist but need not be logged on or have the statistics interface, unlike for
    // an upload.
    if (board == nullptr || m->FindUser(user) == nullptr)
        return false;
    HubScore entry;
    entry.user = user;
    entry.score = score;
    std::memcpy(entry.details, details, sizeof entry.details);
    // Forced, so a lower score replaces a higher one too. No report is queued.
    return PutEntry(*board, entry, LeaderboardUpload::kForceUpdate);
}

int32_t OnlineHub::LeaderboardEntryCount(uint64_t leaderboard) const {
    OsLock lock(m->lock);
    const HubLeaderboard* board = FindBoard(m->leaderboards, leaderboard);
    return board != nullptr ? int32_t(board->scores.Count()) : 0;
}

OnlineCall OnlineHub::FindLeaderboard(uint64_t user, const char* name) {
    OsLock lock(m->lock);
    HubUser* record = m->StatsUser(user);
    if (record == nullptr || !IsStatName(name))
        return kOnlineCallFailed;
    OnlineEvent event;
    event.kind = OnlineEventKind::kLeaderboardFound;
    // The name is looked up now, not when the report is delivered; an unknown one leaves the
    // handle at 0.
    event.handle = BoardHandle(m->leaderboards, name);
    OnlineFailure how = OnlineFailure::kFailure;
    if (m->TakeFailure(*record, OnlineOp::kFindLeaderboard, how)) {
        event.handle = 0;
        // kNotFound looks like a find that worked but met no such board: success with handle 0.
        // Other kinds report failure.
        event.success = how == OnlineFailure::kNotFound;
    }
    return m->QueueStatResult(*record, event);
}

OnlineCall OnlineHub::UploadLeaderboardScore(uint64_t user, uint64_t leaderboard, LeaderboardUpload method,
                                             int32_t score, const int32_t* details, int32_t detailCount) {
    OsLock lock(m->lock);
    HubUser* record = m->StatsUser(user);
    HubLeaderboard* board = FindBoard(m->leaderboards, leaderboard);
    const bool methodKnown = method == LeaderboardUpload::kKeepBest || method == LeaderboardUpload::kForceUpdate;
    if (record == nullptr || board == nullptr || !methodKnown || detailCount < 0 ||
        detailCount > kLeaderboardDetailCount || (details == nullptr && detailCount > 0))
        return kOnlineCallFailed;

    HubScore entry;
    entry.user = user;
    entry.score = score;
    // Details beyond detailCount keep the zeros HubScore starts with; they are not carried over
    // from the user's earlier entry.
    if (detailCount > 0)
        std::memcpy(entry.details, details, sizeof(int32_t) * uint32_t(detailCount));
    // The board changes at once; only the report waits for the call latency.
    const bool changed = PutEntry(*board, entry, method);

    OnlineEvent event;
    event.kind = OnlineEventKind::kScoreUploaded;
    event.change = changed ? 1 : 0;
    // Looks up the rank after the upload, 1 being the best. A kept older score is found as well,
    // so its rank is reported with change 0.
    for (uint32_t i = 0; i < board->scores.Count(); ++i)
        if (board->scores[i].user == user)
            event.value = int32_t(i + 1);
    return m->QueueStatResult(*record, event);
}

OnlineCall OnlineHub::DownloadLeaderboardEntries(uint64_t user, uint64_t leaderboard, LeaderboardRequest request,
                                                 int32_t start, int32_t end) {
    OsLock lock(m->lock);
    HubUser* record = m->StatsUser(user);
    const HubLeaderboard* board = FindBoard(m->leaderboards, leaderboard);
    if (record == nullptr || board == nullptr || uint8_t(request) > uint8_t(LeaderboardRequest::kFriends))
        return kOnlineCallFailed;

    HubDownload download;
    download.board = leaderboard;
    const int64_t count = board->scores.Count();
    if (request == LeaderboardRequest::kFriends) {
        // Walking the board instead of the friends list gives the entries in rank order, each with
        // its global rank, and leaves out friends without a score.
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
        // For a user at rank 5, start -2 and end 2 give ranks 3 to 7. A user without an entry gets
        // the empty range 1 to 0. The sums are 64-bit, so extreme offsets cannot overflow.
        first = rank != 0 ? rank + start : 1;
        last = rank != 0 ? rank + end : 0;
    }
    // Cuts the range to the board: ranks -1 to 3 become 1 to 3. A range wholly outside ends with
    // first above last and downloads nothing, which still counts as a success.
    first = std::max<int64_t>(first, 1);
    last = std::min(last, count);
    for (int64_t rank = first; rank <= last; ++rank)
        download.entries.PushBack(EntryAt(*board, uint32_t(rank - 1)));
    return QueueDownload(*m, *record, static_cast<HubDownload&&>(download));
}

OnlineCall OnlineHub::DownloadLeaderboardEntriesForUsers(uint64_t user, uint64_t leaderboard, const uint64_t* users,
                                                         int32_t count) {
    OsLock lock(m->lock);
    HubUser* record = m->StatsUser(user);
    const HubLeaderboard* board = FindBoard(m->leaderboards, leaderboard);
    if (record == nullptr || board == nullptr || count < 0 || (users == nullptr && count > 0))
        return kOnlineCallFailed;
    // The ids a request may carry; the rest are ignored.
    count = std::min(count, kLeaderboardMaxUsers);
    HubDownload download;
    download.board = leaderboard;
    // Entries come in rank order, not in the order of the ids. An id listed twice yields one entry
    // and an id without a score none. A count of 0 skips the loop, so a null users is not
    // searched.
    for (uint32_t i = 0; count > 0 && i < board->scores.Count(); ++i)
        if (std::find(users, users + count, board->scores[i].user) != users + count)
            download.entries.PushBack(EntryAt(*board, i));
    return QueueDownload(*m, *record, static_cast<HubDownload&&>(download));
}

}  // namespace Yx
