/*
 * Fetches platform leaderboard entries and turns them into statistics rows in a list the caller
 * supplies. A read goes through two asynchronous calls: Start issues the search,
 * OnLeaderboardFound stores the handle, the next Update issues the download, and
 * OnEntriesDownloaded merges the rows. The state and the two call ids decide which results are
 * accepted, so a cancelled or replaced call is ignored. The queue holds target lists by pointer,
 * so a list must stay alive until its read ends or Clear is called.
 */
#include "net/net_stat_reader.h"

#include "core/trace.h"
#include "net/net_stat_row.h"
#include "net/net_typed_param.h"

namespace Yx {

namespace {

// A persona name of the platform as a row name: at most this many units.
constexpr uint32_t kMaxNameUnits = 64;

// Byte 0 is the low byte of the first word: at 6 picks details[1] and shifts it by 16. The index
// is not checked, so callers keep it inside the block.
uint8_t DetailByte(const int32_t (&details)[kLeaderboardDetailCount], uint32_t at) {
    return uint8_t(uint32_t(details[at / 4]) >> (8 * (at % 4)));
}

}  // namespace

// The platform holds this object as the listener of its open calls, so they are cancelled before
// it goes.
NetStatReaderImpl::~NetStatReaderImpl() { CancelPending(); }

// The ids are overwritten as well as cancelled, so a late result no longer matches in the
// handlers.
void NetStatReaderImpl::CancelPending() {
    if (m_findCall != kOnlineCallFailed)
        m_client.CancelCall(m_findCall);
    if (m_downloadCall != kOnlineCallFailed)
        m_client.CancelCall(m_downloadCall);
    m_findCall = kOnlineCallFailed;
    m_downloadCall = kOnlineCallFailed;
}

// Rows already merged stay in the target list. m_target keeps its old value until Start replaces
// it.
void NetStatReaderImpl::Reset() {
    CancelPending();
    m_state = kIdle;
    m_query.reset();
    m_userBuffer.Clear();
    m_leaderboard = 0;
}

int32_t NetStatReaderImpl::Start(const NetLeaderboardQuery* query, NetStatRowList* target) {
    // Checked before Reset, so a refused Start leaves a running read undisturbed.
    if (!m_client.HasUserStatsInterface() || query == nullptr || target == nullptr || query->name.IsEmpty())
        return 2;
    Reset();
    m_query.reset(new NetLeaderboardQuery(*query));
    m_target = target;
    m_findCall = m_client.FindLeaderboard(query->name.CStr(), this);
    // A search the platform turns down still answers 0; the failure shows in GetState.
    m_state = m_findCall != kOnlineCallFailed ? kSearching : kFailed;
    return 0;
}

void NetStatReaderImpl::OnLeaderboardFound(OnlineCall call, bool success, uint64_t leaderboard) {
    if (call != m_findCall || m_state != kSearching)
        return;
    m_findCall = kOnlineCallFailed;
    // A zero handle counts as failure because Update reads zero as "not found yet" and would wait
    // without end.
    if (!success || leaderboard == 0) {
        m_state = kFailed;
        return;
    }
    // The state stays kSearching; the nonzero handle is what lets the next Update start the
    // download.
    m_leaderboard = leaderboard;
}

void NetStatReaderImpl::Update() {
    if (m_state != kSearching || m_leaderboard == 0 || !m_client.HasUserStatsInterface())
        return;
    const NetLeaderboardQuery& q = *m_query;
    int32_t n = q.rowCount;
    if (n > kMaxRows && (q.kind == NetLeaderboardQuery::kGlobal || q.kind == NetLeaderboardQuery::kAroundUser)) {
        Trace::Printf(TT_Net, TL_Warning, "A leaderboard read of %d rows asks for the first %d", n, kMaxRows);
        n = kMaxRows;
    }
    switch (q.kind) {
        case NetLeaderboardQuery::kGlobal:
            // Both ends are inclusive: firstRow 1 with n 10 asks for rows 1 to 10.
            m_downloadCall = m_client.DownloadLeaderboardEntries(m_leaderboard, LeaderboardRequest::kGlobal, q.firstRow,
                                                                 q.firstRow + n - 1, this);
            m_state = kDownloadingRange;
            break;
        case NetLeaderboardQuery::kFriends:
            m_downloadCall =
                m_client.DownloadLeaderboardEntries(m_leaderboard, LeaderboardRequest::kFriends, 0, 0, this);
            m_state = kDownloadingRange;
            break;
        case NetLeaderboardQuery::kAroundUser: {
            // The range is relative to the user, who is row 0. With n 10, before is 4 and the
            // range is -4 to 5, so an even count has its extra row after the user.
            const int32_t before = (n - 1) / 2;
            m_downloadCall = m_client.DownloadLeaderboardEntries(m_leaderboard, LeaderboardRequest::kGlobalAroundUser,
                                                                 -before, n - 1 - before, this);
            m_state = kDownloadingRange;
            break;
        }
        case NetLeaderboardQuery::kUser:
            m_downloadCall = m_client.DownloadLeaderboardEntriesForUsers(m_leaderboard, &q.user, 1, this);
            m_state = kDownloadingUsers;
            break;
        case NetLeaderboardQuery::kUsers: {
            uint32_t count = q.users.Count();
            if (count > kMaxUsers) {
                Trace::Printf(TT_Net, TL_Warning, "A leaderboard read of %u users asks for the first %u", count,
                              kMaxUsers);
                count = kMaxUsers;
            }
            m_userBuffer.Clear();
            for (uint32_t i = 0; i < count; ++i)
                m_userBuffer.PushBack(q.users[i]);
            m_downloadCall =
                m_client.DownloadLeaderboardEntriesForUsers(m_leaderboard, m_userBuffer.Data(), int32_t(count), this);
            m_state = kDownloadingUsers;
            break;
        }
        default:
            m_state = kFailed;
            return;
    }
    // Overrides the downloading state set in the switch, or the reader would stay busy with no
    // result to come.
    if (m_downloadCall == kOnlineCallFailed)
        m_state = kFailed;
}

void NetStatReaderImpl::DecodeDetails(const int32_t (&details)[kLeaderboardDetailCount], NetStatRow& row) {
    const uint32_t pairs = DetailByte(details, 0);
    uint32_t at = 1;
    // A pair is read when all five of its bytes fit. In 256 bytes the last start is 251, so at
    // most 51 pairs are read whatever the count byte says.
    for (uint32_t i = 0; i < pairs && at + 5 <= kNetLeaderboardDetailBytes; ++i, at += 5) {
        const uint32_t key = DetailByte(details, at);
        const uint32_t value = uint32_t(DetailByte(details, at + 1)) | uint32_t(DetailByte(details, at + 2)) << 8 |
                               uint32_t(DetailByte(details, at + 3)) << 16 |
                               uint32_t(DetailByte(details, at + 4)) << 24;
        row.SetValue(key, NetTypedParam::Int32(int32_t(value)));
    }
}

void NetStatReaderImpl::OnEntriesDownloaded(OnlineCall call, bool success, uint64_t download, int32_t count) {
    if (call != m_downloadCall || (m_state != kDownloadingUsers && m_state != kDownloadingRange))
        return;
    m_downloadCall = kOnlineCallFailed;
    if (!success) {
        m_state = kFailed;
        return;
    }
    const NetLeaderboardQuery& q = *m_query;
    for (int32_t i = 0; i < count; ++i) {
        LeaderboardEntry entry;
        // Rows merged before a failing entry remain in the target, so a failed read can leave a
        // partial list.
        if (!m_client.DownloadedEntry(download, i, &entry)) {
            m_state = kFailed;
            return;
        }
        NetStatRow row;
        row.SetUser(&entry.user);
        WString name = m_client.FriendPersonaName(entry.user);
        if (name.Length() > kMaxNameUnits)
            name = WString(name.CStr(), int(kMaxNameUnits));
        row.name = name.ToUtf8();
        row.value = uint32_t(entry.globalRank);
        row.kind = uint8_t(q.argument);
        // The score goes in before the details, so a detail pair under the same key replaces it. A
        // negative scoreKey stores no score.
        if (q.scoreKey >= 0 && uint32_t(q.scoreKey) <= NetStatRow::kMaxKey)
            row.SetValue(uint32_t(q.scoreKey), NetTypedParam::Int32(entry.score));
        DecodeDetails(entry.details, row);
        m_target->Merge(row);
    }
    m_state = kDone;
}

int32_t NetLeaderboardQueue::Submit(const NetLeaderboardQuery& query, NetStatRowList* target) {
    if (!m_client.HasUserInterface() || !m_client.IsLoggedOn())
        return 5;
    if (target != nullptr)
        target->header[0] = uint8_t(query.kind);
    if (m_reader.IsBusy()) {
        // The query is copied because the caller's may be gone by the time the reader is free.
        Pending pending;
        pending.query.reset(new NetLeaderboardQuery(query));
        pending.target = target;
        m_pending.PushBack(static_cast<Pending&&>(pending));
        return 0;
    }
    return m_reader.Start(&query, target);
}

void NetLeaderboardQueue::Update() {
    m_reader.Update();
    // A start that fails at once leaves the reader idle, so the loop moves on to the next query in
    // order instead of waiting for another frame.
    while (!m_reader.IsBusy() && !m_pending.IsEmpty()) {
        Pending next = static_cast<Pending&&>(m_pending[0]);
        m_pending.RemoveAt(0);
        m_reader.Start(next.query.get(), next.target);
    }
}

void NetLeaderboardQueue::Clear() {
    m_pending.Clear();
    m_reader.Reset();
}

}  // namespace Yx
