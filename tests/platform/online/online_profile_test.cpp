// The platform services the profile relies on, through the shared fixture:
// services switched off, overlay pages, achievements and failed stores,
// board ranges and totals, failure switches, and calls that never hang.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/online/online_hub.h"
#include "platform/online/online_hub_fixture.h"
#include "support/online_fixture.h"

namespace Yx::test {
namespace {

// The fixture with a recording listener registered on the local client.
class ProfileOnline : public ProfileOnlineFixture {
public:
    // The base constructor has already made the client, so the listener can be tied to it and
    // registered here.
    explicit ProfileOnline(uint32_t seed = 1) : ProfileOnlineFixture(seed) {
        listener.client = client.get();
        client->AddListener(&listener);
    }
    // The listener is a member of this class and is destroyed before the base and its client, so
    // it has to be unregistered first or the client would keep a dangling pointer.
    ~ProfileOnline() { client->RemoveListener(&listener); }

    Lines Heard(int pumps = 1) {
        // Pumping comes before taking, so the lines include what these pumps deliver as well as
        // lines not yet taken. Taking empties the record, which lets a later call show that
        // nothing more arrived.
        Pump(pumps);
        return listener.Take();
    }
    // A download's entries as "account:rank:score".
    std::string Entries() {
        std::string text;
        for (const LeaderboardEntry& entry : listener.entries)
            text += (text.empty() ? "" : " ") + Account(entry.user) + ":" + std::to_string(entry.globalRank) + ":" +
                    std::to_string(entry.score);
        // Reading the entries uses them up. A test that needs an entry's details has to copy it
        // before calling this.
        listener.entries.clear();
        return text;
    }
    std::vector<std::string> Pages() {
        // The hub fills an engine array; the names are copied into standard strings so that they
        // can be compared directly with an expected vector.
        Array<String> pages(kMEMTAG_Network);
        hub.OverlayPages(local, pages);
        std::vector<std::string> names;
        for (const String& page : pages)
            names.emplace_back(page.CStr());
        return names;
    }

