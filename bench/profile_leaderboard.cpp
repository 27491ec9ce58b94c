// The profile's leaderboard view over the in-process platform: a window of
// 100 rows of a 150-entry board asked for and taken over through the view,
// beside the same query through the bare leaderboard queue (the view's own
// cost is the difference), and showing a page (ten rows' rank, name, score,
// level and mech columns) as the leaderboards screen does each frame.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_smoke.h"
#include "profile/oxil_leaderboard.h"
#include "support/online_fixture.h"

namespace {

constexpr const char* kBoard = Yx::test::kProfileBoardNames[0];

// The fixture's lifetime board grown to 150 entries with the game's columns.
struct Board {
    Board() {
        for (int32_t k = 0; k < 147; ++k) {
            const std::string name = "Player" + std::to_string(k);
            const uint64_t user = online.hub.AddUser(name.c_str());
            online.Upload(user, kBoard, 2000 + 10 * k,
                          {{2, 2000 + 10 * k}, {37, k}, {7, k}, {16, 2}, {17, 1}, {23, 10}, {36, 4}});
        }
    }
    Yx::test::ProfileOnlineFixture online;
};

void WindowThroughTheView(benchmark::State& state) {
    Board board;
    Yx::OxilLeaderboard view(*board.online.client);
    for (auto _ : state) {
        view.Request(false, false, 0, 10);
        for (int i = 0; i < 8 && view.IsPending(); ++i) {
            board.online.Pump();
            view.Pump();
        }
        benchmark::DoNotOptimize(view.RowCount());
    }
}
BENCHMARK(WindowThroughTheView)->MinTime(Yx::bench::MinTime(0.2));

void WindowThroughTheQueue(benchmark::State& state) {
    Board board;
    Yx::OxilLeaderboard columns(*board.online.client);
    columns.Request(false, false, 0, 10);
    Yx::NetLeaderboardQuery query(Yx::NetLeaderboardQuery::kGlobal, 0);
    columns.FillRequest(query);
    columns.CancelRequests();
    Yx::NetLeaderboardQueue queue(*board.online.client);
    Yx::NetStatRowList rows;
    for (auto _ : state) {
        rows.Clear();
        queue.Submit(query, &rows);
        for (int i = 0; i < 8 && queue.Reader().GetState() != Yx::NetStatReaderImpl::kDone; ++i) {
            board.online.Pump();
            queue.Update();
        }
        benchmark::DoNotOptimize(rows.rows.Count());
    }
}
BENCHMARK(WindowThroughTheQueue)->MinTime(Yx::bench::MinTime(0.2));

void ShowAPage(benchmark::State& state) {
    Board board;
    Yx::OxilLeaderboard view(*board.online.client);
    view.Request(false, false, 0, 10);
    for (int i = 0; i < 8 && view.IsPending(); ++i) {
        board.online.Pump();
        view.Pump();
    }
    int32_t mech[Yx::OxilLeaderboard::kMechDetailCount];
    for (auto _ : state) {
        view.PageDown(10);
        if (view.FirstRow() >= 80)
            view.PageUp(0);
        for (int64_t i = 0; i < 10; ++i) {
            benchmark::DoNotOptimize(view.GetRankAt(i));
            benchmark::DoNotOptimize(view.GetPlayerAt(i));
            benchmark::DoNotOptimize(view.GetRatingAt(i));
            benchmark::DoNotOptimize(view.GetLevelAt(i));
            view.GetMechDetails(i, mech);
            benchmark::DoNotOptimize(mech);
        }
    }
}
BENCHMARK(ShowAPage)->MinTime(Yx::bench::MinTime(0.2));

}  // namespace
