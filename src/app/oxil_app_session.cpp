// OxilApp's side of the sessions: the session manager and its callbacks,
// the loading screen between games, the pause menu and the popup.
#include "animation/ragdoll_pool.h"
#include "app/debug_console.h"
#include "app/desync_upload_fields.h"
#include "app/display_bindings.h"
#include "app/frontend.h"
#include "app/level_registry.h"
#include "app/loading_background.h"
#include "app/lobby_outcome.h"
#include "app/net_script_driver.h"
#include "app/oxil_app.h"
#include "app/session_context.h"
#include "audio/audio_manager.h"
#include "core/random_generator.h"
#include "core/seam_registry.h"
#include "core/trace.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "object/entity/debug_entity_registry.h"
#include "object/reflection/rtti_object.h"
#include "object/reflection/rtti_type.h"
#include "object/script/script_state.h"
#include "profile/data/game_options.h"
#include "profile/game_profile.h"
#include "profile/profile_services.h"
#include "platform/window/window_event.h"
#include "render/device/device_ownership.h"
#include "render/device/mesh_manager.h"
#include "render/scene/frame_settings.h"
#include "render/scene/scene_graph.h"
#include "resources/rs_build_stamp.h"
#include "resources/rs_descriptor.h"
#include "resources/rs_instance_mgr.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/lockstep/sync_manager.h"
#include "sim/simulation_manager.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/local_game_options.h"
#include "ui/lobby/oxil_lobby_hud.h"
#include "ui/main_menu.h"
#include "ui/oxil_hud.h"
#include "ui/vantor_modal_dialog.h"