    RecordingListener listener;
};

TEST(ProfileOnlineServices, EachServiceSwitchedOffAnswersAsTheProfileExpects) {
    // The rows give the services in the order user, friends, statistics. The flags after them say
    // what should still work: persona names need the friends service, the overlay needs user and
    // friends services and a logon, and statistics need their own service and a logon.
    struct Case {
        const char* what;
        OnlineInterfaces services;
        bool loggedOn;
        bool persona;
        bool overlay;
        bool stats;
    };
    const Case cases[] = {
        {"everything", {true, true, true}, true, true, true, true},
        {"no friends interface", {true, false, true}, true, false, false, true},
        {"no user interface", {false, true, true}, true, true, false, true},
        {"no statistics interface", {true, true, false}, true, true, true, false},
        {"logged off", {true, true, true}, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each row keeps overlay pages and waiting events of one case out of the
        // next.
        ProfileOnline online;
        ASSERT_TRUE(online.hub.SetInterfaces(online.local, c.services));
        ASSERT_TRUE(online.hub.SetLoggedOn(online.local, c.loggedOn));
        HubClient& client = *online.client;
        EXPECT_EQ(&PlatformClient::Get(), &client);
        EXPECT_EQ(client.HasUserInterface(), c.services.user);
        EXPECT_EQ(client.HasFriendsInterface(), c.services.friends);
        EXPECT_EQ(client.HasUserStatsInterface(), c.services.stats);
        EXPECT_EQ(client.IsLoggedOn(), c.loggedOn);
        EXPECT_EQ(client.UserId(), online.local);  // a user logged off keeps his id
        // Persona names depend on the friends service, not on the logon: the logged-off row still
        // expects both names.
        EXPECT_EQ(client.PersonaName() == u"Local Pilot", c.persona);
        EXPECT_EQ(client.FriendPersonaName(online.friends[0]) == u"Wingman", c.persona);
        EXPECT_EQ(client.OpenOverlayPage("Achievements"), c.overlay);
        EXPECT_EQ(online.Pages(), c.overlay ? std::vector<std::string>{"Achievements"} : std::vector<std::string>{});
        EXPECT_EQ(client.SetAchievement(kProfileAchievementNames[0]), c.stats);
        EXPECT_EQ(client.StoreStats(), c.stats);
        EXPECT_EQ(client.RequestCurrentStats(), c.stats);
        EXPECT_EQ(client.FindLeaderboard(kProfileBoardNames[0], &online.listener) != kOnlineCallFailed, c.stats);
        // Three lines are the stored event, the received event and the board result;
        // SetAchievement adds none. Where statistics are off the calls were refused at once, so
        // nothing may arrive later either.
        EXPECT_EQ(online.Heard().size(), c.stats ? 3u : 0u);
    }
}

TEST(ProfileOnlineServices, OverlayPagesAreBoundedAndNamedWithinLimits) {
    ProfileOnline online;
    // More pages than the limit are opened, and opening still succeeds once the list is full.
    for (int i = 0; i < 70; ++i)
        ASSERT_TRUE(online.client->OpenOverlayPage(("P" + std::to_string(i)).c_str()));
    const std::vector<std::string> pages = online.Pages();
    ASSERT_EQ(pages.size(), size_t(kOverlayPageLimit));
    // P6 to P69 are 64 pages: the oldest six were dropped to make room, and the rest keep the
    // order in which they were opened.
    EXPECT_EQ(pages.front(), "P6");
    EXPECT_EQ(pages.back(), "P69");
    EXPECT_FALSE(online.client->OpenOverlayPage(""));
    EXPECT_FALSE(online.client->OpenOverlayPage(nullptr));
    EXPECT_FALSE(online.client->OpenOverlayPage(std::string(kOnlineMaxNameBytes + 1, 'p').c_str()));
    EXPECT_EQ(online.Pages().size(), size_t(kOverlayPageLimit));
}

TEST(ProfileOnlineServices, PersonaNamesAreBounded) {
    OnlineHub hub;
    // AddUser answers with the new user's id, and 0 means that the name was refused. The longest
    // name allowed passes and one unit more does not.
    EXPECT_NE(hub.AddUser(std::string(kPersonaNameMaxUnits, 'n').c_str()), 0u);
    EXPECT_EQ(hub.AddUser(std::string(kPersonaNameMaxUnits + 1, 'n').c_str()), 0u);
    // Units, not bytes: 64 two-byte letters fit.
    std::string accented;
    // Each pass appends two UTF-8 bytes that form one UTF-16 unit, so the name is 128 bytes long
    // yet exactly at the limit.
    for (uint32_t i = 0; i < kPersonaNameMaxUnits; ++i)
        accented += "\xC3\xA9";
    EXPECT_NE(hub.AddUser(accented.c_str()), 0u);
}

TEST(ProfileOnlineAchievements, OnlyTheApplicationsNamesAndRepeatsAnswerTrue) {
    ProfileOnline online;
    HubClient& client = *online.client;
    EXPECT_FALSE(client.SetAchievement("ACHIEVEMENT_MADE_UP"));
    EXPECT_FALSE(client.SetAchievement("-1"));  // index 0 has no name
    EXPECT_FALSE(client.SetAchievement(""));
    EXPECT_TRUE(client.SetAchievement("ACHIEVEMENT_PROG_GOLD"));
    // Setting an achievement again before it is stored is no error, so callers need not remember
    // what they have already set.
    EXPECT_TRUE(client.SetAchievement("ACHIEVEMENT_PROG_GOLD"));
    ASSERT_TRUE(client.StoreStats());
    // The refused names must not slip in with the valid one when the store is made.
    EXPECT_FALSE(online.hub.IsAchievementStored(online.local, "ACHIEVEMENT_MADE_UP"));
    EXPECT_FALSE(online.hub.IsAchievementStored(online.local, "-1"));

    // The stored event arrives once, after the latency and only inside
    // RunCallbacks.
    client.RunCallbacks();
    online.hub.Advance(ProfileOnlineFixture::kLatencyMs);
    EXPECT_EQ(online.listener.Take(), Lines{});
    client.RunCallbacks();
    EXPECT_EQ(online.listener.Take(), Lines{"stats-stored 1 1 ok"});
    EXPECT_EQ(online.Heard(3), Lines{});
    EXPECT_TRUE(online.hub.IsAchievementStored(online.local, "ACHIEVEMENT_PROG_GOLD"));
}

TEST(ProfileOnlineAchievements, StoresAndRequestsFailAsSwitched) {
    ProfileOnline online;
    HubClient& client = *online.client;
    OnlineHub& hub = online.hub;
    // A switch is accepted only with a failure that fits its operation: a store can fail for lack
    // of space but not as not found, and a request cannot fail for lack of space. An unknown user
    // is refused too.
    EXPECT_FALSE(hub.FailNext(online.local, OnlineOp::kStoreStats, OnlineFailure::kNotFound));
    EXPECT_FALSE(hub.FailNext(online.local, OnlineOp::kRequestStats, OnlineFailure::kNoSpace));
    EXPECT_FALSE(hub.FailNext(OnlineHub::UserIdFor(99), OnlineOp::kStoreStats, OnlineFailure::kFailure));
    // Switches for one operation queue up and are used in the order they were set, so the plain
    // failure hits the first store and no-space the second. The request has a queue of its own.
    ASSERT_TRUE(hub.FailNext(online.local, OnlineOp::kStoreStats, OnlineFailure::kFailure));
    ASSERT_TRUE(hub.FailNext(online.local, OnlineOp::kStoreStats, OnlineFailure::kNoSpace));
    ASSERT_TRUE(hub.FailNext(online.local, OnlineOp::kRequestStats, OnlineFailure::kFailure));

    ASSERT_TRUE(client.SetAchievement("ACHIEVEMENT_COLL_CASH"));
    // The call itself is accepted although the store will fail; the failure is told only by the
    // event.
    ASSERT_TRUE(client.StoreStats());
    EXPECT_EQ(online.Heard(), Lines{"stats-stored 1 1 failed"});
    EXPECT_FALSE(hub.IsAchievementStored(online.local, "ACHIEVEMENT_COLL_CASH"));
    // The achievement is not set again: a failed store leaves it waiting, so a later store can
    // still keep it.
    ASSERT_TRUE(client.StoreStats());
    EXPECT_EQ(online.Heard(), Lines{"stats-stored 1 1 failed no-space"});
    EXPECT_FALSE(hub.IsAchievementStored(online.local, "ACHIEVEMENT_COLL_CASH"));
    // One switch fails one call: the third store keeps what was set.
    ASSERT_TRUE(client.StoreStats());
    EXPECT_EQ(online.Heard(), Lines{"stats-stored 1 1 ok"});
    EXPECT_TRUE(hub.IsAchievementStored(online.local, "ACHIEVEMENT_COLL_CASH"));

    // Two requests wait at once with a single switch set. The first takes the switch, the second
    // succeeds, and one pump delivers both in call order.
    ASSERT_TRUE(client.RequestCurrentStats());
    ASSERT_TRUE(client.RequestCurrentStats());
    EXPECT_EQ(online.Heard(), (Lines{"stats-received 1 1 failed", "stats-received 1 1 ok"}));
}

// A 150-entry board: the local user and 149 others scoring 1490, 1480, ...
// 10 (rank k scores 1500 - 10k while the local user is below them).
class ProfileOnlineBoards : public ::testing::Test {
protected:
    ProfileOnlineBoards() {
        // Pilots are added from best to worst: i = 0 scores 1490 and i = 148 scores 10. The local
        // user gets no entry here, so a test can begin with him absent from the board.
        for (int i = 0; i < 149; ++i) {
            const uint64_t user = online.hub.AddUser(("Pilot " + std::to_string(i)).c_str());
            online.Upload(user, kSurvival, 1500 - 10 * (i + 1), {{1, i}});
        }
    }
    // Ranks of a download: "first-last count".
    std::string Ranks(LeaderboardRequest request, int32_t start, int32_t end) {
        online.listener.entries.clear();
        EXPECT_NE(online.client->DownloadLeaderboardEntries(online.Board(kSurvival), request, start, end,
                                                            &online.listener),
                  kOnlineCallFailed);
        online.Heard();
        const std::vector<LeaderboardEntry>& entries = online.listener.entries;
        // Ranks must follow one another without gaps; otherwise the first and last rank returned
        // below would not describe the whole download.
        for (size_t i = 1; i < entries.size(); ++i)
            EXPECT_EQ(entries[i].globalRank, entries[i - 1].globalRank + 1);
        // front and back may not be called on an empty vector, so an empty download gets its own
        // word.
        if (entries.empty())
            return "none";
        return std::to_string(entries.front().globalRank) + "-" + std::to_string(entries.back().globalRank) + " " +
               std::to_string(entries.size());
    }

    static constexpr const char* kSurvival = "LEADERBOARD_ID_SURVIVAL";
    ProfileOnline online;
};

TEST_F(ProfileOnlineBoards, RangesAroundTheUserClipAtBothEnds) {
    // Without an entry the user has nothing around him.
    EXPECT_EQ(Ranks(LeaderboardRequest::kGlobalAroundUser, -49, 50), "none");
    // The window -49 to 50 is counted from the user's rank and cut at the board's ends. At rank 1
    // it asks for -48 to 51 and gets 1 to 51; at rank 75 it fits whole as 26 to 125; at rank 150
    // it asks for 101 to 200 and gets 101 to 150. Score 755 ranks 75th because 74 pilots, from
    // 1490 down to 760, are above it.
    struct Case {
        int32_t score;
        const char* ranks;
        int32_t rank;
    };
    const Case cases[] = {
        {5000, "1-51 51", 1},       // the top
        {755, "26-125 100", 75},    // the middle
        {0, "101-150 50", 150},     // the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.score);
        // The scores fall from row to row, so each upload has to replace the one before it.
        // Keeping the best would leave the user at rank 1.
        ASSERT_TRUE(online.Upload(online.local, kSurvival, c.score, {}));
        EXPECT_EQ(Ranks(LeaderboardRequest::kGlobalAroundUser, -49, 50), c.ranks);
    }
    // 149 pilots and the local user: his three uploads share a single entry.
    EXPECT_EQ(online.client->LeaderboardEntryCount(online.Board(kSurvival)), 150);
    EXPECT_EQ(Ranks(LeaderboardRequest::kGlobal, 1, 10), "1-10 10");
    // A global range running past the last rank is cut short, and one starting beyond it is empty
    // rather than an error.
    EXPECT_EQ(Ranks(LeaderboardRequest::kGlobal, 141, 160), "141-150 10");
    EXPECT_EQ(Ranks(LeaderboardRequest::kGlobal, 151, 160), "none");
}

TEST_F(ProfileOnlineBoards, FriendsListedUsersTotalsAndDetails) {
    HubClient& client = *online.client;
    const uint64_t lifetime = online.Board(kProfileBoardNames[0]);
    // Accounts: 1 local, 2 Wingman (300), 3 Anchor (100), 4 Stranger (200).
    ASSERT_NE(client.DownloadLeaderboardEntries(lifetime, LeaderboardRequest::kFriends, 0, 0, &online.listener),
              kOnlineCallFailed);
    EXPECT_EQ(online.Heard(), Lines{"downloaded 2 ok"});
    // Anchor stays third although the Stranger, who is second, is not in the list: ranks are those
    // of the whole board. The local user is missing because he has no entry on it.
    EXPECT_EQ(online.Entries(), "2:1:300 3:3:100");

    // The list is out of rank order and holds an id that belongs to nobody. The result is sorted
    // by rank and simply skips that id.
    std::vector<uint64_t> listed = {online.stranger, OnlineHub::UserIdFor(999), online.friends[0]};
    ASSERT_NE(client.DownloadLeaderboardEntriesForUsers(lifetime, listed.data(), int32_t(listed.size()),
                                                        &online.listener),
              kOnlineCallFailed);
    online.Heard();
    ASSERT_EQ(online.listener.entries.size(), 2u);
    // Copied because Entries, called next, clears the listener's list.
    const LeaderboardEntry wingman = online.listener.entries[0];
    EXPECT_EQ(online.Entries(), "2:1:300 4:2:200");
    // The details arrive verbatim.
    EXPECT_EQ(DetailsOf(wingman), PackStatColumns({{1, 12}, {2, 3}}));

    // Only the first 100 ids of a longer list are taken.
    std::vector<uint64_t> many(100, OnlineHub::UserIdFor(999));
    many[0] = online.stranger;
    // Wingman is the 101st id. He has an entry and would show up as rank 1 if the whole list were
    // used, while the unknown ids in between yield nothing.
    many.push_back(online.friends[0]);
    ASSERT_NE(client.DownloadLeaderboardEntriesForUsers(lifetime, many.data(), int32_t(many.size()), &online.listener),
              kOnlineCallFailed);
    online.Heard();
    EXPECT_EQ(online.Entries(), "4:2:200");

    EXPECT_EQ(client.LeaderboardEntryCount(lifetime), 3);
    // A board without entries and ids that match no board all count 0, so the count alone cannot
    // tell an empty board from a wrong id.
    EXPECT_EQ(client.LeaderboardEntryCount(online.Board(kProfileBoardNames[2])), 0);
    EXPECT_EQ(client.LeaderboardEntryCount(0), 0);
    EXPECT_EQ(client.LeaderboardEntryCount(99), 0);
}

TEST_F(ProfileOnlineBoards, FindsAndDownloadsFailAsSwitched) {
    HubClient& client = *online.client;
    OnlineHub& hub = online.hub;
    RecordingListener& listener = online.listener;
    const uint64_t lifetime = online.Board(kProfileBoardNames[0]);
    ASSERT_NE(client.FindLeaderboard("LEADERBOARD_ID_MOON", &listener), kOnlineCallFailed);
    ASSERT_NE(client.FindLeaderboard(kProfileBoardNames[3], &listener), kOnlineCallFailed);
    // The ids follow the name table, one above the index: name 3 is board 4. That leaves 0 free to
    // mean that no such board exists.
    EXPECT_EQ(online.Heard(), (Lines{"board 0 ok", "board 4 ok"}));
    // A name one byte too long is refused by the call itself, unlike an unknown name, which is
    // answered later.
    EXPECT_EQ(client.FindLeaderboard(std::string(kOnlineMaxNameBytes + 1, 'L').c_str(), &listener), kOnlineCallFailed);

    EXPECT_FALSE(hub.FailNext(online.local, OnlineOp::kDownloadEntries, OnlineFailure::kNotFound));
    // The two find switches end differently. Not found gives board 0 as a successful answer, just
    // like an unknown name, while an I/O failure marks the result as failed; the third find has no
    // switch left.
    ASSERT_TRUE(hub.FailNext(online.local, OnlineOp::kFindLeaderboard, OnlineFailure::kNotFound));
    ASSERT_TRUE(hub.FailNext(online.local, OnlineOp::kFindLeaderboard, OnlineFailure::kIoFailure));
    ASSERT_TRUE(hub.FailNext(online.local, OnlineOp::kDownloadEntries, OnlineFailure::kIoFailure));
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(client.FindLeaderboard(kProfileBoardNames[0], &listener), kOnlineCallFailed);
    EXPECT_EQ(online.Heard(), (Lines{"board 0 ok", "board 0 failed", "board 1 ok"}));
    ASSERT_NE(client.DownloadLeaderboardEntries(lifetime, LeaderboardRequest::kGlobal, 1, 10, &listener),
              kOnlineCallFailed);
    ASSERT_NE(client.DownloadLeaderboardEntriesForUsers(lifetime, &online.stranger, 1, &listener), kOnlineCallFailed);
    // The first download used up the only switch, so the second returns the Stranger's entry.
    EXPECT_EQ(online.Heard(), (Lines{"downloaded 0 failed", "downloaded 1 ok"}));
}

TEST(ProfileOnlineCalls, PendingFindsAndDownloadsFailInsteadOfHanging) {
    // Three ways in which waiting calls lose what they depend on: the board is reset, the user is
    // removed, or the user logs off.
    enum Cause { kReset, kRemoved, kLoggedOff };
    for (Cause cause : {kReset, kRemoved, kLoggedOff}) {
        SCOPED_TRACE(int(cause));
        ProfileOnline online;
        HubClient& client = *online.client;
        const uint64_t lifetime = online.Board(kProfileBoardNames[0]);
        // Both calls must be waiting before the cause strikes. They are accepted here, and their
        // results are not yet due.
        ASSERT_NE(client.FindLeaderboard(kProfileBoardNames[0], &online.listener), kOnlineCallFailed);
        ASSERT_NE(client.DownloadLeaderboardEntries(lifetime, LeaderboardRequest::kGlobal, 1, 10, &online.listener),
                  kOnlineCallFailed);
        // Half the latency passes; then the board or the user goes.
        online.hub.Advance(ProfileOnlineFixture::kLatencyMs / 2);
        if (cause == kReset)
            ASSERT_TRUE(online.hub.ResetLeaderboard(kProfileBoardNames[0]));
        else if (cause == kRemoved)
            ASSERT_TRUE(online.hub.RemoveUser(online.local));
        else
            ASSERT_TRUE(online.hub.SetLoggedOn(online.local, false));
        client.RunCallbacks();
        // Removing the user fails his calls at the next RunCallbacks, with half the latency still
        // to go. After a reset or a logoff the calls keep their due time, so nothing is heard yet
        // and the failures come with the next pump.
        const Lines expected = cause == kRemoved ? Lines{"board 0 failed", "downloaded 0 failed"} : Lines{};
        EXPECT_EQ(online.listener.Take(), expected);
        if (cause != kRemoved) {
            EXPECT_EQ(online.Heard(), (Lines{"board 0 failed", "downloaded 0 failed"}));
        }
        // Each call has had its one answer; more pumps must not repeat it.
        EXPECT_EQ(online.Heard(3), Lines{});
    }
}

TEST(ProfileOnlineCalls, CancelAllCallsLeavesNothingToReport) {
    ProfileOnline online;
    HubClient& client = *online.client;
    const uint64_t lifetime = online.Board(kProfileBoardNames[0]);
    ASSERT_NE(client.FindLeaderboard(kProfileBoardNames[0], &online.listener), kOnlineCallFailed);
    ASSERT_NE(client.DownloadLeaderboardEntries(lifetime, LeaderboardRequest::kGlobal, 1, 10, &online.listener),
              kOnlineCallFailed);
    ASSERT_NE(client.UploadLeaderboardScore(lifetime, LeaderboardUpload::kKeepBest, 5, nullptr, 0, &online.listener),
              kOnlineCallFailed);
    ASSERT_NE(client.CreateLobby(LobbyType::kPublic, 4, &online.listener), kOnlineCallFailed);
    ASSERT_TRUE(client.RequestCurrentStats());  // an event, not a call
    // Drops the four waiting results: find, download, upload and lobby creation. The statistics
    // event does not belong to a call, so it is still delivered.
    client.CancelAllCalls();
    EXPECT_EQ(online.Heard(3), Lines{"stats-received 1 1 ok"});
    // The cancelled creation left the lobby it made, which is gone.
    Array<uint64_t> lobbies(kMEMTAG_Network);
    online.hub.ListLobbies(lobbies);
    EXPECT_TRUE(lobbies.IsEmpty());
    // The upload itself was made; only its report is gone.
    EXPECT_EQ(client.LeaderboardEntryCount(lifetime), 4);
}

// One script of calls and failure switches, as the lines it heard.
Lines ScriptedRun(uint32_t seed) {
    ProfileOnline online(seed);
    HubClient& client = *online.client;
    OnlineHub& hub = online.hub;
    // Both switches are set before any call, so they hit the first store and the first find; the
    // second of each goes through.
    hub.FailNext(online.local, OnlineOp::kStoreStats, OnlineFailure::kNoSpace);
    hub.FailNext(online.local, OnlineOp::kFindLeaderboard, OnlineFailure::kIoFailure);
    client.SetAchievement(kProfileAchievementNames[4]);
    client.StoreStats();
    client.RequestCurrentStats();
    client.FindLeaderboard(kProfileBoardNames[0], &online.listener);
    client.FindLeaderboard(kProfileBoardNames[0], &online.listener);
    // The upload comes before the download, which therefore sees the user at rank 2 with 250,
    // between 300 and 200. The range -1 to 1 then covers ranks 1 to 3.
    online.Upload(online.local, kProfileBoardNames[0], 250, {{3, 4}});
    client.DownloadLeaderboardEntries(online.Board(kProfileBoardNames[0]), LeaderboardRequest::kGlobalAroundUser, -1,
                                      1, &online.listener);
    client.StoreStats();
    Lines lines = online.Heard(2);
    // The downloaded entries join the lines as a last element, so comparing two runs covers the
    // data as well as the order of events.
    lines.push_back(online.Entries());
    return lines;
}

TEST(ProfileOnlineCalls, OneSeedAndOneScriptGiveOneSequence) {
    const Lines first = ScriptedRun(7);
    // Results appear in the order of the calls, failed or not. The upload has no line of its own
    // because the fixture's Upload does not report to this listener.
    EXPECT_EQ(first, (Lines{"stats-stored 1 1 failed no-space", "stats-received 1 1 ok", "board 0 failed",
                            "board 1 ok", "downloaded 3 ok", "stats-stored 1 1 ok", "2:1:300 1:2:250 4:3:200"}));
    // The second run builds its own hub and client, so equal lines mean that seed and script alone
    // decide the outcome.
    EXPECT_EQ(ScriptedRun(7), first);
}

TEST(ProfileOnlineDetails, PacksColumnsAsLittleEndianBytesAfterACount) {
    // One count byte comes first, then five bytes per column: the id and the value with its lowest
    // byte first. Two columns take 1 + 2 * 5 = 11 bytes, so the twelfth byte and the words after
    // it stay zero.
    const EntryDetails details = PackStatColumns({{1, 0x01020304}, {200, -2}});
    // Bytes: 02 | 01 04 03 02 01 | C8 FE FF FF FF | 00 ...
    EXPECT_EQ(uint32_t(details[0]), 0x03040102u);
    // This word spans both columns: the last two bytes of the first value, 02 01, then id 200 as
    // C8 and the low byte of -2 as FE. The cast avoids comparing a negative number, as the top bit
    // is set.
    EXPECT_EQ(uint32_t(details[1]), 0xFEC80102u);
    EXPECT_EQ(uint32_t(details[2]), 0x00FFFFFFu);
    EXPECT_EQ(details[3], 0);
    const std::vector<StatColumn> columns = UnpackStatColumns(details);
    ASSERT_EQ(columns.size(), 2u);
    // 200 does not fit a signed byte, so this also shows that ids come back unsigned, while values
    // keep their sign.
    EXPECT_EQ(columns[1].id, 200);
    EXPECT_EQ(columns[1].value, -2);

    // The 256 bytes hold 51 columns; more are left out.
    std::vector<StatColumn> many(60);
    for (size_t i = 0; i < many.size(); ++i)
        many[i] = StatColumn{uint8_t(i), int32_t(i * 1000)};
    const std::vector<StatColumn> kept = UnpackStatColumns(PackStatColumns(many.data(), many.size()));
    ASSERT_EQ(kept.size(), size_t(kMaxStatColumns));
    // Ids equal positions in the list, so a last id of 50 with value 50000 shows that the first 51
    // columns were kept and the tail was cut.
    EXPECT_EQ(kept.back().id, kMaxStatColumns - 1);
    EXPECT_EQ(kept.back().value, int32_t((kMaxStatColumns - 1) * 1000));
}

}  // namespace
}  // namespace Yx::test
