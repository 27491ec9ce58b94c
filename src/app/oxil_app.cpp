// OxilApp: its construction, configuration, resources, audio, dialogs and
// front end, the loading monitor's hooks and the save system's dialogs.
#include "app/oxil_app.h"

#include <strings.h>
#include <atomic>
#include <cstring>
#include <vector>

#include "animation/ragdoll_pool.h"
#include "app/app_rules_services.h"
#include "app/build_identity.h"
#include "app/command_line.h"
#include "app/frontend.h"
#include "app/level_registry.h"
#include "app/net_script_driver.h"
#include "app/oxil_app_internal.h"
#include "audio/audio_manager.h"
#include "core/hash.h"
#include "core/trace.h"
#include "cutscene/cutscene_manager.h"
#include "dialogue/line_codes/common_line_codes.h"
#include "dialogue/line_codes/line_code_ids.h"
#include "dialogue/strings/game_stories.h"
#include "dialogue/strings/string_table_manager.h"
#include "game/player/co_camera_controller.h"
#include "game/rules/data/experience.h"
#include "game/rules/data/loot_lookup.h"
#include "game/rules/game_rules.h"
#include "input/input_manager.h"
#include "net/compat_values.h"
#include "net/game_session.h"
#include "object/entity/entity.h"
#include "object/script/script_fingerprint.h"
#include "object/script/script_instruction_budget.h"
#include "platform/online/daemon_client.h"
#include "platform/online/platform_client.h"
#include "platform/online/voice_capture_sdl.h"
#include "platform/os/os_thread.h"
#include "platform/physkit/pk_build_fingerprint.h"
#include "platform/video/video_player.h"
#include "platform/window/app_window.h"
#include "profile/game_profile.h"
#include "profile/save_storage.h"
#include "render/device/graphics_manager.h"
#include "render/device/render_context.h"
#include "render/scene/data/flash_render_snapshot.h"
#include "render/scene/scene_graph.h"
#include "resources/files/file_system.h"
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
#include "sim/lockstep/tick_checksum_log.h"
#include "sim/sim_hooks.h"
#include "sim/sim_world.h"
#include "sim/simulation_manager.h"
#include "ui/flash/flash_manager.h"
#include "ui/hud.h"
#include "ui/lobby_hud.h"
#include "ui/main_menu.h"
#include "ui/modal_dialog.h"
#include "ui/oxil_hud.h"
#include "ui/vantor_modal_dialog.h"
#include "ui/vantor_sys_display.h"

namespace Yx {

namespace {

using oxil_app_internal::LineCodeIdText;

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

const char* TextOfId(int32_t id) {
    const StringTableManager* tables = StringTableManager::Get();
    return tables != nullptr ? tables->GetTextByID(id) : nullptr;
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

// The save system's saving indicator is the loading monitor's.
void ShowSaving(bool saving) {
    if (LoadingMonitor* monitor = LoadingMonitor::Get())
        monitor->SetSaving(saving);
}

// The first button: OK of a message, the first choice of a question.
constexpr int32_t kSaveDialogDefaultAnswer = 1;

// A run whose window shows nothing: a window port without a window on a
// display. Without any port (a program that never opened one) the dialog
// queues as usual.
bool RunsHeadless() {
    const YxApp* app = YxApp::Current();
    const AppWindowPort* port = app != nullptr ? app->Window() : nullptr;
    if (port == nullptr)
        return false;
    const AppWindow* window = port->PlatformWindow();
    return window == nullptr || window->IsHeadless();
}

// Save dialogs raised while the loading screen holds, shown once it lets
// go: a dialog pauses the session, and a paused session never brings the
// level it is starting into play, so the screen would hold for good.
std::vector<SaveDialog> g_heldSaveDialogs;

// The storage names its texts by the engine-wide identifiers (kLC_...),
// which the common table maps to the string tables' codes.
LineCode SaveDialogCode(int32_t id) { return CommonLineCodes::Lookup(LineCodeIDs(id)); }

void DisplaySaveDialog(ModalDialog& target, const SaveDialog& dialog) {
    target.DisplayLineCodes(SaveDialogCode(dialog.titleLineCode), SaveDialogCode(dialog.bodyLineCode), dialog.mode,
                            dialog.callback, dialog.userValue);
}

// The save system's dialogs go to the game's dialog. Headless nobody could
// answer one: it is logged and answered by its default at once.
void ShowSaveDialog(const SaveDialog& dialog) {
    if (RunsHeadless()) {
        const LineCode code = SaveDialogCode(dialog.bodyLineCode);
        const char* body = code.IsValid() ? LineCodeIdText(code.id) : nullptr;
        const char* name = code.IsValid() ? code.GetName() : nullptr;
        Trace::Printf(TT_Default, TL_Warning, "Save dialog %d/%d (%s) answered by its default (no window shows it): %s",
                      dialog.titleLineCode, dialog.bodyLineCode, name != nullptr ? name : "no line code",
                      body != nullptr && body[0] != 0 ? body : "(no text)");
        if (dialog.callback != nullptr)
            dialog.callback(kSaveDialogDefaultAnswer, dialog.userValue);
        return;
    }
    ModalDialog* target = ModalDialog::GameDialog();
    if (target == nullptr) {
        Trace::Printf(TT_Default, TL_Warning, "Save dialog %d/%d with no dialog to show it", dialog.titleLineCode,
                      dialog.bodyLineCode);
        return;
    }
    if (YxApp::CloseLockHeld()) {
        Trace::Printf(TT_Default, TL_Info, "Save dialog %d/%d waits for the loading screen", dialog.titleLineCode,
                      dialog.bodyLineCode);
        g_heldSaveDialogs.push_back(dialog);
        return;
    }
    DisplaySaveDialog(*target, dialog);
}

// Main thread, every frame: the held dialogs once the loading screen let go.
void ShowHeldSaveDialogs(ModalDialog* target) {
    if (g_heldSaveDialogs.empty() || YxApp::CloseLockHeld())
        return;
    std::vector<SaveDialog> held;
    held.swap(g_heldSaveDialogs);
    for (const SaveDialog& dialog : held)
        if (target != nullptr)
            DisplaySaveDialog(*target, dialog);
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
    // While the loading screen holds, the game's dialog waits: shown, it
    // would pause the session whose level is starting, which then never
    // comes into play (a save error queued before the start did).
    ShowHeldSaveDialogs(m_gameDialog);
    if (m_gameDialog != nullptr && !YxApp::CloseLockHeld())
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
    g_heldSaveDialogs.clear();
    VantorSysDisplay::Destroy();
    RemoveUiServices();
}

}  // namespace Yx
