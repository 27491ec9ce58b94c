// The leaderboard reader and its queue. NetStatReaderImpl runs one read at
// a time against the platform: it finds the named leaderboard, downloads
// the entries the query asks for and merges one statistics row per entry
// into the caller's row list. NetLeaderboardQueue owns one reader, starts
// the next pending query when the reader is idle and ticks it every frame.
//
// An entry's details block is decoded as the leaderboard upload writes it
// (NetLeaderboardDetails): a count byte, then key byte and 4-byte value
// pairs, never past the 256 bytes.
//
// Main thread; the platform's results arrive inside its RunCallbacks.
#pragma once
#include <cstdint>
#include <memory>

#include "core/array.h"
#include "net/net_leaderboard.h"
#include "platform/online/platform_client.h"

namespace Yx {

struct NetStatRow;
struct NetStatRowList;

class NetStatReaderImpl final : public OnlineListener {
public:
    enum State : int32_t {
        kIdle = 0,
        kDone = 2,
        kFailed = 3,
        kSearching = 4,
        kDownloadingUsers = 6,
        kDownloadingRange = 10,
    };
    // Rows of one range download and users of one listed-user download, at
    // most.
    static constexpr int32_t kMaxRows = 100;
    static constexpr uint32_t kMaxUsers = 100;

    explicit NetStatReaderImpl(PlatformClient& client) : m_client(client) {}
    ~NetStatReaderImpl() override;
    NetStatReaderImpl(const NetStatReaderImpl&) = delete;
    NetStatReaderImpl& operator=(const NetStatReaderImpl&) = delete;

    // 2 without the statistics interface, a query or target, or with an
    // empty leaderboard name; otherwise resets, copies the query, starts
    // the search and answers 0.
    int32_t Start(const NetLeaderboardQuery* query, NetStatRowList* target);
    // Once the leaderboard is found, asks for the query's entries.
    void Update();
    void Reset();

    int32_t GetState() const { return m_state; }
    // States 1 and 4 to 10.
    bool IsBusy() const { return m_state == 1 || (m_state >= kSearching && m_state <= kDownloadingRange); }

    // Decodes a details block into values of row (a count byte, then key
    // and value pairs, stopping at the count or the block's end).
    static void DecodeDetails(const int32_t (&details)[kLeaderboardDetailCount], NetStatRow& row);

    void OnLeaderboardFound(OnlineCall call, bool success, uint64_t leaderboard) override;
    void OnEntriesDownloaded(OnlineCall call, bool success, uint64_t download, int32_t count) override;

private:
    void CancelPending();

    PlatformClient& m_client;
    std::unique_ptr<NetLeaderboardQuery> m_query;
    NetStatRowList* m_target = nullptr;
    Array<uint64_t> m_userBuffer = Array<uint64_t>(kMEMTAG_TitleMisc);
    uint64_t m_leaderboard = 0;
    int32_t m_state = kIdle;
    OnlineCall m_findCall = kOnlineCallFailed;
    OnlineCall m_downloadCall = kOnlineCallFailed;
};

class NetLeaderboardQueue {
public:
    explicit NetLeaderboardQueue(PlatformClient& client) : m_client(client), m_reader(client) {}

    // 5 without the user interface or a logged-on user. Otherwise the
    // target's first header byte takes the query's kind; a busy reader
    // queues a copy (0), an idle one starts it (its Start's answer).
    int32_t Submit(const NetLeaderboardQuery& query, NetStatRowList* target);
    // Updates the reader, then starts the first pending query when idle.
    void Update();
    // Drops the pending queries and resets the reader.
    void Clear();

    uint32_t PendingCount() const { return m_pending.Count(); }
    const NetStatReaderImpl& Reader() const { return m_reader; }

private:
    struct Pending {
        std::unique_ptr<NetLeaderboardQuery> query;
        NetStatRowList* target = nullptr;
    };

    PlatformClient& m_client;
    NetStatReaderImpl m_reader;
    Array<Pending> m_pending = Array<Pending>(kMEMTAG_TitleMisc);
};

}  // namespace Yx