namespace Yx {

namespace {

// The game's session manager when the configuration names none.
constexpr const char* kDefaultGameType = "Oxil";
// Input codes of the pause and popup buttons.
constexpr int32_t kInputKeyEscape = 1;
constexpr int32_t kInputKeyGrave = 41;
constexpr int32_t kInputGamepadButton1 = 259;
constexpr int32_t kInputGamepadButton2 = 260;
constexpr int32_t kInputGamepadButton8 = 266;
constexpr int32_t kInputPress = 1;
constexpr int32_t kInputRelease = 2;
// The seconds a new game's screen stays black before it fades in.
constexpr float kGameStartFadeHold = 0.66f;

OxilApp::RulesPauseToggle g_rulesPauseToggle = nullptr;

// The session quits its game: a gateway is unpaused and asked to quit, a
// session without one is marked to be left.
void QuitSessionGame(GameSession& session) {
    session.Quit();
    if (DeterministicGateway* gateway = DeterministicGateway::Of(&session)) {
        gateway->Unpause(true);
        gateway->RequestQuit(false);
    } else {
        session.MarkQuitRequest();
    }
}

// The display bindings' options: the current manager's profile's.
GameOptions* ManagerProfileOptions() {
    const SessionManager* manager = SessionManager::Get();
    GameProfile* profile = manager != nullptr ? manager->LocalProfile() : nullptr;
    return profile != nullptr ? profile->Options() : nullptr;
}

// The user interface's local options (menu navigation's move keys).
const GameOptions* LocalProfileOptions() { return ManagerProfileOptions(); }

bool NetSessionActive(const SessionManager* manager) { return manager != nullptr && manager->IsGameSetUp(); }

// What a game loaded for its level goes when it ends.
constexpr const char* kGameResourceTypes[] = {"Mesh", "Texture", "AnimResource", "PhysicsRigidBody", "Rig"};

void CollectRow(const Rs_Descriptor*, void*, RsFile*, uint32_t row, void* user) {
    static_cast<Array<uint32_t>*>(user)->PushBack(row);
}

}  // namespace

uint32_t UnloadGameResources(const Array<RowValue>* keptRows) {
    Rs_InstanceMgr* resources = Rs_InstanceMgr::Get();
    if (resources == nullptr)
        return 0;
    DeviceBorrow borrow;
    uint32_t unloaded = 0;
    Array<uint32_t> rows;
    for (const char* typeName : kGameResourceTypes) {
        Rs_Descriptor* type = Rs_FindDescriptor(typeName);
        if (type == nullptr)
            continue;
        rows.Clear();
        resources->ForEachInstance(type, &CollectRow, true, &rows);
        for (uint32_t row : rows) {
            if (resources->LockCount(row) != 0 || (keptRows != nullptr && FindRow(*keptRows, int32_t(row)) != nullptr))
                continue;
            resources->UnloadInstance(row, *type, false, false, false);
            ++unloaded;
        }
    }
    return unloaded;
}

OxilGameParams MakeGameParams(const AppConfig& config) {
    OxilGameParams params;
    params.gameType = config.gameType.IsEmpty() ? String(kDefaultGameType) : config.gameType;
    params.maxPlayers = config.maxPlayers;
    params.maxTeams = config.maxTeams;
    params.gameTimeout = config.gameTimeout;
    params.loadTimeout = config.loadTimeout;
    params.codeBuildVersion = int32_t(kCodeBuildVersion);
    params.dataChangeNumber = int32_t(BuildStamp().perforceChange);
    const struct {
        bool on;
        int32_t bit;
    } flags[] = {
        {config.natFilter, 0x1},
        {config.police, 0x2},
        {config.hostRelay, 0x4},
        {config.clientServer, 0x8},
        {config.bEnableBackgroundChecksum, kGameFlag_BackgroundChecksum},
        {config.skillFilter, 0x200},
        {config.voiceEnabled, 0x800},
        {config.bWriteStats, 0x1000},
        {config.bTelemetry, 0x2000},
        {config.syncdInputDelay, 0x4000},
        {config.bDisableSaving, int32_t(kSetupFlag_NoSaves)},
    };
    for (const auto& flag : flags)
        if (flag.on)
            params.flags |= flag.bit;
    params.levelDataPath = config.campaignLevel;
    params.mission = config.campaignGameMission;
    params.recordingMode = config.recordMode;
    params.recordingDirectory = config.recordDirectory;
    params.playbackFile = config.playbackFilename;
    params.defaultLevelID = config.defaultLevelID;
    params.defaultMission = config.defaultMission;
    params.publisherBuild = config.publisherBuild;
    params.restictTurretsToNonpathable = config.restictTurretsToNonpathable;
    params.noTestNetworkMode = config.noTestNetworkMode;
    params.unlockAllMissions = !(config.noTestNetworkMode && config.bDisplayStartupDialog);
    params.gameName = config.gameName;
    return params;
}

// ---- Callbacks

void SessionManagerCallbackImpl::OnGameStarted(GameSession& session) {
    if (m_app != nullptr)
        m_app->OnGameStarted(&session);
}
void SessionManagerCallbackImpl::OnGameRunning(GameSession& session) {
    if (m_app != nullptr)
        m_app->OnGameRunning(&session);
}
void SessionManagerCallbackImpl::OnGameEnded(GameSession& session) {
    if (m_app != nullptr)
        m_app->OnGameEnded(&session);
}
void SessionManagerCallbackImpl::OnGamePaused(GameSession& session) {
    if (m_app != nullptr)
        m_app->OnGamePaused(&session);
}
void SessionManagerCallbackImpl::OnGameUnpaused(GameSession& session) {
    const SessionManager* manager = SessionManager::Get();
    if (m_app != nullptr && manager != nullptr && manager->GetCurrentSession() != nullptr)
        m_app->OnGameUnpaused(&session);
}

class OxilApp::ProfileSinks final : public ProfileServices {
public:
    explicit ProfileSinks(OxilApp& app) : m_app(app) {}
    void ApplyRenderSettings(const GameOptions& options) override {
        if (SceneGraph* scene = SceneGraph::Get())
            ApplyDisplayChoices(scene->RenderState(), {options.brightness, options.shadowMapping, options.ssao,
                                                       options.fxaa, options.bloom});
    }
    void SetUiProfanityFilter(bool filter) override {
        if (m_app.m_flash != nullptr)
            m_app.m_flash->SetBleepEnabled(filter);
    }
    void SetUploadReports(bool upload) override {
        if (DeterministicGateway* gateway = DeterministicGateway::Of(GetCurrentGameSession()))
            FillDesyncUploadFields(m_app.m_config.network, upload, gateway->Sync().Upload());
    }

private:
    OxilApp& m_app;
};

bool OxilApp::CreateSessionManager() {
    if (m_sessionManager != nullptr)
        return true;
    // The profile the manager makes applies its options through these.
    if (m_profileSinks == nullptr) {
        m_profileSinks = new ProfileSinks(*this);
        SetProfileServices(m_profileSinks);
    }
    const OxilGameParams params = MakeGameParams(m_config);
    SessionManager* manager = SessionManager::CreateByName(params.gameType);
    if (manager == nullptr)
        return false;
    if (m_sessionCallbacks == nullptr)
        m_sessionCallbacks = new SessionManagerCallbackImpl(this);
    manager->Init(params, PlayerSetupParams(), TeamSetupParams(), m_sessionCallbacks);
    if (m_lobbyToJoin != 0) {
        manager->PlatformCallbacks().lobbyToJoin = m_lobbyToJoin;
        manager->PlatformCallbacks().joinPending = true;
    }
    m_sessionManager = manager;
    SessionManager::Set(manager);
    SetSessionOptionsSource(&ManagerProfileOptions);
    SetLocalGameOptionsSource(&LocalProfileOptions);
    return true;
}

// ---- The life of a game

void OxilApp::OnGameStarted(GameSession* session) {
    // Every peer starts the game's scripts with no table walks kept from
    // before (a host's earlier games and lobby): walk orders follow what
    // the game's own scripts walked, alike on every peer.
    if (m_scriptState != nullptr)
        m_scriptState->CollectGarbage();
    if (m_gameDialog != nullptr) {
        const bool held = m_gameDialog->heldPause;
        m_gameDialog->Close();
        if (held && NetSessionActive(m_sessionManager)) {
            m_gameDialog->heldPause = false;
            m_sessionManager->ReleasePause();
        }
    }
    AudioManager* audio = AudioManager::Get();
    if (audio != nullptr)
        audio->SetCategoryPaused("FX", true);
    if (m_sessionPhase == 1) {
        if (FrontEnd* frontEnd = FrontEnd::Get())
            frontEnd->CloseMovie();
        m_sessionPhase = 2;
        if (m_sessionManager != nullptr) {
            m_sessionManager->SetInGame(false);
            // Loading is long and silent: the load time-out, and no
            // connection is dropped for it.
            m_sessionManager->SetNetworkTimeout(m_config.loadTimeout);
            m_sessionManager->SetConnectionMonitoring(false);
        }
        BeginLoadingScreen(true);
    }
    // The one seeding of the lock-step generator: every peer starts the game
    // from the set-up's value.
    SimRandom().Seed(session != nullptr ? session->Setup().Game().userValue : 0);
    if (session != nullptr)
        session->LatchMultiplayer();
    SetMaxRagdolls(GameRagdollLimit(session != nullptr && session->IsMultiplayer(), m_config.maxRagdolls));
    // The session's level starts: its rules load it, on every peer after the
    // seeding above.
    if (session != nullptr && !session->CreateLevelRules()) {
        // Without a level no tick comes and the loading screen would hold
        // for good: the game is left as a failed load leaves it, and the
        // front end comes back.
        Trace::Printf(TT_Gameplay, TL_Error, "Level %u could not be loaded: leaving the game",
                      session->Setup().Game().mapID);
        QuitSessionGame(*session);
    } else if (session != nullptr) {
        const auto* rules = dynamic_cast<const RTTIObject*>(session->Rules());
        const bool lockstep = session->Gateway() != nullptr;
        Trace::Printf(TT_Net, TL_Info, "Level %u starts under %s, %s", session->Setup().Game().mapID,
                      rules != nullptr ? rules->GetType().CStr() : "rules of no class",
                      lockstep ? "in lock-step" : "without a lock-step gateway");
        // A level without lock-step runs from its load on: no gateway's
        // start will set its worlds going.
        if (!lockstep)
            if (SimulationManager* simulation = SimulationManager::Get())
                simulation->SetRunning(true);
    }
    if (m_config.bDisplayDebugUnitHealth) {
        m_debugUnitHealth = true;
        m_debugUnitHealthMode = 1;
        for (int32_t group : {1, 5, 2})
            DebugEntityRegistry::SetGroupEnabled(group, true);
    }
    CreateAppCamera();
    if (audio != nullptr)
        audio->SetCategoryPaused("FX", false);
    // Black, fading back to the scene on its own once the level has had
    // 0.66 s to settle.
    if (SceneGraph* scene = SceneGraph::Get())
        scene->FadeInFromBlack(kGameStartFadeHold);
    if (m_netScript != nullptr)
        m_netScript->OnGameStarted(session);
    // The uploader's fields are set before the sync manager can start an
    // upload.
    if (DeterministicGateway* gateway = DeterministicGateway::Of(session)) {
        GameProfile* profile = m_sessionManager != nullptr ? m_sessionManager->LocalProfile() : nullptr;
        // A profile without options (the program's own until the profile
        // layer makes a full one) leaves the configuration's answer.
        const bool consent = profile != nullptr && profile->Options() != nullptr
                                 ? profile->UploadEnabled()
                                 : m_uploadConsent;
        FillDesyncUploadFields(m_config.network, consent, gateway->Sync().Upload());
        gateway->Sync().SetContextDump(&WriteSessionContext);
    }
}

void OxilApp::OnGameRunning(GameSession* session) {
    if (!IsActive())
        OnDeactivate();
    if (LoadingMonitor* monitor = LoadingMonitor::Get())
        monitor->Stop();
    if (m_gameDialog != nullptr)
        m_gameDialog->enabled = true;
    const int32_t levelId = session != nullptr ? session->Setup().Game().mapID : 0;
    const bool lobby = levelId == int32_t(kLobbyLevelId);
    Trace::Printf(TT_Net, TL_Info, "Level %d in play", levelId);
    LogSeamCensus();
    if (m_netScript != nullptr)
        m_netScript->OnLevelInPlay(session);
    m_levelInPlay = true;
    m_framesInPlay = 0;
    if (session != nullptr && lobby && m_config.netMode == TNM_Matchmake && session->ConnectedPlayerCount() == 1 &&
        m_sessionManager != nullptr) {
        // A matchmaking lobby nobody else joined is left.
        m_sessionManager->Leave(kLeaveReason_AloneInMatch);
        m_totalTime = 0.0f;
    }
    if (m_sessionManager != nullptr) {
        m_sessionManager->SetInGame(true);
        m_sessionManager->SetNetworkTimeout(lobby ? m_config.loadTimeout : m_config.gameTimeout);
    }
}

void OxilApp::OnGameEnded(GameSession* session) {
    if (m_netScript != nullptr)
        m_netScript->OnGameEnded(session);
    m_levelInPlay = false;
    m_framesInPlay = 0;
    if (m_sessionManager != nullptr) {
        m_sessionManager->SetInGame(false);
        m_sessionManager->SetNetworkTimeout(m_config.loadTimeout);
        m_sessionManager->SetConnectionMonitoring(false);
    }
    BeginLoadingScreen(true);
    if (m_console != nullptr)
        m_console->Clear();
    DestroyAppCamera();
    // Saved while the level is still loaded: the storage drops the writes
    // made without one, and says so in an error dialog.
    if (m_sessionManager != nullptr) {
        if (GameProfile* profile = m_sessionManager->LocalProfile())
            profile->SaveAll();
    }
    // The ended level is left now: a level without lock-step would tick on
    // under its rules, and a lobby started later must find none left. After
    // the camera went: its handle would keep its world's handle table from
    // starting afresh for the next game.
    if (session != nullptr)
        session->LeaveGame();
    delete m_popup;
    m_popup = nullptr;
    m_popupArmed = false;
    if (session != nullptr && session->ConnectedPlayerCount() > 1)
        QuitSessionGame(*session);
    if (session != nullptr && session->ConnectedPlayerCount() <= 1 && m_sessionManager != nullptr) {
        m_sessionManager->Reset();
        // A mission left from the pause menu restarts: the front end hosts
        // anew and launches the lobby, not the title.
        if (m_sessionManager->ResetMode() == kResetMode_Restart) {
            m_sessionManager->requestWord = kRequestWord_Start;
            Trace::Printf(TT_Net, TL_Info, "The mission was left: back to the lobby");
        }
    }
    if (AudioManager* audio = AudioManager::Get()) {
        audio->StopAllSounds(false);
        audio->UnloadPendingGroups();
    }
    {
        DeviceBorrow borrow;
        MeshManager::Get().DropCachedInstances();
    }
    // The session keeps no rows across games yet.
    UnloadGameResources(nullptr);
    if (m_scriptState != nullptr)
        m_scriptState->CollectGarbage();
    m_sessionPhase = 1;
}

void OxilApp::OnGamePaused(GameSession* session) {
    const bool intro = session != nullptr && session->IntroFlag();
    // The mission's HUD shown (nothing hiding it: a tutorial card holds its
    // own pause) and no pilot selection or menu up.
    const OxilHud* hud = OxilHud::GetLocal();
    MainMenu& menu = MainMenu::Get();
    const bool menuWanted = !intro && hud != nullptr && hud->State().enabled && hud->HideCount() == 0 &&
                            !hud->State().pilotSelection && menu.Screen() == MainMenu::kNoScreen &&
                            !menu.MenusBlocked();
    if (menuWanted) {
        menu.RequestPauseMenu();
        m_pauseMenu = kPauseMenu_Open;
    }
    Trace::Printf(TT_Gameplay, TL_Info, menuWanted ? "Game paused; the pause menu opens" : "Game paused");
    SetGameSoundPaused(true);
}

void OxilApp::OnGameUnpaused(GameSession* session) {
    SetGameSoundPaused(false);
    Trace::Printf(TT_Gameplay, TL_Info, "Game unpaused");
    const bool intro = session != nullptr && session->IntroFlag();
    if (!intro && OxilHud::GetLocal() != nullptr) {
        // RequestClose saves the options when their screen is open.
        if (m_pauseMenu == kPauseMenu_Open || MenuState() == MainMenu::kPauseMenuScreen)
            MainMenu::Get().RequestClose();
        m_pauseMenu = kPauseMenu_Idle;
    }
}

void OxilApp::BeginLoadingScreen(bool show) {
    LoadingMonitor* monitor = LoadingMonitor::Get();
    if (monitor == nullptr || !monitor->IsActivated() || monitor->RequestedState() != kLoadingNone)
        return;
    // The tips of the level and mission to come after the list's own.
    const GameSession* session = m_sessionManager != nullptr ? m_sessionManager->GetCurrentSession() : nullptr;
    const LevelRegistry* levels = LevelRegistry::Get();
    Array<Name> specificTips;
    if (session != nullptr && levels != nullptr && session->Setup().Game().mapID > 0) {
        if (const LevelInfo* level = levels->FindLevel(uint32_t(session->Setup().Game().mapID))) {
            specificTips.Append(level->loadingTips.Data(), level->loadingTips.Count());
            if (session->Setup().Game().missionID >= 0) {
                if (const MissionInfo* mission = level->FindMission(uint32_t(session->Setup().Game().missionID)))
                    specificTips.Append(mission->loadingTips.Data(), mission->loadingTips.Count());
            }
        }
    }
    // Back to the lobby: the picture of the match just played.
    TextureRef background;
    MatchResult result;
    if (session != nullptr && session->Setup().Game().mapID == int32_t(kLobbyLevelId) && CurrentMatchResult(result))
        background = OutcomeBackground(levels, result, session->Setup().Game().missionID);
    const bool outcome = background.IsValid();
    if (!outcome) {
        const GameProfile* profile = m_sessionManager != nullptr ? m_sessionManager->LocalProfile() : nullptr;
        background = profile != nullptr
                         ? ChooseLoadingBackground(profile->PlayedTutorial(), profile->CampaignFinished(),
                                                   profile->NextCampaignLevel())
                         : ChooseLoadingBackground(false, false, 0);
    }
    // Held: the game's running report ends it.
    monitor->Start(background, show && !outcome, levels != nullptr ? &levels->LoadingTips() : nullptr, &specificTips,
                   true);
}

// ---- Pausing

OxilApp::RulesPauseToggle OxilApp::SetRulesPauseToggle(RulesPauseToggle toggle) {
    const RulesPauseToggle previous = g_rulesPauseToggle;
    g_rulesPauseToggle = toggle;
    return previous;
}
YX_SEAM("OxilApp::SetRulesPauseToggle", "app", g_rulesPauseToggle != nullptr);

int32_t OxilApp::MenuState() const { return MainMenu::Get().Screen(); }

bool OxilApp::CanTogglePause() const {
    if (m_gameDialog != nullptr && m_gameDialog->IsActive())
        return false;
    if (!IsActive())
        return false;
    const GameSession* session = m_sessionManager != nullptr ? m_sessionManager->GetCurrentSession() : nullptr;
    return MenuState() == MainMenu::kNoScreen || session == nullptr || !session->IntroFlag();
}

bool OxilApp::TogglePause() {
    if (!CanTogglePause())
        return false;
    Trace::Printf(TT_Gui, TL_Info, "Pause toggled");
    const SimulationManager* simulation = SimulationManager::Get();
    const bool levelLoaded = simulation != nullptr && simulation->Level() != nullptr;
    const RulesPauseResult result =
        levelLoaded && g_rulesPauseToggle != nullptr ? g_rulesPauseToggle(false) : kRulesPause_NoMission;
    switch (result) {
        case kRulesPause_Released:
            // The menu goes with the pause at once: a request left standing
            // would pause this frame's ticks again.
            if (m_pauseMenu == kPauseMenu_Open)
                MainMenu::Get().RequestClose();
            m_pauseMenu = kPauseMenu_Idle;
            return true;
        case kRulesPause_Paused:
            // Several players: the rules showed the menu at once.
            if (MainMenu::Get().RequestedScreen() != MainMenu::kNoScreen)
                m_pauseMenu = kPauseMenu_Open;
            return true;
        case kRulesPause_Nothing:
            return true;
        case kRulesPause_NoMission:
            break;
    }
    if (m_pauseMenu == kPauseMenu_Idle) {
        m_pauseMenu = kPauseMenu_Requested;
        Trace::Printf(TT_Gui, TL_Info, "Pause menu asked for");
    } else if (m_pauseMenu == kPauseMenu_Open) {
        m_pauseMenu = kPauseMenu_Idle;
        Trace::Printf(TT_Gui, TL_Info, "Pause menu closed");
        // The lobby's main menu closes with it.
        if (OxilLobbyHud* lobby = OxilLobbyHud::GetLocal())
            lobby->ShowMainMenu(false);
    }
    return true;
}

void OxilApp::UpdatePauseMenu() {
    const SimulationManager* simulation = SimulationManager::Get();
    const bool levelLoaded = simulation != nullptr && simulation->Level() != nullptr;
    OxilLobbyHud* lobby = OxilLobbyHud::GetLocal();
    const MainMenu& menu = MainMenu::Get();
    const bool menuClosed = menu.Screen() == MainMenu::kNoScreen && menu.RequestedScreen() == MainMenu::kNoScreen;
    if (lobby != nullptr) {
        const int32_t current = lobby->CurrentMode();
        const int32_t requested = lobby->RequestedMode();
        const auto isMenu = [](int32_t mode) { return mode == kLHM_MainMenu || mode == kLHM_LeaderboardMech; };
        if (m_pauseMenu == kPauseMenu_Requested) {
            if (current == kLHM_None && requested == kLHM_None && lobby->ModeChangesAllowed()) {
                lobby->ShowMainMenu(true);
                m_pauseMenu = kPauseMenu_Open;
            } else {
                // A station's screen answers its own back key.
                m_pauseMenu = kPauseMenu_Idle;
                Trace::Printf(TT_Gui, TL_Info, "Pause menu refused: the lobby shows %s",
                              LobbyModeName(current != kLHM_None ? current : requested));
            }
        } else if (m_pauseMenu == kPauseMenu_Open && !isMenu(current) && !isMenu(requested)) {
            // Closed from the menu itself (its back key, a quit).
            m_pauseMenu = kPauseMenu_Idle;
            Trace::Printf(TT_Gui, TL_Info, "Pause menu closed");
        }
        return;
    }
    if (!levelLoaded) {
        // The title has no pause menu.
        if (m_pauseMenu != kPauseMenu_Idle)
            Trace::Printf(TT_Gui, TL_Info, "Pause menu dropped: no level is in play");
        m_pauseMenu = kPauseMenu_Idle;
        return;
    }
    if (m_pauseMenu == kPauseMenu_Requested) {
        // A level without mission rules or lobby has no pause menu.
        m_pauseMenu = kPauseMenu_Idle;
        return;
    }
    if (m_pauseMenu == kPauseMenu_Open && menuClosed) {
        // Closed from the menu itself: the game goes on with it.
        m_pauseMenu = kPauseMenu_Idle;
        Trace::Printf(TT_Gameplay, TL_Info, "Pause menu closed; unpause asked for");
        if (g_rulesPauseToggle != nullptr)
            g_rulesPauseToggle(true);
    }
}

void OxilApp::SetPopup(Popup* popup) {
    if (popup == m_popup)
        return;
    delete m_popup;
    m_popup = popup;
    m_popupArmed = false;
}

bool OxilApp::OnInputEvent(int32_t device, int32_t code, int32_t state) {
    const bool popupButton = code == kInputGamepadButton1 || code == kInputGamepadButton2;
    if (m_popup != nullptr) {
        if (popupButton && state == kInputPress) {
            m_popupArmed = true;
        } else if (popupButton && state == kInputRelease && m_popupArmed) {
            SetPopup(nullptr);
            if (m_sessionManager != nullptr)
                m_sessionManager->ReleasePause();
        }
        return true;
    }
    if (state != kInputPress || (device < 0 ? 0 : device) != 0)
        return false;
    if (code == kInputKeyGrave) {
        // The debug console's key opens and closes its lines over the game.
        DebugConsole* console = DebugConsole::Current();
        if (console == nullptr)
            return false;
        console->SetOpen(!console->IsOpen());
        return true;
    }
    const int32_t menu = MenuState();
    const bool escapeToggles = menu == MainMenu::kNoScreen || menu == MainMenu::kPauseMenuScreen;
    const bool pauseKey = code == kInputGamepadButton8 || (code == kInputKeyEscape && escapeToggles);
    return pauseKey && TogglePause();
}

void OxilApp::OnActivate() {
    GameApp::OnActivate();
    if (m_sessionManager == nullptr)
        return;
    const GameSession* session = m_sessionManager->GetCurrentSession();
    if (session != nullptr && session->IntroFlag())
        m_sessionManager->ReleasePause();
}

bool OxilApp::OnWindowMessage(const WindowEvent& event) {
    const bool used = GameApp::OnWindowMessage(event);
    if (used || event.repeat)
        return used;
    if (event.kind == WindowEventKind::kKeyDown)
        return OnInputEvent(0, int32_t(event.key), kInputPress);
    if (event.kind == WindowEventKind::kKeyUp)
        return OnInputEvent(0, int32_t(event.key), kInputRelease);
    return false;
}

// ---- Shut-down

void OxilApp::CloseSessions() {
    // The profile is reached through the manager: everything it keeps is
    // saved before it goes, and written while the level is still loaded
    // (the storage drops the record's writes without one).
    if (m_sessionManager != nullptr) {
        if (GameProfile* profile = m_sessionManager->LocalProfile()) {
            profile->SaveAll();
            GameProfile::LockScope lock(*profile);
            if (SaveStorage* storage = profile->Storage())
                storage->Flush();
        }
        m_sessionManager->CloseAllSessions();
        if (SessionManager::Get() == m_sessionManager)
            SessionManager::Set(nullptr);
        // Another source set since start-up stays.
        const SessionOptionsSource previous = SetSessionOptionsSource(nullptr);
        if (previous != &ManagerProfileOptions)
            SetSessionOptionsSource(previous);
        const LocalGameOptionsSource local = SetLocalGameOptionsSource(nullptr);
        if (local != &LocalProfileOptions)
            SetLocalGameOptionsSource(local);
        delete m_sessionManager;
        m_sessionManager = nullptr;
    }
    if (m_profileSinks != nullptr) {
        if (SetProfileServices(nullptr) != m_profileSinks)
            Trace::Printf(TT_Default, TL_Warning, "Other profile services were installed; they are removed");
        delete m_profileSinks;
        m_profileSinks = nullptr;
    }
    delete m_sessionCallbacks;
    m_sessionCallbacks = nullptr;
}

}  // namespace Yx
