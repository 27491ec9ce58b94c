#include "profile/game_leaderboard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "profile/oxil_leaderboard.h"
#include "support/online_fixture.h"

namespace Yx {
namespace {

constexpr const char* kLifetime = test::kProfileBoardNames[0];

// The fixture's lifetime board grown to 150 entries: 147 players above the
// fixture's three, scored so that player k has rank 147 - k.
class LeaderboardView : public ::testing::Test {
protected:
    void SetUp() override {
        for (int32_t k = 0; k < 147; ++k) {
            const std::string name = "Player" + std::to_string(k);
            const uint64_t user = online.hub.AddUser(name.c_str());
            players[k] = user;
            ASSERT_TRUE(online.Upload(user, kLifetime, 2000 + 10 * k, {{2, 2000 + 10 * k}, {37, k}}));
        }
    }
    // Runs the platform and the view until the window is taken over.
    void Settle(GameLeaderboard& view) {
        for (int i = 0; i < 20 && view.IsPending(); ++i) {
            online.Pump();
            view.Pump();
        }
        ASSERT_FALSE(view.IsPending());
    }
    // A view on the lifetime board with the window of ranks 1-100.
    void Open(OxilLeaderboard& view) {
        ASSERT_EQ(view.Request(false, false, 0, 10), 0);
        Settle(view);
        ASSERT_EQ(view.RowCount(), 100);
    }

