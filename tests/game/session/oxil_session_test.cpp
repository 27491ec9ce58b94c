/*
 * Tests the Oxil game session and its session manager on in-process loopback peers, from mission
 * choice and experience to statistics uploads, resource locks and the lobby start. A typical test
 * installs a level list, builds peers from a list of human records, calls the session directly,
 * and reads the result from the peer's set-up or from a recording double. The level list, level-up
 * table, loot resolver, hold hooks, message and upload sinks and local profile are process-wide,
 * so a test that replaces one puts the former one back, by destructor or by hand. The statistics
 * store is shared too, and is cleared instead.
 */
#include "game/session/oxil_session.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "core/random_generator.h"
#include "core/stream.h"
#include "game/mechs/data/loadout.h"
#include "game/mechs/data/mech_item.h"
#include "net/net_leaderboard.h"
#include "profile/achievement_tracker.h"
#include "profile/data/achievement_ids.h"
#include "profile/game_profile.h"
#include "resources/rs_clump.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/flash_movie_instance.h"
#include "game/rules/data/experience.h"
#include "game/player/co_controller_lobby_player.h"
#include "game/rules/stat_list.h"
#include "game/session/oxil_session_manager.h"
#include "game/session/oxil_setup_data.h"
#include "net/current_session.h"
#include "net/loopback_session.h"
#include "net/net_session_info.h"
#include "net/rules_level_list.h"

namespace Yx {
namespace {

// A level list of (level, dev-only, missions with min rank and gates).
class TestLevels final : public RulesLevelList {
public:
    struct Mission {
        uint32_t id;
        uint32_t minRank;
        // A flat list of map and mission pairs: {1, 1, 2, 1} asks for a medal in (1, 1) and
        // another in (2, 1), so entries come in twos.
        std::vector<uint32_t> gates;
        // Last and with a default, so a mission can be written as {id, rank, gates} and is then no
        // survival mission.
        bool survival = false;
    };
    struct Level {
        uint32_t id;
        bool devOnly;
        std::vector<Mission> missions;
    };
    // The list is in force for as long as the object lives and remembers the one it displaced.
    // Several lists may stand in one scope: the later ones are destroyed first, so each destructor
    // puts back the right predecessor.
    explicit TestLevels(std::vector<Level> levels) : m_levels(std::move(levels)) { m_previous = SetRulesLevelList(this); }
    ~TestLevels() override { SetRulesLevelList(m_previous); }

