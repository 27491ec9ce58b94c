// The rules' missions and queries: completed missions and their statistic,
// the root mission and its domain, the mission-chain queries, the session
// statistics, the active volume and the tutorial cards.
#include <gtest/gtest.h>

#include "game/rules/game_rules.h"
#include "game/rules/mission.h"
#include "game/rules/stat_list.h"
#include "net/current_session.h"
#include "net/session_double.h"
#include "object/entity/domain.h"
#include "object/entity/entity.h"
#include "world/tutorial_cards.h"
#include "physics/world/kit_physics_world.h"
#include "world/volumes/co_trigger_volume.h"

namespace Yx {
namespace {

// Exercises the mission and query side of GameRules on a bare rules object, with no running game
// behind it. The tests call the rules, then read the outcome from where the rules put it: their
// own mission lists, the shared StatStore and the KnownDomainTable. StatStore outlives a single
// test, so the fixture empties it on both sides. Objects local to a test, such as the session and
// the card set, are installed for the calls that need them and detached before they go out of
// scope. Missions, statistics and cards are all looked up by interned Name, which the helper below
// makes from text.
Name MissionName(const char* text) { return Name::Intern(text); }

class GameRulesMissions : public ::testing::Test {
protected:
    // The store is reached through static calls, so values left by an earlier test would otherwise
    // satisfy or spoil the Has and Get checks.
    void SetUp() override { StatStore::ClearAll(); }
    void TearDown() override { StatStore::ClearAll(); }
    // A new object for each test, since the framework builds the fixture afresh; it outlives the
    // locals of the test body.
    GameRules rules;
};

// The statistic takes the count before the append; a name already in
// either list changes nothing.
TEST_F(GameRulesMissions, CompletedMissionsAreRecordedOnceWithTheCountBefore) {
    // Starts at a value the rules would not write here, so reading 0 proves that the statistic was
    // stored and fetched.
    uint32_t count = 99;
    rules.SetMissionCompleted(MissionName("A"), false);
    EXPECT_TRUE(StatStore::Game().Get(MissionName("PrimaryMissionsCompleted"), count));
    EXPECT_EQ(count, 0u);
    // A marker: the primary list now holds one mission, so a repeat that still wrote the statistic
    // would replace 42 with 1.
    StatStore::Game().SetUInt(MissionName("PrimaryMissionsCompleted"), 42u);
    rules.SetMissionCompleted(MissionName("A"), false);
    // The same name as a secondary mission is ignored too, because it is already in the primary
    // list; the secondary statistic is therefore not even created.
    rules.SetMissionCompleted(MissionName("A"), true);
    EXPECT_TRUE(StatStore::Game().Get(MissionName("PrimaryMissionsCompleted"), count));
    EXPECT_EQ(count, 42u);
    EXPECT_FALSE(StatStore::Game().Has(MissionName("SecondaryMissionsCompleted")));
    // The list holds only A at this point, so 1 is written and the list then grows to 2.
    rules.SetMissionCompleted(MissionName("B"), false);
    EXPECT_TRUE(StatStore::Game().Get(MissionName("PrimaryMissionsCompleted"), count));
    EXPECT_EQ(count, 1u);
    // The two kinds count separately: the secondary list is still empty, so its statistic is 0
    // although two primary missions are done.
    rules.SetMissionCompleted(MissionName("C"), true);
    EXPECT_TRUE(StatStore::Game().Get(MissionName("SecondaryMissionsCompleted"), count));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(rules.CompletedPrimaryMissions().Count(), 2u);
    EXPECT_EQ(rules.CompletedSecondaryMissions().Count(), 1u);
    for (const char* name : {"A", "B", "C"})
        EXPECT_TRUE(rules.IsMissionCompleted(MissionName(name))) << name;
    EXPECT_FALSE(rules.IsMissionCompleted(MissionName("D")));
}

// The root mission made by name gets a domain of that name, which becomes
// the current mission domain; a root given without a domain gets one named
// after it; no root leaves no mission domain. The rules keep the domains
// they replaced.
TEST_F(GameRulesMissions, TheRootMissionsDomainIsTheCurrentMissionDomain) {
    Mission* first = rules.StartMissionByName(MissionName("Alpha"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetRules(), &rules);
    EXPECT_EQ(first->GetParent(), nullptr);
    // A mission can be started from a name alone; its data reference then stays invalid, and
    // callers must check it before use.
    EXPECT_FALSE(first->Data().IsValid());
    Domain* alpha = first->GetDomain();
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->GetName(), MissionName("Alpha"));
    EXPECT_EQ(KnownDomainTable::Get(kKD_GameMission), alpha);
    // A root made this way has an empty name, unlike one started by name.
    Mission* given = rules.CreateRootMission();
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(given->GetName(), Name());
    // No parent and no domain are passed, so the domain found after SetRootMission must have been
    // made there from the mission's own name.
    auto* named = new Mission(&rules, nullptr, MissionName("Beta"), nullptr, MissionDataRef());
    delete given;
    EXPECT_EQ(rules.SetRootMission(named), named);
    EXPECT_EQ(rules.GetRootMission(), named);
    ASSERT_NE(named->GetDomain(), nullptr);
    EXPECT_EQ(named->GetDomain()->GetName(), MissionName("Beta"));
    EXPECT_EQ(KnownDomainTable::Get(kKD_GameMission), named->GetDomain());
    Domain* beta = named->GetDomain();
    // Setting the root again must not release its domain or make a new one; the released count of
    // 2 further down would show it.
    EXPECT_EQ(rules.SetRootMission(named), named);  // the same root stays
    rules.SetRootMission(nullptr);
    EXPECT_EQ(rules.GetRootMission(), nullptr);
    EXPECT_EQ(KnownDomainTable::Get(kKD_GameMission), nullptr);
    // The replaced mission domains stay with the rules, which delete them.
    EXPECT_EQ(rules.ReleasedDomainCount(), 2u);
    // Only the addresses are compared. Both domains are still held by the rules, so the second
    // cannot have reused the memory of the first.
    EXPECT_NE(alpha, beta);
}

// The walks of the mission queries over a chain root > a > b > c.
TEST_F(GameRulesMissions, SkirmishAndAbortQueriesWalkTheChain) {
    // The chain is linked by parent pointers to locals. Declaring the root first means the
    // children are destroyed before the parents they point to.
    Mission root(&rules, nullptr, MissionName("Root"), nullptr, MissionDataRef());
    Mission a(&rules, &root, MissionName("A"), nullptr, MissionDataRef());
    Mission b(&rules, &a, MissionName("B"), nullptr, MissionDataRef());
    Mission c(&rules, &b, MissionName("C"), nullptr, MissionDataRef());
    // A row sets all five flags, so nothing carries over from the row before. The flags are listed
    // from the root down, while the walk goes from the active mission up.
    struct Case {
        const char* what;
        const Mission* active;
        bool rootSkirmish, aSkirmish, bPrimary, bSkirmish, cSkirmish;
        bool expected;
    } const cases[] = {
        {"no active: the root's flag", nullptr, true, false, false, false, false, true},
        {"no active, root plain", nullptr, false, true, false, false, false, false},
        {"the active one", &c, false, false, false, false, true, true},
        {"an ancestor", &c, false, true, false, false, false, true},
        {"stops after a primary", &c, true, true, true, false, false, false},
        {"a primary skirmish", &c, false, false, true, true, false, true},
        {"none", &c, false, false, false, false, false, false},
    };
    // The skirmish flag of a mission is looked at before its primary flag ends the walk. In "stops
    // after a primary" the walk sees c, then b, and ends there, so the flags on a and root do not
    // count. In "a primary skirmish" b is both, and the answer is true.
    for (const Case& k : cases) {
        root.isSkirmishMission = k.rootSkirmish;
        a.isSkirmishMission = k.aSkirmish;
        b.isPrimaryMission = k.bPrimary;
        b.isSkirmishMission = k.bSkirmish;
        c.isSkirmishMission = k.cSkirmish;
        EXPECT_EQ(IsSkirmishInChain(k.active, &root), k.expected) << k.what;
    }
    EXPECT_FALSE(IsSkirmishInChain(&c, nullptr));
    // Abortable: at least two levels below the root.
    EXPECT_TRUE(IsAbortableMission(&b));
    // Depth decides, not the flags: b is two levels below the root and c three, while a is only
    // one.
    EXPECT_TRUE(IsAbortableMission(&c));
    EXPECT_FALSE(IsAbortableMission(&a));
    EXPECT_FALSE(IsAbortableMission(nullptr));
    // Without current rules (no session) neither holds.
    EXPECT_FALSE(IsMissionAbortable());
    EXPECT_FALSE(IsSkirmishMissionActive());
}

// The session statistics of a set-up: the local player's id and team, each
// human's name, team and platform id, the map and the difficulty.
TEST_F(GameRulesMissions, PublishesTheSessionStatisticsOfTheSetUp) {
    test::SessionDouble session(2);
    SetupData& setup = session.Setup();
    auto add = [&](const char* name, uint8_t kind, uint8_t status, int32_t team, uint64_t id) {
        PlayerSetupData player;
        player.name.AppendUtf8(name);
        player.kind = kind;
        player.kind = status;
        player.team = team;
        player.guid = id;
        setup.AppendPlayer(player);
    };
    // The order of appending gives the player index: Ann 0, Bot 1, Bob 2, and the open slot 3.
    add("Ann", kST_Human, kST_Human, 1, 0x0110000100000077ull);
    add("Bot", kST_ActiveAI, kST_ActiveAI, 0, 5);
    add("Bob", kST_Human, kST_Human, 0, 0);
    add("", kST_None, kST_Open, 0, 0);
    setup.Game().mapID = 3;
    setup.Game().difficulty = 2;
    // The session is a local object, so the previous one is put back right after publishing,
    // before this one is destroyed.
    GameSession* previous = SetCurrentGameSession(&session);
    rules.PublishSessionStats(setup);
    SetCurrentGameSession(previous);

    const StatTable& game = StatStore::Game();
    // The starting values all differ from the expected ones, so a Get that left its output
    // untouched would fail the comparison.
    int32_t id = -1;
    TeamType myTeam = kTEAM_Neutral;
    uint32_t map = 0;
    uint32_t difficulty = 0;
    EXPECT_TRUE(game.Get(MissionName("MyPlayerID"), id));
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(game.Get(MissionName("MyTeam"), myTeam));
    EXPECT_EQ(myTeam, kTEAM_Player1);
    EXPECT_TRUE(game.Get(MissionName("MapID"), map));
    EXPECT_EQ(map, 3u);
    EXPECT_TRUE(game.Get(MissionName("Difficulty"), difficulty));
    EXPECT_EQ(difficulty, 2u);

    // Tables are kept by player index. Bob at 2 needs three of them, so Bot's table at 1 exists
    // but stays empty, and the open slot after Bob adds none.
    ASSERT_EQ(StatStore::Players().Count(), 3u);
    String name;
    TeamType team = kTEAM_Neutral;
    NetPlayerGUID guid;
    EXPECT_TRUE(PlayerStats(0)->Get(MissionName("PlayerName"), name));
    EXPECT_STREQ(name.CStr(), "Ann");
    EXPECT_TRUE(PlayerStats(0)->Get(MissionName("PlayerTeam"), team));
    EXPECT_EQ(team, kTEAM_Player1);
    EXPECT_TRUE(PlayerStats(0)->Get(MissionName("PlayerGUID"), guid));
    EXPECT_EQ(guid.id, 0x0110000100000077ull);
    EXPECT_TRUE(PlayerStats(1)->IsEmpty());
    EXPECT_TRUE(PlayerStats(2)->Get(MissionName("PlayerName"), name));
    EXPECT_STREQ(name.CStr(), "Bob");
    // The variable still holds Ann's team from above, so reading Player0 shows that Bob's own
    // value was fetched.
    EXPECT_TRUE(PlayerStats(2)->Get(MissionName("PlayerTeam"), team));
    EXPECT_EQ(team, kTEAM_Player0);
    // Bob's id is 0, which counts as having none: the statistic is left out instead of being
    // stored as 0.
    EXPECT_FALSE(PlayerStats(2)->Has(MissionName("PlayerGUID")));
}

// A volume that holds the points with x up to 0, within 1000.
class HalfSpaceVolume : public CoTriggerVolume {
public:
    // The box alone defines the volume: x = -5 lies inside it and x = 5 outside, with y and z well
    // within the limits for both.
    HalfSpaceVolume() { SetAABB(Box3(vec3(-1000, -1000, -1000), vec3(0, 1000, 1000))); }
    bool HasOccupants() const override { return false; }
    const Array<TrackedEntry>& GetOccupants() const override { return m_none; }
    void OnShapeChanged() override {}
    void OnActiveChanged() override {}

private:
    // Stays empty, in line with HasOccupants; it is a member because GetOccupants returns a
    // reference to it.
    Array<TrackedEntry> m_none;
};

TEST_F(GameRulesMissions, ThePositionTestAnswersTrueWithoutAnActiveVolume) {
    EXPECT_TRUE(rules.IsPositionWithinActiveVolume(vec3(5, 0, 0)));
    Entity* volume = Entity::Create(MissionName("Volume"), nullptr, nullptr);
    volume->AddComponent(new HalfSpaceVolume);
    rules.SetActiveVolume(volume);
    EXPECT_FALSE(rules.IsPositionWithinActiveVolume(vec3(5, 0, 0)));
    EXPECT_TRUE(rules.IsPositionWithinActiveVolume(vec3(-5, 0, 0)));
    // The entity is deleted while it is still set as the active volume. The rules must notice that
    // it is gone and answer as if none were set, so x = 5 is accepted again.
    delete volume;
    EXPECT_TRUE(rules.IsPositionWithinActiveVolume(vec3(5, 0, 0)));
}

TEST_F(GameRulesMissions, TutorialCardsComeFromTheSetInUse) {
    // Without a set the lookup gives null, the same answer as for a name that the set lacks.
    EXPECT_EQ(rules.GetTutorialCard(MissionName("Move")), nullptr);
    TutorialCardSet set;
    auto* card = new TutorialCard;
    card->nameLineCode = LineCode::FromId(12);
    set.Add(MissionName("Move"), card);
    rules.SetTutorialCardSet(&set);
    const TutorialCard* found = rules.GetTutorialCard(MissionName("Move"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->nameLineCode.id, 12);
    EXPECT_EQ(rules.GetTutorialCard(MissionName("Jump")), nullptr);
    // The set is a local that dies before the rules do, so it is detached first.
    rules.SetTutorialCardSet(nullptr);
}

}  // namespace
}  // namespace Yx
