// The profile's platform calls through the daemon's client report what the
// in-process client reports for the same script.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/online/daemon_fixture.h"
#include "support/online_fixture.h"

namespace Yx::test {
namespace {

// One side of the comparison: a client with its listener, how the script
// sets a failure switch, and how it hears count lines.
struct ScriptSide {
    // Client and listener are held by reference and must outlive the script.
    PlatformClient& client;
    RecordingListener& listener;
    // Arms a failure for the next call of one operation: directly on the hub on one side, over the
    // controller connection on the other.
    std::function<bool(OnlineOp, OnlineFailure)> failNext;
    // The in-process side ignores the count, because one pump delivers what is due; the socket
    // side needs it to know when to stop waiting.
    std::function<Lines(size_t)> hear;
};

// Writes the calls' answers and the reports they cause into one list, so the comparison covers
// their order too. Each asynchronous step is heard before the next begins, as later steps use what
// the listener recorded.
Lines RunScript(ScriptSide& side) {
    PlatformClient& client = side.client;
    RecordingListener& listener = side.listener;
    Lines lines;
    auto note = [&](const std::string& what, bool answer) { lines.push_back(what + (answer ? " yes" : " no")); };
    auto hear = [&](size_t count) {
        for (std::string& line : side.hear(count))
            lines.push_back(std::move(line));
    };
    note("services", client.HasUserInterface() && client.HasFriendsInterface() && client.HasUserStatsInterface());
    note("overlay", client.OpenOverlayPage("Achievements"));
    note("unknown achievement", client.SetAchievement("-1"));
    note("achievement", client.SetAchievement(kProfileAchievementNames[2]));
    // The armed failure does not change what StoreStats returns: the call still answers yes, and
    // the failure shows in the report as "stats-stored 1 1 failed no-space".
    note("switch", side.failNext(OnlineOp::kStoreStats, OnlineFailure::kNoSpace));
    note("store", client.StoreStats());
    hear(1);
    note("request", client.RequestCurrentStats());
    hear(1);
    // Neither side registers this board. The search itself succeeds and finds nothing, "board 0
    // ok", unlike the I/O failure below, "board 0 failed".
    client.FindLeaderboard("LEADERBOARD_ID_MOON", &listener);
    hear(1);
    note("switch", side.failNext(OnlineOp::kFindLeaderboard, OnlineFailure::kIoFailure));
    client.FindLeaderboard(kProfileBoardNames[0], &listener);
    hear(1);
    // The same search again: the switch was spent on the call before, so this one finds the board.
    client.FindLeaderboard(kProfileBoardNames[0], &listener);
    hear(1);
    // Valid only after the report above; the earlier searches gave board 0.
    const uint64_t board = listener.board;
    const EntryDetails details = PackStatColumns({{5, 77}});
    client.UploadLeaderboardScore(board, LeaderboardUpload::kKeepBest, 250, details.data(), kLeaderboardDetailCount,
                                  &listener);
    hear(1);
    lines.push_back("count " + std::to_string(client.LeaderboardEntryCount(board)));
    // Emptied so that the entry examined below can only come from this download.
    listener.entries.clear();
    client.DownloadLeaderboardEntries(board, LeaderboardRequest::kGlobalAroundUser, -49, 50, &listener);
    hear(1);
    // Without exactly one entry the column line is missing and the comparison fails, instead of
    // the index going out of range.
    if (listener.entries.size() == 1)
        lines.push_back("column " + std::to_string(UnpackStatColumns(DetailsOf(listener.entries[0]))[0].value));
    note("switch", side.failNext(OnlineOp::kDownloadEntries, OnlineFailure::kIoFailure));
    const uint64_t self = client.UserId();
    client.DownloadLeaderboardEntriesForUsers(board, &self, 1, &listener);
    hear(1);
    return lines;
}

// The two transcripts are compared with each other and then with a literal list, because two sides
// that agree could still both be wrong.
TEST(DaemonProfile, TheDaemonsClientReportsWhatTheHubClientReports) {
    Lines viaHub;
    {
        OnlineHub hub;
        const uint64_t user = hub.AddUser("Ann");
        hub.AddLeaderboard(kProfileBoardNames[0]);
        hub.SetAchievementNames(kProfileAchievementNames, uint32_t(std::size(kProfileAchievementNames)));
        HubClient client(hub, user);
        ASSERT_TRUE(client.Init());
        RecordingListener listener;
        listener.client = &client;
        client.AddListener(&listener);
        ScriptSide side{client, listener,
                        [&](OnlineOp op, OnlineFailure how) { return hub.FailNext(user, op, how); },
                        [&](size_t) {
                            // One pump is enough here: the hub lives in this process and no socket
                            // lies between call and report.
                            client.RunCallbacks();
                            return listener.Take();
                        }};
        viaHub = RunScript(side);
        // Declared after the client, the listener is destroyed before it, so it is unregistered
        // first.
        client.RemoveListener(&listener);
    }
    Lines viaDaemon;
    {
        ThreadedDaemon daemon;
        DaemonControl control;
        ASSERT_TRUE(control.Connect(daemon.Address(), daemon.Credential()));
        // The board and the achievement names have to exist before the script runs, just as on the
        // hub side, or its searches and unlocks would answer differently.
        ASSERT_TRUE(control.AddLeaderboard(kProfileBoardNames[0]));
        ASSERT_TRUE(control.SetAchievementNames(kProfileAchievementNames, uint32_t(std::size(kProfileAchievementNames))));
        // Declared after the daemon, so the client is gone before the daemon's thread is stopped.
        DaemonPeer ann(daemon.Client(1, "Ann"));
        ScriptSide side{*ann.client, ann.listener,
                        [&](OnlineOp op, OnlineFailure how) { return control.FailNext(ann.Id(), op, how); },
                        [&](size_t count) { return ann.Hear(count); }};
        viaDaemon = RunScript(side);
    }
    EXPECT_EQ(viaDaemon, viaHub);
    EXPECT_EQ(viaHub, (Lines{"services yes", "overlay yes", "unknown achievement no", "achievement yes", "switch yes",
                             "store yes", "stats-stored 1 1 failed no-space", "request yes", "stats-received 1 1 ok",
                             "board 0 ok", "switch yes", "board 0 failed", "board 1 ok",
                             "uploaded changed rank 1 ok", "count 1", "downloaded 1 ok", "column 77", "switch yes",
                             "downloaded 0 failed"}));
}

}  // namespace
}  // namespace Yx::test
