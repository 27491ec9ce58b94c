#include "net/net_profile.h"

#include <gtest/gtest.h>

#include <cstring>

#include "net/net_stat_reader.h"
#include "net/net_stat_row.h"
#include "platform/online/hub_client.h"
#include "platform/online/online_hub.h"

namespace Yx {
namespace {

struct CallbackLog final : NetProfileCallbacks {
    void OnStart() override { ++starts; }
    void OnSignInChanged(bool, bool, int32_t) override { ++signInChanges; }
    void OnAchievementWriteFailed(bool noSpace) override {
        ++writeFailures;
        lastNoSpace = noSpace;
    }
    int starts = 0;
    int signInChanges = 0;
    int writeFailures = 0;
    bool lastNoSpace = false;
};

// Declaration order matters: the hub must exist before AddUser is called on it, and the user's id
// before the client is built from both.
struct Hub {
    Hub() : user(hub.AddUser("Ann")), client(hub, user) { client.Init(); }
    OnlineHub hub;
    uint64_t user;
    HubClient client;
};

TEST(NetProfile, UnlocksAreNamedStoredOncePerFrameAndFailedStoresReported) {
    Hub h;
    const char* names[] = {"FirstBlood", "12"};
    h.hub.SetAchievementNames(names, 2);
    CallbackLog log;
    NetProfile profile(h.client, 0, &log);
    EXPECT_EQ(profile.UserId(), h.user);
    profile.SetAchievementName(3, "FirstBlood");
    EXPECT_TRUE(profile.UnlockAchievement(3));
    EXPECT_TRUE(profile.UnlockAchievement(12));   // unnamed: its decimal text
    EXPECT_FALSE(profile.UnlockAchievement(13));  // not one of the application's
    // So far the unlocks are only noted: callbacks without a tick store nothing. The tick below
    // sends the store, even with its second argument false, and the callbacks after it complete
    // it.
    h.client.RunCallbacks();
    EXPECT_FALSE(h.hub.IsAchievementStored(h.user, "FirstBlood"));

    profile.Tick(0.f, false);
    EXPECT_EQ(log.starts, 0);  // no input yet
    h.client.RunCallbacks();
    EXPECT_TRUE(h.hub.IsAchievementStored(h.user, "FirstBlood"));
    EXPECT_TRUE(h.hub.IsAchievementStored(h.user, "12"));
    profile.Tick(0.f);
    profile.Tick(0.f);
    EXPECT_EQ(log.starts, 1);

    // A failed store is a failure, with the platform's no-space flag.
    h.hub.FailNext(h.user, OnlineOp::kStoreStats, OnlineFailure::kNoSpace);
    // Achievement 3 is already stored, yet unlocking it again is accepted and leads to a new
    // store, the one that meets the failure armed above.
    EXPECT_TRUE(profile.UnlockAchievement(3));
    profile.Tick(0.f);
    h.client.RunCallbacks();
    EXPECT_EQ(log.writeFailures, 1);
    EXPECT_TRUE(log.lastNoSpace);
    EXPECT_EQ(log.signInChanges, 0);
}

TEST(NetProfile, EachSignInChangeIsReportedOnce) {
    Hub h;
    CallbackLog log;
    NetProfile profile(h.client, 0, &log);
    // The second field is the running total after a step. The user begins logged on, so the first
    // step adds nothing; going off gives 1, staying off keeps 1, coming back gives 2.
    const struct {
        bool loggedOn;
        int changes;
    } steps[] = {{true, 0}, {false, 1}, {false, 1}, {true, 2}, {true, 2}};
    for (const auto& s : steps) {
        h.hub.SetLoggedOn(h.user, s.loggedOn);
        profile.Tick(0.f);
        EXPECT_EQ(log.signInChanges, s.changes);
    }
}

TEST(NetProfile, WithoutStatisticsEveryUnlockFails) {
    Hub h;
    h.hub.SetInterfaces(h.user, OnlineInterfaces{true, true, false});
    NetProfile profile(h.client, 0, nullptr);
    EXPECT_FALSE(profile.UnlockAchievement(1));
    profile.Tick(0.f);
    NullOnline none;
    NetProfile offline(none, 0, nullptr);
    EXPECT_EQ(offline.UserId(), 0u);
    EXPECT_FALSE(offline.UnlockAchievement(1));
}

// Records the reader's platform requests; results are given by hand.
class RequestLog final : public NullOnline {
public:
    bool HasUserStatsInterface() const override { return true; }
    OnlineCall FindLeaderboard(const char*, OnlineListener*) override { return ++calls; }
    OnlineCall DownloadLeaderboardEntries(uint64_t, LeaderboardRequest r, int32_t s, int32_t e,
                                          OnlineListener*) override {
        request = r;
        start = s;
        end = e;
        ++downloads;
        return ++calls;
    }
    OnlineCall DownloadLeaderboardEntriesForUsers(uint64_t, const uint64_t*, int32_t count, OnlineListener*) override {
        userCount = count;
        ++downloads;
        return ++calls;
    }
    // Counter and handle in one: requests return it after incrementing, so the first handle is 1,
    // and tests quote it as the call being answered.
    OnlineCall calls = 0;
    int downloads = 0;
    // The last range request. A query that asks for no range leaves the previous case's numbers
    // here, so the loop below skips them after a failure.
    LeaderboardRequest request = LeaderboardRequest::kGlobal;
    int32_t start = 0, end = 0, userCount = 0;
};

TEST(NetStatReader, RequestsByQueryKind) {
    RequestLog platform;
    NetStatRowList rows;
    NetStatReaderImpl reader(platform);
    NetLeaderboardQuery empty(NetLeaderboardQuery::kGlobal, 0);
    EXPECT_EQ(reader.Start(&empty, &rows), 2);
    EXPECT_EQ(reader.GetState(), NetStatReaderImpl::kIdle);

    // Ranges include both ends. Around the user, 100 rows give -49 to 50, 1 row gives 0 to 0, and
    // 5000 is cut to the same window as 100. A global query counts from firstRow: 5 with 10 rows
    // ends at 5 + 10 - 1 = 14. Friends ignore both settings, and the unknown kind 9 fails once the
    // search has answered.
    const struct {
        int32_t kind;
        int32_t rowCount;
        int32_t state;
        LeaderboardRequest request;
        int32_t start, end;
    } cases[] = {
        {NetLeaderboardQuery::kAroundUser, 100, 10, LeaderboardRequest::kGlobalAroundUser, -49, 50},
        {NetLeaderboardQuery::kAroundUser, 1, 10, LeaderboardRequest::kGlobalAroundUser, 0, 0},
        {NetLeaderboardQuery::kAroundUser, 5000, 10, LeaderboardRequest::kGlobalAroundUser, -49, 50},
        {NetLeaderboardQuery::kGlobal, 10, 10, LeaderboardRequest::kGlobal, 5, 14},
        {NetLeaderboardQuery::kFriends, 10, 10, LeaderboardRequest::kFriends, 0, 0},
        {9, 10, 3, LeaderboardRequest::kGlobal, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        NetLeaderboardQuery query(c.kind, 0);
        query.name = "Kills";
        query.rowCount = c.rowCount;
        query.firstRow = 5;
        // Downloads of earlier cases are left unanswered, so the reader must accept a new query
        // while still in a download state.
        ASSERT_EQ(reader.Start(&query, &rows), 0);
        EXPECT_EQ(reader.GetState(), NetStatReaderImpl::kSearching);
        reader.Update();  // no handle yet
        EXPECT_EQ(reader.GetState(), NetStatReaderImpl::kSearching);
        const int downloads = platform.downloads;
        reader.OnLeaderboardFound(platform.calls, true, 77);
        reader.Update();
        EXPECT_EQ(reader.GetState(), c.state);
        if (c.state == NetStatReaderImpl::kFailed) {
            EXPECT_EQ(platform.downloads, downloads);
            continue;
        }
        EXPECT_EQ(platform.request, c.request);
        EXPECT_EQ(platform.start, c.start);
        EXPECT_EQ(platform.end, c.end);
    }

    Array<uint64_t> users;
    for (uint64_t i = 1; i <= 150; ++i)
        users.PushBack(i);
    NetLeaderboardQuery listed(users, 0);
    listed.name = "Kills";
    ASSERT_EQ(reader.Start(&listed, &rows), 0);
    reader.OnLeaderboardFound(platform.calls, true, 77);
    reader.Update();
    EXPECT_EQ(reader.GetState(), NetStatReaderImpl::kDownloadingUsers);
    EXPECT_EQ(platform.userCount, 100);
}

TEST(NetStatReader, DetailsDecodeWithinTheBlock) {
    int32_t details[kLeaderboardDetailCount] = {};
    NetStatRow row;
    NetStatReaderImpl::DecodeDetails(details, row);
    EXPECT_TRUE(row.keys.IsEmpty());

    // A count of 255 pairs: 51 fit, the rest lie beyond the block.
    uint8_t block[kNetLeaderboardDetailBytes];
    std::memset(block, 0, sizeof(block));
    block[0] = 255;
    // Byte 0 is the count; pairs of five bytes follow, a key and a four-byte value, low byte
    // first. 51 pairs end at 1 + 5 * 51 = 256, the size of the block, while the claimed 255 would
    // need 1276 bytes.
    for (uint32_t i = 0; i < 51; ++i) {
        block[1 + 5 * i] = uint8_t(i);
        block[2 + 5 * i] = uint8_t(i + 1);
        block[5 + 5 * i] = 0x80;  // negative values survive
    }
    std::memcpy(details, block, sizeof(block));
    NetStatReaderImpl::DecodeDetails(details, row);
    ASSERT_EQ(row.keys.Count(), 51u);
    const NetTypedParam* last = row.FindValue(50);
    ASSERT_NE(last, nullptr);
    int32_t value = 0;
    std::memcpy(&value, last->data.Data(), 4);
    EXPECT_EQ(value, int32_t(0x80000033u));
}

TEST(NetLeaderboardQueue, QueriesRunInTurnAndUploadsReadBack) {
    Hub h;
    const uint64_t bob = h.hub.AddUser("Bob");
    h.hub.AddLeaderboard("Kills");
    h.hub.AddLeaderboard("Waves");
    const uint64_t kills = h.hub.LeaderboardHandle("Kills");
    const uint64_t waves = h.hub.LeaderboardHandle("Waves");
    // Entries as the leaderboard upload writes them.
    NetLeaderboardEntry entry;
    entry.SetInt32(1, 50, true);
    entry.SetInt32(7, -3);
    entry.SetInt32(300, 9);  // travels as key 44
    int32_t details[kLeaderboardDetailCount];
    NetLeaderboardDetails(entry, details);
    h.hub.SetLeaderboardEntry(kills, h.user, NetLeaderboardScore(entry), details);
    int32_t none[kLeaderboardDetailCount] = {};
    h.hub.SetLeaderboardEntry(kills, bob, 80, none);
    h.hub.SetLeaderboardEntry(waves, h.user, 12, none);

    NetLeaderboardQueue queue(h.client);
    NetStatRowList rows;
    NetLeaderboardQuery global(NetLeaderboardQuery::kGlobal, 2);
    global.name = "Kills";
    // The board's score comes back under this key, beside the keys decoded from the details.
    global.scoreKey = 1;
    NetLeaderboardQuery mine(NetLeaderboardQuery::kUser, 2);
    mine.name = "Waves";
    mine.scoreKey = 20;
    mine.SetUser(&h.user);
    NetLeaderboardQuery missing(NetLeaderboardQuery::kGlobal, 2);
    missing.name = "Nothing";
    EXPECT_EQ(queue.Submit(global, &rows), 0);
    EXPECT_EQ(queue.Submit(mine, &rows), 0);
    EXPECT_EQ(queue.Submit(missing, &rows), 0);
    // Three were submitted but two are pending: the first went to the reader at once and no longer
    // counts.
    EXPECT_EQ(queue.PendingCount(), 2u);
    EXPECT_EQ(rows.header[0], NetLeaderboardQuery::kGlobal);
    // Callbacks come before Update so that a frame's answers are used in the same frame. The
    // queries run one after another, and twelve frames are enough for the three.
    for (int frame = 0; frame < 12; ++frame) {
        h.client.RunCallbacks();
        queue.Update();
    }
    EXPECT_EQ(queue.PendingCount(), 0u);
    EXPECT_EQ(queue.Reader().GetState(), NetStatReaderImpl::kFailed);  // the last board does not exist

    ASSERT_EQ(rows.rows.Count(), 2u);  // Ann's rows of both boards merged
    const NetStatRow& best = rows.rows[0];
    EXPECT_EQ(best.user, bob);
    EXPECT_EQ(best.value, 1u);
    EXPECT_STREQ(best.name.CStr(), "Bob");
    const NetStatRow& ann = rows.rows[1];
    EXPECT_EQ(ann.user, h.user);
    EXPECT_EQ(ann.kind, 2);
    // Key 1 is the Kills score, 7 and 44 come from its details, and 20 is the Waves score: the
    // second query added to Ann's row instead of replacing it.
    const struct {
        uint32_t key;
        int32_t value;
    } expected[] = {{1, 50}, {7, -3}, {44, 9}, {20, 12}};
    ASSERT_EQ(ann.keys.Count(), 4u);
    for (const auto& e : expected) {
        SCOPED_TRACE(e.key);
        const NetTypedParam* value = ann.FindValue(e.key);
        ASSERT_NE(value, nullptr);
        int32_t read = 0;
        std::memcpy(&read, value->data.Data(), 4);
        EXPECT_EQ(read, e.value);
    }

    h.hub.SetLoggedOn(h.user, false);
    EXPECT_EQ(queue.Submit(global, &rows), 5);
}

}  // namespace
}  // namespace Yx
