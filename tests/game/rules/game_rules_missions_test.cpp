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
#include "world/gameplay_hints.h"
#include "world/trigger_volumes.h"

namespace Yx {
namespace {

Name N(const char* text) { return Name::Intern(text); }

class GameRulesMissions : public ::testing::Test {
protected:
    void SetUp() override { StatStore::ClearAll(); }
    void TearDown() override { StatStore::ClearAll(); }
    GameRules rules;
};

// The statistic takes the count before the append; a name already in
// either list changes nothing.
TEST_F(GameRulesMissions, CompletedMissionsAreRecordedOnceWithTheCountBefore) {
    uint32_t count = 99;
    rules.SetMissionCompleted(N("A"), false);
    EXPECT_TRUE(StatStore::Game().Get(N("PrimaryMissionsCompleted"), count));
    EXPECT_EQ(count, 0u);
    StatStore::Game().SetUInt(N("PrimaryMissionsCompleted"), 42u);
    rules.SetMissionCompleted(N("A"), false);
    rules.SetMissionCompleted(N("A"), true);
    EXPECT_TRUE(StatStore::Game().Get(N("PrimaryMissionsCompleted"), count));
    EXPECT_EQ(count, 42u);
    EXPECT_FALSE(StatStore::Game().Has(N("SecondaryMissionsCompleted")));
    rules.SetMissionCompleted(N("B"), false);
    EXPECT_TRUE(StatStore::Game().Get(N("PrimaryMissionsCompleted"), count));
    EXPECT_EQ(count, 1u);
    rules.SetMissionCompleted(N("C"), true);
    EXPECT_TRUE(StatStore::Game().Get(N("SecondaryMissionsCompleted"), count));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(rules.CompletedPrimaryMissions().Count(), 2u);
    EXPECT_EQ(rules.CompletedSecondaryMissions().Count(), 1u);
    for (const char* name : {"A", "B", "C"})
        EXPECT_TRUE(rules.IsMissionCompleted(N(name))) << name;
    EXPECT_FALSE(rules.IsMissionCompleted(N("D")));
}

// The root mission made by name gets a domain of that name, which becomes
// the current mission domain; a root given without a domain gets one named
// after it; no root leaves no mission domain.
TEST_F(GameRulesMissions, TheRootMissionsDomainIsTheCurrentMissionDomain) {
    Mission* first = rules.StartMissionByName(N("Alpha"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetRules(), &rules);
    EXPECT_EQ(first->GetParent(), nullptr);
    EXPECT_FALSE(first->Data().IsValid());
    Domain* alpha = first->GetDomain();
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->GetName(), N("Alpha"));
    EXPECT_EQ(KnownDomainTable::Get(kKD_GameMission), alpha);
    Mission* given = rules.CreateRootMission();
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(given->GetName(), Name());
    auto* named = new Mission(&rules, nullptr, N("Beta"), nullptr, MissionDataRef());
    delete given;
    EXPECT_EQ(rules.SetRootMission(named), named);
    EXPECT_EQ(rules.GetRootMission(), named);
    ASSERT_NE(named->GetDomain(), nullptr);
    EXPECT_EQ(named->GetDomain()->GetName(), N("Beta"));
    EXPECT_EQ(KnownDomainTable::Get(kKD_GameMission), named->GetDomain());
    Domain* beta = named->GetDomain();
    EXPECT_EQ(rules.SetRootMission(named), named);  // the same root stays
    rules.SetRootMission(nullptr);
    EXPECT_EQ(rules.GetRootMission(), nullptr);
    EXPECT_EQ(KnownDomainTable::Get(kKD_GameMission), nullptr);
    delete alpha;
    delete beta;
}

// The walks of the mission queries over a chain root > a > b > c.
TEST_F(GameRulesMissions, SkirmishAndAbortQueriesWalkTheChain) {
    Mission root(&rules, nullptr, N("Root"), nullptr, MissionDataRef());
    Mission a(&rules, &root, N("A"), nullptr, MissionDataRef());
    Mission b(&rules, &a, N("B"), nullptr, MissionDataRef());
    Mission c(&rules, &b, N("C"), nullptr, MissionDataRef());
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
        SetupPlayer player;
        player.name = String(name);
        player.kind = kind;
        player.slotStatus = status;
        player.team = team;
        player.id = id;
        setup.players.PushBack(player);
    };
    add("Ann", kSetupPlayer_Human, kST_Human, 1, 0x0110000100000077ull);
    add("Bot", kSetupPlayer_AI, kST_ActiveAI, 0, 5);
    add("Bob", kSetupPlayer_Human, kST_Human, 0, 0);
    add("", kSetupPlayer_Empty, kST_Open, 0, 0);
    setup.levelId = 3;
    setup.game.difficulty = 2;
    GameSession* previous = SetCurrentGameSession(&session);
    rules.PublishSessionStats(setup);
    SetCurrentGameSession(previous);

