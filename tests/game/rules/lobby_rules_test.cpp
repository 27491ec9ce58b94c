// The lobby rules: the climate choice, the commander's dialog sets, the
// alarm, the arrival on a session (host, client, none), the lobby script,
// the sound groups, the overrides and the two script functions, on rules of
// the current session (a factory of lobby rules in the session's slot).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "game/mechs/data/mech_item.h"
#include "game/rules/lobby_rules.h"
#include "game/rules/stat_list.h"
#include "game/rules/test_game_script_fixture.h"
#include "game/rules/test_service_doubles.h"
#include "net/current_session.h"
#include "resources/rs_test_support.h"
#include "sim/lockstep/input_stream.h"

namespace Yx::test {
namespace {

constexpr int32_t kLobbyMode = 1;

SessionRules* MakeLobbyRules(int32_t) { return new LobbyRules; }

TEST(LobbyRulesClimate, TheArrivalTable) {
    struct Case {
        uint32_t map, mission;
        bool won;
        LobbyClimate climate;
    };
    const Case cases[] = {
        {1, 7, true, kLCL_Africa},   {1, 7, false, kLCL_Europe},  {1, 1, true, kLCL_Europe},
        {2, 7, true, kLCL_Pacific},  {2, 7, false, kLCL_Africa},  {2, 3, true, kLCL_Africa},
        {3, 7, true, kLCL_Swamp},    {3, 7, false, kLCL_Pacific}, {3, 2, true, kLCL_Pacific},
        {7, 1, false, kLCL_Africa},  {7, 2, true, kLCL_Swamp},    {7, 3, false, kLCL_Space},
        {8, 1, true, kLCL_Space},    {8, 1, false, kLCL_Swamp},   {8, 7, true, kLCL_Victory},
        {8, 7, false, kLCL_Space},   {8, 4, true, kLCL_Space},    {4, 7, true, kLCL_Europe},
        {5, 1, true, kLCL_Europe},   {6, 7, true, kLCL_Europe},   {9, 7, true, kLCL_Europe},
        {0xFFFFFFFFu, 7, true, kLCL_Europe},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LobbyRules::ChooseClimate(c.map, c.mission, c.won), c.climate)
            << c.map << " " << c.mission << " " << c.won;
    // A stored climate from another peer: 6 (none) or anything outside 0-5
    // gives the first.
    for (const int32_t stored : {-1, 6, 7, 1 << 30})
        EXPECT_EQ(LobbyRules::StoredClimate(stored), kLCL_Europe) << stored;
    for (int32_t stored = 0; stored < kLCL_Num; ++stored)
        EXPECT_EQ(LobbyRules::StoredClimate(stored), stored);
}

// Columns for missions 1, 2, 3, 4 and 7; nothing for map 0, another
// mission, a missing row or column; a long name is cut at 31 characters.
TEST(LobbyRulesCommander, TheDialogSetOfAMapsMission) {
    Array<Array<Name>> table;
    Array<Name> row;
    for (const char* name : {"M1a", "M1b", "M1c", "M1d", "M1e"})
        row.PushBack(Name::Intern(name));
    table.PushBack(row);
    Array<Name> shortRow;
    shortRow.PushBack(Name::Intern("ThisDialogSetNameIsLongerThanThirtyOneCharacters"));
    table.PushBack(shortRow);
    struct Case {
        uint32_t map, mission;
        const char* name;
    };
    const Case cases[] = {
        {1, 1, "M1a"}, {1, 2, "M1b"}, {1, 3, "M1c"}, {1, 4, "M1d"}, {1, 7, "M1e"}, {1, 5, ""}, {1, 6, ""},
        {1, 0, ""},    {1, 8, ""},    {0, 1, ""},    {3, 1, ""},    {0xFFFFFFFFu, 1, ""},
        {2, 1, "ThisDialogSetNameIsLongerThanTh"}, {2, 2, ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(LobbyRules::MissionDialogSetName(table, c.map, c.mission).CStr(), c.name)
            << c.map << " " << c.mission;
}

// The launch parameter's value by alarm state.
TEST(LobbyRulesAlarm, TheLaunchStateValues) {
    EXPECT_EQ(LobbyRules::LaunchStateValue(0), 0.0f);
    EXPECT_EQ(LobbyRules::LaunchStateValue(1), 4.0f);
    EXPECT_EQ(LobbyRules::LaunchStateValue(2), 4.0f);
    EXPECT_EQ(LobbyRules::LaunchStateValue(3), 2.0f);
}

// A session whose local player is index local (the host is 0).
class LobbySession : public RecordingSession {
public:
    LobbySession(int32_t players, int32_t local, bool active) : RecordingSession(players), m_local(local), m_active(active) {}
    bool IsActive() const override { return m_active; }
    int32_t LocalPlayerIndex() const override { return m_local; }

private:
    int32_t m_local;
    bool m_active;
};

// The profile's stored statistics and the session's default mission.
class LobbyServicesDouble : public LobbyRulesServices {
public:
    const StatTable* LatestProfileStats() override { return hasStats ? &stats : nullptr; }
    bool IsPlatformLoggedOn() override { return loggedOn; }
    bool PickDefaultMission(uint32_t& map, uint32_t& mission) override {
        map = defaultMap;
        mission = defaultMission;
        return defaultMap != 0;
    }
    int32_t AdvertisedMode() override { return mode; }
    void SetAdvertisedMode(int32_t value) override {
        mode = value;
        ++advertised;
    }
    StatTable stats;
    bool hasStats = false;
    bool loggedOn = false;
    int32_t mode = 0;
    // Re-advertisements.
    int32_t advertised = 0;
    uint32_t defaultMap = 0;
    uint32_t defaultMission = 0;
};

class LobbyRulesGame : public GameScriptFixtureOn<RsFixture> {
protected:
    void SetUp() override {
        GameScriptFixtureOn<RsFixture>::SetUp();
        doubles = std::make_unique<ServiceDoubles>();
        m_previousServices = SetLobbyRulesServices(&services);
        m_previousFactory = SetRulesFactory(&MakeLobbyRules);
    }
    void TearDown() override {
        Stop();
        SetRulesFactory(m_previousFactory);
        SetLobbyRulesServices(m_previousServices);
        doubles.reset();
        GameScriptFixtureOn<RsFixture>::TearDown();
    }
    // The lobby's attributes with extra fields (text inside the record).
    void MountAttributes(const std::string& fields) {
        ASSERT_NE(AddFile("lobby.pak", {{kLobbyRulesResource, &LobbyRulesAttributes::StaticRsDescriptor(),
                                         MungedText("LobbyRulesAttributes { LootScreenDelays = [0.5, 2.5]; "
                                                    "LobbySoundGroups = [LobbyAmbience]; " +
                                                    fields + " }")}}),
                  nullptr);
    }
    LobbyRules& Start(int32_t players = 1, int32_t local = 0, bool active = true, int32_t storedClimate = 6) {
        Stop();
        session = std::make_unique<LobbySession>(players, local, active);
        session->Setup().Game().lobbyClimate = storedClimate;
        m_previousSession = SetCurrentGameSession(session.get());
        session->CreateLevelRules(kLobbyMode);
        EXPECT_NE(GetLobbyRules(), nullptr);
        return *GetLobbyRules();
    }
    void Stop() {
        if (!session)
            return;
        session->LeaveGame();
        SetCurrentGameSession(m_previousSession);
        session.reset();
    }
    bool CallsContain(const std::string& call) const {
        for (const std::string& c : ServiceCalls())
            if (c == call)
                return true;
        return false;
    }

    std::unique_ptr<ServiceDoubles> doubles;
    LobbyServicesDouble services;
    std::unique_ptr<LobbySession> session;

private:
    RulesFactory m_previousFactory = nullptr;
    LobbyRulesServices* m_previousServices = nullptr;
    GameSession* m_previousSession = nullptr;
};

// At the start a logged-on user's session is advertised in online mode
// (3) when its mode is offline (below 2), a logged-off user's in mode 0
// when it is online (above 1); only a replacement re-advertises.
TEST_F(LobbyRulesGame, TheAdvertisedModeFollowsTheLogOn) {
    MountAttributes("");
    const struct {
        bool loggedOn;
        int32_t mode;
        int32_t expected;
    } cases[] = {{true, 0, 3},  {true, 1, 3},  {true, 2, 2},  {true, 5, 5},
                 {false, 0, 0}, {false, 1, 1}, {false, 2, 0}, {false, 3, 0}};
    for (const auto& c : cases) {
        services.loggedOn = c.loggedOn;
        services.mode = c.mode;
        services.advertised = 0;
        Start();
        EXPECT_EQ(services.mode, c.expected) << c.loggedOn << " " << c.mode;
        EXPECT_EQ(services.advertised, c.mode != c.expected ? 1 : 0) << c.loggedOn << " " << c.mode;
    }
}

// The arrival from the profile's statistics chooses the climate, which the
// host stores in the set-up; space answers game.IsInSpace.
TEST_F(LobbyRulesGame, TheHostStoresTheArrivalsClimate) {
    MountAttributes("");
    services.hasStats = true;
    services.stats.SetUInt(Name::Intern("MapID"), 8);
    services.stats.SetUInt(Name::Intern("Mission"), 1);
    services.stats.Set(Name::Intern("Outcome"), int32_t(1));
    services.stats.Set(Name::Intern("FirstTimeWin"), true);
    LobbyRules& rules = Start();
    EXPECT_EQ(rules.GetArrivalMap(), 8u);
    EXPECT_EQ(rules.GetArrivalMission(), 1u);
    EXPECT_TRUE(rules.IsFirstWin());
    EXPECT_EQ(rules.Climate(), kLCL_Space);
    EXPECT_TRUE(rules.IsInSpace());
    EXPECT_EQ(session->Setup().Game().lobbyClimate, kLCL_Space);
    EXPECT_EQ(Run("return game.IsInSpace()"), "true");
    EXPECT_FALSE(doubles->scene.LobbySwitches());
    Stop();
    EXPECT_TRUE(doubles->scene.LobbySwitches());
    // Lost: the swamp, not space.
    services.stats.Set(Name::Intern("Outcome"), int32_t(2));
    EXPECT_EQ(Start().Climate(), kLCL_Swamp);
    EXPECT_EQ(Run("return game.IsInSpace()"), "false");
}

// A statistic of another type leaves its field (no mission played).
TEST_F(LobbyRulesGame, StatisticsOfAnotherTypeAreNotRead) {
    MountAttributes("");
    services.hasStats = true;
    services.stats.Set(Name::Intern("MapID"), 8.0f);
    services.stats.Set(Name::Intern("Mission"), String("7"));
    services.stats.SetUInt(Name::Intern("FirstTimeWin"), 1);
    LobbyRules& rules = Start();
    EXPECT_EQ(rules.GetArrivalMap(), 0u);
    EXPECT_EQ(rules.GetArrivalMission(), 0u);
    EXPECT_FALSE(rules.IsFirstWin());
}

// No mission played: the host takes the session's default mission with won
// false; a client takes the stored climate (6 or outside 0-5: the first);
// without a network session the stored value is used.
TEST_F(LobbyRulesGame, WithoutAMissionTheHostsDefaultOrTheStoredClimate) {
    MountAttributes("");
    services.defaultMap = 1;
    services.defaultMission = 1;
    EXPECT_EQ(Start().Climate(), kLCL_Europe);
    services.defaultMap = 8;
    services.defaultMission = 7;
    EXPECT_EQ(Start().Climate(), kLCL_Space);
    EXPECT_EQ(session->Setup().Game().lobbyClimate, kLCL_Space);
    struct Case {
        int32_t local;
        bool active;
        int32_t stored;
        int32_t climate;
    };
    for (const Case c : {Case{1, true, 6, kLCL_Europe}, Case{1, true, 4, kLCL_Swamp}, Case{1, true, -3, kLCL_Europe},
                         Case{0, false, 2, kLCL_Pacific}}) {
        EXPECT_EQ(Start(2, c.local, c.active, c.stored).Climate(), c.climate) << c.local << " " << c.stored;
        // Only the host writes the set-up.
        EXPECT_EQ(session->Setup().Game().lobbyClimate, c.stored);
    }
}

// The signed-in player's persona name, when readable.
class PersonaProfile : public RecordingGameProfile {
public:
    bool GetPersonaName(WString& name) const override {
        if (!readable)
            return false;
        name = WString();
        name.AppendLatin1(persona);
        return true;
    }
    const char* persona = "Pilot";
    bool readable = true;
};

// A configured item goes to the player of exactly that persona name, once;
// nothing when logged off or without a readable name.
TEST_F(LobbyRulesGame, LootGrantsGoToTheNamedPersonaOnce) {
    ASSERT_NE(AddFile("items.pak", {{"Items/Gift.MItem", &MechItem::StaticRsDescriptor(),
                                     MungedText("MechItem { LootID = 42; }")}}),
              nullptr);
    MountAttributes("LootGrants = [<\"Pilot\", \"Items/Gift.MItem\">];");
    PersonaProfile profile;
    const auto giftCount = [&] {
        const int32_t index = WarChest::IndexOfItem(MechItemRef::Resolve("Items/Gift.MItem"), profile.extended.warChest);
        return index < 0 ? 0 : profile.extended.warChest.items[uint32_t(index)].count;
    };
    // Logged off; then logged on without a readable name; then another case.
    Start();
    services.loggedOn = true;
    profile.readable = false;
    Start();
    profile.readable = true;
    profile.persona = "pilot";
    Start();
    EXPECT_EQ(giftCount(), 0);
    profile.persona = "Pilot";
    Start();
    Start();
    EXPECT_EQ(giftCount(), 1);
    EXPECT_EQ(profile.extended.warChest.items.Count(), 1u);
}

// The lobby HUD of these tests: pauses recorded.
class PausingLobbyHud : public RecordingLobbyHud {
public:
    void OnPaused(bool paused) override { LogServiceCall("LobbyHud::OnPaused %d", paused); }
};

// The application with the cursor flag set.
class CursorApplication : public RecordingRulesApplication {
public:
    bool IsCursorEnabled() const override { return true; }
};

// The shop's stock is copied on entering phase 0, once per lobby level; the
// tick updates and draws the panels and refreshes the HUD while the cursor
// shows; a pause only tells the HUD.
TEST_F(LobbyRulesGame, TheShopTheTickAndThePause) {
    MountAttributes("");
    ASSERT_NE(AddFile("shop.pak", {{kShopWarChestName, &WarChest::StaticRsDescriptor(),
                                    MungedText("WarChest { Credits = 500; }")}}),
              nullptr);
    PausingLobbyHud hud;
    LobbyHud* previousHud = LobbyHud::SetLocal(&hud);
    LobbyRules& rules = Start();
    EXPECT_EQ(rules.ShopWarChest().credits, 500u);
    rules.ShopWarChest().credits = 20;
    rules.SetPhase(LobbyRules::kPhase_None);
    rules.SetPhase(LobbyRules::kPhase_Starting);
    EXPECT_EQ(rules.ShopWarChest().credits, 20u);

    ServiceCalls().clear();
    hud.needsRefresh = false;
    rules.OnTick(1.0f / 30.0f);
    EXPECT_FALSE(hud.needsRefresh);
    CursorApplication cursor;
    RulesApplication* previousApplication = SetRulesApplication(&cursor);
    rules.OnTick(1.0f / 30.0f);
    EXPECT_TRUE(hud.needsRefresh);
    SetRulesApplication(previousApplication);
    rules.Pause();
    EXPECT_TRUE(CallsContain("LobbyHud::OnPaused 1"));
    Stop();
    LobbyHud::SetLocal(previousHud);
}

// The start enters phase 0, which lasts one tick; the alarm rises for 91 ticks, holds for 601 and
// then stays; on again keeps the countdown; off ends it.
TEST_F(LobbyRulesGame, PhasesAndTheBattleStationAlarm) {
    MountAttributes("BattleStationLoopingSound = \"Lobby/Alarm\";");
    LobbyRules& rules = Start();
    // The game's start entered phase 0.
    EXPECT_EQ(rules.GetPhase(), LobbyRules::kPhase_Starting);
    rules.OnTick(1.0f / 30.0f);
    EXPECT_EQ(rules.GetPhase(), LobbyRules::kPhase_Running);

    // The lobby HUD's call reaches the rules.
    GetLobbyHudRules().SetBattleStationMode(true);
    EXPECT_EQ(rules.AlarmState(), 1);
    EXPECT_TRUE(CallsContain("AudioManager::PlaySound Lobby/Alarm"));
    std::vector<int32_t> states;
    for (int32_t tick = 0; tick < 91 + 601 + 5; ++tick) {
        states.push_back(rules.AlarmState());
        rules.UpdateAlarm();
    }
    EXPECT_EQ(std::count(states.begin(), states.end(), 1), 91);
    EXPECT_EQ(std::count(states.begin(), states.end(), 2), 601);
    EXPECT_EQ(rules.AlarmState(), 3);
    rules.SetBattleStationMode(false);
    EXPECT_EQ(rules.AlarmState(), 0);
}

// The lobby script runs once at the start, a byte-order mark skipped; an
// error is logged and the lobby goes on; a precompiled chunk is refused.
TEST_F(LobbyRulesGame, TheLobbyScript) {
    MountAttributes("LobbyLua = \"\xEF\xBB\xBFlobbyRan = (lobbyRan or 0) + 1\";");
    Start();
    EXPECT_EQ(Run("return lobbyRan"), "1");
    Stop();
    Rs_ClearMountedFiles();
    MountAttributes("LobbyLua = \"error('broken')\";");
    EXPECT_EQ(Start().Climate(), kLCL_Europe);
    Stop();
    Rs_ClearMountedFiles();
    MountAttributes("LobbyLua = \"\x1BLua binaryRan = 1\";");
    Start();
    EXPECT_EQ(Run("return binaryRan"), "nil");
}

// Sound groups are counted at the start and released with a 5 s delay at
// the end; the overrides and the script functions' edges.
TEST_F(LobbyRulesGame, SoundGroupsOverridesAndScriptFunctions) {
    MountAttributes("");
    LobbyRules& rules = Start();
    EXPECT_TRUE(CallsContain("AudioManager::LoadSoundGroup LobbyAmbience"));
    EXPECT_FALSE(rules.IsCheckpointSavingEnabled());
    EXPECT_STREQ(rules.GetDefaultCameraName().CStr(), "LobbyScriptCamera");
    EXPECT_FALSE(rules.ShouldSendRPCSimTick());
    ASSERT_NE(GetInputStreamHooks().wantsLobbyTicks, nullptr);
    EXPECT_FALSE(GetInputStreamHooks().wantsLobbyTicks());
    for (const int32_t player : {-1, 0, 5})
        EXPECT_EQ(rules.GetPlayerLobbyMech(player), nullptr) << player;
    EXPECT_EQ(CallWithArgumentCounts("game.GetLootScreenDelay", 2),
              (std::vector<std::string>{"", "2.5", ""}));
    EXPECT_EQ(Run("return game.GetLootScreenDelay(0), game.GetLootScreenDelay(-1), game.GetLootScreenDelay(2), "
                  "game.GetLootScreenDelay(1e300), game.GetLootScreenDelay('x')"),
              "0.5, 0, 0, 0, 0.5");
    ServiceCalls().clear();
    Stop();
    EXPECT_TRUE(CallsContain("AudioManager::ReleaseSoundGroup LobbyAmbience 5"));
    EXPECT_EQ(Run("return game.GetLootScreenDelay(0), game.IsInSpace()"), "0, false");
}

}  // namespace
}  // namespace Yx::test
