// GameLeaderboard: a paged view over one of the platform's leaderboards. It
// asks the leaderboard queue for a window of up to 100 entries (the global
// ranking, the friends, the ranking around the local user, or listed
// users), keeps the rows, and shows a page of them: page size rows from a
// first visible row. Paging beyond the window asks for a new window centred
// on the page; the window's first row is placed when it arrives (Update).
//
// Codes of the requests and paging: 0 sent, queued or moved; 2 refused; 5
// no platform user signed in. A new request replaces one under way: the
// view owns its queue, and rows of an older window never mix into a new one.
//
// Row queries take a visible index i (row first row + i, computed in 64
// bits); a row outside the rows answers 0, the empty text or null. A column
// reads as an integer only when its value is four bytes long. User ids are
// compared as 64-bit values; the local user's id comes from the platform
// client (0 without one, and rows of id 0 never match).
//
// Machine-local presentation: nothing here reaches the Game world. Main
// thread only; the platform's results arrive in the frame's callback pump.
#pragma once
#include <cstdint>
#include <memory>

#include "core/array.h"
#include "core/string.h"
#include "net/net_leaderboard.h"
#include "net/net_stat_reader.h"
#include "net/net_stat_row.h"

namespace Yx {

class PlatformClient;

class GameLeaderboard {
public:
    // The reader's state as the view reports it.
    enum ReportedState : int32_t {
        kStateIdle = 0,
        kStateWorking = 1,
        kStateFinished = 2,
        kStateFailed = 3,
    };
    // Entries of one window.
    static constexpr int32_t kWindowRows = NetLeaderboardQuery::kDefaultRowCount;
    // Codes.
    static constexpr int32_t kSent = 0;
    static constexpr int32_t kRefused = 2;

    explicit GameLeaderboard(PlatformClient& client);
    virtual ~GameLeaderboard();
    GameLeaderboard(const GameLeaderboard&) = delete;
    GameLeaderboard& operator=(const GameLeaderboard&) = delete;

    // The total entry count of the board the reader found (0 before one
    // was found).
    virtual int32_t GetTotalRows() const;
    // Completes a request: board name, columns and score column. The base
    // adds nothing.
    virtual void FillRequest(NetLeaderboardQuery& request) const {}
    // The row's score; 0 in the base and for a null row.
    virtual int32_t GetRating(const NetStatRow* row) const { return 0; }

    int32_t Request(bool friends, bool aroundMe, int32_t board, int32_t pageSize);
    // The rows of the listed users; the friends and around-me flags stay.
    int32_t RequestUsers(int32_t pageSize, int32_t board, const Array<uint64_t>& users);
    // Cancels the reader's requests, clears pending and takes a copy of rows.
    void SetRows(const NetStatRowList& rows);
    // Cancels the reader's requests and clears pending; the rows stay.
    void CancelRequests();
    // Once a frame: runs the reader, then takes a finished window over
    // while pending.
    void Pump();
    // Takes the finished window over (nothing while the reader works).
    void Update();
    // Move the page by n rows: 0 moved or a new window sent, 2 refused (a
    // negative n, no rows, the reader at work), or the request's code.
    int32_t PageDown(int32_t n);
    int32_t PageUp(int32_t n);

    // ---- Rows by visible index.
    const NetStatRow* RowAt(int64_t i) const;
    int32_t GetRankAt(int64_t i) const;
    String GetPlayerAt(int64_t i) const;
    int32_t GetRatingAt(int64_t i) const { return GetRating(RowAt(i)); }
    const NetTypedParam* GetDetailAt(uint32_t column, int64_t i) const;
    // The visible index (0 to n - 1) of the local user's row among the n
    // rows from the first row; 0 when it is not among them.
    int32_t FindMyRow(int32_t n) const;
    // The rows on the page: the smaller of page size and the rows left.
    int32_t GetNumRows() const;
    // down: a page follows; otherwise the page is not the first.
    bool AnyMoreRows(bool down) const;
    int32_t GetState() const;

    // A column's value as a signed 32-bit integer, when it is four bytes
    // long (little-endian).
    static bool ReadInt32(const NetTypedParam* value, int32_t& out);
    static bool ReadColumn(const NetStatRow* row, uint32_t column, int32_t& out) {
        return row != nullptr && ReadInt32(row->FindValue(column), out);
    }

    int32_t Board() const { return m_board; }
    bool IsPending() const { return m_pending; }
    int32_t TopRank() const { return m_topRank; }
    int32_t FirstRow() const { return m_firstRow; }
    int32_t PageSize() const { return m_pageSize; }
    bool AroundMe() const { return m_aroundMe; }
    bool Friends() const { return m_friends; }
    // The downloaded rows; null before the first request.
    const NetStatRowList* Rows() const { return m_rows.get(); }
    int32_t RowCount() const { return m_rows ? int32_t(m_rows->rows.Count()) : 0; }
    const NetLeaderboardQueue& Queue() const { return m_queue; }
    PlatformClient& Client() const { return m_queue.Client(); }

private:
    // Empties (making) the rows, sets pending, sends the query.
    int32_t Send(NetLeaderboardQuery& query);
    // Steps 4 to 6 of paging beyond the window, with row t.
    int32_t RequestAround(int64_t t);
    bool ReaderWorking() const { return m_queue.Reader().IsBusy(); }
    uint64_t LocalUser() const;

    int32_t m_board = -1;
    bool m_pending = false;
    int32_t m_topRank = 0;
    int32_t m_firstRow = 0;
    int32_t m_pageSize = 0;
    bool m_aroundMe = false;
    bool m_friends = false;
    NetLeaderboardQueue m_queue;
    std::unique_ptr<NetStatRowList> m_rows;
};

}  // namespace Yx