    const StatTable& game = StatStore::Game();
    int32_t id = -1;
    TeamType myTeam = kTEAM_Neutral;
    uint32_t map = 0;
    uint32_t difficulty = 0;
    EXPECT_TRUE(game.Get(N("MyPlayerID"), id));
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(game.Get(N("MyTeam"), myTeam));
    EXPECT_EQ(myTeam, kTEAM_Player1);
    EXPECT_TRUE(game.Get(N("MapID"), map));
    EXPECT_EQ(map, 3u);
    EXPECT_TRUE(game.Get(N("Difficulty"), difficulty));
    EXPECT_EQ(difficulty, 2u);

    ASSERT_EQ(StatStore::Players().Count(), 3u);
    String name;
    TeamType team = kTEAM_Neutral;
    NetPlayerGUID guid;
    EXPECT_TRUE(PlayerStats(0)->Get(N("PlayerName"), name));
    EXPECT_STREQ(name.CStr(), "Ann");
    EXPECT_TRUE(PlayerStats(0)->Get(N("PlayerTeam"), team));
    EXPECT_EQ(team, kTEAM_Player1);
    EXPECT_TRUE(PlayerStats(0)->Get(N("PlayerGUID"), guid));
    EXPECT_EQ(guid.id, 0x0110000100000077ull);
    EXPECT_TRUE(PlayerStats(1)->IsEmpty());
    EXPECT_TRUE(PlayerStats(2)->Get(N("PlayerName"), name));
    EXPECT_STREQ(name.CStr(), "Bob");
    EXPECT_TRUE(PlayerStats(2)->Get(N("PlayerTeam"), team));
    EXPECT_EQ(team, kTEAM_Player0);
    EXPECT_FALSE(PlayerStats(2)->Has(N("PlayerGUID")));
}

// A volume that holds the points with negative x.
class HalfSpaceVolume : public CoTriggerVolume {
public:
    bool ContainsPoint(const vec3& point) const override { return point.x < 0.0f; }
};

TEST_F(GameRulesMissions, ThePositionTestAnswersTrueWithoutAnActiveVolume) {
    EXPECT_TRUE(rules.IsPositionWithinActiveVolume(vec3(5, 0, 0)));
    Entity* volume = Entity::Create(N("Volume"), nullptr, nullptr);
    volume->AddComponent(new HalfSpaceVolume);
    rules.SetActiveVolume(volume);
    EXPECT_FALSE(rules.IsPositionWithinActiveVolume(vec3(5, 0, 0)));
    EXPECT_TRUE(rules.IsPositionWithinActiveVolume(vec3(-5, 0, 0)));
    delete volume;
    EXPECT_TRUE(rules.IsPositionWithinActiveVolume(vec3(5, 0, 0)));
}

TEST_F(GameRulesMissions, TutorialCardsComeFromTheSetInUse) {
    EXPECT_EQ(rules.GetTutorialCard(N("Move")), nullptr);
    TutorialCardSet set;
    TutorialCard card;
    card.name = N("Move");
    card.lineCode = 12;
    set.cards.PushBack(card);
    rules.SetTutorialCardSet(&set);
    const TutorialCard* found = rules.GetTutorialCard(N("Move"));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->lineCode, 12);
    EXPECT_EQ(rules.GetTutorialCard(N("Jump")), nullptr);
    rules.SetTutorialCardSet(nullptr);
}

}  // namespace
}  // namespace Yx