    bool FindLevel(uint32_t id, RulesLevelInfo& out) const override {
        const Level* level = Find(id);
        if (level == nullptr)
            return false;
        // The result is reset before it is filled, or mission ids from an earlier lookup into the
        // same object would stay in the list. An unknown id leaves it untouched.
        out = RulesLevelInfo();
        out.levelId = id;
        out.devOnly = level->devOnly;
        for (const Mission& m : level->missions)
            out.missionIds.PushBack(m.id);
        return true;
    }
    bool FindMission(uint32_t id, uint32_t mission, RulesMissionInfo& out) const override {
        const Level* level = Find(id);
        // The null test sits in the loop condition, so an unknown level ends in the same false as
        // an unknown mission.
        for (size_t i = 0; level != nullptr && i < level->missions.size(); ++i)
            if (level->missions[i].id == mission) {
                out = RulesMissionInfo();
                out.missionId = mission;
                out.minRank = level->missions[i].minRank;
                out.survival = level->missions[i].survival;
                for (uint32_t g : level->missions[i].gates)
                    out.gates.PushBack(g);
                return true;
            }
        return false;
    }
    uint32_t LevelCount() const override { return uint32_t(m_levels.size()); }
    // An index past the end gives 0, an id no test level uses.
    uint32_t LevelIdAt(uint32_t index) const override { return index < m_levels.size() ? m_levels[index].id : 0; }
    // Id 0 counts as contained although no level carries it.
    bool Contains(uint32_t id) const override { return id == 0 || Find(id) != nullptr; }

private:
    const Level* Find(uint32_t id) const {
        for (const Level& level : m_levels)
            if (level.id == id)
                return &level;
        return nullptr;
    }
    std::vector<Level> m_levels;
    const RulesLevelList* m_previous = nullptr;
};

// The map goes in the upper 16 bits and the mission in the lower: Key(7, 11) is 7 * 65536 + 11 =
// 458763. A mission of 65536 or more would spill into the map.
uint32_t Key(uint32_t map, uint32_t mission) { return (map << 16) | mission; }

// Humans with progress records (xp, medals by key, best waves by key).
struct Human {
    // With a default for each argument, {{}} as a list of humans means one player without
    // progress, and {{rank3}} one player with experience alone.
    Human(uint32_t xp = 0, std::vector<uint32_t> medals = {}, std::map<uint32_t, uint32_t> waves = {})
        : xp(xp), medals(std::move(medals)), waves(std::move(waves)) {}
    uint32_t xp;
    std::vector<uint32_t> medals;
    std::map<uint32_t, uint32_t> waves;
};
using Humans = std::vector<Human>;

// Owns the loopback network a test runs on. The set-up is filled first and then handed to the
// network, whose peers the factory makes. A human's place in the list is also the player slot, so
// the list must not be longer than the set-up has players.
struct Peers {
    explicit Peers(const std::vector<Human>& humans, int32_t peers = 1,
                   LoopbackNetwork::PeerFactory factory = &MakeOxilLocalPeer) {
        OxilSetupData setup(4, 2);
        // The player entries have to exist before the loop below asks for them.
        setup.EnsureAllocated();
        for (size_t i = 0; i < humans.size(); ++i) {
            PlayerSetupData* player = setup.GetPlayer(int32_t(i));
            player->kind = kST_Human;
            ExtendedOxilProfileData& progress = *ExtendedOxilProfileData::Ensure(*player);
            progress.xp = humans[i].xp;
            // Every medal given here is bronze, so the gate cases show that bronze is enough to
            // open a mission.
            for (uint32_t key : humans[i].medals)
                progress.gates.Set(key, kMMT_Bronze);
            for (const auto& [key, waves] : humans[i].waves)
                progress.wavesCompleted.Set(key, waves);
        }
        network = std::make_unique<LoopbackNetwork>(peers, setup, factory);
    }
    // The result of Of is followed directly, so the factory must make Oxil peers, as both
    // factories used here do.
    OxilSession& Session(int32_t peer = 0) { return *OxilSession::Of(&network->Peer(peer)); }
    std::unique_ptr<LoopbackNetwork> network;
};

// An owner whose local switch is on. It changes what IsMissionUnlocked answers and must leave
// IsMissionAvailable and the random map alone.
struct UnlockAll final : OxilSessionOwner {
    bool UnlockAllMissions() const override { return true; }
};

TEST(OxilSession, MissionAvailability) {
    // Map 1: mission 1 open, mission 2 gated by (1, 1) and (2, 1); map 2's
    // mission 1 needs rank 3; map 6 is dev-only.
    TestLevels levels({{1, false, {{1, 0, {}}, {2, 0, {1, 1, 2, 1}}}},
                       {2, false, {{1, 3, {}}}},
                       {6, true, {{1, 99, {}}}}});
    // A copy of the process-wide table, put back at the end of the test. The experience for rank 3
    // is asked for only after the new table is in, since the answer depends on the table in force.
    const Array<uint32_t> previous = Experience::LevelUpTable();
    Array<uint32_t> ranks;
    for (uint32_t xp : {100u, 200u, 300u, 400u})
        ranks.PushBack(xp);
    Experience::SetLevelUpTable(ranks);
    const uint32_t rank3 = Experience::GetXPForRank(3);
    // The split gates are the subtle case: two players hold one medal each and the mission stays
    // shut, so one player must meet all gates alone. rank3 - 1 and rank3 stand on both sides of
    // the rank threshold. Map 6 asks for rank 99 and still opens for a fresh player, so a dev-only
    // level passes over the rank.
    const struct {
        const char* what;
        std::vector<Human> humans;
        uint32_t map, mission;
        bool unlocked;
    } cases[] = {
        {"no gates, rank 0, no experience", {{}}, 1, 1, true},
        {"gates met by one player", {{0, {Key(1, 1), Key(2, 1)}}}, 1, 2, true},
        {"gates split between two players", {{0, {Key(1, 1)}}, {0, {Key(2, 1)}}}, 1, 2, false},
        {"rank below the mission's", {{rank3 - 1}}, 2, 1, false},
        {"rank reached", {{rank3}}, 2, 1, true},
        {"dev-only level", {{}}, 6, 1, true},
        {"missing level", {{}}, 9, 1, false},
        {"missing mission", {{}}, 1, 7, false},
    };
    for (const auto& c : cases) {
        Peers peers(c.humans);
        EXPECT_EQ(peers.Session().IsMissionUnlocked(c.map, c.mission), c.unlocked) << c.what;
        // The local switch opens everything, a missing map too.
        UnlockAll all;
        // The owner is set after the first check, so the same session is seen with the switch off
        // and then on.
        peers.Session().SetOwner(&all);
        EXPECT_TRUE(peers.Session().IsMissionUnlocked(c.map, c.mission)) << c.what;
        // The set-up's judge (the random map's) never reads the switch.
        EXPECT_EQ(peers.Session().IsMissionAvailable(c.map, c.mission), c.unlocked) << c.what;
    }
    Experience::SetLevelUpTable(previous);
}

// The random map is judged from the set-up alone: peers whose local switch
// differs still pick the same map from the same draw.
TEST(OxilSession, RandomMapIgnoresTheLocalUnlockSwitch) {
    // Maps 1 and 2 are gated by (9, 9), a medal the player lacks, which leaves map 3 as the one
    // valid pick whatever the draw. If the pick read the local switch, the second peer could also
    // land on 1 or 2, and 39 seeds give that a chance to show.
    TestLevels levels({{1, false, {{1, 0, {9, 9}}}}, {2, false, {{1, 0, {9, 9}}}}, {3, false, {{1, 0, {}}}}});
    for (uint32_t seed = 1; seed < 40; ++seed) {
        uint32_t picked[2] = {};
        for (int32_t peer = 0; peer < 2; ++peer) {
            // The two peers compared are two separate networks of one peer each, run one after the
            // other, so nothing but the seed and the set-up is alike between them.
            Peers peers(Humans{{}});
            UnlockAll all;
            if (peer == 1)
                peers.Session().SetOwner(&all);
            peers.network->Peer(0).Setup().Game().mapID = 0;
            // SimRandom is shared, so it is seeded again before each pick; otherwise the second
            // peer would draw from where the first one stopped.
            SimRandom().Seed(seed);
            peers.network->Peer(0).PickRandomMap();
            picked[peer] = peers.network->Peer(0).Setup().Game().mapID;
        }
        EXPECT_EQ(picked[0], 3u) << seed;
        EXPECT_EQ(picked[1], picked[0]) << seed;
    }
}

// Map 7 is preferred although it stands last in the list. Its three missions are not flagged as
// survival here, so the expected picks do not rest on that flag. 15 waves count as beaten and 3 do
// not, which moves the choice from mission 11 to mission 10.
TEST(OxilSession, DefaultMission) {
    TestLevels levels({{1, false, {{1, 0, {}}}},
                       {2, false, {{1, 0, {}}}},
                       {3, false, {{1, 0, {}}}},
                       {8, false, {{1, 0, {}}}},
                       {7, false, {{10, 0, {}}, {11, 0, {}}, {12, 0, {}}}}});
    // Survival position 1 (mission 11) beaten, position 0 not: map 7, 10.
    Peers beaten(Humans{{0, {}, {{Key(7, 11), 15}, {Key(7, 10), 3}}}});
    uint32_t map = 0, mission = 0;
    EXPECT_TRUE(beaten.Session().PickDefaultMission(map, mission));
    EXPECT_EQ(map, 7u);
    EXPECT_EQ(mission, 10u);
    // Nothing beaten: position 1 comes first.
    Peers fresh(Humans{{}});
    EXPECT_TRUE(fresh.Session().PickDefaultMission(map, mission));
    EXPECT_EQ(map, 7u);
    EXPECT_EQ(mission, 11u);

    // Each mission asks for rank 5 and the player has no experience, so nothing qualifies. The
    // call then returns false but still writes map 1, mission 1, so the outputs are usable either
    // way.
    TestLevels gated({{1, false, {{1, 5, {}}}}, {2, false, {{1, 5, {}}}}, {3, false, {{1, 5, {}}}}});
    Peers none(Humans{{}});
    EXPECT_FALSE(none.Session().PickDefaultMission(map, mission));
    EXPECT_EQ(map, 1u);
    EXPECT_EQ(mission, 1u);
}

// Maps 4 and 5 are ordinary entries in the list and are still stepped over, so it is their ids
// that rule them out; map 6 falls out as dev-only. From 1 the next map is therefore 2, the last in
// the list.
TEST(OxilSession, StepGameMapSkipsTheLobbyDevLevelsAndEnds) {
    TestLevels levels({{1, false, {}}, {4, false, {}}, {5, false, {}}, {6, true, {}}, {2, false, {}}});
    Peers peers(Humans{{}});
    EXPECT_EQ(peers.Session().StepGameMap(1, false), 2u);
    EXPECT_EQ(peers.Session().StepGameMap(2, true), 1u);
    // Nothing else qualifies: the search ends on the current map.
    TestLevels nothing({{4, false, {}}, {5, false, {}}, {6, true, {}}});
    // The session was made under the first list and now answers from the newest, so the list is
    // looked up at each call and not kept.
    EXPECT_EQ(peers.Session().StepGameMap(4, false), 4u);
    EXPECT_EQ(peers.Session().StepGameMap(6, true), 6u);
    TestLevels missions({{1, false, {{3, 0, {}}, {5, 0, {}}, {9, 0, {}}}}});
    // With missions 3, 5 and 9 the flag false steps on and true steps back. Both ends hold instead
    // of wrapping round, and a mission that is not in the list, such as 4, is returned unchanged.
    EXPECT_EQ(peers.Session().StepMission(1, 5, false), 9u);
    EXPECT_EQ(peers.Session().StepMission(1, 5, true), 3u);
    EXPECT_EQ(peers.Session().StepMission(1, 9, false), 9u);
    EXPECT_EQ(peers.Session().StepMission(1, 3, true), 3u);
    EXPECT_EQ(peers.Session().StepMission(1, 4, false), 4u);
}

// Four places around the cap: well below it, 100 + 50 gives 150; 10 below it, the award is cut to
// reach the cap exactly; at the cap nothing is added; above it the surplus is kept and not trimmed
// down. LevelXP is written when experience was really gained, TotalXP in each case.
TEST(OxilSession, AwardXPStopsAtTheCapAndAlwaysWritesTotal) {
    const uint32_t cap = Experience::GetXPCap();
    const struct {
        uint32_t xp, amount;
        uint32_t expectXP;
        bool levelXP;
    } cases[] = {{100, 50, 150, true}, {cap - 10, 50, cap, true}, {cap, 50, cap, false}, {cap + 7, 50, cap + 7, false}};
    for (const auto& c : cases) {
        // Statistics outlive the peers, so without this a LevelXP from the case before would still
        // be found and the last two cases would fail.
        StatStore::ClearAll();
        Peers peers(Humans{{c.xp}});
        SetCurrentGameSession(&peers.network->Peer(0));
        peers.Session().AwardXP(0, c.amount, false);
        const ExtendedOxilProfileData* progress = ExtendedOxilProfileData::Of(peers.network->Peer(0).Setup().GetPlayer(0));
        EXPECT_EQ(progress->xp, c.expectXP) << c.xp;
        const StatTable* stats = PlayerStats(0);
        ASSERT_NE(stats, nullptr);
        EXPECT_EQ(stats->Has(Name::Intern("LevelXP")), c.levelXP) << c.xp;
        uint32_t total = 0;
        EXPECT_TRUE(stats->Get(Name::Intern("TotalXP"), total));
        EXPECT_EQ(total, c.expectXP);
        // Cleared while the peers still exist, so that the current session does not point at a
        // destroyed one in the next round.
        SetCurrentGameSession(nullptr);
    }
    StatStore::ClearAll();
}

// Slot 0 holds the human and slot 2 is reserved by hand, which leaves 1 and 3. The first call
// takes 1 and marks it reserved, so the second call gets 3, and the third finds nothing, returns
// false and sets the slot to -1.
TEST(OxilSession, JoinSlotHintOnlyForAFreeOrThePartysSlot) {
    Peers peers(Humans{{}});
    GameSession& session = peers.network->Peer(0);
    SetupData& setup = session.Setup();
    setup.GetPlayer(2)->kind = kST_Reserved;
    setup.GetPlayer(2)->partyID = 77;
    int32_t slot = -1;
    // The description's id is the loopback's 0: no joiner names it.
    EXPECT_TRUE(peers.Session().DoAssignJoinSlot(77, 2, slot));
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(setup.GetPlayer(1)->kind, kST_Reserved);
    EXPECT_TRUE(peers.Session().DoAssignJoinSlot(0, 0, slot));
    EXPECT_EQ(slot, 3);
    EXPECT_FALSE(peers.Session().DoAssignJoinSlot(0, 0, slot));
    EXPECT_EQ(slot, -1);
}

// Counts the relaunches each peer sends.
struct Relaunches final : OxilLobbyMessages {
    void SendRelaunch(GameSession& session, uint32_t, uint32_t) override { senders.push_back(session.LocalPlayerIndex()); }
    std::vector<int32_t> senders;
};

TEST(OxilSession, TheCountdownRelaunchesOnceInTheNextFrameOnTheHostOnly) {
    Peers peers(Humans{{}, {}}, 2);
    Relaunches sent;
    OxilLobbyMessages* previous = SetOxilLobbyMessages(&sent);
    // Each peer holds its own set-up, so the ready flags and both calls are repeated on each, as
    // if the news had reached them all.
    for (int32_t p = 0; p < 2; ++p) {
        for (int32_t s = 0; s < 2; ++s)
            peers.network->Peer(p).Setup().GetPlayer(s)->ready = true;
        // Both flags are already set at this point, yet the first call only starts the countdown
        // at 60. The second call finds it running and brings it to 0.
        peers.Session(p).OnReadyToDeploy(0);
        EXPECT_FLOAT_EQ(OxilSetupData::GameOf(peers.network->Peer(p).Setup())->launchCountdown, 60.0f);
        peers.Session(p).OnReadyToDeploy(1);
        EXPECT_FLOAT_EQ(OxilSetupData::GameOf(peers.network->Peer(p).Setup())->launchCountdown, 0.0f);
    }
    // Both countdowns stand at 0 and three frames are run on both peers. The single entry 0 in the
    // list shows that the host sends once and does not repeat it, and that peer 1 sends nothing.
    for (int32_t frame = 0; frame < 3; ++frame)
        for (int32_t p = 0; p < 2; ++p)
            peers.network->Peer(p).Update(1.0 / 30.0);
    EXPECT_EQ(sent.senders, std::vector<int32_t>{0});
    SetOxilLobbyMessages(previous);
    peers.Session(0).ClearReadyFlags();
    EXPECT_FALSE(peers.Session(0).IsPlayerReadyToDeploy(0));
    // An empty slot counts as ready, or a launch with fewer than four players would wait for
    // someone who is not there.
    EXPECT_TRUE(peers.Session(0).IsPlayerReadyToDeploy(3));  // not a human
    // A negative countdown means that none is running, which sets it apart from 0, the value that
    // triggers the relaunch.
    EXPECT_LT(OxilSetupData::GameOf(peers.network->Peer(0).Setup())->launchCountdown, 0.0f);
}

// A human in the set-up is not enough to take part in a share: with no player in the rules the
// result is a plain 0.
TEST(OxilSession, NoRewardIsSharedWithoutRulesPlayers) {
    Peers peers(Humans{{}});
    EXPECT_EQ(peers.Session().ShareReward(100), 0.0f);
}

// The rows handed to the upload.
struct Uploads final : OxilLeaderboardUploads {
    struct Entry {
        int32_t player;
        int32_t id;
        std::string name;
        int32_t scoreKey;
        std::map<uint32_t, int32_t> values;
    };
    explicit Uploads(bool loggedOn) : loggedOn(loggedOn) { previous = SetOxilLeaderboardUploads(this); }
    ~Uploads() override { SetOxilLeaderboardUploads(previous); }
    bool IsLoggedOn() const override { return loggedOn; }
    bool Queue(GameSession&, int32_t player, const NetLeaderboardEntry& entry) override {
        // The row is copied into plain values because the checks run after the submit has
        // returned. Values are cut to whole numbers, and each listed key must have a value, since
        // the lookup is followed directly.
        Entry copy{player, entry.id, entry.name.CStr(), entry.scoreKey, {}};
        for (uint32_t key : entry.keys)
            copy.values[key] = int32_t(entry.values.Find(key)->Number());
        sent.push_back(copy);
        return true;
    }
    bool loggedOn;
    std::vector<Entry> sent;
    OxilLeaderboardUploads* previous = nullptr;
};

// A missing column gives -12345, which no test expects, so it cannot be taken for a real 0 or for
// the -1 of an empty part column.
int32_t RowValue(const NetStatRow& row, uint32_t key) {
    const NetTypedParam* value = row.FindValue(key);
    return value != nullptr ? int32_t(value->Number()) : -12345;
}

// Call it after the slot has been given statistics or been submitted, since both the list and its
// match row must exist. The reference points into the peer's set-up and must not outlive the
// peers.
const NetStatRow& SlotRow(Peers& peers, int32_t slot) {
    return *peers.network->Peer(0).Setup().GetPlayer(slot)->stats->FindMatchRow();
}

// This match's statistics of a won mission, and a row from earlier ones.
void SetWonMatch(int32_t player, uint32_t totalXP) {
    StatTable& stats = *GrowPlayerStats(player);
    stats.Set(Name::Intern("Outcome"), int32_t(kMO_Win));
    stats.SetUInt(Name::Intern("KillXP"), 10);
    stats.SetUInt(Name::Intern("LevelXP"), 5);
    stats.Set(Name::Intern("ScrapCollected"), 2.9f);
    stats.SetUInt(Name::Intern("EmplacementsThrown"), 2);
    stats.SetUInt(Name::Intern("EmplacementsUpgraded"), 1);
    stats.SetUInt(Name::Intern("PlayerKills"), 4);
    stats.SetUInt(Name::Intern("EmplacementKills"), 6);
    stats.Set(Name::Intern("MatchTime"), 61.7f);
    // The six weapons get 1 to 6 kills in turn, so two swapped columns among 10 to 15 would be
    // noticed.
    uint32_t kills = 1;
    for (const char* name : {"MachineGunKills", "ShotgunKills", "SniperRifleKills", "GrenadeLauncherKills",
                             "ArtilleryCannonKills", "BroadcasterKills"})
        stats.SetUInt(Name::Intern(name), kills++);
    stats.SetUInt(Name::Intern("TotalXP"), totalXP);
}

TEST(OxilSession, SubmitPlayerStatsAddsTheMatchToTheLifetimeColumns) {
    // The ranks are computed from the table in force, so the test holds whatever the level-up
    // table is. The player's own record has no experience, so the expected rank can only come from
    // the TotalXP statistic.
    const uint32_t rank3 = Experience::GetXPForRank(3);
    const int32_t rank0 = int32_t(Experience::GetRankFromXP(0));
    const int32_t rank3Rank = int32_t(Experience::GetRankFromXP(rank3));
    const std::map<uint32_t, int32_t> wonColumns = {{2, 4},  {37, rank3Rank}, {4, 115}, {5, 2},  {6, 3},  {7, 4},  {8, 6},
                                                    {9, 111}, {10, 1}, {11, 2},  {12, 3}, {13, 4}, {14, 5}, {15, 6}};
    std::map<uint32_t, int32_t> lostColumns = {{2, 3}, {37, rank0}, {4, 100}, {9, 50}};
    // emplace does not overwrite, so column 9 keeps its 50 from the earlier matches while the
    // other columns from 5 to 15 become 0.
    for (uint32_t key = 5; key <= 15; ++key)
        lostColumns.emplace(key, 0);
    const struct {
        const char* what;
        bool won, loggedOn;
        std::map<uint32_t, int32_t> columns;
    } cases[] = {
        {"won, signed in", true, true, wonColumns},
        {"won, signed out", true, false, wonColumns},
        {"lost: nothing won, absent statistics count 0", false, true, lostColumns},
    };
    for (const auto& c : cases) {
        StatStore::ClearAll();
        Peers peers(Humans{{}});
        Uploads uploads(c.loggedOn);
        // Earlier matches: 3 won, 100 experience, 50 seconds.
        NetStatRow earlier;
        const uint64_t guid = 9;
        earlier.SetUser(&guid);
        for (const auto& [key, value] : std::map<uint32_t, int32_t>{{2, 3}, {4, 100}, {9, 50}})
            earlier.SetValue(key, NetTypedParam::Int32(value));
        NetStatRowList list;
        list.Merge(earlier);
        // The earlier row has to be in place before the submit, which adds the match to it.
        peers.network->Peer(0).Setup().SetPlayerStats(0, &list);
        if (c.won)
            SetWonMatch(0, rank3);
        else
            GrowPlayerStats(0)->Set(Name::Intern("Outcome"), int32_t(kMO_Lose));

        // The return value tells whether the row was uploaded. The lifetime row in the set-up is
        // brought up to date in all three cases, signed out included.
        EXPECT_EQ(peers.Session().SubmitPlayerStats(0), c.loggedOn) << c.what;
        const NetStatRow& row = SlotRow(peers, 0);
        for (const auto& [key, value] : c.columns)
            EXPECT_EQ(RowValue(row, key), value) << c.what << ", key " << key;
        ASSERT_EQ(uploads.sent.size(), c.loggedOn ? 1u : 0u) << c.what;
        if (!c.loggedOn)
            continue;
        const Uploads::Entry& entry = uploads.sent[0];
        EXPECT_EQ(entry.id, 0);
        EXPECT_EQ(entry.name, "LEADERBOARD_ID_LIFETIME");
        EXPECT_EQ(entry.scoreKey, 2);
        for (const auto& [key, value] : c.columns)
            EXPECT_EQ(entry.values.at(key), value) << c.what << ", key " << key;
        // No mech or pilot statistic: every part column is -1; the left
        // shoulder has none.
        EXPECT_EQ(entry.values.size(), 14u + 16u + 5u);
        // Columns 2, 4 to 15 and 37 make 14, and the 21 keys from 16 to 36 make up the rest of the
        // 35.
        for (uint32_t key = 16; key <= 36; ++key)
            EXPECT_EQ(entry.values.at(key), -1) << key;
    }
    StatStore::ClearAll();
}

// Loot ids 40 and 41 name items; others do not.
MechItemRef KnownLoot(int32_t id) { return id == 40 || id == 41 ? MechItemRef((uint32_t(id) << 4) | 1u) : MechItemRef(); }

TEST(OxilSession, MechColumnsNameTheRightSideAndLeftArmItems) {
    StatStore::ClearAll();
    const LootIdResolver previous = SetLootIdResolver(&KnownLoot);
    Peers peers(Humans{{}});
    Uploads uploads(true);
    Loadout loadout;
    // Each group starts as three valid slots of item 40, and the lines after the loop change one
    // slot per group, so a wrong group or a wrong position shows in the columns.
    for (const InventorySlots group : {kSLOT_LeftArm1, kSLOT_RightShoulder1, kSLOT_RightArm1}) {
        Array<ItemSlot> slots;
        for (int i = 0; i < 3; ++i)
            slots.PushBack(ItemSlot(40, kSS_Valid));
        loadout.items.groups.Set(group, std::move(slots));
    }
    (*loadout.items.groups.Find(kSLOT_RightShoulder1))[1] = ItemSlot(40, kSS_Empty);  // holds nothing
    (*loadout.items.groups.Find(kSLOT_RightArm1))[2].item = 99;                       // no such item
    (*loadout.items.groups.Find(kSLOT_LeftArm1))[1].item = 41;
    loadout.emplacements.Set(kEMP_SLOT_Right, 41);
    // The loadout reaches the submit as a player statistic, not through the player's record.
    SetPlayerStat(0, Name::Intern("MechLoadout"), loadout);
    peers.Session().SubmitPlayerStats(0);
    ASSERT_EQ(uploads.sent.size(), 1u);
    // Columns 19 to 21 are the right shoulder, 22 to 24 the right arm, 25 to 27 the left arm, and
    // 31 the right emplacement. Column 20 is -1 although its slot still names item 40, so the
    // slot's state counts before its id; column 24 is -1 because 99 names nothing.
    const std::map<uint32_t, int32_t> expected = {{19, 40}, {20, -1}, {21, 40}, {22, 40}, {23, 40}, {24, -1},
                                                  {25, 40}, {26, 41}, {27, 40}, {16, -1}, {28, -1}, {31, 41}};
    for (const auto& [key, value] : expected)
        EXPECT_EQ(uploads.sent[0].values.at(key), value) << key;
    SetLootIdResolver(previous);
    StatStore::ClearAll();
}

TEST(OxilSession, ASurvivalMissionAlsoGoesToItsBoard) {
    TestLevels levels({{7, false, {{1, 0, {}, true}, {2, 0, {}, true}, {5, 0, {}, true}}}});
    // Mission 5 is flagged as survival but has no board of its own, so just the lifetime row goes
    // out; -1 marks that case.
    const struct {
        int32_t mission;
        int32_t board;
        const char* name;
    } cases[] = {{1, 2, "LEADERBOARD_ID_SURVIVAL"}, {2, 4, "LEADERBOARD_ID_SWAMP"}, {5, -1, ""}};
    for (const auto& c : cases) {
        StatStore::ClearAll();
        Peers peers(Humans{{}});
        Uploads uploads(true);
        peers.network->Peer(0).Setup().Game().mapID = 7;
        peers.network->Peer(0).Setup().Game().missionID = c.mission;
        SetWonMatch(0, 0);
        // The wave count is a statistic of the game, not of a player.
        StatStore::Game().SetUInt(Name::Intern("WaveCompleted"), 12);
        EXPECT_TRUE(peers.Session().SubmitPlayerStats(0));
        ASSERT_EQ(uploads.sent.size(), c.board < 0 ? 1u : 2u) << c.mission;
        if (c.board < 0)
            continue;
        // The lifetime row is queued first, so the survival row is the second. Its score is column
        // 38, the 12 waves set above.
        const Uploads::Entry& survival = uploads.sent[1];
        EXPECT_EQ(survival.id, c.board);
        EXPECT_EQ(survival.name, c.name);
        EXPECT_EQ(survival.scoreKey, 38);
        EXPECT_EQ(survival.values, (std::map<uint32_t, int32_t>{{38, 12}, {39, 1}}));
    }
    StatStore::ClearAll();
}

// The local profile with an extended record and a statistics list.
struct StatsProfile final : GameProfile {
    StatsProfile() {
        // Installed before the statistics are requested, and the former profile is put back on
        // destruction.
        previous = SetLocal(this);
        RequestStats();  // signed out: an empty list
    }
    ~StatsProfile() override { SetLocal(previous); }
    ExtendedOxilProfileData* Extended() override { return &record; }
    ExtendedOxilProfileData record;
    GameProfile* previous = nullptr;
};

// Peer 0 alone ends the match and still submits for both players, in slot order. No earlier rows
// exist here, so a won match gives exactly 1 in column 2.
TEST(OxilSession, EndMatchSubmitsEveryHumanAndTheLocalProfileKeepsItsCopy) {
    StatStore::ClearAll();
    Peers peers(Humans{{}, {}}, 2);
    Uploads uploads(true);
    StatsProfile profile;
    ASSERT_NE(profile.StatResults(), nullptr);
    SetWonMatch(0, 0);
    SetWonMatch(1, 0);
    peers.network->Peer(0).EndMatch(1);
    ASSERT_EQ(uploads.sent.size(), 2u);
    EXPECT_EQ(uploads.sent[0].player, 0);
    EXPECT_EQ(uploads.sent[1].player, 1);
    EXPECT_EQ(RowValue(SlotRow(peers, 1), 2), 1);
    // Only the local player's (0) row reaches the profile and its cache.
    const NetStatRow* mine = profile.StatResults()->FindMatchRow();
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(RowValue(*mine, 2), 1);
    EXPECT_EQ(RowValue(*mine, 9), 61);
    // The cached copy is read back from its bytes. One row in it shows that player 1's row was
    // left out, and the 4 in column 7 is the PlayerKills value of the match.
    MemReader reader(profile.record.cachedStats.Data(), profile.record.cachedStats.Count());
    NetStatRowList cached;
    ASSERT_TRUE(cached.Serialize(reader));
    ASSERT_EQ(cached.rows.Count(), 1u);
    EXPECT_EQ(RowValue(cached.rows[0], 7), 4);
    StatStore::ClearAll();
}

// A profile that records what a finished game asks of it.
struct AchievementsProfile final : GameProfile {
    struct Tracker final : OxilAchievementTracker {
        bool UpdateProgress(int32_t index, float value) override {
            fed.push_back({index, value});
            return true;
        }
        std::vector<std::pair<int32_t, float>> fed;
    };
    AchievementsProfile() { previous = SetLocal(this); }
    ~AchievementsProfile() override { SetLocal(previous); }
    bool UnlockAchievement(int32_t index) override {
        unlocked.push_back(index);
        return true;
    }
    OxilAchievementTracker* AchievementTracker() override { return &tracker; }
    Tracker tracker;
    std::vector<int32_t> unlocked;
    GameProfile* previous = nullptr;
};

// Only a won game counts: four connected players unlock the four-player
// achievement, and any game of more than one player feeds the missions
// count.
TEST(OxilSession, AWonGameFeedsTheMultiplayerAchievements) {
    struct Case {
        int32_t peers;
        int32_t reason;
        std::vector<int32_t> unlocked;
        bool fed;
    };
    // Reason 1 is the won game; 2 and 4 with four players give nothing. Three players feed the
    // count without the unlock, and a lone winner gets neither.
    const Case cases[] = {
        {4, 1, {kACHV_MP_4PLAYER}, true}, {3, 1, {}, true}, {1, 1, {}, false},
        {4, 2, {}, false},                {4, 4, {}, false},
    };
    for (const Case& c : cases) {
        // Round brackets make as many default humans as there are peers, so each peer has its
        // player.
        std::vector<Human> humans(size_t(c.peers));
        Peers peers(humans, c.peers);
        AchievementsProfile profile;
        peers.network->Peer(0).OnGameOver(c.reason);
        EXPECT_EQ(profile.unlocked, c.unlocked) << c.peers << " players, reason " << c.reason;
        ASSERT_EQ(profile.tracker.fed.size(), c.fed ? 1u : 0u) << c.peers << " players, reason " << c.reason;
        if (c.fed) {
            EXPECT_EQ(profile.tracker.fed[0].first, kACHV_MP_10MISSIONS);
            EXPECT_EQ(profile.tracker.fed[0].second, 1.0f);
        }
    }
    // Without a profile nothing is asked.
    Peers peers(Humans{{}, {}}, 2);
    // The profiles of the loop are gone by now. The check is simply that the call returns.
    peers.network->Peer(0).OnGameOver(1);
}

// Holds whose members are the item's row and the next one, so items next
// to each other share a member.
struct CountedHolds {
    static RsClumpInstance* Create(RsRefBase item) {
        auto* hold = new RsClumpInstance();
        hold->Init("hold");
        hold->AddMember(RsRefBase((item.Row() << 4) | 1u));
        hold->AddMember(RsRefBase(((item.Row() + 1) << 4) | 1u));
        ++created;
        return hold;
    }
    static void Release(RsClumpInstance* hold) {
        ++released;
        delete hold;
    }
    static inline int created = 0;
    static inline int released = 0;
};

// A negative id gives an empty reference, so a part that is not set, like the paint job of -1
// below, takes no hold.
MechItemRef AnyLoot(int32_t id) { return id >= 0 ? MechItemRef((uint32_t(id) << 4) | 1u) : MechItemRef(); }

TEST(OxilSession, ResourceLocksKeepTheCurrentPartsWithAscendingUniqueKeys) {
    const LootIdResolver previousResolver = SetLootIdResolver(&AnyLoot);
    const ItemHoldHooks previousHolds = SetItemHoldHooks({&CountedHolds::Create, &CountedHolds::Release});
    // The counters are static and so outlive a single test run in the same process.
    CountedHolds::created = CountedHolds::released = 0;
    {
        // The peers live in an inner scope so that the session ends while the counting hooks are
        // still installed, and its last releases are counted.
        Peers peers(Humans{{}, {}});
        const auto record = [&](int32_t slot) {
            return ExtendedOxilProfileData::Of(peers.network->Peer(0).Setup().GetPlayer(slot));
        };
        ASSERT_NE(record(0), nullptr);
        Loadout mech;
        mech.legsID = 30;
        mech.chassisID = 10;
        mech.paintJobID = -1;
        mech.emplacements.Set(kEMP_SLOT_Up, 20);
        record(0)->loadouts.PushBack(mech);
        DriverOutfit outfit;
        outfit.headID = 11;
        outfit.hatID = 21;
        record(1)->outfits.PushBack(outfit);
        // Beyond the list: nothing of this one.
        record(1)->loadouts.PushBack(mech);
        // The list has one loadout, at index 0, so index 1 points past it and player 1 adds no
        // mech parts.
        record(1)->currentLoadoutIndex = 1;

        peers.Session().RefreshResourceLocks();
        // Rows 30, 31, 10, 11, 20, 21 | 11, 12, 21, 22.
        const std::vector<uint32_t> expected = {10, 11, 12, 20, 21, 22, 30, 31};
        const Array<uint32_t>& keys = peers.Session().LockedResourceKeys();
        EXPECT_EQ(std::vector<uint32_t>(keys.begin(), keys.end()), expected);
        // Legs, chassis and one emplacement of player 0 and head and hat of player 1 make five
        // holds. Their ten members come down to eight keys, because rows 11 and 21 appear twice.
        EXPECT_EQ(CountedHolds::created, 5);
        // A refresh takes the new locks, then lets the old go.
        peers.network->Peer(0).OnLeaveGame();
        EXPECT_EQ(CountedHolds::created, 10);
        EXPECT_EQ(CountedHolds::released, 5);
    }
    // The session's end releases the rest.
    EXPECT_EQ(CountedHolds::released, 10);
    // Put back only after the session is gone, since its end still calls Release.
    SetItemHoldHooks(previousHolds);
    SetLootIdResolver(previousResolver);
}

// The loopback with a network session in its lobby, so that the session
// sends what only a network session sends.
class NetworkedLoopback : public LoopbackSession {
public:
    using LoopbackSession::LoopbackSession;
    int32_t NetworkSessionState() const override { return 5; }
};
// Has the signature the network expects of a peer factory. The Oxil session is laid over the
// networked loopback, so it sees the overridden state.
std::unique_ptr<LoopbackSession> MakeNetworkedPeer(LoopbackNetwork& network, int32_t index) {
    return WithOxilRecords(std::make_unique<OxilSessionOver<NetworkedLoopback>>(network, index));
}

// The patch levels and searches the session sends.
struct Sends final : OxilLobbyMessages {
    Sends() { previous = SetOxilLobbyMessages(this); }
    ~Sends() override { SetOxilLobbyMessages(previous); }
    void SendPatchVersion(GameSession&, uint32_t patch) override { patches.push_back(patch); }
    void SendFindSessions(GameSession&, uint32_t attempt) override { attempts.push_back(attempt); }
    std::vector<uint32_t> patches;
    std::vector<uint32_t> attempts;
    OxilLobbyMessages* previous = nullptr;
};

TEST(OxilSession, TheLaunchSendsTheHumansCommonPatchLevel) {
    // Two players at level 7 give 7, one at 7 and one at 8 give 0, so 0 stands for no common
    // level. A single player's level is sent as it is.
    const struct {
        std::vector<uint32_t> levels;
        uint32_t sent;
    } cases[] = {{{7, 7}, 7}, {{7, 8}, 0}, {{8}, 8}};
    for (const auto& c : cases) {
        // Round brackets again: braces would make one human with that number as experience.
        Peers peers(Humans(c.levels.size()), 1, &MakeNetworkedPeer);
        for (size_t i = 0; i < c.levels.size(); ++i)
            ExtendedOxilProfileData::Of(peers.network->Peer(0).Setup().GetPlayer(int32_t(i)))->patchVersion = c.levels[i];
        Sends sends;
        peers.network->Peer(0).OnBeforeLaunch();
        EXPECT_EQ(sends.patches, std::vector<uint32_t>{c.sent}) << c.levels.size();
    }
    // Without a network session nothing is sent.
    Peers local(Humans{{}});
    Sends sends;
    local.network->Peer(0).OnBeforeLaunch();
    EXPECT_TRUE(sends.patches.empty());
}

// The level travels with the record's binary form.
TEST(OxilSession, ThePatchLevelTravelsWithThePlayersRecord) {
    ExtendedOxilProfileData record;
    record.patchVersion = 3;
    ArrayWriter bytes;
    ASSERT_TRUE(record.Write(bytes));
    ExtendedOxilProfileData read;
    MemReader reader(bytes.Bytes().Data(), bytes.Bytes().Count());
    ASSERT_TRUE(read.Read(reader));
    EXPECT_EQ(read.patchVersion, 3u);
    // The same bytes less the last one: a record cut short must make Read return false.
    MemReader cut(bytes.Bytes().Data(), bytes.Bytes().Count() - 1);
    EXPECT_FALSE(ExtendedOxilProfileData().Read(cut));
}

// Says whether the hosted session is its own and gives 3 as the current search, so the next search
// the session asks for is number 4.
struct Searcher final : OxilSessionOwner {
    bool OwnsHostedSession(uint64_t) const override { return ownsIt; }
    uint32_t SearchNumber() const override { return 3; }
    bool ownsIt = false;
};

TEST(OxilSession, AnExpiredMatchSendsTheNextSearchOnce) {
    for (bool hosted : {false, true}) {
        Peers peers(Humans{{}});
        Searcher owner;
        owner.ownsIt = hosted;
        peers.Session().SetOwner(&owner);
        GameSession& session = peers.network->Peer(0);
        // The match expires at time 1.0. The first check comes before any tick and does nothing,
        // the one after the tick to 2.0 sends, and the last finds the expiry time back at 0.0,
        // which means none, so nothing is sent twice.
        session.SetExpiryTime(1.0);
        Sends sends;
        session.CheckExpiration();  // not yet
        session.Tick(2.0);
        session.CheckExpiration();
        session.CheckExpiration();
        EXPECT_EQ(session.ExpiryTime(), 0.0);
        // The hosted match of this manager only stops expiring.
        EXPECT_EQ(sends.attempts, hosted ? std::vector<uint32_t>{} : std::vector<uint32_t>{4}) << hosted;
    }
}

// A post-mission movie the lobby never took goes with the session (the
// leak check sees one left behind).
TEST(OxilSession, TheSessionsEndReleasesAnUntakenPostMissionMovie) {
    // Movies need the manager, so it is made first and shut down after both sessions are gone.
    ASSERT_NE(FlashManager::Create(nullptr), nullptr);
    {
        Peers peers(Humans{{}});
        // The setter returns the movie it replaces, here none. The new one now belongs to the
        // session, which has to release it at its end.
        EXPECT_EQ(peers.network->Peer(0).SetPostMissionMovie(new FlashMovieInstance()), nullptr);
    }
    {
        Peers peers(Humans{{}});
        GameSession& session = peers.network->Peer(0);
        FlashMovieInstance* taken = new FlashMovieInstance();
        session.SetPostMissionMovie(taken);
        // The lobby took it: the session's end leaves it to the lobby.
        EXPECT_EQ(session.SetPostMissionMovie(nullptr), taken);
        // The caller got the movie back and owns it again, so it must release it itself.
        FlashManager::Get()->ReleaseMovie(taken, true);
    }
    FlashManager::Shutdown();
}

TEST(OxilSessionManager, SkillFilterBySearchAttempt) {
    OxilSessionManager manager;
    OxilGameParams params;
    params.flags = 0x200;
    manager.Init(params, PlayerSetupParams(), TeamSetupParams(), nullptr);
    // The window is 0.8 less 0.4 per attempt and stops at 0; the spread is 100000 plus 200000 per
    // attempt and stops at 500000. Attempt 1 gives 0.4 and 300000, and attempt 5 gives the same as
    // attempt 2.
    const struct {
        int32_t attempt;
        double window;
        uint32_t spread;
    } cases[] = {{0, 0.8, 100000}, {1, 0.4, 300000}, {2, 0.0, 500000}, {5, 0.0, 500000}};
    for (const auto& c : cases) {
        manager.SetAttempt(c.attempt);
        EXPECT_NEAR(manager.GetSkillWindow(), c.window, 1e-9) << c.attempt;
        EXPECT_EQ(manager.GetXPSpread(), c.spread) << c.attempt;
        NetSessionInfo search;
        manager.FillSessionInfo(false, search);
        EXPECT_NEAR(search.minQual, c.window, 1e-9);
        // Parameter 5 goes into the description only while the window is above 0, so a late search
        // no longer filters by it.
        EXPECT_EQ(search.params.TypedData(5) != nullptr, c.window > 0.0) << c.attempt;
    }
    // A manager without the flag set above: its window is 0 and parameter 5 stays out of the
    // description it hosts with.
    OxilSessionManager off;
    off.Init(OxilGameParams(), PlayerSetupParams(), TeamSetupParams(), nullptr);
    NetSessionInfo hosted;
    off.FillSessionInfo(true, hosted);
    EXPECT_EQ(hosted.minQual, 0.0);
    EXPECT_EQ(hosted.params.TypedData(5), nullptr);
    // Its own description passes its version check; another version does not.
    EXPECT_TRUE(off.AcceptSessionInfo(hosted));
    int32_t other = 11;
    hosted.params.SetTyped(2, kNTP_Int32, &other, 4);
    EXPECT_FALSE(off.AcceptSessionInfo(hosted));
    // Closeness with an empty stack.
    EXPECT_EQ(off.GetXPCloseness(hosted), 0.0);
}

// The timeout is drawn anew at each call, so many draws are checked; 12 belongs to the range and
// 18 does not.
TEST(OxilSessionManager, SearchTimeoutStaysInItsRange) {
    OxilSessionManager manager;
    for (int i = 0; i < 2000; ++i) {
        const float t = manager.GetSearchTimeout();
        ASSERT_GE(t, 12.0f);
        ASSERT_LT(t, 18.0f);
    }
}

TEST(OxilSessionManager, DefaultMissionFromTheConfiguration) {
    TestLevels levels({{2, false, {{3, 0, {}}, {4, 0, {}}}}});
    // A mission that the level lacks falls back to the level's first, so 9 becomes 3. A level that
    // is not in the list falls back to map 1, mission 1, and this holds even though the list has
    // no map 1 either.
    const struct {
        int32_t level, mission;
        uint32_t map, expectMission;
    } cases[] = {{2, 4, 2, 4}, {2, 9, 2, 3}, {6, 1, 1, 1}};
    for (const auto& c : cases) {
        OxilSessionManager manager;
        OxilGameParams params;
        params.defaultLevelID = c.level;
        params.defaultMission = c.mission;
        manager.Init(params, PlayerSetupParams(), TeamSetupParams(), nullptr);
        OxilSetupData setup(2, 2);
        setup.EnsureAllocated();
        manager.ConfigureSetupData(setup, 0);
        const OxilGameData* game = OxilSetupData::GameOf(setup);
        EXPECT_EQ(game->selectedMap, c.map) << c.level;
        EXPECT_EQ(game->displayMap, c.map) << c.level;
        EXPECT_EQ(uint32_t(setup.Game().missionID), c.expectMission) << c.level;
        EXPECT_EQ(game->displayMission, c.expectMission) << c.level;
        // The configuration only selects and displays a map. The map to be loaded stays at 0 until
        // something else sets it.
        EXPECT_EQ(setup.Game().mapID, 0u);
    }
}

TEST(OxilSessionManager, IsMadeByTheGameTypesNameAndHostsTheGamesSession) {
    // The result belongs to the caller, hence the delete.
    SessionManager* made = SessionManager::CreateByName(String("Oxil"));
    ASSERT_NE(RTTICast<OxilSessionManager>(made), nullptr);
    delete made;
    OxilSessionManager manager;
    manager.Init(OxilGameParams(), PlayerSetupParams(), TeamSetupParams(), nullptr);
    ASSERT_EQ(manager.Host(kSessionKind_Local, false, false), kSessionResult_Ok);
    OxilSession* session = manager.CurrentOxil();
    ASSERT_NE(session, nullptr);
    // The program's set-up is the game's.
    EXPECT_NE(OxilSetupData::GameOf(session->Self().Setup()), nullptr);
    // The match's exit returns the session to the lobby world.
    manager.OnExitMatch();
    EXPECT_EQ(session->Self().Setup().Game().mapID, kMap_Lobby);
    EXPECT_TRUE(session->relaunchPending);
    manager.CloseAllSessions();
}

// From 0 the counter goes up by one per update, and the update that would reach
// kSimulationStartTicks sets it to -1 instead. -1 means not counting, so further updates leave it
// alone. All this works without a session.
TEST(OxilSessionManager, LobbyStartCounter) {
    OxilSessionManager manager;
    manager.lobbyStartTicks = 0;
    for (int i = 1; i < OxilSessionManager::kSimulationStartTicks; ++i) {
        manager.OnUpdate(0.03f);
        EXPECT_EQ(manager.lobbyStartTicks, i);
    }
    manager.OnUpdate(0.03f);
    EXPECT_EQ(manager.lobbyStartTicks, -1);
    manager.OnUpdate(0.03f);
    EXPECT_EQ(manager.lobbyStartTicks, -1);
}

// The local lobby avatar's start delay reaches the program's manager
// through the lobby player services; the count starts the lobby's
// simulation once, and never again once it runs.
TEST(OxilSessionManager, TheLobbyAvatarStartsTheSimulationOnce) {
    OxilSessionManager manager;
    manager.Init(OxilGameParams(), PlayerSetupParams(), TeamSetupParams(), nullptr);
    SessionManager* previous = SessionManager::Set(&manager);
    GetLobbyPlayerServices().StartPostLoadCount();
    // Without a session there is no simulation to start, so the request is dropped and the counter
    // stays at -1.
    EXPECT_EQ(manager.lobbyStartTicks, -1) << "no session";
    ASSERT_EQ(manager.Host(kSessionKind_Local, false, false), kSessionResult_Ok);
    GameSession& session = *manager.GetCurrentSession();
    GetLobbyPlayerServices().StartPostLoadCount();
    EXPECT_EQ(manager.lobbyStartTicks, 0);
    manager.OnUpdate(0.03f);
    GetLobbyPlayerServices().StartPostLoadCount();
    EXPECT_EQ(manager.lobbyStartTicks, 1) << "a running count is not restarted";
    // One update has already been made above, so the loop starts at 1 and the total comes to
    // exactly kSimulationStartTicks.
    for (int i = 1; i < OxilSessionManager::kSimulationStartTicks; ++i)
        manager.OnUpdate(0.03f);
    EXPECT_EQ(manager.lobbyStartTicks, -1);
    EXPECT_TRUE(session.SimulationStarted());
    GetLobbyPlayerServices().StartPostLoadCount();
    EXPECT_EQ(manager.lobbyStartTicks, -1) << "the simulation runs already";
    // The former manager is put back before this one closes its sessions and goes out of scope, so
    // the global pointer does not outlive it.
    SessionManager::Set(previous);
    manager.CloseAllSessions();
}

}  // namespace
}  // namespace Yx
