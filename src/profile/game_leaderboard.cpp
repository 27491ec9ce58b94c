/*
 * Runs leaderboard downloads through one queue and moves a page over the rows they bring. Request,
 * RequestUsers and RequestAround build a query, and Send hands it to the queue together with the
 * row list to fill. Pump then drives the queue each frame, and Update places m_firstRow once the
 * reader stops working. PageDown and PageUp move m_firstRow inside the rows held, and near an edge
 * fetch a new window through RequestAround. The row queries all go through RowAt, so they give
 * empty answers while the list is empty.
 */
#include "profile/game_leaderboard.h"

#include <cstdint>
#include <limits>

#include "platform/online/platform_client.h"

namespace Yx {

namespace {

// Held in 64 bits so that -kInt32Max - 1, the lowest 32-bit value, and the range checks in RowAt
// are computed without overflow.
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

int32_t ClampToInt32(int64_t value) {
    return value > kInt32Max ? int32_t(kInt32Max) : value < -kInt32Max - 1 ? int32_t(-kInt32Max - 1) : int32_t(value);
}

}  // namespace

GameLeaderboard::GameLeaderboard(PlatformClient& client) : m_queue(client) {}

GameLeaderboard::~GameLeaderboard() = default;

int32_t GameLeaderboard::GetTotalRows() const {
    const uint64_t board = m_queue.Reader().Leaderboard();
    return board != 0 ? m_queue.Client().LeaderboardEntryCount(board) : 0;
}

// Builds the value byte by byte, so the result does not depend on the machine's byte order: bytes
// 44, 1, 0, 0 give 44 + 256 = 300. On false, out keeps its old value.
bool GameLeaderboard::ReadInt32(const NetTypedParam* value, int32_t& out) {
    if (value == nullptr || value->data.Count() != 4)
        return false;
    const uint32_t bits = uint32_t(value->data[0]) | uint32_t(value->data[1]) << 8 | uint32_t(value->data[2]) << 16 |
                          uint32_t(value->data[3]) << 24;
    out = int32_t(bits);
    return true;
}

uint64_t GameLeaderboard::LocalUser() const { return m_queue.Client().UserId(); }

int32_t GameLeaderboard::Send(NetLeaderboardQuery& query) {
    FillRequest(query);
    if (!m_rows)
        m_rows = std::make_unique<NetStatRowList>();
    // The queue would run an older request first and merge its rows into
    // these: the new window replaces whatever is under way.
    m_queue.Clear();
    // m_firstRow is not reset here. Until Update places it, it can point past the emptied list,
    // which RowAt and GetNumRows allow for.
    m_rows->Clear();
    m_pending = true;
    return m_queue.Submit(query, m_rows.get());
}

int32_t GameLeaderboard::Request(bool friends, bool aroundMe, int32_t board, int32_t pageSize) {
    m_board = board;
    m_pageSize = pageSize;
    m_friends = friends;
    m_aroundMe = aroundMe;
    m_topRank = 1;
    // Friends wins when both flags are set, but m_aroundMe stays set, so Update still centres the
    // friends' page on the local user.
    const int32_t kind = friends    ? NetLeaderboardQuery::kFriends
                         : aroundMe ? NetLeaderboardQuery::kAroundUser
                                    : NetLeaderboardQuery::kGlobal;
    NetLeaderboardQuery query(kind, board);
    query.rowCount = kWindowRows;
    query.firstRow = 1;
    query.scoreKey = -1;
    return Send(query);
}

int32_t GameLeaderboard::RequestUsers(int32_t pageSize, int32_t board, const Array<uint64_t>& users) {
    m_board = board;
    m_pageSize = pageSize;
    m_topRank = 1;
    NetLeaderboardQuery query(users, board);
    query.rowCount = kWindowRows;
    query.firstRow = 1;
    query.scoreKey = -1;
    return Send(query);
}

void GameLeaderboard::SetRows(const NetStatRowList& rows) {
    // The queue was given a pointer to this same list, so its requests must end before the rows
    // are replaced.
    CancelRequests();
    if (!m_rows)
        m_rows = std::make_unique<NetStatRowList>();
    // The caller may pass the view's own list, obtained from Rows(); it is then left as it is.
    if (m_rows.get() != &rows)
        *m_rows = rows;
}

void GameLeaderboard::CancelRequests() {
    m_queue.Clear();
    m_pending = false;
}

void GameLeaderboard::Pump() {
    // The queue runs first, so a window that finishes in this call is also placed in this call.
    m_queue.Update();
    if (m_pending)
        Update();
}

void GameLeaderboard::Update() {
    if (ReaderWorking())
        return;
    // Cleared whatever the outcome, so a failed request is not handled again on the next frame.
    m_pending = false;
    if (!m_rows)
        return;
    // A download that failed part way may have merged some entries.
    if (m_queue.Reader().GetState() == NetStatReaderImpl::kFailed)
        m_rows->Clear();
    if (m_queue.Reader().GetState() != NetStatReaderImpl::kDone)
        return;
    m_firstRow = 0;
    const Array<NetStatRow>& rows = m_rows->rows;
    if (m_aroundMe) {
        const uint64_t me = LocalUser();
        for (uint32_t k = 0; me != 0 && k < rows.Count(); ++k) {
            if (rows[k].hasUser && rows[k].user == me) {
                // The flag serves one placement. Windows fetched later by paging are placed by
                // rank instead.
                m_aroundMe = false;
                // Puts the user mid-page: with a page of 10, index 50 gives first row 45, while
                // index 3 gives -2 and becomes 0.
                const int64_t first = int64_t(k) - m_pageSize / 2;
                m_firstRow = first < 0 ? 0 : ClampToInt32(first);
                break;
            }
        }
        return;
    }
    // Finds the row whose rank is m_topRank, which is 1 after Request or the target row's rank
    // after RequestAround. Without a match the page starts at row 0.
    for (uint32_t k = 0; k < rows.Count(); ++k) {
        if (int64_t(rows[k].value) == int64_t(m_topRank)) {
            m_firstRow = int32_t(k);
            break;
        }
    }
}

int32_t GameLeaderboard::RequestAround(int64_t t) {
    if (ReaderWorking())
        return kRefused;
    const NetStatRow* row = (m_rows && t >= 0 && t < int64_t(m_rows->rows.Count())) ? &m_rows->rows[uint32_t(t)]
                                                                                    : nullptr;
    if (row == nullptr)
        return kRefused;
    // Copied out of the row because Send empties the list that row points into.
    const int64_t rank = int64_t(row->value);
    // Places the middle of the page about 50 entries into the window. With a page of 10 and rank
    // 101, the start is 5 + 101 - 50 = 56, so rank 101 arrives at index 45. Ranks near the top
    // give a start below 1, which is raised to 1.
    int64_t start = int64_t(m_pageSize / 2) + rank - 50;
    if (start < 1)
        start = 1;
    if (start == int64_t(m_topRank)) {
        m_firstRow = int32_t(t);
        return kSent;
    }
    m_topRank = ClampToInt32(rank);
    NetLeaderboardQuery query(NetLeaderboardQuery::kGlobal, m_board);
    query.rowCount = kWindowRows;
    query.firstRow = ClampToInt32(start);
    query.scoreKey = -1;
    return Send(query);
}

int32_t GameLeaderboard::PageDown(int32_t n) {
    // A negative move would set a first row before the rows.
    if (n < 0 || !m_rows || m_rows->rows.Count() == 0)
        return kRefused;
    const int64_t count = int64_t(m_rows->rows.Count());
    const int64_t t = int64_t(m_firstRow) + n;
    if (t >= count)
        return kSent;
    // A friends list is never extended by a new window. Otherwise at least one row must remain
    // below the page: with 100 rows and a page of 10, moving to row 90 already asks for a new
    // window.
    if (m_friends || t + m_pageSize < count) {
        m_firstRow = int32_t(t);
        return kSent;
    }
    return RequestAround(t);
}

int32_t GameLeaderboard::PageUp(int32_t n) {
    // A negative move would take the first row beyond the rows.
    if (n < 0)
        return kRefused;
    // A move of 0 jumps to the first row held, as does a move longer than the rows above the page.
    if (n == 0 || n > m_firstRow) {
        m_firstRow = 0;
        return kSent;
    }
    const int64_t t = int64_t(m_firstRow) - n;
    // Fetches before the top edge is reached: with a page of 10, going from row 15 up to row 5
    // asks for a new window around row 5.
    if (m_friends || t >= m_pageSize) {
        m_firstRow = int32_t(t);
        return kSent;
    }
    return RequestAround(t);
}

const NetStatRow* GameLeaderboard::RowAt(int64_t i) const {
    if (!m_rows)
        return nullptr;
    // i is at most 2^63 - 1: adding a 32-bit first row cannot overflow
    // unless i is near the top, which is beyond the rows anyway.
    if (i > kInt32Max || i < -kInt32Max)
        return nullptr;
    // A negative i is valid as long as it lands on a held row: with first row 45, i = -1 reads row
    // 44.
    const int64_t index = int64_t(m_firstRow) + i;
    if (index < 0 || index >= int64_t(m_rows->rows.Count()))
        return nullptr;
    return &m_rows->rows[uint32_t(index)];
}

int32_t GameLeaderboard::GetRankAt(int64_t i) const {
    const NetStatRow* row = RowAt(i);
    return row != nullptr ? ClampToInt32(int64_t(row->value)) : 0;
}

String GameLeaderboard::GetPlayerAt(int64_t i) const {
    const NetStatRow* row = RowAt(i);
    return row != nullptr ? row->name : String();
}

const NetTypedParam* GameLeaderboard::GetDetailAt(uint32_t column, int64_t i) const {
    const NetStatRow* row = RowAt(i);
    return row != nullptr ? row->FindValue(column) : nullptr;
}

int32_t GameLeaderboard::FindMyRow(int32_t n) const {
    const uint64_t me = LocalUser();
    if (me == 0)
        return 0;
    for (int32_t k = 0; k < n; ++k) {
        const NetStatRow* row = RowAt(k);
        // Rows are contiguous, so the first missing one ends the search even when n is larger than
        // the page.
        if (row == nullptr)
            break;
        if (row->hasUser && row->user == me)
            return k;
    }
    return 0;
}

int32_t GameLeaderboard::GetNumRows() const {
    const int64_t left = int64_t(RowCount()) - m_firstRow;
    const int64_t rows = left < m_pageSize ? left : int64_t(m_pageSize);
    // The difference is negative when the first row lies past the list, as after Send empties it.
    return rows < 0 ? 0 : int32_t(rows);
}

// Looks only at the rows held, not at the board's total from GetTotalRows.
bool GameLeaderboard::AnyMoreRows(bool down) const {
    if (down)
        return int64_t(m_firstRow) + m_pageSize < int64_t(RowCount());
    return m_firstRow != 0;
}

int32_t GameLeaderboard::GetState() const {
    const NetStatReaderImpl& reader = m_queue.Reader();
    // Busy is tested first, so the reader's stored state counts only once it has stopped working.
    if (reader.IsBusy())
        return kStateWorking;
    switch (reader.GetState()) {
        case NetStatReaderImpl::kDone:
            return kStateFinished;
        case NetStatReaderImpl::kFailed:
            return kStateFailed;
        default:
            return kStateIdle;
    }
}

}  // namespace Yx
