/*
 * Adds users to an online hub and drives it through their clients, comparing what the recording
 * listeners hear with expected lines. A client call answers at once whether it was accepted, while
 * its result reaches the listener when that client is pumped, so the tests pump between a call and
 * the check of its outcome. The leaderboard test builds up one board step by step, and its later
 * downloads depend on the scores, details and friends set before them.
 */
#include <string>
#include <vector>

#include "platform/online/online_hub.h"
#include "platform/online/online_hub_fixture.h"

namespace Yx::test {
namespace {

TEST_F(OnlineHubTest, AchievementsAreKeptOnlyWhenStored) {
    AddPeers(2);
    ASSERT_TRUE(Client(0).RequestCurrentStats());
    EXPECT_EQ(Pump(0), Lines{"stats-received 1 1 ok"});
    ASSERT_TRUE(Client(0).SetAchievement("FIRST_WIN"));
    EXPECT_FALSE(Client(0).SetAchievement(""));
    EXPECT_FALSE(Client(0).SetAchievement(std::string(kAchievementMaxNameBytes + 1, 'a').c_str()));
    // Set but not yet stored: the hub does not report the achievement until StoreStats has been
    // called.
    EXPECT_FALSE(hub.IsAchievementStored(Id(0), "FIRST_WIN"));
    ASSERT_TRUE(Client(0).StoreStats());
    // The stored state is visible as soon as StoreStats returns; only the event has to wait for
    // the Pump below.
    EXPECT_TRUE(hub.IsAchievementStored(Id(0), "FIRST_WIN"));
    EXPECT_FALSE(hub.IsAchievementStored(Id(1), "FIRST_WIN"));
    EXPECT_EQ(Pump(0), Lines{"stats-stored 1 1 ok"});
}

TEST_F(OnlineHubTest, LeaderboardsRankKeepTheBestAndDownloadRanges) {
    AddPeers(5);
    ASSERT_TRUE(hub.AddLeaderboard("Wins"));
    EXPECT_FALSE(hub.AddLeaderboard("Wins"));
    RecordingListener& listener = *peers[0].listener;
    // Looking up an unknown board is still an accepted call. The miss shows in its result, as
    // board 0 without a failure.
    ASSERT_NE(Client(0).FindLeaderboard("Losses", &listener), kOnlineCallFailed);
    EXPECT_EQ(Pump(0), Lines{"board 0 ok"});
    ASSERT_NE(Client(0).FindLeaderboard("Wins", &listener), kOnlineCallFailed);
    EXPECT_EQ(Pump(0), Lines{"board 1 ok"});
    const uint64_t board = listener.board;

    int32_t details[kLeaderboardDetailCount];
    for (int32_t i = 0; i < kLeaderboardDetailCount; ++i)
        details[i] = i * 1000 + 7;
    // Users 1-4 score 50, 70, 70, 10: ranks 3, 1, 2, 4 (a tie goes to the
    // lower id).
    const int32_t scores[] = {50, 70, 70, 10};
    // Only user 1 sends the whole block; the others send one detail, which the padding checks at
    // the end rely on.
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(
            Client(i).UploadLeaderboardScore(board, LeaderboardUpload::kKeepBest, scores[i], details,
                                             i == 0 ? kLeaderboardDetailCount : 1, peers[size_t(i)].listener.get()),
            kOnlineCallFailed);
        Pump(i);
    }
    // Keep-best leaves a lower score in place; force replaces it.
    ASSERT_NE(
        Client(1).UploadLeaderboardScore(board, LeaderboardUpload::kKeepBest, 60, nullptr, 0, peers[1].listener.get()),
        kOnlineCallFailed);
    // 60 is below the stored 70, so user 2 keeps his score and, by the lower id, first rank over
    // user 3.
    EXPECT_EQ(Pump(1), Lines{"uploaded kept rank 1 ok"});
    ASSERT_NE(Client(3).UploadLeaderboardScore(board, LeaderboardUpload::kForceUpdate, 5, nullptr, 0,
                                               peers[3].listener.get()),
              kOnlineCallFailed);
    EXPECT_EQ(Pump(3), Lines{"uploaded changed rank 4 ok"});
    // Only one board was added, so board + 1 names none and the upload is refused at once, with no
    // result to pump for.
    EXPECT_EQ(Client(0).UploadLeaderboardScore(board + 1, LeaderboardUpload::kKeepBest, 1, nullptr, 0, &listener),
              kOnlineCallFailed);
    EXPECT_EQ(Client(0).UploadLeaderboardScore(board, LeaderboardUpload::kKeepBest, 1, details,
                                               kLeaderboardDetailCount + 1, &listener),
              kOnlineCallFailed);