    test::ProfileOnlineFixture online;
    uint64_t players[147] = {};
};

TEST_F(LeaderboardView, RefusedRequestsStayPendingUntilTheReaderIsSeenIdle) {
    OxilLeaderboard view(*online.client);
    // No board name: the reader refuses it.
    EXPECT_EQ(view.Request(false, false, 1, 10), 2);
    EXPECT_TRUE(view.IsPending());
    view.Update();
    EXPECT_FALSE(view.IsPending());
    EXPECT_EQ(view.GetState(), GameLeaderboard::kStateIdle);
    // No logged-on user.
    online.hub.SetLoggedOn(online.local, false);
    EXPECT_EQ(view.Request(false, false, 0, 10), 5);
    EXPECT_TRUE(view.IsPending());
    view.Update();
    EXPECT_FALSE(view.IsPending());
    EXPECT_EQ(view.RowCount(), 0);
}

TEST_F(LeaderboardView, AFailedDownloadLeavesNoRows) {
    OxilLeaderboard view(*online.client);
    ASSERT_TRUE(online.hub.FailNext(online.local, OnlineOp::kDownloadEntries, OnlineFailure::kIoFailure));
    EXPECT_EQ(view.Request(false, false, 0, 10), 0);
    EXPECT_EQ(view.GetState(), GameLeaderboard::kStateWorking);
    Settle(view);
    EXPECT_EQ(view.GetState(), GameLeaderboard::kStateFailed);
    EXPECT_EQ(view.RowCount(), 0);
    EXPECT_EQ(view.PageDown(1), 2);
}

TEST_F(LeaderboardView, PagesWithinAndBeyondTheWindow) {
    OxilLeaderboard view(*online.client);
    EXPECT_EQ(view.GetTotalRows(), 0);  // no board found yet
    Open(view);
    EXPECT_EQ(view.GetTotalRows(), 150);
    EXPECT_EQ(view.GetState(), GameLeaderboard::kStateFinished);
    EXPECT_EQ(view.FirstRow(), 0);
    EXPECT_EQ(view.GetRankAt(0), 1);
    EXPECT_EQ(view.GetPlayerAt(0), String("Player146"));
    EXPECT_EQ(view.GetRatingAt(1), 2000 + 10 * 145);

    // Inside the window: no request.
    EXPECT_EQ(view.PageDown(10), 0);
    EXPECT_EQ(view.FirstRow(), 10);
    EXPECT_FALSE(view.IsPending());
    EXPECT_TRUE(view.AnyMoreRows(false));
    // Up by 0 or by more than the first row: the top.
    EXPECT_EQ(view.PageUp(0), 0);
    EXPECT_EQ(view.FirstRow(), 0);
    view.PageDown(10);
    EXPECT_EQ(view.PageUp(11), 0);
    EXPECT_EQ(view.FirstRow(), 0);
    EXPECT_FALSE(view.AnyMoreRows(false));

    // Beyond the window: ranks 51-150 are asked for, rank 96 on top.
    EXPECT_EQ(view.PageDown(95), 0);
    EXPECT_TRUE(view.IsPending());
    EXPECT_EQ(view.TopRank(), 96);
    // Paging while the reader works is refused.
    EXPECT_EQ(view.PageDown(1), 2);
    EXPECT_EQ(view.PageUp(1), 0);  // up by more than the first row: the top
    Settle(view);
    ASSERT_EQ(view.RowCount(), 100);
    EXPECT_EQ(view.FirstRow(), 45);
    EXPECT_EQ(view.GetRankAt(0), 96);
    EXPECT_EQ(view.GetRankAt(-45), 51);

    // Past the last row: moved nowhere, answered 0.
    EXPECT_EQ(view.PageDown(60), 0);
    EXPECT_EQ(view.FirstRow(), 45);
    EXPECT_FALSE(view.IsPending());

    // To the board's end: ranks 101-150, the last page partly filled.
    EXPECT_EQ(view.PageDown(50), 0);
    Settle(view);
    EXPECT_EQ(view.RowCount(), 50);
    EXPECT_EQ(view.GetRankAt(0), 146);
    EXPECT_EQ(view.GetNumRows(), 5);
    EXPECT_FALSE(view.AnyMoreRows(true));
}

TEST_F(LeaderboardView, NegativeMovesAndRowsOutsideTheWindowAnswerNothing) {
    OxilLeaderboard view(*online.client);
    Open(view);
    view.PageDown(20);
    struct Case {
        const char* what;
        int64_t index;
    };
    const Case rows[] = {
        {"before the rows", -21},
        {"after the rows", 80},
        {"far below", std::numeric_limits<int64_t>::min()},
        {"far above", std::numeric_limits<int64_t>::max()},
        {"beyond 2^31 - first row", int64_t(std::numeric_limits<int32_t>::max()) - 10},
    };
    for (const Case& c : rows) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(view.RowAt(c.index), nullptr);
        EXPECT_EQ(view.GetRankAt(c.index), 0);
        EXPECT_EQ(view.GetPlayerAt(c.index), String());
        EXPECT_EQ(view.GetRatingAt(c.index), 0);
        EXPECT_EQ(view.GetDetailAt(2, c.index), nullptr);
        EXPECT_EQ(view.GetLevelAt(c.index), 1);
    }
    EXPECT_NE(view.RowAt(-20), nullptr);
    // A negative move is refused and changes nothing.
    EXPECT_EQ(view.PageDown(-5), 2);
    EXPECT_EQ(view.PageUp(-5), 2);
    EXPECT_EQ(view.PageDown(std::numeric_limits<int32_t>::min()), 2);
    EXPECT_EQ(view.FirstRow(), 20);
    EXPECT_FALSE(view.IsPending());
    // A huge move down is past the last row.
    EXPECT_EQ(view.PageDown(std::numeric_limits<int32_t>::max()), 0);
    EXPECT_EQ(view.FirstRow(), 20);
}

TEST_F(LeaderboardView, FriendsNeverAskForAnotherWindow) {
    OxilLeaderboard view(*online.client);
    ASSERT_EQ(view.Request(true, false, 0, 1), 0);
    Settle(view);
    ASSERT_EQ(view.RowCount(), 2);  // the two friends with entries
    EXPECT_EQ(view.PageDown(1), 0);
    EXPECT_EQ(view.FirstRow(), 1);
    EXPECT_FALSE(view.IsPending());
    EXPECT_EQ(view.PageUp(1), 0);
    EXPECT_EQ(view.FirstRow(), 0);
    EXPECT_FALSE(view.IsPending());
}

TEST_F(LeaderboardView, AroundMePlacesThePlayerInTheMiddleOfThePage) {
    // Between players 96 and 97: rank 51.
    ASSERT_TRUE(online.Upload(online.local, kLifetime, 2965, {{2, 2965}}));
    OxilLeaderboard view(*online.client);
    ASSERT_EQ(view.Request(false, true, 0, 10), 0);
    Settle(view);
    EXPECT_FALSE(view.AroundMe());
    EXPECT_EQ(view.FirstRow(), 44);
    EXPECT_EQ(view.GetRankAt(5), 51);
    EXPECT_EQ(view.FindMyRow(10), 5);
    EXPECT_EQ(view.FindMyRow(5), 0);  // not among the first five
    view.PageDown(5);
    EXPECT_EQ(view.FindMyRow(10), 0);  // the first visible row

    // At the top of the board the page starts at the first row.
    ASSERT_TRUE(online.Upload(online.local, kLifetime, 99999, {{2, 99999}}));
    ASSERT_EQ(view.Request(false, true, 0, 10), 0);
    Settle(view);
    EXPECT_EQ(view.FirstRow(), 0);
    EXPECT_EQ(view.GetRankAt(0), 1);
}

TEST_F(LeaderboardView, ANewRequestReplacesOneUnderWay) {
    OxilLeaderboard view(*online.client);
    ASSERT_EQ(view.Request(false, false, 0, 10), 0);
    ASSERT_EQ(view.Request(true, false, 0, 10), 0);
    Settle(view);
    // Only the friends' rows: the global window never merged into them.
    EXPECT_EQ(view.RowCount(), 2);
    EXPECT_TRUE(view.Friends());
}

TEST_F(LeaderboardView, SetRowsCancelsAndCopies) {
    OxilLeaderboard view(*online.client);
    NetStatRowList kept;
    NetStatRow row;
    const uint64_t user = 77;
    row.SetUser(&user);
    row.value = 3;
    kept.rows.PushBack(row);
    ASSERT_EQ(view.Request(false, false, 0, 10), 0);
    view.SetRows(kept);
    EXPECT_FALSE(view.IsPending());
    EXPECT_EQ(view.GetState(), GameLeaderboard::kStateIdle);
    online.Pump(3);
    view.Pump();
    ASSERT_EQ(view.RowCount(), 1);
    EXPECT_EQ(view.GetRankAt(0), 3);
}

}  // namespace
}  // namespace Yx
