/*
 * Checks how a regiment keeps its member list and adds up what its members gained. Player
 * statistics come from two snapshots of a game's set-up, start and end, and from a leaderboard
 * that Refresh requests; Tick completes the request, after which members are updated, those
 * without statistics are dropped and increases go into the totals. The order is therefore
 * snapshots, Refresh, then ticks until IsPending is false. The online fixture plays the platform
 * and the recording profile the active profile, both with the same local user. Other tests cover
 * member order, repair of badly sized arrays, work without a connection or a profile, and copying.
 */
#include "profile/regiment_manager.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "net/net_stat_row.h"
#include "net/setup_data.h"
#include "profile/oxil_leaderboard.h"
#include "profile/recording_profile.h"
#include "support/online_fixture.h"

namespace Yx {
namespace {

using Columns = std::initializer_list<std::pair<uint32_t, int32_t>>;

// Ids with both halves set, as platform ids have.
uint64_t Id(uint32_t k) { return uint64_t(0x01100000u + k) << 32 | (0x200u + k); }

// Kills and scrap are enough for most cases; the other statistics keep what the constructor gave
// them.
RegimentStats Stats(uint64_t id, uint32_t kills, float scrap = 0.0f) {
    RegimentStats stats(id);
    stats.intStats[kRCST_PlayerKills] = kills;
    stats.floatStats[0] = scrap;
    return stats;
}

// The keys are column numbers of the profile's statistics. As the tests show, 7 is player kills,
// 10 is MG kills, 2 is mission victories, 6 is emplacements thrown, 5 is scrap and 37 is the
// level.
NetStatRow StatRow(uint64_t user, Columns columns) {
    NetStatRow row;
    row.SetUser(&user);
    for (const auto& [key, value] : columns)
        row.SetValue(key, NetTypedParam::Int32(value));
    return row;
}

std::vector<uint64_t> Ids(const RegimentManager& regiment) {
    std::vector<uint64_t> ids;
    for (const RegimentStats& member : regiment.Members())
        ids.push_back(member.Id());
    return ids;
}

// The local user of the online fixture is the profile's user.
class RegimentTest : public ::testing::Test {
protected:
    // The regiment finds itself in the member list by the profile's user, so this has to match the
    // user the online fixture signs in.
    void SetUp() override { profile.userId = online.local; }

    // A set-up whose slots are human players with their own statistics
    // rows (no columns: no rows).
    struct Player {
        uint64_t id;
        Columns columns;
    };
    // Slots are filled in the order given, and a test relies on that order when it checks
    // positions in a snapshot. An id of 0 still makes a human slot, which a test can then turn
    // into an empty one.
    static SetupData Setup(std::initializer_list<Player> players) {
        SetupData setup(uint32_t(players.size()), 1);
        setup.EnsureAllocated();
        int32_t slot = 0;
        for (const Player& player : players) {
            PlayerSetupData* record = setup.GetPlayer(slot++);
            record->kind = kST_Human;
            record->guid = player.id;
            // Leaving the rows unset is a case of its own: such a player is in the game but brings
            // no statistics.
            if (player.columns.size() > 0) {
                record->stats = std::make_unique<NetStatRowList>();
                record->stats->rows.PushBack(StatRow(player.id, player.columns));
            }
        }
        return setup;
    }
    void Snapshots(const SetupData& start, const SetupData& end) {
        regiment.TakeSnapshot(start, true, online.local);
        regiment.TakeSnapshot(end, false, online.local);
    }
    // Runs the platform and the regiment until the refresh is done.
    void Settle() {
        // The platform is pumped before the regiment ticks, so an answer that arrives in a round
        // is seen in that round. The limit of 30 turns a request that never ends into a failure
        // and not a hang.
        for (int i = 0; i < 30 && regiment.IsPending(); ++i) {
            online.Pump();
            regiment.Tick();
        }
        ASSERT_FALSE(regiment.IsPending());
    }
    // Gives the new user an entry on the first profile board, with the columns packed into its
    // details. An empty list still makes an entry, which is different from a user who isn't on the
    // board. Keys are narrowed to a byte, so they must stay below 256.
    uint64_t User(const char* name, Columns columns) {
        const uint64_t user = online.hub.AddUser(name);
        std::vector<test::StatColumn> packed;
        for (const auto& [key, value] : columns)
            packed.push_back({uint8_t(key), value});
        const test::EntryDetails details = test::PackStatColumns(packed.data(), packed.size());
        int32_t raw[kLeaderboardDetailCount];
        for (int32_t i = 0; i < kLeaderboardDetailCount; ++i)
            raw[i] = details[size_t(i)];
        EXPECT_TRUE(online.hub.SetLeaderboardEntry(online.Board(test::kProfileBoardNames[0]), user, 1, raw));
        return user;
    }

