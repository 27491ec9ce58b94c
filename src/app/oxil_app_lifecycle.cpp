// OxilApp's start-up, frame and shut-down: script libraries, start-up
// videos, string tables, render settings, the camera and the listener.
#include "app/oxil_app.h"

#include "animation/ragdoll_pool.h"
#include "app/app_rules_services.h"
#include "app/frontend.h"
#include "app/listener_body.h"
#include "app/net_script_driver.h"
#include "app/oxil_app_internal.h"
#include "app/oxil_flash_command_handler.h"
#include "audio/audio_manager.h"
#include "core/trace.h"
#include "cutscene/commands/game_cutscene_services.h"
#include "cutscene/cutscene_manager.h"
#include "dialogue/line_codes/line_code_ids.h"
#include "dialogue/strings/game_stories.h"
#include "dialogue/strings/string_table_manager.h"
#include "game/player/co_camera_controller.h"
#include "game/rules/data/loot_lookup.h"
#include "game/rules/game_rules.h"
#include "input/input_manager.h"
#include "net/current_session.h"
#include "net/game_session.h"
#include "net/text_chat.h"
#include "object/entity/co_transform.h"
#include "object/entity/debug_entity_registry.h"
#include "object/entity/entity.h"
#include "object/entity/entity_world.h"
#include "object/reflection/enum_registry.h"
#include "object/reflection/languages.h"
#include "object/script/script_function_registry.h"
#include "object/script/script_instruction_budget.h"
#include "object/script/script_state.h"
#include "platform/online/daemon_client.h"
#include "platform/os/os_thread.h"
#include "platform/video/video_player.h"
#include "platform/window/app_window.h"
#include "profile/data/game_options.h"
#include "profile/game_profile.h"
#include "profile/save_storage.h"
#include "render/device/graphics_manager.h"
#include "render/device/render_context.h"
#include "render/scene/data/flash_render_snapshot.h"
#include "render/scene/scene_graph.h"
#include "resources/files/file_system.h"
#include "resources/resource_settings.h"
#include "resources/rs_clump.h"
#include "resources/rs_install_job.h"
#include "resources/rs_instance_mgr.h"
#include "resources/rs_system.h"
#include "sim/lockstep/deterministic_gateway.h"
#include "sim/lockstep/gateway_hooks.h"
#include "sim/lockstep/tick_checksum_log.h"
#include "sim/sim_hooks.h"
#include "sim/simulation_manager.h"
#include "ui/flash/flash_manager.h"
#include "ui/flash/flash_markup.h"
#include "ui/hud.h"
#include "ui/lobby_hud.h"
#include "ui/main_menu.h"
#include "ui/oxil_hud.h"

namespace Yx {

namespace {

using oxil_app_internal::LineCodeIdText;

// Main.Clumps names are resolved in batches; start-up takes them all.
constexpr int kMaxPrimeBatches = 4096;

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

int32_t StartupTextLanguage() {
    const StringTableManager* tables = StringTableManager::Get();
    return tables != nullptr ? tables->TextLanguage() : int32_t(kLanguageNone);
}
bool TablesOffer(int32_t language) {
    const StringTableManager* tables = StringTableManager::Get();
    return tables != nullptr && tables->Offers(language);
}

// The icons every screen of the game draws from: created once, with its
// textures in the background, and kept by the manager until shut-down.
constexpr const char* kIconMovieName = "UI/Flash/Icons/Icons";
constexpr int32_t kIconMovieTextureClass = 1;

uint32_t GameWorldTicks() {
    const EntityWorld* game = EntityWorld::Get(WORLD_Game);
    return game != nullptr ? game->ElapsedTicks() : 0;
}

}  // namespace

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
    // A held loading screen defers the close (for a bounded time); the
    // limit asks again every frame all the same.
    if (m_frames >= m_frameLimit)
        RequestClose();
}

}  // namespace Yx
