// The mission rules' results phase on rules of the current session without
// a level, with the recording doubles of the profile, the session and the
// HUD: the lobby's result flags per game mode, the regiment, the match
// result and the extended profile told, the campaign, outfit and pacifist
// achievements, then the delay, the tutorial achievement and the end of the
// match here or through the loading screen; and the outcome reported to the
// profile.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/mechs/data/mech_data_fixture.h"
#include "game/rules/data/experience.h"
#include "game/rules/mission_outcome.h"
#include "game/rules/stat_list.h"
#include "game/rules/test_service_doubles.h"
#include "game/rules/vantor_rules.h"
#include "net/current_session.h"
#include "net/net_session.h"
#include "net/rules_level_list.h"
#include "object/reflection/rtti_define.h"
#include "profile/extended_oxil_profile_data.h"
#include "profile/data/achievement_ids.h"
#include "support/test_support.h"
#include "ui/oxil_hud.h"

namespace Yx {

class ResultsTestRules : public VantorRules {
    YX_RTTI_DECLARE(ResultsTestRules)
public:
    bool StartGame(GameSession&) override { return true; }
};

YX_RTTI_DEFINE(ResultsTestRules, VantorRules)

namespace test {
namespace {

constexpr float kResultsDt = 1.0f / 30.0f;
constexpr uint64_t kLocalPlatformId = 77;

SessionRules* MakeResultsTestRules(int32_t) { return new ResultsTestRules; }

std::vector<std::string> ResultsCalls(const std::string& prefix) {
    std::vector<std::string> calls;
    for (const std::string& call : ServiceCalls())
        if (call.rfind(prefix, 0) == 0)
            calls.push_back(call);
    return calls;
}

// The campaign is mission 1 of level 1.
class ResultsLevelList : public RulesLevelList {
public:
    bool FindLevel(uint32_t levelId, RulesLevelInfo& level) const override {
        level.levelId = levelId;
        level.missionIds.Clear();
        level.missionIds.PushBack(1);
        return levelId == 1;
    }
    bool FindMission(uint32_t levelId, uint32_t missionId, RulesMissionInfo& mission) const override {
        mission.missionId = missionId;
        return levelId == 1 && missionId == 1;
    }
    uint32_t LevelCount() const override { return 1; }
    uint32_t LevelIdAt(uint32_t index) const override { return index == 0 ? 1 : 0; }
};

class MissionResults : public MechDataFixture {
protected:
    void SetUp() override {
        MechDataFixture::SetUp();
        doubles = std::make_unique<ServiceDoubles>();
        SetRulesLevelList(&levels);  // over the doubles' list
        m_previousFactory = SetRulesFactory(&MakeResultsTestRules);
        ClearLastMissionResult();
    }
    void TearDown() override {
        Stop();
        SetRulesFactory(m_previousFactory);
        doubles.reset();
        StatStore::ClearAll();
        ClearLastMissionResult();
        MechDataFixture::TearDown();
    }
    // Rules of a session of players with the local player's progress record
    // (platform id 77, level 4), in the outcome phase, won or lost.
    VantorRules& Start(int32_t players, bool won, bool withHud = false) {
        Stop();
        session = std::make_unique<RecordingSession>(players);
        SetupData& setup = session->Setup();
        setup.Game().mapID = 4;
        setup.SetCounts(uint32_t(players), 2);
        setup.EnsureAllocated();
        for (PlayerSetupData& player : setup.Players())
            player.team = 0;
        setup.Players()[0].guid = kLocalPlatformId;
        setup.Players()[0].EnsureExtended();
        m_previousSession = SetCurrentGameSession(session.get());
        EXPECT_TRUE(session->CreateLevelRules(0));
        if (withHud) {
            hud.emplace();
            m_previousHud = Hud::SetLocal(&*hud);
        }
        VantorRules& rules = *static_cast<VantorRules*>(session->Rules());
        rules.SetPhase(VantorRules::kPhase_Combat);
        rules.SetOutcome(won ? VantorRules::kOutcome_Won : VantorRules::kOutcome_Lost);
        rules.OnTick(kResultsDt);
        EXPECT_EQ(rules.GetPhase(), VantorRules::kPhase_Outcome);
        ServiceCalls().clear();
        return rules;
    }
    void Stop() {
        if (!session)
            return;
        session->LeaveGame();
        if (hud) {
            Hud::SetLocal(m_previousHud);
            hud.reset();
        }
        SetCurrentGameSession(m_previousSession);
        session.reset();
    }
    ExtendedOxilProfileData& LocalRecord() { return *ExtendedOxilProfileData::Of(&session->Setup().Players()[0]); }
    static std::vector<std::string> Unlocks() {
        std::vector<std::string> unlocks;
        for (const std::string& call : ResultsCalls("GameProfile::UnlockAchievement"))
            unlocks.push_back(call.substr(call.rfind(' ') + 1));
        return unlocks;
    }
    // Ticks until the phase is phase (at most limit ticks); the ticks run.
    static uint32_t TickUntil(VantorRules& rules, int32_t phase, uint32_t limit) {
        uint32_t ticks = 0;
        for (; rules.GetPhase() != phase && ticks < limit; ++ticks)
            rules.OnTick(kResultsDt);
        return ticks;
    }