    test::ProfileOnlineFixture online;
    test::RecordingProfile profile;
    RegimentManager& regiment = profile.regiment;
};

TEST_F(RegimentTest, CompanionsMoveToPositionOneAndElevenStay) {
    struct Case {
        uint64_t added;
        std::vector<uint64_t> expected;
    };
    const uint64_t self = online.local;
    // Position 0 belongs to the local player, so a companion goes in at 1. The list stays at
    // eleven: adding 99 pushes out 10, while moving 4 pushes out nobody.
    const Case cases[] = {
        // A new companion: the last member goes.
        {Id(99), {self, Id(99), Id(1), Id(2), Id(3), Id(4), Id(5), Id(6), Id(7), Id(8), Id(9)}},
        // A member at 4 moves to 1; 1 to 3 move down.
        {Id(4), {self, Id(4), Id(1), Id(2), Id(3), Id(5), Id(6), Id(7), Id(8), Id(9), Id(10)}},
        // At 0 or 1: nothing changes.
        {Id(1), {self, Id(1), Id(2), Id(3), Id(4), Id(5), Id(6), Id(7), Id(8), Id(9), Id(10)}},
        {self, {self, Id(1), Id(2), Id(3), Id(4), Id(5), Id(6), Id(7), Id(8), Id(9), Id(10)}},
    };
    for (const Case& c : cases) {
        regiment.regiment.Clear();
        // Puts the local player in first, so with the ten below the list is full before the member
        // is added.
        regiment.AddSelf(-1);
        for (uint32_t k = 1; k <= 10; ++k)
            regiment.regiment.PushBack(Stats(Id(k), k));
        regiment.AddMember(RegimentStats(c.added));
        EXPECT_EQ(Ids(regiment), c.expected) << c.added;
    }
    EXPECT_EQ(regiment.FindSelf(), 0);
}

TEST_F(RegimentTest, NormaliseDropsZeroHalvesAndSizesEveryArray) {
    RegimentStats zeroLow(Id(1));
    // An id counts as missing when either half is zero, even if the other half is set; both kinds
    // are tried.
    zeroLow.guidLow = 0;
    RegimentStats zeroHigh(Id(2));
    zeroHigh.guidHigh = 0;
    regiment.regiment.PushBack(zeroLow);
    regiment.regiment.PushBack(zeroHigh);
    // Fourteen valid members with 0 to 3 integer statistics each: more than the limit, and each
    // with too short an array. The two broken ids before them must go first, or they would use up
    // places; that is why Id(3) ends up at the front.
    for (uint32_t k = 3; k < 17; ++k) {
        regiment.regiment.PushBack(RegimentStats(Id(k)));
        regiment.regiment[regiment.regiment.Count() - 1].intStats.Resize(k % 4);
    }
    regiment.playerTotal.intStats.Resize(3);
    regiment.playerPersonalTotal.floatStats.Clear();
    // One count array is too short and one too long, so both growing and cutting to twelve are
    // tried.
    regiment.levelsAwarded.Resize(5);
    regiment.personalLevelsAwarded.Resize(20);
    regiment.Normalise();
    ASSERT_EQ(regiment.Members().Count(), RegimentManager::kMaxMembers);
    EXPECT_EQ(regiment.Members()[0].Id(), Id(3));
    for (const RegimentStats& member : regiment.Members()) {
        EXPECT_EQ(member.intStats.Count(), 11u);
        EXPECT_EQ(member.floatStats.Count(), 1u);
    }
    EXPECT_EQ(regiment.playerTotal.intStats.Count(), 11u);
    EXPECT_EQ(regiment.playerPersonalTotal.floatStats.Count(), 1u);
    EXPECT_EQ(regiment.levelsAwarded.Count(), 12u);
    EXPECT_EQ(regiment.personalLevelsAwarded.Count(), 12u);
}

TEST_F(RegimentTest, SnapshotsTakeTheHumanSlotsAndTheSetupsOwnIdForEmptyOnes) {
    // The slots differ on purpose: two columns, one column, no id, and no rows at all.
    SetupData setup = Setup({{Id(1), {{7, 3}, {5, 40}}}, {online.local, {{7, 5}}}, {0, {}}, {Id(2), {}}});
    // Three humans: the first three slots count, the third empty (the
    // set-up's own id), the fourth slot's human is beyond them.
    setup.GetPlayer(2)->kind = kST_None;
    setup.nullGUID = Id(50);
    regiment.TakeSnapshot(setup, true, online.local);
    const Array<RegimentStats>& start = regiment.StartSnapshot();
    ASSERT_EQ(start.Count(), 3u);
    EXPECT_EQ(start[0].intStats[kRCST_PlayerKills], 3u);
    EXPECT_EQ(start[0].floatStats[0], 40.0f);
    EXPECT_EQ(start[1].intStats[kRCST_PlayerKills], 0u);  // one column: no statistics
    EXPECT_EQ(start[2].Id(), Id(50));
    EXPECT_EQ(regiment.OwnIndex(), 1);
    // The empty regiment got the local player, with the snapshot's entry.
    EXPECT_EQ(Ids(regiment), std::vector<uint64_t>{online.local});

    // The end snapshot is stored apart, so taking it leaves the start one as it was.
    regiment.TakeSnapshot(setup, false, online.local);
    EXPECT_EQ(regiment.EndSnapshot().Count(), 3u);
    EXPECT_EQ(regiment.StartSnapshot().Count(), 3u);
}

TEST_F(RegimentTest, ARefreshAddsOnlyIncreasesAndKeepsTheNewValues) {
    const uint64_t a = User("Alpha", {});
    // The stored values equal the start snapshot, so the gains are the same whichever of the two
    // they are measured from.
    regiment.regiment.PushBack(Stats(online.local, 1));
    regiment.regiment.PushBack(Stats(a, 10, 2.0f));
    regiment.regiment[1].intStats[kRCST_MGKills] = 3;
    // Local kills go from 1 to 4 and add 3. Alpha's go from 10 to 7 and add nothing, but the 7 is
    // stored. Alpha's MG kills add 5 - 3 = 2 and the scrap 5 - 2 = 3; the local player's victory
    // adds 1.
    Snapshots(Setup({{online.local, {{7, 1}, {2, 0}}}, {a, {{7, 10}, {10, 3}, {5, 2}}}}),
              Setup({{online.local, {{7, 4}, {2, 1}}}, {a, {{7, 7}, {10, 5}, {5, 5}}}}));
    // A return of 0 means that the request has started, not that the members are up to date; that
    // comes with the ticks in Settle.
    EXPECT_EQ(regiment.Refresh(false), 0);
    EXPECT_TRUE(regiment.IsPending());
    EXPECT_EQ(regiment.RequestState(), GameLeaderboard::kStateWorking);
    Settle();
    EXPECT_EQ(regiment.RequestState(), GameLeaderboard::kStateFinished);
    ASSERT_EQ(Ids(regiment), (std::vector<uint64_t>{online.local, a}));
    EXPECT_EQ(regiment.Members()[1].intStats[kRCST_PlayerKills], 7u);  // stored as it went down
    EXPECT_EQ(regiment.playerTotal.intStats[kRCST_PlayerKills], 3u);    // the local player's 3 only
    EXPECT_EQ(regiment.playerTotal.intStats[kRCST_MGKills], 2u);
    EXPECT_EQ(regiment.playerTotal.intStats[kRCST_MissionVictories], 1u);
    EXPECT_EQ(regiment.playerTotal.floatStats[0], 3.0f);
    // The personal total takes the local player's gains alone.
    EXPECT_EQ(regiment.playerPersonalTotal.intStats[kRCST_PlayerKills], 3u);
    EXPECT_EQ(regiment.OldTotal().intStats[kRCST_PlayerKills], 0u);
}

TEST_F(RegimentTest, MembersWithoutARowGoWithoutSkippingTheNext) {
    const uint64_t a = User("Alpha", {{1, 4}});  // no statistics columns
    const uint64_t b = online.hub.AddUser("Bravo");
    const uint64_t c = User("Charlie", {{7, 12}});
    // Alpha has an entry without statistics and Bravo has none, and they stand side by side. Both
    // must go: a loop that steps on after a removal would pass over Bravo.
    for (uint64_t id : {online.local, a, b, c})
        regiment.regiment.PushBack(Stats(id, 2));
    const SetupData self = Setup({{online.local, {{7, 2}, {2, 0}}}});
    Snapshots(self, self);
    ASSERT_EQ(regiment.Refresh(false), 0);
    Settle();
    EXPECT_EQ(Ids(regiment), (std::vector<uint64_t>{online.local, c}));
    // Charlie's 12 against the stored 2. The local player stays at 2 by the snapshots and adds
    // nothing.
    EXPECT_EQ(regiment.playerTotal.intStats[kRCST_PlayerKills], 10u);
}

TEST_F(RegimentTest, ATwelveUserBoardRefreshesEveryMember) {
    regiment.regiment.PushBack(Stats(online.local, 0));
    std::vector<uint64_t> users;
    for (int32_t k = 0; k < 12; ++k) {
        const std::string name = "Pilot" + std::to_string(k);
        // Kills are 20 + k against a stored 15 + k, so a member gains 5. The level column holds k
        // + 2, which is i + 1 for the member at position i = k + 1.
        users.push_back(User(name.c_str(), {{7, 20 + k}, {6, k}, {37, k + 2}, {5, 100}}));
        // Twelve users are on the board but ten are members, so the last two must not enter the
        // list or the totals.
        if (k < 10)
            regiment.regiment.PushBack(Stats(users.back(), uint32_t(15 + k), 40.0f));
    }
    const SetupData self = Setup({{online.local, {{7, 0}, {2, 0}}}});
    Snapshots(self, self);
    EXPECT_FALSE(regiment.IsPending());
    ASSERT_EQ(regiment.Refresh(false), 0);
    Settle();
    ASSERT_EQ(regiment.Members().Count(), 11u);
    for (uint32_t i = 1; i < 11; ++i) {
        EXPECT_EQ(regiment.Members()[i].intStats[kRCST_PlayerKills], 20 + i - 1) << i;
        EXPECT_EQ(regiment.GetMemberLevel(i), int32_t(i + 1)) << i;
        EXPECT_EQ(std::string(regiment.GetMemberName(i).CStr()), "Pilot" + std::to_string(i - 1));
    }
    // Ten members add 5 kills each, 0 to 9 emplacements (45 together) and 100 - 40 = 60 scrap
    // each. A user from outside the regiment would raise these sums.
    EXPECT_EQ(regiment.playerTotal.intStats[kRCST_PlayerKills], 50u);
    EXPECT_EQ(regiment.playerTotal.intStats[kRCST_EmplacementsThrown], 45u);
    EXPECT_EQ(regiment.playerTotal.floatStats[0], 600.0f);
    // The local player has no row: level 1 and the persona name.
    EXPECT_EQ(regiment.GetMemberLevel(0), 1);
    EXPECT_STREQ(regiment.GetMemberName(0).CStr(), "Local Pilot");
    // Positions run from 0 to 10, so 11 is one past the end and gives an empty name.
    EXPECT_STREQ(regiment.GetMemberName(11).CStr(), "");
}

TEST_F(RegimentTest, LoggedOffTheRefreshFallsBackToTheProfilesOwnRows) {
    online.hub.SetLoggedOn(online.local, false);
    regiment.regiment.PushBack(Stats(online.local, 4));
    regiment.regiment.PushBack(Stats(Id(1), 4));
    regiment.regiment.PushBack(Stats(Id(2), 4));
    // No own rows: the request's code.
    EXPECT_EQ(regiment.Refresh(false), 5);
    EXPECT_FALSE(regiment.IsPending());

    profile.ownRows.rows.PushBack(StatRow(online.local, {{7, 9}}));
    // The profile's own rows stand in for the board, so Refresh succeeds but the work still waits
    // for a tick. They hold just the local player, so the other two members go, and 9 - 4 = 5
    // kills are added.
    EXPECT_EQ(regiment.Refresh(false), 0);
    EXPECT_TRUE(regiment.IsPending());
    regiment.Tick();
    EXPECT_FALSE(regiment.IsPending());
    EXPECT_EQ(Ids(regiment), std::vector<uint64_t>{online.local});
    EXPECT_EQ(regiment.playerTotal.intStats[kRCST_PlayerKills], 5u);
}

TEST_F(RegimentTest, SnapshotsOfDifferentSizesAddWhatBothHold) {
    // Gives the local player a board entry with the same kills as the snapshots, so nothing is
    // gained from it.
    online.Upload(online.local, test::kProfileBoardNames[0], 1, {{7, 1}});
    const uint64_t a = User("Alpha", {{7, 1}});
    const uint64_t b = User("Bravo", {{7, 1}});
    // More end than start entries: only the start's players are added.
    Snapshots(Setup({{online.local, {{7, 1}, {2, 0}}}}),
              Setup({{online.local, {{7, 1}, {2, 0}}}, {a, {{7, 1}, {2, 0}}}, {b, {{7, 1}, {2, 0}}}}));
    ASSERT_EQ(regiment.Refresh(true), 0);
    Settle();
    EXPECT_EQ(Ids(regiment), std::vector<uint64_t>{online.local});

    // The local player's start position beyond the end snapshot: no
    // personal gain.
    Snapshots(Setup({{a, {{7, 1}, {2, 0}}}, {online.local, {{7, 1}, {2, 0}}}}),
              Setup({{a, {{7, 9}, {2, 0}}}}));
    ASSERT_EQ(regiment.Refresh(true), 0);
    Settle();
    EXPECT_EQ(Ids(regiment), (std::vector<uint64_t>{online.local, a}));
    // Alpha went from 1 at the start to 9 at the end. The start snapshot has the local player at
    // position 1 and the end one holds a single entry, so reading the end at that position would
    // run past it.
    EXPECT_EQ(regiment.playerTotal.intStats[kRCST_PlayerKills], 8u);  // Alpha's
    EXPECT_EQ(regiment.playerPersonalTotal.intStats[kRCST_PlayerKills], 0u);
}

TEST_F(RegimentTest, WithoutAProfileNothingIsDone) {
    // The regiment itself lives on in the fixture's profile, but it works on the active profile,
    // which is now null. Each call must notice that and leave its lists empty.
    GameProfile* previous = GameProfile::SetLocal(nullptr);
    regiment.TakeSnapshot(Setup({{online.local, {{7, 1}, {2, 0}}}}), true, online.local);
    EXPECT_TRUE(regiment.StartSnapshot().IsEmpty());
    EXPECT_EQ(regiment.Refresh(true), RegimentManager::kNoProfile);
    EXPECT_EQ(regiment.FindSelf(), -1);
    EXPECT_TRUE(regiment.Members().IsEmpty());
    GameProfile::SetLocal(previous);
}

TEST_F(RegimentTest, ACopyTakesTheSavedPartOnly) {
    const SetupData self = Setup({{online.local, {{7, 2}, {2, 0}}}});
    Snapshots(self, self);
    regiment.levelsAwarded[3] = 2;
    // The copy is made while this request is running, with a leaderboard and both snapshots
    // present, so their absence in the copy means they were left out and not that there was
    // nothing to take.
    ASSERT_EQ(regiment.Refresh(false), 0);
    ASSERT_NE(regiment.Leaderboard(), nullptr);
    const RegimentManager copy = regiment;
    EXPECT_EQ(Ids(copy), Ids(regiment));
    EXPECT_EQ(copy.levelsAwarded[3], 2u);
    EXPECT_EQ(copy.Leaderboard(), nullptr);
    EXPECT_FALSE(copy.IsPending());
    EXPECT_TRUE(copy.StartSnapshot().IsEmpty());
    // Assignment is tried apart from construction, since a class can define the two differently.
    RegimentManager assigned;
    assigned = regiment;
    EXPECT_EQ(assigned.Leaderboard(), nullptr);
    EXPECT_EQ(assigned.RequestState(), 0);
}

}  // namespace
}  // namespace Yx
