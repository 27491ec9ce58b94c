// The online platform's leaderboards as the profile's views use them: a
// page of 100 rows around the user downloaded from a board of 1,000 or
// 10,000 entries and read back through the client, and an upload that
// re-ranks that board.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "support/online_fixture.h"

namespace Yx {
namespace {

// The fixture's hub with entries on the survival board, the local user's
// among them in the middle.
struct BigBoard {
    test::ProfileOnlineFixture online;
    uint64_t board = 0;
    int entries = 0;

    explicit BigBoard(int count) : entries(count) {
        board = online.Board(test::kProfileBoardNames[1]);
        for (int i = 0; i < count - 1; ++i) {
            const uint64_t user = online.hub.AddUser(("Pilot " + std::to_string(i)).c_str());
            online.Upload(user, test::kProfileBoardNames[1], 2 * i, {{1, i}, {2, -i}});
        }
        online.Upload(online.local, test::kProfileBoardNames[1], count - 1, {{1, 1}});
    }
};

struct PageReader : OnlineListener {
    void OnEntriesDownloaded(OnlineCall, bool, uint64_t download, int32_t count) override {
        LeaderboardEntry entry;
        for (int32_t i = 0; i < count; ++i)
            if (client->DownloadedEntry(download, i, &entry))
                sum += entry.score;
        rows += count;
    }
    PlatformClient* client = nullptr;
    int64_t sum = 0;
    int64_t rows = 0;
};

void BM_PageAroundTheUser(benchmark::State& state) {
    BigBoard big(int(state.range(0)));
    PageReader reader;
    reader.client = big.online.client.get();
    for (auto _ : state) {
        big.online.client->DownloadLeaderboardEntries(big.board, LeaderboardRequest::kGlobalAroundUser, -49, 50,
                                                      &reader);
        big.online.Pump();
    }
    benchmark::DoNotOptimize(reader.sum);
    state.counters["rows"] = benchmark::Counter(double(reader.rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PageAroundTheUser)->Arg(1000)->Arg(10000);

void BM_UploadReranksTheBoard(benchmark::State& state) {
    BigBoard big(int(state.range(0)));
    PageReader reader;
    int32_t score = 0;
    for (auto _ : state) {
        // Forced, so that every upload moves the user along the board.
        score = (score + 7919) % (2 * big.entries);
        big.online.client->UploadLeaderboardScore(big.board, LeaderboardUpload::kForceUpdate, score, nullptr, 0,
                                                  &reader);
        big.online.Pump();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_UploadReranksTheBoard)->Arg(1000)->Arg(10000);

}  // namespace
}  // namespace Yx