    std::unique_ptr<ServiceDoubles> doubles;
    ResultsLevelList levels;
    std::unique_ptr<RecordingSession> session;
    std::optional<RecordingOxilHud> hud;

private:
    RulesFactory m_previousFactory = nullptr;
    GameSession* m_previousSession = nullptr;
    Hud* m_previousHud = nullptr;
};

// The three result flags by the game parameters' mode and the value after
// it, and by the outcome.
TEST_F(MissionResults, ResultFlagsByGameMode) {
    const struct {
        int32_t mode;
        int32_t value;
        bool won;
        bool flags[3];
    } cases[] = {
        {0, 0, true, {true, false, false}},  {8, 0, false, {true, false, true}}, {7, 0, true, {true, false, true}},
        {7, 1, true, {true, false, false}},  {1, 1, true, {true, true, false}},  {1, 1, false, {true, false, false}},
        {1, 0, true, {true, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mode << " " << c.value << " " << c.won);
        RecordingGameProfile profile;
        VantorRules& rules = Start(1, c.won);
        session->Setup().Game().mode = c.mode;
        session->Setup().Game().modeValue = c.value;
        rules.SetPhase(VantorRules::kPhase_Results);
        const ExtendedOxilProfileData& ext = profile.extended;
        EXPECT_EQ(ext.playedTutorial, c.flags[0]);
        EXPECT_EQ(ext.playedBeach, c.flags[1]);
        EXPECT_EQ(ext.playedDLC, c.flags[2]);
    }
}

// What the results tell: the regiment twice (reset, then not) and its
// refresh, the match result only in an in-game network session, the
// extended profile; the HUD's results state and movie; the outcome kept for
// the lobby's loading screen.
TEST_F(MissionResults, EnterTellsTheProfileTheSessionAndTheHud) {
    int32_t noOutcome = 0;
    uint32_t noMap = 0;
    EXPECT_FALSE(LastMissionResult(noOutcome, noMap));  // no mission reached its results
    for (const int32_t state : {-1, int32_t(kNSS_Lobby), int32_t(kNSS_InGame)}) {
        SCOPED_TRACE(state);
        RecordingGameProfile profile;
        VantorRules& rules = Start(2, true, true);
        session->networkState = state;
        rules.SetPhase(VantorRules::kPhase_Results);
        EXPECT_EQ(ResultsCalls("GameProfile::Re"),
                  (std::vector<std::string>{"GameProfile::RecordRegimentSquad 2 1 77",
                                            "GameProfile::RecordRegimentSquad 2 0 77",
                                            "GameProfile::RefreshRegiment 1"}));
        EXPECT_EQ(ResultsCalls("GameSession::RecordMatchResult"),
                  state == kNSS_InGame ? std::vector<std::string>{"GameSession::RecordMatchResult 1"}
                                       : std::vector<std::string>{});
        EXPECT_EQ(ResultsCalls("GameSession::SendPlayerMessages"),
                  (std::vector<std::string>{"GameSession::SendPlayerMessages 8"}));
        EXPECT_EQ(ResultsCalls("OxilHud::"),
                  (std::vector<std::string>{"OxilHud::SetState 0", "OxilHud::ShowPostMission"}));
        int32_t outcome = 0;
        uint32_t mapId = 0;
        ASSERT_TRUE(LastMissionResult(outcome, mapId));
        EXPECT_EQ(outcome, 1);
        EXPECT_EQ(mapId, 4u);
    }
    // Without the profile's extended data: no regiment, the session still
    // hears of the match.
    ClearLastMissionResult();
    VantorRules& rules = Start(1, false);
    rules.SetPhase(VantorRules::kPhase_Results);
    EXPECT_TRUE(ResultsCalls("GameProfile::").empty());
    EXPECT_EQ(ResultsCalls("GameSession::SendPlayerMessages").size(), 1u);
    int32_t outcome = 0;
    uint32_t mapId = 0;
    ASSERT_TRUE(LastMissionResult(outcome, mapId));
    EXPECT_EQ(outcome, 2);
}

// The campaign ladder from the local record's lowest campaign medal, the
// hat-and-jacket set of its outfit on a win, and the pacifist with one
// player table, a win and no shot fired.
TEST_F(MissionResults, RecordAndPacifistAchievements) {
    AddRecords({{"Items/Hat.MItem", "Hat { LootID = 11; Achievement = kACHV_CRAZY_RAZ; }"},
                {"Items/Jacket.MItem", "Jacket { LootID = 12; Achievement = kACHV_CRAZY_RAZ; }"},
                {"Items/Plain.MItem", "Jacket { LootID = 13; }"}});
    const struct {
        uint32_t medal;
        int32_t jacket;
        bool won;
        bool fired;
        uint32_t playerTables;
        std::vector<std::string> unlocks;
    } cases[] = {
        {kMMT_Gold, 12, true, false, 1, {"7", "6", "5", "20", "19"}},
        {kMMT_Silver, 12, false, false, 1, {"6", "5"}},
        {kMMT_Bronze, 13, true, true, 1, {"5"}},
        {kMMT_None, 12, true, false, 2, {"20"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.medal);
        RecordingGameProfile profile;
        VantorRules& rules = Start(1, c.won);
        if (c.medal != kMMT_None)
            LocalRecord().gates.Set(MissionKey(1, 1), MissionMedalTypes(c.medal));
        DriverOutfit outfit;
        outfit.hatID = 11;
        outfit.jacketID = c.jacket;
        LocalRecord().outfits.PushBack(outfit);
        if (c.fired)
            rules.SetLocalPlayerFired();
        StatStore::ClearAll();
        ASSERT_NE(GrowPlayerStats(int32_t(c.playerTables) - 1), nullptr);
        rules.SetPhase(VantorRules::kPhase_Results);
        EXPECT_EQ(Unlocks(), c.unlocks);
    }
}

// Without a network session: the tutorial achievement after 2.9 s, then at
// 3 s the match ends here, the profile is saved with the match's outcome
// and time, and the exit begins. The results HUD's end cuts phaseTimer, not
// the delay, and only in a game of one player.
TEST_F(MissionResults, TheResultsEndHereWithoutANetworkSession) {
    RecordingGameProfile profile;
    VantorRules& rules = Start(1, true);
    StatStore::Game().SetUInt(Name::Intern("MapID"), 4u);
    // The win after 75.5 s of the match's clock; the outcome's screen
    // after it is not the mission's time.
    rules.SetPhase(VantorRules::kPhase_Combat);
    session->StartSimulation();
    session->Tick(75.5);
    rules.SetPhase(VantorRules::kPhase_Outcome);
    session->Tick(3.0);
    rules.SetPhase(VantorRules::kPhase_Results);
    ServiceCalls().clear();
    const uint32_t ticks = TickUntil(rules, VantorRules::kPhase_Exit, 200);
    EXPECT_NEAR(float(ticks) * kResultsDt, 3.0f, 2.0f * kResultsDt);
    EXPECT_EQ(ResultsCalls("GameProfile::UnlockAchievement"),
              (std::vector<std::string>{"GameProfile::UnlockAchievement 1"}));
    EXPECT_EQ(ResultsCalls("GameSession::EndMatch"), (std::vector<std::string>{"GameSession::EndMatch 1"}));
    EXPECT_EQ(ResultsCalls("GameProfile::SaveAll").size(), 1u);
    // The ended match is the profile's newest record (what the lobby reads
    // of it on arrival), taken before the game's tables are emptied.
    ASSERT_EQ(profile.HistoryDepth(), 1u);
    uint32_t map = 0;
    EXPECT_TRUE(profile.HistoryAt(0)->game.Get(Name::Intern("MapID"), map));
    EXPECT_EQ(map, 4u);
    // Its outcome too, which the lobby's results show as the victory.
    int32_t outcome = 0;
    EXPECT_TRUE(profile.HistoryAt(0)->game.Get(Name::Intern("Outcome"), outcome));
    EXPECT_EQ(outcome, int32_t(kMO_Win));
    // And the mission's time, which the results page shows.
    float matchTime = 0.0f;
    EXPECT_TRUE(profile.HistoryAt(0)->game.Get(Name::Intern("MatchTime"), matchTime));
    EXPECT_FLOAT_EQ(matchTime, 75.5f);

    VantorRules& again = Start(1, false);
    again.SetPhase(VantorRules::kPhase_Results);
    again.OnResultsHUDComplete();
    EXPECT_EQ(again.PhaseTimer(), 0.0f);
    const uint32_t early = TickUntil(again, VantorRules::kPhase_Exit, 200);
    EXPECT_NEAR(float(early) * kResultsDt, 2.9f, 2.0f * kResultsDt);
    EXPECT_EQ(ResultsCalls("GameSession::EndMatch"), (std::vector<std::string>{"GameSession::EndMatch 2"}));
    // Outside the results the HUD's end changes nothing.
    again.OnResultsHUDComplete();
    EXPECT_NE(again.PhaseTimer(), 0.0f);

    // With two players one machine's HUD would end the shared phase at its
    // own tick: only the delay ends it.
    VantorRules& shared = Start(2, true);
    shared.SetPhase(VantorRules::kPhase_Results);
    const float timer = shared.PhaseTimer();
    shared.OnResultsHUDComplete();
    EXPECT_EQ(shared.PhaseTimer(), timer);
    EXPECT_NE(timer, 0.0f);
}

// The results say the mission's outcome in one line: map, mission, won or
// lost, the local player's medal, the waves passed, the cash, the
// experience earned in the mission and the rank it reached.
TEST_F(MissionResults, TheOutcomeIsLoggedInOneLine) {
    for (const bool won : {true, false}) {
        SCOPED_TRACE(won);
        RecordingGameProfile profile;
        VantorRules& rules = Start(1, won);
        session->Setup().Game().missionID = 2;
        LocalRecord().xp = 1500;
        SetPlayerStat(0, Name::Intern("InitialXP"), 1200u);
        if (won)
            SetPlayerStat(0, Name::Intern("Medal"), kMMT_Gold);
        rules.GetSpawnManager().currentWave = 4;
        rules.AwardCash(75);
        test::TraceCapture capture;
        rules.SetPhase(VantorRules::kPhase_Results);
        const std::string line = std::string("Map 4 mission 2 ") + (won ? "won: gold" : "lost: no medal") +
                                 ", 3 waves, 75 cash, 300 experience, rank " +
                                 std::to_string(Experience::GetRankFromXP(1500));
        EXPECT_TRUE(capture.Contains(line)) << line;
        StatStore::ClearAll();
    }
}

// A network session that returns through the application: the loading
// screen is asked for once and the results stay until the session ends the
// mission world.
TEST_F(MissionResults, ANetworkSessionReturnsThroughTheLoadingScreenOnce) {
    VantorRules& rules = Start(2, true);
    session->networkState = kNSS_InGame;
    session->returnsThroughLoadingScreen = true;
    rules.SetPhase(VantorRules::kPhase_Results);
    EXPECT_EQ(TickUntil(rules, VantorRules::kPhase_Exit, 300), 300u);
    EXPECT_TRUE(rules.ExitRequested());
    EXPECT_EQ(ResultsCalls("App::ShowLoadingScreen"), (std::vector<std::string>{"App::ShowLoadingScreen 1"}));
    EXPECT_TRUE(ResultsCalls("GameSession::EndMatch").empty());
}

// The outcome reaches the profile's copy of the progress before it is set;
// a win also stores the record's current loadout.
TEST_F(MissionResults, TheOutcomeReachesTheProfilesCopy) {
    for (const int32_t outcome : {int32_t(VantorRules::kOutcome_Lost), int32_t(VantorRules::kOutcome_Won)}) {
        SCOPED_TRACE(outcome);
        RecordingGameProfile profile;
        VantorRules& rules = Start(1, true);
        ExtendedOxilProfileData& record = LocalRecord();
        record.xp = 321;
        record.gates.Set(5, kMMT_Silver);
        record.wavesCompleted.Set(5, 9);
        Loadout loadout;
        loadout.chassisID = 44;
        record.loadouts.PushBack(Loadout());
        record.loadouts.PushBack(loadout);
        record.currentLoadoutIndex = 1;
        rules.ReportOutcomeToProfile(outcome);
        EXPECT_EQ(profile.extended.xp, 321u);
        ASSERT_NE(profile.extended.gates.Find(5), nullptr);
        EXPECT_EQ(*profile.extended.wavesCompleted.Find(5), 9u);
        const bool won = outcome == VantorRules::kOutcome_Won;
        const Loadout* stored = profile.extended.CurrentLoadout();
        EXPECT_EQ(stored != nullptr && stored->chassisID == 44, won);
    }
}

}  // namespace
}  // namespace test
}  // namespace Yx
