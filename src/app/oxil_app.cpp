#include "app/oxil_app.h"

#include <strings.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "animation/ragdoll_pool.h"
#include "app/app_rules_services.h"
#include "app/build_identity.h"
#include "app/command_line.h"
#include "app/desync_upload_fields.h"
#include "app/frontend.h"
#include "app/level_registry.h"
#include "app/listener_body.h"
#include "app/net_script_driver.h"
#include "app/oxil_flash_command_handler.h"
#include "audio/audio_manager.h"
#include "core/hash.h"
#include "core/random_generator.h"
#include "core/trace.h"
#include "cutscene/commands/game_cutscene_services.h"
#include "cutscene/cutscene_manager.h"
#include "dialogue/line_codes/common_line_codes.h"
#include "dialogue/line_codes/line_code_ids.h"
#include "dialogue/strings/game_stories.h"
#include "dialogue/strings/string_table_manager.h"
#include "game/mechs/data/war_chest.h"
#include "game/player/co_camera_controller.h"
#include "game/rules/data/experience.h"
#include "game/rules/data/loot_lookup.h"
#include "game/rules/game_rules.h"
#include "game/rules/vantor_rules.h"
#include "input/input_manager.h"
#include "net/compat_values.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "net/text_chat.h"
#include "object/entity/co_transform.h"
#include "object/entity/debug_entity_registry.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/languages.h"
#include "object/script/script_fingerprint.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_instruction_budget.h"
#include "object/script/script_state.h"
#include "platform/online/daemon_client.h"
#include "platform/online/platform_client.h"
#include "platform/online/voice_capture_sdl.h"
#include "platform/os/os_thread.h"
#include "platform/physkit/pk_build_fingerprint.h"
#include "platform/video/video_player.h"
#include "profile/data/achievement_ids.h"
#include "profile/data/game_options.h"
#include "profile/game_profile.h"
#include "profile/rich_presence.h"
#include "profile/save_storage.h"
#include "render/device/graphics_manager.h"
#include "render/device/render_context.h"
#include "render/scene/data/flash_render_snapshot.h"
#include "render/scene/scene_graph.h"
#include "resources/files/file_system.h"
#include "resources/resource_settings.h"
#include "resources/rs_clump.h"
#include "resources/rs_file.h"
#include "resources/rs_install_job.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_pack_digest.h"
#include "resources/rs_pack_mount.h"
#include "resources/rs_system.h"
#include "sim/lockstep/desync_log.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/lockstep/gateway_hooks.h"
#include "sim/lockstep/input_recording.h"
#include "sim/lockstep/lockstep_net_messages.h"
#include "sim/lockstep/sync_manager.h"
#include "sim/lockstep/tick_checksum_log.h"
#include "sim/sim_hooks.h"
#include "sim/sim_world.h"
#include "session/session_script_functions.h"
#include "sim/simulation_manager.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/flash_markup.h"
#include "ui/hud.h"
#include "ui/lobby_hud.h"
#include "ui/main_menu.h"
#include "ui/modal_dialog.h"
#include "ui/oxil_hud.h"
#include "ui/ui_services.h"
#include "ui/vantor_modal_dialog.h"
#include "ui/vantor_sys_display.h"

