// The game application's session callbacks around the session manager: a
// local game hosted, started, ended and left; the pause toggle and the
// popup; the game parameters; the redacted session description; the
// options saved at shut-down.
#include "game/session/oxil_session_manager.h"
#include "session/session_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/display_bindings.h"
#include "app/frontend_session_port.h"
#include "app/level_registry.h"
#include "app/loading_monitor.h"
#include "app/oxil_app.h"
#include "app/session_context.h"
#include "app/test_oxil_app.h"
#include "core/random_generator.h"
#include "dialogue/line_codes/line_code_ids.h"
#include "game/mechs/data/mech_data_fixture.h"
#include "game/session/oxil_setup_data.h"
#include "net/current_session.h"
#include "net/net_socket.h"
#include "object/script/lua_api.h"
#include "object/script/script_state.h"
#include "platform/window/window_event.h"
#include "profile/data/game_options.h"
#include "profile/save_storage.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/lockstep/sync_manager.h"
#include "sim/sim_hooks.h"
#include "sim/sim_level.h"
#include "sim/simulation_manager.h"
#include "ui/main_menu.h"
#include "ui/modal_dialog.h"
#include "ui/oxil_hud.h"

namespace Yx {
namespace {

class FakeProfile : public GameProfile {
public:
    bool UploadEnabled() const override { return upload; }
    void SaveAll() override { ++savedAll; }
    void SaveOptions() override { ++savedOptions; }
    GameOptions* Options() override { return &options; }
    GameOptions options;
    bool upload = false;
    int savedAll = 0;
    int savedOptions = 0;
};

using SessionApp = test::TestOxilApp;

LevelList g_hostedList;
const LevelList* HostedList() { return &g_hostedList; }

// A new session hosted through the front end plays the levels the list
// holds then.
TEST(SessionManager, HostingRebuildsTheLevelRegistry) {
    const LevelRegistry::MainListSource previous = LevelRegistry::SetMainListSource(&HostedList);
    LevelRegistry* levels = LevelRegistry::Create();
    g_hostedList.levels.Clear();
    LevelInfo lobby;
    lobby.levelID = 4;
    g_hostedList.levels.PushBack(lobby);
    {
        OxilSessionManager manager;
        SessionManager* const previousManager = SessionManager::Set(&manager);
        SessionManagerFrontEnd port;
        EXPECT_EQ(levels->FindLevel(4), nullptr);
        ASSERT_EQ(port.Host(kSessionKind_Local, true, false), kSessionResult_Ok);
        EXPECT_NE(levels->FindLevel(4), nullptr);
        SessionManager::Set(previousManager);
    }
    LevelRegistry::Destroy();
    LevelRegistry::SetMainListSource(previous);
}

// A local game from hosting to its end, driven the way the frame drives the
// manager: the gateway's reports reach the application through the
// callbacks, and the game's end leaves the session from inside the
// session's own update.
constexpr int32_t kTutorialLevel = 5;

// Rules that start their game without loading anything.
class LevelRulesDouble : public SessionRules {
public:
    bool StartGame(GameSession&) override { return true; }
    void EndGame() override {}
};

// Installs rules whose level always loads while it lives.
class LoadingRules {
public:
    LoadingRules() : m_previous(SetRulesFactory([](int32_t) -> SessionRules* { return new LevelRulesDouble; })) {}
    ~LoadingRules() { SetRulesFactory(m_previous); }
    LoadingRules(const LoadingRules&) = delete;
    LoadingRules& operator=(const LoadingRules&) = delete;

private:
    RulesFactory m_previous;
};

TEST(SessionManager, LocalGameRunsThroughTheApplicationsCallbacks) {
    LoadingRules rules;
    SessionApp app;
    app.m_config.network.uploadHost = String("uploads.invalid");
    app.m_config.gameTimeout = 3;
    app.m_config.loadTimeout = 20;
    const uint32_t previousTimeout = NetSocket::Get().SetTimeout(NetSocket::kNoTimeout);
    ASSERT_TRUE(app.CreateSessionManager());
    SessionManager* manager = SessionManager::Get();
    ASSERT_EQ(manager, app.Sessions());
    FakeProfile profile;
    profile.upload = true;
    test::ProfileSlot slot(&profile);

    ASSERT_EQ(manager->Host(kSessionKind_Local, true, false), kSessionResult_Ok);
    GameSession* session = manager->GetCurrentSession();
    session->Setup().Game().userValue = 4242;
    EXPECT_EQ(manager->TopSessionState(), kSessionState_Ready);
    ASSERT_TRUE(manager->LaunchGame(kTutorialLevel));
    EXPECT_FALSE(manager->LaunchGame(kTutorialLevel));  // already running
    EXPECT_EQ(session->Setup().Game().mapID, kTutorialLevel);
    EXPECT_TRUE(manager->IsGameSetUp());
    SimRandom().Seed(1);
    manager->Update(0.0f);
    EXPECT_EQ(app.SessionPhase(), 2);
    // Loading: the long time-out and no monitoring.
    EXPECT_EQ(NetSocket::Get().Timeout(), 20000u);
    EXPECT_FALSE(session->ConnectionMonitoring());
    EXPECT_TRUE(app.PrepareFrame(0.0f));
    EXPECT_EQ(app.SessionPhase(), 3);  // the game's first frame
    EXPECT_EQ(SimRandom().Peek(), RandomGenerator(4242).Peek());
    auto* gateway = dynamic_cast<DeterministicGateway*>(session->Gateway());
    ASSERT_NE(gateway, nullptr);
    // A dialog's pause of a game of one player, and its release.
    manager->RequestPause();
    EXPECT_EQ(gateway->PauseCount(), 1u);
    manager->ReleasePause();
    EXPECT_EQ(gateway->PauseCount(), 0u);
    const DesyncUploadSettings& upload = gateway->Sync().Upload();
    EXPECT_TRUE(upload.enabled);  // the profile's consent
    EXPECT_EQ(std::string(upload.password.CStr()), "cobalt_ferns");

    session->SetConnectionMonitoring(true);
    app.OnGameRunning(session);
    EXPECT_TRUE(manager->InGame());
    EXPECT_EQ(NetSocket::Get().Timeout(), 3000u);  // a played level

    gateway->RequestQuit(false);
    for (int frame = 0; frame < 4 && manager->GetCurrentSession() != nullptr; ++frame)
        manager->Update(0.0f);
    EXPECT_EQ(manager->GetCurrentSession(), nullptr);  // a local game is left
    EXPECT_EQ(manager->TopSessionState(), -1);
    EXPECT_EQ(app.SessionPhase(), 1);
    EXPECT_FALSE(manager->InGame());
    EXPECT_EQ(profile.savedAll, 1);
    // Without a live session the time-out stays.
    EXPECT_FALSE(manager->SetNetworkTimeout(99));
    EXPECT_EQ(NetSocket::Get().Timeout(), 20000u);
    NetSocket::Get().SetTimeout(previousTimeout);
}

// A level that cannot be loaded would hold the loading screen for good: the
// game is left at once and a local session ends.
TEST(SessionManager, AGameWhoseLevelCannotLoadIsLeft) {
    SessionApp app;
    ASSERT_TRUE(app.CreateSessionManager());
    SessionManager* manager = SessionManager::Get();
    ASSERT_EQ(manager->Host(kSessionKind_Local, true, false), kSessionResult_Ok);
    ASSERT_TRUE(manager->LaunchGame(kTutorialLevel));
    for (int frame = 0; frame < 4 && manager->GetCurrentSession() != nullptr; ++frame)
        manager->Update(0.0f);
    EXPECT_EQ(manager->GetCurrentSession(), nullptr);
    EXPECT_EQ(app.SessionPhase(), 1);
    EXPECT_FALSE(manager->InGame());
}

TEST(SessionManager, UnknownGameTypeCreatesNoManager) {
    SessionApp app;
    app.m_config.gameType = String("Missing");
    EXPECT_FALSE(app.CreateSessionManager());
    EXPECT_EQ(app.Sessions(), nullptr);
    EXPECT_EQ(SessionManager::Get(), nullptr);
}

TEST(OxilApp, LobbyToJoinReachesTheSessionManager) {
    SessionApp app;
    Array<String> words;
    for (const char* word : {"oxil", "+connect_lobby", "77"})
        words.PushBack(String(word));
    app.ParseCommandLine(words);
    ASSERT_TRUE(app.CreateSessionManager());
    EXPECT_EQ(app.Sessions()->PlatformCallbacks().lobbyToJoin, 77u);
    EXPECT_TRUE(app.Sessions()->PlatformCallbacks().joinPending);
    SessionManager* first = app.Sessions();
    EXPECT_TRUE(app.CreateSessionManager());  // the one manager is kept
    EXPECT_EQ(app.Sessions(), first);
}

// The player's options are saved at shut-down, before the manager through
// which the profile is reached is deleted.
TEST(OxilApp, ShutDownSavesTheProfileBeforeTheSessionManagerGoes) {
    SessionApp app;
    ASSERT_TRUE(app.CreateSessionManager());
    FakeProfile profile;
    test::ProfileSlot slot(&profile);
    app.CloseSessions();
    EXPECT_EQ(profile.savedAll, 1);
    EXPECT_EQ(SessionManager::Get(), nullptr);
}

// The options script functions act on the manager's profile's record while
// the manager exists, and fall back to the defaults once it is gone.
TEST(OxilApp, OptionSettersReachTheProfilesOptionsUntilShutDown) {
    ScriptState state;
    ASSERT_TRUE(state.Create());
    ASSERT_TRUE(OpenGameLibraries(state.L()));
    lua_State* L = state.L();
    auto shadowQuality = [L] {
        EXPECT_EQ(luaL_dostring(L, "return app.GetShadowQuality()"), 0);
        const int value = int(lua_tointeger(L, -1));
        lua_pop(L, 1);
        return value;
    };
    SessionApp app;
    ASSERT_TRUE(app.CreateSessionManager());
    FakeProfile profile;
    test::ProfileSlot slot(&profile);
    ASSERT_EQ(luaL_dostring(L, "app.SetShadowQuality(0)"), 0);
    EXPECT_EQ(profile.options.shadowQuality, 0);
    EXPECT_EQ(shadowQuality(), 0);
    app.CloseSessions();
    EXPECT_EQ(shadowQuality(), 2);  // the default
}

// A game's start holds the loading screen until the game runs; a second
// request meanwhile changes nothing.
TEST(OxilApp, LoadingScreenHeldFromGameStartUntilRunning) {
    SessionApp app;
    app.CreateGameDialogs();
    app.ActivateLoadingMonitor();
    LoadingMonitor* monitor = LoadingMonitor::Get();
    app.OnGameStarted(nullptr);
    EXPECT_EQ(monitor->RequestedState(), kLoadingScreen);
    EXPECT_TRUE(monitor->IsHeld());
    const TextureRef background = monitor->BackgroundTexture();
    app.BeginLoadingScreen(false);
    EXPECT_EQ(monitor->BackgroundTexture(), background);
    app.OnGameRunning(nullptr);
    EXPECT_EQ(monitor->RequestedState(), kLoadingNone);
    app.DestroyGameDialogs();
}

TEST(OxilApp, GameParamsFlagsFromTheConfiguration) {
    AppConfig config;
    config.natFilter = false;
    config.police = true;
    config.hostRelay = true;
    config.clientServer = false;
    config.bEnableBackgroundChecksum = true;
    config.skillFilter = false;
    config.voiceEnabled = true;
    config.bWriteStats = false;
    config.bTelemetry = true;
    config.syncdInputDelay = false;
    config.bDisableSaving = true;
    config.maxPlayers = 8;
    const OxilGameParams params = MakeGameParams(config);
    EXPECT_EQ(params.flags, 0x2 | 0x4 | 0x100 | 0x800 | 0x2000 | 0x8000);
    EXPECT_EQ(std::string(params.gameType.CStr()), "Oxil");
    EXPECT_EQ(params.maxPlayers, 8);
    EXPECT_EQ(params.codeBuildVersion, 10);
}

TEST(OxilApp, LoadAllWhileFadedOnlyEarlyInNetworkGames) {
    const struct {
        bool configured, net;
        uint32_t ticks;
        bool on;
    } cases[] = {
        {true, false, 5000, true}, {true, true, 99, true},  {true, true, 100, false},
        {false, false, 0, false},  {false, true, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadAllOnFadeOut(c.configured, c.net, c.ticks), c.on) << c.configured << c.net << c.ticks;
}

constexpr int32_t kEscape = 1;
constexpr int32_t kButton1 = 259;
constexpr int32_t kButton2 = 260;
constexpr int32_t kButton8 = 266;

TEST(OxilApp, PauseToggleKeysAndMenus) {
    const struct {
        int32_t menu;
        int32_t device;
        int32_t code;
        bool toggled;
    } cases[] = {
        {0, 0, kEscape, true},  {1, 0, kEscape, true},   {2, 0, kEscape, false},
        {2, 0, kButton8, true}, {0, -1, kButton8, true}, {0, 1, kButton8, false},
    };
    for (const auto& c : cases) {
        SessionApp app;
        test::ScreenMenu menu(c.menu);
        EXPECT_EQ(app.OnInputEvent(c.device, c.code, 1), c.toggled) << c.menu << " " << c.code;
        EXPECT_EQ(app.PauseMenu(), c.toggled ? kPauseMenu_Requested : kPauseMenu_Idle);
    }
    SessionApp app;
    EXPECT_FALSE(app.OnInputEvent(0, kEscape, 2));  // a release toggles nothing
    app.OnInputEvent(0, kEscape, 1);
    app.OnInputEvent(0, kEscape, 1);  // a request pending: unchanged
    EXPECT_EQ(app.PauseMenu(), kPauseMenu_Requested);
    app.SetPauseMenuOpen();
    app.OnInputEvent(0, kEscape, 1);
    EXPECT_EQ(app.PauseMenu(), kPauseMenu_Idle);
}

struct PlainStubLevel : SimLevel {
    bool Load(const Name&, bool, const vec3*) override { return true; }
    void Unload() override {}
};

// A level loaded (through a stub) for a scope.
class LoadedLevel {
public:
    LoadedLevel() : m_previous(SetSimLevelFactory([]() -> SimLevel* { return new PlainStubLevel; })) {
        EXPECT_TRUE(m_simulation.LoadLevel(Name::Intern("Mission"), 0, 0));
    }
    ~LoadedLevel() {
        m_simulation.UnloadLevel();
        SetSimLevelFactory(m_previous);
    }
    LoadedLevel(const LoadedLevel&) = delete;
    LoadedLevel& operator=(const LoadedLevel&) = delete;

private:
    SimulationManager m_simulation;
    SimLevelFactory m_previous;
};

std::vector<bool> g_rulesPauseCalls;
RulesPauseResult g_rulesPauseAnswer = kRulesPause_Paused;
RulesPauseResult RecordRulesPause(bool releaseOnly) {
    g_rulesPauseCalls.push_back(releaseOnly);
    return releaseOnly ? kRulesPause_Released : g_rulesPauseAnswer;
}

// The mission's pause carries the pause menu: asked for once the pause took
// effect with the mission's HUD shown (not while something hides the HUD or
// the pilot selection is up) and closed with the pause. The key that
// releases the pause takes the menu down at once, so that no tick of that
// frame pauses again for it; a menu closed from its own movie releases the
// pause, once.
TEST(OxilApp, TheMissionsPauseCarriesThePauseMenu) {
    SessionApp app;
    MainMenu::ResetState();
    MainMenu& menu = MainMenu::Get();
    const OxilHud::MissionRulesQuery query = OxilHud::SetMissionRulesQuery([] { return true; });
    const OxilApp::RulesPauseToggle toggle = OxilApp::SetRulesPauseToggle(&RecordRulesPause);
    {
        LoadedLevel level;
        OxilHud hud(nullptr);
        hud.AddHider();
        app.OnGamePaused(nullptr);
        hud.RemoveHider();
        hud.SetPilotSelection(true);
        app.OnGamePaused(nullptr);
        hud.SetPilotSelection(false);
        EXPECT_EQ(menu.RequestedScreen(), MainMenu::kNoScreen);
        EXPECT_EQ(app.PauseMenu(), kPauseMenu_Idle);

        app.OnGamePaused(nullptr);
        EXPECT_EQ(menu.RequestedScreen(), MainMenu::kPauseMenuScreen);
        EXPECT_EQ(app.PauseMenu(), kPauseMenu_Open);
        menu.Update();
        app.OnGameUnpaused(nullptr);
        EXPECT_EQ(menu.RequestedScreen(), MainMenu::kNoScreen);
        EXPECT_EQ(app.PauseMenu(), kPauseMenu_Idle);
        menu.Update();

        app.OnGamePaused(nullptr);
        menu.Update();
        g_rulesPauseAnswer = kRulesPause_Released;
        EXPECT_TRUE(app.OnInputEvent(0, kEscape, 1));
        EXPECT_EQ(app.PauseMenu(), kPauseMenu_Idle);
        EXPECT_EQ(menu.RequestedScreen(), MainMenu::kNoScreen);
        menu.Update();

        app.OnGamePaused(nullptr);
        menu.Update();
        menu.RequestScreen(MainMenu::kOptionsScreen);
        menu.Update();
        g_rulesPauseCalls.clear();
        app.UpdatePauseMenu();  // on a screen of the menu: nothing
        EXPECT_TRUE(g_rulesPauseCalls.empty());
        menu.RequestClose();  // the movie's back key
        app.UpdatePauseMenu();  // this frame's menu update closes it
        EXPECT_TRUE(g_rulesPauseCalls.empty());
        menu.Update();
        app.UpdatePauseMenu();
        app.UpdatePauseMenu();
        EXPECT_EQ(g_rulesPauseCalls, std::vector<bool>{true});
        EXPECT_EQ(app.PauseMenu(), kPauseMenu_Idle);
    }
    g_rulesPauseAnswer = kRulesPause_Paused;
    OxilApp::SetRulesPauseToggle(toggle);
    OxilHud::SetMissionRulesQuery(query);
    MainMenu::ResetState();
}

TEST(OxilApp, QueuedDialogBlocksThePauseToggle) {
    SessionApp app;
    app.CreateGameDialogs();
    ModalDialog::GameDialog()->Display("t", "b", 1);
    EXPECT_FALSE(app.TogglePause());
    app.DestroyGameDialogs();
}

struct CountingPopup : OxilApp::Popup {
    explicit CountingPopup(int* deleted) : deleted(deleted) {}
    ~CountingPopup() override { ++*deleted; }
    int* deleted;
};

TEST(OxilApp, PopupIsDismissedByAReleaseAfterAPress) {
    int deleted = 0;
    SessionApp app;
    app.SetPopup(new CountingPopup(&deleted));
    EXPECT_TRUE(app.OnInputEvent(0, kButton1, 2));  // not armed: kept
    EXPECT_TRUE(app.OnInputEvent(0, kEscape, 1));   // swallowed, no pause
    EXPECT_EQ(app.PauseMenu(), kPauseMenu_Idle);
    EXPECT_NE(app.PendingPopup(), nullptr);
    app.OnInputEvent(0, kButton1, 1);
    app.OnInputEvent(0, kButton2, 2);
    EXPECT_EQ(app.PendingPopup(), nullptr);
    EXPECT_EQ(deleted, 1);
}

TEST(OxilApp, SaveStorageDialogsAndIndicatorGoThroughTheApplication) {
    SessionApp app;
    app.CreateGameDialogs();
    app.ActivateLoadingMonitor();
    SaveDialog dialog;
    dialog.titleLineCode = 1;
    dialog.bodyLineCode = 2;
    const SaveStorage::DialogSlot slot = SaveStorage::SetDialogSlot(nullptr);
    ASSERT_NE(slot, nullptr);
    slot(dialog);
    EXPECT_TRUE(ModalDialog::GameDialog()->IsActive());
    EXPECT_NE(SaveStorage::SetSavingIndicator(nullptr), nullptr);
    app.DestroyGameDialogs();
}

std::vector<int32_t> g_saveDialogAnswers;
void RecordSaveDialogAnswer(int32_t answer, int32_t userValue) {
    g_saveDialogAnswers.push_back(answer);
    g_saveDialogAnswers.push_back(userValue);
}

// A window port with no window on a display: what a headless run has.
class HeadlessPort : public AppWindowPort {
public:
    bool Create(const char*, bool, int32_t&, int32_t&) override { return true; }
    void Destroy() override {}
    bool PollEvent(WindowEvent&) override { return false; }
    void ShowCursor(bool) override {}
    void ClientSize(int32_t& width, int32_t& height) override { width = height = 16; }
};

// A save dialog never holds a level's start: one raised while the loading
// screen holds waits until it lets go (the dialog's pause would keep the
// level from coming into play), and headless, where nobody could answer
// it, it is answered by its default at once.
TEST(OxilApp, SaveDialogsWaitForTheLoadingScreenAndHeadlessTakeTheirDefault) {
    SessionApp app;
    app.CreateGameDialogs();
    app.ActivateLoadingMonitor();
    const SaveStorage::DialogSlot slot = SaveStorage::SetDialogSlot(nullptr);
    SaveStorage::SetDialogSlot(slot);
    ASSERT_NE(slot, nullptr);
    SaveDialog dialog;
    dialog.titleLineCode = kLC_TitleError;
    dialog.bodyLineCode = kLC_ErrorSaveNotRead;
    dialog.callback = &RecordSaveDialogAnswer;
    dialog.userValue = 7;
    ModalDialog& shown = *ModalDialog::GameDialog();

    YxApp::SetCloseLock(true);
    slot(dialog);
    app.EndFrameUpdate();
    EXPECT_FALSE(shown.IsActive());
    YxApp::SetCloseLock(false);
    app.EndFrameUpdate();
    ASSERT_TRUE(shown.IsActive());
    shown.Answer(2);
    EXPECT_EQ(g_saveDialogAnswers, (std::vector<int32_t>{2, 7}));

    HeadlessPort port;
    app.m_window = &port;
    g_saveDialogAnswers.clear();
    slot(dialog);
    EXPECT_FALSE(shown.IsActive());
    EXPECT_EQ(g_saveDialogAnswers, (std::vector<int32_t>{1, 7}));
    app.m_window = nullptr;
    app.DestroyGameDialogs();
}

class WriteSessionContext : public test::MechDataFixture {};

TEST_F(WriteSessionContext, RedactsPlayerNamesAndIdsAndNamesItemsByTheirFiles) {
    AddRecords({{"Gameplay\\Mechs\\Striker.MItem", "Chassis { LootID = 3; }"},
                {"Gameplay/Turrets/Flak.MItem", "MechItem { LootID = 4; }"},
                {"Items/Hats/Cap.MItem", "MechItem { LootID = 5; }"}});
    OxilSessionManager manager;
    ASSERT_EQ(manager.Host(kSessionKind_Local, true, false), kSessionResult_Ok);
    SetupData& setup = manager.GetCurrentSession()->Setup();
    setup.Players()[0].name = WString(u"SecretPilot");
    setup.Players()[0].guid = 76561198000000042ull;
    setup.AppendPlayer(PlayerSetupData());
    setup.Game().userValue = 9;
    setup.Game().levelName = String("Harbour");
    OxilGameData& game = *OxilSetupData::GameOf(setup);
    game.matchVersion = 10;
    game.patchLevel = 3;
    game.selectedMap = 4;
    game.launchingPlayer = 1;
    Loadout loadout;
    loadout.chassisID = 3;
    loadout.emplacements.Set(kEMP_SLOT_Right, 4);
    Array<ItemSlot> arm;
    for (const int32_t item : {70, 71, 77})
        arm.PushBack(ItemSlot(item, kSS_Valid));
    loadout.items.groups.Set(kSLOT_RightArm1, std::move(arm));
    OxilSetupData::SetPlayerLoadout(0, setup, loadout);
    DriverOutfit outfit;
    outfit.hatID = 5;
    OxilSetupData::SetPlayerDriverOutfit(0, setup, outfit);
    String text;
    AppendSessionContext(manager.GetCurrentSession(), text);
    const std::string out = text.CStr();
    EXPECT_EQ(out.find("SecretPilot"), std::string::npos);
    EXPECT_EQ(out.find("76561198000000042"), std::string::npos);
    EXPECT_NE(out.find(String::Format("Name=%08x", RedactedName(String("SecretPilot"))).CStr()), std::string::npos);
    EXPECT_NE(out.find("-- No player in slot 1 --"), std::string::npos);
    EXPECT_NE(out.find("s=9,"), std::string::npos);
    EXPECT_NE(out.find("level : v=10, c=0, pv=3, pdl=0, survival=0, gm=4, gdm=0, gdmm=0, cli=1\n"), std::string::npos);
    EXPECT_NE(out.find("ln=Harbour,"), std::string::npos);
    // Loadout parts by their file names only.
    EXPECT_NE(out.find("Loadout : Chassis=Striker.MItem Legs= Paintjob=\n"), std::string::npos);
    EXPECT_NE(out.find("Emplacements= ,,,Flak.MItem\n"), std::string::npos);
    EXPECT_NE(out.find("LeftArm[-1,-1,-1], RightShoulder[-1,-1,-1], RightArm[70,71,77]\n"), std::string::npos);
    EXPECT_NE(out.find("Outfit: Hat=Cap.MItem, Accessory=, Head=,"), std::string::npos);
    EXPECT_NE(out.find("---- Input device Info END ----"), std::string::npos);

    String none;
    AppendSessionContext(nullptr, none);
    EXPECT_EQ(std::string(none.CStr()).rfind("No Session Setup data! Really bad!", 0), 0u);
}

}  // namespace
}  // namespace Yx