    // Downloads as "user:rank:score" (ranks: 2, 3, 1, 4).
    auto download = [&](auto start) {
        // Cleared so that the text comes from this download alone. The call made by start must
        // belong to client 0, the one pumped here.
        listener.entries.clear();
        EXPECT_NE(start(), kOnlineCallFailed);
        Pump(0);
        std::string text;
        for (const LeaderboardEntry& entry : listener.entries)
            text += (text.empty() ? "" : " ") + Account(entry.user) + ":" + std::to_string(entry.globalRank) + ":" +
                    std::to_string(entry.score);
        return text;
    };
    auto range = [&](LeaderboardRequest request, int32_t start, int32_t end) {
        return download([&] { return Client(0).DownloadLeaderboardEntries(board, request, start, end, &listener); });
    };
    EXPECT_EQ(range(LeaderboardRequest::kGlobal, 1, 100), "2:1:70 3:2:70 1:3:50 4:4:5");
    EXPECT_EQ(range(LeaderboardRequest::kGlobal, 2, 3), "3:2:70 1:3:50");
    EXPECT_EQ(range(LeaderboardRequest::kGlobal, 5, 9), "");
    // Offsets count from the caller's own rank: user 1 is third, so -1 to 1 asks for ranks 2 to 4.
    EXPECT_EQ(range(LeaderboardRequest::kGlobalAroundUser, -1, 1), "3:2:70 1:3:50 4:4:5");
    EXPECT_EQ(range(LeaderboardRequest::kGlobalAroundUser, -49, 50), "2:1:70 3:2:70 1:3:50 4:4:5");
    const uint64_t friends[] = {Id(3)};
    ASSERT_TRUE(hub.SetFriends(Id(0), friends, 1));
    // The caller is listed along with his friends, ranks stay global, and the bounds 0 and 0 do
    // not cut the list.
    EXPECT_EQ(range(LeaderboardRequest::kFriends, 0, 0), "1:3:50 4:4:5");
    const uint64_t listed[] = {Id(3), Id(1), Id(4)};
    // Entries come in rank order, not in the order listed, and user 5, who never uploaded, is left
    // out.
    EXPECT_EQ(download([&] { return Client(0).DownloadLeaderboardEntriesForUsers(board, listed, 3, &listener); }),
              "2:1:70 4:4:5");
    EXPECT_EQ(Client(0).DownloadLeaderboardEntriesForUsers(board, listed, -1, &listener), kOnlineCallFailed);

    // The details travel whole; a short block is padded with zeros.
    listener.entries.clear();
    range(LeaderboardRequest::kGlobal, 2, 3);
    ASSERT_EQ(listener.entries.size(), 2u);
    // Rank 3 is user 1, whose last detail is 63 * 1000 + 7; rank 2 is user 3, who sent just the
    // first one.
    EXPECT_EQ(listener.entries[1].details[63], 63007);
    EXPECT_EQ(listener.entries[0].details[0], 7);
    EXPECT_EQ(listener.entries[0].details[1], 0);
    // Outside its RunCallbacks a download is gone.
    LeaderboardEntry entry;
    Client(0).RunCallbacks();
    EXPECT_FALSE(Client(0).DownloadedEntry(listener.download, 0, &entry));
}

}  // namespace
}  // namespace Yx::test