namespace Yx {

namespace {

// Main.Clumps names are resolved in batches; start-up takes them all.
constexpr int kMaxPrimeBatches = 4096;

// The graphics layer's black texture, shown when a screen has no picture.
constexpr const char* kBlackTextureName = "Renderer/Textures/Common/Black.dds";

// The fade as the main thread last saw it: the monitor thread reads this
// copy, never the scene graph the main thread changes.
std::atomic<float> g_fadeAtHeartbeat{0.0f};

float FadeAtHeartbeat() { return g_fadeAtHeartbeat.load(std::memory_order_relaxed); }

std::atomic<OxilApp::LoadingFrameObserver> g_loadingFrameObserver{nullptr};

// The monitor's frame on the device it borrows, with the snapshot of the
// movies it captured.
void PresentLoadingScreen(FlashRenderSnapshot* snapshot, uint32_t displayed) {
    GraphicsManager* device = GraphicsManager::Get();
    if (device == nullptr)
        return;
    DeviceBorrow borrow;
    if (device->BeginFrame()) {
        // The loading thread is the only one that draws here.
        static RenderContext s_context;
        if (snapshot != nullptr)
            snapshot->Render(s_context);
        device->EndFrame();
        if (OxilApp::LoadingFrameObserver observer = g_loadingFrameObserver.load(std::memory_order_acquire))
            observer(snapshot != nullptr ? displayed : 0);
        device->SwapBuffers();
    }
}

// Completions finished per turn of the wait for the videos.
constexpr int kVideoWaitCompletions = 4;

// The debug-text pages scripts name.
constexpr const char* kDebugTextPages[] = {
    "kDEBUGTEXT_None",       "kDEBUGTEXT_Graphics", "kDEBUGTEXT_Sound",          "kDEBUGTEXT_Memory",
    "kDEBUGTEXT_Profiler",   "kDEBUGTEXT_Tile",     "kDEBUGTEXT_PlayerPosition", "kDEBUGTEXT_Camera",
    "kDEBUGTEXT_Climate",    "kDEBUGTEXT_AudioEnv", "kDEBUGTEXT_MiniMap",        "kDEBUGTEXT_Clump",
    "kDEBUGTEXT_Cutscenes",  "kDEBUGTEXT_Flash",    "kDEBUGTEXT_Encounter",      "kDEBUGTEXT_Io",
    "kDEBUGTEXT_SAI",        "kDEBUGTEXT_Net",      "kDEBUGTEXT_RsrcPoolMem",    "kDEBUGTEXT_RsrcPoolFragmentation",
    "kDEBUGTEXT_InputQueue",
};

// A missing video keeps its data name, so the player's warning names it.
String ResolveVideoPath(const char* name) {
    String path = MakeReadPath(name);
    return path.IsEmpty() ? String(name) : path;
}

const char* LineCodeIdText(int32_t lineCode) {
    const StringTableManager* tables = StringTableManager::Get();
    return tables != nullptr ? tables->GetLineCodeText(lineCode) : nullptr;
}
int32_t StartupTextLanguage() {
    const StringTableManager* tables = StringTableManager::Get();
    return tables != nullptr ? tables->TextLanguage() : int32_t(kLanguageNone);
}
const char* TextOfId(int32_t id) {
    const StringTableManager* tables = StringTableManager::Get();
    return tables != nullptr ? tables->GetTextByID(id) : nullptr;
}
bool TablesOffer(int32_t language) {
    const StringTableManager* tables = StringTableManager::Get();
    return tables != nullptr && tables->Offers(language);
}

// Rows in folders or files whose names start with '_' and the patch pack's
// rows are not primed.
bool PrimeExcludedPath(const char* path) {
    if (path == nullptr)
        return false;
    return std::strstr(path, "\\_") != nullptr || std::strstr(path, "/_") != nullptr ||
           std::strstr(path, "Patch.~p") != nullptr;
}

void PrimeRow(const Rs_Descriptor* descriptor, void*, RsFile* file, uint32_t row, void* user) {
    auto* resources = static_cast<Rs_InstanceMgr*>(user);
    if (descriptor == nullptr || !ShouldPrimeType(*descriptor))
        return;
    if (!ShouldPrimeRow(resources->State(row), resources->InstanceWord(row),
                        file != nullptr ? file->GetPath() : nullptr))
        return;
    resources->RequestInstance(row, *const_cast<Rs_Descriptor*>(descriptor), kRsPriorityBackground, false, false,
                               false);
}

// The icons every screen of the game draws from: created once, with its
// textures in the background, and kept by the manager until shut-down.
constexpr const char* kIconMovieName = "UI/Flash/Icons/Icons";
constexpr int32_t kIconMovieTextureClass = 1;

// The save system's saving indicator is the loading monitor's.
void ShowSaving(bool saving) {
    if (LoadingMonitor* monitor = LoadingMonitor::Get())
        monitor->SetSaving(saving);
}

// The save system's dialogs go to the game's dialog.
void ShowSaveDialog(const SaveDialog& dialog) {
    ModalDialog* target = ModalDialog::GameDialog();
    if (target == nullptr) {
        Trace::Printf(TT_Default, TL_Warning, "Save dialog %d/%d with no dialog to show it", dialog.titleLineCode,
                      dialog.bodyLineCode);
        return;
    }
    target->DisplayLineCodes(LineCode::FromId(dialog.titleLineCode), LineCode::FromId(dialog.bodyLineCode), dialog.mode,
                             dialog.callback, dialog.userValue);
}

uint32_t GameWorldTicks() {
    const EntityWorld* game = EntityWorld::Get(WORLD_Game);
    return game != nullptr ? game->ElapsedTicks() : 0;
}

}  // namespace

bool ShowsHudOverlay(bool multiplayerRunning, int32_t debugTextPage, int32_t inputCapture) {
    const bool pageLeavesRoom = debugTextPage == kDebugText_None || debugTextPage == kDebugText_PlayerPosition ||
                                debugTextPage == kDebugText_Flash;
    return multiplayerRunning && pageLeavesRoom && inputCapture == 0;
}

int32_t GameRagdollLimit(bool multiplayer, int32_t configured) {
    return multiplayer || configured <= 0 ? kDefaultMaxRagdolls : configured;
}

bool LoadAllOnFadeOut(bool configured, bool netSession, uint32_t gameTicks) {
    return configured && (!netSession || gameTicks < kLoadAllNetworkTicks);
}

bool ShouldPrimeType(const Rs_Descriptor& descriptor) {
    return !descriptor.Has(kRsFlagUnloadUnreferenced) && !descriptor.Has(kRsFlagNoCacheWrite) &&
           (descriptor.manager == nullptr || descriptor.manager->BuildsInstances());
}

bool ShouldPrimeRow(uint32_t state, uintptr_t instanceWord, const char* path) {
    const bool loaded = instanceWord != 0 && (instanceWord & 1u) == 0;
    const bool requested = (state & Rs_InstanceMgr::kStateRequested) != 0;
    return !loaded && !requested && !PrimeExcludedPath(path);
}

void PrimeResources() {
    if (Rs_InstanceMgr* resources = Rs_InstanceMgr::Get())
        resources->ForEachInstance(nullptr, &PrimeRow, false, resources);
}

uint64_t ParseLobbyId(const char* word) {
    if (word == nullptr)
        return 0;
    while (*word == ' ' || *word == '\t')
        ++word;
    if (*word == '+')
        ++word;
    // A lobby id has digits only: a negative one names no lobby, and an
    // overflowing one is not wrapped into another lobby's. "0x" starts the
    // hexadecimal form a host prints.
    uint64_t base = 10;
    if (word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        base = 16;
        word += 2;
    }
    const auto digitOf = [base](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (base == 16 && c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    uint64_t value = 0;
    for (; digitOf(*word) >= 0; ++word) {
        const uint64_t digit = static_cast<uint64_t>(digitOf(*word));
        if (value > (UINT64_MAX - digit) / base)
            return 0;
        value = value * base + digit;
    }
    return value;
}

void OnFatalError(const char*, int, const char*) { Trace::FlushLogFile(); }

OxilApp::OxilApp() = default;

OxilApp::~OxilApp() {
    RemoveUiServices();
    RemoveAppScriptHooks();
    CloseSessions();
    delete m_popup;
    RemoveDaemonClient();
}

void OxilApp::StartPlatformClient() {
    const OnlineServiceConfig& online = m_config.online;
    if (online.IsConfigured() && m_daemonClient == nullptr) {
        DaemonClientSettings settings;
        settings.address = online.address;
        settings.port = uint16_t(online.port);
        settings.account = uint32_t(online.account);
        settings.persona = online.persona;
        m_daemonClient = new DaemonClient(settings);
        PlatformClient::Set(m_daemonClient);
    }
    PlatformClient::Get().Init();
}

void OxilApp::RemoveDaemonClient() {
    if (m_daemonClient == nullptr)
        return;
    if (&PlatformClient::Get() == m_daemonClient)
        PlatformClient::Set(nullptr);
    m_daemonClient->Shutdown();
    delete m_daemonClient;
    m_daemonClient = nullptr;
}

void OxilApp::ParseCommandLine(const Array<String>& tokens) {
    GameApp::ParseCommandLine(tokens);
    for (uint32_t i = 0; i + 1 < tokens.Count(); ++i) {
        if (strcasecmp(tokens[i].CStr(), "-cfg") == 0) {
            m_cfgTexts.PushBack(tokens[++i]);
        } else if (strcmp(tokens[i].CStr(), "+connect_lobby") == 0) {
            m_lobbyToJoin = ParseLobbyId(tokens[++i].CStr());
        } else if (strcasecmp(tokens[i].CStr(), "-frames") == 0) {
            // The program's entry refuses any other value before this runs.
            uint64_t value = 0;
            if (ParsePositiveCount(tokens[++i].CStr(), value))
                m_frameLimit = value;
        } else if (strcasecmp(tokens[i].CStr(), "-record") == 0) {
            m_recordPath = CommandLinePath(tokens[++i]);
        } else if (strcasecmp(tokens[i].CStr(), "-playback") == 0) {
            m_playbackPath = CommandLinePath(tokens[++i]);
        } else if (strcasecmp(tokens[i].CStr(), "-checksums") == 0) {
            m_checksumsPath = CommandLinePath(tokens[++i]);
        } else if (strcasecmp(tokens[i].CStr(), "-writeroot") == 0) {
            m_writeRoot = CommandLinePath(tokens[++i]);
        }
    }
    for (const String& token : tokens)
        m_fixedStep = m_fixedStep || strcasecmp(token.CStr(), "-fixedstep") == 0;
}

void OxilApp::ApplyLockstepSettings() {
    InputDelaySettings delay;
    delay.baseline = m_config.inputDelay.baseline;
    delay.rttDifference = m_config.inputDelay.rttDifference;
    delay.rttDivisor = m_config.inputDelay.rttDivisor;
    delay.stdevDivisor = m_config.inputDelay.stdevDivisor;
    delay.lossDivisor = m_config.inputDelay.lossDivisor;
    SetInputDelaySettings(delay);
    RecordingSettings recording;
    recording.mode = m_config.recordMode;
    recording.directory = m_config.recordDirectory;
    recording.playbackFilename = m_config.playbackFilename;
    if (!m_playbackPath.IsEmpty()) {
        if (!m_recordPath.IsEmpty())
            Trace::Printf(TT_Default, TL_Warning, "-record is ignored: a playback (-playback) records nothing");
        recording.mode = kRecordingPlayback;
        recording.directory = String();
        recording.playbackFilename = m_playbackPath;
    } else if (!m_recordPath.IsEmpty()) {
        recording.mode = kRecordingRecord;
        recording.directory = String();
        recording.recordFilename = m_recordPath;
    }
    SetRecordingSettings(recording);
    if (!m_checksumsPath.IsEmpty())
        OpenTickChecksumLog(m_checksumsPath);
    if (m_fixedStep || m_config.bFixedStep)
        SetFixedFrameTime(SimWorld::kBaseStep);
}

void OxilApp::PublishBuildFingerprint() {
    const BuildIdentity& game = RunningBuildIdentity();
    const RsDataDigest data = Rs_MountedDataDigest();
    CompatValues compat;
    compat.PushBack({String("physics build"), String(PkBuildFingerprint::Text()), PkBuildFingerprint::Hash()});
    compat.PushBack({String("game build"), game.text, game.hash});
    compat.PushBack({String("game data"), data.text, data.hash});
    // Where a runaway Game-world call ends.
    const uint64_t callBudget = GameScriptCallInstructions();
    compat.PushBack({String("script call budget"), String::Format("%llu instructions", (unsigned long long)callBudget),
                     HashName(&callBudget, sizeof callBudget)});
    SetLocalCompatValues(compat);
    String fingerprint = String::Format("game build: %s\n", game.text.CStr());
    fingerprint.Append(PkBuildFingerprint::Text());
    SetDesyncBuildFingerprint(fingerprint);
}

void OxilApp::InitPaths() {
    GameApp::InitPaths();
    if (m_writeRoot.IsEmpty())
        return;
    // Processes of one machine each keep their logs, desync logs,
    // recordings and telemetry apart.
    FileSystem::SetWriteRoot(m_writeRoot.CStr());
    Trace::Printf(TT_Resource, TL_Info, "data paths: write %s (-writeroot)", m_writeRoot.CStr());
}

void OxilApp::SetNetScript(const NetScript& script) {
    const String setupPath =
        m_writeRoot.IsEmpty() ? String() : String::Format("%s/setup.bin", m_writeRoot.CStr());
    m_netScript = std::make_unique<NetScriptDriver>(script, setupPath);
}

int OxilApp::NetScriptExitCode() const { return m_netScript != nullptr ? m_netScript->ExitCode() : 0; }

void OxilApp::RegisterTypes() {
    GameApp::RegisterTypes();
    LoadConfiguration(m_cfgTexts, m_config);
    // A script's host goes straight to its online lobby; a joiner waits
    // for the lobby it was given.
    if (m_netScript != nullptr)
        m_config.bSkipToLobby = m_netScript->IsHost();
    StartPlatformClient();
    ApplyConfiguration(m_config, m_runtime);
    RulesStartupConfig rules;
    rules.enableCancelTriggers = m_config.enableCancelTriggers;
    rules.disablePathFinding = m_config.bDisablePathFinding;
    rules.gameStartDelay = m_config.gameStartDelay;
    rules.worldBuilderMode = m_config.worldBuilderMode;
    SetRulesStartupConfig(rules);
    ApplyLockstepSettings();
    // Peers compare the script library too before a game.
    PkBuildFingerprint::AddLibrary("script library", ScriptLibraryFingerprint().CStr(), "libluajit");
    PkBuildFingerprint::AddLibrary("C math library", ScriptMathFingerprint().CStr(), "libm");
    // After the configuration: it decides which packs mount.
    if (Rs_Init())
        Rs_MountPacks();
    // After the packs: their indexes are part of what peers compare.
    PublishBuildFingerprint();
}

void OxilApp::InitGameData() {
    GameApp::InitGameData();
    if (LevelRegistry* levels = LevelRegistry::Get())
        levels->AddConfiguredLevels(m_config.devMaps);
    LootLookup::CreateGlobal();
    if (!Experience::LoadLevelUpTable())
        Trace::Printf(TT_Default, TL_Warning, "No experience table '%s': every player stays at rank 0",
                      kExperienceResource);
}

void OxilApp::GetAudioSettings(AudioStartSettings& settings) {
    GameApp::GetAudioSettings(settings);
    settings.core = m_config.audio;
}

void OxilApp::SetUpAudio() {
    AudioManager* audio = AudioManager::Get();
    if (audio == nullptr)
        return;
    for (const String& project : m_config.soundProjects)
        audio->PreloadSoundProjectReport(project.CStr());
    for (const String& project : m_config.soundProjects)
        audio->LoadSoundProject(project.CStr());
    audio->SetCategoryFactor("Master", kAudioFactorOptions, m_config.masterVolume);
    for (const SoundCategoryVolume& entry : m_config.soundCategoryVolumes)
        audio->SetCategoryFactor(entry.name.CStr(), kAudioFactorOptions, entry.volume);
    for (const char* category : {"FX/Boss", "FX/Enemy", "FX/Environment", "FX/Player", "music"})
        audio->AddCategoryFilters(category);
    audio->InitTinnitus();
    AudioDistanceSettings distances;
    distances.distantLowpassStart = m_config.distantLowpassStart;
    distances.distantLowpassEnd = m_config.distantLowpassEnd;
    distances.distantLowpassMaxOcclusion = m_config.distantLowpassMaxOcclussion;
    distances.near2DBlendStart = m_config.near2DBlendStart;
    distances.near2DBlendEnd = m_config.near2DBlendEnd;
    distances.near2DBlendLevel = m_config.near2DBlendLevel;
    audio->SetDistanceSettings(distances);
    audio->PrimeBleepSound();
    for (const Name& group : m_config.preloadSoundGroups)
        audio->PreloadSoundGroup(group);
    // Voice is captured from the default device while sound is heard; the
    // device opens only when the player first talks.
    if (!audio->IsSilent())
        SetDefaultVoiceCapture(&OpenSdlVoiceCapture);
}

void OxilApp::SetLoadingFrameObserver(LoadingFrameObserver observer) {
    g_loadingFrameObserver.store(observer, std::memory_order_release);
}

LoadingMonitor::Hooks OxilApp::LoadingMonitorHooks() const {
    LoadingMonitor::Hooks hooks;
    hooks.fadeLevel = &FadeAtHeartbeat;
    hooks.present = &PresentLoadingScreen;
    hooks.blackTexture = TextureRef::Resolve(kBlackTextureName);
    return hooks;
}

bool OxilApp::CreateGameDialogs() {
    if (m_gameDialog == nullptr) {
        m_gameDialog = new VantorModalDialog(kFlashGlobalDialogLayer);
        ModalDialog::SetGameDialog(m_gameDialog);
        VantorSysDisplay::Create();
        InstallUiServices();
    }
    g_fadeAtHeartbeat.store(ScreenFade(), std::memory_order_relaxed);
    LoadingMonitor::Create(LoadingMonitorHooks());
    return CreateFrontEnd();
}

bool OxilApp::CreateFrontEnd() {
    FrontEndSettings settings;
    settings.showTutorial = m_config.showTutorial;
    settings.showMainMenu = m_config.showMainMenu;
    settings.skipToLobby = m_config.bSkipToLobby;
    if (m_netScript != nullptr && m_netScript->Script().hostType == NetScript::kHostTypeLocalNetwork)
        settings.hostKind = kSessionKindLocalNetwork;
    FrontEndHooks hooks;
    hooks.textOfId = &TextOfId;
    FrontEnd* frontEnd = FrontEnd::Create(ScriptL(), FrontEndSessionsPort(), hooks, settings);
    if (frontEnd == nullptr)
        return false;
    if (m_config.bDisplayStartupDialog && !m_config.bSkipToLobby && m_config.netMode == TNM_None)
        frontEnd->PreloadMovie();
    return true;
}

namespace {

// Why a quit to the menu leaves a session without a lock-step gateway.
constexpr int32_t kLeaveReasonQuitToMenu = 1;

OxilApp* RunningOxilApp() { return dynamic_cast<OxilApp*>(GameApp::Get()); }

void ScriptTogglePause() {
    if (OxilApp* app = RunningOxilApp())
        app->TogglePause();
}

// The movies pause while the window is inactive or minimized, or while the
// application holds its pause (the pause menu asked for or open).
bool FlashMoviesPaused() {
    const YxApp* app = YxApp::Current();
    if (app != nullptr && (!app->IsActive() || app->IsMinimized()))
        return true;
    const OxilApp* oxil = RunningOxilApp();
    return oxil != nullptr && oxil->PauseMenu() != kPauseMenu_Idle;
}

void ScriptShowPauseUI() {
    if (OxilApp* app = RunningOxilApp())
        app->RequestPauseMenu();
}

void ScriptBeginLoadingScreen(bool show) {
    if (OxilApp* app = RunningOxilApp())
        app->BeginLoadingScreen(show);
}

// The mission's own pause and quit: nothing unless the current rules are
// the mission rules.
RulesPauseResult ToggleMissionPause(bool releaseOnly) {
    VantorRules* rules = GetVantorRules();
    if (rules == nullptr)
        return kRulesPause_NoMission;
    if (releaseOnly) {
        rules->Unpause();
        return kRulesPause_Released;
    }
    switch (rules->TogglePause()) {
        case VantorRules::kPauseToggle_Paused: return kRulesPause_Paused;
        case VantorRules::kPauseToggle_Released: return kRulesPause_Released;
        default: return kRulesPause_Nothing;
    }
}

void RequestMissionQuit() {
    if (VantorRules* rules = GetVantorRules())
        rules->RequestQuitToMenu();
}

// The last use of the session by its caller: leaving may delete it.
void ScriptMarkSessionQuit(GameSession& session) {
    const OxilApp* app = RunningOxilApp();
    SessionManager* manager = app != nullptr ? app->Sessions() : nullptr;
    if (manager != nullptr && manager->GetCurrentSession() == &session)
        manager->Leave(kLeaveReasonQuitToMenu);
}

// The war chest's purchases and credits feed the local profile's
// achievements.
void OnWarChestPurchase() {
    if (GameProfile* profile = GameProfile::GetLocal())
        profile->UnlockAchievement(kACHV_CORE_PURCHASE);
}

void OnWarChestCredits(float amount) {
    if (OxilAchievementTracker* tracker = OxilAchievementTracker::Get())
        tracker->UpdateProgress(kACHV_COLL_CASH, amount);
}

}  // namespace

void OxilApp::InstallAppScriptHooks() {
    if (m_appHooksInstalled)
        return;
    AppScriptHooks hooks;
    hooks.togglePause = &ScriptTogglePause;
    hooks.showPauseUI = &ScriptShowPauseUI;
    hooks.beginLoadingScreen = &ScriptBeginLoadingScreen;
    // A session's quit is its gateway's quit request, which the script
    // function makes itself; sessions without a gateway are left.
    hooks.markSessionQuit = &ScriptMarkSessionQuit;
    hooks.requestRulesQuit = &RequestMissionQuit;
    m_previousAppHooks = SetAppScriptHooks(hooks);
    m_previousPauseToggle = SetRulesPauseToggle(&ToggleMissionPause);
    m_previousWarChestHooks = SetWarChestHooks({&OnWarChestPurchase, &OnWarChestCredits});
    SetSessionFlashPauseQuery(&FlashMoviesPaused);
    m_appHooksInstalled = true;
    m_rulesApplication = new (std::nothrow) AppRulesApplication(*this);
    m_previousRulesApplication = SetRulesApplication(m_rulesApplication);
}

void OxilApp::RemoveAppScriptHooks() {
    if (!m_appHooksInstalled)
        return;
    SetAppScriptHooks(m_previousAppHooks);
    m_previousAppHooks = AppScriptHooks();
    SetRulesPauseToggle(m_previousPauseToggle);
    m_previousPauseToggle = nullptr;
    SetWarChestHooks(m_previousWarChestHooks);
    SetSessionFlashPauseQuery(nullptr);
    m_previousWarChestHooks = WarChestHooks();
    m_appHooksInstalled = false;
    SetRulesApplication(m_previousRulesApplication);
    m_previousRulesApplication = nullptr;
    delete m_rulesApplication;
    m_rulesApplication = nullptr;
}

void OxilApp::RequestPauseMenu() {
    if (m_pauseMenu == kPauseMenu_Idle)
        m_pauseMenu = kPauseMenu_Requested;
}

void OxilApp::ActivateLoadingMonitor() {
    LoadingMonitor* monitor = LoadingMonitor::Get();
    if (monitor != nullptr && !m_config.bDisableLoadingMonitor) {
        monitor->Activate();
        SaveStorage::SetSavingIndicator(&ShowSaving);
    }
    SaveStorage::SetDialogSlot(&ShowSaveDialog);
}

void OxilApp::EndFrameUpdate() {
    if (m_gameDialog != nullptr)
        m_gameDialog->Tick();
    if (Hud* hud = Hud::GetLocal(); hud != nullptr && hud->Dialog() != nullptr)
        hud->Dialog()->Tick();
    UpdatePauseMenu();
    MainMenu::Get().Update();
    if (FrontEnd* frontEnd = FrontEnd::Get())
        frontEnd->Update();
    UpdateCameraAndListener();
    if (LoadingMonitor* monitor = LoadingMonitor::Get()) {
        g_fadeAtHeartbeat.store(ScreenFade(), std::memory_order_relaxed);
        monitor->Heartbeat();
    }
}

void OxilApp::DestroyGameDialogs() {
    FrontEnd::Destroy();
    // The thread stops before the scene graph and the device go.
    LoadingMonitor::Destroy();
    delete m_gameDialog;  // leaves the slot scripts address
    m_gameDialog = nullptr;
    VantorSysDisplay::Destroy();
    RemoveUiServices();
}

namespace {

bool UiSessionGamePaused() {
    const SessionManager* sessions = SessionManager::Get();
    return sessions != nullptr && sessions->IsGamePaused();
}

bool UiSessionVoiceTransmitting() {
    const SessionManager* sessions = SessionManager::Get();
    return sessions != nullptr && sessions->IsVoiceTransmitting();
}

// Rich presence reads the local lobby HUD's mode.
bool LocalLobbyHudMode(int32_t& mode) {
    const LobbyHud* hud = LobbyHud::GetLocal();
    if (hud == nullptr)
        return false;
    mode = hud->CurrentMode();
    return true;
}

// The pause menu's confirmed actions.
void MenuResetSessions() {
    if (SessionManager* sessions = SessionManager::Get())
        sessions->Reset();
}

void MenuRequestRestart() {
    if (SessionManager* sessions = SessionManager::Get())
        sessions->SetRestartRequested(true);
}

void MenuRequestAppQuit() {
    Trace::Printf(TT_Gui, TL_Info, "Quit asked for from the menu");
    if (GameApp* app = GameApp::Get())
        app->SetQuitRequested();
}

bool MenuPlatformLoggedOn() { return PlatformClient::Get().IsLoggedOn(); }

void UiSessionRequestPause() {
    if (SessionManager* sessions = SessionManager::Get())
        sessions->RequestPause();
}

bool UiApplicationActive() {
    const GameApp* app = GameApp::Get();
    return app == nullptr || app->IsActive();
}

// The lock-step layer names its dialog's lines by their engine-wide
// identifiers ("kLC_TitleError"); an unknown name shows an empty text.
LineCode CommonLineOfName(const char* name) {
    int32_t id = -1;
    if (name == nullptr || !EnumRegistry::FindValue(typeid(LineCodeIDs), name, id))
        return LineCode();
    return CommonLineCodes::Lookup(static_cast<LineCodeIDs>(id));
}

void ShowGatewayDialog(const char* titleCode, const char* bodyCode, int32_t mode) {
    if (ModalDialog* dialog = ModalDialog::GameDialog())
        dialog->DisplayLineCodes(CommonLineOfName(titleCode), CommonLineOfName(bodyCode), mode);
}

// A quit requested of the gateway: every sound stops, music too, and so
// does the pads' ordinary rumble.
void StopSoundsAndRumble() {
    if (AudioManager* audio = AudioManager::Get())
        audio->StopAllSounds(false);
    InputManager::Get().StopRumble();
}

void SetGatewayUiHooks(bool installed) {
    GatewayHooks hooks = GetGatewayHooks();
    hooks.showModalDialog = installed ? &ShowGatewayDialog : nullptr;
    hooks.stopSoundsAndRumble = installed ? &StopSoundsAndRumble : nullptr;
    SetGatewayHooks(hooks);
}

// The chat's display is the local HUD, whichever is current.
class LocalHudChatDisplay : public TextChatDisplay {
public:
    void SetTextChatMode(bool on) override {
        if (Hud* hud = Hud::GetLocal())
            hud->SetTextChatMode(on);
    }
    void SetLocalTextChatMessage(const WString& text) override {
        if (Hud* hud = Hud::GetLocal())
            hud->SetLocalTextChatMessage(text);
    }
    bool AddTextChatMessage(const WString& sender, const WString& text) override {
        Hud* hud = Hud::GetLocal();
        return hud != nullptr && hud->AddTextChatMessage(sender, text);
    }
};
LocalHudChatDisplay g_chatDisplay;

void AddChatLine(int32_t sender, const char16_t* text) {
    if (TextChat* chat = TextChat::Get())
        chat->OnMessage(sender, WString(text));
}

void SetChatServices(bool installed) {
    GatewayHooks hooks = GetGatewayHooks();
    hooks.addChatLine = installed ? &AddChatLine : nullptr;
    SetGatewayHooks(hooks);
    SetTextChatDisplay(installed ? &g_chatDisplay : nullptr);
    SetTextChatMessageFactory(
        installed ? +[](const WString& text, int32_t local) -> NetMessage* { return new NetMsgTextChat(text, local); }
                  : nullptr);
}

}  // namespace

void OxilApp::InstallUiServices() {
    if (m_uiServicesInstalled)
        return;
    UiAppServices services;
    services.isGamePaused = &UiSessionGamePaused;
    services.requestSessionPause = &UiSessionRequestPause;
    services.isWindowActive = &UiApplicationActive;
    services.isVoiceTransmitting = &UiSessionVoiceTransmitting;
    m_previousUiServices = SetUiAppServices(services);
    MainMenu::Hooks menu;
    menu.setRestartRequested = &MenuRequestRestart;
    menu.resetSessions = &MenuResetSessions;
    menu.requestAppQuit = &MenuRequestAppQuit;
    menu.isLoggedOn = &MenuPlatformLoggedOn;
    m_previousMenuHooks = MainMenu::SetHooks(menu);
    SetFlashInputAliases(&m_inputAliases);
    SetGatewayUiHooks(true);
    TextChat::Create();
    SetChatServices(true);
    SetRichPresenceLobbyMode(&LocalLobbyHudMode);
    m_uiServicesInstalled = true;
}

void OxilApp::RemoveUiServices() {
    if (!m_uiServicesInstalled)
        return;
    SetUiAppServices(m_previousUiServices);
    MainMenu::SetHooks(m_previousMenuHooks);
    MainMenu::ResetState();
    SetFlashInputAliases(nullptr);
    SetGatewayUiHooks(false);
    SetChatServices(false);
    SetRichPresenceLobbyMode(nullptr);
    m_uiServicesInstalled = false;
}

void OxilApp::ApplyProfanityOption() {
    GameProfile* profile = m_sessionManager != nullptr ? m_sessionManager->LocalProfile() : nullptr;
    const GameOptions* options = profile != nullptr ? profile->Options() : nullptr;
    if (m_flash != nullptr && options != nullptr)
        m_flash->SetBleepEnabled(!options->profanity);
}

bool OxilApp::OpenApplicationLibraries() {
    lua_State* L = ScriptL();
    if (L == nullptr || m_scriptState == nullptr)
        return false;
    for (const ScriptFunctionRegistry* registry :
         {&g_scriptFunctions_video, &g_scriptFunctions_oxil, &g_scriptFunctions_lobby}) {
        if (!ScriptHost::RegisterNamespace(L, *registry))
            return false;
    }
    intptr_t page = 0;
    for (const char* name : kDebugTextPages)
        m_scriptState->SetGlobalLightUserData(name, page++);
    return true;
}

StartupVideos::Settings OxilApp::StartupVideoSettings() const {
    StartupVideos::Settings settings;
    settings.player = VideoPlayer::Get();
    settings.language = CurrentLanguage();
    settings.autoSwap = AutoSwap::GameHooks();
    settings.resolvePath = &ResolveVideoPath;
    return settings;
}

void OxilApp::StartStartupVideos() {
    // The player exists with a graphical interface only.
    VideoPlayer* player = VideoPlayer::Get();
    if (player == nullptr)
        return;
    player->SetPlaybackEnabled(m_config.enablePrerenders);
    if (!ShouldPlayStartupVideos(m_config.enablePrerenders, m_config.playOpeningLogo, m_config.bDisplayStartupDialog))
        return;
    if (!m_videos.Start(StartupVideoSettings())) {
        Trace::Printf(TT_Default, TL_Warning, "The start-up videos' thread could not start; going on without them");
        return;
    }
    m_videosPlayed = true;
    if (m_videoStartPauseMs != 0)
        OsSleep(m_videoStartPauseMs);
}

void OxilApp::FinishStartupVideos() {
    if (!m_videos.IsStarted())
        return;
    while (!m_videos.HasEnded() && !IsQuitting()) {
        if (InstallJob* job = InstallJob::Get()) {
            int64_t done = 0;
            int64_t total = 0;
            if (!job->PollProgress(done, total))
                RsClump::PrimeBatch();
        }
        if (Rs_InstanceMgr* resources = Rs_InstanceMgr::Get()) {
            for (int i = 0; i < kVideoWaitCompletions; ++i) {
                resources->ProcessCompletions(false, 1, -1);
                resources->AdvanceFrame();
            }
            resources->ServiceThread(nullptr, 10, 100, false, -1);
        }
        ExitIfQuitRequested();
        if (m_videoWaitSleepMs != 0)
            OsSleep(m_videoWaitSleepMs);
        if (GraphicsManager* device = GraphicsManager::Get())
            device->PumpMessages(PumpForm::kStandAsideWhenDisabled);
    }
    // A quit ends the videos within a frame; the thread is joined either way.
    m_videos.Join();
}

void OxilApp::Shutdown() {
    InputManager::Get().Devices().SetEventHook(nullptr);
    RemoveAppScriptHooks();
    CloseTickChecksumLog();
    m_videos.Join();
    // The camera lives in the level's Debug world, which closing the sessions
    // unloads: its reference goes first.
    DestroyAppCamera();
    CloseSessions();
    TextChat::Free();
    StopStringTables();
    SaveStorage::SetSavingIndicator(nullptr);
    SaveStorage::SetDialogSlot(nullptr);
    LootLookup::DestroyGlobal();
    m_pauseMenu = kPauseMenu_Idle;
    // The manager releases the icon movie with its resident movies.
    m_iconMovie = nullptr;
    DestroyGameDialogs();
    GameApp::Shutdown();
    RemoveDaemonClient();
}

void OxilApp::ApplyRenderSettings() {
    if (SceneGraph* scene = SceneGraph::Get()) {
        SceneGraph::RenderScales scales;
        scales.detailCulling = m_config.detailCullingScale;
        scales.shaderLod = m_config.shaderLODScale;
        scales.shadowRange = m_config.shadowRangeScale;
        scales.ambientMeshDensity = m_config.ambmeshDensityScale;
        scales.meshLodBias = m_config.meshLODBias;
        scene->SetRenderScales(scales);
        scene->RefreshSettings();
        scene->SetShowFrameTime(m_config.bShowFrameTime);
    }
    if (SimulationManager* simulation = SimulationManager::Get())
        simulation->SetStartupSetting(m_config.havokProfilingBufferSize);
    SetMaxRagdolls(GameRagdollLimit(false, m_config.maxRagdolls));
}

void OxilApp::RequestStringTables() { m_stories.Request(); }

void OxilApp::StartStringTables() {
    // Without packs there is no language pack to mount.
    const StringTableManager* tables =
        m_stories.Start(CurrentLanguage(), m_config.disableVoiceLoad, GetResourceSwitches().usePackfiles);
    if (tables == nullptr) {
        Trace::Printf(TT_Default, TL_Error, "The string tables cannot be made: lines have no text");
        return;
    }
    const Name* text = EnumRegistry::FindName(typeid(Languages), tables->TextLanguage());
    const Name* voice = EnumRegistry::FindName(typeid(Languages), tables->VoiceLanguage());
    Trace::Printf(TT_Default, TL_Info, "Languages: text %s, voice %s, %u offered; warning title \"%s\"",
                  text != nullptr ? text->CStr() : "none", voice != nullptr ? voice->CStr() : "none",
                  tables->AvailableCount(), tables->GetTextByID(kLC_TitleWarning));
    SaveStorage::SetTextLookup(&LineCodeIdText);
    GameOptions::LanguageSource source;
    source.startupLanguage = &StartupTextLanguage;
    source.isAvailable = &TablesOffer;
    GameOptions::SetLanguageSource(source);
}

void OxilApp::CreateIconMovie() {
    if (m_flash == nullptr || m_iconMovie != nullptr)
        return;
    m_iconMovie = m_flash->CreateMovie(DUIMovieRef::Resolve(kIconMovieName), kIconMovieTextureClass, true);
    if (m_iconMovie != nullptr)
        m_flash->AddResidentMovie(m_iconMovie);
    else
        Trace::Printf(TT_Default, TL_Warning, "The icon movie '%s' could not be created", kIconMovieName);
}

void OxilApp::StopStringTables() {
    GameOptions::SetLanguageSource(GameOptions::LanguageSource());
    SaveStorage::SetTextLookup(nullptr);
    StringTableManager::Destroy();
}

bool OxilApp::PrepareFrame(float frameTime) {
    const bool built = GameApp::PrepareFrame(frameTime);
    if (!built)
        return false;
    // The mission HUD is held by the rules, not ticked by its controller
    // (it is this machine's presentation): it polls the game once a frame.
    if (OxilHud* hud = OxilHud::GetLocal())
        hud->Update(frameTime);
    // The first frame of a started game.
    if (m_sessionPhase == 2 && IsGameSessionActive())
        m_sessionPhase = 3;
    if (m_popup != nullptr)
        m_popup->Update();
    if (ShowsHudOverlay(IsMultiplayerGame() && IsNetSessionActive(), m_config.debugText, InputCapture()))
        if (Hud* hud = Hud::GetLocal())
            hud->Render();
    return true;
}

void OxilApp::CreateAppCamera() {
    GameApp::CreateAppCamera();
    ApplyCameraInversion();
}

void OxilApp::ApplyCameraInversion() {
    Entity* camera = AppCamera();
    auto* controller = camera != nullptr ? camera->GetComponent<CoCameraController>() : nullptr;
    if (controller == nullptr)
        return;
    controller->invertX = m_config.bInvertCameraHorizontal ? 1 : 0;
    controller->invertY = m_config.bInvertCameraVertical ? 1 : 0;
}

void OxilApp::UpdateCameraAndListener() {
    SceneGraph* scene = SceneGraph::Get();
    Entity* camera = GetCamera();
    CoTransform* transform = camera != nullptr ? camera->GetCoTransform() : nullptr;
    if (scene == nullptr || transform == nullptr)
        return;
    const vec3 position = transform->GetAbsPosition();
    scene->SetViewPosition(position);
    scene->SetListenerPosition(position);
    // 3-D sounds are panned and faded around the camera.
    if (AudioManager* audio = AudioManager::Get()) {
        const vec3 forward = transform->GetForward();
        const vec3 up = transform->GetUp();
        audio->SetListener3D(up, forward, position, vec3(0.0f, 0.0f, 0.0f), vec3::Cross(forward, up));
    }
    GameRules* rules = GameRules::Current();
    scene->SetListenerBody(ListenerBodyOf(IsMultiplayerGame(), rules != nullptr ? rules->GetLocalPlayerEntity() : nullptr));
}

bool OxilApp::Init() {
    if (!GameApp::Init())
        return false;
    // The pad's buttons reach the pause toggle as the keys' window events
    // do; the keyboard's own events are those window events.
    InputManager::Get().Devices().SetEventHook([this](const InputEvent& event) {
        if (event.deviceType == InputDeviceType::kGamepad && event.kind == InputEventKind::kButton)
            OnInputEvent(event.deviceIndex, event.code, int32_t(event.state));
    });
    if (InstallJob* job = InstallJob::Get())
        job->Start();
    ExitIfQuitRequested();
    StartStartupVideos();
    RequestStringTables();
    if (!CreateGameDialogs()) {
        // The title movie cannot call the front end: what started is taken
        // down, as a failed step of the engine's start-up does.
        Trace::Printf(TT_Default, TL_Error, "Start-up of the front end failed");
        m_gameLayerFailed = true;
        Shutdown();
        return false;
    }
    // The cutscenes reach the players' controllers and cameras, and a
    // cutscene's first frame may be left undrawn.
    InstallGameCutsceneServices();
    SetCutsceneSkipFrameHook([] {
        if (GameApp* app = GameApp::Get())
            app->SkipFrameUntilTick();
    });
    InstallAppScriptHooks();
    StartStringTables();
    LoadInputAliasTable(m_inputAliases);
    ExitIfQuitRequested();
    if (m_flash != nullptr) {
        m_flash->InitKit();
        m_flash->InstallGameCommandHandler(new OxilFlashGameCommandHandler);
    }
    CreateIconMovie();
    if (RsClump::LoadMainClumps()) {
        for (int batch = 0; batch < kMaxPrimeBatches && RsClump::PrimeBatch() > 0; ++batch) {
        }
    }
    PrimeResources();
    if (!CreateSessionManager())
        Trace::Printf(TT_Default, TL_Warning, "No session manager: games cannot be hosted");
    // After the input manager's start: the script's pad stands before it.
    if (m_netScript != nullptr)
        m_netScript->Install();
    ApplyRenderSettings();
    Trace::SetFatalErrorCallback(&OnFatalError);
    m_hudMemory = m_config.bEnableHUDMemory;
    m_sessionPhase = 1;
    if (InstallJob* job = InstallJob::Get())
        job->BeginPendingCopy();
    FinishStartupVideos();
    ActivateLoadingMonitor();
    ExitIfQuitRequested();
    Trace::Printf(TT_Default, TL_Info, "Start-up done");
    return true;
}

void OxilApp::Update(float frameTime) {
    if (InstallJob* job = InstallJob::Get()) {
        int64_t done = 0;
        int64_t total = 0;
        job->PollProgress(done, total);
    }
    SetLoadAllOnFadeOut(LoadAllOnFadeOut(m_config.loadAllOnFadeOut, IsNetSessionActive(), GameWorldTicks()));
    m_totalTime += frameTime;
    if (TextChat* chat = TextChat::Get())
        chat->Update(frameTime);
    GameApp::Update(frameTime);
    // The sessions and their sockets count real seconds: with a fixed
    // frame time, frames run faster or slower than the clock, and a peer's
    // time-out would shrink or stretch with them.
    if (m_sessionManager != nullptr)
        m_sessionManager->Update(FixedFrameTime() > 0.0f ? ClockFrameTime() : frameTime);
    ApplyProfanityOption();
    EndFrameUpdate();
    if (m_levelInPlay)
        ++m_framesInPlay;
    if (m_frameObserver != nullptr)
        m_frameObserver(*this, m_frameObserverContext);
    // A finished script closes the game even from a loading screen that
    // waits for a game (a join whose level never came into play).
    if (m_netScript != nullptr && m_netScript->Update(m_sessionManager, double(frameTime))) {
        if (LoadingMonitor* monitor = LoadingMonitor::Get(); monitor != nullptr && monitor->IsHeld())
            monitor->Stop();
        RequestClose();
    }
    if (m_frameLimit == 0)
        return;
    if (m_frames < m_frameLimit && ++m_frames == m_frameLimit)
        Trace::Printf(TT_Default, TL_Info,
                      "Frame limit of %llu reached (-frames counts every frame of the main loop, presented or "
                      "not): closing",
                      (unsigned long long)m_frameLimit);
    // A held loading screen refuses the close: the limit asks again every
    // frame until it is let go.
    if (m_frames >= m_frameLimit)
        RequestClose();
}

}  // namespace Yx
